/*
 * Builds the text for a status code: the number is always formatted, and a fixed table adds the
 * name when it has one.
 */
#include "status_text.h"

#include <cstdio>

namespace {

// The low 16 bits of each code in the table are zero, because describe clears them before it
// compares.
struct KnownStatus {
    uint32_t code;
    const char* name;
};

// The codes a station meets in practice; others are shown by number only.
constexpr KnownStatus knownStatuses[] = {
    {0x80010000, "BadUnexpectedError"},
    {0x80020000, "BadInternalError"},
    {0x80030000, "BadOutOfMemory"},
    {0x80050000, "BadCommunicationError"},
    {0x800A0000, "BadTimeout"},
    {0x800B0000, "BadServiceUnsupported"},
    {0x800C0000, "BadShutdown"},
    {0x800D0000, "BadServerNotConnected"},
    {0x800F0000, "BadNothingToDo"},
    {0x80100000, "BadTooManyOperations"},
    {0x80130000, "BadSecurityChecksFailed"},
    {0x801F0000, "BadUserAccessDenied"},
    {0x80200000, "BadIdentityTokenInvalid"},
    {0x80210000, "BadIdentityTokenRejected"},
    {0x80220000, "BadSecureChannelIdInvalid"},
    {0x80250000, "BadSessionIdInvalid"},
    {0x80260000, "BadSessionClosed"},
    {0x80270000, "BadSessionNotActivated"},
    {0x80330000, "BadNodeIdInvalid"},
    {0x80340000, "BadNodeIdUnknown"},
    {0x80350000, "BadAttributeIdInvalid"},
    {0x803A0000, "BadNotReadable"},
    {0x803B0000, "BadNotWritable"},
    {0x803C0000, "BadOutOfRange"},
    {0x80560000, "BadTooManySessions"},
    {0x80740000, "BadTypeMismatch"},
};

} // namespace

// The upper half selects the name while the full number is shown: 0x80340001 gives
// "BadNodeIdUnknown (0x80340001)", and a code without an entry gives its number alone.
std::string StatusText::describe(uint32_t status) {
    // "0x", eight digits and the terminator take 11 bytes.
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", status);
    for (const KnownStatus& known : knownStatuses)
        if (known.code == (status & 0xFFFF0000u))
            return std::string(known.name) + " (" + number + ")";
    return number;
}
