// The trace service behind the object server's ServerLog and ServerLogV:
// every accepted line with its trace code goes to stderr (unless silenced)
// and to a file when one is set. Tests capture (code, final text) and can
// make the service refuse texts over a length, as the runtime's may.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/interfaces/result_codes.h"

// Formats a printf-style text as the modules write them: "%hs" is a narrow
// string, a single 'l' on an integer conversion is 32 bits, "I64" is 64
// bits, and "%n" writes nothing.
std::string FormatTraceText(const char* format, va_list args);

// The same format rewritten for the C library (exposed for tests).
std::string TranslateTraceFormat(const char* format);

struct TraceLine {
    uint32_t code;
    std::string text;
};

class TraceService {
public:
    TraceService() = default;
    ~TraceService();
    TraceService(const TraceService&) = delete;
    TraceService& operator=(const TraceService&) = delete;

    // ServerLogV: 0 when accepted, kHostHrTraceRefused when refused,
    // E_POINTER_ for a null format.
    HRESULT Write(uint32_t code, const char* format, va_list args);

    // The host's own remarks (loader, leak checks): same outputs, never
    // captured as trace lines, never refused.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void SetEcho(bool toStderr);
    // Appends lines to `path` as well; false when it cannot be opened.
    bool SetFile(const std::string& path);

    // Texts longer than `maxChars` are refused (negative: take everything).
    void RefuseOver(int64_t maxChars);

    // The next `count` texts are refused whatever their length.
    void RefuseNext(int64_t count);

    // Keeps accepted and refused lines for Lines, Refused and Count (off by
    // default: a running host would keep them forever).
    void SetCapture(bool on);
    // Accepted lines since the last Clear.
    std::vector<TraceLine> Lines() const;
    // Refused lines since the last Clear.
    std::vector<TraceLine> Refused() const;
    // Accepted lines containing `fragment`.
    size_t Count(const std::string& fragment) const;
    void Clear();

private:
    void Emit(const char* prefix, const std::string& text);

    mutable std::mutex mutex_;
    bool echo_ = true;
    FILE* file_ = nullptr;
    int64_t refuseOver_ = -1;
    int64_t refuseNext_ = 0;
    bool capture_ = false;
    std::vector<TraceLine> lines_;
    std::vector<TraceLine> refused_;
};
