#pragma once

#include <cstdint>
#include <string>

// How a status code of the tag server is shown to the operator: its name where we know it and
// always its number, e.g. "BadNodeIdUnknown (0x80340000)".
class StatusText {
public:
    static std::string describe(uint32_t status);
    static bool isGood(uint32_t status) { return (status & 0xC0000000u) == 0; }
};
