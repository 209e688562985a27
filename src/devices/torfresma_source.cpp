#include "torfresma_source.h"

#include "device_thread.h"
#include "last_conveyor_message.h"
#include "torfresma_server.h"

TorfresmaSource::TorfresmaSource(std::shared_ptr<LastConveyorMessage> lastMessage)
    : m_lastMessage(std::move(lastMessage)) {}

TorfresmaSource::~TorfresmaSource() {
    if (!m_server)
        return;
    // Whoever set the log may be going too: the server's last words are not passed on.
    QObject::disconnect(m_server, nullptr, nullptr, nullptr);
    m_server->link().changed = nullptr;
    devicethread::release(m_server);
}

bool TorfresmaSource::open(const LineSettings& line, QString* error) {
    m_server = new TorfresmaServer;
    // A new reading wakes the cycle at once; the server's queue itself is thread-safe.
    QObject::connect(m_server, &TorfresmaServer::messageArrived, m_server, [wakeup = m_wakeup] {
        {
            std::lock_guard lock(wakeup->mutex);
            ++wakeup->count;
        }
        wakeup->arrived.notify_all();
    });
    QObject::connect(m_server, &TorfresmaServer::logLine, m_server, [log = log](const QString& line) {
        if (log)
            log(line);
    });
    QObject::connect(m_server, &TorfresmaServer::inputDropped, m_server,
                     [dropped = dropped](const QString& line) {
                         if (dropped)
                             dropped(line);
                     });
    reportChangesOf(m_server->link());
    return m_server->listen(quint16(line.port), line.host.trimmed(), error);
}

std::optional<ReadingSource::Reading> TorfresmaSource::next() {
    std::unique_lock lock(m_wakeup->mutex);
    for (;;) {
        if (m_wakeup->stopped)
            return std::nullopt;
        while (m_server) {
            std::optional<TorfresmaMessage> message = m_server->takeMessage();
            if (!message)
                break;
            QString text = message->text.trimmed();
            if (text.isEmpty())
                continue;
            if (m_lastMessage->takeIfNew(text))
                return Reading{std::move(text), message->connection};
            if (ignored)
                ignored(std::move(text));
        }
        const quint64 seen = m_wakeup->count;
        m_wakeup->arrived.wait(lock, [&] { return m_wakeup->stopped || m_wakeup->count != seen; });
    }
}

bool TorfresmaSource::answer(const Reading& reading, const QString& text, int timeoutMs, QString* why) {
    if (m_server && m_server->answerAndWait(reading.origin, text, timeoutMs))
        return true;
    if (why)
        *why = QStringLiteral("a conexão da leitura não recebeu a resposta");
    return false;
}

void TorfresmaSource::stop() {
    {
        std::lock_guard lock(m_wakeup->mutex);
        m_wakeup->stopped = true;
    }
    m_wakeup->arrived.notify_all();
    // The port is free for the next cycle at once; the conveyor of a box in flight keeps its
    // connection until that box is answered.
    devicethread::call(m_server, "stopListening");
}

void TorfresmaSource::close() {
    devicethread::call(m_server, "close");
}

QString TorfresmaSource::waitingText() const {
    return QStringLiteral("ERP Disponível - Aguardando...");
}

QString TorfresmaSource::workingText() const {
    return QStringLiteral("Lendo Peso...");
}

ReadingSource::Traits TorfresmaSource::traits() const {
    Traits traits;
    traits.answersEveryBox = true;
    return traits;
}
