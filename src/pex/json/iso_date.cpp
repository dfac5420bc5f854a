/*
 * Turns ISO date texts into time counts and back, with the 1601-based file time as the form in
 * between. Parsing splits the text into numbers with ScanIso, turns them into ticks with
 * FileTimeFromCalendar, moves the result to the wanted epoch and, for the 64-bit types, lets
 * ApplySuffix add the fraction and offset. Formatting goes the other way: a count becomes a file
 * time, WriteCalendar prints its whole seconds and AppendNanoseconds adds what is left.
 */
#include "pex/json/iso_date.h"

#include <cstdio>

namespace {

constexpr uint64_t kDays1601To2000 = kFileTime2000 / kFileTicksPerDay;  // 145731
constexpr uint64_t kDaysPer400Years = 146097;
constexpr uint16_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr uint64_t kNsPerSecond = 1000000000ull;

bool IsLeap(uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
uint32_t YearDays(uint32_t y) { return IsLeap(y) ? 366 : 365; }
uint32_t MonthDays(uint32_t y, uint32_t m) {  // m 1-based, 1..12
    return m == 2 && IsLeap(y) ? 29 : kMonthDays[m - 1];
}

// Days of the years 1601 .. year - 1; from 2000 on the walk starts there, and
// whole 400-year cycles are skipped (each has the same length).
uint64_t DaysBeforeYear(uint32_t year) {
    uint32_t y = 1601;
    uint64_t days = 0;
    if (year >= 2000) {
        y = 2000;
        days = kDays1601To2000;
    }
    while (year >= y + 400) {
        days += kDaysPer400Years;
        y += 400;
    }
    // For 2024 the walk adds 24 years with 6 leap days, 8766, to 145731 and returns 154497. A year
    // below 1601 takes no step and returns 0.
    for (; y < year; ++y) days += YearDays(y);
    return days;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The fields of "%d-%d-%dT%d:%d:%d%23s" as the C scanner reads them: a
// number skips white space and takes a sign and at least one digit (beyond
// the int range it saturates); literals match exactly; the suffix skips
// white space and takes up to 23 characters up to the next white space.
struct IsoFields {
    int32_t value[6] = {};
    int count = 0;
    char suffix[24] = {};
};

bool ScanInt(const char*& p, int32_t& out) {
    while (IsSpace(*p)) ++p;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    if (!IsDigit(*q)) return false;
    // Digits stop adding up once v is above 2^31, which keeps the 64-bit sum from overflowing; the
    // rest are still consumed so that the scan goes on behind the number.
    int64_t v = 0;
    for (; IsDigit(*q); ++q)
        if (v <= 0x80000000ll) v = v * 10 + (*q - '0');
    if (negative) v = -v;
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    p = q;
    return true;
}

IsoFields ScanIso(const char* text, bool withSuffix) {
    static constexpr char kSeparators[6] = {0, '-', '-', 'T', ':', ':'};
    IsoFields f;
    if (!text) return f;
    const char* p = text;
    // Stops at the first field that does not fit, and count tells how many were read:
    // "2024-05-06T07:08" ends at the missing ':' with 5, its seconds still 0.
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p != kSeparators[i]) return f;
            ++p;
        }
        if (!ScanInt(p, f.value[i])) return f;
        f.count = i + 1;
    }
    if (!withSuffix) return f;
    while (IsSpace(*p)) ++p;
    int n = 0;
    for (; n < 23 && *p && !IsSpace(*p); ++n) f.suffix[n] = *p++;
    if (n > 0) f.count = 7;
    return f;
}

CalendarTime CalendarOf(const IsoFields& f) {
    CalendarTime c{};
    // The casts keep the low 16 bits, so a month of -1 becomes 65535. Milliseconds stay 0 because
    // a fraction is left to ApplySuffix.
    c.year = static_cast<uint16_t>(f.value[0]);
    c.month = static_cast<uint16_t>(f.value[1]);
    c.day = static_cast<uint16_t>(f.value[2]);
    c.hour = static_cast<uint16_t>(f.value[3]);
    c.minute = static_cast<uint16_t>(f.value[4]);
    c.second = f.count >= 6 ? static_cast<uint16_t>(f.value[5]) : 0;
    return c;
}

// The fraction and the offset of a suffix, in units of 10^-digits seconds:
// the fraction's first digit counts 10^(digits - 1); the offset is taken
// digit by digit as far as its digits go; "+" counts back, "-" forward.
// Both are added modulo 2^64 to `base`.
uint64_t ApplySuffix(uint64_t base, const char* s, int digits, uint64_t unitsPerSecond) {
    uint64_t t = base;
    if (*s == '.') {
        ++s;
        // With nine digits ".5" adds 5 * 100000000 = 500000000. Digits beyond the count are
        // stepped over, so that an offset behind them is still found.
        uint64_t weight = unitsPerSecond / 10;
        for (int i = 0; IsDigit(*s); ++s, ++i)
            if (i < digits) {
                t += uint64_t(*s - '0') * weight;
                weight /= 10;
            }
    }
    if (*s == '+' || *s == '-') {
        const bool ahead = *s++ == '+';
        // "+02:00" sums 2 * 3600 = 7200 seconds, so 12:00+02:00 becomes 10:00; "Z" matches neither
        // branch and changes nothing.
        static constexpr uint64_t kWeights[4] = {36000, 3600, 600, 60};  // seconds per digit
        uint64_t offset = 0;
        for (int i = 0; i < 4; ++i) {
            if (i == 2 && *s == ':') ++s;
            if (!IsDigit(*s)) break;
            offset += uint64_t(*s++ - '0') * kWeights[i] * unitsPerSecond;
        }
        t = ahead ? t - offset : t + offset;
    }
    return t;
}

// "." and nine digits of `ns` (1 .. 999999999), trailing zeros removed.
void AppendNanoseconds(char* at, size_t room, uint64_t ns) {
    char digits[16];
    // The padding to nine digits keeps the leading zeros that carry the value: 120000 gives
    // "000120000" and then ".00012".
    std::snprintf(digits, sizeof digits, "%09u", static_cast<unsigned>(ns));
    int n = 9;
    while (n > 1 && digits[n - 1] == '0') --n;
    std::snprintf(at, room, ".%.*s", n, digits);
}

// The calendar text of a file time, and its length.
int WriteCalendar(uint64_t fileTime, char* buffer, size_t capacity) {
    const CalendarTime c = CalendarFromFileTime(fileTime);
    return std::snprintf(buffer, capacity, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                         c.second);
}

}  // namespace

// Sums whole days first, then the time of day. 1970-01-01 gives 134774 days, which times
// 864000000000 is kFileTime1970.
uint64_t FileTimeFromCalendar(const CalendarTime& c) {
    uint64_t days = DaysBeforeYear(c.year);
    // Months past 12 start over at January with the same year's lengths, which keeps the index
    // into kMonthDays in range; month 0 counts like 1.
    for (uint32_t m = 1; m < c.month; ++m) days += MonthDays(c.year, (m - 1) % 12 + 1);
    days += uint64_t(c.day) - 1;  // day 0 wraps back one day
    return days * kFileTicksPerDay + uint64_t(c.hour) * 3600 * kFileTicksPerSecond +
           uint64_t(c.minute) * 60 * kFileTicksPerSecond + uint64_t(c.second) * kFileTicksPerSecond +
           uint64_t(c.milliseconds) * 10000;
}

CalendarTime CalendarFromFileTime(uint64_t fileTime) {
    CalendarTime c{};
    const uint64_t secondOfDay = (fileTime / kFileTicksPerSecond) % 86400;
    c.hour = static_cast<uint16_t>(secondOfDay / 3600);
    c.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
    c.second = static_cast<uint16_t>(secondOfDay % 60);
    c.milliseconds = static_cast<uint16_t>(fileTime % kFileTicksPerSecond / 10000);

    uint64_t days = fileTime / kFileTicksPerDay;
    uint32_t year = 1601;
    // Either start year keeps the year loop below under 400 steps: earlier days are fewer than
    // 145731, later ones are cut to the rest of a 400-year cycle.
    if (days >= kDays1601To2000) {
        days -= kDays1601To2000;
        year = 2000;
    }
    year += static_cast<uint32_t>(days / kDaysPer400Years) * 400;
    days %= kDaysPer400Years;
    while (days >= YearDays(year)) days -= YearDays(year++);
    uint32_t month = 1;
    while (days >= MonthDays(year, month)) days -= MonthDays(year, month++);
    c.year = static_cast<uint16_t>(year);
    c.month = static_cast<uint16_t>(month);
    c.day = static_cast<uint16_t>(days + 1);

    // Zeller's congruence, with January and February as months 13 and 14 of the year before; the 6
    // shifts its Saturday-first count to Sunday = 0. For 2000-01-01 the sum is 2526, and 2526 % 7
    // = 6, a Saturday.
    const int64_t y = month <= 2 ? int64_t(year) - 1 : year;
    const int64_t m = month <= 2 ? month + 12 : month;
    c.dayOfWeek = static_cast<uint16_t>((c.day + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400 + 6) % 7);
    return c;
}

bool IsIsoDateTime(const char* text) {
    const IsoFields f = ScanIso(text, true);
    if (f.count < 5) return false;
    if (f.count < 7) return true;
    const char* s = f.suffix;
    if (*s == '.')
        for (++s; IsDigit(*s);) ++s;
    if (*s == 0) return true;
    if (*s == 'Z') return s[1] == 0;
    if (*s != '+' && *s != '-') return false;
    ++s;
    if (!IsDigit(s[0]) || !IsDigit(s[1])) return false;
    s += 2;
    if (*s == 0) return true;
    if (*s == ':') ++s;
    return IsDigit(s[0]) && IsDigit(s[1]) && s[2] == 0;
}

uint32_t ParseIsoDateSeconds(const char* text) {
    const IsoFields f = ScanIso(text, false);
    if (f.count < 5) return 0;
    // The unsigned difference is read as signed, so one second before 1970 gives -1, which the
    // cast wraps to 4294967295. The suffix was not scanned: fraction and offset have no effect
    // here.
    const int64_t since1970 = static_cast<int64_t>(FileTimeFromCalendar(CalendarOf(f)) - kFileTime1970);
    return static_cast<uint32_t>(since1970 / static_cast<int64_t>(kFileTicksPerSecond));
}

int64_t ParseIsoDateNs(const char* text) {
    const IsoFields f = ScanIso(text, true);
    if (f.count < 5) return 0;
    // Before 2000 the difference and the product wrap, and the final cast turns them negative:
    // 1999-12-31T23:59:59.5 gives -1000000000 + 500000000 = -500000000.
    uint64_t ns = (FileTimeFromCalendar(CalendarOf(f)) - kFileTime2000) * 100;
    if (f.count == 7) ns = ApplySuffix(ns, f.suffix, 9, kNsPerSecond);
    return static_cast<int64_t>(ns);
}

uint64_t ParseIsoFileTime(const char* text) {
    const IsoFields f = ScanIso(text, true);
    if (f.count < 5) return 0;
    const uint64_t t = FileTimeFromCalendar(CalendarOf(f));
    return f.count == 7 ? ApplySuffix(t, f.suffix, 7, kFileTicksPerSecond) : t;
}

bool FormatIsoDateSeconds(uint32_t seconds, char* buffer, size_t capacity) {
    if (!buffer || capacity < kIsoSecondsCapacity) return false;
    WriteCalendar(uint64_t(seconds) * kFileTicksPerSecond + kFileTime1970, buffer, capacity);
    return true;
}

bool FormatIsoDateNs(int64_t ns, char* buffer, size_t capacity) {
    if (!buffer || capacity < kIsoFractionCapacity) return false;
    // The second that holds ns, and the nanoseconds from its start.
    int64_t second = ns / int64_t(kNsPerSecond);
    // Division rounds toward zero, so a negative remainder must move to the second before:
    // -500000000 gives second 0 and rest -500000000, then -1 and 500000000, printed as
    // 1999-12-31T23:59:59.5.
    int64_t rest = ns % int64_t(kNsPerSecond);
    if (rest < 0) {
        rest += int64_t(kNsPerSecond);
        --second;
    }
    const int n = WriteCalendar(uint64_t(second) * kFileTicksPerSecond + kFileTime2000, buffer, capacity);
    if (rest) AppendNanoseconds(buffer + n, capacity - size_t(n), uint64_t(rest));
    return true;
}

bool FormatIsoFileTime(uint64_t fileTime, char* buffer, size_t capacity) {
    // The largest file time lies in a five-digit year: 20 characters, a point and nine digits make
    // 30, which fits with the NUL.
    if (!buffer || capacity < kIsoFractionCapacity) return false;
    const int n = WriteCalendar(fileTime, buffer, capacity);
    if (const uint64_t rest = fileTime % kFileTicksPerSecond)
        AppendNanoseconds(buffer + n, capacity - size_t(n), rest * 100);
    return true;
}
