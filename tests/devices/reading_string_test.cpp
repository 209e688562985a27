// The reading strings the direct and Aplipack links build, and the Aplipack message's checks.
#include "aplipack_source.h"
#include "last_conveyor_message.h"
#include "reading_string.h"

#include <QtTest>

using readingstring::AplipackMessage;
using Error = ReadingSource::ReadingError;

class ReadingStringTest : public QObject {
    Q_OBJECT

private slots:
    void completaZeros_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << "1234" << 9 << "000001234";
        QTest::newRow("exact") << "123456789" << 9 << "123456789";
        QTest::newRow("longer stays") << "12345678901" << 9 << "12345678901";
        QTest::newRow("empty") << "" << 3 << "000";
    }
    void completaZeros() {
        QFETCH(QString, text);
        QFETCH(int, length);
        QFETCH(QString, expected);
        QCOMPARE(readingstring::CompletaZeros(text, length), expected);
    }

    void grams_data() {
        QTest::addColumn<QString>("kilograms");
        QTest::addColumn<QString>("grams");
        QTest::newRow("three decimals") << "12.345"
                                        << "12345";
        QTest::newRow("half a kilo") << "0.5"
                                     << "500";
        QTest::newRow("whole") << "20"
                               << "20000";
        QTest::newRow("binary rounding") << "19.99"
                                         << "19990";
        QTest::newRow("no number") << "abc"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void grams() {
        QFETCH(QString, kilograms);
        QFETCH(QString, grams);
        QCOMPARE(readingstring::gramsFromKilograms(kilograms), grams);
    }

    void wrongLengthMarker() {
        const QString marker = readingstring::wrongLengthMarker();
        QCOMPARE(marker.size(), 30);
        QCOMPARE(marker, QString(29, u'0') + u'g');
    }

    // The example the conveyor's layout is known by: code ABC1234, product 001234, "012" and 12.50 kg.
    void aplipackReading() {
        const QString message = QStringLiteral("xxABC1234x001234012x12.50");
        const AplipackMessage fields = AplipackMessage::cut(message);
        QCOMPARE(fields.alphanumericCode, QStringLiteral("ABC1234"));
        QCOMPARE(fields.product, QStringLiteral("001234"));
        QCOMPARE(fields.extra, QStringLiteral("012"));
        QCOMPARE(fields.weight, QStringLiteral("12.50"));
        QCOMPARE(readingstring::aplipackReading(fields, QStringLiteral("987654"),
                                                readingstring::aplipackGrams(fields.weight)),
                 QStringLiteral("0000012340000987654R1012%12500g"));
    }

    void aplipackBadFields_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("product with letters") << "xxABC1234x00A234012x12.50";
        QTest::newRow("product blank") << "xxABC1234x      012x12.50";
        QTest::newRow("weight with letters") << "xxABC1234x001234012x1a.50";
        QTest::newRow("weight missing") << "xxABC1234x001234012";
    }
    void aplipackBadFields() {
        QFETCH(QString, message);
        const AplipackMessage fields = AplipackMessage::cut(message);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, readingstring::aplipackReading(
                                                            fields, "1", readingstring::aplipackGrams(fields.weight)));
    }

    // What the source makes of a message, with the station's answers stood in for.
    void aplipackSource_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lineId");
        QTest::addColumn<bool>("fault");
        QTest::newRow("good") << "xxALF0001x000101R04x20.80" << int(Error::None)
                              << "0000001011100000002R1R04%20800g" << 2 << false;
        QTest::newRow("not read") << "NO LEIDO xxxxxxxxxxxxxxxxx" << int(Error::NotRead)
                                  << "NO LEIDO xxxxxxxxxxxxxxxxx" << 0 << false;
        // The weight is converted before the code is looked at: a message too short to hold one,
        // or whose weight is no number, is a fault even when its code is unknown.
        QTest::newRow("no code, no weight") << "xx" << int(Error::None) << "xx" << 0 << true;
        QTest::newRow("weight no number, code unknown")
            << "xxZZZ9999x000101R04x2a.80" << int(Error::None) << "xxZZZ9999x000101R04x2a.80" << 0 << true;
        QTest::newRow("unknown code") << "xxZZZ9999x000101R04x20.80" << int(Error::PreLabelNotFound)
                                      << "xxZZZ9999x000101R04x20.80" << 0 << false;
        QTest::newRow("line not the user's") << "xxALF0009x000101R04x20.80" << int(Error::LineNotFound)
                                             << "xxALF0009x000101R04x20.80" << 7 << false;
        QTest::newRow("product no number")
            << "xxALF0001x00010AR04x20.80" << int(Error::None) << "xxALF0001x00010AR04x20.80" << 2 << true;
    }
    void aplipackSource() {
        QFETCH(QString, message);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(int, lineId);
        QFETCH(bool, fault);
        AplipackSource source(std::make_shared<LastConveyorMessage>());
        source.findPreLabelByCode = [](const QString& code) {
            ReadingSource::PreLabel p;
            if (code == u"ALF0001")
                p = {true, 1100000002, 2};
            else if (code == u"ALF0009")
                p = {true, 1100000009, 7};
            return p;
        };
        source.findLine = [](int line) { return ReadingSource::Line{line == 2, 0}; };
        const ReadingSource::Reading reading = source.readingOf(message);
        QCOMPARE(int(reading.error), error);
        QCOMPARE(reading.text, text);
        QCOMPARE(reading.lineId, lineId);
        QCOMPARE(!reading.fault.isEmpty(), fault);
    }
};

QTEST_GUILESS_MAIN(ReadingStringTest)
#include "reading_string_test.moc"
