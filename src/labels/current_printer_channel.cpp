#include "current_printer_channel.h"

#include "current_printer.h"

CurrentPrinterChannel::CurrentPrinterChannel(const QString& title) : m_title(title) {}

bool CurrentPrinterChannel::open() {
    m_server = std::make_unique<PrintServer>();
    if (!m_server->connected())
        return false;
    const QString printer = currentPrinterName(*m_server);
    if (printer.isEmpty())
        return false;
    m_job = std::make_unique<RawPrintJob>(*m_server, printer);
    return m_job->create(m_title) && m_job->startDocument();
}

bool CurrentPrinterChannel::write(const QByteArray& bytes) {
    if (!m_job || !m_job->write(bytes)) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool CurrentPrinterChannel::close() {
    if (!m_job)
        return false;
    if (m_writeFailed) {
        m_job->cancel();
        return true;
    }
    return m_job->finish();
}
