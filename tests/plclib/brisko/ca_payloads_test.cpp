// What Brisko's blocks send, over seeded valid inputs: the whole command
// data against a payload built here from the payload and initial-payload
// tables of the axis's interface, and every payload through the axis side's
// own row and unpacker for its request type, as an independent reader.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "axis/requests/request_unpacking.h"
#include "support/axis_host.h"

namespace {

constexpr uint64_t kInvalidBits = 0x7FF800001CCA11D0ull;
constexpr uint64_t kIgnoreBits = 0x7FF8000010BE5E10ull;
constexpr uint64_t kDefaultBits = 0x7FF80000DEFA0110ull;
constexpr uint64_t kMaximumBits = 0x7FF80000FFFFFFFFull;

// The PLC's spellings of the markers, as the axis must see them.
uint64_t ToNcBits(double x) {
    if (x == 1e300) return kDefaultBits;
    if (x == 1e301) return kIgnoreBits;
    if (x == 1e302) return kInvalidBits;
    if (x == 1e303) return kMaximumBits;
    return std::bit_cast<uint64_t>(x);
}

// The expected command data, head included.
class Expected {
public:
    Expected(uint32_t type, uint32_t size) : bytes_(size, 0) {
        Put<uint32_t>(0, type);
        Put<uint32_t>(4, size);
    }
    template <class T>
    void Put(uint32_t at, T v) {
        std::memcpy(bytes_.data() + at, &v, sizeof v);
    }
    void Nc(uint32_t at, double plc) { Put<uint64_t>(at, ToNcBits(plc)); }
    void Marker(uint32_t at, uint64_t bits) { Put<uint64_t>(at, bits); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Sent(IMcCommand* c) {
    const auto* d = reinterpret_cast<const uint8_t*>(c->GetCommandData());
    return {d, d + c->GetCommandData()->size};
}

// Valid inputs, markers mixed in where the checks allow them.
class Inputs {
public:
    explicit Inputs(uint32_t seed) : rng_(seed) {}
    double Plain(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    double Or(double plain, std::initializer_list<double> markers) {
        const size_t pick = Pick(uint32_t(markers.size()) + 2);
        return pick < markers.size() ? markers.begin()[pick] : plain;
    }
    double Position() { return Or(Plain(-1000.0, 1000.0), {1e300, 1e301, 1e303}); }
    double Velocity() { return Or(Plain(0.0, 500.0), {1e303}); }
    double Acceleration() { return Or(Plain(1.0, 5000.0), {1e300, 1e303}); }
    double Jerk() { return Or(Plain(10.0, 1e5), {1e300, 1e303}); }
    double Gap() { return Or(Plain(0.0, 200.0), {1e300}); }
    uint32_t U32() { return uint32_t(rng_()); }
    uint16_t U16() { return uint16_t(rng_()); }
    uint32_t Pick(uint32_t n) { return uint32_t(rng_() % n); }

private:
    std::mt19937 rng_;
};

class CaPayloadTest : public ::testing::Test {
protected:
    IMcCommand* Submit(PlcBlock& b) {
        b.Call(true);
        EXPECT_FALSE(b.Flag("Error")) << b.ErrorId();
        EXPECT_TRUE(libs.axis.refusals.empty());
        return libs.axis.Last();
    }
    static QueuedRequest Request(IMcCommand* c) { return QueuedRequest{c, 0}; }

    AxisHost libs;
    AxisReferenceMemory slave{kSlaveAxis};
    AxisReferenceMemory master{kMasterAxis};
};

constexpr int kRounds = 40;

TEST_F(CaPayloadTest, HaltCa) {
    for (uint32_t seed = 1; seed <= kRounds; ++seed) {
        SCOPED_TRACE(seed);
        Inputs r(seed);
        PlcBlock halt(libs, "MC_HaltCA");
        halt.Link("Axis", slave);
        const double dec = r.Acceleration(), jerk = r.Jerk(), gap = r.Gap();
        const uint32_t ca1 = r.U32(), ca3 = r.U32();
        halt.Set("Deceleration", dec);
        halt.Set("Jerk", jerk);
        halt.Set("Gap", gap);
        halt.Set("CaOption1", ca1);
        halt.Set("CaOption3", ca3);
        IMcCommand* c = Submit(halt);
        ASSERT_NE(c, nullptr);
        Expected e(0x1009, 72);
        for (uint32_t at : {8u, 16u, 24u, 32u}) e.Marker(at, kInvalidBits);
        e.Put<uint32_t>(56, 3);
        e.Marker(64, kIgnoreBits);
        e.Marker(8, kMaximumBits);
        e.Nc(16, dec);
        e.Nc(24, dec);
        e.Nc(32, jerk);
        e.Put<uint16_t>(40, 0);
        e.Put<uint32_t>(48, ca3);
        e.Put<uint32_t>(56, ca1);
        e.Nc(64, gap);
        EXPECT_EQ(Sent(c), e.Bytes());
        EXPECT_TRUE(UnpackRequest<4105>(Request(c)).Engaged());
        libs.axis.DropAll();
    }
}

// The inputs both moves share, drawn and set alike.
struct MoveInputs {
    explicit MoveInputs(Inputs& r)
        : target(r.Position()), vel(r.Velocity()), acc(r.Acceleration()), dec(r.Acceleration()), jerk(r.Jerk()),
          gap(r.Gap()), mode(r.U16()), ca1(r.U32()), ca2(r.U32()), ca3(r.U32()) {}
    void Set(PlcBlock& b, const char* targetName) const {
        b.Set(targetName, target);
        b.Set("Velocity", vel);
        b.Set("Acceleration", acc);
        b.Set("Deceleration", dec);
        b.Set("Jerk", jerk);
        b.Set("Gap", gap);
        b.Set("BufferMode", mode);
        b.Set("CaOption1", ca1);
        b.Set("CaOption2", ca2);
        b.Set("CaOption3", ca3);
    }
    // Target, dynamics and buffer mode: what both payloads begin with.
    void Head(Expected& e) const {
        e.Nc(8, target);
        e.Nc(16, vel);
        e.Nc(24, acc);
        e.Nc(32, dec);
        e.Nc(40, jerk);
        e.Put(48, mode);
    }
    template <class P>
    void CheckRead(const P& p, double readTarget) const {
        EXPECT_EQ(std::bit_cast<uint64_t>(readTarget), ToNcBits(target));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.dynLimit.velocity), ToNcBits(vel));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.dynLimit.acceleration), ToNcBits(acc));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.dynLimit.deceleration), ToNcBits(dec));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.dynLimit.jerk), ToNcBits(jerk));
        EXPECT_EQ(p.bufferMode, mode);
    }

    double target, vel, acc, dec, jerk, gap;
    uint16_t mode;
    uint32_t ca1, ca2, ca3;
};

TEST_F(CaPayloadTest, MoveAbsoluteCa) {
    for (uint32_t seed = 1; seed <= kRounds; ++seed) {
        SCOPED_TRACE(seed);
        Inputs r(seed);
        PlcBlock move(libs, "MC_MoveAbsoluteCA");
        move.Link("Axis", slave);
        const MoveInputs m(r);
        const uint16_t direction = uint16_t(r.Pick(4));
        const uint32_t turns = direction % 2 == 1 ? r.Pick(5) : 0;
        m.Set(move, "Position");
        move.Set("Direction", direction);
        move.Set("Turns", turns);
        IMcCommand* c = Submit(move);
        ASSERT_NE(c, nullptr);
        Expected e(0x1089, 88);
        for (uint32_t at = 8; at <= 40; at += 8) e.Marker(at, kInvalidBits);
        e.Put<uint32_t>(72, 3);
        e.Marker(80, kIgnoreBits);
        m.Head(e);
        e.Put(56, turns);
        e.Put(60, m.ca2);
        e.Put(64, direction);
        e.Put(68, m.ca3);
        e.Put(72, m.ca1);
        e.Nc(80, m.gap);
        EXPECT_EQ(Sent(c), e.Bytes());
        auto view = UnpackRequest<4233>(Request(c));
        ASSERT_TRUE(view.Engaged());
        const MoveAbsoluteCaPayload p = view.Payload();
        m.CheckRead(p, p.targetPosition);
        EXPECT_EQ(p.u48, turns);
        EXPECT_EQ(p.u52, m.ca2);
        EXPECT_EQ(p.u56, direction);
        EXPECT_EQ(p.u60, m.ca3);
        EXPECT_EQ(p.group64.kind, m.ca1);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.group64.value), ToNcBits(m.gap));
        libs.axis.DropAll();
    }
}

TEST_F(CaPayloadTest, MoveRelativeCa) {
    for (uint32_t seed = 1; seed <= kRounds; ++seed) {
        SCOPED_TRACE(seed);
        Inputs r(seed);
        PlcBlock move(libs, "MC_MoveRelativeCA");
        move.Link("Axis", slave);
        const MoveInputs m(r);
        m.Set(move, "Distance");
        IMcCommand* c = Submit(move);
        ASSERT_NE(c, nullptr);
        Expected e(0x10A1, 80);
        for (uint32_t at = 16; at <= 40; at += 8) e.Marker(at, kInvalidBits);
        e.Put<uint32_t>(64, 3);
        e.Marker(72, kIgnoreBits);
        m.Head(e);
        e.Put(56, m.ca2);
        e.Put(60, m.ca3);
        e.Put(64, m.ca1);
        e.Nc(72, m.gap);
        EXPECT_EQ(Sent(c), e.Bytes());
        auto view = UnpackRequest<4257>(Request(c));
        ASSERT_TRUE(view.Engaged());
        const MoveRelativeCaPayload p = view.Payload();
        m.CheckRead(p, p.distance);
        EXPECT_EQ(p.u48, m.ca2);
        EXPECT_EQ(p.u52, m.ca3);
        EXPECT_EQ(p.group56.kind, m.ca1);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.group56.value), ToNcBits(m.gap));
        libs.axis.DropAll();
    }
}

TEST_F(CaPayloadTest, GearInPosCa) {
    for (uint32_t seed = 1; seed <= kRounds; ++seed) {
        SCOPED_TRACE(seed);
        Inputs r(seed);
        PlcBlock gear(libs, "MC_GearInPosCA");
        gear.Link("Master", master);
        gear.Link("Slave", slave);
        static constexpr uint16_t kDirections[] = {0, 1, 3};
        const uint16_t direction = kDirections[r.Pick(3)];
        const double num = r.Or(r.Plain(0.1, 4.0), {-2.0, 1e303}), masterSync = r.Position(),
                     slaveSync = direction == 0 ? r.Plain(-500.0, 500.0) : r.Plain(0.0, 500.0),
                     startDistance = r.Or(r.Plain(0.0, 50.0), {1e301}), vel = r.Velocity(),
                     acc = r.Acceleration(), dec = r.Acceleration(), jerk = r.Jerk(), gap = r.Gap(),
                     velAfter = r.Or(r.Velocity(), {1e300}), accAfter = r.Acceleration(),
                     decAfter = r.Acceleration(), jerkAfter = r.Jerk(), optionValue = r.Or(r.Plain(-9.0, 9.0), {1e301});
        const uint16_t den = uint16_t(1 + r.Pick(65535)), syncMode = r.U16(), mode = r.U16(), optionMode = r.U16();
        const uint32_t ca1 = r.U32(), ca2 = r.U32(), ca3 = r.U32();
        const uint32_t flagBits = 1 + r.Pick(15);  // flag 1 or flag 2 among them
        const bool flags[4] = {(flagBits & 1) != 0, (flagBits & 3) == 0 || (flagBits & 2) != 0,
                               (flagBits & 4) != 0, (flagBits & 8) != 0};
        gear.Set("RatioNumerator", num);
        gear.Set("RatioDenominator", den);
        gear.Set("MasterSyncPosition", masterSync);
        gear.Set("SlaveSyncPosition", slaveSync);
        gear.Set("SyncMode", syncMode);
        gear.Set("SyncDirection", direction);
        gear.Set("MasterStartDistance", startDistance);
        gear.Set("Velocity", vel);
        gear.Set("Acceleration", acc);
        gear.Set("Deceleration", dec);
        gear.Set("Jerk", jerk);
        gear.Set("Gap", gap);
        gear.Set("BufferMode", mode);
        gear.Set("VelocityAfterSync", velAfter);
        gear.Set("AccelerationAfterSync", accAfter);
        gear.Set("DecelerationAfterSync", decAfter);
        gear.Set("JerkAfterSync", jerkAfter);
        const char* flagNames[] = {"OptionFlag1", "OptionFlag2", "OptionFlag3", "OptionFlag4"};
        for (int i = 0; i < 4; ++i) gear.SetFlag(flagNames[i], flags[i]);
        gear.Set("OptionValue", optionValue);
        gear.Set("OptionMode", optionMode);
        gear.Set("CaOption1", ca1);
        gear.Set("CaOption2", ca2);
        gear.Set("CaOption3", ca3);
        IMcCommand* c = Submit(gear);
        ASSERT_NE(c, nullptr);
        Expected e(0x1095, 192);
        e.Put(16, 1.0);
        e.Put(24, 1.0);
        for (uint32_t at : {32u, 40u, 48u, 56u, 72u, 80u}) e.Marker(at, kInvalidBits);
        for (uint32_t at : {96u, 152u, 160u, 184u}) e.Marker(at, kIgnoreBits);
        e.Put<uint16_t>(104, 1);
        for (uint32_t at = 112; at <= 136; at += 8) e.Marker(at, kDefaultBits);
        for (uint32_t at : {144u, 145u, 146u}) e.Put<uint8_t>(at, 1);
        e.Put<uint32_t>(176, 3);
        e.Put<uint32_t>(8, kMasterOid);
        e.Put<uint32_t>(12, 0);
        e.Nc(16, num);
        e.Put(24, double(den));
        e.Nc(32, vel);
        e.Nc(40, acc);
        e.Nc(48, dec);
        e.Nc(56, jerk);
        e.Put(64, mode);
        e.Nc(72, masterSync);
        e.Nc(80, slaveSync);
        e.Put(88, ca2);
        e.Put(92, direction);
        e.Nc(96, startDistance);
        e.Put(104, syncMode);
        e.Nc(112, velAfter);
        e.Nc(120, accAfter);
        e.Nc(128, decAfter);
        e.Nc(136, jerkAfter);
        for (uint32_t i = 0; i < 4; ++i) e.Put<uint8_t>(144 + i, flags[i] ? 1 : 0);
        e.Nc(152, optionValue);
        e.Put(168, optionMode);
        e.Put(172, ca3);
        e.Put(176, ca1);
        e.Nc(184, gap);
        EXPECT_EQ(Sent(c), e.Bytes());
        auto view = UnpackRequest<4245>(Request(c));
        ASSERT_TRUE(view.Engaged());
        const GearInPosCaPayload p = view.Payload();
        EXPECT_EQ(p.masterAxisOid, kMasterOid);
        EXPECT_EQ(p.masterReferenceSystem, 0u);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.gearRatioNumerator), ToNcBits(num));
        EXPECT_EQ(p.gearRatioDenominator, double(den));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.dynLimit.velocity), ToNcBits(vel));
        EXPECT_EQ(p.bufferMode, mode);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.masterSyncPosition), ToNcBits(masterSync));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.slaveSyncPosition), ToNcBits(slaveSync));
        EXPECT_EQ(p.slaveSyncPositionReferenceSystem, ca2);
        EXPECT_EQ(p.slaveSyncPositionInterpretation, direction);
        EXPECT_EQ(p.u96, syncMode);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.values104[0]), ToNcBits(velAfter));
        EXPECT_EQ(std::bit_cast<uint64_t>(p.values104[3]), ToNcBits(jerkAfter));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(p.bytes136[i], flags[i] ? 1 : 0) << i;
        EXPECT_EQ(p.u160, optionMode);
        EXPECT_EQ(p.u164, ca3);
        EXPECT_EQ(p.group168.kind, ca1);
        EXPECT_EQ(std::bit_cast<uint64_t>(p.group168.value), ToNcBits(gap));
        libs.axis.DropAll();
    }
}

TEST_F(CaPayloadTest, ActivateTrack) {
    for (uint32_t seed = 1; seed <= kRounds; ++seed) {
        Inputs r(seed);
        PlcBlock activate(libs, "MC_ActivateTrack");
        activate.Link("Axis", slave);
        const uint32_t track = seed % 4 == 0 ? 0 : r.U32();
        activate.Set("Track", track);
        IMcCommand* c = Submit(activate);
        ASSERT_NE(c, nullptr);
        Expected e(0x1035, 16);
        e.Put<uint16_t>(8, 2);
        e.Put(12, track);
        EXPECT_EQ(Sent(c), e.Bytes());
        auto view = UnpackRequest<4149>(Request(c));
        ASSERT_TRUE(view.Engaged());
        EXPECT_EQ(view.Payload().u0, 2u);
        EXPECT_EQ(view.Payload().objectId, track);
        libs.axis.DropAll();
    }
}

}  // namespace
