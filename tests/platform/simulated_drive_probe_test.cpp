// The simulated drive's touch probe: an input on at and above its position,
// latched once on the armed edge as the actual position passes it.
#include <gtest/gtest.h>

#include "axis/simulated_drive.h"

TEST(SimulatedDriveProbe, LatchesOnceOnTheArmedEdgeOnly) {
    const struct {
        const char* name;
        double from, to;  // the set positions walked, 0.25 a cycle
        uint32_t edge;
        bool latched;
    } cases[] = {
        {"rising while rising", 0.0, 3.0, 1, true},   {"falling while rising", 0.0, 3.0, 2, false},
        {"falling while falling", 3.0, 0.0, 2, true}, {"rising while falling", 3.0, 0.0, 1, false},
        {"short of the probe", 0.0, 1.75, 1, false},  {"starting on it, rising", 2.0, 3.0, 1, false},
    };
    for (const auto& c : cases) {
        SimulatedDrive drive;
        drive.Configure(SimulatedDriveConfig{0.0, 0.0, 0.0, true, 2.0}, 1000000);
        drive.Step(c.from);
        ASSERT_TRUE(drive.ArmProbe(c.edge)) << c.name;
        int latches = 0;
        const double step = c.to > c.from ? 0.25 : -0.25;
        for (double x = c.from + step; step > 0 ? x <= c.to : x >= c.to; x += step) {
            drive.Step(x);
            if (drive.TakeLatch()) {
                ++latches;
                EXPECT_EQ(drive.ProbePosition(), 2.0) << c.name;
                // Latched where the actual position first reached the probe.
                EXPECT_EQ(drive.ActualPosition(), step > 0 ? 2.0 : 1.75) << c.name;
            }
        }
        EXPECT_EQ(latches, c.latched ? 1 : 0) << c.name;
        if (!c.latched) continue;
        // Back and over the probe again: the latch disarmed it.
        for (double x = c.to; step > 0 ? x >= c.from : x <= c.from; x -= step) drive.Step(x);
        for (double x = c.from; step > 0 ? x <= c.to : x >= c.to; x += step) {
            drive.Step(x);
            EXPECT_FALSE(drive.TakeLatch()) << c.name;
        }
    }
}

TEST(SimulatedDriveProbe, ArmsOnlyAConfiguredProbeForEdgeOneOrTwoAndMovesWithTheOrigin) {
    SimulatedDrive none;
    none.Configure(SimulatedDriveConfig{}, 1000000);
    EXPECT_FALSE(none.HasProbe());
    EXPECT_FALSE(none.ArmProbe(1));

    SimulatedDrive drive;
    drive.Configure(SimulatedDriveConfig{0.0, 0.0, 0.0, true, 2.0}, 1000000);
    EXPECT_FALSE(drive.ArmProbe(0));
    EXPECT_FALSE(drive.ArmProbe(3));
    drive.Step(0.0);
    drive.Shift(10.0);  // a new origin: 0 becomes 10, the probe 12
    EXPECT_EQ(drive.ProbePosition(), 12.0);
    ASSERT_TRUE(drive.ArmProbe(1));
    drive.Step(11.5);
    EXPECT_FALSE(drive.TakeLatch());
    drive.Step(12.0);
    EXPECT_TRUE(drive.TakeLatch());
    // A disarmed probe latches nothing.
    drive.Step(0.0);
    ASSERT_TRUE(drive.ArmProbe(1));
    drive.DisarmProbe();
    drive.Step(20.0);
    EXPECT_FALSE(drive.TakeLatch());
}
