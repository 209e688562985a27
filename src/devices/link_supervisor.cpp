#include "link_supervisor.h"

#include <QThread>

namespace {

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

std::chrono::milliseconds LinkSupervisor::retryDelay(int failures) {
    std::chrono::milliseconds delay = kFirstRetry;
    for (int i = 1; i < failures && delay < kLongestRetry; ++i)
        delay *= 2;
    return std::min(delay, kLongestRetry);
}

LinkSupervisor::LinkSupervisor(QString name, std::function<void()> attempt, QObject* parent)
    : QObject(parent), m_attempt(std::move(attempt)), m_name(name.toStdU16String()), m_sinceMs(nowMs()) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        {
            std::lock_guard lock(m_mutex);
            if (m_retired || m_state == LinkState::Connected)
                return;
            m_attemptInFlight = true;
        }
        m_attempt();
    });
}

qint64 LinkSupervisor::downSoFar() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_downSince).count();
}

LinkStatus LinkSupervisor::snapshot() const {
    LinkStatus status;
    status.name = QString::fromStdU16String(m_name);
    status.state = m_state;
    status.since = QDateTime::fromMSecsSinceEpoch(m_sinceMs);
    status.reason = QString::fromStdU16String(m_reason);
    status.reconnections = m_reconnections;
    status.downMs = m_downMs;
    return status;
}

void LinkSupervisor::up() {
    LinkStatus said;
    {
        std::lock_guard lock(m_mutex);
        m_failures = 0;
        m_attemptInFlight = false;
        if (m_retired || m_state == LinkState::Connected)
            return;
        if (m_state == LinkState::Reconnecting) {
            m_downMs += downSoFar();
            ++m_reconnections;
        }
        m_state = LinkState::Connected;
        m_reported = true;
        m_sinceMs = nowMs();
        m_reason.clear();
        said = snapshot();
    }
    if (m_attempt && QThread::currentThread() == thread())
        m_timer.stop();
    if (changed)
        changed(said);
}

void LinkSupervisor::down(const QString& reason) {
    LinkStatus said;
    bool newState = false;
    std::chrono::milliseconds delay{};
    {
        std::lock_guard lock(m_mutex);
        if (m_retired)
            return;
        m_reason = reason.toStdU16String(); // the latest cause; a new line only for a new state
        // While the link is down, only the loss itself and a failed attempt move the next
        // attempt: the owner's further notices (a poll that fails again) do not put it off.
        newState = m_state != LinkState::Reconnecting;
        if (!newState && !m_attemptInFlight)
            return;
        m_attemptInFlight = false;
        ++m_failures;
        delay = retryDelay(m_failures);
        m_nextAttempt = Clock::now() + delay;
        if (newState) {
            m_state = LinkState::Reconnecting;
            m_reported = true;
            m_sinceMs = nowMs();
            m_downSince = Clock::now();
            said = snapshot();
        }
    }
    if (m_attempt)
        scheduleAttempt(delay);
    if (newState && changed)
        changed(said);
}

void LinkSupervisor::retire() {
    LinkStatus said;
    {
        std::lock_guard lock(m_mutex);
        if (m_retired)
            return;
        m_retired = true;
        // A link never watched (a scale the line does not use) has nothing to say.
        if (!m_reported)
            return;
        if (m_state == LinkState::Reconnecting)
            m_downMs += downSoFar();
        m_state = LinkState::Absent;
        m_sinceMs = nowMs();
        m_reason.clear();
        said = snapshot();
    }
    if (m_attempt)
        QMetaObject::invokeMethod(&m_timer, &QTimer::stop, Qt::AutoConnection);
    if (changed)
        changed(said);
}

LinkSupervisor::Clock::time_point LinkSupervisor::nextAttemptAt() const {
    std::lock_guard lock(m_mutex);
    return m_nextAttempt;
}

bool LinkSupervisor::attemptDue() {
    std::lock_guard lock(m_mutex);
    if (m_retired || m_state != LinkState::Reconnecting || Clock::now() < m_nextAttempt)
        return false;
    // Counted as started: until it reports, the next one waits the back-off of one more failure.
    m_nextAttempt = Clock::now() + retryDelay(m_failures + 1);
    m_attemptInFlight = true;
    return true;
}

void LinkSupervisor::scheduleAttempt(std::chrono::milliseconds delay) {
    // The timer is the main thread's: a loss noticed elsewhere schedules through its queue.
    QMetaObject::invokeMethod(
        &m_timer, [this, delay] { m_timer.start(delay); }, Qt::AutoConnection);
}

LinkStatus LinkSupervisor::status() const {
    std::lock_guard lock(m_mutex);
    return snapshot();
}

bool LinkSupervisor::isUp() const {
    std::lock_guard lock(m_mutex);
    return m_state == LinkState::Connected;
}
