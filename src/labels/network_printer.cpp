#include "network_printer.h"

namespace {

bool isAsciiAlnum(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isHostName(const QString& host) {
    if (host.size() < 2 || !isAsciiAlnum(host.front()) || !isAsciiAlnum(host.back()))
        return false;
    for (const QChar c : host) {
        if (!isAsciiAlnum(c) && c != u'.' && c != u'-')
            return false;
    }
    return true;
}

bool isBracketedAddress(const QString& host) {
    if (host.size() < 3 || host.front() != u'[' || host.back() != u']')
        return false;
    for (const QChar c : QStringView(host).mid(1, host.size() - 2)) {
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex && c != u':' && c != u'.')
            return false;
    }
    return true;
}

} // namespace

std::optional<NetworkPrinterAddress> networkPrinterAddress(const QString& portName) {
    const qsizetype colon = portName.lastIndexOf(u':');
    if (colon < 0)
        return std::nullopt;
    const QString host = portName.left(colon);
    const QString digits = portName.mid(colon + 1);
    if (digits.isEmpty() || digits.size() > 5)
        return std::nullopt;
    int port = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        port = port * 10 + (c.unicode() - u'0');
    }
    if (port < 1 || port > 65535)
        return std::nullopt;
    if (isBracketedAddress(host))
        return NetworkPrinterAddress{host.mid(1, host.size() - 2), quint16(port)};
    if (isHostName(host))
        return NetworkPrinterAddress{host, quint16(port)};
    return std::nullopt;
}

NetworkPrinterChannel::NetworkPrinterChannel(NetworkPrinterAddress address) : m_address(std::move(address)) {}

bool NetworkPrinterChannel::open() {
    m_socket.connectToHost(m_address.host, m_address.port);
    return m_socket.waitForConnected(kConnectTimeoutMs);
}

bool NetworkPrinterChannel::write(const QByteArray& bytes) {
    if (m_socket.state() != QAbstractSocket::ConnectedState || m_socket.write(bytes) != bytes.size())
        return false;
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    return true;
}

bool NetworkPrinterChannel::close() {
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    m_socket.disconnectFromHost();
    if (m_socket.state() != QAbstractSocket::UnconnectedState &&
        !m_socket.waitForDisconnected(kCloseTimeoutMs)) {
        m_socket.abort();
        return false;
    }
    return true;
}
