#include "asuan_source.h"

#include "opc_client.h"
#include "query.h"

#include <chrono>

namespace {

QString quoted(const QString& text) {
    return u'"' + text + u'"';
}

} // namespace

AsuanSource::AsuanSource(OpcClient& client, QString libraryFolder)
    : m_client(client), m_libraryFolder(std::move(libraryFolder)) {
    m_items.fill(-1);
}

AsuanSource::~AsuanSource() {
    stop();
    close();
}

ReadingSource::Traits AsuanSource::traits() const {
    Traits traits;
    // The PLC always sends a piece count; its items are closed by the plant, not per box.
    traits.requiresPieces = true;
    traits.closesCompletedItems = false;
    traits.hasHandshake = true;
    return traits;
}

void AsuanSource::say(const QString& line) {
    if (log)
        log(line);
}

void AsuanSource::fail(StartUpFailure failure, const QString& detail) {
    if (!detail.isEmpty())
        say(QStringLiteral("Erro: ") + detail);
    if (startUpFailed)
        startUpFailed(failure, detail);
}

// The set-up: each step goes on whatever happened to the one before, so that every failure is
// recorded (through startUpFailed, not the error text); without the library each call fails.
bool AsuanSource::open(const LineSettings& line, QString*) {
    QString why;
    if (!m_client.load(m_libraryFolder, &why))
        fail(StartUpFailure::TagNames, why);
    const TagNames tags = tagNames(line);
    connectToServer(tags.server);
    addItem(tags.write, kWriteSlot);
    addItem(tags.identifier, kIdentifierSlot);
    for (int slot = 0; slot <= kLastReadSlot; ++slot)
        addItem(tags.read + QStringLiteral("[%1]").arg(slot), slot);
    return true;
}

AsuanSource::TagNames AsuanSource::tagNames(const LineSettings& line) {
    TagNames tags;
    try {
        Query names(QStringLiteral("select plc_comunicacao, plc_tag_server, plc_tag_identificador, "
                                   "plc_tag_read_item1, plc_tag_write_item1 from velda_pcp.parametro_balanca "
                                   "where codigo_empresa = :codigo_empresa and estacao = :estacao"));
        names.paramByName(QStringLiteral("codigo_empresa")).value = line.company;
        names.paramByName(QStringLiteral("estacao")).setAsString(line.stationName);
        names.open();
        tags.server = names.fieldByName(QStringLiteral("PLC_TAG_SERVER")).asString();
        tags.identifier = names.fieldByName(QStringLiteral("PLC_TAG_IDENTIFICADOR")).asString();
        tags.read = names.fieldByName(QStringLiteral("PLC_TAG_READ_ITEM1")).asString();
        tags.write = names.fieldByName(QStringLiteral("PLC_TAG_WRITE_ITEM1")).asString();
    } catch (const std::exception& e) {
        fail(StartUpFailure::TagNames, QString::fromUtf8(e.what()));
    }
    return tags;
}

void AsuanSource::connectToServer(const QString& server) {
    const int connection = m_client.connect(server);
    if (connection == -1) {
        // Without the library the call could not be made at all; with it, the server said no.
        fail(m_client.isLoaded() ? StartUpFailure::ConnectionRefused : StartUpFailure::Connection,
             m_client.lastError());
        return;
    }
    m_connection = connection;
    m_group = m_client.addGroup(connection);
    if (m_group == -1) {
        fail(StartUpFailure::Connection, m_client.lastError());
        return;
    }
    // The server's items, at most 100: only their count and names are asked for.
    const int offered = std::min(m_client.itemCount(connection), 100);
    for (int i = 0; i < offered; ++i)
        m_client.itemName(connection, i);
}

void AsuanSource::addItem(const QString& name, int slot) {
    const int item = m_client.addItem(m_connection, m_group, name);
    if (item == -1) {
        fail(StartUpFailure::Tag, QStringLiteral("%1: %2").arg(name, m_client.lastError()));
        return;
    }
    m_items[size_t(slot)] = item;
}

void AsuanSource::write(const QString& value) {
    const int connection = m_connection;
    if (connection == -1 || m_items[kWriteSlot] == -1)
        return;
    if (!m_client.write(connection, m_group, m_items[kWriteSlot], value))
        say(QStringLiteral("Erro ao escrever %1 na tag ERP disponível: %2").arg(value, m_client.lastError()));
}

void AsuanSource::handshake(bool stationFree) {
    write(stationFree ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<ReadingSource::Reading> AsuanSource::next() {
    for (;;) {
        if (!pause(0))
            return std::nullopt;
        // The poll's lines are written when the identifier changes, not on every poll.
        const bool connected = m_connection != -1;
        const std::optional<QString> identifier =
            connected ? m_client.read(m_connection, m_group, m_items[kIdentifierSlot]) : std::nullopt;
        if (!identifier) {
            m_lastPollSaid.clear();
            if (!m_identifierFailing) {
                m_identifierFailing = true;
                say(QStringLiteral("Erro ao ler a tag identificadora: ") + m_client.lastError());
                // A PLC that stops answering is one rejection, not one per poll; without a
                // connection the set-up has said so already.
                if (connected) {
                    Reading failed;
                    failed.error = ReadingError::IdentifierUnreadable;
                    return failed;
                }
            }
            if (!pause(kPollMs))
                return std::nullopt;
            continue;
        }
        m_identifierFailing = false;
        if (*identifier != m_lastPollSaid) {
            m_lastPollSaid = *identifier;
            say(QStringLiteral("Inicio GetValue(PLC)"));
            say(QStringLiteral("Info: Aguardando DSR = Valida DSR = 1 para inciar leitura da tag's ") +
                quoted(QStringLiteral("GetValue myitemdata99")));
            say(QStringLiteral("Valor DSR(PLC): ") + *identifier);
        }
        if (*identifier == u"0" && m_previousIdentifier != u"0") {
            m_previousIdentifier = QStringLiteral("0");
            say(QStringLiteral("vDTRAnterior = 0"));
        }
        // A box is taken only on the identifier's rise between two polls: one that reads "1"
        // already at the first poll is not.
        if (*identifier == u"1" && m_previousIdentifier == u"0") {
            m_previousIdentifier = QStringLiteral("1");
            say(QStringLiteral("GetValue Posições 0 - 31"));
            say(QStringLiteral("vDTRAnterior = 1"));
            Reading reading;
            for (int slot = 0; slot <= kLastReadSlot; ++slot) {
                const std::optional<QString> value =
                    m_client.read(m_connection, m_group, m_items[size_t(slot)]);
                if (!value) {
                    reading.error = ReadingError::TagUnreadable;
                    say(QStringLiteral("Erro: ") + m_client.lastError());
                    break;
                }
                say(quoted(QStringLiteral("GetValue myitemdata%1").arg(slot)) +
                    QStringLiteral(" : valor retornado ") + *value);
                // A tag past the reading's end holds nothing, or 0 on a PLC whose tags are numbers:
                // neither adds a character. Anything else must be a character's code.
                const QString held = value->trimmed();
                if (held.isEmpty())
                    continue;
                bool isNumber = false;
                const int code = held.toInt(&isNumber);
                if (!isNumber || code < 0 || code > 0xFFFF) {
                    reading.error = ReadingError::TagUnreadable;
                    say(QStringLiteral("Erro: a tag %1 não tem o código de um caractere: %2")
                            .arg(slot)
                            .arg(held));
                    break;
                }
                if (code > 0)
                    reading.text += QChar(char16_t(code));
            }
            return reading;
        }
        if (!pause(kPollMs))
            return std::nullopt;
    }
}

bool AsuanSource::answer(const Reading&, const QString&, int, QString*) {
    return true; // the PLC hears the handshake, not an answer
}

bool AsuanSource::pause(int ms) {
    std::unique_lock lock(m_stopMutex);
    m_stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopped; });
    return !m_stopped;
}

void AsuanSource::stop() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stopped = true;
    }
    m_stopSignal.notify_all();
}

// The line is told the station is no longer free, then every tag, the group and the connection go.
void AsuanSource::close() {
    const int connection = m_connection.exchange(-1);
    if (connection == -1)
        return;
    m_client.write(connection, m_group, m_items[kWriteSlot], QStringLiteral("0"));
    for (const int item : m_items)
        if (item != -1)
            m_client.removeItem(connection, m_group, item);
    m_client.removeGroup(connection, m_group);
    m_client.disconnect(connection);
}
