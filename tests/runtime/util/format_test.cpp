#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/platform_fakes.h"
#include "runtime/services/debug_print.h"
#include "runtime/util/format.h"

namespace {

int32_t Format(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = FormatToBufferV(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string Formatted(const char* format, auto... values) {
    char buffer[512];
    int32_t n = Format(buffer, sizeof buffer, format, values...);
    EXPECT_EQ(n, static_cast<int32_t>(std::strlen(buffer))) << format;
    return buffer;
}

TEST(Formatter, ModuleConventions) {
    EXPECT_EQ(Formatted("%hs%hs: lost %d from %hs (code: 0x%llx)!!", "", "Movarin", 3, "Zn5LibRegistry", 0x5ull),
              "Movarin: lost 3 from Zn5LibRegistry (code: 0x5)!!");
    EXPECT_EQ(Formatted("%s|%hs|%10s|%-4s|%.2s", "a", "b", "right", "l", "cut"), "a|b|     right|l   |cu");
    EXPECT_EQ(Formatted("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Formatted("%ls|%lc", L"wide\u00e9", L'x'), "wide?|x");
    // 'l' is 32 bits: the upper half of a 64-bit slot is not read.
    EXPECT_EQ(Formatted("%lu %ld %lx", 4000000000u, -5, 0xABCDu), "4000000000 -5 abcd");
    EXPECT_EQ(Formatted("%llu %I64d %lld", 18446744073709551615ull, -9000000000ll, 1ll), "18446744073709551615 -9000000000 1");
    EXPECT_EQ(Formatted("%hhu %hd %zu", 300, 70000, sizeof(int)), "44 4464 4");
    EXPECT_EQ(Formatted("0x%08x 0x%08X %04d %+d % d %o %#x", 0x9811071Au, 0xE8910102u, 7, 5, 5, 8u, 255u),
              "0x9811071a 0xE8910102 0007 +5  5 10 0xff");
    EXPECT_EQ(Formatted("%.3f %.1f %e %g %lf", 1.23456, -0.05, 1500.0, 0.0001, 2.5), "1.235 -0.1 1.500000e+03 0.0001 2.500000");
    EXPECT_EQ(Formatted("%*d|%-*d|%.*f|%*s", 4, 1, 3, 2, 2, 3.14159, -3, "x"), "   1|2  |3.14|x  ");
    EXPECT_EQ(Formatted("%p", reinterpret_cast<void*>(0x1234ABCDull)), "000000001234ABCD");
    EXPECT_EQ(Formatted("100%% %c%c", 'o', 'k'), "100% ok");
    EXPECT_EQ(Formatted("%y %S %"), "%y %S %");  // unknown conversions stand as written
    int unused = 0;
    EXPECT_EQ(Formatted("a%nb", &unused), "ab");
    EXPECT_EQ(unused, 0);
}

TEST(Formatter, CutsToTheBufferAndCountsTheWhole) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(Format(buffer, sizeof buffer, "%s-%d", "abcdef", 12345), 12);
    EXPECT_STREQ(buffer, "abcdef-");
    EXPECT_EQ(Format(buffer, 1, "%s", "xyz"), 3);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(Format(nullptr, 0, "%d", 123456), 6);  // only counts
    EXPECT_EQ(Format(nullptr, 4, "x"), -1);
    EXPECT_EQ(Format(buffer, sizeof buffer, nullptr), -1);
    // A huge width is counted, not written past the buffer.
    EXPECT_EQ(Format(buffer, sizeof buffer, "%100000d", 1), 100000);
    EXPECT_EQ(std::strlen(buffer), 7u);
}

TEST(DebugPrint, FormatsIntoA1024ByteBufferAndCutsLongerText) {
    DebugCapture capture;
    DebugPrint("%hs%hs: %d lost\n", "ZN5", "Movarin", 2);
    std::string longText(2000, 'x');
    DebugPrint("%s", longText.c_str());
    DebugPrint("%s", std::string(1023, 'y').c_str());
    DebugPrint(nullptr);
    ASSERT_EQ(capture.prints.size(), 3u);
    EXPECT_EQ(capture.prints[0], "ZN5Movarin: 2 lost\n");
    EXPECT_EQ(capture.lengths[1], kDebugPrintBufferSize - 1);
    EXPECT_EQ(capture.prints[1], longText.substr(0, 1023));
    EXPECT_EQ(capture.lengths[2], 1023u);
}

}  // namespace
