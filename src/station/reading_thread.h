#pragma once

#include "cycle_context.h"
#include "reading_source.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

// The production cycle of a line: box after box from the line's reading source, each run through
// the box pipeline and answered, until it is told to stop. A turn is the reading (`LeituraCaixa`:
// the source's next()), the box (BoxPipeline), the answer to the line and the list refresh.
//
// It is made on the main thread with the context the station had when "Iniciar" was pressed, and
// knows nothing else of the station: it reports through its signals, which the station receives
// queued on the main thread. The object frees itself once its thread has ended.
class TThreadLeitura : public QThread {
    Q_OBJECT

public:
    explicit TThreadLeitura(const CycleContext& context);
    ~TThreadLeitura() override;

    // Main thread, before start(): opens the line's devices. A failure is a warning for the
    // operator; the cycle then only waits for its stop.
    bool openDevices();

    // Any thread: the box in hand is finished and answered, then the cycle ends.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }

    const CycleContext& context() const { return m_context; }
    ReadingSource& source() const { return *m_source; }

signals:
    void progressChanged(const QString& text);
    void monitorLine(const QString& text);
    // A failure the box passed over (a box without number, a piece control left off): it is
    // always kept in the log, monitored or not.
    void problemNoted(const QString& text);
    void warning(const QString& text); // for the operator (".:: Advertência ::.")
    void boxHandled();                 // a box was recorded: the list has new rows
    void ended(bool failed);           // the last signal of the cycle

protected:
    void run() override;
    // The cycle itself; a test may replace it.
    virtual void Execute();
    void log(const QString& text) { emit monitorLine(text); }
    void markFailed() { m_failed = true; }

private:
    void answerLine(const ReadingSource::Reading& reading, const QString& text);
    void showWaiting();
    void showWorking();

    const CycleContext m_context;
    std::unique_ptr<ReadingSource> m_source;
    std::atomic<bool> m_stop{false};
    bool m_failed = false; // the reading thread's own
};
