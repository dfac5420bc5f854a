// The four PLC time types as ISO-8601 texts: the calendar conversion they
// share (file time: 100 ns since 1601-01-01, proleptic Gregorian), the text
// check, three parsers and three formatters. No time zone is applied except
// the offset a text for one of the 64-bit types carries.
//
// Field values are not range-checked (callers check a text with
// IsIsoDateTime first); out-of-range fields give some date, never undefined
// arithmetic: every sum is taken modulo 2^64.
#pragma once

#include <cstddef>
#include <cstdint>

struct CalendarTime {
    uint16_t year;
    uint16_t month;      // 1 = January
    uint16_t dayOfWeek;  // 0 = Sunday; produced, never read
    uint16_t day;        // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(CalendarTime) == 16);

inline constexpr uint64_t kFileTime1970 = 116444736000000000ull;
inline constexpr uint64_t kFileTime2000 = 125911584000000000ull;
inline constexpr uint64_t kFileTicksPerSecond = 10000000ull;
inline constexpr uint64_t kFileTicksPerDay = 864000000000ull;

// Capacities the formatters need, the NUL included.
inline constexpr size_t kIsoSecondsCapacity = 24;
inline constexpr size_t kIsoFractionCapacity = 32;

uint64_t FileTimeFromCalendar(const CalendarTime& c);
CalendarTime CalendarFromFileTime(uint64_t fileTime);

// "%d-%d-%dT%d:%d[:%d[suffix]]" with an optional fraction, then nothing,
// "Z" or an offset "+hh", "+hhmm" or "+hh:mm" (or "-").
bool IsIsoDateTime(const char* text);

// 0 for a text with fewer than five fields.
uint32_t ParseIsoDateSeconds(const char* text);  // seconds since 1970
int64_t ParseIsoDateNs(const char* text);        // nanoseconds since 2000
uint64_t ParseIsoFileTime(const char* text);     // 100 ns since 1601

// False, nothing written, when the capacity is below the one named above.
bool FormatIsoDateSeconds(uint32_t seconds, char* buffer, size_t capacity);
bool FormatIsoDateNs(int64_t ns, char* buffer, size_t capacity);
bool FormatIsoFileTime(uint64_t fileTime, char* buffer, size_t capacity);
