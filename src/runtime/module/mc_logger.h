// The per-object logger: printf-style messages to the runtime's trace
// service through the owner's object-server reference, filtered by level,
// with a cut-and-resend when the trace service refuses a long text. Also the
// module's formatting and trace helpers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/interfaces.h"
#include "runtime/services/memory.h"

// Level indices.
inline constexpr int32_t tlAlways = 0;
inline constexpr int32_t tlError = 1;
inline constexpr int32_t tlWarning = 2;
inline constexpr int32_t tlInfo = 3;
inline constexpr int32_t tlVerbose = 4;

// Trace codes of the runtime's trace service.
inline constexpr uint32_t kTraceInfo = 145;
inline constexpr uint32_t kTraceWarning = 146;
inline constexpr uint32_t kTraceError = 148;

// Message types of Log.
inline constexpr uint32_t kLogTypeInfo = 1;
inline constexpr uint32_t kLogTypeWarning = 2;
inline constexpr uint32_t kLogTypeError = 3;
inline constexpr uint32_t kLogTypeAlways = 4;

// The resend buffer: 233 characters and the terminating zero.
inline constexpr size_t kLogResendBufferSize = 234;
inline constexpr char kLogCutSuffix[] = "|CUT!";

// The prefix of the loggers of McInstance and the motion objects.
inline constexpr char kMotionLogPrefix[] = "ZN5";

class McLogger {
public:
    // `sink` is the address of the owner's server reference, read at every
    // call; a null prefix is the empty text.
    McLogger(IObjectServer* const* sink, const char* prefix);
    virtual ~McLogger();                                    // 0 (deleting)
    virtual void Log(uint32_t type, const char* format, ...);  // 1
    virtual int32_t GetLevel() const;                       // 2

    void LogAtLevel(int32_t level, const char* format, ...);
    HRESULT LogV(int32_t level, const char* format, va_list args);

    const char* Prefix() const { return prefix_; }
    // Bound by the owner's parameters.
    int32_t& Level() { return level_; }
    uint8_t& Enabled() { return enabled_; }

    // Loggers live in module memory.
    static void operator delete(void* block) { MemFree(block); }

    McLogger(const McLogger&) = delete;
    McLogger& operator=(const McLogger&) = delete;

private:
    IObjectServer* const* sink_;
    const char* prefix_;
    uint8_t enabled_ = 1;
    [[maybe_unused]] uint8_t secondFlag_ = 1;    // the record's second flag, set and not read
    int32_t level_ = tlWarning;
};

// A logger with the prefix "ZN5" in module memory (0xE8910102 raised when
// that fails); deleted with `delete`.
McLogger* CreateMcLogger(IObjectServer* const* sink);

// Level index of a Log message type.
int32_t LogLevelOfType(uint32_t type);
// Trace code and name of a level index (148 and null for unknown levels).
uint32_t TraceCodeOfLevel(int32_t level);
const char* NameOfLevel(int32_t level);

// The module's formatter (runtime/format.h) with a variable argument list.
int32_t FormatToBuffer(char* buffer, size_t size, const char* format, ...);
// ServerLogV through *server when it is not null; 0 otherwise.
HRESULT TraceFormatted(IObjectServer* const* server, uint32_t code, const char* format, ...);

// Releases the referenced interface when there is one and clears the
// reference.
template <class T>
void ReleaseInterfaceRef(T** ref) {
    if (ref && *ref) {
        T* object = *ref;
        *ref = nullptr;
        object->Release();
    }
}
