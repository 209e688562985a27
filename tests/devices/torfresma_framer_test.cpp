// The Torfresma framer, fed byte chunks as a socket would deliver them: readings split anywhere,
// several per chunk, line ends between them, a "g" that is content, garbage, and reset.
#include "torfresma_framer.h"

#include <QtTest>

namespace {

// Product 1234, pre-label 987654, temperature R, line type 1, a blank, 12 pieces, "%", 12500 g.
const QByteArray kReading("0000012340000987654R1 12%12500g");
// This reading is 29 bytes long and the other 31, because the weight has a variable number of
// digits. A fixed length therefore cannot find the end of a reading.
const QByteArray kOther("0000056780000111222C2 03%980g");

// Positions count from 1, as in the names of the test rows, and must lie within the text. The text
// is taken by value, so the shared constants stay unchanged.
QByteArray withCharAt(QByteArray text, int position1Based, char c) {
    text[position1Based - 1] = c;
    return text;
}

// What one series of chunks produced: messages in order, the sum of dropped bytes, and the largest
// number of bytes still waiting after a chunk.
struct Fed {
    QList<QByteArray> messages;
    qsizetype dropped = 0;
    qsizetype maxPending = 0;
};

// The framer comes by reference and keeps its unfinished bytes between calls, so a test can feed
// in several rounds.
Fed feedAll(TorfresmaFramer& framer, const QList<QByteArray>& chunks) {
    Fed fed;
    for (const QByteArray& chunk : chunks) {
        const TorfresmaFramer::Result r = framer.feed(chunk);
        fed.messages += r.messages;
        fed.dropped += r.droppedBytes;
        // Measured after a chunk has been processed; how much the framer held in the middle of a
        // feed is not seen here.
        fed.maxPending = std::max(fed.maxPending, framer.pendingBytes());
    }
    return fed;
}

// The last chunk may be shorter. `size` must be above 0, or the loop would not move on.
QList<QByteArray> chunked(const QByteArray& stream, qsizetype size) {
    QList<QByteArray> chunks;
    for (qsizetype i = 0; i < stream.size(); i += size)
        chunks.append(stream.mid(i, size));
    return chunks;
}

} // namespace

class TorfresmaFramerTest : public QObject {
    Q_OBJECT

private slots:
    void readingsSplitAtAnyTwoPositionsArriveWhole() {
        const QByteArray stream = "\r\n" + kReading + "\r\n" + kOther;
        // The stream has 64 bytes (2 + 31 + 2 + 29), which makes 2145 pairs of split points. i ==
        // j gives an empty middle chunk, and the ends give empty outer ones, so feeding nothing is
        // covered as well.
        for (qsizetype i = 0; i <= stream.size(); ++i) {
            for (qsizetype j = i; j <= stream.size(); ++j) {
                // A new framer for each split, so that bytes left by one case cannot help or spoil
                // the next.
                TorfresmaFramer framer;
                const Fed fed = feedAll(framer, {stream.left(i), stream.mid(i, j - i), stream.mid(j)});
                QVERIFY2(fed.messages == (QList<QByteArray>{kReading, kOther}),
                         qPrintable(QStringLiteral("split at %1 and %2").arg(i).arg(j)));
                QCOMPARE(fed.dropped, 0);
                QCOMPARE(framer.pendingBytes(), 0);
            }
        }
    }

    void aReadingEndsExactlyAtItsWeightsG() {
        const QByteArray stream = kReading + kOther;
        TorfresmaFramer framer;
        QList<QByteArray> out;
        for (qsizetype i = 0; i < stream.size(); ++i) {
            const TorfresmaFramer::Result r = framer.feed(stream.mid(i, 1));
            // Indexes 30 and 59, the last bytes of the two readings. The message has to come with
            // that very byte: a conveyor waiting for its answer sends nothing more that could
            // complete it.
            const bool endsReading = i == kReading.size() - 1 || i == stream.size() - 1;
            QCOMPARE(r.messages.size(), endsReading ? 1 : 0);
            out += r.messages;
        }
        QCOMPARE(out, (QList<QByteArray>{kReading, kOther}));
    }

    void severalReadingsInOneChunkComeOutInOrder_data() {
        QTest::addColumn<QByteArray>("separator");
        QTest::newRow("none") << QByteArray();
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("blank") << QByteArray(" ");
        QTest::newRow("tab") << QByteArray("\t");
        // The length is given because a QByteArray built from the bare literal would stop at the
        // leading NUL and be empty.
        QTest::newRow("NUL then CR LF") << QByteArray("\0\r\n", 3);
    }
    void severalReadingsInOneChunkComeOutInOrder() {
        QFETCH(QByteArray, separator);
        // Changes the pieces from 12 to 17, so the third reading differs from the first and a
        // repeated or swapped message shows.
        const QByteArray third = withCharAt(kReading, 24, '7');
        TorfresmaFramer framer;
        const Fed fed =
            feedAll(framer, {separator + kReading + separator + kOther + separator + third + separator});
        QCOMPARE(fed.messages, (QList<QByteArray>{kReading, kOther, third}));
        QCOMPARE(framer.pendingBytes(), 0);
    }

    void whereAReadingEnds_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<qsizetype>("pending");
        const QByteArray gInCode = withCharAt(kReading, 5, 'g');
        QTest::newRow("g in the product code is content")
            << gInCode << QList<QByteArray>{gInCode} << qsizetype(0);
        // Position 25 normally holds the "%". It is the last place where a "g" is still content,
        // and the next row shows the first place where it ends the reading.
        const QByteArray gAt25 = withCharAt(kReading, 25, 'g');
        QTest::newRow("g at position 25 is content") << gAt25 << QList<QByteArray>{gAt25} << qsizetype(0);
        // 26 bytes, the shortest reading there can be. The "999g" behind it also ends in "g", but
        // with 4 bytes it is too short and stays pending.
        const QByteArray endsAt26 = kReading.left(25) + "g";
        QTest::newRow("g at position 26 ends it")
            << endsAt26 + "999g" << QList<QByteArray>{endsAt26} << qsizetype(4);
        QTest::newRow("a short text ending in g waits")
            << QByteArray("00000123400009876g") << QList<QByteArray>{} << qsizetype(18);
        // Six blanks come first. If they counted, the "g" at position 25 would stand at 31 and cut
        // the reading short.
        QTest::newRow("blanks before a reading are not counted")
            << "\r\n\r\n  " + gAt25 << QList<QByteArray>{gAt25} << qsizetype(0);
        QTest::newRow("G is not g") << withCharAt(kReading, kReading.size(), 'G') << QList<QByteArray>{}
                                    << kReading.size();
    }
    void whereAReadingEnds() {
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(qsizetype, pending);
        TorfresmaFramer framer;
        QCOMPARE(feedAll(framer, {stream}).messages, messages);
        QCOMPARE(framer.pendingBytes(), pending);
    }

    void garbageIsDroppedAndTheNextReadingTaken_data() {
        QTest::addColumn<qsizetype>("garbageSize");
        QTest::addColumn<qsizetype>("chunkSize");
        QTest::addColumn<QByteArray>("separator");
        // The chunk size is larger than the whole stream, so garbage and reading arrive in a
        // single feed.
        QTest::newRow("4 KiB in one chunk, no line end")
            << qsizetype(4096) << qsizetype(1 << 20) << QByteArray();
        QTest::newRow("4 KiB in chunks of 1000") << qsizetype(4096) << qsizetype(1000) << QByteArray("\r\n");
        QTest::newRow("4 KiB byte by byte") << qsizetype(4096) << qsizetype(1) << QByteArray();
        // The garbage sizes are multiples of 4096, the block in which garbage is dropped: 8192
        // goes in two blocks. Another size would leave a rest that joins the reading, as the next
        // test shows.
        QTest::newRow("8 KiB in chunks of 3000") << qsizetype(8192) << qsizetype(3000) << QByteArray("\r\n");
        QTest::newRow("1 MiB in chunks of 64 KiB")
            << qsizetype(1 << 20) << qsizetype(65536) << QByteArray("\r\n");
    }
    void garbageIsDroppedAndTheNextReadingTaken() {
        QFETCH(qsizetype, garbageSize);
        QFETCH(qsizetype, chunkSize);
        QFETCH(QByteArray, separator);
        QByteArray garbage(garbageSize, 'x');
        for (qsizetype i = 0; i < garbage.size(); i += 7)
            garbage[i] = '5'; // digits, as a confused conveyor would send, and still no "g"
        TorfresmaFramer framer;
        const Fed fed = feedAll(framer, chunked(garbage + separator + kReading, chunkSize));
        QCOMPARE(fed.dropped, garbageSize);
        QCOMPARE(fed.messages, QList<QByteArray>{kReading});
        // Reaching the limit already triggers the drop, so what waits after a feed stays below it,
        // whatever the chunk size.
        QVERIFY(fed.maxPending < TorfresmaFramer::kMaxPendingBytes);
    }

    void garbageRunningIntoAReadingSpoilsOnlyThatOne() {
        // 5000 bytes: 4096 are dropped, the rest is taken as the start of the next reading.
        TorfresmaFramer framer;
        const Fed fed = feedAll(framer, {QByteArray(5000, 'x') + kReading + "\r\n" + kOther});
        // 5000 - 4096 leaves 904 bytes of "x". The first "g" from position 26 on is the end of the
        // first reading, so the 904 bytes come out as part of that message and the second reading
        // is whole again.
        QCOMPARE(fed.dropped, 4096);
        QCOMPARE(fed.messages, (QList<QByteArray>{QByteArray(904, 'x') + kReading, kOther}));
    }

    void lineEndsAloneAreNotKept() {
        TorfresmaFramer framer;
        QByteArray lineEnds;
        // 2^19 pairs make 1 MiB. Blanks between readings are skipped without being counted as
        // dropped, so an idle line that sends line ends neither fills the buffer nor reports
        // garbage.
        for (int i = 0; i < (1 << 19); ++i)
            lineEnds += "\r\n";
        const Fed fed = feedAll(framer, chunked(lineEnds, 4000));
        QCOMPARE(fed.messages.size(), 0);
        QCOMPARE(fed.dropped, 0);
        QCOMPARE(fed.maxPending, 0);
        QCOMPARE(feedAll(framer, {kReading}).messages, QList<QByteArray>{kReading});
    }

    void resetDropsOnlyTheUnfinishedReading() {
        TorfresmaFramer framer;
        framer.reset(); // harmless on an empty framer
        // The complete first reading leaves the framer during the feed, so a later reset cannot
        // take it back; just the 20 bytes of the second one are still inside.
        const Fed first = feedAll(framer, {kOther + "\r\n" + kReading.left(20)});
        QCOMPARE(first.messages, QList<QByteArray>{kOther});
        QCOMPARE(framer.pendingBytes(), 20);
        framer.reset();
        QCOMPARE(framer.pendingBytes(), 0);
        // Without the reset the 20 old bytes would stand in front, and the message would be 51
        // bytes long.
        QCOMPARE(feedAll(framer, {kReading}).messages, QList<QByteArray>{kReading});
    }
};

QTEST_GUILESS_MAIN(TorfresmaFramerTest)
#include "torfresma_framer_test.moc"
