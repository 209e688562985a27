#pragma once

#include "box_report.h"
#include "cycle_context.h"
#include "link_supervisor.h"
#include "reading_source.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The production cycle of a line: box after box from the line's reading source, each run through
// the box pipeline and answered, until it is told to stop. A turn is the reading (`LeituraCaixa`:
// the source's next()), the box (BoxPipeline), the answer to the line and the list refresh.
//
// The object lives on the main thread and runs the cycle on a thread of its own. It is made with
// the context the station had when "Iniciar" was pressed and knows nothing else of the station.
// What the cycle has to say goes into a locked queue that the main thread empties, and is emitted
// there as the signals below; the station receives them queued. Once the cycle has ended and said
// so, the object joins its thread and frees itself.
class TThreadLeitura : public QObject {
    Q_OBJECT

public:
    explicit TThreadLeitura(const CycleContext& context);
    ~TThreadLeitura() override; // stops the cycle and joins its thread

    // Main thread, before start(): opens the line's devices. `warnings` gets what the operator
    // must be told, in order; false when the devices cannot be opened, and such a cycle is not
    // started.
    bool openDevices(QStringList* warnings);
    // Main thread: runs the cycle (once).
    void start();
    bool hasStarted() const { return m_state.load() != State::NotStarted; }
    bool isRunning() const { return m_state.load() == State::Running; }
    // Main thread: waits for the cycle's thread to end.
    void wait();

    // Any thread: the box in hand is finished and answered, then the cycle ends.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }

    const CycleContext& context() const { return m_context; }
    ReadingSource& source() const { return *m_source; }

signals:
    void progressChanged(const QString& text);
    void monitorLine(const QString& text);
    // A failure the box passed over (a box without number, a piece control left off, an answer
    // the line did not take): it is always kept in the log, monitored or not.
    void problemNoted(const QString& text);
    void boxHandled();                           // a box was recorded: the list has new rows
    void boxReported(const BoxReport& box);      // how the box ended and what the line heard
    void readingIgnored(const QString& reading); // a reading that repeats the one before
    // One of the line's links changed state. Emitted on the main thread, like the others; take it
    // there directly (see StationController::startCycle).
    void linkChanged(const LinkStatus& link);
    void ended(bool failed);                     // the last signal of the cycle

protected:
    // The cycle itself, on the cycle's thread; a test may replace it.
    virtual void Execute();

    // What the cycle says, from any thread.
    // A text is handed over whole: the cycle keeps no share of a string the main thread frees
    // (Qt's reference counts are invisible to the thread checker in CI).
    void log(QString text) { report({Report::MonitorLine, std::move(text)}); }
    void noteProblem(QString text) { report({Report::Problem, std::move(text)}); }
    void markFailed() { m_failed = true; }

private:
    struct Report {
        enum Kind {
            Progress,
            MonitorLine,
            Problem,
            BoxHandled,
            BoxDone,
            Ignored,
            StationFree,
            StationBusy,
            LinkChanged,
            Ended
        } kind;
        QString text;
        bool failed = false;
        BoxReport box;
        LinkStatus link;
    };
    enum class State { NotStarted, Running, Finished };

    void run();
    // The station's answers to a link that checks the pre-label itself (reading thread).
    void lendLookups();
    void report(Report report);
    Q_INVOKABLE void deliverReports();
    bool answerLine(const ReadingSource::Reading& reading, const QString& text);
    void reportBox(const QString& reading, const struct BoxOutcome& outcome, bool answered);
    void showProgress(QString text);
    // The station is free for a box (`Aguardando`) or handles one (`Sincronizar`): the operator
    // sees the link's text, and a link with a handshake is told on the main thread.
    void stationFree();
    void stationBusy();
    // A start-up failure of the link's set-up: recorded, said, and the cycle will end as failed.
    void startUpFailed(ReadingSource::StartUpFailure failure, QStringList* warnings);

    const CycleContext m_context;
    std::unique_ptr<ReadingSource> m_source;
    // The database as the cycle sees it: down while its boxes cannot be written (busy past their
    // wait, or the server away), up again once one is.
    std::unique_ptr<LinkSupervisor> m_database;
    std::thread m_thread;
    std::atomic<State> m_state{State::NotStarted};
    std::atomic<bool> m_stop{false};
    bool m_failed = false; // the cycle's thread's own

    std::mutex m_reportsMutex;
    // A report as it crosses from the cycle's thread to the main thread: plain strings only. Qt's
    // strings share their data by reference counts that the thread checker in CI cannot see, so
    // none of them is handed from one thread to the other.
    struct Crossing {
        Report::Kind kind;
        std::u16string text;
        bool failed = false;
        qint64 boxAtMs = 0;
        std::u16string reading, boxNumber, error, answer, labelPort;
        bool accepted = false, boxFailed = false, answerDelivered = true;
        double netWeight = 0;
        std::u16string linkName, linkReason;
        LinkState linkState = LinkState::Absent;
        qint64 linkSinceMs = 0, linkDownMs = 0;
        int linkReconnections = 0;
    };
    std::vector<Crossing> m_reports; // said on the cycle's thread, not yet emitted on the main thread
};
