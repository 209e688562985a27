#pragma once

#include "label_journal.h"
#include "link_supervisor.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Session;

// The thread of one printer of the station: it sends the printer's labels from the journal, the
// oldest first, marks each one sent, and pauses after it as the printer needs. A label that does
// not go stays in the journal, and the printer is tried again with the links' back-off; labels
// set aside (their box was deleted) are marked so and skipped. The thread holds one label at a
// time, whatever the queue; labels another program queues (a reprint) are found within a poll.
class LabelPrinter {
public:
    // How often an idle printer looks for labels queued by another program.
    static constexpr std::chrono::milliseconds kIdlePoll{2000};

    LabelPrinter(QString databaseName, QString station, QString port);
    // Stops the thread (after the label in hand) and waits for it.
    ~LabelPrinter();
    LabelPrinter(const LabelPrinter&) = delete;
    LabelPrinter& operator=(const LabelPrinter&) = delete;

    const QString& port() const { return m_port; }

    // An operator message, on the printer's thread: the printer went away (once per outage), or a
    // label was set aside. Set before start().
    std::function<void(const QString&)> problem;

    void start();
    // A label was journalled for this printer.
    void wake();
    // Ends the thread after the label in hand; what waits stays in the journal.
    void stop();

    LinkStatus status() const { return m_link.status(); }
    // Labels waiting, as last counted by the thread.
    int queued() const { return m_queued.load(); }

    // How the wait for one label ended.
    enum class Wait {
        Done,          // sent, or set aside
        PrinterDown,   // the printer is away: the label waits in the journal for it
        GivenUp,       // `giveUp` said so
    };
    // Waits until the label `id` has been handled, or the printer is found away (before the label,
    // or at its attempt), or `giveUp` says to stop looking.
    Wait waitForLabel(qint64 id, const std::function<bool()>& giveUp);
    // Waits until no label waits for this printer, at most `timeoutMs`; true when none does.
    bool waitIdle(int timeoutMs);

private:
    void run();
    // Sends one label; true when it went (the printer then needs its pause).
    bool sendOne(Session& session, const JournalLabel& label);
    // Waits until `until` or the stop (or a wake, when `wakeEnds`); false on the stop.
    bool sleepUntil(std::chrono::steady_clock::time_point until, bool wakeEnds);
    // Every label up to `handledThrough` is done with; the waiters look.
    void settled(qint64 handledThrough);

    const QString m_databaseName;
    const QString m_station;
    const QString m_port;
    LinkSupervisor m_link;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // the thread: a new label, or the stop
    std::condition_variable m_settled; // the waiters: a label handled or an attempt failed
    bool m_stop = false;
    bool m_woken = false;
    qint64 m_handledThrough = 0; // labels are handled in id order: every id up to this one is done
    std::atomic<int> m_queued{0};
    std::chrono::steady_clock::time_point m_nextCount{}; // the thread's: when to count the queue again
    bool m_idle = false; // the thread found no label waiting
    bool m_toldDown = false; // the operator heard of this outage
};
