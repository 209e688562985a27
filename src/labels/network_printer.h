#pragma once

#include "printer_channel.h"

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
// loop is needed.
class NetworkPrinterChannel : public PrinterChannel {
public:
    explicit NetworkPrinterChannel(NetworkPrinterAddress address);
    bool open() override;
    bool write(const QByteArray& bytes) override;
    bool close() override;

    static constexpr int kConnectTimeoutMs = 5000;
    static constexpr int kWriteTimeoutMs = 10000;
    static constexpr int kCloseTimeoutMs = 5000;

private:
    NetworkPrinterAddress m_address;
    QTcpSocket m_socket;
};
