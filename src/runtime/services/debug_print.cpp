#include "runtime/services/debug_print.h"

#include "ortelia/ortelia.h"
#include "runtime/util/format.h"

void DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugPrintV(format, args);
    va_end(args);
}

void DebugPrintV(const char* format, va_list args) {
    char buffer[kDebugPrintBufferSize];
    int32_t length = FormatToBufferV(buffer, sizeof buffer, format, args);
    if (length < 0) return;
    uint32_t shown = static_cast<uint32_t>(length) < kDebugPrintBufferSize - 1 ? static_cast<uint32_t>(length)
                                                                               : kDebugPrintBufferSize - 1;
    DebugPrintStringT(buffer, shown);
}
