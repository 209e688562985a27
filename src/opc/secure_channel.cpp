/*
 * Carries service requests and their answers over one TCP socket. open connects, exchanges Hello
 * and Acknowledge and obtains the first token; after that, call renews the token when it is due,
 * sends the request and waits for the answer with the same request id. sendChunks and receive
 * split and join the messages, on top of sendAll and receiveExactly, which move plain bytes.
 * Failures found on the way go through fail, which closes the socket and leaves the channel
 * broken, so that later calls are refused.
 */
#include "secure_channel.h"

#include "binary_reader.h"
#include "node_id.h"
#include "opc_error.h"
#include "status_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The smallest buffer a server must accept: larger answers come in chunks, which keeps the
// reassembly path in daily use rather than only on the rare big browse.
constexpr uint32_t receiveBufferSize = 8192;
// Announced to the server in the Hello, and applied in receive both to a single chunk and to the
// joined answer.
constexpr uint32_t maxMessageSize = 16 * 1024 * 1024;
constexpr uint32_t defaultLifetimeMs = 600000;

// Ten minutes unless WT_OPC_TOKEN_LIFETIME_MS says otherwise (a plant's server that insists on
// short tokens, or a test that wants to see one renewed).
uint32_t requestedLifetimeMs() {
    const char* text = std::getenv("WT_OPC_TOKEN_LIFETIME_MS");
    // Text that does not start with a number reads as 0 and, like "500", falls outside the
    // accepted range, so the default of 600000 ms is used.
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value >= 1000 && value <= 3600000 ? static_cast<uint32_t>(value) : defaultLifetimeMs;
}
constexpr const char* policyNone = "http://opcfoundation.org/UA/SecurityPolicy#None";
constexpr uint32_t openChannelRequestId = 446;
constexpr uint32_t openChannelResponseId = 449;
constexpr uint32_t closeChannelRequestId = 452;

// Never negative: poll takes a negative timeout as "wait forever", so a deadline already passed
// must give 0.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Writes eight bytes: three of type, one chunk mark and the size at offset 4, where the callers
// patch it.
void writeMessageHeader(BinaryWriter& out, const char* type, char chunk) {
    out.writeRaw(reinterpret_cast<const uint8_t*>(type), 3);
    out.writeByte(static_cast<uint8_t>(chunk));
    out.writeUInt32(0); // size, patched when the chunk is complete
}

} // namespace

// Only releases the descriptor; the closing message to the server is sent by close().
SecureChannel::~SecureChannel() {
    if (m_socket >= 0)
        ::close(m_socket);
}

void SecureChannel::writeRequestHeader(BinaryWriter& out, const NodeId& token, uint32_t handle) {
    out.writeNodeId(token);
    // Microseconds times 10 are units of 100 ns: one second is 1000000 us, or 10000000 units.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // DateTime counts 100 ns from 1601-01-01; the Unix epoch is 11644473600 s later.
    out.writeInt64(std::chrono::duration_cast<std::chrono::microseconds>(now).count() * 10 +
                   116444736000000000LL);
    out.writeUInt32(handle);
    out.writeUInt32(0); // no diagnostics
    out.writeNullString();
    // The server is told the same limit that receive waits for the answer.
    out.writeUInt32(timeoutMs);
    out.writeNodeId(NodeId()); // no additional header
    out.writeByte(0);
}

// A half-read or half-sent message leaves no known position in the byte stream, so the connection
// is given up whole. Setting m_socket to -1 keeps close() and the destructor from closing a
// descriptor number that may already belong to something else.
void SecureChannel::fail(const std::string& text) {
    m_broken = true;
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    throw OpcError(text);
}

void SecureChannel::connectSocket(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0 || !addresses)
        fail("Servidor OPC não encontrado: " + host);
    std::string reason = "sem endereço";
    // The addresses are tried in the order given, each with its own timeout; the first that
    // connects wins, and `reason` keeps the error of the last one that did not.
    for (addrinfo* a = addresses; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // A non-blocking connect, so an unreachable host costs at most the timeout.
        const int flags = fcntl(fd, F_GETFL);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, timeoutMs);
                socklen_t length = sizeof error;
                // A socket also turns writable when its connect fails, so the real outcome has to
                // be read from SO_ERROR.
                if (ready <= 0)
                    error = ETIMEDOUT;
                else
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        if (error == 0) {
            // Back to the flags it had before: only the connect is done in non-blocking mode.
            fcntl(fd, F_SETFL, flags);
            m_socket = fd;
            break;
        }
        reason = std::strerror(error);
        ::close(fd);
    }
    // Freed before the check below, because fail throws and would leave the list allocated.
    freeaddrinfo(addresses);
    if (m_socket < 0)
        fail("Não foi possível conectar ao servidor OPC " + host + ":" + port + " (" + reason + ")");
}

std::vector<uint8_t> SecureChannel::helloMessage(const std::string& endpointUrl) {
    BinaryWriter hello;
    writeMessageHeader(hello, "HEL", 'F');
    hello.writeUInt32(0); // protocol version
    hello.writeUInt32(receiveBufferSize);
    hello.writeUInt32(receiveBufferSize);
    hello.writeUInt32(maxMessageSize);
    hello.writeUInt32(0); // any number of chunks
    hello.writeString(endpointUrl);
    // The size counts the eight header bytes too, so it is the length of the whole message.
    hello.patchUInt32(4, static_cast<uint32_t>(hello.size()));
    return hello.bytes();
}

void SecureChannel::open(const std::string& host, const std::string& port, const std::string& endpointUrl) {
    m_endpointUrl = endpointUrl;
    connectSocket(host, port);

    const std::vector<uint8_t> hello = helloMessage(endpointUrl);
    sendAll(hello.data(), hello.size());

    // The id does not matter here: receive returns an ACK before it compares request ids.
    Message acknowledge = receive(0);
    if (acknowledge.type != "ACK")
        fail("O servidor OPC não respondeu ao início da conexão");
    BinaryReader reader(acknowledge.body);
    reader.readUInt32(); // protocol version
    // The server's receive buffer bounds every chunk we send it.
    const uint32_t serverReceiveBuffer = reader.readUInt32();
    // An answer of 65536 raises the chunk size to that; a value under 8192 leaves the default in
    // place.
    if (serverReceiveBuffer >= 8192)
        m_sendChunkSize = serverReceiveBuffer;
    openToken(false);
}

// Issues the first token or renews the current one. Either way the answer's channel id and token
// id replace the stored ones, and sendChunks puts them in the messages that follow.
void SecureChannel::openToken(bool renew) {
    BinaryWriter request;
    request.writeNodeId(NodeId(0, openChannelRequestId));
    writeRequestHeader(request, NodeId(), 0);
    request.writeUInt32(0);            // protocol version
    request.writeInt32(renew ? 1 : 0); // issue or renew
    request.writeInt32(1);             // no signing, no encryption
    request.writeByteString({});       // no nonce without security
    const uint32_t requestedMs = requestedLifetimeMs();
    request.writeUInt32(requestedMs);
    const uint32_t requestId = ++m_requestId;
    sendChunks("OPN", request.bytes(), requestId);

    Message response = receive(requestId);
    if (response.type != "OPN")
        fail("O servidor OPC não abriu o canal de comunicação");
    BinaryReader reader(response.body);
    // From here the fields are read strictly in the order they were sent; those not needed are
    // still read, to reach the ones after them.
    const NodeId typeId = reader.readNodeId();
    reader.readInt64(); // response timestamp
    reader.readUInt32();
    const uint32_t result = reader.readUInt32();
    if (typeId != NodeId(0, openChannelResponseId) || !StatusText::isGood(result))
        fail("O servidor OPC recusou o canal de comunicação: " + StatusText::describe(result));
    reader.skipDiagnosticInfo();
    reader.skipStringArray();
    reader.skipExtensionObject();
    reader.readUInt32(); // server protocol version
    m_channelId = reader.readUInt32();
    m_tokenId = reader.readUInt32();

    reader.readInt64(); // created at
    // With a lifetime of 0 the renewal would be due at once on each call, so the requested one
    // stands in. For 600000 ms the renewal falls due after 450000 ms; the 3ull makes the product
    // 64 bits wide.
    uint32_t lifetimeMs = reader.readUInt32();
    if (lifetimeMs == 0)
        lifetimeMs = requestedMs;
    // Renew at three quarters of the lifetime, well before the server drops the token.
    m_tokenRenewAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifetimeMs * 3ull / 4);
}

// Renewal has no timer of its own: it happens here, before the request is sent, so an idle channel
// renews only at its next call.
std::vector<uint8_t> SecureChannel::call(const std::vector<uint8_t>& request) {
    if (m_broken || m_socket < 0)
        throw OpcError("A conexão com o servidor OPC foi perdida");
    if (std::chrono::steady_clock::now() >= m_tokenRenewAt)
        openToken(true);
    // Taken after the renewal, which uses up an id itself. On a new channel the token request has
    // id 1 and the first service request id 2.
    const uint32_t requestId = ++m_requestId;
    sendChunks("MSG", request, requestId);
    Message response = receive(requestId);
    if (response.type != "MSG")
        fail("Resposta inesperada do servidor OPC");
    // The body is a member of a local, which return would copy without the explicit move.
    return std::move(response.body);
}

// May be called again, or after a failure: with the socket already closed there is nothing to do.
// No answer to the closing message is awaited.
void SecureChannel::close() {
    if (m_socket < 0)
        return;
    if (!m_broken) {
        try {
            BinaryWriter request;
            request.writeNodeId(NodeId(0, closeChannelRequestId));
            writeRequestHeader(request, NodeId(), 0);
            sendChunks("CLO", request.bytes(), ++m_requestId);
        } catch (const OpcError&) {
            // The server went away first: nothing left to close but the socket.
        }
    }
    // A failed send above has already closed the socket in fail, hence the second check.
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_broken = true;
}

void SecureChannel::sendChunks(const char* type, const std::vector<uint8_t>& body, uint32_t requestId) {
    // Messages that open or renew the token name the security policy in their header; the others
    // carry the token id in that place.
    const bool asymmetric = std::strcmp(type, "OPN") == 0;
    size_t offset = 0;
    // The body is tested after the chunk is sent, so an empty one still goes out as a single final
    // chunk.
    do {
        BinaryWriter chunk;
        writeMessageHeader(chunk, type, 'C');
        chunk.writeUInt32(m_channelId);
        if (asymmetric) {
            chunk.writeString(policyNone);
            chunk.writeByteString({}); // no certificate
            chunk.writeByteString({}); // no thumbprint
        } else {
            chunk.writeUInt32(m_tokenId);
        }
        // Each chunk takes a new sequence number, while all chunks of one message share the
        // request id.
        chunk.writeUInt32(++m_sequenceNumber);
        chunk.writeUInt32(requestId);
        // What the headers leave free. A "MSG" chunk has 24 bytes of them, so with 8192 a body of
        // 10000 bytes goes out as 8168 and then 1832.
        const size_t room = m_sendChunkSize - chunk.size();
        const size_t part = std::min(room, body.size() - offset);
        chunk.writeRaw(body.data() + offset, part);
        offset += part;
        // The last chunk is the final one.
        const uint32_t head = static_cast<uint8_t>(type[0]) | (static_cast<uint8_t>(type[1]) << 8) |
                              (static_cast<uint8_t>(type[2]) << 16) |
                              (static_cast<uint32_t>(offset == body.size() ? 'F' : 'C') << 24);
        // Overwrites the first four bytes: the type stays as it was and the provisional 'C'
        // becomes the right mark, known only once the part has been added to offset.
        chunk.patchUInt32(0, head);
        chunk.patchUInt32(4, static_cast<uint32_t>(chunk.size()));
        sendAll(chunk.bytes().data(), chunk.size());
    } while (offset < body.size());
}

// Joins the chunks that answer requestId until the final one arrives. One deadline covers the
// whole answer, so a server that sends it in small pieces does not extend the wait.
SecureChannel::Message SecureChannel::receive(uint32_t requestId) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Message message;
    for (;;) {
        uint8_t header[8];
        receiveExactly(header, sizeof header, deadline);
        const std::string type(reinterpret_cast<char*>(header), 3);
        const char chunkKind = static_cast<char>(header[3]);
        const uint32_t size = BinaryReader(header + 4, 4).readUInt32();
        // Checked before the subtraction below, which would wrap around for a size under 8, and
        // before memory is reserved for the rest.
        if (size < 8 || size > maxMessageSize)
            fail("Mensagem do servidor OPC com tamanho inválido");
        std::vector<uint8_t> rest(size - 8);
        receiveExactly(rest.data(), rest.size(), deadline);
        BinaryReader reader(rest);

        if (type == "ERR") {
            const uint32_t status = reader.readUInt32();
            const std::string reason = reader.readString();
            fail("O servidor OPC encerrou a conexão: " + StatusText::describe(status) +
                 (reason.empty() ? "" : " " + reason));
        }
        // An Acknowledge has no channel or sequence fields, so all that follows the header is its
        // body.
        if (type == "ACK") {
            message.type = type;
            message.body = std::move(rest);
            return message;
        }
        if (type != "MSG" && type != "OPN" && type != "CLO")
            fail("Mensagem desconhecida do servidor OPC");
        reader.readUInt32(); // channel id
        if (type == "OPN") {
            // The policy and two byte strings, the same three fields sendChunks writes for this
            // type.
            reader.readString();
            reader.readByteString();
            reader.readByteString();
        } else {
            reader.readUInt32(); // token id
        }
        reader.readUInt32(); // sequence number
        const uint32_t chunkRequestId = reader.readUInt32();
        // An aborted answer carries a status where the body would be.
        if (chunkKind == 'A') {
            const uint32_t status = reader.readUInt32();
            fail("O servidor OPC abandonou a resposta: " + StatusText::describe(status));
        }
        // A response to a request we gave up on (a timed-out one) is passed over.
        if (chunkRequestId != requestId)
            continue;
        message.type = type;
        // The reader now stands just after the headers, so only the chunk's share of the body is
        // added.
        message.body.insert(message.body.end(), rest.begin() + static_cast<long>(reader.position()),
                            rest.end());
        // The size check above sees one chunk at a time; this one bounds their sum.
        if (message.body.size() > maxMessageSize)
            fail("Resposta do servidor OPC grande demais");
        if (chunkKind == 'F')
            return message;
        if (chunkKind != 'C')
            fail("Mensagem do servidor OPC com tipo de bloco inválido");
    }
}

// Fills the buffer completely, since recv may return fewer bytes than asked. Each pass waits only
// for what is left until the deadline.
void SecureChannel::receiveExactly(uint8_t* data, size_t size,
                                   std::chrono::steady_clock::time_point deadline) {
    size_t done = 0;
    while (done < size) {
        pollfd p{m_socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            fail("Tempo esgotado esperando a resposta do servidor OPC");
        const ssize_t received = ::recv(m_socket, data + done, size - done, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // Zero from recv means the server closed its side, which here is as final as an error.
        if (received <= 0)
            fail("A conexão com o servidor OPC foi perdida");
        done += static_cast<size_t>(received);
    }
}

// Repeats until all bytes are handed over, as send may take only some. Unlike in receiveExactly,
// the timeout starts anew with each wait, so a long message that keeps moving is not cut off.
void SecureChannel::sendAll(const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        pollfd p{m_socket, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            fail("Tempo esgotado enviando ao servidor OPC");
        // MSG_NOSIGNAL: a server that went away must not kill the station with SIGPIPE.
        const ssize_t sent = ::send(m_socket, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            fail("A conexão com o servidor OPC foi perdida");
        done += static_cast<size_t>(sent);
    }
}
