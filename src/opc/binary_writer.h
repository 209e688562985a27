#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NodeId;

// Encodes the built-in types of the OPC UA binary protocol, little-endian, into a byte buffer.
class BinaryWriter {
public:
    void writeByte(uint8_t value);
    void writeBoolean(bool value) { writeByte(value ? 1 : 0); }
    void writeUInt16(uint16_t value);
    void writeUInt32(uint32_t value);
    void writeUInt64(uint64_t value);
    void writeInt16(int16_t value) { writeUInt16(static_cast<uint16_t>(value)); }
    void writeInt32(int32_t value) { writeUInt32(static_cast<uint32_t>(value)); }
    void writeInt64(int64_t value) { writeUInt64(static_cast<uint64_t>(value)); }
    void writeFloat(float value);
    void writeDouble(double value);
    // A UTF-8 text; an empty one is sent as a null string, as servers expect for unset fields.
    void writeString(const std::string& value);
    void writeNullString() { writeInt32(-1); }
    void writeByteString(const std::vector<uint8_t>& value);
    void writeNodeId(const NodeId& id);
    void writeRaw(const uint8_t* data, size_t size);
    void writeRaw(const std::vector<uint8_t>& data) { writeRaw(data.data(), data.size()); }
    // Rewrites four bytes already written (the message size once the body is known).
    void patchUInt32(size_t offset, uint32_t value);

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};
