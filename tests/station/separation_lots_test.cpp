// Separation lots and sampling through the cycle, on the demo plant's export destination (2):
// product 1002 of order 1002 (item 10021), sold to destination 2 through sales order 501.
#include "cycle_fixture.h"

namespace {

const int kProduct = 1002;   // product code
const int kProductKey = 102; // its sequencial_produto

} // namespace

class SeparationLotsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CycleFixture> f;

    void run(const QString& sql, const QVector<Bind>& binds = {}) { f->db->run(sql, binds); }
    QVariant scalar(const QString& sql, const QVector<Bind>& binds = {}) { return f->scalar(sql, binds); }

    void destination(const QString& assignments) {
        run("update velda_pec.destino_abate set " + assignments + " where id_destino_abate = 2");
    }

    // A lot of today for the product, with `labels` pre-labels of `each` kg in it (created now).
    void lot(int id, int sequence, double limit, double produced, int totalSamples, int labels, double each,
             int samples, int automaticSamples = 0) {
        run("insert into velda_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
            "sequencial_produto, "
            "sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
            "values (:id, 1, trunc(sysdate), :p, :s, :l, :pp, :t, 'A')",
            {{"id", id},
             {"p", kProductKey},
             {"s", sequence},
             {"l", limit},
             {"pp", produced},
             {"t", totalSamples}});
        for (int i = 1; i <= labels; ++i)
            run("insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
                "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, peso_liquido, id_lote_separacao, "
                "sequencia_etiqueta, amostra, amostra_automatica, data_criacao) "
                "values (:id, 1, 1, :p, 1002, 10021, :w, :lot, :seq, :a, :auto, sysdate)",
                {{"id", 1200000000LL + id * 100 + i},
                 {"p", kProductKey},
                 {"w", each},
                 {"lot", id},
                 {"seq", i},
                 {"a", i <= samples ? "S" : "N"},
                 {"auto", i <= automaticSamples ? 1 : 0}});
        // Lots made here take ids the sequence will not hand out again.
        f->db->setSequenceLast("velda_pcp__sq_lote_separacao", 1000);
    }

    // Fresh pre-labels of the product on line 1, not yet in a lot.
    void preLabels(qint64 from, int count) {
        for (int i = 0; i < count; ++i)
            run("insert into velda_pcp.pre_etiqueta (id_pre_etiqueta, codigo_empresa, id_linha_producao, "
                "sequencial_produto, id_tabela_pcp, id_item_tabela_pcp, amostra, data_criacao) "
                "values (:id, 1, 1, :p, 1002, 10021, 'N', sysdate - 1)",
                {{"id", from + i}, {"p", kProductKey}});
    }

    QString send(qint64 serial, const QString& grams, const QString& expected) {
        return f->box(CycleFixture::reading(kProduct, serial, "04", grams), expected);
    }

    QVariantHash preLabel(qint64 serial) {
        return f->db->row("select id_lote_separacao, sequencia_etiqueta, amostra, amostra_automatica, "
                          "user_separacao_amostra, peso_liquido, tara, pecas, ultima_etiqueta_lote "
                          "from velda_pcp.pre_etiqueta where id_pre_etiqueta = :s",
                          {{"s", serial}});
    }

private slots:
    void init() {
        f = std::make_unique<CycleFixture>();
        preLabels(1600000001, 5);
    }
    void cleanup() { f.reset(); }

    // The first box of the day opens a lot one above the day's highest sequence and is its first sample.
    void firstBoxOfTheDay() {
        run("insert into velda_pcp.lote_separacao (id_lote_separacao, codigo_empresa, data_lote, "
            "sequencial_produto, "
            "sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, situacao) "
            "values (500, 1, trunc(sysdate), 101, 4, 300, 0, 0, 'A')"); // another product's lot today
        f->db->setSequenceLast("velda_pcp__sq_lote_separacao", 1000);
        QVERIFY(f->start());
        const QString sample = CycleFixture::rejected(ErrorCode::ERROR_0020);
        QCOMPARE(send(1600000001, "15800", sample), sample);
        QCOMPARE(f->db
                     ->scalar("select count(*) from velda_pcp.lote_separacao where sequencial_produto = :p",
                              {{"p", kProductKey}})
                     .toInt(),
                 1);
        const QVariantHash lotRow =
            f->db->row("select sequencia_lote, peso_limite_lote, peso_produzido, total_amostras, "
                       "situacao, id_lote_separacao from velda_pcp.lote_separacao "
                       "where sequencial_produto = :p",
                       {{"p", kProductKey}});
        QCOMPARE(lotRow["sequencia_lote"].toInt(), 5);
        QCOMPARE(lotRow["peso_limite_lote"].toDouble(), 300.0);
        QCOMPARE(lotRow["peso_produzido"].toDouble(), 15.0);
        QCOMPARE(lotRow["total_amostras"].toInt(), 3);
        QCOMPARE(lotRow["situacao"].toString(), QStringLiteral("A"));
        const QVariantHash label = preLabel(1600000001);
        QCOMPARE(label["id_lote_separacao"], lotRow["id_lote_separacao"]);
        QCOMPARE(label["sequencia_etiqueta"].toInt(), 1);
        QCOMPARE(label["amostra"].toString(), QStringLiteral("S"));
        QCOMPARE(label["amostra_automatica"].toInt(), 1);
        QCOMPARE(label["user_separacao_amostra"].toString(), QStringLiteral("OPERADOR"));
        QCOMPARE(label["peso_liquido"].toDouble(), 15.0);
        QCOMPARE(label["tara"].toDouble(), 0.8);
        QCOMPARE(label["pecas"].toInt(), 4);
        QCOMPARE(
            scalar("select count(*) from velda_pcp.lote_entrada le join velda_pcp.producao_automatica pa "
                   "on pa.id_lote_entrada = le.id_lote_entrada where pa.id_pre_etiqueta = 1600000001")
                .toInt(),
            0); // a sample leaves the line without a box record
        // The next box joins the lot as its second.
        QCOMPARE(send(1600000002, "15800", CycleFixture::accepted()), CycleFixture::accepted());
        QCOMPARE(preLabel(1600000002)["sequencia_etiqueta"].toInt(), 2);
        QCOMPARE(scalar("select peso_produzido from velda_pcp.lote_separacao where sequencial_produto = 102")
                     .toDouble(),
                 30.0);
    }

    void lotDecision_data() {
        QTest::addColumn<double>("limit");
        QTest::addColumn<int>("samplesInLot");
        QTest::addColumn<double>("pauseDays");
        QTest::addColumn<bool>("newLot");
        QTest::addColumn<QString>("oldLotState");
        // 9 boxes of 11 kg (99 kg, average 11) and a box of 5 kg; a lot needs 3 samples.
        QTest::newRow("passes its limit until its samples are complete") << 100.0 << 1 << 1.0 << false << "F";
        QTest::newRow("full with its samples complete") << 100.0 << 3 << 1.0 << true << "F";
        QTest::newRow("a pause longer than allowed") << 300.0 << 1 << -1.0 << true << "F";
        QTest::newRow("room left and no pause") << 300.0 << 1 << 1.0 << false << "A";
    }

    void lotDecision() {
        QFETCH(double, limit);
        QFETCH(int, samplesInLot);
        QFETCH(double, pauseDays);
        QFETCH(bool, newLot);
        QFETCH(QString, oldLotState);
        destination(QStringLiteral("utiliza_coleta_lote = 0, tempo_parada_lote = %1").arg(pauseDays));
        run("update velda_pcp.item_tabela_pcp set limite_minimo_peso = 1 where id_item_tabela_pcp = 10021");
        lot(7, 1, limit, 99, 3, 9, 11, samplesInLot);
        QVERIFY(f->start());
        QCOMPARE(send(1600000001, "5800", CycleFixture::accepted()), CycleFixture::accepted());
        const QVariantHash label = preLabel(1600000001);
        QCOMPARE(label["id_lote_separacao"].toInt() != 7, newLot);
        QCOMPARE(label["sequencia_etiqueta"].toInt(), newLot ? 1 : 10);
        QCOMPARE(
            scalar("select situacao from velda_pcp.lote_separacao where id_lote_separacao = 7").toString(),
            oldLotState);
        if (newLot)
            QCOMPARE(
                scalar("select sequencia_lote from velda_pcp.lote_separacao where id_lote_separacao = :l",
                       {{"l", label["id_lote_separacao"]}})
                    .toInt(),
                2);
        else
            QCOMPARE(scalar("select peso_produzido from velda_pcp.lote_separacao where id_lote_separacao = 7")
                         .toDouble(),
                     104.0);
    }

    // Spread samples: limit 1000 kg, 1 first + 1 last + 3 spread makes n = 4 and a step of 250 kg,
    // multiplied by k = automatic samples so far - first + 1 when k is above 1.
    void spreadSamples_data() {
        QTest::addColumn<double>("limit");
        QTest::addColumn<double>("produced");
        QTest::addColumn<int>("automaticSamples");
        QTest::addColumn<bool>("sample");
        QTest::newRow("k 1, below the step") << 1000.0 << 240.0 << 1 << false;
        QTest::newRow("k 1, at the step") << 1000.0 << 250.0 << 1 << true;
        // 1002 / 4 = 250.5 makes a step of 250: halves go to the even number.
        QTest::newRow("step rounded half to even") << 1002.0 << 250.0 << 1 << true;
        QTest::newRow("k 2, step doubled") << 1000.0 << 250.0 << 2 << false;
        QTest::newRow("k 2, at twice the step") << 1000.0 << 500.0 << 2 << true;
    }

    void spreadSamples() {
        QFETCH(double, limit);
        QFETCH(double, produced);
        QFETCH(int, automaticSamples);
        QFETCH(bool, sample);
        destination("qtde_maxima_kg_lote = 1000, qtde_caixa_coleta_lote = 3, tempo_parada_lote = 1");
        lot(7, 1, limit, produced, 5, 2, 10, automaticSamples, automaticSamples);
        QVERIFY(f->start());
        const QString expected =
            sample ? CycleFixture::rejected(ErrorCode::ERROR_0020) : CycleFixture::accepted();
        QCOMPARE(send(1600000001, "15800", expected), expected);
        QCOMPARE(preLabel(1600000001)["amostra"].toString(),
                 sample ? QStringLiteral("S") : QStringLiteral("N"));
    }

    // Without spread sampling a box that is neither first nor last is a missed sample; it keeps
    // its place in the lot all the same.
    void missedSample() {
        destination("coleta_aleatoria_caixa_lote = 0, tempo_parada_lote = 1");
        lot(7, 1, 300, 15, 3, 1, 15, 1, 1);
        QVERIFY(f->start());
        const QString missed = CycleFixture::rejected(ErrorCode::ERROR_0018);
        QCOMPARE(send(1600000001, "15800", missed), missed);
        QCOMPARE(preLabel(1600000001)["id_lote_separacao"].toInt(), 7);
        QCOMPARE(preLabel(1600000001)["sequencia_etiqueta"].toInt(), 2);
        QCOMPARE(scalar("select peso_produzido from velda_pcp.lote_separacao where id_lote_separacao = 7")
                     .toDouble(),
                 30.0);
    }

    void orderReachedItsProgrammedWeight() {
        destination("controle_lote_por_op = 1, utiliza_coleta_lote = 0, tempo_parada_lote = 1");
        run("update velda_pcp.item_tabela_pcp set quantidade_produzir = 20 where id_item_tabela_pcp = 10021");
        lot(7, 1, 20, 15, 3, 1, 15, 0);
        QVERIFY(f->start());
        const QString reached = CycleFixture::rejected(ErrorCode::ERROR_0021);
        QCOMPARE(send(1600000001, "15800", reached), reached);
        QVERIFY(preLabel(1600000001)["id_lote_separacao"].isNull()); // not put in a lot
    }

    // Two orders of the product for the destination: a box of the second is refused while the
    // first still misses weight.
    void anotherOrderMustBeFinishedFirst() {
        destination("controle_lote_por_op = 1, utiliza_coleta_lote = 0, tempo_parada_lote = 1");
        run("update velda_pcp.tabela_pcp set data_programacao = trunc(sysdate) where id_tabela_pcp = 1002");
        run("insert into velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, descricao, "
            "situacao, "
            "data_programacao, prioridade, operacao, id_ordem_venda) "
            "values (1003, 1, 1, 'Segunda OP', 'A', trunc(sysdate), 1, 'P', 501)");
        run("insert into velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
            "situacao, "
            "prioridade_producao, id_ordem_venda, quantidade_produzir, tipo_unidade_medida, "
            "qtd_minima_pecas, "
            "qtd_maxima_pecas, limite_minimo_peso, limite_maximo_peso) "
            "values (10031, 1003, 102, 'A', 1, 501, 1000, 'P', 1, 10, 10, 25)");
        lot(7, 1, 300, 15, 3, 1, 15, 1); // order 1002 has 15 kg in a lot
        QVERIFY(f->start());
        const QString expected = QStringLiteral(
            "400: ERROR_0022: Operação não permitida! A O.P ( 1002 ), falta pesar 285,00 Kg, é "
            "necessário concluir a mesma!");
        QCOMPARE(send(1600000001, "15800", expected), expected);
    }

    // Degenerate destinations give a result, never a crash or a division by zero.
    void degenerateDestinations_data() {
        QTest::addColumn<QString>("assignments");
        QTest::newRow("lot limit 0") << "qtde_maxima_kg_lote = 0";
        QTest::newRow("no samples at all") << "coleta_primeira_caixa_lote = 0, coleta_ultima_caixa_lote = 0, "
                                              "qtde_caixa_coleta_lote = 0";
        QTest::newRow("programmed weight 0 with order control") << "controle_lote_por_op = 1";
        QTest::newRow("null settings") << "qtde_maxima_kg_lote = null, tempo_parada_lote = null, "
                                          "qtde_caixa_coleta_lote = null";
    }

    void degenerateDestinations() {
        QFETCH(QString, assignments);
        destination(assignments);
        run("update velda_pcp.item_tabela_pcp set quantidade_produzir = 0 where id_item_tabela_pcp = 10021");
        QVERIFY(f->start());
        for (qint64 serial = 1600000001; serial <= 1600000003; ++serial) {
            const QString answer = send(serial, "15800", "400: ERROR_0000");
            QVERIFY2(answer.startsWith("200: ") || answer.startsWith("400: ERROR_00"), qPrintable(answer));
        }
        QVERIFY(f->station->isRunning());
        QVERIFY(!f->station->lastCycleFailed());
    }
};

QTEST_MAIN(SeparationLotsTest)
#include "separation_lots_test.moc"
