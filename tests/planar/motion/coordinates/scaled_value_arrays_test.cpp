/*
 * Checks the conversion of doubles into the element types 1 to 8 of a raw buffer, and back again.
 * Types 1 and 3 take four bytes per element, 2, 4 and 5 take two, and 6 to 8 keep a double. One
 * function writes every type, while reading has a function per element width, so the round trips
 * go through a helper that picks the matching reader. The other cases pin exact bit patterns,
 * out-of-range values, refused calls and scaling in place.
 */
#include "planar/motion/coordinates/scaled_value_arrays.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The type is not checked here: anything below 6 other than 1 and 3 is read as 16-bit.
// ScaleDoubleArray takes its destination before its source, the reverse of the other two.
uint32_t ReadBack(int32_t type, uint32_t count, const void* raw, double* out, double scale) {
    if (type == 1 || type == 3) return ConvertUInt32Array(count, 4 * count, 8 * count, raw, out, scale);
    if (type >= 6) return ScaleDoubleArray(count, 8 * count, 8 * count, out, static_cast<const double*>(raw), scale);
    return ConvertUInt16Array(count, 2 * count, 8 * count, raw, out, scale);
}

size_t ElementSize(int32_t type) { return type == 1 || type == 3 ? 4 : type >= 6 ? 8 : 2; }

TEST(ScaledValueArrays, UnsignedThirtyTwoBitPatternRoundTrips) {
    // Above the signed 32-bit maximum, so reading the stored bits as signed would give -1294967296
    // instead.
    const double v = 3000000000.0;
    uint32_t raw = 0;
    ASSERT_EQ(ConvertDoublesToDeviceValues(1, 1, 4, 8, &raw, &v, 1.0), 0u);
    EXPECT_EQ(raw, 0xB2D05E00u);
    double back = 0;
    ASSERT_EQ(ConvertUInt32Array(1, 4, 8, &raw, &back, 1.0), 0u);
    EXPECT_EQ(back, 3000000000.0);
}

TEST(ScaledValueArrays, TruncationTowardZeroAndTwosComplement) {
    struct Case { int32_t type; double value; uint64_t bits; };
    const Case cases[] = {
        {2, -1.7, 0xFFFF}, {4, 1.9, 1}, {5, -32768.0, 0x8000}, {2, 65535.0, 0xFFFF}, {2, 65536.0, 0},
        {1, -1.7, 0xFFFFFFFF}, {3, 4294967295.9, 0xFFFFFFFF}, {1, 4294967296.0, 0},
        // 16-bit elements go through a 32-bit integer: within it the low bits,
        // beyond it the low half of 0x80000000.
        {2, 70000.9, 70000 & 0xFFFF}, {4, 2147483647.9, 0xFFFF}, {5, -2147483648.9, 0},
        {2, 3000000000.0, 0}, {4, 2147483648.0, 0}, {5, -2147483649.0, 0},
    };
    for (const auto& c : cases) {
        // Starts at zero so that the bytes above a two- or four-byte element compare as zero. For
        // example -1.7 truncates to -1, which leaves 0xFFFF for type 2 and 0xFFFFFFFF for type 1.
        uint64_t raw = 0;
        ASSERT_EQ(ConvertDoublesToDeviceValues(c.type, 1, 8, 8, &raw, &c.value, 1.0), 0u);
        EXPECT_EQ(raw, c.bits) << c.type << " " << c.value;
    }
}

TEST(ScaledValueArrays, NonFiniteAndOutOfRangeStoreTheX86Pattern) {
    const double values[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), 1e19, -1e19, 9223372036854775808.0};
    for (double v : values) {
        EXPECT_EQ(TruncateToInt64(v), std::numeric_limits<int64_t>::min()) << v;
        for (int32_t type : {1, 2}) {
            uint64_t raw = 0x5555555555555555ull;
            ASSERT_EQ(ConvertDoublesToDeviceValues(type, 1, 8, 8, &raw, &v, 1.0), 0u);
            // The 0x55 filler shows how many bytes were stored. The low part of the minimum
            // integer is zero, so type 1 clears four bytes and type 2 clears two, and the rest
            // must survive.
            const uint64_t keep = type == 1 ? 0x5555555500000000ull : 0x5555555555550000ull;
            EXPECT_EQ(raw, keep) << type << " " << v;
        }
    }
    // This value is exactly the 64-bit minimum, so here the result is the true conversion and not
    // the out-of-range pattern.
    EXPECT_EQ(TruncateToInt64(-9223372036854775808.0), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(TruncateToInt64(-2.5), -2);
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(), 2147483648.0, -2147483649.0, 3e9})
        EXPECT_EQ(TruncateToInt32(v), std::numeric_limits<int32_t>::min()) << v;
    // The fraction is dropped before the range counts: -2147483648.9 still fits, while
    // -2147483649.0 above does not.
    EXPECT_EQ(TruncateToInt32(-2147483648.9), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TruncateToInt32(2147483647.9), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TruncateToInt32(-2.5), -2);
}

TEST(ScaledValueArrays, ShortBuffersAndBadTypesWriteNothing) {
    const std::array<double, 3> src{1, 2, 3};
    for (int32_t type = 1; type <= 8; ++type) {
        const size_t need = 3 * ElementSize(type);
        std::array<unsigned char, 32> dst;
        dst.fill(0xAB);
        // First the device buffer is one byte short, then the source. A refused call must not
        // convert the elements that would still fit.
        EXPECT_EQ(ConvertDoublesToDeviceValues(type, 3, need - 1, 24, dst.data(), src.data(), 1.0), 0x98110705u);
        EXPECT_EQ(ConvertDoublesToDeviceValues(type, 3, need, 23, dst.data(), src.data(), 1.0), 0x98110705u);
        for (unsigned char b : dst) ASSERT_EQ(b, 0xAB) << type;
        EXPECT_EQ(ConvertDoublesToDeviceValues(type, 0, 0, 0, nullptr, nullptr, 1.0), 0u);
    }
    // The lengths are ample, so only the type can cause the refusal, and the null destination must
    // stay untouched.
    for (int32_t type : {0, 9, -1}) {
        EXPECT_EQ(ConvertDoublesToDeviceValues(type, 1, 64, 64, nullptr, src.data(), 1.0), 0x9811070Bu);
    }
    std::array<double, 3> out{7, 7, 7};
    const uint32_t raw[3] = {1, 2, 3};
    EXPECT_EQ(ConvertUInt32Array(3, 11, 24, raw, out.data(), 1.0), 0x98110705u);
    EXPECT_EQ(ConvertUInt32Array(3, 12, 23, raw, out.data(), 1.0), 0x98110705u);
    EXPECT_EQ(ConvertUInt16Array(3, 5, 24, raw, out.data(), 1.0), 0x98110705u);
    EXPECT_EQ(ScaleDoubleArray(3, 24, 23, out.data(), src.data(), 1.0), 0x98110705u);
    EXPECT_EQ(out, (std::array<double, 3>{7, 7, 7}));
}

// Integers inside each type's unsigned range survive writing with a scale
// and reading with its inverse; the doubles of types 6 to 8 come back to
// within rounding.
TEST(ScaledValueArrays, RoundTripsOverEveryTypeAndSeededScales) {
    std::mt19937_64 rng(117);
    for (int32_t type = 1; type <= 8; ++type) {
        const double maxRaw = ElementSize(type) == 4 ? 4294967295.0 : ElementSize(type) == 2 ? 65535.0 : 1e12;
        for (int round = 0; round < 50; ++round) {
            const double scale = std::ldexp(1.0, int(rng() % 9) - 4);  // powers of two: exact inverses
            std::array<double, 6> src{};
            std::array<double, 6> rawValue{};
            for (size_t i = 0; i < src.size(); ++i) {
                // Whole numbers lose nothing to truncation, so the comparison below can be exact.
                rawValue[i] = std::floor(std::uniform_real_distribution<double>(0, maxRaw)(rng));
                src[i] = rawValue[i] / scale;
            }
            std::array<unsigned char, 48> dev{};
            ASSERT_EQ(ConvertDoublesToDeviceValues(type, 6, dev.size(), 48, dev.data(), src.data(), scale), 0u);
            std::array<double, 6> back{};
            ASSERT_EQ(ReadBack(type, 6, dev.data(), back.data(), 1.0 / scale), 0u);
            for (size_t i = 0; i < src.size(); ++i) EXPECT_EQ(back[i], src[i]) << type << " " << scale;
        }
    }
}

TEST(ScaledValueArrays, InPlaceScalingWorksElementByElement) {
    // Source and destination are the same array, so each element has to be read before its slot is
    // overwritten.
    std::array<double, 4> v{1, -2, 3, -4};
    ASSERT_EQ(ConvertDoublesToDeviceValues(7, 4, 32, 32, v.data(), v.data(), 10.0), 0u);
    EXPECT_EQ(v, (std::array<double, 4>{10, -20, 30, -40}));
}

}  // namespace
