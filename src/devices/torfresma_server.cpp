#include "torfresma_server.h"

#include "windows1252.h"

#include <QHostInfo>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Bounds what Qt buffers per connection while the main thread is busy; the rest waits in the kernel.
constexpr qint64 kReadBufferSize = 64 * 1024;
constexpr qint64 kReadChunk = 16 * 1024;

// Dual-stack listening shows IPv4 peers as IPv4-mapped IPv6; the operator knows them as IPv4.
QString describe(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// Where a waiting thread and the server's thread meet over one answer.
} // namespace

// One answer from another thread, and where that thread waits for it.
struct TorfresmaServer::PendingAnswer {
    quint64 connection = 0;
    QByteArray bytes;
    QString text;
    int timeoutMs = 0;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    bool written = false;
};

TorfresmaServer::TorfresmaServer(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_link(new LinkSupervisor(QStringLiteral("Esteira"), {}, this)) {
    connect(m_server, &QTcpServer::newConnection, this, &TorfresmaServer::acceptConnections);
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        emit logLine(QStringLiteral("Erro ao aceitar conexão da esteira: %1").arg(m_server->errorString()));
    });
}

TorfresmaServer::~TorfresmaServer() {
    close();
}

bool TorfresmaServer::listen(quint16 port, const QString& allowedHost, QString* error) {
    closeConnections();
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        emit logLine(why);
        return false;
    };

    // Resolved once: the conveyor's address does not change during a cycle, and a lookup per
    // connection would stall the main thread.
    QList<QHostAddress> allowed;
    const QString host = allowedHost.trimmed();
    if (!host.isEmpty()) {
        QHostAddress literal;
        if (literal.setAddress(host)) {
            allowed = {literal};
        } else {
            const QHostInfo info = QHostInfo::fromName(host);
            allowed = info.addresses();
            if (allowed.isEmpty())
                return fail(QStringLiteral("Não foi possível resolver o endereço da esteira \"%1\": %2")
                                .arg(host, info.errorString()));
        }
    }

    bool listening = m_server->listen(QHostAddress::Any, port);
    // A machine without IPv6 cannot take the dual-stack address.
    if (!listening && m_server->serverError() == QAbstractSocket::UnsupportedSocketOperationError)
        listening = m_server->listen(QHostAddress::AnyIPv4, port);
    if (!listening) {
        // The system's own text is English; the usual causes are said in the operator's language.
        QString why;
        switch (m_server->serverError()) {
        case QAbstractSocket::AddressInUseError:
            why = QStringLiteral(
                "a porta já está em uso por outro programa (outra estação aberta nesta linha?)");
            break;
        case QAbstractSocket::SocketAccessError:
            why = QStringLiteral("sem permissão para usar a porta");
            break;
        default:
            why = m_server->errorString();
        }
        return fail(QStringLiteral("Não foi possível escutar na porta %1: %2").arg(port).arg(why));
    }

    m_allowed = allowed;
    m_allowedHost = host;
    emit logLine(host.isEmpty()
                     ? QStringLiteral("Aguardando a esteira na porta %1").arg(serverPort())
                     : QStringLiteral("Aguardando a esteira %1 na porta %2").arg(host).arg(serverPort()));
    noteClients();
    return true;
}

void TorfresmaServer::noteClients() {
    if (!m_clients.empty())
        m_link->up();
    else if (m_server->isListening())
        m_link->down(QStringLiteral("aguardando a esteira conectar na porta %1").arg(serverPort()));
}

void TorfresmaServer::close() {
    closeConnections();
    m_link->retire();
}

void TorfresmaServer::closeConnections() {
    const bool wasOpen = m_server->isListening() || !m_clients.empty();
    auto clients = std::move(m_clients);
    m_clients.clear();
    for (const auto& client : clients) {
        QTcpSocket* socket = client->socket;
        socket->disconnect(this);
        // Not abort(): an answer written just before the cycle ended must still go out.
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        else
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    }
    m_server->close();
    {
        std::lock_guard lock(m_queueLock);
        m_queue.clear();
    }
    if (wasOpen)
        emit logLine(QStringLiteral("Conexão da esteira encerrada"));
}

void TorfresmaServer::stopListening() {
    if (!m_server->isListening())
        return;
    m_server->close();
    emit logLine(QStringLiteral("Porta da esteira fechada para novas conexões"));
}

bool TorfresmaServer::isListening() const {
    return m_server->isListening();
}

quint16 TorfresmaServer::serverPort() const {
    return m_server->serverPort();
}

int TorfresmaServer::clientCount() const {
    return static_cast<int>(m_clients.size());
}

qsizetype TorfresmaServer::pendingBytes() const {
    qsizetype total = 0;
    for (const auto& client : m_clients)
        total += client->framer.pendingBytes();
    return total;
}

bool TorfresmaServer::hasMessage() const {
    std::lock_guard lock(m_queueLock);
    return !m_queue.empty();
}

std::optional<TorfresmaMessage> TorfresmaServer::takeMessage() {
    std::lock_guard lock(m_queueLock);
    if (m_queue.empty())
        return std::nullopt;
    TorfresmaMessage message = std::move(m_queue.front());
    m_queue.pop_front();
    return message;
}

bool TorfresmaServer::answerAndWait(quint64 connection, const QString& text, int timeoutMs) {
    QByteArray bytes = toWindows1252(text);
    if (QThread::currentThread() == thread()) {
        const WriteOutcome outcome = writeTo(connection, bytes);
        finishWrite(outcome);
        return outcome.written;
    }
    auto pending = std::make_shared<PendingAnswer>();
    pending->connection = connection;
    pending->bytes = std::move(bytes); // the only holder: nothing of it stays on this thread
    pending->text = QString(text.constData(), text.size()); // a copy of its own, for the log line
    pending->timeoutMs = timeoutMs;
    // Locked before the write is asked for, so that the object's thread, which takes the lock to
    // write, sees everything this thread did before (the checker in CI sees it too).
    std::unique_lock lock(pending->lock);
    {
        std::lock_guard list(m_pendingLock);
        m_pending.push_back(pending);
    }
    QMetaObject::invokeMethod(this, "writePendingAnswers", Qt::QueuedConnection);
    if (pending->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pending->finished; }))
        return pending->written;
    // Taken back, so that "false" always means the conveyor will not hear it; the object's thread
    // says so in the log when it comes to it.
    pending->abandoned = true;
    return false;
}

void TorfresmaServer::writePendingAnswers() {
    std::vector<std::shared_ptr<PendingAnswer>> pending;
    {
        std::lock_guard list(m_pendingLock);
        pending.swap(m_pending);
    }
    for (const std::shared_ptr<PendingAnswer>& answer : pending) {
        WriteOutcome outcome;
        {
            // Held only around the write, which emits nothing, so no receiver of ours can run while
            // the waiting thread is locked out.
            std::lock_guard lock(answer->lock);
            if (!answer->abandoned) {
                outcome = writeTo(answer->connection, answer->bytes);
                answer->written = outcome.written;
                answer->finished = true;
            }
        }
        if (answer->finished) {
            answer->done.notify_all();
            finishWrite(outcome);
        } else {
            emit logLine(
                QStringLiteral("Resposta \"%1\" não enviada à conexão %2: tempo de espera esgotado (%3 ms)")
                    .arg(answer->text, QString::number(answer->connection),
                         QString::number(answer->timeoutMs)));
        }
    }
}

void TorfresmaServer::acceptConnections() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!isAllowed(peer)) {
            const QString address = describe(peer);
            socket->abort();
            socket->deleteLater();
            emit logLine(QStringLiteral("Conexão recusada de %1: não é o endereço da esteira (%2)")
                             .arg(address, m_allowedHost));
            emit peerRefused(address);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        client->connection = m_nextConnection++;
        client->name = QStringLiteral("%1:%2").arg(describe(peer)).arg(socket->peerPort());
        socket->setReadBufferSize(kReadBufferSize);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropClient(socket); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { reportSocketError(socket); });
        const QString name = client->name;
        m_clients.push_back(std::move(client));
        emit logLine(QStringLiteral("Esteira conectada: %1").arg(name));
        noteClients();
        // A reading may have come in with the connection, before readyRead was connected.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

bool TorfresmaServer::isAllowed(const QHostAddress& peer) const {
    if (m_allowed.isEmpty())
        return true;
    for (const QHostAddress& allowed : m_allowed) {
        if (allowed.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4))
            return true;
    }
    return false;
}

void TorfresmaServer::readFrom(QTcpSocket* socket) {
    Client* client = findClient(socket);
    if (!client)
        return;
    QList<QByteArray> messages;
    qsizetype dropped = 0;
    while (socket->bytesAvailable() > 0) {
        const QByteArray chunk = socket->read(kReadChunk);
        if (chunk.isEmpty())
            break;
        TorfresmaFramer::Result result = client->framer.feed(chunk);
        messages += result.messages;
        dropped += result.droppedBytes;
    }
    // Everything is queued before anything is emitted: a receiver may close the server, and the
    // client with it.
    const QString name = client->name;
    const qsizetype overflow = enqueue(client->connection, messages);
    if (dropped > 0)
        reportDrop(QStringLiteral("Descartados %1 bytes da esteira %2 sem o fim de uma leitura")
                       .arg(dropped)
                       .arg(name));
    if (overflow > 0)
        reportDrop(QStringLiteral("Fila de leituras cheia: %1 leituras antigas descartadas (esteira %2)")
                       .arg(overflow)
                       .arg(name));
    for (qsizetype i = 0; i < messages.size(); ++i)
        emit messageArrived();
}

qsizetype TorfresmaServer::enqueue(quint64 connection, const QList<QByteArray>& messages) {
    qsizetype overflow = 0;
    std::lock_guard lock(m_queueLock);
    for (const QByteArray& message : messages)
        m_queue.push_back({fromWindows1252(message), connection});
    while (static_cast<qsizetype>(m_queue.size()) > kMaxQueuedMessages) {
        m_queue.pop_front();
        ++overflow;
    }
    return overflow;
}

void TorfresmaServer::dropClient(QTcpSocket* socket) {
    // Whatever came in with the close still counts.
    if (socket->bytesAvailable() > 0)
        readFrom(socket);
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [socket](const auto& client) { return client->socket == socket; });
    if (it == m_clients.end())
        return;
    const QString name = (*it)->name;
    const qsizetype partial = (*it)->framer.pendingBytes();
    m_clients.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    noteClients();
    if (partial > 0)
        reportDrop(QStringLiteral("Esteira desconectada: %1 (leitura incompleta descartada, %2 bytes)")
                       .arg(name)
                       .arg(partial));
    else
        emit logLine(QStringLiteral("Esteira desconectada: %1").arg(name));
}

void TorfresmaServer::reportDrop(const QString& line) {
    emit logLine(line);
    emit inputDropped(line);
}

void TorfresmaServer::reportSocketError(QTcpSocket* socket) {
    // A conveyor closing its side is an ordinary disconnection, logged by dropClient.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    const Client* client = findClient(socket);
    const QString name = client ? client->name : describe(socket->peerAddress());
    emit logLine(QStringLiteral("Erro na conexão da esteira %1: %2").arg(name, socket->errorString()));
}

TorfresmaServer::Client* TorfresmaServer::findClient(QTcpSocket* socket) {
    for (const auto& client : m_clients) {
        if (client->socket == socket)
            return client.get();
    }
    return nullptr;
}

TorfresmaServer::WriteOutcome TorfresmaServer::writeTo(quint64 connection, const QByteArray& bytes) {
    WriteOutcome outcome;
    outcome.connection = connection;
    outcome.text = fromWindows1252(bytes);
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [connection](const auto& client) {
        return client->connection == connection;
    });
    if (it == m_clients.end()) {
        outcome.problem = connection != 0 && connection < m_nextConnection
                              ? QStringLiteral("conexão já encerrada")
                              : QStringLiteral("conexão desconhecida");
        return outcome;
    }
    const Client& client = **it;
    outcome.socket = client.socket;
    outcome.peer = client.name;
    if (client.socket->write(bytes) != bytes.size()) {
        outcome.problem = client.socket->errorString();
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

void TorfresmaServer::finishWrite(const WriteOutcome& outcome) {
    if (outcome.written) {
        // Out now rather than at the next turn of the event loop, which a busy window may delay.
        outcome.socket->flush();
        return;
    }
    const QString where = outcome.peer.isEmpty()
                              ? QStringLiteral("à conexão %1").arg(outcome.connection)
                              : QStringLiteral("à esteira %1 (conexão %2)")
                                    .arg(outcome.peer, QString::number(outcome.connection));
    emit logLine(
        QStringLiteral("Resposta \"%1\" não enviada %2: %3").arg(outcome.text, where, outcome.problem));
}
