#pragma once

#include "link_supervisor.h"
#include "torfresma_framer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

// One reading of a conveyor and the connection it came on, which is where its answer must go.
struct TorfresmaMessage {
    QString text;           // decoded from Windows-1252
    quint64 connection = 0; // 0 is never a connection
};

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
    // Stops accepting connections and frees the port at once, so that another server can take it,
    // but keeps the connected clients and their readings: the answer to a box already taken must
    // still reach its conveyor. Harmless when not listening.
    Q_INVOKABLE void stopListening();
    // Disconnects every client, stops listening and forgets the readings not yet taken: their
    // connections are gone, so nobody could hear their answers. Harmless when already closed.
    Q_INVOKABLE void close();
    bool isListening() const;
    quint16 serverPort() const;
    int clientCount() const;
    // Bytes of unfinished readings held for the connected clients.
    qsizetype pendingBytes() const;
    // The conveyor's link: connected while a conveyor is, waited for ("reconectando") while none
    // is; the conveyor comes back by itself, the station only listens.
    LinkSupervisor& link() { return *m_link; }

    // Any thread.

    bool hasMessage() const;
    // The oldest reading not yet taken, or nothing.
    std::optional<TorfresmaMessage> takeMessage();
    // Sends `text` in Windows-1252, without terminator, on `connection` (the one its reading came
    // on); true when the bytes were handed to that socket. False, with a log line naming the
    // reason, when that connection is gone or the wait timed out. From another thread the write is
    // queued to the object's thread and waited for up to `timeoutMs`; an answer whose wait timed
    // out is taken back, so false means it was never sent (a timeout of 0 or less gives up at once).
    // On the object's own thread the write happens at once (no wait, no deadlock).
    bool answerAndWait(quint64 connection, const QString& text, int timeoutMs);

signals:
    // A reading was queued; emitted on the object's thread, once per reading. A waiter on another
    // thread must connect with Qt::DirectConnection to something that wakes it safely (a wait
    // condition or semaphore): a queued connection would need an event loop the waiter lacks.
    void messageArrived();
    // A connection was closed because it came from an address other than the allowed one.
    void peerRefused(const QString& address);
    // What happened on the link, in Portuguese, for the station's monitoring and log; always
    // emitted on the object's thread.
    void logLine(const QString& line);
    // Input that never became a reading (bytes without an end, a reading cut by a disconnection, a
    // full queue); also said through logLine.
    void inputDropped(const QString& line);

private:
    // close() without retiring the link: the server may listen again.
    void closeConnections();
    void noteClients();
    struct Client {
        QTcpSocket* socket = nullptr;
        quint64 connection = 0;
        QString name; // address:port, for log lines
        TorfresmaFramer framer;
    };

    // One answer's write, split from its flush and log line so that a thread waiting for it is
    // locked out only around the write itself.
    struct WriteOutcome {
        bool written = false;
        QTcpSocket* socket = nullptr;
        quint64 connection = 0;
        QString peer;
        QString text;
        QString problem;
    };

    void acceptConnections();
    bool isAllowed(const QHostAddress& peer) const;
    void readFrom(QTcpSocket* socket);
    void dropClient(QTcpSocket* socket);
    void reportSocketError(QTcpSocket* socket);
    void reportDrop(const QString& line);
    Client* findClient(QTcpSocket* socket);
    WriteOutcome writeTo(quint64 connection, const QByteArray& bytes);
    void finishWrite(const WriteOutcome& outcome);
    // Returns how many old ones fell out.
    qsizetype enqueue(quint64 connection, const QList<QByteArray>& messages);

    QTcpServer* m_server;
    QList<QHostAddress> m_allowed; // empty: any peer
    QString m_allowedHost;
    std::vector<std::unique_ptr<Client>> m_clients; // oldest connection first
    LinkSupervisor* m_link;
    // Never reused during the object's life, so an answer for a connection that is gone cannot
    // reach a later conveyor.
    quint64 m_nextConnection = 1;

    // Answers handed over by other threads, written by writePendingAnswers() on the object's
    // thread. They cross in this locked list rather than inside a queued functor: the checker in CI
    // cannot see how Qt hands a functor's captures from one thread to the other.
    struct PendingAnswer;
    Q_INVOKABLE void writePendingAnswers();
    std::mutex m_pendingLock;
    std::vector<std::shared_ptr<PendingAnswer>> m_pending;

    mutable std::mutex m_queueLock;
    std::deque<TorfresmaMessage> m_queue;
};
