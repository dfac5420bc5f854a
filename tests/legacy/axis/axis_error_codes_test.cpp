// The error codes between NC and runtime, and the NC's position limits read
// from the host's simulated NC axis.
#include <gtest/gtest.h>

#include <cmath>

#include "axis/host_nc_axis.h"
#include "legacy/axis/axis_error_codes.h"
#include "runtime/platform_fakes.h"

namespace {

// Lets the tests write runtime codes as hex bit patterns. With bit 31 set, as in 0x98110002, the
// conversion gives the negative int32_t with the same 32 bits, which is the form the converters
// return and take.
int32_t Code(uint32_t bits) { return static_cast<int32_t>(bits); }

TEST(AxisErrorCodes, BetweenNcAndRuntime) {
    EXPECT_EQ(RuntimeCodeOfNcError(0), 0);
    EXPECT_EQ(RuntimeCodeOfNcError(1), 1);
    // From 2 upward the NC number becomes the low half under 0x98110000, so 0x4321 gives
    // 0x98114321. Zero, 1 and the negative -5 pass through unchanged.
    EXPECT_EQ(RuntimeCodeOfNcError(2), Code(0x98110002u));
    EXPECT_EQ(RuntimeCodeOfNcError(0x4321), Code(0x98114321u));
    EXPECT_EQ(RuntimeCodeOfNcError(-5), -5);

    // Differs from RuntimeCodeOfNcError for 1: both 0 and 1 become the substitute 0x98118FFB. A
    // number that already has bit 31 set, such as 0x80001234, is kept as it is.
    EXPECT_EQ(TriggerErrorCode(0), Code(0x98118FFBu));
    EXPECT_EQ(TriggerErrorCode(1), Code(0x98118FFBu));
    EXPECT_EQ(TriggerErrorCode(2), Code(0x98110002u));
    EXPECT_EQ(TriggerErrorCode(0x4321), Code(0x98114321u));
    EXPECT_EQ(TriggerErrorCode(0x80001234u), Code(0x80001234u));

    // A trigger-error command reaches the NC as the value it named, or 0x8FFB.
    EXPECT_EQ(NcCodeOfAxisError(TriggerErrorCode(0x4321), true), 0x4321u);
    EXPECT_EQ(NcCodeOfAxisError(TriggerErrorCode(1), true), 0x8FFBu);
    // This code lacks the 0x9811 upper half, so its low half 0x4005 is not passed on; 0x4004 comes
    // out instead.
    EXPECT_EQ(NcCodeOfAxisError(Code(0x80004005u), true), 0x4004u);
    EXPECT_EQ(NcCodeOfAxisError(0, true), 0u);
    // With the second argument false, even a code in the 0x9811 range loses its own number: 0x42A0
    // comes out, not 0x4321.
    EXPECT_EQ(NcCodeOfAxisError(Code(0x98114321u), false), 0x42A0u);

    // The low half is taken when the upper half matches 0x9811 apart from bit 31; 0x80004005 does
    // not match and gives 0x700.
    EXPECT_EQ(NcCodeOfFailedEvaluation(Code(0x98118190u)), 0x8190u);
    EXPECT_EQ(NcCodeOfFailedEvaluation(Code(0x18110005u)), 0x5u);  // bit 31 not asked
    EXPECT_EQ(NcCodeOfFailedEvaluation(Code(0x80004005u)), 0x700u);
}

TEST(AxisPositionLimits, EachBoundOnlyWhenItsFlagIsSet) {
    struct Row {
        bool minOn, maxOn;
        // Number of the NC parameter whose read is made to fail. The rows with 0 rely on no read
        // failing.
        uint32_t failing;
        double min, max;
    };
    const double inf = INFINITY;
    const Row rows[] = {
        {false, false, 0, -inf, inf},
        {true, false, 0, -3.0, inf},
        {false, true, 0, -inf, 9.0},
        {true, true, 0, -3.0, 9.0},
        {true, true, 0x5093021u, -inf, 9.0},  // a failing read keeps the open bound
        {true, true, 0x5093024u, -3.0, inf},
    };
    for (const Row& r : rows) {
        HostNcAxisSettings s{};
        // Both limits hold real values in every row, so an infinite result can come from a cleared
        // flag or a failed read, but not from an unset position.
        s.minimumPosition = -3.0;
        s.maximumPosition = 9.0;
        s.minimumEnabled = r.minOn;
        s.maximumEnabled = r.maxOn;
        HostNcAxis nc(4, s, 1'000'000);
        nc.failingParameter = r.failing;
        FakeObjectServer server;
        // The link receives the address of this pointer, not of the server, so the pointer is
        // declared before the link and outlives it.
        IObjectServer* serverRef = &server;
        server.Serve(nc.Oid(), kIidLegacyNcDriver, static_cast<ILegacyNcDriver*>(&nc));
        McLogger logger(nullptr, nullptr);
        LegacyNcAxisLink link(&serverRef, &logger);
        // Matches the axis number the NC was built with, and is set before Connect looks for the
        // driver.
        link.axisId = 4;
        ASSERT_EQ(link.Connect(), S_OK_);
        const AxisPositionRange got = ReadNcPositionLimits(link);
        EXPECT_EQ(got.minimum, r.min) << r.minOn << r.maxOn << r.failing;
        EXPECT_EQ(got.maximum, r.max) << r.minOn << r.maxOn << r.failing;
    }
    // Without a driver both bounds stay open.
    McLogger logger(nullptr, nullptr);
    LegacyNcAxisLink alone(nullptr, &logger);
    const AxisPositionRange open = ReadNcPositionLimits(alone);
    EXPECT_EQ(open.minimum, -inf);
    EXPECT_EQ(open.maximum, inf);
}

}  // namespace
