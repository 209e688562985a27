// Loading a work station's scale and reader parameters from its header, its scale items and the
// scale models: every field from its column, an item's null falling back to the header, the
// default item, a given item, a station without parameters, and the parity, flow and port-name
// words of the tables.
#include "database_error.h"
#include "peripheral_parameters.h"
#include "test_database.h"

#include <QtTest>

namespace {

const QString kStation = QStringLiteral("ESTACAO01");
const int kCompany = 7;

// Inserts one row; a null QVariant is a null column.
void insert(TestDatabase& db, const QString& table, const QVariantMap& columns) {
    QStringList names;
    QStringList marks;
    QVector<Bind> binds;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        names << it.key();
        marks << QLatin1Char(':') + it.key();
        binds << Bind{it.key(), it.value()};
    }
    db.run(QStringLiteral("INSERT INTO velda_pcp.%1 (%2) VALUES (%3)")
               .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
           binds);
}

void insertHeader(TestDatabase& db, int id, const QVariantMap& more = {}, const QString& station = kStation,
                  int company = kCompany) {
    QVariantMap columns = more;
    columns.insert(QStringLiteral("id_parametro_balanca"), id);
    columns.insert(QStringLiteral("codigo_empresa"), company);
    columns.insert(QStringLiteral("estacao"), station);
    insert(db, QStringLiteral("parametro_balanca"), columns);
}

void insertItem(TestDatabase& db, int id, int headerId, const QVariantMap& more = {}) {
    QVariantMap columns = more;
    columns.insert(QStringLiteral("id_parametro_balanca_item"), id);
    columns.insert(QStringLiteral("id_parametro_balanca"), headerId);
    insert(db, QStringLiteral("parametro_balanca_item"), columns);
}

void verifyDefaults(const TParametrizacaoPeriferico& p) {
    QVERIFY(!p.Parametrizado);
    QVERIFY(!p.ArmazenaBuffer);
    QVERIFY(p.Balanca.isEmpty());
    QVERIFY(p.TipoRotinaBalanca.isEmpty());
    QVERIFY(p.PortaComunicacao.isEmpty());
    QVERIFY(p.PortaComunicacaoLeitor.isEmpty());
    QVERIFY(p.CaracterEstab.isEmpty());
    QCOMPARE(p.UtilizaEstabilizacaoBalanca, 1);
    QCOMPARE(p.UtilizaEstabilizacaoBalancao, 1);
    QCOMPARE(p.TamanhoBuffer, 0);
    QCOMPARE(p.BitsSegundos, 0);
    QCOMPARE(p.BitsParada, 0.0);
    QCOMPARE(p.Paridade, ppNenhum);
    QCOMPARE(p.ControleFluxo, cfNenhum);
    QCOMPARE(p.ParidadeLeitor, ppNenhum);
    QCOMPARE(p.EquipClasParidade, ppNenhum);
    QCOMPARE(p.TerminalSemPortaSerial, 0);
    QVERIFY(p.balancaComunicacao.isEmpty());
    QCOMPARE(p.balancaIpPorta, 0);
    QCOMPARE(p.id_parametro_balanca_item, 0.0);
    QCOMPARE(p.id_parametro_balanca, 0.0);
}

} // namespace

class PeripheralParametersTest : public QObject {
    Q_OBJECT

private slots:
    void aNewRecordHoldsTheDefaults() { verifyDefaults(TParametrizacaoPeriferico{}); }

    // A scale item with some of its own settings, the rest from the header; the model named by the
    // item gives the model name, the routine and the weighing-sequence settings the item leaves null.
    void everyFieldFromItsColumn() {
        TestDatabase db;
        insert(db, QStringLiteral("balanca"),
               {{"id_balanca", 5},
                {"nome_modelo_balanca", "Prix 4 uno"},
                {"rotina", "f"},
                {"forma_envio_peso", 1},
                {"posicao_inicio_seq_pesagem", 3},
                {"tamanho_seq_pesagem", 4}});
        insertHeader(db, 31,
                     {{"balanca", "modelo do cabeçalho"},
                      {"armazena_buffer", 0},
                      {"porta", "com9"},
                      {"bits_segundos", 1200},
                      {"bits_dados", 7},
                      {"bits_parada", 2},
                      {"paridade", "Par"},
                      {"controle_fluxo", "Software"},
                      {"sleep", 150},
                      {"caracter_estab", "EST"},
                      {"caracter_zerada", "O"},
                      {"casas_decimais_arredonda_peso", 2},
                      {"mascara_string_peso", "000.000"},
                      {"inicio_string", 2},
                      {"fim_string", 3},
                      {"intervalo_peso", 5},
                      {"numero_decimais", 3},
                      {"posicoes_estab", 1},
                      {"posicoes_peso", 4},
                      {"quantidade_verificacao_peso", 3},
                      {"tamanho_string", 6},
                      {"utiliza_estabilizacao_balanca", 0},
                      {"utiliza_estabilizacao_balancao", 0},
                      {"variacao_verificacao_peso", 2.4},
                      {"porta_leitor", "com2"},
                      {"tipo_leitor", "Serial"},
                      {"string_inicio_leitor", "<"},
                      {"string_fim_leitor", ">"},
                      {"bits_segundos_leitor", 19200},
                      {"bits_dados_leitor", 7},
                      {"bits_parada_leitor", 1.5},
                      {"paridade_leitor", "marca"},
                      {"controle_fluxo_leitor", "hardware"},
                      {"enviar_feedback_leitor_serial", 1},
                      {"ativa_leitor_2", 1},
                      {"porta_leitor_2", "/dev/ttyUSB1"},
                      {"tipo_leitor_2", "usb"},
                      {"string_inicio_leitor_2", "["},
                      {"string_fim_leitor_2", "]"},
                      {"bits_segundos_leitor_2", 4800},
                      {"bits_dados_leitor_2", 6},
                      {"bits_parada_leitor_2", 2},
                      {"paridade_leitor_2", "nenhum"},
                      {"controle_fluxo_leitor_2", "xon"},
                      {"tamanho_string_leitor_2", 12},
                      {"env_feedback_leitor_serial_2", 1},
                      {"utiliza_leitor_ph", 1},
                      {"porta_leitor_ph", "com5"},
                      {"tipo_leitor_ph", "ph"},
                      {"bits_segundos_leitor_ph", 2400},
                      {"bits_dados_leitor_ph", 5},
                      {"bits_parada_leitor_ph", 1},
                      {"paridade_leitor_ph", QVariant()},
                      {"controle_fluxo_leitor_ph", "SOFTWARE"},
                      {"string_inicio_leitor_ph", "P"},
                      {"string_fim_leitor_ph", "H"},
                      {"tamanho_string_leitor_ph", 8},
                      {"tamanho_medicao_ph", 4},
                      {"posicao_inicio_medicao_ph", 2},
                      {"numero_decimais_medicao_ph", 2},
                      {"usa_spool_impressao_etiqueta", 1},
                      {"terminal_sem_porta_serial", 0},
                      {"utiliza_rfid", 1},
                      {"equip_clas_utiliza", 1},
                      {"equip_clas_confirmacao_auto", 2},
                      {"equip_clas_carc_ini_str", "STX"},
                      {"equip_clas_carc_fim_str", "ETX"},
                      {"equip_clas_porta", "com6"},
                      {"equip_clas_bits_segundos", 9600},
                      {"equip_clas_bits_dados", 8},
                      {"equip_clas_bits_parada", 1.4},
                      {"equip_clas_paridade", "PAR"},
                      {"equip_clas_controle_fluxo", "Hardware"},
                      {"equip_clas_inicio_toucinho", 10},
                      {"equip_clas_tamanho_toucinho", 3},
                      {"equip_clas_inicio_lombo", 14},
                      {"equip_clas_tamanho_lombo", 3},
                      {"equip_clas_inicio_pcm", 18},
                      {"equip_clas_tamanho_pcm", 4},
                      {"trocar_prod_balanca_zerada", 1},
                      {"porta_impressora_1", "/dev/usb/lp0"},
                      {"porta_impressora_2", "lpt2"},
                      {"terminal_dif", 1}});
        insertItem(db, 41, 31,
                   {{"id_balanca", 5},
                    {"padrao", 1},
                    {"comunicacao", "S"},
                    {"ip", "10.0.0.5"},
                    {"ip_porta", 4001},
                    {"detectar_porta_serial", 1},
                    {"comando_leitura_balanca", 5},
                    {"protocolo_captura_peso", 1},
                    {"tamanho_buffer", 17},
                    {"posicao_inicio_seq_pesagem", 9},
                    {"armazena_buffer", 1},
                    {"porta", "com3"},
                    {"bits_dados", 8},
                    {"paridade", "ímpar"},
                    {"caracter_zerada", "MX"},
                    {"fim_string", 13},
                    {"numero_decimais", 2},
                    {"posicoes_peso", 5},
                    {"tamanho_string", 7}});

        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 0);
        QVERIFY(p.Parametrizado);
        // The item's own values, else the header's.
        QVERIFY(p.ArmazenaBuffer);
        QCOMPARE(p.PortaComunicacao, QStringLiteral("COM3"));
        QCOMPARE(p.BitsSegundos, 1200);
        QCOMPARE(p.BitsDados, 8);
        QCOMPARE(p.BitsParada, 2.0);
        QCOMPARE(p.Paridade, ppImpar);
        QCOMPARE(p.ControleFluxo, cfSoftware);
        QCOMPARE(p.TempoEspera, 150);
        QCOMPARE(p.CaracterEstab, QStringLiteral("E"));
        QCOMPARE(p.CaracterOsc, QStringLiteral("M"));
        QCOMPARE(p.MascaraStringPeso, QStringLiteral("000.000"));
        QCOMPARE(p.CaracterInicio, 2);
        QCOMPARE(p.CaracterFim, 13);
        QCOMPARE(p.IntervaloPeso, 5);
        QCOMPARE(p.NumeroDecimais, 2);
        QCOMPARE(p.PosicoesInicioEstab, 1);
        QCOMPARE(p.PosicoesInicioPeso, 5);
        QCOMPARE(p.QuantidadeVerificacaoPeso, 3);
        QCOMPARE(p.TamanhoString, 7);
        QCOMPARE(p.UtilizaEstabilizacaoBalanca, 0);
        QCOMPARE(p.VariacaoVerificacaoPeso, 2.0); // a whole number
        // The model.
        QCOMPARE(p.Balanca, QStringLiteral("PRIX 4 UNO"));
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("F"));
        QCOMPARE(p.FormaEnvioPeso, 1);
        QCOMPARE(p.PosicaoInicioIndicadorPesagem, 9); // the item's
        QCOMPARE(p.TamanhoIndicadorPesagem, 4);
        // The header.
        QCOMPARE(p.UtilizaEstabilizacaoBalancao, 0);
        QCOMPARE(p.PortaComunicacaoLeitor, QStringLiteral("COM2"));
        QCOMPARE(p.TipoLeitor, QStringLiteral("Serial"));
        QCOMPARE(p.StringInicioLeitor, QStringLiteral("<"));
        QCOMPARE(p.StringFimLeitor, QStringLiteral(">"));
        QCOMPARE(p.BitsSegundosLeitor, 19200);
        QCOMPARE(p.BitsDadosLeitor, 7);
        QCOMPARE(p.BitsParadaLeitor, 1.5);
        QCOMPARE(p.ParidadeLeitor, ppMarca);
        QCOMPARE(p.ControleFluxoLeitor, cfHardware);
        QCOMPARE(p.EnviarFeedBackLeitorSerial, 1);
        QCOMPARE(p.AtivaLeitor2, 1);
        QCOMPARE(p.PortaComunicacaoLeitor2, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(p.TipoLeitor2, QStringLiteral("usb"));
        QCOMPARE(p.StringInicioLeitor2, QStringLiteral("["));
        QCOMPARE(p.StringFimLeitor2, QStringLiteral("]"));
        QCOMPARE(p.BitsSegundosLeitor2, 4800);
        QCOMPARE(p.BitsDadosLeitor2, 6);
        QCOMPARE(p.BitsParadaLeitor2, 2.0);
        QCOMPARE(p.ParidadeLeitor2, ppNenhum);
        QCOMPARE(p.ControleFluxoLeitor2, cfNenhum);
        QCOMPARE(p.EnviarFeedBackLeitorSerial2, 1);
        QCOMPARE(p.PortaComunicacaoLeitorPH, QStringLiteral("COM5"));
        QCOMPARE(p.TipoLeitorPH, QStringLiteral("ph"));
        QCOMPARE(p.BitsSegundosLeitorPH, 2400);
        QCOMPARE(p.BitsDadosLeitorPH, 5);
        QCOMPARE(p.BitsParadaLeitorPH, 1.0);
        QCOMPARE(p.ParidadeLeitorPH, ppEspaco); // null parity text
        QCOMPARE(p.ControleFluxoLeitorPH, cfSoftware);
        QCOMPARE(p.TerminalPossuiLeitorPH, 1);
        QCOMPARE(p.StringInicioLeitorPH, QStringLiteral("P"));
        QCOMPARE(p.StringFimLeitorPH, QStringLiteral("H"));
        QCOMPARE(p.TamanhoMedicaoPH, 4);
        QCOMPARE(p.PosicaoInicioMedicaoPH, 2);
        QCOMPARE(p.NumeroDecimaisMedicaoPH, 2);
        QVERIFY(p.UsaSpoolImpressaoEtiqueta);
        QCOMPARE(p.TerminalSemPortaSerial, 0);
        QCOMPARE(p.utilizaRFID, 1);
        QVERIFY(!p.EquipClasConfirmacaoAuto); // 2 is not 1
        QCOMPARE(p.EquipClasCarcIniStr, QStringLiteral("STX"));
        QCOMPARE(p.EquipClasCarcFimStr, QStringLiteral("ETX"));
        QCOMPARE(p.EquipClasPortaComunicacao, QStringLiteral("COM6"));
        QCOMPARE(p.EquipClasBitsSegundos, 9600);
        QCOMPARE(p.EquipClasBitsDados, 8);
        QCOMPARE(p.EquipClasBitsParada, 1.0); // a whole number
        QCOMPARE(p.EquipClasParidade, ppPar);
        QCOMPARE(p.EquipClasControleFluxo, cfHardware);
        QCOMPARE(p.PosicaoInicialToucinho, qint16(10));
        QCOMPARE(p.TamanhoToucinho, qint16(3));
        QCOMPARE(p.PosicaoInicialLombo, qint16(14));
        QCOMPARE(p.TamanhoLombo, qint16(3));
        QCOMPARE(p.PosicaoCarneMagra, qint16(18));
        QCOMPARE(p.TamanhoCarneMagra, qint16(4));
        QCOMPARE(p.trocarProdBalancaZerada, qint16(1));
        QCOMPARE(p.portaImpressora1, QStringLiteral("/dev/usb/lp0"));
        QCOMPARE(p.portaImpressora2, QStringLiteral("lpt2")); // printer ports keep their case
        QCOMPARE(p.terminalDIF, qint16(1));
        QCOMPARE(p.id_parametro_balanca, 31.0);
        // The item alone.
        QCOMPARE(p.TamanhoBuffer, 17);
        QCOMPARE(p.ComandoLeituraPrix, qint16(5));
        QCOMPARE(p.protocoloBalancaPrix, qint16(1));
        QCOMPARE(p.protocoloCapturaPeso, qint16(1));
        QCOMPARE(p.balancaComunicacao, QStringLiteral("S"));
        QCOMPARE(p.balancaIP, QStringLiteral("10.0.0.5"));
        QCOMPARE(p.balancaIpPorta, 4001);
        QCOMPARE(p.detectar_porta_serial, qint16(1));
        QCOMPARE(p.id_parametro_balanca_item, 41.0);
    }

    // The outer joins keep a header without scale items: the item's columns are null.
    void headerWithoutItem() {
        TestDatabase db;
        insertHeader(db, 3,
                     {{"balanca", "indicador genérico"},
                      {"porta", "com1"},
                      {"bits_segundos", 9600},
                      {"caracter_estab", QVariant()},
                      {"utiliza_estabilizacao_balanca", 1}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 0);
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.Balanca, QStringLiteral("INDICADOR GENÉRICO"));
        QCOMPARE(p.TipoRotinaBalanca, QStringLiteral("G"));
        QCOMPARE(p.PortaComunicacao, QStringLiteral("COM1"));
        QCOMPARE(p.BitsSegundos, 9600);
        QCOMPARE(p.CaracterEstab, QString());
        QCOMPARE(p.TamanhoBuffer, 0);
        QCOMPARE(p.FormaEnvioPeso, 0);
        QCOMPARE(p.balancaComunicacao, QString());
        QCOMPARE(p.balancaIpPorta, 0);
        QCOMPARE(p.id_parametro_balanca_item, 0.0);
        QCOMPARE(p.id_parametro_balanca, 3.0);
    }

    // Item 0: the default item (PADRAO 1 or null). Items are numbered 1, 2... in the order given,
    // each on port COM<number>; 0 means that no item qualifies and the station has no parameters.
    void defaultItem_data() {
        QTest::addColumn<QVariantList>("padrao");
        QTest::addColumn<int>("chosen");
        QTest::newRow("the one marked") << QVariantList{0, 1} << 2;
        QTest::newRow("null counts as default") << QVariantList{0, QVariant()} << 2;
        QTest::newRow("2 is not default") << QVariantList{2, 1} << 2;
        QTest::newRow("no default item") << QVariantList{0} << 0;
        QTest::newRow("none of several") << QVariantList{0, 2} << 0;
    }
    void defaultItem() {
        QFETCH(QVariantList, padrao);
        QFETCH(int, chosen);
        TestDatabase db;
        insertHeader(db, 1, {{"porta", "COM9"}});
        for (int i = 0; i < padrao.size(); ++i)
            insertItem(db, i + 1, 1, {{"padrao", padrao[i]}, {"porta", QStringLiteral("COM%1").arg(i + 1)}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 0);
        if (chosen == 0) {
            verifyDefaults(p);
            return;
        }
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.id_parametro_balanca_item, double(chosen));
        QCOMPARE(p.PortaComunicacao, QStringLiteral("COM%1").arg(chosen));
    }

    // A given item is loaded whether or not it is the default, but only from this station's header.
    void givenItem_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("port"); // empty: no parameters
        QTest::newRow("the default item") << 1 << "COM1";
        QTest::newRow("an item that is not the default") << 2 << "COM2";
        QTest::newRow("an item of another station") << 3 << "";
        QTest::newRow("an item that is not there") << 99 << "";
    }
    void givenItem() {
        QFETCH(int, item);
        QFETCH(QString, port);
        TestDatabase db;
        insertHeader(db, 1);
        insertHeader(db, 2, {}, QStringLiteral("OUTRA"));
        insertItem(db, 1, 1, {{"padrao", 1}, {"porta", "COM1"}});
        insertItem(db, 2, 1, {{"padrao", 0}, {"porta", "COM2"}});
        insertItem(db, 3, 2, {{"padrao", 1}, {"porta", "COM3"}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, item);
        if (port.isEmpty()) {
            verifyDefaults(p);
            return;
        }
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.id_parametro_balanca_item, double(item));
        QCOMPARE(p.PortaComunicacao, port);
    }

    void stationWithoutParameters_data() {
        QTest::addColumn<int>("company");
        QTest::addColumn<QString>("station");
        QTest::newRow("another station") << kCompany << "ESTACAO02";
        QTest::newRow("another company") << kCompany + 1 << kStation;
        QTest::newRow("station name in another case") << kCompany << "estacao01";
        QTest::newRow("no station name") << kCompany << "";
    }
    void stationWithoutParameters() {
        QFETCH(int, company);
        QFETCH(QString, station);
        TestDatabase db;
        insertHeader(db, 1, {{"porta", "COM1"}, {"utiliza_estabilizacao_balanca", 0}});
        insertItem(db, 1, 1, {{"padrao", 1}, {"comunicacao", "S"}});
        verifyDefaults(CarregaParametrizacaoPeriferico(company, station, 0));
        verifyDefaults(CarregaParametrizacaoPeriferico(company, station, 1));
    }

    void stabilityCharacter_data() {
        QTest::addColumn<QVariant>("column");
        QTest::addColumn<QString>("stored");
        QTest::newRow("one character") << QVariant(QStringLiteral("E")) << "E";
        QTest::newRow("two characters") << QVariant(QStringLiteral("ST")) << "S";
        QTest::newRow("null") << QVariant() << "";
    }
    void stabilityCharacter() {
        QFETCH(QVariant, column);
        QFETCH(QString, stored);
        TestDatabase db;
        insertHeader(db, 1, {{"caracter_estab", column}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 0);
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.CaracterEstab, stored);
    }

    void parityWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parity");
        QTest::newRow("NENHUM") << "NENHUM" << int(ppNenhum);
        QTest::newRow("Nenhum") << "Nenhum" << int(ppNenhum);
        QTest::newRow("par") << "par" << int(ppPar);
        QTest::newRow("Ímpar") << "Ímpar" << int(ppImpar);
        QTest::newRow("ímpar") << "ímpar" << int(ppImpar);
        QTest::newRow("ÍMPAR") << "ÍMPAR" << int(ppImpar);
        QTest::newRow("Marca") << "Marca" << int(ppMarca);
        QTest::newRow("Espaço") << "Espaço" << int(ppEspaco);
        QTest::newRow("empty") << "" << int(ppEspaco);
        QTest::newRow("unknown") << "Even" << int(ppEspaco);
        QTest::newRow("odd without its accent") << "IMPAR" << int(ppEspaco);
        QTest::newRow("with a blank") << "Par " << int(ppEspaco);
    }
    void parityWords() {
        QFETCH(QString, text);
        QFETCH(int, parity);
        QCOMPARE(int(parityFromText(text)), parity);
    }

    void flowWords_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("flow");
        QTest::newRow("Nenhum") << "Nenhum" << int(cfNenhum);
        QTest::newRow("hardware") << "hardware" << int(cfHardware);
        QTest::newRow("Software") << "Software" << int(cfSoftware);
        QTest::newRow("empty") << "" << int(cfNenhum);
        QTest::newRow("unknown") << "XON/XOFF" << int(cfNenhum);
    }
    void flowWords() {
        QFETCH(QString, text);
        QFETCH(int, flow);
        QCOMPARE(int(flowFromText(text)), flow);
    }

    void portNames_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("port");
        QTest::newRow("Windows name") << "com1"
                                      << "COM1";
        QTest::newRow("already upper") << "COM12"
                                       << "COM12";
        QTest::newRow("device path") << "/dev/ttyUSB0"
                                     << "/dev/ttyUSB0";
        QTest::newRow("path in mixed case") << "/dev/serial/by-id/usb-Leitor_Cx-if00"
                                            << "/dev/serial/by-id/usb-Leitor_Cx-if00";
        QTest::newRow("empty") << ""
                               << "";
    }
    void portNames() {
        QFETCH(QString, column);
        QFETCH(QString, port);
        QCOMPARE(portNameFromColumn(column), port);
    }

    // Every port column of the record follows the same rule.
    void portPathsKeptOnLoad() {
        TestDatabase db;
        const QString path = QStringLiteral("/dev/serial/by-id/usb-Balanca_Ab-if00");
        insertHeader(db, 1,
                     {{"porta", "com1"},
                      {"porta_leitor", "/dev/ttyUSB0"},
                      {"porta_leitor_2", "/dev/ttyAcm1"},
                      {"porta_leitor_ph", "/dev/pH"},
                      {"equip_clas_porta", "/dev/Clas"}});
        insertItem(db, 1, 1, {{"padrao", 1}, {"porta", path}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 0);
        QCOMPARE(p.PortaComunicacao, path);
        QCOMPARE(p.PortaComunicacaoLeitor, QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(p.PortaComunicacaoLeitor2, QStringLiteral("/dev/ttyAcm1"));
        QCOMPARE(p.PortaComunicacaoLeitorPH, QStringLiteral("/dev/pH"));
        QCOMPARE(p.EquipClasPortaComunicacao, QStringLiteral("/dev/Clas"));
    }

    // Network scales listen on any TCP port, above 32767 too.
    void networkPort_data() {
        QTest::addColumn<int>("port");
        QTest::newRow("low") << 502;
        QTest::newRow("above 16 bits signed") << 50000;
        QTest::newRow("highest") << 65535;
    }
    void networkPort() {
        QFETCH(int, port);
        TestDatabase db;
        insertHeader(db, 1);
        insertItem(db, 1, 1,
                   {{"padrao", 1}, {"comunicacao", "I"}, {"ip", "192.168.0.20"}, {"ip_porta", port}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(kCompany, kStation, 1);
        QCOMPARE(p.balancaComunicacao, QStringLiteral("I"));
        QCOMPARE(p.balancaIP, QStringLiteral("192.168.0.20"));
        QCOMPARE(p.balancaIpPorta, port);
    }

    // A failing statement reaches the caller, who shows it; it is not taken for "no parameters".
    void databaseErrorsPropagate() {
        TestDatabase db;
        insertHeader(db, 1);
        db.run(QStringLiteral("DROP TABLE velda_pcp.balanca"));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, CarregaParametrizacaoPeriferico(kCompany, kStation, 0));
    }
};

QTEST_GUILESS_MAIN(PeripheralParametersTest)
#include "peripheral_parameters_test.moc"
