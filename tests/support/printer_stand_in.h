#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class PrinterStandInWorker;

// A network label printer on 127.0.0.1, on a thread of its own, so that whoever sends to it may
// block: it keeps every label (^XA … ^XZ) it received whole, in order, answers the host status
// query (~HS) as a ZPL printer does, and can be told to misbehave. Its port stays the same when it
// is taken away and brought back.
class PrinterStandIn {
public:
    enum class Mode {
        Normal,
        Refusing,        // not listening: new connections are refused (the one in hand finishes)
        Hanging,         // takes new connections, then reads and answers nothing on them
        ClosingMidLabel, // drops each connection as soon as a label starts
        PaperOut,        // answers its status with paper out, and prints nothing
    };

    explicit PrinterStandIn(bool answersStatus = true);
    ~PrinterStandIn();
    PrinterStandIn(const PrinterStandIn&) = delete;
    PrinterStandIn& operator=(const PrinterStandIn&) = delete;

    quint16 port() const { return m_port; }
    QString portName() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Takes effect before it returns; refusing and hanging start with the next connection (the one
    // in hand finishes). Leaving Hanging drops the hung connections unread, as a printer that was
    // reset would.
    void setMode(Mode mode);

    QList<QByteArray> labels() const;
    int statusQueries() const;
    // Waits until `count` labels have arrived, at most `timeoutMs`.
    bool waitForLabels(int count, int timeoutMs = 20000) const;

private:
    friend class PrinterStandInWorker;
    void received(const QByteArray& label);
    void queried();
    // On the printer's thread: the mode asked by setMode, if any.
    void applyAskedMode(PrinterStandInWorker& worker);

    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QList<QByteArray> m_labels;
    int m_queries = 0;
    Mode m_askedMode = Mode::Normal;
    bool m_modeAsked = false;
    bool m_listening = false;
    bool m_ending = false;
    std::condition_variable m_modeApplied;
};
