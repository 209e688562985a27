#include "packet_framer.h"

#include <QByteArrayView>

#include <algorithm>

namespace {

bool isBlankOrControl(QChar c) {
    return c.unicode() <= 32 || c.unicode() == 127;
}

} // namespace

QString trimBlanksAndControls(const QString& text) {
    qsizetype first = 0;
    qsizetype end = text.size();
    while (first < end && isBlankOrControl(text.at(first)))
        ++first;
    while (end > first && isBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(first, end - first);
}

void PacketFramer::setStart(const QByteArray& start) {
    m_start = start;
    reset();
}

void PacketFramer::setStop(const QByteArray& stop) {
    m_stop = stop;
    reset();
}

void PacketFramer::reset() {
    m_pending.clear();
    m_inPacket = m_start.isEmpty();
    m_searchedUpTo = 0;
}

QList<QByteArray> PacketFramer::feed(const QByteArray& bytes) {
    if (m_stop.isEmpty())
        return feedWithoutStop(bytes);

    // One pass over what was kept and what came: pos is where the unconsumed bytes begin (the
    // packet's first byte when inside one), from is where the next search begins. Packets are cut
    // by index, so a large chunk holding many packets costs one pass.
    QList<QByteArray> packets;
    const QByteArray data = m_pending + bytes;
    const QByteArrayView view(data);
    qsizetype pos = 0;
    qsizetype from = m_searchedUpTo;
    for (;;) {
        if (!m_inPacket) {
            const qsizetype startAt = view.indexOf(m_start, from);
            if (startAt < 0) {
                // Only the last bytes can still become a start.
                pos = std::max(pos, data.size() - (m_start.size() - 1));
                from = pos;
                break;
            }
            pos = from = startAt + m_start.size();
            m_inPacket = true;
            continue;
        }

        const qsizetype stopAt = view.indexOf(m_stop, from);
        // A start before the stop: the packet it interrupts was broken, the new one begins there.
        const qsizetype restartAt = m_start.isEmpty()
                                        ? qsizetype(-1)
                                        : (stopAt < 0 ? view : view.first(stopAt)).indexOf(m_start, from);
        if (restartAt >= 0) {
            pos = from = restartAt + m_start.size();
            continue;
        }
        if (stopAt >= 0) {
            const qsizetype packetBegin = std::max(pos, stopAt - kMaxPacketBytes);
            if (stopAt > packetBegin)
                packets.append(data.mid(packetBegin, stopAt - packetBegin));
            pos = from = stopAt + m_stop.size();
            m_inPacket = m_start.isEmpty();
            continue;
        }

        // The packet goes on in a later chunk; a start or stop may begin in its last bytes.
        pos = std::max(pos, data.size() - kMaxPacketBytes);
        from = std::max(pos, data.size() - std::max(m_start.size(), m_stop.size()) + 1);
        break;
    }
    m_pending = data.mid(pos);
    m_searchedUpTo = from - pos;
    return packets;
}

QList<QByteArray> PacketFramer::feedWithoutStop(const QByteArray& bytes) {
    if (m_start.isEmpty()) {
        if (bytes.isEmpty())
            return {};
        return {bytes};
    }
    // Before the first start, m_pending holds what may be the beginning of one.
    const QByteArray data = m_pending + bytes;
    m_pending.clear();
    const qsizetype startAt = data.lastIndexOf(m_start);
    QByteArray packet;
    if (startAt >= 0) {
        packet = data.mid(startAt + m_start.size());
        m_inPacket = true;
    } else if (m_inPacket) {
        packet = data;
    } else {
        m_pending = data.right(m_start.size() - 1);
        return {};
    }
    if (packet.isEmpty())
        return {};
    return {packet};
}
