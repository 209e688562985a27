// Windows-1252, the code page of the conveyor link's texts: exact bytes of the answers, the
// 0x80-0x9F row, characters the code page lacks, and round trips.
#include "windows1252.h"

#include <QtTest>

// Qt Test runs each private slot as a test; a slot ending in _data first fills a table, and its
// namesake then runs once per row. The tests need no state between them.
class Windows1252Test : public QObject {
    Q_OBJECT

private slots:
    void answersHaveTheirExactBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("accepted") << QStringLiteral("200: Transação OK")
                                  << QByteArray("200: Transa\xE7\xE3o OK");
        // The byte literal is split after \xF3 because a hex escape takes every hex digit that
        // follows, and the "d" of "digo" is one.
        QTest::newRow("rejected")
            << QStringLiteral("400: ERROR_0005: Código com etiqueta de caixa gerada (Caixa já utilizada)")
            << QByteArray("400: ERROR_0005: C\xF3"
                          "digo com etiqueta de caixa gerada (Caixa j\xE1 utilizada)");
        QTest::newRow("empty") << QString() << QByteArray();
    }
    void answersHaveTheirExactBytes() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toWindows1252(text), bytes);
        QCOMPARE(fromWindows1252(bytes), text);
    }

    void row80MapsAsWindowsDoes() {
        // Byte 0x80 + i; the unassigned bytes keep their C1 control.
        const QString expected = QStringLiteral("€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F\u0090‘’“”•–—˜™š›œ\u009DžŸ");
        // With 32 UTF-16 units, index i stands for byte 0x80 + i: € at 0 is 0x80, Ÿ at 31 is 0x9F.
        QCOMPARE(expected.size(), 32);
        QByteArray row;
        for (int b = 0x80; b < 0xA0; ++b)
            row.append(static_cast<char>(b));
        QCOMPARE(fromWindows1252(row), expected);
        QCOMPARE(toWindows1252(expected), row);
    }

    // Starting from bytes proves that no two of them decode to the same character and that none
    // decodes to something the encoder turns into "?".
    void everyByteSurvivesARoundTrip() {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        QCOMPARE(toWindows1252(fromWindows1252(all)), all);
    }

    void charactersOutsideTheCodePageBecomeQuestionMarks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("check mark") << QStringLiteral("ok ✓") << QByteArray("ok ?");
        // U+0080 and U+0099 have no byte of their own, since 0x80 and 0x99 belong to € and ™.
        QTest::newRow("C1 control not in the row")
            << QStringLiteral("a\u0080b\u0099c") << QByteArray("a?b?c");
        QTest::newRow("Cyrillic") << QStringLiteral("Жа") << QByteArray("??");
        // The emoji is a surrogate pair, two QChars, yet must give one "?".
        QTest::newRow("outside the BMP counts once") << QStringLiteral("x😀y") << QByteArray("x?y");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QLatin1Char('z') << QByteArray("?z");
        QTest::newRow("Latin-1 kept") << QStringLiteral("ßÿ©") << QByteArray("\xDF\xFF\xA9");
    }
    void charactersOutsideTheCodePageBecomeQuestionMarks() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(toWindows1252(text), bytes);
    }
};

QTEST_GUILESS_MAIN(Windows1252Test)
#include "windows1252_test.moc"
