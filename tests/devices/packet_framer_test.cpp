// The packet framer of serial readers and scales, fed byte chunks as a port would deliver them:
// packets split anywhere, several per chunk, garbage and broken packets between them, missing
// start or stop texts, and a device that never sends its stop.
#include "packet_framer.h"

#include <QtTest>

namespace {

const QByteArray kStx("\x02");
const QByteArray kCr("\r");

PacketFramer framerFor(const QByteArray& start, const QByteArray& stop) {
    PacketFramer framer;
    framer.setStart(start);
    framer.setStop(stop);
    return framer;
}

struct Fed {
    QList<QByteArray> packets;
    qsizetype maxPending = 0;
};

Fed feedAll(PacketFramer& framer, const QList<QByteArray>& chunks) {
    Fed fed;
    for (const QByteArray& chunk : chunks) {
        fed.packets += framer.feed(chunk);
        fed.maxPending = std::max(fed.maxPending, framer.pendingBytes());
    }
    return fed;
}

QList<QByteArray> chunked(const QByteArray& stream, qsizetype size) {
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += size)
        chunks.append(stream.mid(i, size));
    return chunks;
}

} // namespace

class PacketFramerTest : public QObject {
    Q_OBJECT

private slots:
    void packetsSplitAtAnyTwoPositionsArriveWhole_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("packets");

        QTest::newRow("scale, STX and CR")
            << kStx << kCr << QByteArray("\n\x02 S  12.345 kg\r\n\x02 M  12.350 kg\r\n")
            << QList<QByteArray>{" S  12.345 kg", " M  12.350 kg"};
        QTest::newRow("reader, < and >")
            << QByteArray("<") << QByteArray(">") << QByteArray("junk<7891234567890>\r\n<ABC-001>")
            << QList<QByteArray>{"7891234567890", "ABC-001"};
        // Parts of the start before it and parts of the stop inside the packet are content.
        QTest::newRow("texts of several characters")
            << QByteArray("<<<") << QByteArray(">>>") << QByteArray("<<x<<<AB>>C<>>>y><<<D>>>")
            << QList<QByteArray>{"AB>>C<", "D"};
        QTest::newRow("reader without a start, CR LF")
            << QByteArray() << QByteArray("\r\n") << QByteArray("7891234567890\r\n\r7891234567891\r\n")
            << QList<QByteArray>{"7891234567890", "\r7891234567891"};
        QTest::newRow("the same text starts and stops")
            << QByteArray("|") << QByteArray("|") << QByteArray("|a||bc|") << QList<QByteArray>{"a", "bc"};
    }
    void packetsSplitAtAnyTwoPositionsArriveWhole() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, stop);
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, packets);
        for (qsizetype i = 0; i <= stream.size(); ++i) {
            for (qsizetype j = i; j <= stream.size(); ++j) {
                PacketFramer framer = framerFor(start, stop);
                const Fed fed = feedAll(framer, {stream.left(i), stream.mid(i, j - i), stream.mid(j)});
                QVERIFY2(fed.packets == packets,
                         qPrintable(QStringLiteral("split at %1 and %2").arg(i).arg(j)));
            }
        }
    }

    void aPacketIsDeliveredWithTheByteThatEndsIt() {
        const QByteArray stream = "\x02"
                                  "123\r\x02"
                                  "45\r";
        PacketFramer framer = framerFor(kStx, kCr);
        QList<QByteArray> out;
        for (qsizetype i = 0; i < stream.size(); ++i) {
            const QList<QByteArray> packets = framer.feed(stream.mid(i, 1));
            QCOMPARE(packets.size(), (i == 4 || i == stream.size() - 1) ? 1 : 0);
            out += packets;
        }
        QCOMPARE(out, (QList<QByteArray>{"123", "45"}));
        QCOMPARE(framer.pendingBytes(), 0);
    }

    void framingRules_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("stop");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<qsizetype>("pending");

        QTest::newRow("two packets in one chunk") << kStx << kCr
                                                  << QList<QByteArray>{"\x02"
                                                                       "12\r\x02"
                                                                       "34\r"}
                                                  << QList<QByteArray>{"12", "34"} << qsizetype(0);
        QTest::newRow("garbage before the start is dropped") << kStx << kCr
                                                             << QList<QByteArray>{"garbage 99\r\n\x02"
                                                                                  "123\r"}
                                                             << QList<QByteArray>{"123"} << qsizetype(0);
        QTest::newRow("a stop without a start is garbage") << kStx << kCr
                                                           << QList<QByteArray>{"12\r\x02"
                                                                                "34\r"}
                                                           << QList<QByteArray>{"34"} << qsizetype(0);
        QTest::newRow("a start before the stop begins the packet anew")
            << kStx << kCr
            << QList<QByteArray>{"\x02"
                                 "12\x02"
                                 "345\r"}
            << QList<QByteArray>{"345"} << qsizetype(0);
        QTest::newRow("a start in a later chunk begins the packet anew")
            << kStx << kCr
            << QList<QByteArray>{"\x02"
                                 "12",
                                 "3\x02"
                                 "45",
                                 "\r"}
            << QList<QByteArray>{"45"} << qsizetype(0);
        QTest::newRow("an unfinished packet is kept") << kStx << kCr
                                                      << QList<QByteArray>{"\x02"
                                                                           "12",
                                                                           "3"}
                                                      << QList<QByteArray>{} << qsizetype(3);
        QTest::newRow("only what may become a start is kept before one")
            << QByteArray("<<<") << QByteArray(">>>") << QList<QByteArray>{"xxxx<<"} << QList<QByteArray>{}
            << qsizetype(2);
        QTest::newRow("empty packets are not delivered") << kStx << kCr
                                                         << QList<QByteArray>{"\x02\r\x02\r\x02"
                                                                              "1\r"}
                                                         << QList<QByteArray>{"1"} << qsizetype(0);
        QTest::newRow("no start: a packet begins at the first byte")
            << QByteArray() << kCr << QList<QByteArray>{"  x\r"} << QList<QByteArray>{"  x"} << qsizetype(0);
        QTest::newRow("no start: a packet begins after the previous stop")
            << QByteArray() << kCr << QList<QByteArray>{"ab", "c\rde", "f\r\rg"}
            << QList<QByteArray>{"abc", "def"} << qsizetype(1);
        QTest::newRow("no stop: each chunk is one packet")
            << QByteArray() << QByteArray() << QList<QByteArray>{"abc", "", "de\r\nf"}
            << QList<QByteArray>{"abc", "de\r\nf"} << qsizetype(0);
        QTest::newRow("no stop: chunks before the first start are dropped")
            << kStx << QByteArray() << QList<QByteArray>{"xx", "yy\x02 1.0", " 2.0"}
            << QList<QByteArray>{" 1.0", " 2.0"} << qsizetype(0);
        QTest::newRow("no stop: a chunk's packet follows its last start")
            << kStx << QByteArray() << QList<QByteArray>{"\x02 1.0\x02 2.0\x02 3.0", "\x02"}
            << QList<QByteArray>{" 3.0"} << qsizetype(0);
        QTest::newRow("no stop: a start split between chunks")
            << QByteArray("<<") << QByteArray() << QList<QByteArray>{"x<", "<abc"} << QList<QByteArray>{"abc"}
            << qsizetype(0);
    }
    void framingRules() {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, stop);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(qsizetype, pending);
        PacketFramer framer = framerFor(start, stop);
        QCOMPARE(feedAll(framer, chunks).packets, packets);
        QCOMPARE(framer.pendingBytes(), pending);
    }

    void garbageWithoutAStopIsBounded_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<qsizetype>("chunkSize");
        QTest::newRow("after a start, in chunks of 1000") << kStx << qsizetype(1000);
        QTest::newRow("after a start, byte by byte") << kStx << qsizetype(1);
        QTest::newRow("after a start, in one chunk") << kStx << qsizetype(1 << 20);
        QTest::newRow("no start, in chunks of 3000") << QByteArray() << qsizetype(3000);
    }
    void garbageWithoutAStopIsBounded() {
        // A device that never sends its stop: the packet keeps its last bytes only, and the
        // packet after it frames cleanly.
        QFETCH(QByteArray, start);
        QFETCH(qsizetype, chunkSize);
        QByteArray garbage(100000, 'x');
        for (qsizetype i = 0; i < garbage.size(); i += 7)
            garbage[i] = '5';
        PacketFramer framer = framerFor(start, kCr);
        const Fed fed = feedAll(framer, chunked(start + garbage + "12\r" + start + "ok\r", chunkSize));
        QVERIFY(fed.maxPending <= PacketFramer::kMaxPacketBytes);
        QCOMPARE(fed.packets,
                 (QList<QByteArray>{garbage.right(PacketFramer::kMaxPacketBytes - 2) + "12", "ok"}));
        QCOMPARE(framer.pendingBytes(), 0);
    }

    void garbageBeforeAStartKeepsNothing() {
        PacketFramer framer = framerFor(kStx, kCr);
        const Fed fed = feedAll(framer, chunked(QByteArray(1 << 20, 'x') + "\r\x02"
                                                                           "12\r",
                                                4096));
        QCOMPARE(fed.maxPending, 0);
        QCOMPARE(fed.packets, QList<QByteArray>{"12"});
    }

    void aStopSplitAtTheBoundIsStillFound() {
        // The kept tail holds the first bytes of a stop of several characters.
        PacketFramer framer = framerFor(QByteArray(), QByteArray(">>>"));
        const QByteArray body(PacketFramer::kMaxPacketBytes + 10, 'b');
        QCOMPARE(framer.feed(body + ">>"), QList<QByteArray>{});
        QCOMPARE(framer.pendingBytes(), PacketFramer::kMaxPacketBytes);
        QCOMPARE(framer.feed(">tail"), QList<QByteArray>{body.right(PacketFramer::kMaxPacketBytes - 2)});
        QCOMPARE(framer.feed(">>>"), QList<QByteArray>{"tail"});
    }

    void manyPacketsInOneChunkComeOutInOrder() {
        QByteArray stream;
        QList<QByteArray> expected;
        for (int i = 0; i < 50000; ++i) {
            const QByteArray code = QByteArray::number(7891000000000LL + i);
            stream += "<" + code + ">\r\n";
            expected.append(code);
        }
        PacketFramer framer = framerFor("<", ">");
        QCOMPARE(framer.feed(stream), expected);
        QCOMPARE(framer.pendingBytes(), 0);
    }

    void changingTheTextsDropsAnUnfinishedPacket() {
        PacketFramer framer = framerFor(kStx, kCr);
        QCOMPARE(framer.feed("\x02"
                             "12"),
                 QList<QByteArray>{});
        framer.setStop(QByteArray("\n"));
        QCOMPARE(framer.pendingBytes(), 0);
        QCOMPARE(framer.feed("3\n\x02"
                             "45\n"),
                 QList<QByteArray>{"45"});
        QCOMPARE(framer.feed("\x02"
                             "6"),
                 QList<QByteArray>{});
        framer.reset();
        QCOMPARE(framer.feed("7\n"), QList<QByteArray>{});
    }

    void blanksAndControlsAreTrimmed_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only blanks and controls") << QString::fromLatin1("\0\r\n\t \x7f", 6) << "";
        QTest::newRow("a scale frame") << "\x02 S  12.345 kg\r\n"
                                       << "S  12.345 kg";
        QTest::newRow("DEL at both ends") << "\x7f"
                                             "abc\x7f"
                                          << "abc";
        QTest::newRow("controls inside are kept") << "\x01"
                                                     "a\tb\rc\x1f"
                                                  << "a\tb\rc";
        QTest::newRow("no-break spaces are not controls")
            << QStringLiteral("\u00a0x\u00a0") << QStringLiteral("\u00a0x\u00a0");
        QTest::newRow("accented letters are kept") << QStringLiteral(" Ação ") << QStringLiteral("Ação");
    }
    void blanksAndControlsAreTrimmed() {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(trimBlanksAndControls(text), trimmed);
    }
};

QTEST_GUILESS_MAIN(PacketFramerTest)
#include "packet_framer_test.moc"
