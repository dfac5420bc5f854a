// Debug output through Ortelia.
#pragma once

#include <cstdarg>
#include <cstdint>

// Capacity of the debug-print buffer, terminating zero included.
inline constexpr uint32_t kDebugPrintBufferSize = 1024;

// Formats with the module's formatter (runtime/format.h) into a 1024-byte
// buffer, cut when longer, and passes the text to DebugPrintStringT.
void DebugPrint(const char* format, ...);
void DebugPrintV(const char* format, va_list args);
