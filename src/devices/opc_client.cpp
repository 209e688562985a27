#include "opc_client.h"

#include "wt_client.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

namespace {

// The longest name the library takes, without its terminating zero.
constexpr int kNameLength = 100;

QByteArray nameBytes(const QString& name) {
    return name.toLatin1().left(kNameLength);
}

} // namespace

struct OpcClient::EntryPoints {
    decltype(&ConnectOPC) connect = nullptr;
    decltype(&AddOPCGroup) addGroup = nullptr;
    decltype(&NumberOfOPCItems) itemCount = nullptr;
    decltype(&GetOPCItemName) itemName = nullptr;
    decltype(&AddOPCItem) addItem = nullptr;
    decltype(&ReadOPCItem) read = nullptr;
    decltype(&ConvertFileTimeToVBDate) fileTimeToDate = nullptr;
    decltype(&WriteOPCItem) write = nullptr;
    decltype(&DisconnectOPC) disconnect = nullptr;
    decltype(&RemoveOPCItem) removeItem = nullptr;
    decltype(&RemoveOPCGroup) removeGroup = nullptr;
    decltype(&LastOPCError) lastError = nullptr; // our own; optional
};

QString OpcClient::libraryFileName() {
    return QStringLiteral("libWTClient.so");
}

OpcClient::~OpcClient() {
    std::lock_guard lock(m_mutex);
    delete m_entries;
    if (m_handle)
        ::dlclose(m_handle);
}

bool OpcClient::load(const QString& folder, QString* error) {
    std::lock_guard lock(m_mutex);
    if (m_handle)
        return true;
    const QString path = QDir(folder).filePath(libraryFileName());
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("Ocorreu uma falha na carga da biblioteca dinâmica \"%1\"!")
                     .arg(libraryFileName());
        return false;
    }
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *error = QString::fromLocal8Bit(::dlerror());
        return false;
    }
    auto entries = new EntryPoints;
    QStringList missing;
    const auto resolve = [&](auto& function, const char* name, bool required = true) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
        if (!function && required)
            missing << QString::fromLatin1(name);
    };
    resolve(entries->connect, "ConnectOPC");
    resolve(entries->addGroup, "AddOPCGroup");
    resolve(entries->itemCount, "NumberOfOPCItems");
    resolve(entries->itemName, "GetOPCItemName");
    resolve(entries->addItem, "AddOPCItem");
    resolve(entries->read, "ReadOPCItem");
    resolve(entries->fileTimeToDate, "ConvertFileTimeToVBDate");
    resolve(entries->write, "WriteOPCItem");
    resolve(entries->disconnect, "DisconnectOPC");
    resolve(entries->removeItem, "RemoveOPCItem");
    resolve(entries->removeGroup, "RemoveOPCGroup");
    resolve(entries->lastError, "LastOPCError", false);
    if (!missing.isEmpty()) {
        delete entries;
        ::dlclose(handle);
        *error = QStringLiteral("a biblioteca %1 não tem %2")
                     .arg(libraryFileName(), missing.join(QStringLiteral(", ")));
        return false;
    }
    m_handle = handle;
    m_entries = entries;
    return true;
}

bool OpcClient::isLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_entries != nullptr;
}

int OpcClient::connect(const QString& server) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return -1;
    // Buffered reads, as the station has always asked (-1: true).
    return m_entries->connect("", nameBytes(server).constData(), -1);
}

int OpcClient::addGroup(int connection) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return -1;
    return m_entries->addGroup(connection, "", 0, 0.0f);
}

int OpcClient::itemCount(int connection) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return -1;
    return m_entries->itemCount(connection);
}

QString OpcClient::itemName(int connection, int index) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return QString();
    char name[kNameLength + 1] = {};
    if (m_entries->itemName(connection, index, name, kNameLength) < 0)
        return QString();
    name[kNameLength] = '\0';
    return QString::fromLatin1(name);
}

int OpcClient::addItem(int connection, int group, const QString& name) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return -1;
    return m_entries->addItem(connection, group, nameBytes(name).constData());
}

std::optional<QString> OpcClient::read(int connection, int group, int item) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return std::nullopt;
    WtValue value = {};
    int64_t timeStamp = 0;
    int16_t quality = 0;
    if (m_entries->read(connection, group, item, &value, &timeStamp, &quality) < 0)
        return std::nullopt;
    m_entries->fileTimeToDate(timeStamp); // the date is not used
    value.text[sizeof value.text - 1] = '\0';
    return QString::fromLatin1(value.text);
}

bool OpcClient::write(int connection, int group, int item, const QString& value) {
    std::lock_guard lock(m_mutex);
    if (!m_entries)
        return false;
    WtValue tag = {};
    const QByteArray bytes = value.toLatin1().left(int(sizeof tag.text) - 1);
    std::memcpy(tag.text, bytes.constData(), size_t(bytes.size()));
    return m_entries->write(connection, group, item, &tag, 0) >= 0;
}

void OpcClient::removeItem(int connection, int group, int item) {
    std::lock_guard lock(m_mutex);
    if (m_entries)
        m_entries->removeItem(connection, group, item);
}

void OpcClient::removeGroup(int connection, int group) {
    std::lock_guard lock(m_mutex);
    if (m_entries)
        m_entries->removeGroup(connection, group);
}

void OpcClient::disconnect(int connection) {
    std::lock_guard lock(m_mutex);
    if (m_entries)
        m_entries->disconnect(connection);
}

QString OpcClient::lastError() {
    std::lock_guard lock(m_mutex);
    if (!m_entries || !m_entries->lastError)
        return QString();
    const char* text = m_entries->lastError();
    return text ? QString::fromUtf8(text) : QString();
}
