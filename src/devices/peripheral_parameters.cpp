#include "peripheral_parameters.h"

#include "query.h"
#include "scale_parameters_query.h"

#include <QLocale>

namespace {

// Upper case by the work station's language rules, so that an accented "í" becomes "Í".
QString upper(const QString& text) {
    return QLocale().toUpper(text);
}

// The columns of the current row of the load query, read as the record's fields are typed. A null
// column gives 0 or the empty text.
class Row {
public:
    explicit Row(const Query& query) : m_query(query) {}

    QString text(const char* column) const { return m_query.fieldByName(QLatin1String(column)).asString(); }
    QString upperText(const char* column) const { return upper(text(column)); }
    QString portName(const char* column) const { return portNameFromColumn(text(column)); }
    QString firstChar(const char* column) const { return text(column).left(1); }
    int integer(const char* column) const {
        return int(m_query.fieldByName(QLatin1String(column)).asInteger());
    }
    qint16 smallInt(const char* column) const { return qint16(integer(column)); }
    double real(const char* column) const { return m_query.fieldByName(QLatin1String(column)).asFloat(); }
    double wholeNumber(const char* column) const {
        return double(m_query.fieldByName(QLatin1String(column)).asInteger());
    }
    bool isOne(const char* column) const {
        const Field field = m_query.fieldByName(QLatin1String(column));
        return !field.isNull() && field.asFloat() == 1;
    }
    TParidadePeriferico parity(const char* column) const { return parityFromText(text(column)); }
    TControleFluxo flow(const char* column) const { return flowFromText(text(column)); }

private:
    const Query& m_query;
};

} // namespace

TParidadePeriferico parityFromText(const QString& text) {
    const QString word = upper(text);
    if (word == u"NENHUM")
        return ppNenhum;
    if (word == u"PAR")
        return ppPar;
    if (word == u"ÍMPAR")
        return ppImpar;
    if (word == u"MARCA")
        return ppMarca;
    return ppEspaco;
}

TControleFluxo flowFromText(const QString& text) {
    const QString word = upper(text);
    if (word == u"HARDWARE")
        return cfHardware;
    if (word == u"SOFTWARE")
        return cfSoftware;
    return cfNenhum;
}

QString portNameFromColumn(const QString& text) {
    if (text.startsWith(u'/'))
        return text;
    return upper(text);
}

TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(int companyCode, const QString& stationName,
                                                          int scaleItemId) {
    TParametrizacaoPeriferico p;
    Query query(scaleParametersSql(
        scaleItemId != 0 ? ScaleItemFilter::GivenItem : ScaleItemFilter::DefaultItemBound, true));
    query.paramByName(QStringLiteral("NOME_ESTACAO")).setAsString(stationName);
    query.paramByName(QStringLiteral("CODIGO_EMPRESA")).setAsInteger(companyCode);
    query.paramByName(QStringLiteral("ITEM_BALANCA")).setAsInteger(scaleItemId);
    query.open();
    if (query.isEmpty())
        return p;

    // Only the first row counts: with item 0 and several default items, the first one returned.
    query.first();
    const Row r(query);
    p.Parametrizado = true;
    p.ArmazenaBuffer = r.isOne("ARMAZENA_BUFFER");
    p.Balanca = r.upperText("NOME_MODELO_BALANCA");
    p.TipoRotinaBalanca = r.upperText("ROTINA");
    p.PortaComunicacao = r.portName("PORTA");
    p.TempoEspera = r.integer("SLEEP");
    p.CaracterEstab = r.firstChar("CARACTER_ESTAB");
    p.CaracterOsc = r.firstChar("CARACTER_ZERADA");
    p.MascaraStringPeso = r.text("MASCARA_STRING_PESO");
    p.UtilizaEstabilizacaoBalanca = r.integer("UTILIZA_ESTABILIZACAO_BALANCA");
    p.UtilizaEstabilizacaoBalancao = r.integer("UTILIZA_ESTABILIZACAO_BALANCAO");
    p.TamanhoBuffer = r.integer("TAMANHO_BUFFER");
    p.TamanhoString = r.integer("TAMANHO_STRING");
    p.NumeroDecimais = r.integer("NUMERO_DECIMAIS");
    p.CaracterInicio = r.integer("INICIO_STRING");
    p.CaracterFim = r.integer("FIM_STRING");
    p.PosicoesInicioPeso = r.integer("POSICOES_PESO");
    p.PosicoesInicioEstab = r.integer("POSICOES_ESTAB");
    p.QuantidadeVerificacaoPeso = r.integer("QUANTIDADE_VERIFICACAO_PESO");
    p.VariacaoVerificacaoPeso = r.wholeNumber("VARIACAO_VERIFICACAO_PESO");
    p.BitsSegundos = r.integer("BITS_SEGUNDOS");
    p.BitsDados = r.integer("BITS_DADOS");
    p.BitsParada = r.real("BITS_PARADA");
    p.Paridade = r.parity("Paridade");
    p.ControleFluxo = r.flow("Controle_Fluxo");
    p.IntervaloPeso = r.integer("INTERVALO_PESO");

    p.PortaComunicacaoLeitor = r.portName("PORTA_LEITOR");
    p.TipoLeitor = r.text("TIPO_LEITOR");
    p.StringInicioLeitor = r.text("STRING_INICIO_LEITOR");
    p.StringFimLeitor = r.text("STRING_FIM_LEITOR");
    p.BitsSegundosLeitor = r.integer("BITS_SEGUNDOS_LEITOR");
    p.BitsDadosLeitor = r.integer("BITS_DADOS_LEITOR");
    p.BitsParadaLeitor = r.real("BITS_PARADA_LEITOR");
    p.ParidadeLeitor = r.parity("Paridade_Leitor");
    p.ControleFluxoLeitor = r.flow("Controle_Fluxo_Leitor");
    p.EnviarFeedBackLeitorSerial = r.integer("ENVIAR_FEEDBACK_LEITOR_SERIAL");
    p.FormaEnvioPeso = r.integer("FORMA_ENVIO_PESO");
    p.PosicaoInicioIndicadorPesagem = r.integer("POSICAO_INICIO_SEQ_PESAGEM");
    p.TamanhoIndicadorPesagem = r.integer("TAMANHO_SEQ_PESAGEM");

    p.AtivaLeitor2 = r.integer("ATIVA_LEITOR_2");
    p.PortaComunicacaoLeitor2 = r.portName("PORTA_LEITOR_2");
    p.TipoLeitor2 = r.text("TIPO_LEITOR_2");
    p.StringInicioLeitor2 = r.text("STRING_INICIO_LEITOR_2");
    p.StringFimLeitor2 = r.text("STRING_FIM_LEITOR_2");
    p.BitsSegundosLeitor2 = r.integer("BITS_SEGUNDOS_LEITOR_2");
    p.BitsDadosLeitor2 = r.integer("BITS_DADOS_LEITOR_2");
    p.BitsParadaLeitor2 = r.real("BITS_PARADA_LEITOR_2");
    p.ParidadeLeitor2 = r.parity("Paridade_Leitor_2");
    p.ControleFluxoLeitor2 = r.flow("Controle_Fluxo_Leitor_2");
    p.EnviarFeedBackLeitorSerial2 = r.integer("ENV_FEEDBACK_LEITOR_SERIAL_2");

    p.PortaComunicacaoLeitorPH = r.portName("PORTA_LEITOR_PH");
    p.TipoLeitorPH = r.text("TIPO_LEITOR_PH");
    p.BitsSegundosLeitorPH = r.integer("BITS_SEGUNDOS_LEITOR_PH");
    p.BitsDadosLeitorPH = r.integer("BITS_DADOS_LEITOR_PH");
    p.BitsParadaLeitorPH = r.real("BITS_PARADA_LEITOR_PH");
    p.ParidadeLeitorPH = r.parity("Paridade_Leitor_PH");
    p.ControleFluxoLeitorPH = r.flow("Controle_Fluxo_Leitor_PH");
    p.TerminalPossuiLeitorPH = r.integer("UTILIZA_LEITOR_PH");
    p.StringInicioLeitorPH = r.text("STRING_INICIO_LEITOR_PH");
    p.StringFimLeitorPH = r.text("STRING_FIM_LEITOR_PH");
    p.TamanhoMedicaoPH = r.integer("TAMANHO_MEDICAO_PH");
    p.PosicaoInicioMedicaoPH = r.integer("POSICAO_INICIO_MEDICAO_PH");
    p.NumeroDecimaisMedicaoPH = r.integer("NUMERO_DECIMAIS_MEDICAO_PH");

    p.UsaSpoolImpressaoEtiqueta = r.isOne("USA_SPOOL_IMPRESSAO_ETIQUETA");
    p.TerminalSemPortaSerial = r.integer("TERMINAL_SEM_PORTA_SERIAL");
    p.utilizaRFID = r.integer("UTILIZA_RFID");

    p.EquipClasConfirmacaoAuto = r.isOne("EQUIP_CLAS_CONFIRMACAO_AUTO");
    p.EquipClasCarcIniStr = r.text("EQUIP_CLAS_CARC_INI_STR");
    p.EquipClasCarcFimStr = r.text("EQUIP_CLAS_CARC_FIM_STR");
    p.EquipClasPortaComunicacao = r.portName("EQUIP_CLAS_PORTA");
    p.EquipClasBitsSegundos = r.integer("EQUIP_CLAS_BITS_SEGUNDOS");
    p.EquipClasBitsDados = r.integer("EQUIP_CLAS_BITS_DADOS");
    p.EquipClasBitsParada = r.wholeNumber("EQUIP_CLAS_BITS_PARADA");
    p.EquipClasParidade = r.parity("Equip_Clas_Paridade");
    p.EquipClasControleFluxo = r.flow("Equip_Clas_Controle_Fluxo");
    p.PosicaoInicialToucinho = r.smallInt("EQUIP_CLAS_INICIO_TOUCINHO");
    p.TamanhoToucinho = r.smallInt("EQUIP_CLAS_TAMANHO_TOUCINHO");
    p.PosicaoInicialLombo = r.smallInt("EQUIP_CLAS_INICIO_LOMBO");
    p.TamanhoLombo = r.smallInt("EQUIP_CLAS_TAMANHO_LOMBO");
    p.PosicaoCarneMagra = r.smallInt("EQUIP_CLAS_INICIO_PCM");
    p.TamanhoCarneMagra = r.smallInt("EQUIP_CLAS_TAMANHO_PCM");

    p.ComandoLeituraPrix = r.smallInt("COMANDO_LEITURA_BALANCA");
    p.protocoloBalancaPrix = r.smallInt("PROTOCOLO_CAPTURA_PESO");
    p.trocarProdBalancaZerada = r.smallInt("TROCAR_PROD_BALANCA_ZERADA");
    p.protocoloCapturaPeso = r.smallInt("PROTOCOLO_CAPTURA_PESO");
    p.portaImpressora1 = r.text("PORTA_IMPRESSORA_1");
    p.portaImpressora2 = r.text("PORTA_IMPRESSORA_2");
    p.balancaComunicacao = r.text("COMUNICACAO");
    p.balancaIP = r.text("IP");
    p.balancaIpPorta = r.integer("IP_PORTA");
    p.terminalDIF = r.smallInt("TERMINAL_DIF");
    p.detectar_porta_serial = r.smallInt("detectar_porta_serial");
    p.id_parametro_balanca_item = r.real("id_parametro_balanca_item");
    p.id_parametro_balanca = r.real("id_parametro_balanca");
    return p;
}
