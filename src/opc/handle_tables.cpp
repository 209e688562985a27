#include "handle_tables.h"

#include "connection.h"

int32_t HandleTables::add(std::shared_ptr<Connection> connection) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int32_t handle = freeHandle(m_connections);
    m_connections[handle] = std::move(connection);
    return handle;
}

std::shared_ptr<Connection> HandleTables::find(int32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_connections.find(handle);
    return found == m_connections.end() ? nullptr : found->second;
}

std::shared_ptr<Connection> HandleTables::remove(int32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_connections.find(handle);
    if (found == m_connections.end())
        return nullptr;
    auto connection = std::move(found->second);
    m_connections.erase(found);
    return connection;
}
