// Box numbers: the company's pattern, the line's factory code, and what happens when one is missing.
#include "box_number.h"
#include "test_database.h"

#include <QtTest>

class BoxNumberTest : public QObject {
    Q_OBJECT

private slots:
    void pattern_data() {
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("leading zeros") << 1234LL << "000000"
                                       << "001234";
        QTest::newRow("eight digits") << 1234LL << "00000000"
                                      << "00001234";
        QTest::newRow("more digits than the pattern") << 1234567LL << "0000"
                                                      << "1234567";
        QTest::newRow("significant digits only") << 42LL << "####"
                                                 << "42";
        QTest::newRow("literal characters") << 1234LL << "00-0000"
                                            << "00-1234";
        QTest::newRow("factory code") << 7LL << "000"
                                      << "007";
        QTest::newRow("long factory code") << 1234LL << "000"
                                           << "1234";
    }

    void pattern() {
        QFETCH(qlonglong, value);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(formatNumberPattern(value, pattern), text);
    }

    void numbers_data() {
        QTest::addColumn<QVariant>("format");   // formato_numero_caixa; invalid: no row for the company
        QTest::addColumn<int>("printsFactory"); // imprime_empresa
        QTest::addColumn<QVariant>("factory");  // the line's codigo_fabrica
        QTest::addColumn<QString>("number");    // for the running number 1234
        QTest::newRow("no row for the company") << QVariant() << 0 << QVariant("7") << "00001234";
        QTest::newRow("pattern without factory") << QVariant("000000") << 0 << QVariant("7") << "001234";
        QTest::newRow("pattern with factory") << QVariant("000000") << 1 << QVariant("7") << "001234007";
        QTest::newRow("empty pattern with factory") << QVariant("") << 1 << QVariant("12") << "00001234012";
        QTest::newRow("factory printed but missing") << QVariant("000000") << 1 << QVariant() << "";
        QTest::newRow("factory that is not a number") << QVariant("000000") << 1 << QVariant("A7") << "";
    }

    void numbers() {
        QFETCH(QVariant, format);
        QFETCH(int, printsFactory);
        QFETCH(QVariant, factory);
        QFETCH(QString, number);
        TestDatabase db;
        db.run("insert into velda_fis.empresa (codigo_empresa, razao_social) values (1, 'Um')");
        db.run("insert into velda_pcp.linha_producao (id_linha_producao, codigo_empresa, codigo_fabrica) "
               "values (1, 1, :f)",
               {{"f", factory}});
        if (format.isValid())
            db.run("insert into velda_pcp.parametro_numero_etiqueta (codigo_empresa, formato_numero_caixa, "
                   "imprime_empresa) values (1, :p, :i)",
                   {{"p", format}, {"i", printsFactory}});
        db.setSequenceLast("velda_pcp__sq_numero_caixa", 1233);
        QString factoryRead;
        QCOMPARE(GeraNumeroCaixa(1, "Data_Base", &factoryRead), number);
        QCOMPARE(factoryRead, factory.toString());
        // The running number is used up even when no number could be made.
        QCOMPARE(db.sequenceLast("velda_pcp__sq_numero_caixa"), 1234);
    }
};

QTEST_GUILESS_MAIN(BoxNumberTest)
#include "box_number_test.moc"
