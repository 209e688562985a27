#include "binary_reader.h"

#include "opc_error.h"

#include <cstring>

const uint8_t* BinaryReader::take(size_t count) {
    if (count > m_size - m_position)
        throw OpcError("Mensagem do servidor OPC incompleta ou inválida");
    const uint8_t* start = m_data + m_position;
    m_position += count;
    return start;
}

uint8_t BinaryReader::readByte() {
    return *take(1);
}

uint16_t BinaryReader::readUInt16() {
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t BinaryReader::readUInt32() {
    const uint8_t* p = take(4);
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

uint64_t BinaryReader::readUInt64() {
    const uint8_t* p = take(8);
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

float BinaryReader::readFloat() {
    const uint32_t bits = readUInt32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double BinaryReader::readDouble() {
    const uint64_t bits = readUInt64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string BinaryReader::readString() {
    const int32_t length = readInt32();
    if (length <= 0)
        return {};
    const uint8_t* p = take(static_cast<size_t>(length));
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
}

std::vector<uint8_t> BinaryReader::readByteString() {
    const int32_t length = readInt32();
    if (length <= 0)
        return {};
    const uint8_t* p = take(static_cast<size_t>(length));
    return std::vector<uint8_t>(p, p + length);
}

NodeId BinaryReader::readNodeId() {
    const uint8_t encoding = readByte() & 0x3F;
    switch (encoding) {
    case 0x00:
        return NodeId(0, readByte());
    case 0x01: {
        const uint8_t ns = readByte();
        return NodeId(ns, readUInt16());
    }
    case 0x02: {
        const uint16_t ns = readUInt16();
        return NodeId(ns, readUInt32());
    }
    case 0x03: {
        const uint16_t ns = readUInt16();
        return NodeId(ns, readString());
    }
    case 0x04: {
        const uint16_t ns = readUInt16();
        const uint8_t* bytes = take(16);
        return NodeId::guid(ns, std::string(reinterpret_cast<const char*>(bytes), 16));
    }
    case 0x05: {
        const uint16_t ns = readUInt16();
        const std::vector<uint8_t> bytes = readByteString();
        return NodeId::opaque(ns, std::string(bytes.begin(), bytes.end()));
    }
    default:
        throw OpcError("Identificador de nó inválido na mensagem do servidor OPC");
    }
}

NodeId BinaryReader::readExpandedNodeId() {
    const uint8_t flags = m_position < m_size ? m_data[m_position] : 0;
    NodeId id = readNodeId();
    if (flags & 0x80)
        readString(); // namespace URI
    if (flags & 0x40)
        readUInt32(); // server index
    return id;
}

int32_t BinaryReader::readArrayLength() {
    const int32_t length = readInt32();
    if (length > static_cast<int32_t>(remaining()))
        throw OpcError("Mensagem do servidor OPC incompleta ou inválida");
    return length < 0 ? 0 : length;
}

void BinaryReader::readScalar(uint8_t type, Variant& value) {
    switch (type) {
    case 1:
        value.signedValue = readBoolean() ? 1 : 0;
        break;
    case 2:
        value.signedValue = static_cast<int8_t>(readByte());
        break;
    case 3:
        value.unsignedValue = readByte();
        break;
    case 4:
        value.signedValue = readInt16();
        break;
    case 5:
        value.unsignedValue = readUInt16();
        break;
    case 6:
        value.signedValue = readInt32();
        break;
    case 7:
    case 19: // StatusCode
        value.unsignedValue = readUInt32();
        break;
    case 8:
    case 13: // DateTime
        value.signedValue = readInt64();
        break;
    case 9:
        value.unsignedValue = readUInt64();
        break;
    case 10:
        value.realValue = readFloat();
        break;
    case 11:
        value.realValue = readDouble();
        break;
    case 12:
    case 15:
    case 16: // XmlElement
        value.text = readString();
        break;
    case 14:
        skip(16);
        break;
    case 17: {
        // Kept when numeric in namespace 0: a variable's DataType names a built-in type that way.
        const NodeId id = readNodeId();
        if (!id.isString() && id.namespaceIndex() == 0)
            value.unsignedValue = id.number();
        break;
    }
    case 18:
        readExpandedNodeId();
        break;
    case 20:
        skipQualifiedName();
        break;
    case 21:
        skipLocalizedText();
        break;
    case 22:
        skipExtensionObject();
        break;
    case 23: {
        uint32_t status;
        int64_t source, server;
        readDataValue(&status, &source, &server);
        break;
    }
    case 24:
        readVariant();
        break;
    case 25:
        skipDiagnosticInfo();
        break;
    default:
        throw OpcError("Tipo de valor desconhecido na mensagem do servidor OPC");
    }
}

Variant BinaryReader::readVariant() {
    const uint8_t encoding = readByte();
    Variant value;
    value.type = encoding & 0x3F;
    if (value.type == 0)
        return value;
    if (encoding & 0x80) {
        value.isArray = true;
        const int32_t count = readArrayLength();
        Variant element;
        for (int32_t i = 0; i < count; ++i)
            readScalar(value.type, element);
        if (encoding & 0x40) {
            const int32_t dimensions = readArrayLength();
            for (int32_t i = 0; i < dimensions; ++i)
                readInt32();
        }
        return value;
    }
    readScalar(value.type, value);
    return value;
}

Variant BinaryReader::readDataValue(uint32_t* status, int64_t* sourceTime, int64_t* serverTime) {
    const uint8_t mask = readByte();
    Variant value;
    *status = 0;
    *sourceTime = 0;
    *serverTime = 0;
    if (mask & 0x01)
        value = readVariant();
    if (mask & 0x02)
        *status = readUInt32();
    if (mask & 0x04)
        *sourceTime = readInt64();
    if (mask & 0x10)
        readUInt16();
    if (mask & 0x08)
        *serverTime = readInt64();
    if (mask & 0x20)
        readUInt16();
    return value;
}

void BinaryReader::skip(size_t count) {
    take(count);
}

void BinaryReader::skipDiagnosticInfo() {
    const uint8_t mask = readByte();
    for (uint8_t bit : {0x01, 0x02, 0x04, 0x08}) // symbolic id, namespace, locale, localized text
        if (mask & bit)
            readInt32();
    if (mask & 0x10)
        readString();
    if (mask & 0x20)
        readUInt32();
    if (mask & 0x40)
        skipDiagnosticInfo();
}

void BinaryReader::skipLocalizedText() {
    const uint8_t mask = readByte();
    if (mask & 0x01)
        readString();
    if (mask & 0x02)
        readString();
}

void BinaryReader::skipQualifiedName() {
    readUInt16();
    readString();
}

void BinaryReader::skipExtensionObject() {
    readNodeId();
    const uint8_t encoding = readByte();
    if (encoding == 1 || encoding == 2)
        readByteString();
}

void BinaryReader::skipStringArray() {
    const int32_t count = readArrayLength();
    for (int32_t i = 0; i < count; ++i)
        readString();
}
