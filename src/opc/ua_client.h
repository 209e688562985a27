#pragma once

#include "binary_reader.h"
#include "node_id.h"
#include "secure_channel.h"
#include "variant.h"

#include <cstdint>
#include <string>
#include <vector>

// A session with one tag server: connects (channel, session, anonymous activation), lists the
// server's variables, reads and writes values, and closes. Not thread-safe: each connection's
// caller holds its lock. Failures throw OpcError with the operator's text.
class UaClient {
public:
    struct ItemValue {
        Variant value;
        uint32_t status = 0;
        int64_t sourceTime = 0; // 100 ns since 1601-01-01 UTC, 0 when the server sent none
        int64_t serverTime = 0;
    };

    UaClient() = default;
    ~UaClient();
    UaClient(const UaClient&) = delete;
    UaClient& operator=(const UaClient&) = delete;

    // `server` is "opc.tcp://host:port"; `machine` stands in for a missing host.
    void connect(const std::string& machine, const std::string& server);
    void disconnect();

    // The node ids of the variables below the Objects folder, at most `limit` of them.
    std::vector<std::string> browseVariables(size_t limit);
    // The built-in type a value written to the node must have; throws when the node is not a
    // variable the server knows. 0 when the type is not one we can write.
    uint8_t variableType(const NodeId& node);
    ItemValue read(const NodeId& node);
    void write(const NodeId& node, uint8_t type, const std::string& text);

private:
    struct Reference {
        NodeId node;
        uint32_t nodeClass;
    };

    // Sends a request and positions a reader after the response header, checking that the answer
    // is the expected response and not a fault.
    BinaryReader call(const BinaryWriter& request, uint32_t expectedResponseId);
    void startRequest(BinaryWriter& request, uint32_t requestId);
    std::string anonymousPolicy(BinaryReader& endpoints);
    std::string endpointsPolicy();
    std::vector<Reference> readBrowseResult(BinaryReader& reader, std::vector<uint8_t>* continuation);

    SecureChannel m_channel;
    std::string m_endpointUrl;
    NodeId m_authenticationToken;
    uint32_t m_requestHandle = 0;
    std::vector<uint8_t> m_response; // the body the last reader reads from
    bool m_sessionOpen = false;
};
