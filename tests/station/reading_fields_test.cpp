// A reading cut into its fields, and what a number field may hold.
#include "database_error.h"
#include "reading_fields.h"

#include <QtTest>

namespace {

const QChar kNul(u'\0');

} // namespace

class ReadingFieldsTest : public QObject {
    Q_OBJECT

private slots:
    void cut() {
        const ReadingFields f = ReadingFields::cut(QStringLiteral("0000010011100000002R1 04%20800g"));
        QCOMPARE(f.product, QStringLiteral("000001001"));
        QCOMPARE(f.serial, QStringLiteral("1100000002"));
        QCOMPARE(f.pieces, QStringLiteral("04"));
        QCOMPARE(f.weight, QStringLiteral("20800"));
        QCOMPARE(f.text, QStringLiteral("0000010011100000002R1 04%20800g"));

        const ReadingFields shortOne = ReadingFields::cut(QStringLiteral("00000100111"));
        QCOMPARE(shortOne.serial, QStringLiteral("11"));
        QCOMPARE(shortOne.pieces, QString());
        QCOMPARE(shortOne.weight, QString());
    }

    void wholeNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qlonglong>("value"); // -1: not a number
        QTest::newRow("digits") << "000001001" << 1001LL;
        QTest::newRow("zeros") << "0000000000" << 0LL;
        QTest::newRow("blank before") << " 4" << 4LL;
        QTest::newRow("blank after") << "4 " << 4LL;
        QTest::newRow("blank") << "  " << -1LL;
        QTest::newRow("empty") << "" << -1LL;
        QTest::newRow("letter") << "0A" << -1LL;
        QTest::newRow("minus") << "-1" << -1LL;
        QTest::newRow("plus") << "+1" << -1LL;
        QTest::newRow("blank inside") << "1 2" << -1LL;
        QTest::newRow("NUL at the end") << QStringLiteral("000001234") + kNul << -1LL;
        QTest::newRow("NUL inside") << QStringLiteral("0000") + kNul + QStringLiteral("1234") << -1LL;
        QTest::newRow("exponent") << "1e3" << -1LL;
        QTest::newRow("hexadecimal") << "0x10" << -1LL;
        QTest::newRow("point") << "12.5" << -1LL;
        QTest::newRow("tab") << "\t4" << -1LL;
        QTest::newRow("too long for a count") << "1234567890123456789" << -1LL;
    }

    void wholeNumber() {
        QFETCH(QString, field);
        QFETCH(qlonglong, value);
        const std::optional<qint64> n = ::wholeNumber(field);
        QCOMPARE(n ? qlonglong(*n) : -1LL, value);
        if (value < 0)
            QVERIFY_THROWS_EXCEPTION(DatabaseError, requireWholeNumber(field, "campo"));
        else
            QCOMPARE(requireWholeNumber(field, "campo"), value);
    }

    void decimalNumber_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("value");
        QTest::newRow("grams") << "20800" << true << 20800.0;
        QTest::newRow("fraction of a gram") << "12500.5" << true << 12500.5;
        QTest::newRow("negative") << "-3" << true << -3.0;
        QTest::newRow("zero") << "0" << true << 0.0;
        QTest::newRow("blanks around") << " 500 " << true << 500.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("NaN") << "NaN" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("exponent") << "2e4" << false << 0.0;
        QTest::newRow("hexadecimal") << "0x10" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("point alone") << "." << false << 0.0;
        QTest::newRow("no digits after the point") << "12." << false << 0.0;
        QTest::newRow("comma") << "12,5" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("sign alone") << "-" << false << 0.0;
        QTest::newRow("NUL at the end") << QStringLiteral("20800") + kNul << false << 0.0;
    }

    void decimalNumber() {
        QFETCH(QString, field);
        QFETCH(bool, isNumber);
        QFETCH(double, value);
        const std::optional<double> n = ::decimalNumber(field);
        QCOMPARE(n.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*n, value);
        else
            QVERIFY_THROWS_EXCEPTION(DatabaseError, requireDecimalNumber(field, "peso"));
    }
};

QTEST_GUILESS_MAIN(ReadingFieldsTest)
#include "reading_fields_test.moc"
