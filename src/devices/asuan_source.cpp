#include "asuan_source.h"

#include "device_messages.h"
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
    if (m_link)
        m_link->changed = nullptr; // nobody to tell any more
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
// recorded (through startUpFailed, not the error text); without the library each call fails. A
// tag server that does not answer is no failure of the set-up: it is tried again while the cycle
// runs.
bool AsuanSource::open(const LineSettings& line, QString*) {
    m_link = std::make_unique<LinkSupervisor>(QStringLiteral("CLP"));
    reportChangesOf(*m_link);
    QString why;
    if (!m_client.load(m_libraryFolder, &why))
        fail(StartUpFailure::TagNames, why);
    m_tags = tagNames(line);
    if (m_client.isLoaded() && m_tags.server.trimmed().isEmpty()) {
        // A line without its tag server's name: the set-up fails, and so does every tag.
        fail(StartUpFailure::ConnectionRefused, QStringLiteral("servidor de tags não parametrizado"));
        registerItems(true);
        return true;
    }
    connectAndRegister(true);
    return true;
}

bool AsuanSource::connectAndRegister(bool settingUp) {
    std::lock_guard lock(m_handlesMutex);
    disconnectLocked();
    if (m_closed)
        return false;
    const int connection = m_client.connect(m_tags.server);
    if (connection == -1) {
        const QString why = m_client.lastError();
        if (!m_client.isLoaded()) {
            // Nothing can be called: the connection and every tag fail as the set-up tries them.
            fail(StartUpFailure::Connection, why);
            registerItems(settingUp);
            return false;
        }
        const QString reason = QStringLiteral("servidor de tags %1 não responde%2")
                                   .arg(m_tags.server, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        if (settingUp && warn)
            warn(devicemessages::portMissing(m_tags.server));
        m_link->down(reason);
        return false;
    }
    m_connection = connection;
    m_group = m_client.addGroup(connection);
    if (m_group == -1) {
        const QString why = m_client.lastError();
        disconnectLocked();
        if (settingUp)
            fail(StartUpFailure::Connection, why);
        m_link->down(QStringLiteral("servidor de tags %1: %2").arg(m_tags.server, why));
        return false;
    }
    // The server's items, at most 100: only their count and names are asked for.
    const int offered = std::min(m_client.itemCount(connection), 100);
    for (int i = 0; i < offered; ++i)
        m_client.itemName(connection, i);
    registerItems(settingUp);
    // The line hears again how the station stands. The link counts as up once the identifier
    // has been read.
    if (m_handshake != -1 && m_items[kWriteSlot] != -1)
        m_client.write(m_connection, m_group, m_items[kWriteSlot], QString::number(m_handshake));
    return true;
}

void AsuanSource::registerItems(bool settingUp) {
    addItem(m_tags.write, kWriteSlot, settingUp);
    addItem(m_tags.identifier, kIdentifierSlot, settingUp);
    for (int slot = 0; slot <= kLastReadSlot; ++slot)
        addItem(m_tags.read + QStringLiteral("[%1]").arg(slot), slot, settingUp);
}

void AsuanSource::disconnectLocked() {
    const int connection = std::exchange(m_connection, -1);
    if (connection != -1) {
        for (int& item : m_items)
            if (item != -1)
                m_client.removeItem(connection, m_group, item);
        if (m_group != -1)
            m_client.removeGroup(connection, m_group);
        m_client.disconnect(connection);
    }
    m_group = -1;
    m_items.fill(-1);
}

void AsuanSource::reconnectWhenDue() {
    if (m_link && m_link->attemptDue())
        connectAndRegister(false);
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

void AsuanSource::addItem(const QString& name, int slot, bool settingUp) {
    const int item = m_client.addItem(m_connection, m_group, name);
    if (item == -1) {
        const QString detail = QStringLiteral("%1: %2").arg(name, m_client.lastError());
        if (settingUp)
            fail(StartUpFailure::Tag, detail);
        else
            say(QStringLiteral("Erro: ") + detail);
        return;
    }
    m_items[size_t(slot)] = item;
}

void AsuanSource::write(const QString& value) {
    std::lock_guard lock(m_handlesMutex);
    m_handshake = value.toInt();
    if (m_connection == -1 || m_items[kWriteSlot] == -1)
        return; // said again when the connection comes back
    if (!m_client.write(m_connection, m_group, m_items[kWriteSlot], value))
        say(QStringLiteral("Erro ao escrever %1 na tag ERP disponível: %2").arg(value, m_client.lastError()));
}

void AsuanSource::handshake(bool stationFree) {
    write(stationFree ? QStringLiteral("1") : QStringLiteral("0"));
}

std::optional<ReadingSource::Reading> AsuanSource::next() {
    for (;;) {
        if (!pause(0))
            return std::nullopt;
        reconnectWhenDue();
        int connection = -1, group = -1;
        std::array<int, kIdentifierSlot + 1> items;
        {
            std::lock_guard lock(m_handlesMutex);
            connection = m_connection;
            group = m_group;
            items = m_items;
        }
        // The poll's lines are written when the identifier changes, not on every poll.
        const bool connected = connection != -1;
        const std::optional<QString> identifier =
            connected ? m_client.read(connection, group, items[kIdentifierSlot]) : std::nullopt;
        if (!identifier) {
            m_lastPollSaid.clear();
            const QString why = m_client.lastError();
            // The connection is made again, with the back-off, until the identifier answers.
            if (connected)
                m_link->down(QStringLiteral("a tag identificadora não pôde ser lida: ") + why);
            if (!m_identifierFailing) {
                m_identifierFailing = true;
                say(QStringLiteral("Erro ao ler a tag identificadora: ") + why);
                // A PLC that stops answering is one rejection, not one per poll; a server that
                // was not there to begin with has read no box.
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
        m_link->up();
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
        // already at the first poll is not. The identifier's last value outlives a lost
        // connection, so a box presented meanwhile is still taken, and one taken is not again.
        if (*identifier == u"1" && m_previousIdentifier == u"0") {
            m_previousIdentifier = QStringLiteral("1");
            say(QStringLiteral("GetValue Posições 0 - 31"));
            say(QStringLiteral("vDTRAnterior = 1"));
            return readBox(connection, group, items);
        }
        if (!pause(kPollMs))
            return std::nullopt;
    }
}

ReadingSource::Reading AsuanSource::readBox(int connection, int group,
                                            const std::array<int, kIdentifierSlot + 1>& items) {
    Reading reading;
    for (int slot = 0; slot <= kLastReadSlot; ++slot) {
        const std::optional<QString> value = m_client.read(connection, group, items[size_t(slot)]);
        if (!value) {
            reading.error = ReadingError::TagUnreadable;
            say(QStringLiteral("Erro: ") + m_client.lastError());
            break;
        }
        say(quoted(QStringLiteral("GetValue myitemdata%1").arg(slot)) + QStringLiteral(" : valor retornado ") +
            *value);
        // A tag whose text is empty adds nothing; any other must hold a character's code, 0
        // included, so that every later character keeps its position.
        const QString held = value->trimmed();
        if (held.isEmpty())
            continue;
        bool isNumber = false;
        const int code = held.toInt(&isNumber);
        if (!isNumber || code < 0 || code > 0xFFFF) {
            reading.error = ReadingError::TagUnreadable;
            say(QStringLiteral("Erro: a tag %1 não tem o código de um caractere: %2").arg(slot).arg(held));
            break;
        }
        reading.text += QChar(char16_t(code));
    }
    // The tags past the reading's end hold 0 on a PLC whose tags are numbers: they are not part
    // of the reading.
    while (reading.text.endsWith(QChar(u'\0')))
        reading.text.chop(1);
    return reading;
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
    {
        std::lock_guard lock(m_handlesMutex);
        m_closed = true;
        if (m_connection != -1 && m_items[kWriteSlot] != -1)
            m_client.write(m_connection, m_group, m_items[kWriteSlot], QStringLiteral("0"));
        disconnectLocked();
    }
    if (m_link)
        m_link->retire();
}
