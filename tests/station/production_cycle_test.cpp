// The production cycle on the demo plant, driven box by box by a real Torfresma peer on 127.0.0.1.
#include "cycle_fixture.h"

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
        const ResultSet boxRow = db->run(
            "select le.numero_caixa, le.peso, le.tara_total, le.quantidade, le.id_tabela_pcp, "
            "le.id_item_tabela_pcp, "
            "le.nome_terminal, le.usuario_criacao, le.id_linha_producao, pa.mensagem_erro, pa.string_plc, "
            "pa.id_tabela_pcp, le.peso_padrao_real, le.id_processo, le.tipo_movimento, le.especie_movimento "
            "from velda_pcp.producao_automatica pa join velda_pcp.lote_entrada le on le.id_lote_entrada = "
            "pa.id_lote_entrada "
            "where pa.id_pre_etiqueta = 1100000002");
        QCOMPARE(boxRow.rows.size(), 1);
        const auto& r = boxRow.rows[0];
        QVERIFY2(r[0].toString().endsWith("001") && r[0].toString().size() == 9, qPrintable(r[0].toString()));
        QCOMPARE(r[1].toDouble(), 20.0); // 20.800 kg read less the 0.800 kg box
        QCOMPARE(r[2].toDouble(), 0.8);
        QCOMPARE(r[3].toInt(), 4);
        QCOMPARE(r[4].toInt(), 1001);
        QCOMPARE(r[5].toInt(), 10011);
        QCOMPARE(r[6].toString(), station->stationName());
        QCOMPARE(r[7].toString(), QStringLiteral("OPERADOR"));
        QCOMPARE(r[8].toInt(), 1);
        QCOMPARE(r[9].toString(), QStringLiteral("Gerado Lote Entrada"));
        QCOMPARE(r[10].toString(), QString::fromLatin1(reading(1001, 1100000002, "04", "20800")));
        QCOMPARE(r[11].toInt(), 1001);
        QVERIFY(r[12].isNull() && r[13].isNull()); // 0 is stored as null
        QVERIFY(!r[15].toString().isEmpty());
        // The same pre-label again, another weight: a box already used.
        QCOMPARE(box(reading(1001, 1100000002, "04", "21000"), reject(ErrorCode::ERROR_0005)),
                 reject(ErrorCode::ERROR_0005));
        QCOMPARE(scalar("select count(*) from velda_pcp.lote_entrada where numero_caixa = :n", {{"n", r[0]}})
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
        const ResultSet last =
            db->run("select mensagem_erro, id_pre_etiqueta, id_lote_entrada, string_plc "
                    "from velda_pcp.producao_automatica order by id_producao_automatica desc");
        QCOMPARE(last.rows[0][0].toString(), errorText(ErrorCode(code)));
        QCOMPARE(last.rows[0][1].isNull() ? -1LL : last.rows[0][1].toLongLong(), preLabel);
        QVERIFY(last.rows[0][2].isNull());
        QCOMPARE(last.rows[0][3].toString(), QString::fromLatin1(message));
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
        const ResultSet r =
            db->run("select peso, peso_padrao_real from velda_pcp.lote_entrada le join "
                    "velda_pcp.producao_automatica pa on pa.id_lote_entrada = le.id_lote_entrada "
                    "where pa.id_pre_etiqueta = 1100000003");
        QCOMPARE(r.rows[0][0].toDouble(), 20.0);
        QCOMPARE(qRound(r.rows[0][1].toDouble() * 1000), 20300);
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

    // A product code that is not a number ends the cycle: one record, and the line still hears.
    void failureGuard() {
        startLine();
        QSignalSpy ended(station, &StationController::cycleEnded);
        const QByteArray message = "00000ABCD1100000003R1 04%20800g";
        const QString expected = reject(ErrorCode::ERROR_9999);
        QCOMPARE(box(message, expected), expected);
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > 0, 10000);
        QVERIFY(!station->isRunning());
        QVERIFY(station->lastCycleFailed());
        QCOMPARE(station->progressText(), QStringLiteral("Parado"));
        const ResultSet r = db->run("select string_plc, id_pre_etiqueta from velda_pcp.producao_automatica "
                                    "order by id_producao_automatica desc");
        QCOMPARE(r.rows[0][0].toString(), QString::fromLatin1(message));
        QVERIFY(r.rows[0][1].isNull()); // the product failed before the serial was taken
    }

    // A serial that is not a number: the guard's record keeps the reading with no pre-label.
    void serialThatIsNotANumber() {
        startLine();
        const QByteArray message = "00000100111000X0003R1 04%20800g";
        const int before = records();
        QCOMPARE(box(message, reject(ErrorCode::ERROR_9999)), reject(ErrorCode::ERROR_9999));
        QTRY_VERIFY(!station->isRunning());
        QCOMPARE(records(), before + 1);
        QVERIFY(scalar("select id_pre_etiqueta from velda_pcp.producao_automatica order by "
                       "id_producao_automatica desc")
                    .isNull());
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
