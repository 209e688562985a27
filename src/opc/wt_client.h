#pragma once

// The OPC client library the station loads at run time (libWTClient.so beside the station
// program) to reach the PLC tags of an Asuan line. Plain C entry points, found by name.
// Handles are small positive integers; every call that returns a handle or a status gives -1 on
// failure, and LastOPCError() then says why, in Portuguese.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define WT_CLIENT_EXPORT __declspec(dllexport)
#else
#define WT_CLIENT_EXPORT __attribute__((visibility("default")))
#endif

// A tag value as the library hands it over: a zero-terminated 8-bit text.
typedef struct WtValue {
    char text[256];
} WtValue;

WT_CLIENT_EXPORT int32_t ConnectOPC(const char* machine, const char* server, int32_t buffered);
WT_CLIENT_EXPORT int32_t AddOPCGroup(int32_t connection, const char* group, int32_t updateRateMs,
                                     float deadBand);
WT_CLIENT_EXPORT int32_t NumberOfOPCItems(int32_t connection);
WT_CLIENT_EXPORT int32_t GetOPCItemName(int32_t connection, int32_t index, char* name, int32_t size);
WT_CLIENT_EXPORT int32_t AddOPCItem(int32_t connection, int32_t group, const char* item);
WT_CLIENT_EXPORT int32_t ReadOPCItem(int32_t connection, int32_t group, int32_t item, WtValue* value,
                                     int64_t* fileTime, int16_t* quality);
WT_CLIENT_EXPORT double ConvertFileTimeToVBDate(int64_t fileTime);
WT_CLIENT_EXPORT int32_t WriteOPCItem(int32_t connection, int32_t group, int32_t item, const WtValue* value,
                                      int32_t flags);
WT_CLIENT_EXPORT void DisconnectOPC(int32_t connection);
WT_CLIENT_EXPORT void RemoveOPCItem(int32_t connection, int32_t group, int32_t item);
WT_CLIENT_EXPORT void RemoveOPCGroup(int32_t connection, int32_t group);
// Why the last call on this thread failed, in Portuguese; empty after a call that went well.
WT_CLIENT_EXPORT const char* LastOPCError(void);

#ifdef __cplusplus
}
#endif
