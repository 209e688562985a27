#pragma once

#include "label_printer.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <mutex>

// The station's printer threads, one per printer port, made when a label is first journalled for
// the port (or when the station finds labels still waiting from an earlier run) and ended when the
// module is unloaded. Any thread may ask.
class LabelPrinters {
public:
    static LabelPrinters& module();

    // The thread of `port`, started when it is not running yet.
    LabelPrinter& printer(const QString& port);
    // Starts a thread for every printer with labels of this station still waiting (a stop or a
    // crash left them), so that they go without waiting for a new box.
    void resume();
    // Ends every thread after the label in hand; what waits stays in the journal for the next run.
    void stopAll();
    // Waits until no label of this station waits for any printer that has a thread; true when so.
    bool waitIdle(int timeoutMs);
    // Each printer's link, named "Impressora" (and its port, when the station has several), and
    // the labels waiting for it as its thread last counted them.
    struct PrinterState {
        QString port;
        LinkStatus link;
        int queued = 0;
    };
    QVector<PrinterState> states();

    // What the printers had to tell since the last call (a printer that went away, a label set
    // aside), oldest first; each was also shown to the operator when it happened.
    QStringList takeProblems();

    // The station whose labels these printers send: this computer's station name.
    QString station();

private:
    LabelPrinter& printerLocked(const QString& port);

    std::mutex m_mutex;
    std::vector<std::unique_ptr<LabelPrinter>> m_printers;
    const QString m_databaseName = QStringLiteral("data_base"); // the module's session
    QString m_station;
    QStringList m_problems; // the newest kProblemsKept
    static constexpr int kProblemsKept = 50;
};
