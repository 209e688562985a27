#pragma once

#include <QString>
#include <mutex>

// The last message a conveyor link handed over. A conveyor that sends the same message again
// (it did not hear the answer, or it repeats itself) must not have its box taken twice, so the
// message outlives a cycle: the station keeps it for as long as its window is open, across the
// 25-minute restart, and every link that repeats messages shares it.
class LastConveyorMessage {
public:
    // True, and `message` becomes the last one, when it differs from the last one taken.
    bool takeIfNew(const QString& message) {
        std::lock_guard lock(m_mutex);
        if (message == m_last)
            return false;
        m_last = message;
        return true;
    }

private:
    std::mutex m_mutex;
    QString m_last;
};
