#pragma once

#include "torfresma_framer.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// The station's end of a Torfresma conveyor link: the conveyor's automation connects here, sends
// one reading string per box and waits for "200: ..." or "400: ..." on the same connection.
//
// The object lives on the thread that creates it (the main thread), where its sockets run; the
// reading thread only takes messages and answers, which are safe from any thread.
class TorfresmaServer : public QObject {
    Q_OBJECT

public:
    // Readings not yet taken beyond this are dropped, oldest first: a conveyor that floods the
    // station cannot make the queue grow without bound, and the newest reading is the one that
    // counts, as a newer reading replaces an older one that the cycle has not taken yet.
    static constexpr qsizetype kMaxQueuedMessages = 1024;

    explicit TorfresmaServer(QObject* parent = nullptr);
    ~TorfresmaServer() override;

    // Life cycle (the object's own thread).

    // Listens on every address of `port` (0: a port chosen by the system, see serverPort()). When
    // `allowedHost` (an address or a host name, resolved once here) is not empty, connections from
    // any other address are closed at once. A server that was listening is closed first. On
    // failure returns false and, when `error` is given, the reason in Portuguese.
    bool listen(quint16 port, const QString& allowedHost, QString* error);
    // Disconnects every client, stops listening and forgets the readings not yet taken: their
    // connections are gone, so nobody could hear their answers. Harmless when already closed.
    void close();
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;
    // Bytes of unfinished readings held for the connected clients.
    qsizetype pendingBytes() const;

    // Any thread.

    bool hasMessage() const;
    // The oldest reading not yet taken, decoded from Windows-1252; empty when there is none.
    QString takeMessage();
    // Sends `text` in Windows-1252, without terminator, to the oldest connected client. From
    // another thread the write is queued to the object's thread and this returns at once.
    void answer(const QString& text);
    // The same, but waits up to `timeoutMs` for the write; true when the bytes were handed to the
    // socket. An answer whose wait timed out is taken back, so false means it was never sent
    // (a timeout of 0 or less gives up at once unless called on the object's own thread).
    // On the object's own thread the write happens at once (no wait, no deadlock).
    bool answerAndWait(const QString& text, int timeoutMs);

signals:
    // A reading was queued; emitted on the object's thread, once per reading. A waiter on another
    // thread must connect with Qt::DirectConnection to something that wakes it safely (a wait
    // condition or semaphore): a queued connection would need an event loop the waiter lacks.
    void messageArrived();
    // A connection was closed because it came from an address other than the allowed one.
    void peerRefused(const QString& address);
    // What happened on the link, in Portuguese, for the station's monitoring and log.
    void logLine(const QString& line);

private:
    struct Client {
        QTcpSocket* socket = nullptr;
        QString name; // address:port, for log lines
        TorfresmaFramer framer;
    };

    // One answer's write, split from its flush and log line so that a thread waiting for it is
    // locked out only around the write itself.
    struct WriteOutcome {
        bool written = false;
        QTcpSocket* socket = nullptr;
        QString peer;
        QString text;
        QString problem;
    };

    void acceptConnections();
    bool isAllowed(const QHostAddress& peer) const;
    void readFrom(QTcpSocket* socket);
    void dropClient(QTcpSocket* socket);
    void reportSocketError(QTcpSocket* socket);
    Client* findClient(QTcpSocket* socket);
    WriteOutcome writeToFirstClient(const QByteArray& bytes);
    void finishWrite(const WriteOutcome& outcome);
    qsizetype enqueue(const QList<QByteArray>& messages); // returns how many old ones fell out

    QTcpServer* m_server;
    QList<QHostAddress> m_allowed; // empty: any peer
    QString m_allowedHost;
    std::vector<std::unique_ptr<Client>> m_clients; // oldest connection first

    mutable QMutex m_queueLock;
    std::deque<QString> m_queue;
};
