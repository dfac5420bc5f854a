/*
 * Filters printf-style messages by level and passes them to the object server's trace service. Log
 * maps a message type to a level, and LogV does the work for both logging methods. When the
 * service refuses a message, LogV sends a shortened text, then an error report, and finally that
 * report without the format string. TraceFormatted bypasses the level filter and the resend.
 */
#include "runtime/module/mc_logger.h"

#include <new>

#include "runtime/services/fatal.h"
#include "runtime/util/format.h"

namespace {

struct LevelInfo {
    const char* name;
    uint32_t code;
};
// Indexed by level, so the order must follow tlAlways (0) to tlVerbose (4).
constexpr LevelInfo kLevels[] = {
    {"tlAlways", kTraceInfo}, {"tlError", kTraceError},  {"tlWarning", kTraceWarning},
    {"tlInfo", kTraceInfo},   {"tlVerbose", kTraceInfo},
};
constexpr int32_t kLevelCount = static_cast<int32_t>(sizeof(kLevels) / sizeof(kLevels[0]));

}  // namespace

// Types and levels are numbered differently: type 1 is level 3 (info), type 4 is level 0 (always).
// An unknown type becomes verbose, which the default level filters out.
int32_t LogLevelOfType(uint32_t type) {
    switch (type) {
        case kLogTypeInfo: return tlInfo;
        case kLogTypeWarning: return tlWarning;
        case kLogTypeError: return tlError;
        case kLogTypeAlways: return tlAlways;
        default: return tlVerbose;
    }
}

uint32_t TraceCodeOfLevel(int32_t level) {
    // A level outside the table is traced as an error.
    return level >= 0 && level < kLevelCount ? kLevels[level].code : kTraceError;
}

const char* NameOfLevel(int32_t level) { return level >= 0 && level < kLevelCount ? kLevels[level].name : nullptr; }

// Keeps the address of the owner's reference, so the server may be set or cleared later, but the
// reference itself must outlive the logger.
McLogger::McLogger(IObjectServer* const* sink, const char* prefix) : sink_(sink), prefix_(prefix ? prefix : "") {}

McLogger::~McLogger() = default;

void McLogger::Log(uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(LogLevelOfType(type), format, args);
    va_end(args);
}

int32_t McLogger::GetLevel() const { return level_; }

void McLogger::LogAtLevel(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    LogV(level, format, args);
    va_end(args);
}

HRESULT McLogger::LogV(int32_t level, const char* format, va_list args) {
    IObjectServer* server = sink_ ? *sink_ : nullptr;
    if (!server) return S_NOTHING_DONE;
    // Lower numbers matter more: at the default tlWarning (2), an error (1) passes and an info (3)
    // is dropped.
    if (level > level_) return S_NOTHING_DONE;
    const uint32_t code = TraceCodeOfLevel(level);
    const char* levelName = NameOfLevel(level);
    if (!enabled_) return S_NOTHING_DONE;

    // The trace service consumes the list; the resend needs it again.
    va_list again;
    va_copy(again, args);
    HRESULT hr = server->ServerLogV(code, format, args);
    if (Succeeded(hr)) {
        va_end(again);
        return hr;
    }
    char buffer[kLogResendBufferSize];
    const int32_t length = FormatToBufferV(buffer, sizeof buffer, format, again);
    va_end(again);
    // A failed format leaves no usable text, so an empty one is sent.
    if (length < 0) buffer[0] = '\0';
    // 233 characters still fit beside the terminating zero; from 234 on the text is marked as cut.
    const char* suffix = length > static_cast<int32_t>(kLogResendBufferSize - 1) ? kLogCutSuffix : "";
    // The finished text goes in as an argument, so percent signs in it are not read as format
    // directives again.
    const HRESULT resent = server->ServerLog(code, "%s%s", buffer, suffix);
    if (Succeeded(resent)) return resent;

    // The format may be what the trace service cannot take, so the second
    // report goes without it.
    const char* shownName = levelName ? levelName : "";
    // The error ID shown is that of the failed resend, not of the first attempt.
    hr = server->ServerLog(
        kTraceError,
        "Failed to sent a log message with level \"%s\"! Probably too long (error ID: 0x%08x, Format=\"%s\")!",
        shownName, static_cast<uint32_t>(resent), format ? format : "");
    if (Succeeded(hr)) return hr;
    return server->ServerLog(kTraceError,
                             "Failed to sent a log message with level \"%s\"! Probably too long (error ID: 0x%08x)!",
                             shownName, static_cast<uint32_t>(resent));
}

McLogger* CreateMcLogger(IObjectServer* const* sink) {
    void* block = MemAllocOrRaise(sizeof(McLogger));
    // Built in place in module memory, which the class's own operator delete gives back through
    // MemFree.
    return ::new (block) McLogger(sink, kMotionLogPrefix);
}

int32_t FormatToBuffer(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = FormatToBufferV(buffer, size, format, args);
    va_end(args);
    return n;
}

HRESULT TraceFormatted(IObjectServer* const* server, uint32_t code, const char* format, ...) {
    // Having no server is not an error for the caller.
    if (!server || !*server) return S_OK_;
    va_list args;
    va_start(args, format);
    HRESULT hr = (*server)->ServerLogV(code, format, args);
    va_end(args);
    return hr;
}
