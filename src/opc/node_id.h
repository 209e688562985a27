#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A node of the tag server: numeric or string identifier in a namespace. Tags are named by the
// usual text form, "ns=2;s=Linha1.CB1_Balanza[0]", "ns=1;i=123", "i=85".
class NodeId {
public:
    NodeId() = default;
    NodeId(uint16_t namespaceIndex, uint32_t number) : m_namespace(namespaceIndex), m_number(number) {}
    NodeId(uint16_t namespaceIndex, std::string text)
        : m_namespace(namespaceIndex), m_kind(Kind::String), m_text(std::move(text)) {}
    // Guid (16 bytes as sent) and opaque identifiers: kept to be sent back, as session tokens are.
    static NodeId guid(uint16_t namespaceIndex, std::string bytes);
    static NodeId opaque(uint16_t namespaceIndex, std::string bytes);

    // Nothing when the text is not a node id of a numeric or string kind.
    static std::optional<NodeId> parse(const std::string& text);
    std::string toString() const;

    uint16_t namespaceIndex() const { return m_namespace; }
    bool isString() const { return m_kind == Kind::String; }
    bool isGuid() const { return m_kind == Kind::Guid; }
    bool isOpaque() const { return m_kind == Kind::Opaque; }
    uint32_t number() const { return m_number; }
    const std::string& text() const { return m_text; }
    bool isNull() const { return m_kind == Kind::Numeric && m_namespace == 0 && m_number == 0; }

    bool operator==(const NodeId& other) const {
        return m_namespace == other.m_namespace && m_kind == other.m_kind && m_number == other.m_number &&
               m_text == other.m_text;
    }
    bool operator<(const NodeId& other) const;

private:
    enum class Kind : uint8_t { Numeric, String, Guid, Opaque };

    uint16_t m_namespace = 0;
    Kind m_kind = Kind::Numeric;
    uint32_t m_number = 0;
    std::string m_text; // the string identifier, or the bytes of a Guid or opaque one
};
