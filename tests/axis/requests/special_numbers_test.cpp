/*
 * Fixes the conversions between request texts, codes and numbers: marker spellings to exact double
 * patterns, coordinate names to a kind and a code, and enumeration codes to their texts. It also
 * fixes which doubles count as command values, markers or neither. Marker results are compared as
 * bits, because a NaN is unequal even to itself and several markers differ just in their low bits.
 * Outputs are filled beforehand, so that a refused parse can be seen to leave them untouched.
 */
#include "axis/requests/special_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

namespace {

// None of the spellings gives this pattern, so finding it afterwards means that nothing was
// written.
constexpr uint64_t kSentinelBits = 0x0123456789ABCDEFull;

// The length comes from the string object, not from a terminator, so embedded zero characters
// reach the parser.
uint64_t ParseBits(const std::string& text, HRESULT* hr) {
    double value = std::bit_cast<double>(kSentinelBits);
    *hr = ParseSpecialNumber(&value, text.data(), text.size());
    return std::bit_cast<uint64_t>(value);
}

TEST(SpecialNumberParse, EverySpellingGivesItsPattern) {
    const struct {
        const char* text;
        uint64_t bits;
    } rows[] = {
        {"#Ignore", 0x7FF8000010BE5E10ull},          {"#Invalid", 0x7FF800001CCA11D0ull},
        {"#Default", 0x7FF80000DEFA0110ull},         {"#DefaultNegative", 0x7FF80000DEFA0111ull},
        {"#Maximum", 0x7FF80000FFFFFFFFull},         {"#MaximumNegative", 0x7FF80000FFFFFFFEull},
        {"#NaN", 0x7FF8000000000000ull},             {"#Infinity", 0x7FF0000000000000ull},
        {"#NegativeInfinity", 0xFFF0000000000000ull},
    };
    for (const auto& r : rows) {
        HRESULT hr = -1;
        EXPECT_EQ(ParseBits(r.text, &hr), r.bits) << r.text;
        EXPECT_EQ(hr, S_OK_) << r.text;
    }
    // The two names share one pattern, so code that receives it cannot tell them apart.
    EXPECT_EQ(kInvalidBits, kNoValueBits);
}

TEST(SpecialNumberParse, OnlyTheWholeExactTextMatches) {
    // The explicit count of 9 keeps the zero character in the string. Without it the first of
    // these two would shrink to the valid 8-character "#Maximum" and be accepted.
    const std::string refused[] = {"#maximum", "#Maximum ", " #Maximum", "#Maximu", "#MaximumX", "", "#",
                                   std::string("#Maximum\0", 9), std::string("#Max\0imum", 9)};
    for (const std::string& text : refused) {
        HRESULT hr = 0;
        EXPECT_EQ(ParseBits(text, &hr), kSentinelBits) << text;
        EXPECT_EQ(hr, kHrInvalidText) << text;
    }
    // The length bounds the read: a prefix of a longer buffer is its own text.
    const char buffer[] = "#MaximumNegative";
    double value = 0;
    // The first 8 characters are "#Maximum"; reading on to the terminator would give the negative
    // marker instead.
    EXPECT_EQ(ParseSpecialNumber(&value, buffer, 8), S_OK_);
    EXPECT_EQ(std::bit_cast<uint64_t>(value), kMaximumBits);
    EXPECT_EQ(ParseSpecialNumber(&value, nullptr, 0), kHrInvalidText);
}

TEST(EnumerationText, BufferModesAndGroupStates) {
    // The codes have a gap: 2 and 17 are its two ends, 22 is the first code past the last name.
    const struct {
        uint32_t mode;
        const char* text;
    } modes[] = {{0, "Aborting"},     {1, "Buffered"},      {2, "Unknown value"},      {17, "Unknown value"},
                 {18, "BlendingLow"}, {19, "BlendingPrevious"}, {20, "BlendingNext"}, {21, "BlendingHigh"},
                 {22, "Unknown value"}, {0xFFFFFFFFu, "Unknown value"}};
    for (const auto& m : modes) EXPECT_STREQ(BufferModeText(m.mode), m.text) << m.mode;
    const char* states[] = {"Invalid", "Disabled", "Enabling", "Enabled", "Disabling", "Error", "ErrorPending",
                            "Resetting"};
    for (uint32_t s = 0; s < 8; ++s) EXPECT_STREQ(GroupStateText(s), states[s]);
    EXPECT_STREQ(GroupStateText(8), "Unknown value");
}

TEST(EnumerationText, ChartTypesByRange) {
    // The codes come in blocks of 0x100. The rows probe the edges of blocks and the code just past
    // them, such as 0x203 for a name and 0x204 for none.
    const struct {
        uint32_t code;
        const char* text;
    } rows[] = {
        {0, "Unknown value"},       {1, "Invalid"},        {3, "TakeFromKinematic"}, {4, "Unknown value"},
        {0x1FF, "Unknown value"},   {0x200, "XY"},         {0x203, "ZC"},           {0x204, "Unknown value"},
        {0x305, "YZA"},             {0x306, "Unknown value"}, {0x406, "XYZcB_Param"}, {0x500, "XYZCBi"},
        {0x503, "CBtoBAi"},         {0x50D, "CBtoAB_legacy"}, {0x50E, "XYZcBcC"},    {0x50F, "Unknown value"},
        {0x600, "XYZ_tcABC"},       {0x60B, "XYZCBC"},     {0x60C, "Unknown value"}, {0x700, "Local"},
        {0x702, "Kinematic"},       {0x703, "Unknown value"}, {0x800, "Unknown value"},
    };
    for (const auto& r : rows) EXPECT_STREQ(McsChartTypeText(r.code), r.text) << std::hex << r.code;
}

TEST(CoordinateNameParse, NamesKindsAndCodes) {
    // For kind 1 the high digit is the axis, X to C as 1 to 6. The low digit of A, B and C is the
    // number in the name, or 4 without one: A1 gives 0x41, A gives 0x44. Kinds 2 and 3 count from
    // zero, so ACS_6 gives 5.
    const struct {
        const char* text;
        uint32_t kind;
        uint32_t code;
    } rows[] = {
        {"MCS_X", 1, 0x11},  {"MCS_Y", 1, 0x21},  {"MCS_Z", 1, 0x31},  {"MCS_A", 1, 0x44}, {"MCS_B", 1, 0x54},
        {"MCS_C", 1, 0x64},  {"MCS_A1", 1, 0x41}, {"MCS_B2", 1, 0x52}, {"MCS_C3", 1, 0x63}, {"ACS_1", 2, 0},
        {"ACS_6", 2, 5},     {"ADDAX_1", 3, 0},   {"ADDAX_8", 3, 7},
    };
    for (const auto& r : rows) {
        CoordinateId id{99, 99};
        EXPECT_EQ(ParseCoordinateName(&id, r.text, std::strlen(r.text)), S_OK_) << r.text;
        EXPECT_EQ(id.kind, r.kind) << r.text;
        EXPECT_EQ(id.value, r.code) << r.text;
    }
    for (const char* bad : {"ACS_0", "ACS_7", "ADDAX_9", "ADDAX_0", "MCS_D", "MCS_A4", "mcs_x", "MCS_X "}) {
        CoordinateId id{99, 99};
        EXPECT_EQ(ParseCoordinateName(&id, bad, std::strlen(bad)), kHrInvalidText) << bad;
        // A refused name must leave the caller's id as it was.
        EXPECT_EQ(id.kind, 99u) << bad;
    }
}

TEST(RequestValueClasses, OverSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    // Zero and subnormal values count as regular, unlike with std::isnormal.
    const double sub = std::numeric_limits<double>::denorm_min();
    const double plainNan = std::bit_cast<double>(0x7FF8000000000000ull);
    // value, regular, regular-or-negative-marker, value-or-ignore
    const struct {
        double x;
        // False from 1e300 to 1e303 at the points tested, ends included, on both signs; the next
        // double outside either end is regular again.
        bool regular;
        // Also takes the negative side of that band: -1e300 passes, 1e300 does not, and neither
        // does negative infinity.
        bool orNegative;
        // Adds 1e301 with either sign and the one NaN pattern for Ignore; a plain NaN stays
        // refused.
        bool orIgnore;
    } rows[] = {
        {0.0, true, true, true},
        {-0.0, true, true, true},
        {sub, true, true, true},
        {-sub, true, true, true},
        {1e300, false, false, false},
        {-1e300, false, true, false},
        {1e301, false, false, true},
        {-1e301, false, true, true},
        {1e302, false, false, false},
        {-1e302, false, true, false},
        {1e303, false, false, false},
        {-1e303, false, true, false},
        {std::nextafter(1e300, 0.0), true, true, true},
        {std::nextafter(1e303, inf), true, true, true},
        {inf, false, false, false},
        {-inf, false, false, false},
        {plainNan, false, false, false},
        {kIgnoreMarker, false, false, true},
        {kInvalidMarker, false, false, false},
        {kDefaultMarker, false, false, false},
        {kDefaultNegativeMarker, false, false, false},
        {kMaximumMarker, false, false, false},
        {kMaximumNegativeMarker, false, false, false},
    };
    for (const auto& r : rows) {
        // The bits go into the failure message because the NaN markers would print alike.
        const uint64_t bits = std::bit_cast<uint64_t>(r.x);
        EXPECT_EQ(IsRegularNumber(r.x), r.regular) << std::hex << bits;
        EXPECT_EQ(IsRegularOrNegativeMarker(r.x), r.orNegative) << std::hex << bits;
        EXPECT_EQ(IsValueOrIgnore(r.x), r.orIgnore) << std::hex << bits;
    }
    // The bound itself is allowed. 1e301 is above it and still fails, since it is not a regular
    // number.
    EXPECT_TRUE(IsRegularAtLeast(1.0, 1.0));
    EXPECT_FALSE(IsRegularAtLeast(std::nextafter(1.0, 0.0), 1.0));
    EXPECT_FALSE(IsRegularAtLeast(1e301, 1.0));
}

}  // namespace
