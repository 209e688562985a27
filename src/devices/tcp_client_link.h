#pragma once

#include "link_supervisor.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpSocket;

// A connection the station opens to a peer of the line (the Aplipack conveyor's host, a network
// scale) and keeps: when the peer goes away or is not there at start, the connection is tried
// again with the supervisor's back-off until the link is closed. Lives on the main thread.
class TcpClientLink : public QObject {
    Q_OBJECT

public:
    // How long one attempt may take before it counts as failed.
    static constexpr int kConnectTimeoutMs = 3000;

    explicit TcpClientLink(const QString& linkName, QObject* parent = nullptr);
    ~TcpClientLink() override;

    // Connects as opening a line does: drops an old connection, waits 250 ms, connects and gives
    // the connection 600 ms. False when it is not connected then (openError() says why, when the
    // system did); it is tried again in the background all the same.
    bool open(const QString& host, int port);
    QString openError() const { return m_openError; }
    QString address() const;
    bool isConnected() const;
    LinkSupervisor& supervisor() { return *m_supervisor; }

    // What the peer sends, as it comes (main thread).
    std::function<void(const QByteArray&)> received;

public slots:
    // Closes the connection for good: no more attempts.
    void close();

private:
    void attempt();
    // Drops the socket without hearing of it as a loss.
    void abortQuietly();

    QTcpSocket* m_socket;
    LinkSupervisor* m_supervisor;
    QTimer m_connectTimeout;
    QString m_host;
    QString m_openError;
    int m_port = 0;
    bool m_quiet = false; // the socket's state changes are the link's own doing
};
