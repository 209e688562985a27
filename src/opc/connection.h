#pragma once

#include "node_id.h"
#include "ua_client.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// What the library keeps for one ConnectOPC: the session, the groups and items the station
// added on it, and the names the last browse found. `mutex` serializes every call on it.
struct Connection {
    struct Item {
        NodeId node;
        uint8_t type = 0; // the built-in type writes are converted to
        int32_t group = 0;
    };

    std::mutex mutex;
    UaClient client;
    std::map<int32_t, std::string> groups;
    std::map<int32_t, Item> items;
    std::vector<std::string> browsedNames;
    bool browsed = false;
};
