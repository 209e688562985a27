#pragma once

#include "link_status.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

// Watches one link and brings it back when it is lost: the owner says when the link works (up)
// and when it was lost or an attempt to bring it back failed (down); the next attempt comes after
// a back-off that doubles from kFirstRetry to kLongestRetry. Each change of state is said once,
// through `changed`, not once per attempt.
//
// A link whose worker lives on the main thread gives an attempt function: the supervisor then
// calls it there from a timer of its own. A link worked from another thread (the PLC's tags, the
// database) gives none and asks attemptDue() in its own loop. The state may be read from any
// thread.
class LinkSupervisor : public QObject {
    Q_OBJECT

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstRetry{500};
    static constexpr std::chrono::milliseconds kLongestRetry{10000};

    // The wait before the next attempt once `failures` attempts in a row (the loss included) have
    // failed: 0.5 s, 1 s, 2 s, ... up to 10 s.
    static std::chrono::milliseconds retryDelay(int failures);

    // `attempt`, when given, starts an attempt on the supervisor's (the main) thread; it reports
    // its outcome through up() or down().
    explicit LinkSupervisor(QString name, std::function<void()> attempt = {}, QObject* parent = nullptr);

    // The link works. A link that was down counts a reconnection.
    void up();
    // The link was lost, was not there at start, or an attempt failed: the next attempt is due
    // after the back-off. Said again while down without an attempt in between, it only updates
    // the reason.
    void down(const QString& reason);
    // The link is no longer wanted (the cycle ends): no more attempts.
    void retire();

    // For a link without an attempt function: whether an attempt is due now. It is then counted
    // as started; the next is due after the back-off unless up() comes first.
    bool attemptDue();
    // When the next attempt is due (for a loop that sleeps until then).
    Clock::time_point nextAttemptAt() const;

    LinkStatus status() const;
    bool isUp() const;

    // A change of state, on the thread that made it. Set before the first up() or down().
    std::function<void(const LinkStatus&)> changed;

private:
    void scheduleAttempt(std::chrono::milliseconds delay);
    // The status as it stands, made of fresh copies: it may go to another thread. Under m_mutex.
    LinkStatus snapshot() const;
    qint64 downSoFar() const; // ms since the link went down; under m_mutex

    const std::function<void()> m_attempt;
    QTimer m_timer; // the attempt function's, main thread only

    // Kept as plain strings and numbers: what another thread reads is never a share of a Qt
    // string this one may free.
    mutable std::mutex m_mutex;
    const std::u16string m_name;
    LinkState m_state = LinkState::Absent;
    qint64 m_sinceMs = 0;
    std::u16string m_reason;
    int m_reconnections = 0;
    qint64 m_downMs = 0;
    Clock::time_point m_downSince{}; // the steady clock's, for the time down
    Clock::time_point m_nextAttempt{};
    int m_failures = 0;
    bool m_retired = false;
    bool m_reported = false;        // up() or down() has said a state
    bool m_attemptInFlight = false; // an attempt started and has not reported yet
};
