#include "label_printers.h"

#include "label_messages.h"
#include "query_helpers.h"
#include "session.h"

LabelPrinters& LabelPrinters::module() {
    static LabelPrinters printers;
    return printers;
}

QStringList LabelPrinters::takeProblems() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_problems, {});
}

QString LabelPrinters::station() {
    std::lock_guard lock(m_mutex);
    if (m_station.isEmpty())
        m_station = GetStationName();
    return m_station;
}

LabelPrinter& LabelPrinters::printerLocked(const QString& port) {
    for (const auto& printer : m_printers)
        if (printer->port() == port)
            return *printer;
    if (m_station.isEmpty())
        m_station = GetStationName();
    auto printer = std::make_unique<LabelPrinter>(m_databaseName, m_station, port);
    // Told at once (without waiting for the operator), and kept for the station's log.
    printer->problem = [this](const QString& text) {
        labelmessages::show(text, 20, true);
        std::lock_guard lock(m_mutex);
        m_problems << text;
        while (m_problems.size() > kProblemsKept)
            m_problems.removeFirst();
    };
    printer->start();
    m_printers.push_back(std::move(printer));
    return *m_printers.back();
}

LabelPrinter& LabelPrinters::printer(const QString& port) {
    std::lock_guard lock(m_mutex);
    return printerLocked(port);
}

void LabelPrinters::resume() {
    const QString station = this->station();
    Session* session = Session::find(m_databaseName);
    if (!session)
        return;
    const QStringList ports = LabelJournal(*session).portsWithQueued(station);
    std::lock_guard lock(m_mutex);
    for (const QString& port : ports)
        printerLocked(port).wake();
}

void LabelPrinters::stopAll() {
    std::vector<std::unique_ptr<LabelPrinter>> printers;
    {
        std::lock_guard lock(m_mutex);
        printers.swap(m_printers);
    }
    for (const auto& printer : printers)
        printer->stop();
    printers.clear(); // each waits for its thread
}

bool LabelPrinters::waitIdle(int timeoutMs) {
    std::vector<LabelPrinter*> printers;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& printer : m_printers)
            printers.push_back(printer.get());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (LabelPrinter* printer : printers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                              std::chrono::steady_clock::now());
        if (!printer->waitIdle(int(std::max<qint64>(0, left.count()))))
            return false;
    }
    return true;
}

QVector<LabelPrinters::PrinterState> LabelPrinters::states() {
    std::lock_guard lock(m_mutex);
    QVector<PrinterState> all;
    for (const auto& printer : m_printers) {
        PrinterState state{printer->port(), printer->status(), printer->queued()};
        if (m_printers.size() > 1)
            state.link.name += u' ' + printer->port();
        all << state;
    }
    return all;
}
