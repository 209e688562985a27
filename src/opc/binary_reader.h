#pragma once

#include "node_id.h"
#include "variant.h"

#include <cstdint>
#include <string>
#include <vector>

// Decodes the built-in types of the binary protocol from a received message. Reading past the
// end throws OpcError, so a short or garbled message fails the call instead of reading garbage.
class BinaryReader {
public:
    BinaryReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    explicit BinaryReader(const std::vector<uint8_t>& data) : BinaryReader(data.data(), data.size()) {}

    uint8_t readByte();
    bool readBoolean() { return readByte() != 0; }
    uint16_t readUInt16();
    uint32_t readUInt32();
    uint64_t readUInt64();
    int16_t readInt16() { return static_cast<int16_t>(readUInt16()); }
    int32_t readInt32() { return static_cast<int32_t>(readUInt32()); }
    int64_t readInt64() { return static_cast<int64_t>(readUInt64()); }
    float readFloat();
    double readDouble();
    std::string readString(); // a null string reads as empty
    std::vector<uint8_t> readByteString();
    NodeId readNodeId();
    NodeId readExpandedNodeId();
    Variant readVariant();
    // A DataValue: the value and, when the server sent them, its status and timestamps.
    Variant readDataValue(uint32_t* status, int64_t* sourceTime, int64_t* serverTime);
    // An array length; a null array (-1) reads as empty.
    int32_t readArrayLength();

    void skip(size_t count);
    void skipDiagnosticInfo();
    void skipLocalizedText();
    void skipQualifiedName();
    void skipExtensionObject();
    void skipStringArray();

    size_t remaining() const { return m_size - m_position; }
    size_t position() const { return m_position; }

private:
    const uint8_t* take(size_t count);
    void readScalar(uint8_t type, Variant& value);

    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};
