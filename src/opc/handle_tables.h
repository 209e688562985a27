#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

struct Connection;

// The library's open connections by handle. Handles are the smallest free positive integers,
// so a station that connects and disconnects all day does not run them up. A connection is
// held by shared pointer: a call that found it keeps it alive while another thread removes it.
class HandleTables {
public:
    int32_t add(std::shared_ptr<Connection> connection);
    std::shared_ptr<Connection> find(int32_t handle) const;
    std::shared_ptr<Connection> remove(int32_t handle);

    // The smallest positive key that `table` does not use.
    template <typename Value> static int32_t freeHandle(const std::map<int32_t, Value>& table) {
        int32_t handle = 1;
        for (const auto& entry : table) {
            if (entry.first != handle)
                break;
            ++handle;
        }
        return handle;
    }

private:
    mutable std::mutex m_mutex;
    std::map<int32_t, std::shared_ptr<Connection>> m_connections;
};
