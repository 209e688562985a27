// The generic scale decoder: the weight field and its marks, frame length, implied decimals,
// stability, and the network frame assembler, fed frames as the reading routine hands them over.
#include "scale_decoder.h"

#include <QtTest>

namespace {

// Frames of the weighing tests: "ST," then the six-character weight field at positions 4 to 9,
// then "kg". With 3 implied decimals "012345" is 12.345 kg.
TBalanca weighingDecoder() {
    TBalanca decoder;
    decoder.setPosicaoInicioPeso(4);
    decoder.setTamanhoPeso(6);
    decoder.setCasasDecimaisPeso(3);
    return decoder;
}

// A frame that sets the previous weight to 7.777 kg.
const QString kPreviousFrame = QStringLiteral("ST,007777kg");
constexpr double kPrevious = 7.777;

} // namespace

class ScaleDecoderTest : public QObject {
    Q_OBJECT

private slots:
    void theWeightFieldIsReadOrTheWeightKept_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<double>("weight");
        QTest::newRow("digits") << "ST,012345kg" << 12.345;
        QTest::newRow("a blank then digits") << "ST, 12345kg" << 12.345;
        QTest::newRow("written with a point") << "ST,12.345kg" << 12.345;
        QTest::newRow("written with a comma") << "ST,12,345kg" << 12.345;
        QTest::newRow("a comma and a point are both dropped") << "ST,1,2.34kg" << 1.234;
        QTest::newRow("a second point is read as the decimal point") << "ST,1.2.34kg" << 0.01234;
        QTest::newRow("a point at the end") << "ST,12345.kg" << 12.345;
        QTest::newRow("trailing blanks") << "ST,1234  kg" << 1.234;
        QTest::newRow("zero") << "ST,000000kg" << 0.0;
        QTest::newRow("minus sign") << "ST,-01234kg" << kPrevious;
        QTest::newRow("plus sign") << "ST,+01234kg" << kPrevious;
        QTest::newRow("a letter") << "ST,01O345kg" << kPrevious;
        QTest::newRow("an exponent") << "ST,1e+02kg" << kPrevious;
        QTest::newRow("a third point") << "ST,1.2.3.kg" << kPrevious;
        QTest::newRow("two commas") << "ST,1,2,34kg" << kPrevious;
        QTest::newRow("a tab") << "ST,\t12345kg" << kPrevious;
        QTest::newRow("blanks only") << "ST,      kg" << kPrevious;
        QTest::newRow("a point among blanks") << "ST,  .   kg" << kPrevious;
        QTest::newRow("a blank between digits") << "ST,12 345kg" << kPrevious;
        QTest::newRow("digits that are not ASCII") << QStringLiteral("ST,０１２３４５kg") << kPrevious;
        QTest::newRow("frame ends inside the field") << "ST,1234" << 1.234;
        QTest::newRow("frame ends before the field") << "ST," << kPrevious;
        QTest::newRow("empty frame") << "" << kPrevious;
        QTest::newRow("line ends before the field are not counted") << "\r\nST,012345kg\r\n" << 12.345;
        QTest::newRow("a carriage return inside the frame is not counted") << "S\rT,01\n2345kg" << 12.345;
    }
    void theWeightFieldIsReadOrTheWeightKept() {
        QFETCH(QString, frame);
        QFETCH(double, weight);
        TBalanca decoder = weighingDecoder();
        decoder.processarString(kPreviousFrame);
        QCOMPARE(decoder.Peso(), kPrevious);
        // A frame that keeps the previous weight says it weighed nothing.
        QCOMPARE(decoder.processarString(frame), weight != kPrevious);
        QCOMPARE(decoder.Peso(), weight);
    }

    void impliedDecimals_data() {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("weight");
        QTest::newRow("0: whole kilograms") << 0 << 12345.0;
        QTest::newRow("1") << 1 << 1234.5;
        QTest::newRow("3") << 3 << 12.345;
        QTest::newRow("6: every digit after the point") << 6 << 0.012345;
    }
    void impliedDecimals() {
        QFETCH(int, decimals);
        QFETCH(double, weight);
        TBalanca decoder = weighingDecoder();
        decoder.setCasasDecimaisPeso(qint16(decimals));
        decoder.processarString(QStringLiteral("ST,012345kg"));
        QCOMPARE(decoder.Peso(), weight);
    }

    void beforeAnyFrameTheWeightIsZero() {
        TBalanca decoder = weighingDecoder();
        QCOMPARE(decoder.Peso(), 0.0);
        QCOMPARE(decoder.PesoEstavel(), false);
        decoder.processarString(QStringLiteral("ST,-01234kg"));
        QCOMPARE(decoder.Peso(), 0.0);
        decoder.processarString(QVariant());
        QCOMPARE(decoder.Peso(), 0.0);
    }

    void aFrameOfTheWrongLengthKeepsTheWeight_data() {
        QTest::addColumn<QString>("frame");
        QTest::addColumn<double>("weight");
        QTest::newRow("17 characters") << "ST,012345kg 00000" << 12.345;
        QTest::newRow("18 characters") << "ST,012345kg 000000" << kPrevious;
        QTest::newRow("16 characters") << "ST,012345kg 0000" << kPrevious;
        QTest::newRow("line ends count in the length") << "ST,012345kg 00000\r\n" << kPrevious;
    }
    void aFrameOfTheWrongLengthKeepsTheWeight() {
        QFETCH(QString, frame);
        QFETCH(double, weight);
        TBalanca decoder = weighingDecoder();
        decoder.setTamanhoBuffer(17);
        decoder.processarString(QStringLiteral("ST,007777kg 00000"));
        QCOMPARE(decoder.Peso(), kPrevious);
        decoder.processarString(frame);
        QCOMPARE(decoder.Peso(), weight);
    }

    void aDecoderWithoutSettingsReadsZero() {
        // A scale whose routine is not the generic one leaves the decoder as constructed.
        TBalanca decoder;
        for (const char* frame : {"ST,012345kg", "0", "12.5", ""}) {
            decoder.processarString(QString::fromLatin1(frame));
            QCOMPARE(decoder.Peso(), 0.0);
        }
    }

    // Stability frames: the stability character at position 1, the weight at 2 to 7 with 3
    // decimals ("S012345": stable mark, 12.345 kg; "M": in motion).
    void stability_data() {
        QTest::addColumn<int>("fromCharacter"); // UtilizaEstabilizacaoBalanca
        QTest::addColumn<int>("repetitions");   // QuantidadeVerificacoesPeso
        QTest::addColumn<bool>("prt1");
        QTest::addColumn<int>("frameLength"); // TamanhoBuffer
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QList<bool>>("stable");

        QTest::newRow("the character marks it")
            << 1 << 0 << false << 0 << QStringList{"S012345", "M012345", "S012000", "X012000", "S012000"}
            << QList<bool>{true, false, true, false, true};
        QTest::newRow("the character is found after line ends are removed")
            << 1 << 0 << false << 0 << QStringList{"\r\nS012345", "\nM012345"} << QList<bool>{true, false};
        QTest::newRow("the character is missing in a short frame")
            << 1 << 0 << false << 0 << QStringList{"S012345", ""} << QList<bool>{true, false};
        QTest::newRow("another flag value is never stable")
            << 2 << 1 << false << 0 << QStringList{"S012345", "S012345", "S012345", "S012345"}
            << QList<bool>{false, false, false, false};
        QTest::newRow("3 repetitions: stable from the fourth equal frame")
            << 0 << 3 << false << 0
            << QStringList{"S012345", "S012345", "S012345", "S012345", "S012345", "S012346", "S012346"}
            << QList<bool>{false, false, false, true, true, false, false};
        QTest::newRow("1 repetition: a change starts the count again")
            << 0 << 1 << false << 0 << QStringList{"M012345", "M012345", "M012000", "M012000"}
            << QList<bool>{false, true, false, true};
        QTest::newRow("the first frame repeats the zero before it")
            << 0 << 1 << false << 0 << QStringList{"M000000", "M000001"} << QList<bool>{true, false};
        QTest::newRow("no character and no repetitions: never stable")
            << 0 << 0 << false << 0 << QStringList{"S012345", "S012345", "S012345"}
            << QList<bool>{false, false, false};
        QTest::newRow("an unreadable field repeats the weight and counts")
            << 0 << 2 << false << 0 << QStringList{"M012345", "M-12345", "M012345"}
            << QList<bool>{false, false, true};
        QTest::newRow("a frame of the wrong length counts nothing")
            << 0 << 2 << false << 7 << QStringList{"M012345", "M012345", "M0123456", "M012345"}
            << QList<bool>{false, false, false, true};
        QTest::newRow("a frame of the wrong length keeps the stability")
            << 1 << 0 << false << 7 << QStringList{"S012345", "M0123456", "M012345", "S01234"}
            << QList<bool>{true, true, false, false};
        QTest::newRow("PRT1 is always stable")
            << 2 << 0 << true << 0 << QStringList{"M012345", "M012000"} << QList<bool>{true, true};
        QTest::newRow("PRT1 outranks the character")
            << 1 << 0 << true << 0 << QStringList{"M012345"} << QList<bool>{true};
        QTest::newRow("PRT1 outranks missing settings")
            << 0 << 0 << true << 0 << QStringList{"M012345"} << QList<bool>{true};
    }
    void stability() {
        QFETCH(int, fromCharacter);
        QFETCH(int, repetitions);
        QFETCH(bool, prt1);
        QFETCH(int, frameLength);
        QFETCH(QStringList, frames);
        QFETCH(QList<bool>, stable);
        TBalanca decoder;
        decoder.setPosicaoCaracterEstabilizacao(1);
        decoder.setCaracterPesoEstavel(QStringLiteral("S"));
        decoder.setPosicaoInicioPeso(2);
        decoder.setTamanhoPeso(6);
        decoder.setCasasDecimaisPeso(3);
        decoder.setUtilizaEstabilizacaoBalanca(qint16(fromCharacter));
        decoder.setQuantidadeVerificacoesPeso(qint16(repetitions));
        decoder.setUtilizaProtocoloPrt1(prt1);
        decoder.setTamanhoBuffer(qint16(frameLength));
        QCOMPARE(frames.size(), stable.size());
        for (qsizetype i = 0; i < frames.size(); ++i) {
            decoder.processarString(frames[i]);
            QVERIFY2(decoder.PesoEstavel() == stable[i], qPrintable(QStringLiteral("frame %1").arg(i + 1)));
        }
    }

    void networkAssembly_data() {
        QTest::addColumn<int>("frameLength"); // TamanhoBuffer
        QTest::addColumn<int>("startCode");   // CaracterInicioString
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QStringList>("frames"); // one result per text received
        QTest::addColumn<QString>("kept");

        const QString stx(QChar(2));
        const QString digits = QStringLiteral("0123456789");
        QTest::newRow("two letters, the start and ten digits")
            << 10 << 2 << QStringList{"AB" + stx + digits} << QStringList{digits} << QString();
        QTest::newRow("the start and five digits wait")
            << 10 << 2 << QStringList{stx + "12345"} << QStringList{""} << stx + "12345";
        QTest::newRow("the rest comes in the next text")
            << 10 << 2 << QStringList{stx + "12345", "67890"} << QStringList{"", "1234567890"} << QString();
        QTest::newRow("what comes before an unfinished frame is dropped")
            << 10 << 2 << QStringList{"xxxxxxxxxx" + stx + "1234"} << QStringList{""} << stx + "1234";
        QTest::newRow("what follows a frame is kept")
            << 10 << 2 << QStringList{stx + digits + stx + "ab", "cdefghij"}
            << QStringList{digits, "abcdefghij"} << QString();
        QTest::newRow("one frame per call") << 10 << 2 << QStringList{stx + digits + stx + "abcdefghij", ""}
                                            << QStringList{digits, "abcdefghij"} << QString();
        QTest::newRow("a start inside the frame is content")
            << 10 << 2 << QStringList{stx + "01234" + stx + "6789"} << QStringList{"01234" + stx + "6789"}
            << QString();
        QTest::newRow("another start character") << 5 << int('#') << QStringList{"12#" + digits}
                                                 << QStringList{"01234"} << QStringLiteral("56789");
        QTest::newRow("frame length 0 means 25") << 0 << 2 << QStringList{stx + digits + digits + "0123", "4"}
                                                 << QStringList{"", digits + digits + "01234"} << QString();
        QTest::newRow("a negative frame length means 25")
            << -5 << 2 << QStringList{stx + digits + digits + "01234"}
            << QStringList{digits + digits + "01234"} << QString();
        QTest::newRow("a code that is no character starts nothing")
            << 10 << 0x10002 << QStringList{stx + digits} << QStringList{""} << stx + digits;
        QString noStart;
        for (int i = 0; i < 250; ++i)
            noStart += QChar('a' + i % 26);
        QTest::newRow("250 characters without a start keep the last 200")
            << 10 << 2 << QStringList{noStart} << QStringList{""} << noStart.right(200);
        // Frames longer than the buffer's 200 characters can only arrive whole in one text.
        QTest::newRow("an unfinished frame over 200 characters loses its start")
            << 250 << 2 << QStringList{QString(40, 'x') + stx + QString(220, 'd')} << QStringList{""}
            << QString(200, 'd');
    }
    void networkAssembly() {
        QFETCH(int, frameLength);
        QFETCH(int, startCode);
        QFETCH(QStringList, received);
        QFETCH(QStringList, frames);
        QFETCH(QString, kept);
        TBalanca decoder;
        decoder.setTamanhoBuffer(qint16(frameLength));
        decoder.setCaracterInicioString(startCode);
        QCOMPARE(received.size(), frames.size());
        for (qsizetype i = 0; i < received.size(); ++i)
            QCOMPARE(decoder.geraStringLeitura(received[i]), frames[i]);
        QCOMPARE(decoder.StringSerial(), kept);
    }

    // A burst of frames received at once gives every frame it completes, oldest first, and keeps
    // an unfinished one for the next text; forgetting the buffer drops it.
    void aBurstGivesEveryFrame() {
        TBalanca decoder;
        decoder.setTamanhoBuffer(7);
        decoder.setCaracterInicioString(2);
        const QString stx(QChar(2));
        QCOMPARE(decoder.completeFrames(stx + "E010000" + stx + "ABCDEFG" + stx + "E022600" + stx + "E02"),
                 (QStringList{"E010000", "ABCDEFG", "E022600"}));
        QCOMPARE(decoder.StringSerial(), stx + "E02");
        QCOMPARE(decoder.completeFrames(QStringLiteral("2700")), QStringList{"E022700"});
        decoder.completeFrames(stx + "E0");
        decoder.discardAssembly();
        QCOMPARE(decoder.completeFrames(QStringLiteral("23000")), QStringList{});
    }

    void aNetworkFrameDecodesLikeASerialOne() {
        // A network scale's frames arrive in pieces, with its line end between them.
        TBalanca decoder = weighingDecoder();
        decoder.setTamanhoBuffer(11);
        decoder.setCaracterInicioString(2);
        const QString stream = QChar(2) + QStringLiteral("ST,012345kg\r\n") + QChar(2) + "ST,012350kg\r\n";
        QList<double> weights;
        for (qsizetype i = 0; i < stream.size(); i += 4) {
            const QString frame = decoder.geraStringLeitura(stream.mid(i, 4));
            if (frame.isEmpty())
                continue;
            decoder.processarString(frame);
            weights.append(decoder.Peso());
        }
        QCOMPARE(weights, (QList<double>{12.345, 12.35}));
    }

    void onlyDigitsAreKept_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digits");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("mixed") << " -1.2,3a4\t5\r\n"
                               << "12345";
        QTest::newRow("not ASCII") << QStringLiteral("١٢3") << "3";
    }
    void onlyDigitsAreKept() {
        QFETCH(QString, text);
        QFETCH(QString, digits);
        QCOMPARE(SomenteNumeros(text), digits);
    }
};

QTEST_GUILESS_MAIN(ScaleDecoderTest)
#include "scale_decoder_test.moc"
