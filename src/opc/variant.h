#pragma once

#include <cstdint>
#include <string>

// Built-in type numbers of the binary protocol that tags of the plant's PLCs use.
enum class BuiltinType : uint8_t {
    Null = 0,
    Boolean = 1,
    SByte = 2,
    Byte = 3,
    Int16 = 4,
    UInt16 = 5,
    Int32 = 6,
    UInt32 = 7,
    Int64 = 8,
    UInt64 = 9,
    Float = 10,
    Double = 11,
    String = 12,
    DateTime = 13,
    ByteString = 15,
};

// A scalar tag value: the type as the server sent it and the value in the field that fits it.
// Values of other types (arrays, structures) keep only their type, to be refused where used.
struct Variant {
    uint8_t type = 0;
    bool isArray = false;
    int64_t signedValue = 0;    // Boolean, signed integers, DateTime
    uint64_t unsignedValue = 0; // unsigned integers
    double realValue = 0;       // Float, Double
    std::string text;           // String (UTF-8), ByteString
};
