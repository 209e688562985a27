#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The text with its leading and trailing blanks and control characters (codes up to 32, and 127)
// removed; what lies between is kept as it came. Reader packets and scale frames are trimmed so
// before the cycle sees them.
QString trimBlanksAndControls(const QString& text);

// Cuts the byte stream of a serial barcode reader or scale into packets between a start text and
// a stop text, the two texts not included. One framer per port: it keeps the unfinished packet
// between reads. Plain class, fed whatever chunks the port delivers.
//
// - With a start, bytes before it are dropped, and a start seen again before the stop begins the
//   packet anew (what came before it was a broken packet).
// - Without a start, a packet begins right after the previous packet's stop, or at the first byte.
// - Without a stop, nothing marks a packet's end but the read itself: each chunk fed is one packet
//   (with a start: what the chunk brings after its last start, or the whole chunk once a start has
//   been seen; chunks before the first start are dropped).
// - Empty packets (a start right before a stop, two stops in a row) are not delivered.
class PacketFramer {
public:
    // An unfinished packet never holds more than this: older bytes are dropped and the tail kept,
    // so a device that never sends its stop cannot make the framer grow.
    static constexpr qsizetype kMaxPacketBytes = 4096;

    // Either change drops an unfinished packet: the stream is framed anew from the next byte.
    void setStart(const QByteArray& start);
    void setStop(const QByteArray& stop);
    const QByteArray& start() const { return m_start; }
    const QByteArray& stop() const { return m_stop; }

    // Every packet these bytes complete, oldest first.
    QList<QByteArray> feed(const QByteArray& bytes);

    // Forgets an unfinished packet, as when its port is closed.
    void reset();

    // Bytes kept between feeds: an unfinished packet, or the part of a start that may be
    // completed by the next chunk.
    qsizetype pendingBytes() const { return m_pending.size(); }

private:
    QList<QByteArray> feedWithoutStop(const QByteArray& bytes);

    QByteArray m_start;
    QByteArray m_stop;
    // After a start (or always, without one): the packet so far. Before a start: bytes that may
    // hold the beginning of one.
    QByteArray m_pending;
    bool m_inPacket = true;
    // m_pending holds neither a start nor a stop that begins before this index.
    qsizetype m_searchedUpTo = 0;
};
