/*
 * Translates between texts and codes by searching small constant tables or a switch. The parse
 * functions write their output only on an exact match and otherwise return kHrInvalidText. The
 * text functions return static strings and fall back to kUnknownValueText, so a caller can print
 * the result without a null test.
 */
#include "axis/requests/special_numbers.h"

#include <cstring>

namespace {
namespace special_numbers_detail {

struct SpecialSpelling {
    const char* text;
    uint64_t bits;
};

// In the order they are tested.
constexpr SpecialSpelling kSpellings[] = {
    {"#Ignore", kIgnoreBits},
    {"#Invalid", kInvalidBits},
    {"#Default", kDefaultBits},
    {"#DefaultNegative", kDefaultNegativeBits},
    {"#Maximum", kMaximumBits},
    {"#MaximumNegative", kMaximumNegativeBits},
    {"#NaN", 0x7FF8000000000000ull},
    {"#Infinity", 0x7FF0000000000000ull},
    {"#NegativeInfinity", 0xFFF0000000000000ull},
};

// Compares the lengths before the bytes, so text needs no terminating zero and memcmp stays within
// both strings. Case matters, and a null text matches nothing.
bool TextEquals(const char* text, size_t length, const char* name) {
    if (!text) return false;
    const size_t n = std::strlen(name);
    return n == length && std::memcmp(text, name, n) == 0;
}

// A run of consecutive codes: texts[i] names the code first + i, so the order inside the kCharts
// arrays is part of the mapping.
struct ChartRange {
    uint32_t first;
    const char* const* texts;
    uint32_t count;
};

constexpr const char* kCharts1[] = {"Invalid", "Unset", "TakeFromKinematic"};
constexpr const char* kCharts2[] = {"XY", "RP", "CX", "ZC"};
constexpr const char* kCharts3[] = {"XYZ", "ZBA", "XYC", "RPZ", "RTP", "YZA"};
constexpr const char* kCharts4[] = {"XYZC", "XYZA", "XYZcB", "RZCB", "XYZabC", "XYZB", "XYZcB_Param"};
constexpr const char* kCharts5[] = {"XYZCBi", "XYZCB",   "CBtoBA",   "CBtoBAi",       "CBtoAB",
                                    "CBtoABi", "XYZcBC", "RZCBC",    "XYZCA",         "XYZCAi",
                                    "XYZBC",  "XiYZiCA", "XiYiZiCA", "CBtoAB_legacy", "XYZcBcC"};
constexpr const char* kCharts6[] = {"XYZ_tcABC", "XYZ_tcACB", "XYZ_tcBCA", "XYZ_tcBAC", "XYZ_tcCAB", "XYZ_tcCBA",
                                    "XYZABA",    "XYZACA",    "XYZBCB",    "XYZBAB",    "XYZCAC",    "XYZCBC"};
constexpr const char* kCharts7[] = {"Local", "Generic", "Kinematic"};

template <size_t N>
constexpr ChartRange Range(uint32_t first, const char* const (&texts)[N]) {
    return {first, texts, static_cast<uint32_t>(N)};
}

constexpr ChartRange kChartRanges[] = {
    Range(1, kCharts1),     Range(0x200, kCharts2), Range(0x300, kCharts3), Range(0x400, kCharts4),
    Range(0x500, kCharts5), Range(0x600, kCharts6), Range(0x700, kCharts7),
};

// For kind 1 the high hex digit of the code selects the letter (X, Y, Z, A, B, C as 1 to 6), and
// the low digit is 1 to 3 for a numbered angle and 4 for a plain one: MCS_B2 is 0x52, MCS_B is
// 0x54. Kinds 2 and 3 use a zero-based index, so ACS_1 gives 0.
struct CoordinateName {
    const char* text;
    uint32_t kind;
    uint32_t code;
};

// In the order they are tested.
constexpr CoordinateName kCoordinateNames[] = {
    {"MCS_A1", 1, 0x41},  {"MCS_A2", 1, 0x42},  {"MCS_A3", 1, 0x43},  {"MCS_B1", 1, 0x51},  {"MCS_B2", 1, 0x52},
    {"MCS_B3", 1, 0x53},  {"MCS_C1", 1, 0x61},  {"MCS_C2", 1, 0x62},  {"MCS_C3", 1, 0x63},  {"MCS_X", 1, 0x11},
    {"MCS_Y", 1, 0x21},   {"MCS_Z", 1, 0x31},   {"MCS_A", 1, 0x44},   {"MCS_B", 1, 0x54},   {"MCS_C", 1, 0x64},
    {"ADDAX_1", 3, 0},    {"ADDAX_2", 3, 1},    {"ADDAX_3", 3, 2},    {"ADDAX_4", 3, 3},    {"ADDAX_5", 3, 4},
    {"ADDAX_6", 3, 5},    {"ADDAX_7", 3, 6},    {"ADDAX_8", 3, 7},    {"ACS_1", 2, 0},      {"ACS_2", 2, 1},
    {"ACS_3", 2, 2},      {"ACS_4", 2, 3},      {"ACS_5", 2, 4},      {"ACS_6", 2, 5},
};

}  // namespace special_numbers_detail
}  // namespace

// Copies the bit pattern unchanged, because HasBits recognises a marker such as kIgnoreBits by its
// exact bits.
HRESULT ParseSpecialNumber(double* value, const char* text, size_t length) {
    for (const auto& s : special_numbers_detail::kSpellings) {
        if (special_numbers_detail::TextEquals(text, length, s.text)) {
            *value = std::bit_cast<double>(s.bits);
            return S_OK_;
        }
    }
    return kHrInvalidText;
}

const char* BufferModeText(uint32_t mode) {
    // The codes have a gap: 2 to 17 are unknown, like everything above 21.
    switch (mode) {
        case 0: return "Aborting";
        case 1: return "Buffered";
        case 18: return "BlendingLow";
        case 19: return "BlendingPrevious";
        case 20: return "BlendingNext";
        case 21: return "BlendingHigh";
        default: return kUnknownValueText;
    }
}

const char* GroupStateText(uint32_t state) {
    static constexpr const char* kTexts[] = {"Invalid", "Disabled", "Enabling",    "Enabled",
                                             "Disabling", "Error",  "ErrorPending", "Resetting"};
    return state < sizeof kTexts / sizeof kTexts[0] ? kTexts[state] : kUnknownValueText;
}

const char* McsChartTypeText(uint32_t code) {
    for (const auto& r : special_numbers_detail::kChartRanges) {
        // The lower bound is tested first because the unsigned subtraction would wrap for smaller
        // codes. Code 0x405 gives index 5 of kCharts4, "XYZB"; 0x407 lies past its seven entries
        // and matches no range.
        if (code >= r.first && code - r.first < r.count) return r.texts[code - r.first];
    }
    return kUnknownValueText;
}

HRESULT ParseCoordinateName(CoordinateId* id, const char* text, size_t length) {
    for (const auto& n : special_numbers_detail::kCoordinateNames) {
        if (special_numbers_detail::TextEquals(text, length, n.text)) {
            *id = CoordinateId{n.kind, n.code};
            return S_OK_;
        }
    }
    return kHrInvalidText;
}
