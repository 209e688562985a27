#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// A scale on the network: listens on a TCP port and sends every frame to every client connected,
// as a scale's network interface does. What clients send is read and dropped.
class NetworkScalePeer {
public:
    // Listens on `address`:`port`. Throws std::runtime_error with a message for the user.
    NetworkScalePeer(const QString& address, int port);
    // Closes the connections without telling anyone.
    ~NetworkScalePeer();
    NetworkScalePeer(const NetworkScalePeer&) = delete;
    NetworkScalePeer& operator=(const NetworkScalePeer&) = delete;

    QString address() const;
    bool hasClients() const { return !m_clients.isEmpty(); }
    void send(const QByteArray& frame);

    // Called when a client connects or goes away.
    std::function<void()> onClientsChanged;

private:
    void accept();

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_clients;
};
