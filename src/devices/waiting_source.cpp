#include "waiting_source.h"

WaitingSource::WaitingSource(QString waitingText, QString workingText, Traits traits)
    : m_waitingText(std::move(waitingText)), m_workingText(std::move(workingText)), m_traits(traits) {}

bool WaitingSource::open(const LineSettings&, QString*) {
    return true;
}

std::optional<ReadingSource::Reading> WaitingSource::next() {
    std::unique_lock lock(m_mutex);
    m_stopped.wait(lock, [this] { return m_stop; });
    return std::nullopt;
}

bool WaitingSource::answer(const Reading&, const QString&, int, QString*) {
    return true;
}

void WaitingSource::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_stopped.notify_all();
}
