#pragma once

#include "variant.h"

#include <optional>
#include <string>

class BinaryWriter;

// The station sees every tag value as 8-bit text (Latin-1); the tag server keeps typed values.
// These conversions go both ways.
class ValueText {
public:
    // The value as the station reads it: integers in decimal, Boolean "1"/"0", reals in their
    // shortest form, text in Latin-1 ('?' for what Latin-1 lacks). Nothing for a type the station
    // cannot take (arrays, structures).
    static std::optional<std::string> toText(const Variant& value);
    // Encodes `text` as a Variant of `type`; false when the text does not fit the type.
    static bool encode(const std::string& text, uint8_t type, BinaryWriter& out);

    static std::string latin1ToUtf8(const std::string& text);
    static std::string utf8ToLatin1(const std::string& text);
};
