#pragma once

#include "binary_writer.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One TCP connection to the tag server and the unsecured channel over it: the Hello handshake,
// the channel's token (issued, then renewed before it runs out), message chunks both ways,
// request ids and sequence numbers. Not thread-safe: its client serializes the calls.
// Every wait on the network is bounded; a failure throws OpcError and marks the channel broken.
class SecureChannel {
public:
    static constexpr int timeoutMs = 5000;

    SecureChannel() = default;
    ~SecureChannel();
    SecureChannel(const SecureChannel&) = delete;
    SecureChannel& operator=(const SecureChannel&) = delete;

    void open(const std::string& host, const std::string& port, const std::string& endpointUrl);
    // Sends one service request (its encoding id first) and returns the response body, which
    // starts with the response's encoding id.
    std::vector<uint8_t> call(const std::vector<uint8_t>& request);
    // Says goodbye to the server when it still listens, and closes the socket.
    void close();
    bool isBroken() const { return m_broken; }

    // The first message on a new connection.
    static std::vector<uint8_t> helloMessage(const std::string& endpointUrl);
    // The request header of a service call with the session's token.
    static void writeRequestHeader(BinaryWriter& out, const class NodeId& token, uint32_t handle);

private:
    struct Message {
        std::string type;
        std::vector<uint8_t> body; // after the message and security headers
    };

    void connectSocket(const std::string& host, const std::string& port);
    void openToken(bool renew);
    void sendChunks(const char* type, const std::vector<uint8_t>& body, uint32_t requestId);
    Message receive(uint32_t requestId);
    void receiveExactly(uint8_t* data, size_t size, std::chrono::steady_clock::time_point deadline);
    void sendAll(const uint8_t* data, size_t size);
    [[noreturn]] void fail(const std::string& text);

    int m_socket = -1;
    bool m_broken = false;
    std::string m_endpointUrl;
    uint32_t m_sendChunkSize = 8192; // the server's receive buffer
    uint32_t m_channelId = 0;
    uint32_t m_tokenId = 0;
    uint32_t m_sequenceNumber = 0;
    uint32_t m_requestId = 0;
    std::chrono::steady_clock::time_point m_tokenRenewAt;
};
