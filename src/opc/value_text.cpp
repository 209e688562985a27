/*
 * Converts tag values between the tag server's typed form and the station's 8-bit text. toText
 * prints the Variant field that belongs to the value's type; encode parses a text for a given type
 * and appends the type byte and the value to a BinaryWriter. Both report what they cannot convert
 * through their return value. Strings pass through the Latin-1 and UTF-8 functions on the way, and
 * no state is kept between calls.
 */
#include "value_text.h"

#include "binary_writer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// The type matters: the float 0.1 prints as 0.1, but widened to double it would print as
// 0.10000000149011612.
template <typename T> std::string shortest(T value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Accepts a text only when from_chars consumes all of it, so 12x and an empty text give nothing.
// from_chars takes no leading plus, hence the skip. Values outside T's range are refused too, such
// as 300 for uint8_t or -1 for an unsigned type.
template <typename T> std::optional<T> wholeNumber(const std::string& text) {
    T value{};
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    auto [ptr, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> realNumber(std::string text) {
    // The plant's operators write decimals with a comma.
    std::replace(text.begin(), text.end(), ',', '.');
    // from_chars knows only the point as decimal separator, whatever the locale: 12,5 arrives as
    // 12.5. A text such as 1.234,5 arrives as 1.234.5 and is refused at the second point.
    return wholeNumber<double>(text);
}

} // namespace

std::optional<std::string> ValueText::toText(const Variant& value) {
    if (value.isArray)
        return std::nullopt;
    switch (static_cast<BuiltinType>(value.type)) {
    case BuiltinType::Null:
        return std::string();
    case BuiltinType::Boolean:
        return std::string(value.signedValue ? "1" : "0");
    case BuiltinType::SByte:
    case BuiltinType::Int16:
    case BuiltinType::Int32:
    case BuiltinType::Int64:
    case BuiltinType::DateTime:
        return std::to_string(value.signedValue);
    case BuiltinType::Byte:
    case BuiltinType::UInt16:
    case BuiltinType::UInt32:
    case BuiltinType::UInt64:
        return std::to_string(value.unsignedValue);
    case BuiltinType::Float:
        return shortest(static_cast<float>(value.realValue));
    case BuiltinType::Double:
        return shortest(value.realValue);
    case BuiltinType::String:
        return utf8ToLatin1(value.text);
    default:
        return std::nullopt;
    }
}

// Nothing reaches the writer until the text has been parsed, so a false return leaves it as it
// was.
bool ValueText::encode(const std::string& rawText, uint8_t type, BinaryWriter& out) {
    const std::string text = trimmed(rawText);
    auto integer = [&](auto sample, auto write) {
        using T = decltype(sample);
        const auto number = wholeNumber<T>(text);
        if (!number)
            return false;
        out.writeByte(type);
        write(*number);
        return true;
    };
    switch (static_cast<BuiltinType>(type)) {
    case BuiltinType::Boolean: {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        bool flag;
        if (lower == "1" || lower == "true")
            flag = true;
        else if (lower == "0" || lower == "false")
            flag = false;
        else
            return false;
        out.writeByte(type);
        out.writeBoolean(flag);
        return true;
    }
    case BuiltinType::SByte:
        return integer(int8_t{}, [&](int8_t v) { out.writeByte(static_cast<uint8_t>(v)); });
    case BuiltinType::Byte:
        return integer(uint8_t{}, [&](uint8_t v) { out.writeByte(v); });
    case BuiltinType::Int16:
        return integer(int16_t{}, [&](int16_t v) { out.writeInt16(v); });
    case BuiltinType::UInt16:
        return integer(uint16_t{}, [&](uint16_t v) { out.writeUInt16(v); });
    case BuiltinType::Int32:
        return integer(int32_t{}, [&](int32_t v) { out.writeInt32(v); });
    case BuiltinType::UInt32:
        return integer(uint32_t{}, [&](uint32_t v) { out.writeUInt32(v); });
    case BuiltinType::Int64:
        return integer(int64_t{}, [&](int64_t v) { out.writeInt64(v); });
    case BuiltinType::UInt64:
        return integer(uint64_t{}, [&](uint64_t v) { out.writeUInt64(v); });
    case BuiltinType::Float: {
        const auto number = realNumber(text);
        // Checked while still a double, because casting a value beyond float's range, such as
        // 1e39, is undefined.
        if (!number || std::abs(*number) > std::numeric_limits<float>::max())
            return false;
        out.writeByte(type);
        out.writeFloat(static_cast<float>(*number));
        return true;
    }
    case BuiltinType::Double: {
        const auto number = realNumber(text);
        if (!number)
            return false;
        out.writeByte(type);
        out.writeDouble(*number);
        return true;
    }
    case BuiltinType::String:
        out.writeByte(type);
        // An empty text is a real empty string here, not a null one.
        {
            // Takes rawText, not the trimmed text, so spaces around a string are written too. The
            // length counts UTF-8 bytes.
            const std::string utf8 = latin1ToUtf8(rawText);
            out.writeInt32(static_cast<int32_t>(utf8.size()));
            out.writeRaw(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
        }
        return true;
    default:
        return false;
    }
}

std::string ValueText::latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Splits the byte into its top two and low six bits: 0xE7 becomes 0xC3 0xA7.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string ValueText::utf8ToLatin1(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut off by the end of the text is taken as one byte, which keeps text[i + 1]
        // in range.
        if (i + length > text.size())
            length = 1;
        uint32_t code = c;
        if (length == 2)
            code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F);
        else if (length > 2 || c >= 0x80)
            code = 0x100; // beyond Latin-1, or a stray byte
        // 0xC3 0xA7 joins back to 0xE7, while 0xC4 0x80 gives 0x100 and becomes '?'. A longer
        // sequence becomes a single '?'.
        out += code <= 0xFF ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}
