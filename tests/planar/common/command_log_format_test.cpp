#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <string>

#include "planar/common/command_log_format.h"
#include "runtime/util/no_value.h"

namespace {

TEST(CommandLogFormat, PositionsLimitsAndMarkers) {
    char buffer[64];
    EXPECT_STREQ(FormatPositionXYC(1.5, 2.25, std::numbers::pi, 0x12, buffer), "(1.500, 2.250, 180.000, 0x00000012)");
    EXPECT_STREQ(FormatLimitVADJ({1e300, 1e303, 1e301, 1e302}, buffer), "(#Default, #Maximum, #Ignore, #Invalid)");
    EXPECT_STREQ(FormatLimitVADJ({kDefaultMarker, kMaximumMarker, kIgnoreMarker, kInvalidMarker}, buffer),
                 "(#Default, #Maximum, #Ignore, #Invalid)");
    char small[16];
    EXPECT_STREQ(FormatValue(std::bit_cast<double>(0x7FF800001CCA11D0ull), small, sizeof small, "%.3f"), "#Invalid");
    // A marker pattern survives the conversion to degrees; 1e302 does not.
    EXPECT_STREQ(FormatPositionXYC(0, 0, kInvalidMarker, 0, buffer), "(0.000, 0.000, #Invalid, 0x00000000)");
    FormatPositionXYC(0, 0, 1e302, 0, buffer);
    EXPECT_EQ(std::string(buffer).find('#'), std::string::npos);
    // Other NaNs print as the format prints them.
    EXPECT_EQ(std::string(FormatValue(std::bit_cast<double>(0x7FF8000000000001ull), small, sizeof small, "%.1f")).find('#'),
              std::string::npos);
    // Long values are cut to the buffer.
    EXPECT_EQ(std::string(FormatValue(123456789012345678.0, small, sizeof small, "%.3f")).size(), 15u);
}

TEST(CommandLogFormat, GapModeNames) {
    const char* names[] = {"Invalid", "Standard1D", "Fast1D", "Standard_2D_Geometries", "Fast_2D_Geometries",
                           "Standard_2D_Centers"};
    for (uint16_t m = 0; m < 6; ++m) EXPECT_STREQ(GapModeName(m), names[m]);
    EXPECT_STREQ(GapModeName(6), "<Unknown Gap Mode>");
    EXPECT_STREQ(GapModeName(0xFFFF), "<Unknown Gap Mode>");
}

}  // namespace
