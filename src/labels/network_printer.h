#pragma once

#include "printer_channel.h"
#include "printer_status.h"

#include <QString>
#include <QTcpSocket>
#include <optional>

// A network label printer named host:port (127.0.0.1:9100, zebra-03.plant:9100, [fe80::1]:9100).
struct NetworkPrinterAddress {
    QString host;
    quint16 port = 0;
};

// The address when the port name is a host of at least two characters (so that a drive such as
// "C:" stays a path), a colon and a port number 1-65535; otherwise nothing.
std::optional<NetworkPrinterAddress> networkPrinterAddress(const QString& portName);

// Raw bytes over TCP on the calling thread, every step waiting at most a bounded time; no event
// loop is needed. A printer that answers the host status query (~HS) is asked before the label
// (a printer out of paper, open or paused does not get it) and after it (the label counts as
// printed only when no fault came up meanwhile). One that has answered once and then stays
// silent is taken as faulty: some printers say nothing while out of paper or open.
class NetworkPrinterChannel : public PrinterChannel {
public:
    explicit NetworkPrinterChannel(NetworkPrinterAddress address);
    bool open() override;
    bool write(const QByteArray& bytes) override;
    bool close() override;
    QString problem() const override { return m_problem; }

    // The printer's answer to ~HS on the open connection, or nothing within `timeoutMs`.
    std::optional<PrinterStatus> queryStatus(int timeoutMs);

    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kWriteTimeoutMs = 10000;
    static constexpr int kCloseTimeoutMs = 5000;
    // How long a printer may take to answer its status query.
    static constexpr int kStatusTimeoutMs = 1500;

private:
    // Asks the status (before the label, or after it); false (with m_problem) when the printer
    // reports a fault, or is silent after having answered before.
    bool statusAllowsPrinting(bool afterLabel);
    QString printerName() const;

    NetworkPrinterAddress m_address;
    QTcpSocket m_socket;
    QString m_problem;
};
