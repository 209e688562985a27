#include "tcp_client_link.h"

#include "socket_wait.h"

#include <QTcpSocket>

TcpClientLink::TcpClientLink(const QString& linkName, QObject* parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_supervisor(new LinkSupervisor(
                                                           linkName, [this] { attempt(); }, this)) {
    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        const QByteArray bytes = m_socket->readAll();
        if (received)
            received(bytes);
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_connectTimeout.stop();
        m_supervisor->up();
    });
    // A connection that ends, or an attempt that fails, without the link closing it itself.
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state != QAbstractSocket::UnconnectedState || m_quiet)
            return;
        m_connectTimeout.stop();
        const QString why = m_socket->error() == QAbstractSocket::UnknownSocketError
                                ? QStringLiteral("conexão encerrada")
                                : m_socket->errorString();
        m_supervisor->down(QStringLiteral("%1: %2").arg(address(), why));
    });
    m_connectTimeout.setSingleShot(true);
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            return;
        abortQuietly();
        m_supervisor->down(QStringLiteral("%1: sem resposta em %2 ms").arg(address()).arg(kConnectTimeoutMs));
    });
}

TcpClientLink::~TcpClientLink() {
    close();
}

QString TcpClientLink::address() const {
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void TcpClientLink::abortQuietly() {
    m_quiet = true;
    m_socket->abort();
    m_quiet = false;
}

bool TcpClientLink::open(const QString& host, int port) {
    m_host = host;
    m_port = port;
    m_openError.clear();
    // The first attempt's outcome is judged here, not heard as a loss.
    m_quiet = true;
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->abort();
        socketwait::pauseWithEvents(250);
        m_socket->connectToHost(host, quint16(port));
    }
    const bool connected = socketwait::VerificaSocketAtivo(*m_socket);
    m_quiet = false;
    if (connected) {
        m_supervisor->up();
        return true;
    }
    if (m_socket->error() != QAbstractSocket::UnknownSocketError)
        m_openError = m_socket->errorString();
    abortQuietly();
    m_supervisor->down(QStringLiteral("%1: %2").arg(
        address(), m_openError.isEmpty() ? QStringLiteral("sem resposta") : m_openError));
    return false;
}

void TcpClientLink::attempt() {
    // A connection that came up meanwhile is never dropped for a new one: what the peer sent on it
    // would be lost. One still on its way is left to its time-out.
    if (m_socket->state() == QAbstractSocket::ConnectedState) {
        m_supervisor->up();
        return;
    }
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket->connectToHost(m_host, quint16(m_port));
    m_connectTimeout.start(kConnectTimeoutMs);
}

bool TcpClientLink::isConnected() const {
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClientLink::close() {
    m_connectTimeout.stop();
    m_supervisor->retire();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        abortQuietly();
}
