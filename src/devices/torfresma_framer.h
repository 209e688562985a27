#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Cuts the byte stream of a Torfresma conveyor into box readings. The conveyor sends the reading
// string and nothing marks its end but the "g" after the weight, which starts at the 26th
// character; a "g" earlier in the string is content. One framer per connection: it keeps the
// unfinished part of a reading between reads.
class TorfresmaFramer {
public:
    // A reading's weight starts at this index (the 26th character); its "g" comes at or after it.
    static constexpr qsizetype kWeightIndex = 25;
    // A peer that sends this much without ending a reading is not sending readings: what it sent
    // is dropped, so such a peer cannot make the framer grow.
    static constexpr qsizetype kMaxPendingBytes = 4096;

    struct Result {
        QList<QByteArray> messages; // complete readings, oldest first, each ending with its "g"
        qsizetype droppedBytes = 0; // bytes thrown away for lack of an end within kMaxPendingBytes
    };

    // Blanks and control characters before a reading (line ends between readings) are skipped;
    // inside a reading they are kept as they came.
    Result feed(QByteArrayView chunk);

    // Forgets an unfinished reading, as when its peer goes away.
    void reset() { m_pending.clear(); }

    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    QByteArray m_pending;
};
