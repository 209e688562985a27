#include "printer_channel.h"

#include "current_printer_channel.h"
#include "file_channel.h"
#include "network_printer.h"

std::unique_ptr<PrinterChannel> printerChannel(const QString& portName, CurrentPrinterNames names) {
    if (portName == u"TSPRN" || (names == CurrentPrinterNames::TsprnOrPrn && portName == u"PRN"))
        return std::make_unique<CurrentPrinterChannel>(portName);
    if (const auto address = networkPrinterAddress(portName))
        return std::make_unique<NetworkPrinterChannel>(*address);
    return std::make_unique<FileChannel>(portName);
}
