// A stand-in for the OPC client library, built as libWTClient.so in a folder of the tests: a PLC
// whose tags live in memory. The test sets tag values and reads back what the station wrote
// through the extra Fake* entry points; only tags the test has set exist.
#include "wt_client.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex mutex;
std::map<std::string, std::string> tags; // node → value
std::map<std::string, bool> unreadable;  // node → reads fail
std::vector<std::string> items;          // item handle - 1 → node
std::map<std::string, std::vector<std::string>> written;
std::map<std::string, int> reads; // node → reads asked for
std::string lastError;

const std::string* nodeOf(int32_t item) {
    if (item < 1 || size_t(item) > items.size())
        return nullptr;
    return &items[size_t(item) - 1];
}

} // namespace

int32_t ConnectOPC(const char*, const char* server, int32_t) {
    std::lock_guard lock(mutex);
    if (!server || !*server) {
        lastError = "servidor não informado";
        return -1;
    }
    return 1;
}
int32_t AddOPCGroup(int32_t connection, const char*, int32_t, float) {
    return connection == 1 ? 1 : -1;
}
int32_t NumberOfOPCItems(int32_t) {
    std::lock_guard lock(mutex);
    return int32_t(tags.size());
}
int32_t GetOPCItemName(int32_t, int32_t index, char* name, int32_t size) {
    std::lock_guard lock(mutex);
    if (index < 0 || size_t(index) >= tags.size() || size <= 0)
        return -1;
    auto it = tags.begin();
    std::advance(it, index);
    std::strncpy(name, it->first.c_str(), size_t(size - 1));
    name[size - 1] = '\0';
    return 0;
}
int32_t AddOPCItem(int32_t connection, int32_t, const char* item) {
    std::lock_guard lock(mutex);
    if (connection != 1 || !tags.count(item)) {
        lastError = std::string("nó desconhecido: ") + item;
        return -1;
    }
    items.push_back(item);
    return int32_t(items.size());
}
int32_t ReadOPCItem(int32_t connection, int32_t, int32_t item, WtValue* value, int64_t* time,
                    int16_t* quality) {
    std::lock_guard lock(mutex);
    const std::string* node = nodeOf(item);
    if (node)
        ++reads[*node];
    if (connection != 1 || !node || unreadable[*node]) {
        lastError = "leitura recusada";
        return -1;
    }
    std::strncpy(value->text, tags[*node].c_str(), sizeof value->text - 1);
    *time = 0;
    *quality = 192;
    return 0;
}
double ConvertFileTimeToVBDate(int64_t) {
    return 0;
}
int32_t WriteOPCItem(int32_t connection, int32_t, int32_t item, const WtValue* value, int32_t) {
    std::lock_guard lock(mutex);
    const std::string* node = nodeOf(item);
    if (connection != 1 || !node)
        return -1;
    tags[*node] = value->text;
    written[*node].push_back(value->text);
    return 0;
}
void DisconnectOPC(int32_t) {}
void RemoveOPCItem(int32_t, int32_t, int32_t) {}
void RemoveOPCGroup(int32_t, int32_t) {}
const char* LastOPCError() {
    std::lock_guard lock(mutex);
    return lastError.c_str();
}

// The test's side.
extern "C" {
WT_CLIENT_EXPORT void FakeReset() {
    std::lock_guard lock(mutex);
    tags.clear();
    unreadable.clear();
    items.clear();
    written.clear();
    reads.clear();
}
WT_CLIENT_EXPORT void FakeSet(const char* node, const char* value) {
    std::lock_guard lock(mutex);
    tags[node] = value;
}
WT_CLIENT_EXPORT void FakeUnreadable(const char* node, int fails) {
    std::lock_guard lock(mutex);
    unreadable[node] = fails != 0;
}
WT_CLIENT_EXPORT int32_t FakeReads(const char* node) {
    std::lock_guard lock(mutex);
    return reads[node];
}
// The values written to `node`, in order, joined by commas, into `out`.
WT_CLIENT_EXPORT void FakeWritten(const char* node, char* out, int32_t size) {
    std::lock_guard lock(mutex);
    std::string joined;
    for (const std::string& value : written[node])
        joined += (joined.empty() ? "" : ",") + value;
    std::strncpy(out, joined.c_str(), size_t(size - 1));
    out[size - 1] = '\0';
}
}
