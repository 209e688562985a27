#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A network label printer for the tests: listens on 127.0.0.1 at a port the system chooses and keeps
// what each connection sent, as one job, once the sender has finished and the connection closed.
// It does not answer status queries (~HS), which it leaves out of the jobs, as a printer that does
// not know them would. Lives on the test's main thread; its events run while the test waits.
class JobListener : public QObject {
public:
    JobListener() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        m_server.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return m_server.serverPort(); }
    QString portName() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    const QList<QByteArray>& jobs() const { return m_jobs; }
    void clear() { m_jobs.clear(); }

    // Waits, running events, until `count` jobs have arrived or `timeoutMs` has passed.
    bool waitForJobs(int count, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return m_jobs.size() >= count; }, timeoutMs);
    }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this,
                    [this, socket] { m_pending[socket] += socket->readAll(); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                QByteArray job = m_pending.take(socket) + socket->readAll();
                m_jobs.append(job.replace("~HS", ""));
                socket->deleteLater();
            });
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_jobs;
};
