#include "torfresma_framer.h"

namespace {

bool isBlankOrControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

} // namespace

TorfresmaFramer::Result TorfresmaFramer::feed(QByteArrayView chunk) {
    Result result;
    for (const char c : chunk) {
        if (m_pending.isEmpty() && isBlankOrControl(c))
            continue;
        m_pending.append(c);
        if (c == 'g' && m_pending.size() > kWeightIndex) {
            result.messages.append(m_pending);
            m_pending.clear();
        } else if (m_pending.size() >= kMaxPendingBytes) {
            // The next byte starts a new reading: a reading that follows such garbage without a
            // line end carries the garbage's tail and is rejected by the checks, but the one after
            // it frames cleanly again.
            result.droppedBytes += m_pending.size();
            m_pending.clear();
        }
    }
    return result;
}
