#include "binary_writer.h"

#include "node_id.h"

#include <cstring>

void BinaryWriter::writeByte(uint8_t value) {
    m_bytes.push_back(value);
}

void BinaryWriter::writeUInt16(uint16_t value) {
    for (int i = 0; i < 2; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void BinaryWriter::writeUInt32(uint32_t value) {
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void BinaryWriter::writeUInt64(uint64_t value) {
    for (int i = 0; i < 8; ++i)
        m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void BinaryWriter::writeFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeUInt32(bits);
}

void BinaryWriter::writeDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeUInt64(bits);
}

void BinaryWriter::writeString(const std::string& value) {
    if (value.empty()) {
        writeNullString();
        return;
    }
    writeInt32(static_cast<int32_t>(value.size()));
    writeRaw(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void BinaryWriter::writeByteString(const std::vector<uint8_t>& value) {
    if (value.empty()) {
        writeInt32(-1);
        return;
    }
    writeInt32(static_cast<int32_t>(value.size()));
    writeRaw(value);
}

void BinaryWriter::writeNodeId(const NodeId& id) {
    if (id.isString() || id.isOpaque()) {
        writeByte(id.isString() ? 0x03 : 0x05);
        writeUInt16(id.namespaceIndex());
        writeString(id.text());
    } else if (id.isGuid()) {
        writeByte(0x04);
        writeUInt16(id.namespaceIndex());
        writeRaw(reinterpret_cast<const uint8_t*>(id.text().data()), id.text().size());
    } else if (id.namespaceIndex() == 0 && id.number() <= 0xFF) {
        writeByte(0x00); // two-byte form
        writeByte(static_cast<uint8_t>(id.number()));
    } else if (id.namespaceIndex() <= 0xFF && id.number() <= 0xFFFF) {
        writeByte(0x01); // four-byte form
        writeByte(static_cast<uint8_t>(id.namespaceIndex()));
        writeUInt16(static_cast<uint16_t>(id.number()));
    } else {
        writeByte(0x02);
        writeUInt16(id.namespaceIndex());
        writeUInt32(id.number());
    }
}

void BinaryWriter::writeRaw(const uint8_t* data, size_t size) {
    m_bytes.insert(m_bytes.end(), data, data + size);
}

void BinaryWriter::patchUInt32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}
