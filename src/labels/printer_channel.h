#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// Where a printer port name sends a label: opened, written once, closed. A closing after a failed
// write still releases the port (and drops what the printer received only in part, where it can).
class PrinterChannel {
public:
    virtual ~PrinterChannel() = default;
    virtual bool open() = 0;
    virtual bool write(const QByteArray& bytes) = 0;
    virtual bool close() = 0;
    // What the printer said when open() or write() failed (a fault it reports), empty otherwise.
    virtual QString problem() const { return QString(); }
};

// Which names stand for the module's current printer used as a text device.
enum class CurrentPrinterNames {
    TsprnOnly,  // "TSPRN"
    TsprnOrPrn, // "TSPRN" or "PRN" (print files)
};

// The channel of a port name other than "GENERIC": the current printer for "TSPRN" (and "PRN" when
// asked), compared in exactly this case; a network printer for host:port; else a device or file path.
std::unique_ptr<PrinterChannel> printerChannel(const QString& portName, CurrentPrinterNames names);
