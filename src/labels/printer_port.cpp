#include "printer_port.h"

#include "printer_channel.h"
#include "spooler.h"

namespace {

bool isBlank(const QString& text) {
    for (const QChar c : text) {
        if (c > u' ')
            return false;
    }
    return true;
}

} // namespace

void EnviaPortaImpressora(const QString& text, const QString& portName) {
    if (isBlank(text))
        return;
    const auto failed = [&portName](const QString& detail = QString()) {
        return PrinterError(QStringLiteral("Problemas ao abrir conexão com a porta ") + portName +
                                QStringLiteral(" da impressora !"),
                            detail);
    };
    if (portName.compare(u"GENERIC", Qt::CaseInsensitive) == 0) {
        if (!EnviaSpoolerRaw(QStringLiteral("Generic"), text))
            throw failed();
        return;
    }
    const std::unique_ptr<PrinterChannel> channel = printerChannel(portName, CurrentPrinterNames::TsprnOnly);
    if (!channel->open())
        throw failed(channel->problem());
    const bool written = channel->write((text + QStringLiteral("\r\n")).toUtf8());
    const QString problem = channel->problem();
    const bool closed = channel->close(); // also after a failed write
    if (!written || !closed)
        throw failed(problem);
}
