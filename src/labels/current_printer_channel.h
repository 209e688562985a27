#pragma once

#include "print_server.h"
#include "printer_channel.h"
#include "raw_print_job.h"

#include <memory>

// The module's current printer used as a text device: the label's characters go to it as one RAW
// job, in the same bytes a port would receive, so a label prints alike on either. Opening connects
// to the print server, creates the job and starts its document; closing schedules the job, or
// cancels it after a failed write.
class CurrentPrinterChannel : public PrinterChannel {
public:
    explicit CurrentPrinterChannel(const QString& title);
    bool open() override;
    bool write(const QByteArray& bytes) override;
    bool close() override;

private:
    QString m_title;
    std::unique_ptr<PrintServer> m_server;
    std::unique_ptr<RawPrintJob> m_job;
    bool m_writeFailed = false;
};
