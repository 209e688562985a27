#pragma once

#include <QString>
#include <mutex>
#include <optional>

// The station's side of the OPC client library (libWTClient.so) that reaches a line's PLC tags:
// the library loaded at run time from a folder, its entry points found by name, and each call on
// it made one at a time (the cycle reads on its thread while the handshake writes on the main
// thread). Without a loaded library every call fails.
class OpcClient {
public:
    // The library's file name on this platform.
    static QString libraryFileName();

    OpcClient() = default;
    ~OpcClient(); // disconnects and unloads
    OpcClient(const OpcClient&) = delete;
    OpcClient& operator=(const OpcClient&) = delete;

    // Loads the library from `folder`. False, with the reason in Portuguese in `error`, when the
    // file is missing, cannot be loaded or lacks an entry point.
    bool load(const QString& folder, QString* error);
    bool isLoaded() const;

    // -1 on failure, as the library's own handles.
    int connect(const QString& server);
    int addGroup(int connection);
    int itemCount(int connection);
    QString itemName(int connection, int index); // empty on failure
    int addItem(int connection, int group, const QString& name);
    // The item's value as text; nullopt when the read fails.
    std::optional<QString> read(int connection, int group, int item);
    bool write(int connection, int group, int item, const QString& value);
    void removeItem(int connection, int group, int item);
    void removeGroup(int connection, int group);
    void disconnect(int connection);
    // Why the library's last call failed (empty when it does not say).
    QString lastError();

private:
    struct EntryPoints;

    mutable std::mutex m_mutex; // one call on the library at a time
    void* m_handle = nullptr;
    EntryPoints* m_entries = nullptr;
};
