// The piece balance of an order item (Q_ValidarEtiqueta) and the destination that switches the
// piece control on (Q_DestinoPecas), on a small plant of our own.
#include "query.h"
#include "test_database.h"
#include "traceability_query.h"

#include <QtTest>

namespace {

// Company 1 with a deboning line (1, 'D') and a slaughter line (2, 'M').
// Groups: 10 holds P (101, code 1001), Q (102) and R (103); 20 holds S (201) and U (202); V (301)
// is in 30; K (401) and L (402) are cuts that come out of deboning, K a raw material of group 10.
// Composition: P lists group 20; group 10 lists product V.
// Order T (500, company 1, programmed for 05/03/2024) has the items
//   5001 P factor 2, sold through sales order 800 (destination 31, model 'N')
//   5002 Q factor null, 5003 R factor 0, 5004 S, 5005 U, 5006 V (factor 1);
// order 600 (same company and day) has 6001 Q and 6002 P; order 700 (07/03/2024) has 7001 P,
// factor 2, sales order 800, and nothing else: no boxes, no weighings, no slaughter that day.
//
// QUANTIDADE_PC_RESTANTE of item 5001, worked out by hand:
//   product output   boxes of P in T: 3 + 4                                         =  7
//                    (the 100 pieces of P in order 600 are not T's)
//   group output     Q: 5 / 1 (null factor) + R: 6 (factor 0: as they are)         = 11
//                    (the 50 pieces of Q recorded in T under item 6001 of order 600 are left
//                    out: that item is not T's); round(11 * 2, 2)                   = 22
//   composition      largest product of group 20 in T: S 8 + 1 = 9 (U has 7)       =  9
//                    plus V, listed for group 10: 2                                 =  2
//   entered          A  deboning of K (raw material) on line 1: 20                  = 20
//                    B  deboning of L on line 1: 15                                 = 15
//                       (K's 40 on the slaughter line and order 600's 1000 are out)
//                    C  carcasses of lot 960 (company 1, bought for 05/03) on line 2
//                       whose animal is EX (4) or NR (2), model 'N'; the 1 of the
//                       other classification is out, and so are the 8 on line 1,
//                       the 16 of 06/03 and the 32 of company 2                     =  6
//                    D  item has a sales order                                      =  0
//                    2 * (20 + 15 + 6 + 0)                                          = 82
//   remainder        round(82 - (7 + 22 + 11), 2)                                   = 42
const char* const kPlant[] = {
    "insert into velda_fis.empresa (codigo_empresa, razao_social) values (1, 'Frigorifico Teste')",
    "insert into velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo) "
    "values (1, 1, 'Desossa', 'D')",
    "insert into velda_pcp.linha_producao (id_linha_producao, codigo_empresa, descricao, tipo_processo) "
    "values (2, 1, 'Abate', 'M')",

    "insert into velda_ven.produto (sequencial_produto, codigo_produto, descricao, id_grupo) values "
    "(101, 1001, 'P', 10), (102, 1002, 'Q', 10), (103, 1003, 'R', 10), (201, 2001, 'S', 20), "
    "(202, 2002, 'U', 20), (301, 3001, 'V', 30), (401, 4001, 'K', 40), (402, 4002, 'L', 40)",
    "insert into velda_pcp.grupo_materia_prima (id_grupo_materia_prima, id_grupo, sequencial_produto) "
    "values (1, 10, 401)",
    "insert into velda_pcp.familia_composicao_produto (id_familia_composicao_produto, sequencial_produto, "
    "id_grupo_composicao, id_grupo, sequencial_produto_composicao) "
    "values (1, 101, 20, null, null), (2, null, null, 10, 301)",

    "insert into velda_pec.destino_abate (id_destino_abate, codigo_empresa, descricao, mercado_interno, "
    "tipo_destino, modelo_rastreabilidade, utiliza_controle_peca, data_producao_data_abate) values "
    "(31, 1, 'Exportacao N', 0, 'E', 'N', 1, 0), (32, 1, 'Exportacao S', 0, 'E', 'S', 0, 1), "
    "(33, 1, 'Mercado interno', 1, 'D', 'N', 1, 1)",
    "insert into velda_ven.ordem_venda (id_ordem_venda, codigo_empresa, id_destino_abate) values (800, 1, "
    "31)",

    "insert into velda_pcp.tabela_pcp (id_tabela_pcp, codigo_empresa, id_linha_producao, situacao, "
    "data_programacao, operacao) values (500, 1, 1, 'A', '05/03/2024', 'P'), "
    "(600, 1, 1, 'A', '05/03/2024', 'P'), (700, 1, 1, 'A', '07/03/2024', 'P')",
    "insert into velda_pcp.item_tabela_pcp (id_item_tabela_pcp, id_tabela_pcp, sequencial_produto, "
    "situacao, id_ordem_venda, fator_rastreabilidade_desossa) values "
    "(5001, 500, 101, 'A', 800, 2), (5002, 500, 102, 'A', null, null), (5003, 500, 103, 'A', null, 0), "
    "(5004, 500, 201, 'A', null, 1), (5005, 500, 202, 'A', null, 1), (5006, 500, 301, 'A', null, 1), "
    "(6001, 600, 102, 'A', null, 1), (6002, 600, 101, 'A', null, 1), (7001, 700, 101, 'A', 800, 2)",

    "insert into velda_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, id_item_tabela_pcp, "
    "sequencial_produto, quantidade) values "
    "(1, 500, 5001, 101, 3), (2, 500, 5001, 101, 4), (3, 600, 6002, 101, 100), "
    "(4, 500, 5002, 102, 5), (5, 500, 5003, 103, 6), (6, 500, 6001, 102, 50), "
    "(7, 500, 5004, 201, 8), (8, 500, 5004, 201, 1), (9, 500, 5005, 202, 7), (10, 500, 5006, 301, 2)",

    "insert into velda_pcp.ordem_producao (id_ordem_producao, id_tabela_pcp, id_linha_producao, "
    "codigo_empresa) values (900, 500, 1, 1), (901, 600, 1, 1)",
    "insert into velda_pec.pesagem_desossa (id_pesagem_desossa, id_ordem_producao, id_linha_producao, "
    "sequencial_produto, quantidade) values "
    "(1, 900, 1, 401, 20), (2, 900, 1, 402, 15), (3, 900, 2, 401, 40), (4, 901, 1, 401, 1000)",

    "insert into velda_pec.ordem_compra_gado (id_ordem_compra_gado, codigo_empresa, data_abate) values "
    "(950, 1, '05/03/2024 14:30:00'), (951, 1, '06/03/2024'), (952, 2, '05/03/2024')",
    "insert into velda_pec.lote_abate (id_lote_abate, id_ordem_compra_gado, codigo_empresa) values "
    "(960, 950, 1), (961, 951, 1), (962, 952, 2)",
    "insert into velda_pec.registro_abate (id_registro_abate, id_lote_abate, resultado_classificacao) values "
    "(970, 960, 'EX'), (971, 960, 'NR'), (972, 960, 'CA'), (973, 961, 'EX'), (974, 962, 'EX')",
    "insert into velda_pec.carcaca_pesagem (id_carcaca_pesagem, id_lote_abate, id_registro_abate, "
    "id_linha_producao, quantidade) values "
    "(1, 960, 970, 2, 4), (2, 960, 971, 2, 2), (3, 960, 972, 2, 1), (4, 960, 970, 1, 8), "
    "(5, 961, 973, 2, 16), (6, 962, 974, 2, 32)",
};

} // namespace

class TraceabilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDatabase> db;

    // The balance row of an item, as the reading thread opens it.
    Query balance(qint64 item, const QString& productCode) {
        Query q(cyclesql::Q_ValidarEtiqueta());
        q.paramByName(QStringLiteral("CODIGO_PRODUTO")).setAsString(productCode);
        q.paramByName(QStringLiteral("ID_ITEM_TABELA_PCP")).setAsInteger(item);
        q.open();
        return q;
    }

    void change(const QStringList& statements) {
        for (const QString& sql : statements)
            db->run(sql);
    }

private slots:
    void initTestCase() {
        db = std::make_unique<TestDatabase>();
        for (const char* sql : kPlant)
            db->run(QString::fromUtf8(sql));
    }

    void handWorkedFixture() {
        Query q = balance(5001, QStringLiteral("1001"));
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat(), 42.0);
        // The item is not one of product Q's: no balance.
        QVERIFY(balance(5001, QStringLiteral("1002")).isEmpty());
    }

    // Each case changes one thing of the plant above (undone afterwards) and gives the new remainder.
    void remainder_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("expected");

        // C = 4: entered 2 * (35 + 4) = 78.
        QTest::newRow("model S: EX carcasses only")
            << QStringList{"update velda_ven.ordem_venda set id_destino_abate = 32 where id_ordem_venda = "
                           "800"}
            << 5001 << 38.0;
        QTest::newRow("model B: EX carcasses only")
            << QStringList{"update velda_pec.destino_abate set modelo_rastreabilidade = 'B' "
                           "where id_destino_abate = 31"}
            << 5001 << 38.0;
        // C = 0, D = 4 + 2 + 1 (every classification) once: entered 2 * (35 + 7) = 84.
        QTest::newRow("no sales order: one internal destination")
            << QStringList{"update velda_pcp.item_tabela_pcp set id_ordem_venda = null "
                           "where id_item_tabela_pcp = 5001"}
            << 5001 << 44.0;
        // D = 7 twice: entered 2 * (35 + 14) = 98.
        QTest::newRow("no sales order: two internal destinations")
            << QStringList{"update velda_pcp.item_tabela_pcp set id_ordem_venda = null "
                           "where id_item_tabela_pcp = 5001",
                           "insert into velda_pec.destino_abate (id_destino_abate, mercado_interno, "
                           "tipo_destino) values (34, 1, 'D')",
                           "insert into velda_pec.destino_abate (id_destino_abate, mercado_interno, "
                           "tipo_destino) values (35, 1, 'E')"}
            << 5001 << 58.0;
        // The order's sales order is the item's: still model N, no D.
        QTest::newRow("sales order on the order")
            << QStringList{"update velda_pcp.item_tabela_pcp set id_ordem_venda = null "
                           "where id_item_tabela_pcp = 5001",
                           "update velda_pcp.tabela_pcp set id_ordem_venda = 800 where id_tabela_pcp = 500"}
            << 5001 << 42.0;
        // Entered and group output need F: both 0, so 0 - (7 + 0 + 11).
        QTest::newRow("item without factor")
            << QStringList{"update velda_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = null "
                           "where id_item_tabela_pcp = 5001"}
            << 5001 << -18.0;
        // G = 5 / 16 + 6 = 6.3125; the group output is rounded by itself, round(12.625, 2) = 12.63:
        // 82 - (7 + 12.63 + 11) = 51.37 (rounding only the remainder would give 51.38).
        QTest::newRow("group item's null factor was 1")
            << QStringList{"update velda_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 16 "
                           "where id_item_tabela_pcp = 5002"}
            << 5001 << 51.37;
        // G = 5 + 6 / 4 = 6.5; 13: 82 - (7 + 13 + 11).
        QTest::newRow("group item's factor 0 kept the pieces")
            << QStringList{"update velda_pcp.item_tabela_pcp set fator_rastreabilidade_desossa = 4 "
                           "where id_item_tabela_pcp = 5003"}
            << 5001 << 51.0;
        // A = 20 + 40: entered 2 * (75 + 6) = 162.
        QTest::newRow("deboning weighing moved to the deboning line")
            << QStringList{"update velda_pec.pesagem_desossa set id_linha_producao = 1 "
                           "where id_pesagem_desossa = 3"}
            << 5001 << 122.0;
        // C = 4 + 8 + 2: entered 2 * (35 + 14) = 98.
        QTest::newRow("carcass weighing moved to the slaughter line")
            << QStringList{"update velda_pec.carcaca_pesagem set id_linha_producao = 2 "
                           "where id_carcaca_pesagem = 4"}
            << 5001 << 58.0;
        // U reaches 7 + 5 = 12 > S's 9: composition 12 + 2, 82 - (7 + 22 + 14).
        QTest::newRow("another composition product leads")
            << QStringList{"insert into velda_pcp.lote_entrada (id_lote_entrada, id_tabela_pcp, "
                           "id_item_tabela_pcp, sequencial_produto, quantidade) values (11, 500, 5005, 202, "
                           "5)"}
            << 5001 << 39.0;
        QTest::newRow("empty order") << QStringList() << 7001 << 0.0;
    }

    void remainder() {
        QFETCH(QStringList, changes);
        QFETCH(int, item);
        QFETCH(double, expected);
        Transaction undo(db->session()); // rolled back when the case ends
        change(changes);
        Query q = balance(item, QStringLiteral("1001"));
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("QUANTIDADE_PC_RESTANTE")).asFloat(), expected);
    }

    void pieceControlDestination_data() {
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QVariant>("salesOrder");
        QTest::addColumn<QVariantList>("expected"); // UTILIZA_CONTROLE_PECA, DATA_PRODUCAO_DATA_ABATE

        // The first internal deboning destination by id (33); 30 is internal but not deboning.
        const QStringList more{"insert into velda_pec.destino_abate (id_destino_abate, mercado_interno, "
                               "tipo_destino, utiliza_controle_peca, data_producao_data_abate) values "
                               "(30, 1, 'E', 0, 0), (40, 1, 'D', 0, 0)"};
        QTest::newRow("without sales order") << more << QVariant() << QVariantList{1, 1};
        QTest::newRow("sales order's destination") << more << QVariant(800) << QVariantList{1, 0};
        QTest::newRow("sales order's destination, no control")
            << QStringList{"update velda_ven.ordem_venda set id_destino_abate = 32 where id_ordem_venda = "
                           "800"}
            << QVariant(800) << QVariantList{0, 1};
        QTest::newRow("unknown sales order") << QStringList() << QVariant(999) << QVariantList();
        QTest::newRow("no internal deboning destination")
            << QStringList{"update velda_pec.destino_abate set tipo_destino = 'E' where id_destino_abate = "
                           "33"}
            << QVariant() << QVariantList();
    }

    void pieceControlDestination() {
        QFETCH(QStringList, changes);
        QFETCH(QVariant, salesOrder);
        QFETCH(QVariantList, expected);
        Transaction undo(db->session());
        change(changes);
        Query q(cyclesql::Q_DestinoPecas());
        q.paramByName(QStringLiteral("ID_ORDEM_VENDA")).value = salesOrder;
        q.open();
        if (expected.isEmpty()) {
            QVERIFY(q.isEmpty());
            return;
        }
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("UTILIZA_CONTROLE_PECA")).asInteger(), expected[0].toInt());
        QCOMPARE(q.fieldByName(QStringLiteral("DATA_PRODUCAO_DATA_ABATE")).asInteger(), expected[1].toInt());
    }

    void cleanupTestCase() { db.reset(); }
};

QTEST_GUILESS_MAIN(TraceabilityTest)
#include "traceability_test.moc"
