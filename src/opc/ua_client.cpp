/*
 * Talks to the tag server through its services: connect opens the channel, then creates and
 * activates an anonymous session, after which variables can be listed, read and written until
 * disconnect. Each request is begun by startRequest, which adds the session's token, and sent by
 * call, which checks the response header and returns a reader standing at the service's own
 * fields. call stores each answer in m_response over the previous one, so the methods here finish
 * reading an answer before they send the next request.
 */
#include "ua_client.h"

#include "opc_error.h"
#include "status_text.h"
#include "value_text.h"

#include <deque>
#include <random>
#include <set>

namespace {

// Encoding ids of the service messages (numeric nodes of namespace 0).
constexpr uint32_t serviceFaultId = 397;
// In each pair the first id opens the request and the second is what call expects at the start of
// the answer.
constexpr uint32_t getEndpointsRequestId = 428, getEndpointsResponseId = 431;
constexpr uint32_t createSessionRequestId = 461, createSessionResponseId = 464;
constexpr uint32_t activateSessionRequestId = 467, activateSessionResponseId = 470;
constexpr uint32_t closeSessionRequestId = 473, closeSessionResponseId = 476;
constexpr uint32_t browseRequestId = 527, browseResponseId = 530;
constexpr uint32_t browseNextRequestId = 533, browseNextResponseId = 536;
constexpr uint32_t readRequestId = 631, readResponseId = 634;
constexpr uint32_t writeRequestId = 673, writeResponseId = 676;
constexpr uint32_t anonymousTokenId = 321;

constexpr uint32_t objectsFolder = 85;
constexpr uint32_t hierarchicalReferences = 33;
constexpr uint32_t nodeClassObject = 1, nodeClassVariable = 2;
constexpr uint32_t attributeValue = 13, attributeDataType = 14;
constexpr size_t maxNodesVisited = 5000; // a bound on a server whose tree never ends

// A length of -1 marks an array as null, which the encoding keeps apart from an empty one of
// length 0.
void writeNullArray(BinaryWriter& out) {
    out.writeInt32(-1);
}

void writeReadValueId(BinaryWriter& out, const NodeId& node, uint32_t attribute) {
    out.writeNodeId(node);
    out.writeUInt32(attribute);
    out.writeNullString(); // whole value
    out.writeUInt16(0);    // default encoding
    out.writeNullString();
}

} // namespace

// Fine after an explicit disconnect: the session flag is then cleared and closing a closed channel
// does nothing.
UaClient::~UaClient() {
    disconnect();
}

// Writes what comes first in each request; the caller appends the service's fields after it. The
// token is the one connect took from the create-session answer.
void UaClient::startRequest(BinaryWriter& request, uint32_t requestId) {
    request.writeNodeId(NodeId(0, requestId));
    SecureChannel::writeRequestHeader(request, m_authenticationToken, ++m_requestHandle);
}

BinaryReader UaClient::call(const BinaryWriter& request, uint32_t expectedResponseId) {
    m_response = m_channel.call(request.bytes());
    BinaryReader reader(m_response);
    const NodeId typeId = reader.readNodeId();
    reader.readInt64();  // timestamp
    reader.readUInt32(); // request handle
    const uint32_t result = reader.readUInt32();
    reader.skipDiagnosticInfo();
    reader.skipStringArray();
    reader.skipExtensionObject();
    // Tested before the expected id: a fault has a type id of its own, and testing that first
    // would hide the status that tells why the server refused.
    if (typeId == NodeId(0, serviceFaultId) || !StatusText::isGood(result))
        throw OpcError("O servidor OPC recusou o pedido: " + StatusText::describe(result));
    if (typeId != NodeId(0, expectedResponseId))
        throw OpcError("Resposta inesperada do servidor OPC");
    return reader;
}

void UaClient::connect(const std::string& machine, const std::string& server) {
    const std::string scheme = "opc.tcp://";
    // A text shorter than the scheme is handled too: compare takes what there is and finds it
    // different.
    if (server.compare(0, scheme.size(), scheme) != 0)
        throw OpcError("Endereço de servidor OPC inválido: " + server +
                       " (esperado opc.tcp://máquina:porta)");
    const std::string authority =
        server.substr(scheme.size(), server.find('/', scheme.size()) - scheme.size());
    std::string host, port = "4840";
    if (!authority.empty() && authority[0] == '[') { // an IPv6 address
        // The brackets keep the address's own colons apart from the port's: "[::1]:4841" gives
        // host "::1" and port "4841".
        const size_t close = authority.find(']');
        host = authority.substr(1, close - 1);
        if (close != std::string::npos && close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else {
        const size_t colon = authority.rfind(':');
        // Without a colon the count is npos, so the whole authority is the host and the default
        // port stays.
        host = authority.substr(0, colon);
        if (colon != std::string::npos)
            port = authority.substr(colon + 1);
    }
    std::string endpointUrl = server;
    if (host.empty()) {
        if (machine.empty())
            throw OpcError("Endereço de servidor OPC sem máquina: " + server);
        host = machine;
        endpointUrl = scheme + machine + ":" + port + server.substr(scheme.size() + authority.size());
    }
    // Kept for endpointsPolicy, which sends the same address again.
    m_endpointUrl = endpointUrl;
    m_channel.open(host, port, endpointUrl);

    BinaryWriter create;
    startRequest(create, createSessionRequestId);
    create.writeString("urn:estacao:producao-automatica:opc"); // application uri
    create.writeString("urn:estacao:producao-automatica");
    create.writeByte(0x02); // name, without locale
    create.writeString("Estação de produção automática");
    create.writeInt32(1); // a client
    create.writeNullString();
    create.writeNullString();
    writeNullArray(create);
    create.writeNullString(); // server uri
    create.writeString(endpointUrl);
    create.writeString("Estação de produção automática");
    // Fresh random bytes for each session; every draw gives one byte, the low one.
    std::vector<uint8_t> nonce(32);
    std::random_device random;
    for (uint8_t& byte : nonce)
        byte = static_cast<uint8_t>(random());
    create.writeByteString(nonce);
    create.writeByteString({});  // no certificate
    create.writeDouble(3600000); // one hour without a call before the server drops the session
    create.writeUInt32(0);
    BinaryReader created = call(create, createSessionResponseId);
    created.readNodeId(); // session id
    // Must be stored before the next request is started, since startRequest writes it into the
    // header and the server knows the session by it.
    m_authenticationToken = created.readNodeId();
    created.readDouble();
    created.readByteString();
    created.readByteString();
    // The answer lists the server's endpoints, which usually name the anonymous policy already; a
    // separate request is made only when they do not.
    std::string policy = anonymousPolicy(created);
    if (policy.empty())
        policy = endpointsPolicy();
    // Set before the activation: should that fail, disconnect still closes the session created
    // above.
    m_sessionOpen = true;

    BinaryWriter activate;
    startRequest(activate, activateSessionRequestId);
    activate.writeNullString(); // no client signature
    activate.writeByteString({});
    writeNullArray(activate); // software certificates
    writeNullArray(activate); // locales
    activate.writeNodeId(NodeId(0, anonymousTokenId));
    activate.writeByte(0x01);
    // Built apart from the request because its length has to be written before its bytes.
    BinaryWriter token;
    token.writeString(policy);
    activate.writeInt32(static_cast<int32_t>(token.size()));
    activate.writeRaw(token.bytes());
    activate.writeNullString(); // no token signature
    activate.writeByteString({});
    // The answer holds nothing needed here, but call throws when the server refuses the
    // activation.
    call(activate, activateSessionResponseId);
}

// Returns the policy id of the first anonymous token offered on an endpoint without security, or
// an empty text when there is none. The fields have no index to jump by, so each one is read in
// order, wanted or not.
std::string UaClient::anonymousPolicy(BinaryReader& reader) {
    std::string found;
    const int32_t endpoints = reader.readArrayLength();
    for (int32_t e = 0; e < endpoints; ++e) {
        reader.readString(); // endpoint url
        reader.readString(); // application uri, product uri, name, type, gateway, profile, urls
        reader.readString();
        reader.skipLocalizedText();
        reader.readInt32();
        reader.readString();
        reader.readString();
        reader.skipStringArray();
        reader.readByteString(); // certificate
        const int32_t mode = reader.readInt32();
        reader.readString(); // security policy
        const int32_t tokens = reader.readArrayLength();
        for (int32_t t = 0; t < tokens; ++t) {
            const std::string policyId = reader.readString();
            const int32_t tokenType = reader.readInt32();
            reader.readString();
            reader.readString();
            reader.readString();
            // Type 0 is the anonymous token and mode 1 is no security, the mode the channel was
            // opened with. Later matches do not replace the first, and an unnamed policy is passed
            // over because an empty result means "not found".
            if (tokenType == 0 && mode == 1 && found.empty() && !policyId.empty())
                found = policyId;
        }
        reader.readString(); // transport profile
        reader.readByte();   // security level
    }
    return found;
}

// The second way to the policy, through the server's own list of endpoints. Here an empty result
// is an error, so the caller gets a usable id or an exception.
std::string UaClient::endpointsPolicy() {
    BinaryWriter request;
    startRequest(request, getEndpointsRequestId);
    request.writeString(m_endpointUrl);
    writeNullArray(request);
    writeNullArray(request);
    BinaryReader reader = call(request, getEndpointsResponseId);
    const std::string policy = anonymousPolicy(reader);
    if (policy.empty())
        throw OpcError("O servidor OPC não aceita conexão anônima sem segurança");
    return policy;
}

void UaClient::disconnect() {
    // On a broken channel the request could only fail, so it is left out.
    if (m_sessionOpen && !m_channel.isBroken()) {
        try {
            BinaryWriter request;
            startRequest(request, closeSessionRequestId);
            request.writeBoolean(true); // delete subscriptions
            call(request, closeSessionResponseId);
        } catch (const OpcError&) {
            // Closing anyway: the server forgets the session when it times out.
        }
    }
    m_sessionOpen = false;
    // Done with or without a session, so a connect that failed halfway also gives its socket back.
    m_channel.close();
}

// Reads one node's children. A non-empty continuation means that the server has more of them and
// must be asked again with those bytes.
std::vector<UaClient::Reference> UaClient::readBrowseResult(BinaryReader& reader,
                                                            std::vector<uint8_t>* continuation) {
    std::vector<Reference> references;
    reader.readUInt32(); // status: a node that cannot be browsed simply has no children here
    *continuation = reader.readByteString();
    const int32_t count = reader.readArrayLength();
    for (int32_t i = 0; i < count; ++i) {
        reader.readNodeId(); // reference type
        reader.readBoolean();
        Reference reference;
        reference.node = reader.readExpandedNodeId();
        reader.skipQualifiedName();
        reader.skipLocalizedText();
        reference.nodeClass = reader.readUInt32();
        reader.readExpandedNodeId(); // type definition
        references.push_back(std::move(reference));
    }
    return references;
}

// Walks the tree breadth first from the objects folder: objects found are queued to be browsed in
// turn, variables are collected by name. Variables are not browsed themselves, so what lies below
// one is not listed.
std::vector<std::string> UaClient::browseVariables(size_t limit) {
    std::vector<std::string> names;
    // Holds the start node as well, so a reference back to it, or a loop further down, is not
    // followed twice.
    std::set<NodeId> seen{NodeId(0, objectsFolder)};
    std::deque<NodeId> pending{NodeId(0, objectsFolder)};
    // The bounds are tested between nodes, so the children of the last one browsed can still take
    // `seen` past 5000; the number of names is held to the limit inside the loop too.
    while (!pending.empty() && names.size() < limit && seen.size() < maxNodesVisited) {
        const NodeId node = pending.front();
        pending.pop_front();
        BinaryWriter request;
        startRequest(request, browseRequestId);
        request.writeNodeId(NodeId()); // the whole address space, no view
        request.writeInt64(0);
        request.writeUInt32(0);
        request.writeUInt32(0); // as many references as the server likes per answer
        request.writeInt32(1);
        request.writeNodeId(node);
        request.writeInt32(0); // forward
        request.writeNodeId(NodeId(0, hierarchicalReferences));
        // Subtypes of the reference count as well; servers organize their trees with those.
        request.writeBoolean(true);
        // The classes are bits: 1 | 2 = 3 asks for objects and variables and leaves methods, types
        // and views out.
        request.writeUInt32(nodeClassObject | nodeClassVariable);
        // Six bits, one for each optional field of a reference that readBrowseResult reads.
        request.writeUInt32(0x3F);
        BinaryReader reader = call(request, browseResponseId);
        std::vector<uint8_t> continuation;
        std::vector<Reference> references;
        if (reader.readArrayLength() > 0)
            references = readBrowseResult(reader, &continuation);
        while (!continuation.empty()) {
            BinaryWriter next;
            startRequest(next, browseNextRequestId);
            // False asks for the next part; true would only release the continuation.
            next.writeBoolean(false);
            next.writeInt32(1);
            next.writeByteString(continuation);
            BinaryReader more = call(next, browseNextResponseId);
            // Cleared after it was sent: an answer without results would otherwise leave the old
            // value and the loop would not end.
            continuation.clear();
            if (more.readArrayLength() > 0) {
                auto extra = readBrowseResult(more, &continuation);
                references.insert(references.end(), extra.begin(), extra.end());
            }
        }
        for (const Reference& reference : references) {
            // Namespace 0 holds the server's own objects (its status, capabilities), not tags.
            if (reference.node.isNull() || reference.node.namespaceIndex() == 0 ||
                !seen.insert(reference.node).second)
                continue;
            // Once the limit is reached a further variable fails both tests and is dropped, while
            // objects are still queued.
            if (reference.nodeClass == nodeClassVariable && names.size() < limit)
                names.push_back(reference.node.toString());
            else if (reference.nodeClass == nodeClassObject)
                pending.push_back(reference.node);
        }
    }
    return names;
}

// Finds the built-in type a variable holds. The declared type and the current value are asked for
// in one request, and the results come back in that order.
uint8_t UaClient::variableType(const NodeId& node) {
    BinaryWriter request;
    startRequest(request, readRequestId);
    request.writeDouble(0);
    request.writeInt32(3); // neither timestamp
    request.writeInt32(2);
    writeReadValueId(request, node, attributeDataType);
    writeReadValueId(request, node, attributeValue);
    BinaryReader reader = call(request, readResponseId);
    if (reader.readArrayLength() != 2)
        throw OpcError("Resposta inesperada do servidor OPC");
    uint32_t status;
    int64_t sourceTime, serverTime;
    const Variant dataType = reader.readDataValue(&status, &sourceTime, &serverTime);
    if (!StatusText::isGood(status))
        throw OpcError("Item OPC inexistente ou inválido: " + node.toString() + " (" +
                       StatusText::describe(status) + ")");
    // This status is not tested: a variable whose value cannot be read yet may still have a
    // declared type.
    const Variant value = reader.readDataValue(&status, &sourceTime, &serverTime);
    // Type 0 is an empty value. A value that is empty or an array leaves the choice to the
    // declared type: with a declared type of 6 and no value, the result is 6.
    if (value.type != 0 && !value.isArray)
        return value.type;
    // No value yet: the declared type tells, when it is a built-in one.
    if (dataType.type == 17 && !dataType.isArray && dataType.unsignedValue >= 1 &&
        dataType.unsignedValue <= 15)
        return static_cast<uint8_t>(dataType.unsignedValue);
    // Neither the value nor the declaration gave a built-in type.
    return 0;
}

UaClient::ItemValue UaClient::read(const NodeId& node) {
    BinaryWriter request;
    startRequest(request, readRequestId);
    request.writeDouble(0); // the current value, not a cached one
    request.writeInt32(2);  // both timestamps
    request.writeInt32(1);
    writeReadValueId(request, node, attributeValue);
    BinaryReader reader = call(request, readResponseId);
    if (reader.readArrayLength() != 1)
        throw OpcError("Resposta inesperada do servidor OPC");
    ItemValue item;
    // A bad status does not throw here; it is returned with the value and the timestamps for the
    // caller to judge.
    item.value = reader.readDataValue(&item.status, &item.sourceTime, &item.serverTime);
    return item;
}

void UaClient::write(const NodeId& node, uint8_t type, const std::string& text) {
    BinaryWriter request;
    startRequest(request, writeRequestId);
    request.writeInt32(1);
    request.writeNodeId(node);
    request.writeUInt32(attributeValue);
    request.writeNullString();
    request.writeByte(0x01); // a value alone: the server stamps it
    // The encoded value goes straight into the request. If the text does not fit the type, nothing
    // has been sent yet and the session stays usable.
    if (!ValueText::encode(text, type, request))
        throw OpcError("Valor \"" + ValueText::latin1ToUtf8(text) + "\" não serve para o item OPC " +
                       node.toString());
    BinaryReader reader = call(request, writeResponseId);
    if (reader.readArrayLength() != 1)
        throw OpcError("Resposta inesperada do servidor OPC");
    // call has checked only the service as a whole; the outcome for this node is a status of its
    // own, which can be bad in an otherwise good answer.
    const uint32_t status = reader.readUInt32();
    if (!StatusText::isGood(status))
        throw OpcError("O servidor OPC recusou a escrita em " + node.toString() + ": " +
                       StatusText::describe(status));
}
