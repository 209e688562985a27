/*
 * Turns node identifiers into text and back, builds the two kinds that carry raw bytes, and gives
 * ids an order for sorted containers. parse takes off an optional namespace prefix and then
 * accepts the string or the numeric form; toString writes all four kinds, so its "g=" and "b="
 * texts do not parse back.
 */
#include "node_id.h"

#include <charconv>
#include <tuple>

namespace {

template <typename T> std::optional<T> parseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "12a" stops before the end and "70000" overflows a
    // uint16_t, so both give nothing.
    if (text.empty() || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<NodeId> NodeId::parse(const std::string& text) {
    uint16_t namespaceIndex = 0;
    std::string rest = text;
    if (rest.rfind("ns=", 0) == 0) {
        const size_t separator = rest.find(';');
        if (separator == std::string::npos)
            return std::nullopt;
        // In "ns=2;s=A" the separator is at 4, so one character from position 3 is the number and
        // "s=A" remains.
        const auto number = parseNumber<uint16_t>(rest.substr(3, separator - 3));
        if (!number)
            return std::nullopt;
        namespaceIndex = *number;
        rest = rest.substr(separator + 1);
    }
    // Everything after "s=" is the identifier, brackets and semicolons included.
    if (rest.rfind("s=", 0) == 0 && rest.size() > 2)
        return NodeId(namespaceIndex, rest.substr(2));
    if (rest.rfind("i=", 0) == 0) {
        const auto number = parseNumber<uint32_t>(rest.substr(2));
        if (number)
            return NodeId(namespaceIndex, *number);
    }
    return std::nullopt;
}

NodeId NodeId::guid(uint16_t namespaceIndex, std::string bytes) {
    NodeId id(namespaceIndex, std::move(bytes));
    id.m_kind = Kind::Guid;
    return id;
}

NodeId NodeId::opaque(uint16_t namespaceIndex, std::string bytes) {
    NodeId id(namespaceIndex, std::move(bytes));
    id.m_kind = Kind::Opaque;
    return id;
}

std::string NodeId::toString() const {
    std::string text;
    if (m_namespace != 0)
        text = "ns=" + std::to_string(m_namespace) + ";";
    switch (m_kind) {
    case Kind::Numeric:
        return text + "i=" + std::to_string(m_number);
    case Kind::String:
        return text + "s=" + m_text;
    default: {
        // Shown in hexadecimal: the station never names such nodes, it only lists them.
        static const char digits[] = "0123456789abcdef";
        text += m_kind == Kind::Guid ? "g=" : "b=";
        for (unsigned char c : m_text) {
            text += digits[c >> 4];
            text += digits[c & 0xF];
        }
        return text;
    }
    }
}

// Compares the same four members as operator==, so ids that a std::set treats as duplicates are
// exactly the equal ones.
bool NodeId::operator<(const NodeId& other) const {
    return std::tie(m_namespace, m_kind, m_number, m_text) <
           std::tie(other.m_namespace, other.m_kind, other.m_number, other.m_text);
}
