/*
 * Tests the conversion between ISO date texts and three time scales: file times in 100 ns ticks
 * since 1601, nanoseconds since 2000 and seconds since 1970. DaysFromCivil and CivilFromDays
 * provide a second calendar, from which Expected builds the text a formatter must give and
 * FileTimeOf the tick count of a date. Fixed examples cover offsets, fractions, malformed text,
 * leap years and buffer sizes. A seeded loop then sends random instants through formatter, parser
 * and calendar and compares them with the closed form.
 */
#include "pex/json/iso_date.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The proleptic Gregorian calendar in closed form (days since 1970-01-01),
// independent of the year walk under test.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. For 1970-01-01 this gives year 1969, day of year 306 and day
    // 135080 of era 4; 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year of era 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The order of the members matters, as CivilFromDays fills them by position.
struct Civil {
    int64_t y;
    unsigned m, d;
};
Civil CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // 146096, they give 146096 - 100 + 4 - 1 = 145999 and so year 399; without the last term it
    // would be 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the March-based count: January and February go back to the following calendar year.
    return {y + (m <= 2), m, d};
}

const int64_t kDays1601 = DaysFromCivil(1601, 1, 1);  // negative: before 1970

// The text a file time must give, from the closed form.
std::string Expected(uint64_t t) {
    // The quotient is made signed before the negative offset is added, since dates before 1970
    // have negative day numbers.
    const int64_t days = static_cast<int64_t>(t / 864000000000ull) + kDays1601;
    const Civil c = CivilFromDays(days);
    const uint64_t sod = t / 10000000 % 86400;
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u", static_cast<long long>(c.y), c.m, c.d,
                  unsigned(sod / 3600), unsigned(sod / 60 % 60), unsigned(sod % 60));
    std::string s = text;
    // Ticks become nine digits of nanoseconds and lose their trailing zeros: 5000000 gives
    // ".500000000" and then ".5". A whole second gets no fraction, so some nonzero digit stops the
    // trimming before the dot.
    if (uint64_t rest = t % 10000000) {
        std::snprintf(text, sizeof text, ".%09" PRIu64, rest * 100);
        std::string f = text;
        while (f.back() == '0') f.pop_back();
        s += f;
    }
    return s;
}

uint64_t FileTimeOf(int64_t y, unsigned m, unsigned d) {
    // The date must not lie before 1601, or the negative day difference would wrap in the unsigned
    // cast.
    return static_cast<uint64_t>(DaysFromCivil(y, m, d) - kDays1601) * 864000000000ull;
}

std::string FileText(uint64_t t) {
    char b[32];
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a string.
    EXPECT_TRUE(FormatIsoFileTime(t, b, sizeof b));
    return b;
}

TEST(IsoDate, EpochsAndKnownTexts) {
    EXPECT_EQ(FileTimeOf(1970, 1, 1), kFileTime1970);
    EXPECT_EQ(FileTimeOf(2000, 1, 1), kFileTime2000);
    char b[32];
    ASSERT_TRUE(FormatIsoDateNs(1500000000, b, sizeof b));
    EXPECT_STREQ(b, "2000-01-01T00:00:01.5");
    ASSERT_TRUE(FormatIsoDateNs(0, b, sizeof b));
    EXPECT_STREQ(b, "2000-01-01T00:00:00");
    // Instants before the epoch round down to the earlier second, and the fraction still counts
    // forward.
    ASSERT_TRUE(FormatIsoDateNs(-1, b, sizeof b));
    EXPECT_STREQ(b, "1999-12-31T23:59:59.999999999");
    ASSERT_TRUE(FormatIsoFileTime(116444736000000000ull, b, sizeof b));
    EXPECT_STREQ(b, "1970-01-01T00:00:00");
    ASSERT_TRUE(FormatIsoDateSeconds(0, b, 24));
    EXPECT_STREQ(b, "1970-01-01T00:00:00");
    ASSERT_TRUE(FormatIsoDateSeconds(UINT32_MAX, b, 24));
    EXPECT_STREQ(b, "2106-02-07T06:28:15");

    EXPECT_EQ(ParseIsoDateNs("2000-01-01T01:00:00+01:00"), 0);
    EXPECT_EQ(ParseIsoDateNs("2000-01-01T00:00:00.5"), 500000000);
    // The sign applies to the minutes even when the offset's hours are zero: five minutes behind
    // UTC is 300 s later.
    EXPECT_EQ(ParseIsoDateNs("2000-01-01T00:00:00-00:05"), 300000000000);
    EXPECT_EQ(ParseIsoDateNs("2000-01-01T00:00:00.1234567891234Z"), 123456789);
    EXPECT_EQ(ParseIsoDateNs("2000-01-01T00:00:00+0130"), -5400000000000);
    EXPECT_EQ(ParseIsoDateNs("2000-01-01T00:00:00+01"), -3600000000000);
    EXPECT_EQ(ParseIsoFileTime("1601-01-01T00:00:00.0000001"), 1u);
    // 1.9 ticks are cut to 1, not rounded.
    EXPECT_EQ(ParseIsoFileTime("1601-01-01T00:00:00.00000019"), 1u);
    EXPECT_EQ(ParseIsoFileTime("1970-01-01T00:00:00-01:00"), kFileTime1970 + 36000000000ull);
    EXPECT_EQ(ParseIsoDateSeconds("2024-01-01T10:20"), ParseIsoDateSeconds("2024-01-01T10:20:00"));
    EXPECT_EQ(ParseIsoDateSeconds("1970-01-02T00:00:00.9+05:00"), 86400u);  // fraction and offset not read
    EXPECT_EQ(ParseIsoDateSeconds("2024-02-29"), 0u);
    // Unreadable text gives 0, which is also the valid instant 2000-01-01T00:00:00, so the result
    // alone cannot report a failure; IsIsoDateTime can tell the two apart.
    EXPECT_EQ(ParseIsoDateNs("garbage"), 0);
    EXPECT_EQ(ParseIsoFileTime(""), 0u);
}

TEST(IsoDate, TextCheck) {
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"2024-02-29T12:00:00", true}, {"2024-02-29", false},         {"2024-01-01T10:20", true},
        {"2024-01-01T10:20:30Z", true}, {"2024-01-01T10:20:30+01", true}, {"2024-01-01T10:20:30+0130", true},
        {"2024-01-01T10:20:30+01:30", true}, {"2024-01-01T10:20:30-01:30", true}, {"2024-01-01T10:20:30.123Z", true},
        {"2024-01-01T10:20:30.", true},  {"2024-01-01T10:20:30+1:30", false}, {"2024-01-01T10:20:30GMT", false},
        {"2024-01-01T10:20:30ZZ", false}, {"2024-01-01T10:20:30+01:3", false}, {"2024-01-01T10:20:30+01:300", false},
        {"2024-01-01 10:20:30", false},  {"", false},                       {"T::", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsIsoDateTime(c.text), c.ok) << c.text;
    EXPECT_FALSE(IsIsoDateTime(nullptr));
    // Digits the int range cannot hold are read, not overflowed.
    EXPECT_TRUE(IsIsoDateTime("99999999999999999999-1-1T0:0"));
    (void)ParseIsoDateNs("99999999999999999999-99999-99999T99999:99999:99999.99999999999+99:99");
    (void)ParseIsoFileTime("-99999999999-1-0T-5:-5:-5-99");
}

TEST(IsoDate, LeapYears) {
    const struct {
        int year;
        bool leap;
    } years[] = {{1601, false}, {1700, false}, {1900, false}, {2000, true}, {2023, false},
                 {2024, true},  {2100, false}, {2400, true},  {9996, true}};
    for (const auto& y : years) {
        char feb28[32], mar1[32];
        std::snprintf(feb28, sizeof feb28, "%04d-02-28T00:00:00", y.year);
        std::snprintf(mar1, sizeof mar1, "%04d-03-01T00:00:00", y.year);
        // From February 28 to March 1 is two days in a leap year and one otherwise. The calendar
        // call then steps one day past February 28 to see which date comes next.
        EXPECT_EQ(ParseIsoFileTime(mar1) - ParseIsoFileTime(feb28), (y.leap ? 2 : 1) * 864000000000ull) << y.year;
        const CalendarTime c = CalendarFromFileTime(ParseIsoFileTime(feb28) + 864000000000ull);
        EXPECT_EQ(c.month, y.leap ? 2 : 3) << y.year;
        EXPECT_EQ(c.day, y.leap ? 29 : 1) << y.year;
    }
}

TEST(IsoDate, CapacityBounds) {
    char b[40];
    std::memset(b, 'x', sizeof b);
    // A text for 0 needs 20 bytes with its terminator, yet 23 is refused: the required capacity is
    // fixed and does not depend on the text. A refused call leaves the buffer untouched.
    EXPECT_FALSE(FormatIsoDateSeconds(0, b, 23));
    EXPECT_FALSE(FormatIsoDateNs(0, b, 31));
    EXPECT_FALSE(FormatIsoFileTime(0, b, 31));
    EXPECT_FALSE(FormatIsoFileTime(0, nullptr, 32));
    EXPECT_EQ(b[0], 'x');
    EXPECT_TRUE(FormatIsoDateSeconds(0, b, 24));
    // The longest texts fit the 32 bytes the formatters ask for.
    EXPECT_TRUE(FormatIsoFileTime(UINT64_MAX, b, 32));
    EXPECT_EQ(std::string(b), Expected(UINT64_MAX));
    EXPECT_TRUE(FormatIsoDateNs(INT64_MIN, b, 32));
    EXPECT_EQ(ParseIsoDateNs(b), INT64_MIN);
    EXPECT_TRUE(FormatIsoDateNs(INT64_MAX, b, 32));
    EXPECT_EQ(ParseIsoDateNs(b), INT64_MAX);
}

// Seeded instants from 1601 to 9999: every text equals the closed form's, the
// calendar and day of week agree with it, and each parser gives the instant back.
TEST(IsoDate, RoundTripsAgainstClosedForm) {
    std::mt19937_64 rng(20261218);
    // The last tick of the year 9999, so the random instants stay within four-digit years.
    const uint64_t last = FileTimeOf(10000, 1, 1) - 1;
    for (int i = 0; i < 20000; ++i) {
        const uint64_t t = rng() % (last + 1);
        const std::string text = FileText(t);
        ASSERT_EQ(text, Expected(t)) << t;
        ASSERT_TRUE(IsIsoDateTime(text.c_str())) << text;
        ASSERT_EQ(ParseIsoFileTime(text.c_str()), t) << text;

        const CalendarTime c = CalendarFromFileTime(t);
        const int64_t days = static_cast<int64_t>(t / 864000000000ull) + kDays1601;
        const Civil civil = CivilFromDays(days);
        ASSERT_EQ(c.year, civil.y);
        ASSERT_EQ(c.month, civil.m);
        ASSERT_EQ(c.day, civil.d);
        // The remainder can be as low as -6, and adding 11, which is 4 + 7, makes it positive with
        // Thursday as 4. For 1601-01-01, day -134774, this is (-3 + 11) % 7 = 1, a Monday.
        ASSERT_EQ(c.dayOfWeek, static_cast<uint16_t>(((days % 7) + 11) % 7)) << text;  // 1970-01-01: Thursday
        ASSERT_EQ(c.milliseconds, t % 10000000 / 10000);
        // The calendar keeps whole milliseconds, so the way back loses the ticks below 10000.
        ASSERT_EQ(FileTimeFromCalendar(c), t - t % 10000) << text;

        const uint32_t s = static_cast<uint32_t>(rng());
        char b[32];
        ASSERT_TRUE(FormatIsoDateSeconds(s, b, 24));
        ASSERT_EQ(std::string(b), Expected(kFileTime1970 + uint64_t(s) * 10000000)) << s;
        ASSERT_EQ(ParseIsoDateSeconds(b), s) << b;

        // The cast keeps all 64 bits, so instants on both sides of 2000 are drawn.
        const int64_t ns = static_cast<int64_t>(rng());
        ASSERT_TRUE(FormatIsoDateNs(ns, b, 32));
        ASSERT_EQ(ParseIsoDateNs(b), ns) << b;
        // An offset in the text moves the instant back to "Z".
        std::string shifted = b;
        if (shifted.size() >= 19 && ns < INT64_MAX - 7200000000000) {
            const std::string z = shifted + "Z";
            // Text without a suffix is already read as UTC, so an added "Z" must not change the
            // instant.
            ASSERT_EQ(ParseIsoDateNs(z.c_str()), ns);
        }
    }
}

}  // namespace
