/*
 * Exercises the interface between a mover and its hardware on raw byte records, without a mover
 * component around it. Tests copy values into the input record, call CyclicInput and read the
 * actual state, or call CyclicOutput and read the output records. A new interface starts in
 * simulation, where the set state and a simulated status word are fed back; connected tests switch
 * that off or call Real. Between cycles the interface keeps the last actual state, the position
 * offset and the hardware id, so the order of calls within a test matters.
 */
#include "planar/mover/hardware_mover_interface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>

#include "planar/support/hardware_records.h"
#include "planar/support/planar_test_support.h"

namespace {

constexpr double kPi = std::numbers::pi;

struct Hardware : ::testing::Test, HardwareRecords {
    LineLogger log;
    // Must stay below log, whose address it takes: members are destroyed in reverse order, so the
    // logger outlives the interface.
    HardwareMoverInterface hw{&log};

    void Real() { Connect(hw); }
    // C is the sixth double of the input record, hence byte 5 * 8 = 40.
    void InputC(double c) { std::memcpy(in1 + 40, &c, 8); }
    void InputX(double x) { std::memcpy(in1, &x, 8); }
    double OutputAt(uint32_t offset) const {
        double v;
        std::memcpy(&v, out1 + offset, 8);
        return v;
    }
    // Runs a cycle as well, so the value becomes the previous actual that the next sample is
    // unwrapped against.
    void PrimeC(double c) {
        InputC(c);
        hw.CyclicInput();
    }
};

TEST_F(Hardware, CUnwrapsAgainstThePreviousActualAndTheOffsetIsAddedOnce) {
    Real();
    PrimeC(3.1);
    // From 3.1 to -3.1 the short way leads across pi, so the result is -3.1 + 2 * pi = 3.18319 and
    // not a jump back by 6.2.
    PrimeC(-3.1);
    EXPECT_NEAR(hw.GetActualState().position[5], 3.183185307179586, 1e-9);

    for (double previous : {1.0, 10.0}) {
        HardwareMoverInterface h(&log);
        h.simulation = 0;
        h.inputs[0] = in1;
        std::memcpy(in1 + 40, &previous, 8);
        // Previous actual C: the first sample lands as read (wrapped or not).
        h.actual.position[5] = previous;
        // An unusable sample keeps the previous angle, even one like 10.0 that has already been
        // unwrapped beyond pi.
        InputC(NAN);
        h.CyclicInput();
        EXPECT_EQ(h.GetActualState().position[5], previous);
        InputC(4.0);  // beyond pi: also unusable
        h.CyclicInput();
        EXPECT_EQ(h.GetActualState().position[5], previous);
    }

    HardwareSetState set{};
    set.position[5] = 7.0;
    hw.CyclicOutput(set, {});
    // The set angle may be many turns away, but the hardware gets it wrapped to within pi of zero.
    EXPECT_NEAR(OutputAt(40), 7.0 - 2 * kPi, 1e-12);
    EXPECT_NEAR(OutputAt(40), 0.7168146928204138, 1e-12);

    const double offset[6] = {10, 0, 0, 0, 0, 0};
    hw.SetPositionOffset(offset);
    set.position[0] = 100;
    // The offset is taken off on the way out, 100 - 10 = 90, and added on the way in, so 90 reads
    // back as 100.
    hw.CyclicOutput(set, {});
    EXPECT_EQ(OutputAt(0), 90.0);
    InputX(90);
    hw.CyclicInput();
    EXPECT_EQ(hw.GetActualState().position[0], 100.0);
    EXPECT_EQ(hw.feedback[0]->GetCoordinateState().position, 100.0);
}

TEST_F(Hardware, ActualCOverSeededSequencesIsAnIndependentUnwrapPlusTheOffset) {
    std::mt19937 rng(105);
    // Steps stay below pi, so the nearest turn is the right one and the unwrapped angle has a
    // single correct value.
    std::uniform_real_distribution<double> step(-3.0, 3.0), u(0, 1);
    for (double offsetC : {0.0, 0.75, -2.5}) {
        HardwareMoverInterface h(&log);
        h.simulation = 0;
        h.inputs[0] = in1;
        const int32_t part = 3;
        std::memcpy(in1 + 104, &part, 4);
        double offset[6] = {0, 0, 0, 0, 0, offsetC};
        h.SetPositionOffset(offset);
        // Truth: a continuous angle; the hardware reports it wrapped.
        double truth = 0.3;
        InputC(truth);
        h.CyclicInput();
        for (int k = 0; k < 5000; ++k) {
            const double r = u(rng);
            // About 8 of 100 samples are NaN or beyond pi. The truth does not move for them, so
            // the actual angle has to hold until the next good sample.
            if (r < 0.05) {
                InputC(NAN);
            } else if (r < 0.08) {
                InputC(r < 0.065 ? 3.5 : -7.0);
            } else {
                truth += step(rng);
                InputC(std::remainder(truth, 2 * kPi));
            }
            h.CyclicInput();
            // Rounding grows with the size of the angle, so the tolerance grows with it.
            ASSERT_NEAR(h.GetActualState().position[5], truth + offsetC, 1e-12 * (1 + std::fabs(truth))) << k;
        }
    }
}

TEST_F(Hardware, SimulationRunsTheDriveOnTheSimulatedStatusWord) {
    EXPECT_TRUE(hw.IsSimulation());
    EXPECT_TRUE(hw.IsDisabled());
    EXPECT_EQ(hw.RequestEnable(), S_OK_);
    // The request changes only the simulated status word; the drive takes up the new state in the
    // next CyclicInput.
    EXPECT_EQ(hw.simulatedStatusWord, 0x1027);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("simulation mode"), std::string::npos);
    hw.CyclicInput();
    EXPECT_EQ(hw.drive.GetState(), kDriveOperationEnabled);
    EXPECT_TRUE(hw.IsEnabled());
    EXPECT_EQ(hw.RequestQuickStop(), S_OK_);
    EXPECT_EQ(hw.simulatedStatusWord, 7);
    hw.CyclicInput();
    EXPECT_TRUE(hw.RequestDisable());
    EXPECT_EQ(hw.simulatedStatusWord, 64);
    hw.CyclicInput();
    EXPECT_TRUE(hw.IsDisabled());

    // An output record makes the hardware count as connected. The enable still succeeds in
    // simulation, but now logs a notice.
    hw.outputs[0] = out1;
    log.lines.clear();
    EXPECT_EQ(hw.RequestEnable(), S_OK_);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "Hardware is connected, but mover is in simulation mode.");

    // The set state becomes the actual state; a NaN setpoint keeps the actual.
    HardwareSetState set{};
    set.position[0] = 5;
    set.position[1] = NAN;
    set.velocity[0] = INFINITY;
    set.time = 42;
    HardwarePushRecord push{};
    push.force[2] = NAN;
    push.force[3] = 4;
    hw.CyclicOutput(set, push);
    const HardwareActualState a = hw.GetActualState();
    EXPECT_EQ(a.position[0], 5.0);
    EXPECT_EQ(a.position[1], 0.0);
    EXPECT_EQ(a.velocity[0], 0.0);
    EXPECT_EQ(hw.GetForceEcho()[3], 4.0);
    EXPECT_EQ(hw.feedback[3]->GetPushState().time, 42);
}

TEST_F(Hardware, HardwareChecksIdsLinkLossAndModeBytes) {
    // Simulation is off and no record is connected, so the hardware id is still zero and the
    // enable is refused.
    hw.simulation = 0;
    EXPECT_EQ(hw.RequestEnable(), Hr(0x9811817Fu));
    EXPECT_EQ(log.lines.back(), "Hardware mover Oid is zero, this is not allowed.");
    Real();
    const uint16_t enabled = 0x1027;
    std::memcpy(in1 + 114, &enabled, 2);
    hw.CyclicInput();
    EXPECT_EQ(hw.GetHardwareMoverId(), 77u);
    EXPECT_EQ(hw.bode->hardwareObjectId, 77u);
    EXPECT_TRUE(hw.IsEnabled());

    const uint32_t other = 78;
    std::memcpy(in1 + 116, &other, 4);
    log.lines.clear();
    hw.CyclicInput();
    // The second cycle sees the same wrong id and must not log it again.
    hw.CyclicInput();
    EXPECT_EQ(hw.GetError(), Hr(0x98114655u));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Hardware mover Oid changed (error ID: 0x98114655).");
    hw.RequestReset();
    // Back to the first id, then away again: a new change, reported again.
    std::memcpy(in1 + 116, &hw.hardwareId, 4);
    hw.CyclicInput();
    EXPECT_EQ(hw.GetError(), 0);
    std::memcpy(in1 + 116, &other, 4);
    hw.CyclicInput();
    int changes = 0;
    // Counts both changes, as the log was last cleared before the first one.
    for (const std::string& line : log.lines) changes += line.find("Oid changed") != std::string::npos;
    EXPECT_EQ(changes, 2);
    hw.RequestReset();
    EXPECT_EQ(hw.GetError(), 0);

    const uint32_t same = 77;
    std::memcpy(in1 + 116, &same, 4);
    hw.CyclicInput();
    log.lines.clear();
    hw.outputs[0] = nullptr;
    hw.CyclicInput();
    // The code equals that of a changed id; only the logged text tells the two causes apart.
    EXPECT_EQ(hw.GetError(), Hr(0x98114655u));
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Missing cyclic interface between Nc and Io (error ID: 0x98114655).");
    EXPECT_EQ(hw.ioPresent, 0);

    hw.outputs[1] = out2;
    HardwarePushRecord push{};
    for (double& f : push.force) f = NAN;
    push.force[4] = 12.5;
    hw.CyclicOutput({}, push);
    // A NaN force gives mode byte 8 and a usable one 10, one byte per axis from byte 96 of the
    // second output record.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out2[96 + i], i == 4 ? 10 : 8) << i;

    // Without input record 2 the forces read as invalid.
    hw.CyclicInput();
    EXPECT_EQ(hw.GetForceEcho()[0], 1e302);
    hw.inputs[0] = nullptr;
    hw.CyclicInput();
    EXPECT_EQ(hw.GetActualState().position[2], 1e302);
    EXPECT_EQ(hw.GetActualState().partId, -1);
}

TEST_F(Hardware, PointerSlotsOfAreasFourAndFive) {
    uint8_t* out = nullptr;
    struct Case {
        uint32_t area, offset, length, flags;
        bool withOut;
        HRESULT result;
        uint32_t lengthAfter;
    };
    // An area holds two 8 byte pointers, 16 bytes in all. With no out pointer and length 0 the
    // call reports what is left after the offset, so offset 6 gives 10. A length that is too long
    // is refused and left as it was, unless flags is 1: then it is cut, 17 to 16, or 16 to 8 from
    // offset 8.
    const Case cases[] = {
        {4, 0, 0, 0, false, S_OK_, 16},           {5, 6, 0, 0, false, S_OK_, 10},
        {4, 0, 0, 0, true, Hr(0x9811070Bu), 0},   {4, 17, 0, 0, false, Hr(0x9811070Bu), 0},
        {4, 0, 8, 0, false, Hr(0x80004003u), 8},  {5, 16, 1, 0, true, Hr(0x98110706u), 1},
        {4, 0, 17, 0, true, Hr(0x98110705u), 17}, {4, 0, 17, 1, true, S_OK_, 16},
        {5, 8, 16, 1, true, S_OK_, 8},            {4, 8, 8, 0, true, S_OK_, 8},
        {3, 0, 8, 0, true, Hr(0x9811070Bu), 8},
    };
    for (const Case& c : cases) {
        uint32_t length = c.length;
        out = nullptr;
        EXPECT_EQ(hw.GetPointerSlots(c.area, c.offset, &length, c.withOut ? &out : nullptr, c.flags), c.result)
            << c.area << " " << c.offset << " " << c.length;
        EXPECT_EQ(length, c.lengthAfter) << c.area << " " << c.offset << " " << c.length;
    }
    // The I/O mapping's write lands in the record addresses.
    uint32_t length = 16;
    ASSERT_EQ(hw.GetPointerSlots(5, 0, &length, &out, 0), S_OK_);
    uint8_t* addresses[2] = {out1, out2};
    // The returned address is the interface's own outputs array and not a copy, so writing through
    // it connects the records.
    std::memcpy(out, addresses, 16);
    EXPECT_EQ(hw.outputs[0], out1);
    EXPECT_EQ(hw.outputs[1], out2);
    // The top bit must be set, as 0x04000000 fails where 0x84000000 passes, and the area must be 4
    // or 5. The extra bit and the low digits in 0xC5000003 make no difference.
    EXPECT_TRUE(HardwareMoverInterface::IsPointerSlotWrite(0x84000000u));
    EXPECT_TRUE(HardwareMoverInterface::IsPointerSlotWrite(0xC5000003u));
    EXPECT_FALSE(HardwareMoverInterface::IsPointerSlotWrite(0x83000000u));
    EXPECT_FALSE(HardwareMoverInterface::IsPointerSlotWrite(0x04000000u));
}

}  // namespace
