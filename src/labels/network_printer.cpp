#include "network_printer.h"

#include <QDeadlineTimer>
#include <QHash>
#include <mutex>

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

// What this process knows of each printer (host:port) and the status query: whether it answers.
// A printer not heard of yet is asked once; one that stayed silent is not asked again until it was
// away (it may have been replaced meanwhile).
class StatusMemory {
public:
    enum class Answer { Unknown, Answers, Silent };

    Answer of(const QString& printer) {
        std::lock_guard lock(m_mutex);
        return m_known.value(printer, Answer::Unknown);
    }
    void set(const QString& printer, Answer answer) {
        std::lock_guard lock(m_mutex);
        m_known.insert(printer, answer);
    }
    void forgetSilence(const QString& printer) {
        std::lock_guard lock(m_mutex);
        if (m_known.value(printer) == Answer::Silent)
            m_known.remove(printer);
    }

private:
    std::mutex m_mutex;
    QHash<QString, Answer> m_known;
};

StatusMemory& statusMemory() {
    static StatusMemory memory;
    return memory;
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
    m_problem.clear();
    m_socket.connectToHost(m_address.host, m_address.port);
    if (!m_socket.waitForConnected(kConnectTimeoutMs)) {
        statusMemory().forgetSilence(printerName());
        return false;
    }
    return statusAllowsPrinting(false);
}

QString NetworkPrinterChannel::printerName() const {
    return QStringLiteral("%1:%2").arg(m_address.host).arg(m_address.port);
}

std::optional<PrinterStatus> NetworkPrinterChannel::queryStatus(int timeoutMs) {
    m_socket.readAll(); // whatever the printer said before is not this answer
    if (m_socket.write("~HS") != 3)
        return std::nullopt;
    QByteArray answer;
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_socket.bytesToWrite() > 0)
            m_socket.waitForBytesWritten(int(deadline.remainingTime()));
        else if (!m_socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        answer += m_socket.readAll();
        if (const std::optional<PrinterStatus> status = PrinterStatus::parse(answer))
            return status;
        if (m_socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    return std::nullopt;
}

bool NetworkPrinterChannel::statusAllowsPrinting(bool afterLabel) {
    using Answer = StatusMemory::Answer;
    const QString printer = printerName();
    const Answer known = statusMemory().of(printer);
    if (known == Answer::Silent || (afterLabel && known != Answer::Answers))
        return true;
    const std::optional<PrinterStatus> status = queryStatus(kStatusTimeoutMs);
    if (!status) {
        if (known == Answer::Unknown) {
            statusMemory().set(printer, Answer::Silent); // a printer that does not answer status queries
            return true;
        }
        m_problem = QStringLiteral("a impressora não respondeu ao pedido de estado (sem papel, sem fita "
                                   "ou cabeça aberta?)");
        return false;
    }
    statusMemory().set(printer, Answer::Answers);
    m_problem = status->fault();
    return m_problem.isEmpty();
}

bool NetworkPrinterChannel::write(const QByteArray& bytes) {
    if (m_socket.state() != QAbstractSocket::ConnectedState || m_socket.write(bytes) != bytes.size())
        return false;
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(kWriteTimeoutMs))
            return false;
    }
    return statusAllowsPrinting(true);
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
