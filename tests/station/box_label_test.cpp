// Which layout a box's label prints with: its order item's (the reprocess one when the plant asks
// for it on a reprocess line), else its material's while that is active.
#include "box_label.h"
#include "cycle_context.h"
#include "station_queries.h"
#include "test_database.h"

#include <QtTest>

class BoxLabelTest : public QObject {
    Q_OBJECT

private slots:
    void layoutOfABox_data() {
        QTest::addColumn<QString>("processType");
        QTest::addColumn<int>("plantAsksForReprocess");
        QTest::addColumn<QVariant>("order");
        QTest::addColumn<int>("materialLayoutActive");
        QTest::addColumn<double>("layout");
        QTest::newRow("the order item's") << "D" << 0 << QVariant(1001) << 1 << 1.0;
        QTest::newRow("reprocess line, the plant asks: the reprocess layout")
            << "RP" << 1 << QVariant(1001) << 1 << 2.0;
        QTest::newRow("reprocess line, the plant does not ask") << "RP" << 0 << QVariant(1001) << 1 << 1.0;
        QTest::newRow("RE line: the material's") << "RE" << 1 << QVariant(1001) << 1 << 7.0;
        QTest::newRow("no item of the product in the order: the material's")
            << "D" << 0 << QVariant(9999) << 1 << 7.0;
        QTest::newRow("the material's layout inactive: none") << "D" << 0 << QVariant(9999) << 0 << 0.0;
    }
    void layoutOfABox() {
        QFETCH(QString, processType);
        QFETCH(int, plantAsksForReprocess);
        QFETCH(QVariant, order);
        QFETCH(int, materialLayoutActive);
        QFETCH(double, layout);
        TestDatabase db(true);
        db.run("insert into velda_ven.layout_exp (id_layout_exp, descricao, ativo, novo_layout) values (7, "
               "'Material', :a, 1)",
               {{"a", materialLayoutActive}});
        db.run("update velda_mat.material set id_layout_exp = 7 where codigo_material = 1001");
        db.run("update velda_pcp.item_tabela_pcp set id_layout_exp_reprocesso = 2 where id_item_tabela_pcp = "
               "10011");
        db.run("update velda_pcp.parametros set informar_layout_reprocesso = :p",
               {{"p", plantAsksForReprocess}});

        CycleContext context;
        Query parameters(stationsql::Q_Parametros());
        parameters.paramByName("codigo_empresa").value = 1;
        parameters.open();
        Query line(stationsql::Q_LinhaProducao());
        BoxLabel label(context, parameters, line);
        Box box;
        box.productCode = "1001";
        box.processType = processType;
        box.order = order;
        QCOMPARE(label.BuscaLayoutImpressao(box), layout);
    }
};

QTEST_GUILESS_MAIN(BoxLabelTest)
#include "box_label_test.moc"
