// The library's C entry points: each finds its connection, takes the connection's lock, does the
// work through UaClient and turns any failure into -1 and a text for LastOPCError. No exception
// leaves this file.

#include "wt_client.h"

#include "connection.h"
#include "handle_tables.h"
#include "opc_error.h"
#include "status_text.h"
#include "value_text.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr size_t maxNameLength = 100;
constexpr size_t maxBrowsedNames = 100;
constexpr int16_t qualityGood = 192;
constexpr int16_t qualityBad = 0;

HandleTables& connections() {
    static HandleTables tables;
    return tables;
}

// Per thread, so a failure on the reading thread does not overwrite the main thread's reason.
thread_local std::string lastError;

std::string nameArgument(const char* text, const char* what) {
    if (!text)
        throw OpcError(std::string("Nome de ") + what + " ausente");
    // strnlen stops after 101 bytes, enough to tell a name of 100 from a longer one.
    const size_t length = strnlen(text, maxNameLength + 1);
    if (length > maxNameLength)
        throw OpcError(std::string("Nome de ") + what + " com mais de 100 caracteres");
    return std::string(text, length);
}

std::shared_ptr<Connection> findConnection(int32_t handle) {
    auto connection = connections().find(handle);
    if (!connection)
        throw OpcError("Conexão OPC inexistente: " + std::to_string(handle));
    return connection;
}

// The item must belong to the given group, not merely exist. The reference points into
// connection.items, so the caller holds the connection's lock while using it.
Connection::Item& findItem(Connection& connection, int32_t group, int32_t item) {
    const auto found = connection.items.find(item);
    if (found == connection.items.end() || found->second.group != group)
        throw OpcError("Item OPC inexistente: " + std::to_string(item) + " no grupo " +
                       std::to_string(group));
    return found->second;
}

// Runs `work`, returning its result, or `failed` with the reason kept for LastOPCError.
template <typename Work> auto guarded(int32_t failed, Work work) -> int32_t {
    // Cleared first, so a call that succeeds leaves no reason from an earlier one.
    lastError.clear();
    try {
        return work();
    } catch (const OpcError& error) {
        lastError = error.what();
    } catch (const std::bad_alloc&) {
        lastError = "Memória insuficiente no cliente OPC";
    } catch (const std::exception& error) {
        lastError = std::string("Erro interno do cliente OPC: ") + error.what();
    }
    return failed;
}

} // namespace

extern "C" {

int32_t ConnectOPC(const char* machine, const char* server, int32_t buffered) {
    (void)buffered; // every read asks the server for the current value
    return guarded(-1, [&] {
        // No other thread can reach the connection before add gives it a handle, so no lock is
        // taken. A failed connect throws past add, and no handle is used up.
        auto connection = std::make_shared<Connection>();
        connection->client.connect(machine ? nameArgument(machine, "máquina") : std::string(),
                                   nameArgument(server, "servidor"));
        return connections().add(std::move(connection));
    });
}

int32_t AddOPCGroup(int32_t connectionHandle, const char* group, int32_t updateRateMs, float deadBand) {
    // Reads go to the server on demand, so the rate and dead band have nothing to do.
    (void)updateRateMs;
    (void)deadBand;
    return guarded(-1, [&] {
        // Declared before the lock so that it is destroyed after it: if DisconnectOPC has
        // meanwhile dropped the table's pointer, this one may be the last, and the mutex must be
        // unlocked before it goes. The other calls that lock keep this order.
        auto connection = findConnection(connectionHandle);
        const std::string name = group ? nameArgument(group, "grupo") : std::string();
        std::lock_guard<std::mutex> lock(connection->mutex);
        // The lock must cover the next line too: the handle counts as taken only once it is in
        // groups.
        const int32_t handle = HandleTables::freeHandle(connection->groups);
        connection->groups[handle] = name;
        return handle;
    });
}

// Browses again on each call and replaces the list GetOPCItemName indexes, so an index belongs to
// the latest count. When the browse fails, an earlier list stays in place.
int32_t NumberOfOPCItems(int32_t connectionHandle) {
    return guarded(-1, [&] {
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        connection->browsedNames = connection->client.browseVariables(maxBrowsedNames);
        connection->browsed = true;
        return static_cast<int32_t>(connection->browsedNames.size());
    });
}

int32_t GetOPCItemName(int32_t connectionHandle, int32_t index, char* name, int32_t size) {
    return guarded(-1, [&] {
        if (!name || size <= 0)
            throw OpcError("Espaço para o nome do item OPC ausente");
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        // A caller may ask for names without counting them first; the list is then fetched here,
        // once.
        if (!connection->browsed) {
            connection->browsedNames = connection->client.browseVariables(maxBrowsedNames);
            connection->browsed = true;
        }
        if (index < 0 || static_cast<size_t>(index) >= connection->browsedNames.size())
            throw OpcError("Índice de item OPC fora da lista: " + std::to_string(index));
        const std::string text =
            ValueText::utf8ToLatin1(connection->browsedNames[static_cast<size_t>(index)]);
        // Keeps one byte for the terminator and cuts a longer name without an error: size 8 leaves
        // room for 7 bytes.
        const size_t length = std::min(text.size(), static_cast<size_t>(size - 1));
        std::memcpy(name, text.data(), length);
        name[length] = '\0';
        return 0;
    });
}

int32_t AddOPCItem(int32_t connectionHandle, int32_t group, const char* item) {
    return guarded(-1, [&] {
        const std::string text = nameArgument(item, "item");
        // The station names tags in Latin-1; the server's string ids are UTF-8.
        const auto node = NodeId::parse(ValueText::latin1ToUtf8(text));
        if (!node)
            throw OpcError("Nome de item OPC inválido: " + ValueText::latin1ToUtf8(text));
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (!connection->groups.count(group))
            throw OpcError("Grupo OPC inexistente: " + std::to_string(group));
        Connection::Item added;
        // Asked once here and kept for later writes. It throws for a node the server does not know
        // as a variable, so such an item gets no handle. A type of 0 is kept: that item can be
        // read but not written.
        added.type = connection->client.variableType(*node);
        added.node = *node;
        added.group = group;
        const int32_t handle = HandleTables::freeHandle(connection->items);
        connection->items[handle] = std::move(added);
        return handle;
    });
}

// Returns 0 even when the server's status is not good, so the caller has to look at quality as
// well. A value of an unsupported type fails before any output is filled. Text beyond 255 bytes is
// cut without an error.
int32_t ReadOPCItem(int32_t connectionHandle, int32_t group, int32_t item, WtValue* value, int64_t* fileTime,
                    int16_t* quality) {
    return guarded(-1, [&] {
        if (!value)
            throw OpcError("Espaço para o valor do item OPC ausente");
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        const Connection::Item& known = findItem(*connection, group, item);
        const UaClient::ItemValue read = connection->client.read(known.node);
        const auto text = ValueText::toText(read.value);
        if (!text)
            throw OpcError("O item OPC " + known.node.toString() + " tem um valor de tipo não suportado");
        const size_t length = std::min(text->size(), sizeof value->text - 1);
        std::memcpy(value->text, text->data(), length);
        value->text[length] = '\0';
        // Time and quality are optional outputs. The server's time stands in when the source sent
        // none; the result is 0 when both are missing.
        if (fileTime)
            *fileTime = read.sourceTime != 0 ? read.sourceTime : read.serverTime;
        if (quality)
            *quality = StatusText::isGood(read.status) ? qualityGood : qualityBad;
        return 0;
    });
}

// Turns 100 ns ticks since 1601 into days since 1899-12-30, with the time of day as the fraction.
// A fileTime of 0 gives -109205, which is 1601-01-01.
double ConvertFileTimeToVBDate(int64_t fileTime) {
    // FILETIME of 1899-12-30, day 0 of the date the station's database keeps.
    constexpr int64_t dayZero = 94353120000000000LL;
    constexpr double ticksPerDay = 864000000000.0;
    const double days = static_cast<double>(fileTime - dayZero) / ticksPerDay;
    if (days >= 0)
        return days;
    // Before day 0 the whole part counts days back and the fraction still counts the time of
    // day forward: 1899-12-29 06:00 is -1.25.
    const double whole = std::floor(days);
    // In that example days is -0.75, so whole is -1, time is 0.25 and the result is -1 - 0.25.
    const double time = days - whole;
    return time == 0 ? whole : whole - time;
}

int32_t WriteOPCItem(int32_t connectionHandle, int32_t group, int32_t item, const WtValue* value,
                     int32_t flags) {
    (void)flags; // every write waits for the server's answer
    return guarded(-1, [&] {
        if (!value)
            throw OpcError("Valor do item OPC ausente");
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        const Connection::Item& known = findItem(*connection, group, item);
        if (known.type == 0)
            throw OpcError("O item OPC " + known.node.toString() + " tem um tipo que não pode ser escrito");
        // The scan is bounded by the array, since the caller's text may fill all 256 bytes without
        // a terminator.
        const std::string text(value->text, strnlen(value->text, sizeof value->text));
        connection->client.write(known.node, known.type, text);
        return 0;
    });
}

// The handle leaves the table first, so later calls no longer find it; the lock then waits for a
// call already under way before the session is closed. An unknown handle is no error here.
void DisconnectOPC(int32_t connectionHandle) {
    guarded(0, [&] {
        auto connection = connections().remove(connectionHandle);
        if (connection) {
            std::lock_guard<std::mutex> lock(connection->mutex);
            connection->client.disconnect();
        }
        return 0;
    });
}

void RemoveOPCItem(int32_t connectionHandle, int32_t group, int32_t item) {
    guarded(0, [&] {
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        // Called for its check alone: it throws when the item is not in this group, so the erase
        // below cannot take another group's item.
        findItem(*connection, group, item);
        connection->items.erase(item);
        return 0;
    });
}

void RemoveOPCGroup(int32_t connectionHandle, int32_t group) {
    guarded(0, [&] {
        auto connection = findConnection(connectionHandle);
        std::lock_guard<std::mutex> lock(connection->mutex);
        if (!connection->groups.erase(group))
            throw OpcError("Grupo OPC inexistente: " + std::to_string(group));
        // The group's items go with it.
        for (auto it = connection->items.begin(); it != connection->items.end();)
            it = it->second.group == group ? connection->items.erase(it) : std::next(it);
        return 0;
    });
}

// The pointer refers to this thread's own string and holds until the next guarded call on the
// thread, so a caller that needs the text longer copies it.
const char* LastOPCError(void) {
    return lastError.c_str();
}

} // extern "C"
