// Every command block over seeded inputs: the command the group receives
// (type, size, kinds, every data byte) against the payload layouts, built
// here independently of the library; inputs reached by field name through
// the host's declarations.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "support/nc_markers.h"
#include "support/trelvan_host.h"

namespace {

// One draw covers the fields of all blocks; a payload builder reads just the ones its layout
// carries.
struct Inputs {
    uint16_t setpointSource;
    uint32_t kind, value, axisId;
    double deceleration, jerk;
};

class Expected {
public:
    // Starts from zero bytes, so whatever a layout leaves unset, such as bytes 8 to 15 of a
    // 16-byte enable, is expected as zero and compared too.
    Expected(uint32_t type, uint32_t size) : bytes_(size, 0) {
        Put(0, type);
        Put(4, size);
    }
    // The width written is that of T, so two-byte fields need uint16_t spelled out or passed in.
    // offset plus that width has to stay within the size given to the constructor.
    template <class T>
    Expected& Put(uint32_t offset, T v) {
        std::memcpy(bytes_.data() + offset, &v, sizeof v);
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

struct BlockCase {
    const char* block;
    uint32_t feedbackKind, channelKind;
    std::function<Expected(const Inputs&)> payload;
};

// Ids below 256 are turned into object ids: 9 gives 0x501009 << 4 = 0x05010090. The comparison is
// signed, so an id with its top bit set takes the same branch, while 0x05010101 passes unchanged.
uint32_t AxisObjectId(uint32_t id) { return int32_t(id) < 256 ? (id | 0x501000u) << 4 : id; }
// Zero counts as not given, just like -40; the markers are large positive numbers and go through
// ToNc.
uint64_t StopNc(double v) { return v <= 0.0 ? kDefault : ToNc(v); }

const BlockCase kCases[] = {
    {"MC_GroupEnable", 0, 0, [](const Inputs&) { return Expected(36, 16); }},
    {"MC_GroupDisable", 0, 0, [](const Inputs&) { return Expected(37, 16); }},
    {"MC_GroupReset", 1, 0, [](const Inputs&) { return Expected(40, 16); }},
    {"MC_UngroupAllAxes", 1, 0, [](const Inputs&) { return Expected(113, 16); }},
    {"MC_GroupSetSetpointSource", 0, 0,
     [](const Inputs& in) { return Expected(41, 16).Put<uint16_t>(8, in.setpointSource); }},
    {"MC_RemoveAxisFromGroup", 1, 0,
     [](const Inputs& in) { return Expected(112, 16).Put(8, in.kind).Put(12, in.value); }},
    {"MC_AddAxisToGroup", 1, 0,
     [](const Inputs& in) {
         return Expected(114, 24).Put(8, in.kind).Put(12, in.value).Put(16, AxisObjectId(in.axisId));
     }},
    {"MC_GroupHalt", 1, 0,
     [](const Inputs& in) {
         return Expected(46, 32).Put(8, ToNc(in.deceleration)).Put(16, ToNc(in.jerk)).Put<uint16_t>(24, 0);
     }},
    {"MC_GroupStop", 1, 1,
     [](const Inputs& in) { return Expected(102, 24).Put(8, StopNc(in.deceleration)).Put(16, StopNc(in.jerk)); }},
};

double PickDynamic(std::mt19937& rng, double low) {
    const double markers[] = {1e300, 1e301, 1e303};
    // A quarter markers, a quarter zero or negative, half plain values from low up to low + 10000.
    switch (rng() % 4) {
        case 0: return markers[rng() % 3];
        case 1: return -double(rng() % 100);  // the stop sends these as Default
        default: return low + std::uniform_real_distribution<double>(0.0, 1e4)(rng);
    }
}

TEST(GroupPayloadTest, EveryCommandBlockSendsItsLayout) {
    TrelvanHost trelvan;
    GroupReferenceMemory group;
    group.Set<uint32_t>(GroupReferenceMemory::kObjectId, kGroupOid);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // One generator per seed runs through the whole table, so a case added in the middle
        // changes the inputs of the cases behind it.
        std::mt19937 rng(seed);
        for (const BlockCase& c : kCases) {
            Inputs in{uint16_t(rng() % 4), uint32_t(1 + rng() % 3), uint32_t(rng()),
                      uint32_t(rng() % 2 ? 1 + rng() % 255 : rng()),
                      PickDynamic(rng, 1.0), PickDynamic(rng, 10.0)};
            // The full-range draw can yield 0, the other one starts at 1.
            if (in.axisId == 0) in.axisId = 9;
            const bool halt = std::strcmp(c.block, "MC_GroupHalt") == 0;
            if (halt) {  // inside the halt's checks
                if (in.deceleration < 1.0) in.deceleration = 1.0;
                if (in.jerk < 10.0) in.jerk = 10.0;
            }
            SCOPED_TRACE(std::string(c.block) + " seed " + std::to_string(seed));
            PlcBlock block(trelvan, c.block);
            block.Link(group);
            AxisReferenceMemory axis(in.axisId);
            const PlcBlockDeclaration& d = block.Declaration();
            if (FindPlcField(d, "SetpointSource")) block.Set<uint16_t>("SetpointSource", in.setpointSource);
            // The kind takes the low half, which lies first in memory: kind 2 with value 5 is
            // 0x0000000500000002.
            if (FindPlcField(d, "IdentInGroup")) block.Set<uint64_t>("IdentInGroup", in.kind | uint64_t(in.value) << 32);
            if (FindPlcField(d, "Axis")) block.Set<uint64_t>("Axis", reinterpret_cast<uintptr_t>(axis.Bytes()));
            if (FindPlcField(d, "Deceleration")) {
                block.Set<double>("Deceleration", in.deceleration);
                block.Set<double>("Jerk", in.jerk);
            }
            block.Call(true);
            ASSERT_EQ(trelvan.group.held.size(), 1u) << block.ErrorId();
            IMcCommand* command = trelvan.group.Last();
            EXPECT_EQ(command->GetFeedbackKind(), c.feedbackKind);
            EXPECT_EQ(command->GetUpdateKind(), c.channelKind);
            const Expected expected = c.payload(in);
            const std::vector<uint8_t>& want = expected.Bytes();
            // A wrong size has to stop the test here, because the comparison below reads
            // want.size() bytes from the command.
            ASSERT_EQ(command->GetCommandData()->size, want.size());
            const auto* got = reinterpret_cast<const uint8_t*>(command->GetCommandData());
            EXPECT_EQ(std::vector<uint8_t>(got, got + want.size()), want);
            // Empties the group so that the next case again finds exactly its own command.
            trelvan.group.DropAll();
        }
    }
}

}  // namespace
