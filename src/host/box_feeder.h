#pragma once

#include "production_record_watch.h"
#include "simulation_summary.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <QVector>
#include <algorithm>

class BoxLink;
class StopSignals;

// One box as the feeder sends it and prints it.
struct FedBox {
    QString shown;     // what the line sends, as "shown → answer" prints it
    qint64 serial = 0; // the pre-label whose record ends the box; 0 when the reading names none
};

// How long the feeder waits, in milliseconds.
struct FeedTiming {
    int stationWaitMs = 60000; // for the station to open its end of the link
    int firstBoxDelayMs = 0;   // from the station's opening to the first box
    int betweenBoxesMs = 0;    // from a box's record to the next box, for the line itself
    int intervalMs = 0;        // from a box's record to the next box, asked by the user (--interval)
    int recordWaitMs = 10000;  // from a box's sending to its production record
    int dropEveryMs = 0;       // between boxes, the link is dropped this often (0: never) ...
    int downForMs = 0;         // ... for this long

    // On a line whose station weighs (or times the weighing out) before it records the box, the
    // wait for the record: the line's weighing timeout and ten seconds more.
    static int recordWaitAfterWeighing(int weighingTimeoutMs) {
        return std::max(0, weighingTimeoutMs) + 10000;
    }
};

// Plays the boxes of a line whose station answers only in its database: waits for the station to
// open the link, sends a box, polls the database for the box's production record, prints
// "box → answer", and goes on with the next; Ctrl+C finishes the box in flight, a second one gives
// it up. Everything runs on the caller's thread, in its own event loop.
class BoxFeeder {
public:
    BoxFeeder(BoxLink& link, const QVector<FedBox>& boxes, const ProductionRecordWatch& watch,
              const FeedTiming& timing, const QString& lineDescription, const StopSignals& stopSignals);

    // The exit status: 0 when every box went out (or the user stopped), 1 when the station never
    // opened the link, the link failed, or a box was left without a record.
    int run();

private:
    enum class State { WaitingStation, Settling, WaitingRecord, Down, Done };

    void advance();
    void sendBox();
    void poll();
    void onRecordMissing();
    void onStopSignal();
    void boxDone();
    // Between boxes: drops the link when it is time to (true), to restore it after downForMs.
    bool dropWhenDue();
    void restore();
    void fail(const QString& message);
    void finish(int status);

    BoxLink& m_link;
    const QVector<FedBox> m_boxes;
    const ProductionRecordWatch& m_watch;
    const FeedTiming m_timing;
    const QString m_lineDescription;
    const StopSignals& m_signals;
    QObject m_context;
    QSocketNotifier m_notifier;
    QEventLoop m_loop;
    QTimer m_stationWait, m_settle, m_poll, m_down;
    QElapsedTimer m_sinceDrop;    // the last drop, or the start
    QElapsedTimer m_sinceRestore; // valid from a restore to the next accepted box
    QDeadlineTimer m_recordDeadline;
    QElapsedTimer m_clock;
    qint64 m_mark = 0;
    qsizetype m_next = 0;
    State m_state = State::WaitingStation;
    bool m_stationWasAway = true;
    bool m_waitingAfterLastBox = false; // every box is done; the station has yet to say it is free
    bool m_stopRequested = false;
    bool m_interrupted = false;
    int m_status = 0;
    SimulationSummary m_summary;
};
