// The error codes of the station and the published table of codes.
#include "error_codes.h"
#include "test_database.h"

#include <QtTest>

class ErrorCodesTest : public QObject {
    Q_OBJECT

private slots:
    void texts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0001") << int(ErrorCode::ERROR_0001)
                              << "ERROR_0001: Não leitura de pré-etiqueta na balança";
        QTest::newRow("0005") << int(ErrorCode::ERROR_0005)
                              << "ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)";
        QTest::newRow("0010 as the station writes it")
            << int(ErrorCode::ERROR_0010) << "ERROR_0010: Não leitura de quantidade de peças";
        QTest::newRow("0020") << int(ErrorCode::ERROR_0020) << "ERROR_0020: Caixa selecionada para amostra.";
        QTest::newRow("0023") << int(ErrorCode::ERROR_0023)
                              << "ERROR_0023: Não leitura de pré-etiqueta na Aplipack";
        QTest::newRow("9992") << int(ErrorCode::ERROR_9992)
                              << "ERROR_9992: Erro na impressão da etiqueta testeira";
        QTest::newRow("9999") << int(ErrorCode::ERROR_9999) << "ERROR_9999: Erro geral";
    }

    void texts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(errorText(ErrorCode(code)), text);
    }

    void everyCodeOnce() {
        QCOMPARE(errorCodes().size(), 31);
        for (int i = 0; i < errorCodes().size(); ++i) {
            QCOMPARE(int(errorCodes()[i].code), i);
            QVERIFY(!errorCodes()[i].description.isEmpty());
        }
    }

    // ERROR_0022 names the order still to be finished and its missing weight in Brazilian format.
    void orderToFinishFirst() {
        QCOMPARE(
            orderToFinishFirstText(QStringLiteral("1001"), 1234.5),
            QStringLiteral("ERROR_0022: Operação não permitida! A O.P ( 1001 ), falta pesar 1.234,50 Kg, é "
                           "necessário concluir a mesma!"));
        QCOMPARE(errorNumber(orderToFinishFirstText(QStringLiteral("7"), 0.004)), 22);
    }

    void numberOfAMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("number");
        QTest::newRow("used box") << "ERROR_0005: qualquer descrição" << 5;
        QTest::newRow("general") << "ERROR_9999: Erro geral" << 9999;
        QTest::newRow("blanks around") << "  ERROR_0014: Linha  " << 14;
        QTest::newRow("accepted") << "Gerado Lote Entrada" << 0;
        QTest::newRow("no digits") << "ERROR_ABCD" << 0;
        QTest::newRow("empty") << "" << 0;
    }

    void numberOfAMessage() {
        QFETCH(QString, message);
        QFETCH(int, number);
        QCOMPARE(errorNumber(message), number);
    }

    // The published table: 30 codes in code order, without ERROR_0023.
    void publishedTable() {
        TestDatabase db;
        const ResultSet r = db.run(listErrorSql());
        QCOMPARE(r.columnNames, (QStringList{"CODIGO", "DESCRICAO", "LABEL1", "LABEL2"}));
        QCOMPARE(r.rows.size(), 30);
        QCOMPARE(r.rows.first()[0].toString(), QStringLiteral("ERROR_0001"));
        QCOMPARE(r.rows.last()[0].toString(), QStringLiteral("ERROR_9999"));
        QStringList codes;
        for (const auto& row : r.rows)
            codes << row[0].toString();
        QVERIFY(!codes.contains("ERROR_0023"));
        QStringList sorted = codes;
        sorted.sort();
        QCOMPARE(codes, sorted);
        const auto row = [&](const QString& code) { return r.rows[codes.indexOf(code)]; };
        QCOMPARE(row("ERROR_0010")[1].toString(),
                 QStringLiteral("ERROR_0010: Não leitura de quantidade de peças"));
        QCOMPARE(row("ERROR_0020")[1].toString(),
                 QStringLiteral("Caixa selecionada para Coleta de Amostra."));
        QCOMPARE(row("ERROR_0002")[3].toString(), QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP%00000g"));
        QCOMPARE(row("ERROR_0006")[3].toString(), QStringLiteral("CCCCCCCCCSSSSSSSSSSTPP"));
        QVERIFY(row("ERROR_0011")[2].isNull() || row("ERROR_0011")[2].toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(ErrorCodesTest)
#include "error_codes_test.moc"
