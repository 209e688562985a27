// The production cycle on the demo plant, driven box by box by a real Torfresma peer on 127.0.0.1.
#include "box_pipeline.h"
#include "cycle_context.h"
#include "cycle_fixture.h"
#include "last_conveyor_message.h"
#include "query_helpers.h"

#include <QScopeGuard>
#include <sqlite3.h>

namespace {

const QString kAccepted = CycleFixture::accepted();
QString reject(ErrorCode code) {
    return CycleFixture::rejected(code);
}
QByteArray reading(int product, qint64 preLabel, const QString& pieces, const QString& grams) {
    return CycleFixture::reading(product, preLabel, pieces, grams);
}

} // namespace

class ProductionCycleTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CycleFixture> fixture;
    TestDatabase* db = nullptr;
    StationController* station = nullptr;

    void startLine() {
        QVERIFY(fixture->start());
        station = fixture->station.get();
    }
    QString box(const QByteArray& message, const QString& expected) {
        return fixture->box(message, expected);
    }
    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) {
        return fixture->scalar(sql, binds);
    }
    int records() { return fixture->records(); }

private slots:
    void init() {
        fixture = std::make_unique<CycleFixture>();
        db = fixture->db.get();
        station = nullptr;
    }
    void cleanup() { fixture.reset(); }

    void acceptedBox() {
        startLine();
        const int before = records();
        QCOMPARE(box(reading(1001, 1100000002, "04", "20800"), kAccepted), kAccepted);
        QCOMPARE(records(), before + 1);
        const QVariantHash r = db->row(
            "select le.numero_caixa, le.peso, le.tara_total, le.quantidade, le.id_tabela_pcp, "
            "le.id_item_tabela_pcp, le.nome_terminal, le.usuario_criacao, le.id_linha_producao, "
            "pa.mensagem_erro, pa.string_plc, pa.id_tabela_pcp op_do_registro, le.peso_padrao_real, "
            "le.id_processo, le.tipo_movimento, le.especie_movimento "
            "from velda_pcp.producao_automatica pa join velda_pcp.lote_entrada le on le.id_lote_entrada = "
            "pa.id_lote_entrada "
            "where pa.id_pre_etiqueta = 1100000002");
        QVERIFY(!r.isEmpty());
        const QString number = r["numero_caixa"].toString();
        QVERIFY2(number.endsWith("001") && number.size() == 9, qPrintable(number));
        QCOMPARE(r["peso"].toDouble(), 20.0); // 20.800 kg read less the 0.800 kg box
        QCOMPARE(r["tara_total"].toDouble(), 0.8);
        QCOMPARE(r["quantidade"].toInt(), 4);
        QCOMPARE(r["id_tabela_pcp"].toInt(), 1001);
        QCOMPARE(r["id_item_tabela_pcp"].toInt(), 10011);
        QCOMPARE(r["nome_terminal"].toString(), station->stationName());
        QCOMPARE(r["usuario_criacao"].toString(), QStringLiteral("OPERADOR"));
        QCOMPARE(r["id_linha_producao"].toInt(), 1);
        QCOMPARE(r["mensagem_erro"].toString(), QStringLiteral("Gerado Lote Entrada"));
        QCOMPARE(r["string_plc"].toString(), QString::fromLatin1(reading(1001, 1100000002, "04", "20800")));
        QCOMPARE(r["op_do_registro"].toInt(), 1001);
        QVERIFY(r["peso_padrao_real"].isNull() && r["id_processo"].isNull()); // 0 is stored as null
        QVERIFY(!r["especie_movimento"].toString().isEmpty());
        // The same pre-label again, another weight: a box already used.
        QCOMPARE(box(reading(1001, 1100000002, "04", "21000"), reject(ErrorCode::ERROR_0005)),
                 reject(ErrorCode::ERROR_0005));
        QCOMPARE(
            scalar("select count(*) from velda_pcp.lote_entrada where numero_caixa = :n", {{"n", number}})
                .toInt(),
            1);
    }

    void rejectedBoxes_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<qlonglong>("preLabel"); // what the record keeps; -1 for none
        QTest::newRow("no product code")
            << reading(0, 1100000003, "04", "20800") << int(ErrorCode::ERROR_0001) << -1LL;
        // The serial is kept as a number, even all zeros.
        QTest::newRow("no pre-label") << reading(1001, 0, "04", "20800") << int(ErrorCode::ERROR_0001) << 0LL;
        QTest::newRow("pre-label not found")
            << reading(1001, 1100009999, "04", "20800") << int(ErrorCode::ERROR_0004) << -1LL;
        QTest::newRow("line not active")
            << reading(1001, 1900000001, "04", "20800") << int(ErrorCode::ERROR_0014) << 1900000001LL;
        QTest::newRow("no weight") << reading(1001, 1100000003, "04", "0") << int(ErrorCode::ERROR_0002)
                                   << 1100000003LL;
        QTest::newRow("too few pieces")
            << reading(1001, 1100000003, "00", "20800") << int(ErrorCode::ERROR_0011) << 1100000003LL;
        QTest::newRow("too many pieces")
            << reading(1001, 1100000003, "11", "20800") << int(ErrorCode::ERROR_0012) << 1100000003LL;
        QTest::newRow("too light") << reading(1001, 1100000003, "04", "15300") << int(ErrorCode::ERROR_0008)
                                   << 1100000003LL;
        QTest::newRow("too heavy") << reading(1001, 1100000003, "04", "36200") << int(ErrorCode::ERROR_0009)
                                   << 1100000003LL;
        QTest::newRow("product without order")
            << reading(2001, 1100000003, "04", "20800") << int(ErrorCode::ERROR_0006) << 1100000003LL;
    }

    void rejectedBoxes() {
        QFETCH(QByteArray, message);
        QFETCH(int, code);
        QFETCH(qlonglong, preLabel);
        startLine();
        const QString expected = reject(ErrorCode(code));
        QCOMPARE(box(message, expected), expected);
        const QVariantHash last =
            db->row("select mensagem_erro, id_pre_etiqueta, id_lote_entrada, string_plc "
                    "from velda_pcp.producao_automatica order by id_producao_automatica desc");
        QCOMPARE(last["mensagem_erro"].toString(), errorText(ErrorCode(code)));
        QCOMPARE(last["id_pre_etiqueta"].isNull() ? -1LL : last["id_pre_etiqueta"].toLongLong(), preLabel);
        QVERIFY(last["id_lote_entrada"].isNull());
        QCOMPARE(last["string_plc"].toString(), QString::fromLatin1(message));
        QCOMPARE(scalar("select count(*) from velda_pcp.lote_entrada").toInt(), 1); // only the demo's box
        QVERIFY(station->isRunning()); // the cycle goes on with the next box
    }

    // Limits equal to the item's pass; the weight net of the tare counts.
    void weightLimitsAreInclusive() {
        db->run("update velda_pcp.item_tabela_pcp set limite_minimo_peso = 15, limite_maximo_peso = 30 "
                "where id_item_tabela_pcp = 10011");
        startLine();
        QCOMPARE(box(reading(1001, 1100000003, "04", "15800"), kAccepted), kAccepted);
        QCOMPARE(box(reading(1001, 1100000004, "04", "30800"), kAccepted), kAccepted);
    }

    void standardWeight() {
        db->run("update velda_ven.produto set permite_peso_padrao = 1, tipo_peso_padrao = 'V', peso_liquido "
                "= 20, "
                "variacao_peso_padrao_minimo = 0.5, variacao_peso_padrao_maximo = 0.5 where "
                "sequencial_produto = 101");
        startLine();
        QCOMPARE(box(reading(1001, 1100000003, "04", "21100"), kAccepted), kAccepted); // 20.3 kg net
        const QVariantHash r =
            db->row("select peso, peso_padrao_real from velda_pcp.lote_entrada le join "
                    "velda_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada "
                    "where pa.id_pre_etiqueta = 1100000003");
        QCOMPARE(r["peso"].toDouble(), 20.0);
        QCOMPARE(qRound(r["peso_padrao_real"].toDouble() * 1000), 20300);
        QCOMPARE(box(reading(1001, 1100000004, "04", "21400"), reject(ErrorCode::ERROR_0015)),
                 reject(ErrorCode::ERROR_0015)); // 20.6 kg net
    }

    // With piece control the box may not hold more pieces than the raw material that entered the
    // order allows; the line's option switches the check off.
    void traceabilityLimitOnPieces_data() {
        QTest::addColumn<int>("lineSwitchesItOff");
        QTest::addColumn<int>("enteredPieces");
        QTest::addColumn<QString>("answer");
        // Order 1001 already boxed 4 pieces (the demo's box); the reading brings 4 more.
        QTest::newRow("no raw material left") << 0 << 0 << reject(ErrorCode::ERROR_0017);
        QTest::newRow("exactly enough left") << 0 << 8 << kAccepted;
        QTest::newRow("switched off on the line") << 1 << 0 << kAccepted;
    }

    void traceabilityLimitOnPieces() {
        QFETCH(int, lineSwitchesItOff);
        QFETCH(int, enteredPieces);
        QFETCH(QString, answer);
        db->run("update velda_pec.destino_abate set utiliza_controle_peca = 1 "
                "where mercado_interno = 1 and tipo_destino = 'D'");
        db->run("update velda_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 1 where "
                "id_item_tabela_pcp = 10011");
        db->run("update velda_pcp.linha_producao set desativar_controle_pc_produz = :o where "
                "id_linha_producao = 1",
                {{"o", lineSwitchesItOff}});
        // Raw material entered through a deboning order of order 1001, on a deboning line ('D').
        db->run("update velda_pcp.linha_producao set tipo_processo = 'D' where id_linha_producao = 4");
        db->run("insert into velda_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, "
                "codigo_empresa) values (1, 1001, 4, 1)");
        db->run("insert into velda_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, "
                "id_linha_producao, "
                "sequencial_produto, peso, quantidade) values (1, 1, 4, 101, 100, :q)",
                {{"q", enteredPieces}});
        startLine();
        QCOMPARE(box(reading(1001, 1100000003, "04", "20800"), answer), answer);
    }

    // A box number that cannot be drawn leaves the box without one, as before, but the reason is
    // kept in the log even when nobody monitors it. A statement of the numbering that fails does not
    // take the box's unit with it (on a server a failed statement would end the unit's work).
    void boxWithoutNumberKeepsTheReason_data() {
        QTest::addColumn<QString>("change"); // in the engine's own SQL
        QTest::addColumn<QString>("reason");
        QTest::newRow("factory code not a number")
            << "update velda_pcp__linha_producao set codigo_fabrica = 'X1' where id_linha_producao = 1"
            << "Caixa gravada sem número: o código de fábrica da linha 1 (\"X1\") não é um número";
        QTest::newRow("box-number sequence missing")
            << (testengine::onServer()
                    ? "drop sequence velda_pcp__sq_numero_caixa"
                    : "delete from ora_sequences where name = 'velda_pcp__sq_numero_caixa'")
            << "Caixa gravada sem número: ";
    }
    void boxWithoutNumberKeepsTheReason() {
        QFETCH(QString, change);
        QFETCH(QString, reason);
        startLine();
        db->session().executeNative(change);
        QVERIFY(!station->monitoring());
        QCOMPARE(box(reading(1001, 1100000003, "04", "20800"), kAccepted), kAccepted);
        QVERIFY(
            scalar("select le.numero_caixa from velda_pcp.lote_entrada le join velda_pcp.producao_automatica "
                   "pa on pa.id_lote_entrada = le.id_lote_entrada where pa.id_pre_etiqueta = 1100000003")
                .isNull());
        QTRY_VERIFY(station->monitorLines().join(u'\n').contains(reason));
    }

    // An item that reaches its quantity is closed; the next box of it finds it done.
    void itemClosesAtItsQuantity() {
        db->run("update velda_pcp.item_tabela_pcp set quantidade_produzir = 1, tipo_unidade_medida = 'U' "
                "where id_item_tabela_pcp = 10011");
        db->run("delete velda_pcp.lote_entrada"); // the demo's box of that item
        startLine();
        QCOMPARE(box(reading(1001, 1100000003, "04", "20800"), kAccepted), kAccepted);
        QCOMPARE(scalar("select situacao from velda_pcp.item_tabela_pcp where id_item_tabela_pcp = 10011")
                     .toString(),
                 QStringLiteral("C"));
        QCOMPARE(box(reading(1001, 1100000004, "04", "20800"), reject(ErrorCode::ERROR_0016)),
                 reject(ErrorCode::ERROR_0016));
    }

    // A label that cannot be asked for: the box stays recorded, the request's ERROR_9992 record and
    // the turn's rejected record follow, and the line hears the accepted answer, then the error.
    void aLabelRequestThatFails() {
        db->run("update velda_pcp.linha_producao set imprime_etiqueta_erro = 0");
        // The layout lookup fails on a column the plant's item table no longer has.
        db->session().executeNative(
            QStringLiteral("ALTER TABLE velda_pcp__item_tabela_pcp DROP COLUMN id_layout_exp_reprocesso"));
        startLine();
        const QString both = kAccepted + reject(ErrorCode::ERROR_9992);
        QCOMPARE(box(reading(1001, 1100000003, "04", "20800"), both), both);
        const ResultSet r =
            db->run("select mensagem_erro, id_lote_entrada from velda_pcp.producao_automatica "
                    "where id_pre_etiqueta = 1100000003 order by id_producao_automatica");
        QCOMPARE(r.rows.size(), 3);
        QCOMPARE(r.rows[0][0].toString(), QStringLiteral("Gerado Lote Entrada"));
        QCOMPARE(r.rows[1][0].toString(), errorText(ErrorCode::ERROR_9992));
        QCOMPARE(r.rows[2][0].toString(), errorText(ErrorCode::ERROR_9992));
        QVERIFY(!r.rows[1][1].isNull()); // they name the box record
        QCOMPARE(scalar("select count(*) from velda_pcp.lote_entrada where id_item_tabela_pcp = 10011 and "
                        "id_lote_entrada = :id",
                        {{"id", r.rows[1][1]}})
                     .toInt(),
                 1);
    }

    // A rejected box on a line that prints error labels: numbered by its production record, in
    // language 14 when the box has none, printed before the line hears of the box.
    void errorLabel() {
        db->run("insert into velda_ven.layout_exp (id_layout_exp, descricao, sql, ativo, novo_layout, "
                "layout_etiqueta) values (300, 'Erro', 'select :ID_IDIOMA idioma, :NUMERO_CAIXA numero from "
                "dual', 1, 1, '<<IDIOMA>>|<<NUMERO>>')");
        db->run(
            "update velda_pcp.linha_producao set id_layout_pre_etq_erro = 300, imprime_etiqueta_erro = 1");
        // This machine's station, printing into a file of the test's.
        const QString printerFile = db->folder() + QStringLiteral("/etiquetas.zpl");
        db->run("update velda_pcp.parametro_balanca set estacao = :e, porta_impressora_1 = :p",
                {{"e", GetStationName()}, {"p", printerFile}});
        startLine();
        // Found on its line, rejected before its item gives it a language.
        QCOMPARE(box(reading(1001, 1100000003, "04", "0"), reject(ErrorCode::ERROR_0002)),
                 reject(ErrorCode::ERROR_0002));
        const qint64 record =
            scalar("select max(id_producao_automatica) from velda_pcp.producao_automatica").toLongLong();
        QFile printer(printerFile);
        QVERIFY(printer.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(printer.readAll()), QStringLiteral("14|%1\r\n").arg(record));
    }

    // On a server, the connection breaks between two boxes. Whatever meets it first (the list's
    // refresh, a lookup or the box's unit) fails, and a later statement connects again: the box
    // is either accepted and recorded whole, or refused with the general error and not written;
    // the box after it is accepted.
    void aLostConnectionNeverAcknowledgesWhatWasNotWritten() {
        if (!db->onServer())
            QSKIP("só no servidor");
        startLine();
        QCOMPARE(box(reading(1001, 1100000002, "04", "20800"), kAccepted), kAccepted);
        const qint64 backend = scalar("select pg_backend_pid() from dual").toLongLong();
        testengine::onMaintenance(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend));
        const QString answer = box(reading(1001, 1100000003, "04", "20800"), kAccepted);
        QVERIFY2(answer == kAccepted || answer == reject(ErrorCode::ERROR_9999), qPrintable(answer));
        QCOMPARE(box(reading(1001, 1100000004, "04", "20800"), kAccepted), kAccepted);
        const int boxed = scalar("select count(*) from velda_pcp.producao_automatica pa join "
                                 "velda_pcp.lote_entrada le on le.id_lote_entrada = pa.id_lote_entrada "
                                 "where pa.id_pre_etiqueta = 1100000003")
                              .toInt();
        QCOMPARE(boxed, answer == kAccepted ? 1 : 0);
    }

    void messagesSplitAndMerged() {
        startLine();
        const QByteArray first = reading(1001, 1100000003, "04", "20800");
        const QByteArray second = reading(1001, 1100000004, "04", "20900");
        fixture->received.clear();
        fixture->peer->write(first.left(7));
        fixture->peer->flush();
        QTRY_VERIFY(fixture->server()->pendingBytes() > 0);
        fixture->peer->write(first.mid(7) + "\r\n" + second);
        const QString both = kAccepted + kAccepted;
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(fixture->received).size(), both.toLatin1().size(),
                                  10000);
        QCOMPARE(scalar("select count(*) from velda_pcp.producao_automatica where id_pre_etiqueta in "
                        "(1100000003, 1100000004) and mensagem_erro = 'Gerado Lote Entrada'")
                     .toInt(),
                 2);
    }

    // A reading field that is not a number ends the cycle: one record that keeps the reading, no
    // box record, and the line still hears. Only digits make a number: a NUL byte does not end the
    // field early, and "nan" is no weight.
    void fieldThatIsNotANumber_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qlonglong>("preLabel"); // what the record keeps; -1 for none
        QTest::newRow("product with letters") << QByteArray("00000ABCD1100000003R1 04%20800g") << -1LL;
        QTest::newRow("product ending in NUL") << QByteArray("00001001\x00"
                                                             "1100000003R1 04%20800g",
                                                             31)
                                               << -1LL;
        QTest::newRow("serial with letters") << QByteArray("00000100111000X0003R1 04%20800g") << -1LL;
        QTest::newRow("serial ending in NUL") << QByteArray("000001001000001234\x00"
                                                            "R1 04%20800g",
                                                            31)
                                              << -1LL;
        QTest::newRow("weight nan") << QByteArray("0000010011100000003R1 04%nang") << 1100000003LL;
        QTest::newRow("weight with exponent") << QByteArray("0000010011100000003R1 04%2e4g") << 1100000003LL;
        QTest::newRow("pieces with a sign") << QByteArray("0000010011100000003R1 -4%20800g") << 1100000003LL;
    }

    void fieldThatIsNotANumber() {
        QFETCH(QByteArray, message);
        QFETCH(qlonglong, preLabel);
        startLine();
        QSignalSpy ended(station, &StationController::cycleEnded);
        const int before = records();
        const int boxesBefore = scalar("select count(*) from velda_pcp.lote_entrada").toInt();
        const QString expected = reject(ErrorCode::ERROR_9999);
        QCOMPARE(box(message, expected), expected);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 10000);
        QVERIFY(!station->isRunning());
        QVERIFY(station->lastCycleFailed());
        QCOMPARE(station->progressText(), QStringLiteral("Parado"));
        QCOMPARE(records(), before + 1);
        QCOMPARE(scalar("select count(*) from velda_pcp.lote_entrada").toInt(), boxesBefore);
        const QVariantHash r =
            db->row("select string_plc, id_pre_etiqueta from velda_pcp.producao_automatica "
                    "order by id_producao_automatica desc");
        // The server's texts hold a NUL as its visible symbol.
        QString recorded = QString::fromLatin1(message);
        if (db->onServer())
            recorded.replace(QChar(u'\0'), QChar(0x2400));
        QCOMPARE(r["string_plc"].toString(), recorded);
        QCOMPARE(r["id_pre_etiqueta"].isNull() ? -1LL : r["id_pre_etiqueta"].toLongLong(), preLabel);
    }

    // The answer goes back on the connection the reading came on: a conveyor whose old connection
    // is still open (half-open after a network fault) hears its boxes all the same.
    void answerOnTheReadingsConnection() {
        startLine();
        QTcpSocket fresh;
        QByteArray heard;
        connect(&fresh, &QTcpSocket::readyRead, this, [&] { heard += fresh.readAll(); });
        fresh.connectToHost(QHostAddress::LocalHost, fixture->server()->serverPort());
        QVERIFY(fresh.waitForConnected(5000));
        QTRY_COMPARE(fixture->server()->clientCount(), 2);
        fresh.write(reading(1001, 1100000003, "04", "20800"));
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(heard), kAccepted, 10000);
        QCOMPARE(fixture->received, QByteArray()); // the older connection heard nothing
    }

    // "Parar", or the 25-minute restart, while a box is in hand: the box is finished and its
    // conveyor hears the answer before the link closes.
    // A box the link itself turned down (the reader's packet, the pre-label, the scale, the
    // conveyor) is recorded with the link's error and no check runs; a message the link could not
    // read at all is recorded as a failure that ends the cycle.
    void linkRejections_data() {
        using E = ReadingSource::ReadingError;
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qlonglong>("preLabel"); // -1 for none
        const QString good = QString::fromLatin1(reading(1001, 1100000003, "04", "20800"));
        // The serial check never ran for these: no record names a pre-label.
        QTest::newRow("packet length") << int(E::WrongLength) << QString(29, u'0') + u'g'
                                       << errorText(ErrorCode::ERROR_0019) + QStringLiteral(": 12345") << -1LL;
        QTest::newRow("no serial") << int(E::NoSerial) << good << errorText(ErrorCode::ERROR_0001) << -1LL;
        QTest::newRow("pre-label unknown")
            << int(E::PreLabelNotFound) << good << errorText(ErrorCode::ERROR_0004) << -1LL;
        QTest::newRow("line") << int(E::LineNotFound) << good << errorText(ErrorCode::ERROR_0014) << -1LL;
        QTest::newRow("no weight") << int(E::NoWeight) << good.left(25) << errorText(ErrorCode::ERROR_0002)
                                   << -1LL;
        QTest::newRow("not read") << int(E::NotRead) << QStringLiteral("NO LEIDO")
                                  << errorText(ErrorCode::ERROR_0023) << -1LL;
    }
    void linkRejections() {
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(qlonglong, preLabel);
        CycleContext context;
        context.lineId = 4;
        context.company = 1;
        context.stationName = QStringLiteral("ESTACAO01");
        context.lastMessage = std::make_shared<LastConveyorMessage>();
        BoxPipeline pipeline(context, {});
        ReadingSource::Reading r{text};
        r.error = ReadingSource::ReadingError(error);
        r.errorDetail = QStringLiteral("12345");
        r.lineId = 4;
        const int before = records();
        const BoxOutcome outcome = pipeline.run(r);
        QVERIFY(!outcome.accepted);
        QVERIFY(!outcome.failed);
        QCOMPARE(outcome.error, message);
        QCOMPARE(records(), before + 1);
        const QVariantHash last =
            db->row("select mensagem_erro, id_pre_etiqueta, id_linha_producao, string_plc "
                    "from velda_pcp.producao_automatica order by id_producao_automatica desc");
        QCOMPARE(last["mensagem_erro"].toString(), message);
        QCOMPARE(last["string_plc"].toString(), text);
        QCOMPARE(last["id_pre_etiqueta"].isNull() ? -1LL : last["id_pre_etiqueta"].toLongLong(), preLabel);
        QCOMPARE(last["id_linha_producao"].toInt(), 4);
    }

    void linkFault() {
        CycleContext context;
        context.lineId = 2;
        context.company = 1;
        context.lastMessage = std::make_shared<LastConveyorMessage>();
        BoxPipeline pipeline(context, {});
        ReadingSource::Reading r{QStringLiteral("xxALF0001x00010AR04x20.80")};
        r.fault = QStringLiteral("'00010A' não é um código de produto válido");
        const int before = records();
        const BoxOutcome outcome = pipeline.run(r);
        QVERIFY(outcome.failed);
        QCOMPARE(records(), before + 1);
        const QVariantHash last = db->row(
            "select string_plc, id_pre_etiqueta from velda_pcp.producao_automatica order by id_producao_automatica desc");
        QCOMPARE(last["string_plc"].toString(), r.text);
        QVERIFY(last["id_pre_etiqueta"].isNull());
    }

    // A database busy past the box's wait (another program holds the file): the box is rejected
    // with ERROR_9999 and the line hears it, the cycle goes on, and once the file is free the
    // box's failure record is written before the next box, which is accepted.
    void aDatabaseBusyPastTheWait() {
        if (db->onServer())
            QSKIP("a file held by another program is the embedded database's");
        startLine();
        const int before = records();
        sqlite3* holder = nullptr;
        QCOMPARE(sqlite3_open(db->path().toUtf8().constData(), &holder), SQLITE_OK);
        const auto releaseHolder = qScopeGuard([&] { sqlite3_close(holder); });
        QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        const QByteArray waited = reading(1001, 1100000003, "04", "20800");
        fixture->received.clear();
        fixture->peer->write(waited);
        const QString rejected = reject(ErrorCode::ERROR_9999);
        QVERIFY(QTest::qWaitFor([&] { return fixture->received.size() >= rejected.toLatin1().size(); }, 30000));
        QCOMPARE(QString::fromLatin1(fixture->received), rejected);
        QVERIFY(station->isRunning());
        QCOMPARE(sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

        QCOMPARE(box(reading(1001, 1100000002, "04", "20800"), kAccepted), kAccepted);
        QCOMPARE(records(), before + 2);
        const QVariantHash failure =
            db->row("select string_plc, id_lote_entrada from velda_pcp.producao_automatica "
                    "where string_plc = :r",
                    {{"r", QString::fromLatin1(waited)}});
        QVERIFY(!failure.isEmpty());
        QVERIFY(failure["id_lote_entrada"].isNull());
        QVERIFY(station->isRunning());
        QCOMPARE(station->links().last().name, QStringLiteral("Banco de dados"));
        QCOMPARE(station->links().last().state, LinkState::Connected);
        QCOMPARE(station->links().last().reconnections, 1);
    }

    void stopWithABoxInHand_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("Parar") << false;
        QTest::newRow("restart") << true;
    }

    void stopWithABoxInHand() {
        QFETCH(bool, restart);
        startLine();
        QSignalSpy ended(station, &StationController::cycleEnded);
        TorfresmaServer* server = fixture->server();
        QPointer<TThreadLeitura> first = station->currentCycle();
        {
            // The session is held here, so the cycle waits inside the box it has just taken.
            Transaction hold(db->session());
            fixture->peer->write(reading(1001, 1100000003, "04", "20800"));
            QTRY_VERIFY(server->clientCount() == 1 && !server->hasMessage() &&
                        station->progressText() == QStringLiteral("Lendo Peso..."));
            if (restart)
                station->restartCycle();
            else
                station->toggleCycle();
            QCOMPARE(station->isRunning(), restart);
        }
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(fixture->received), kAccepted, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000); // the first cycle ended and went
        QCOMPARE(ended.count(), restart ? 0 : 1);        // a replaced cycle's end moves nothing
        QCOMPARE(station->isRunning(), restart);
        QVERIFY(!station->lastCycleFailed());
        QCOMPARE(
            scalar("select count(*) from velda_pcp.producao_automatica where id_pre_etiqueta = 1100000003 "
                   "and mensagem_erro = 'Gerado Lote Entrada'")
                .toInt(),
            1);
    }

    // Stopping while the cycle waits for a box ends it without a record.
    void stopWhileWaiting() {
        startLine();
        const int before = records();
        QSignalSpy ended(station, &StationController::cycleEnded);
        station->toggleCycle();
        QVERIFY(ended.wait(10000));
        QCOMPARE(records(), before);
        QVERIFY(!station->lastCycleFailed());
    }

    // A repeated message is not taken twice.
    void repeatedMessageIsNotTakenAgain() {
        startLine();
        const QByteArray message = reading(1001, 1100000003, "04", "20800");
        QCOMPARE(box(message, kAccepted), kAccepted);
        const int before = records();
        QCOMPARE(box(message + reading(1001, 1100000004, "04", "20800"), kAccepted), kAccepted);
        QCOMPARE(records(), before + 1); // only the second box
    }
};

QTEST_MAIN(ProductionCycleTest)
#include "production_cycle_test.moc"
