#include "network_scale_peer.h"

#include <QHostAddress>
#include <stdexcept>

NetworkScalePeer::NetworkScalePeer(const QString& address, int port) {
    const QHostAddress host(address);
    if (host.isNull())
        throw std::runtime_error(QStringLiteral("o endereço da balança em rede, %1, não é um endereço IP")
                                     .arg(address)
                                     .toStdString());
    if (port <= 0 || port > 65535 || !m_server.listen(host, quint16(port)))
        throw std::runtime_error(
            QStringLiteral("a balança em rede não pôde escutar em %1:%2: %3")
                .arg(address)
                .arg(port)
                .arg(port <= 0 || port > 65535 ? QStringLiteral("porta inválida") : m_server.errorString())
                .toStdString());
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

NetworkScalePeer::~NetworkScalePeer() {
    // The sockets go with the server, after the list: their goodbyes must reach nobody.
    for (const auto& client : std::as_const(m_clients))
        if (client)
            QObject::disconnect(client, nullptr, nullptr, nullptr);
}

QString NetworkScalePeer::address() const {
    return QStringLiteral("%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
}

void NetworkScalePeer::send(const QByteArray& frame) {
    for (const auto& client : std::as_const(m_clients))
        if (client && client->state() == QAbstractSocket::ConnectedState)
            client->write(frame);
}

void NetworkScalePeer::accept() {
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        client->setParent(&m_server);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients << client;
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] { client->readAll(); });
        QObject::connect(client, &QTcpSocket::disconnected, client, [this, client] {
            m_clients.removeAll(client);
            client->deleteLater();
            if (onClientsChanged)
                onClientsChanged();
        });
        if (onClientsChanged)
            onClientsChanged();
    }
}
