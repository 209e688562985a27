#include "aplipack_link.h"

#include "device_messages.h"
#include "socket_wait.h"
#include "windows1252.h"

#include <QStringList>
#include <QTcpSocket>

AplipackLink::AplipackLink(std::shared_ptr<DeviceField> lastMessage, QObject* parent)
    : QObject(parent), m_lastMessage(std::move(lastMessage)), m_socket(new QTcpSocket(this)) {
    connect(m_socket, &QTcpSocket::readyRead, this,
            [this] { m_lastMessage->replace(fromWindows1252(m_socket->readAll()).trimmed()); });
    // A socket error is the cycle's to notice (no message comes); it raises nothing here.
}

AplipackLink::~AplipackLink() {
    close();
}

bool AplipackLink::open(const QString& host, int port, QStringList* warnings) {
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        socketwait::pauseWithEvents(250);
        m_socket->connectToHost(host, quint16(port));
    }
    if (socketwait::VerificaSocketAtivo(*m_socket))
        return true;
    if (warnings)
        *warnings << devicemessages::portMissing(QStringLiteral("%1:%2").arg(host).arg(port));
    return false;
}

bool AplipackLink::isConnected() const {
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void AplipackLink::close() {
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->abort();
}
