/*
 * Takes a mover's cyclic interfaces through configuration, mapping, the check for required records
 * and release, using parameter writes that carry an object state. Order matters: an area is
 * defined before its pointer entries, both come before MapAreasWith, and the entries of a mapped
 * area are fixed until Unmap. CheckRequiredRecords releases the mapping itself when it fails.
 * Other tests show that outside writes cannot reach the addresses used every cycle, and count
 * references, blocks and locks to prove that nothing is left behind.
 */
#include "planar/mover/mover_cyclic_interfaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ortelia/ortelia.h"
#include "planar/support/fake_data_area.h"
#include "planar/support/hardware_records.h"
#include "planar/support/planar_test_support.h"
#include "runtime/component/data_area.h"
#include "runtime/services/fatal.h"

namespace {

constexpr uint32_t kAllStates[4] = {kObjStateInit, kObjStatePreop, kObjStateSafeop, kObjStateOp};

struct Interfaces : ::testing::Test {
    // Declared before mover, which is built with its address, so the log also outlives the mover.
    LineLogger log;
    MoverCyclicInterfaces mover{&log};
    AreaServer server;
    MoverDataAreaMap::Resolver resolve = [this](uint32_t oid, IDataArea** out) { return server.Get(oid, out); };

    // Takes the data before the length, the reverse of WriteParameter, and assumes PREOP unless a
    // state is given.
    HRESULT Write(uint32_t pid, const void* data, uint32_t length, uint32_t state = kObjStatePreop) {
        return mover.WriteParameter(pid, length, data, state);
    }
    // Area 3 of the PLC: owner 100, window at 16, 64 bytes; pointer
    // variables of the required records and the push record at 8-byte
    // steps from byte 0, `skip` left out.
    static void ConfigurePlc(MoverCyclicInterfaces& m, uint32_t skip = 0) {
        const DataAreaDefinition def{100, 3, 0, 16, 64};
        ASSERT_EQ(m.WriteParameter(mover_pid::kAreaDefinitions, 16, &def, kObjStatePreop), S_OK_);
        const uint32_t ids[7] = {plc_pkyid::kPresence,    plc_pkyid::kStatus,     plc_pkyid::kSetState, plc_pkyid::kActualState,
                                 plc_pkyid::kAssignments, plc_pkyid::kTrackState, plc_pkyid::kPush};
        PointerEntry entries[7];
        uint32_t n = 0;
        for (uint32_t i = 0; i < 7; ++i) {
            // The third field counts bits: the status entry, i = 1, gets 64, which is byte 8 of
            // the area. It follows i and not n, so a skipped record leaves a gap and the others
            // keep their places.
            if (ids[i] != skip) entries[n++] = {ids[i], 64, 64 * i, 0};
        }
        // The area number is part of the parameter id, and each entry takes 16 bytes: 112 for all
        // seven, 96 with one skipped.
        ASSERT_EQ(m.WriteParameter(mover_pid::kPointerEntries | 3, 16 * n, entries, kObjStatePreop), S_OK_);
    }
    void ConfigurePlc() { ConfigurePlc(mover); }
    // The window starts at byte 16 of the owner's memory, as the definition in ConfigurePlc says.
    uint8_t* Window() { return server.areas[0].memory + 16; }
};

TEST_F(Interfaces, SimulationIsChosenInInitOnly) {
    uint8_t flag = 9;
    uint32_t length = 1;
    ASSERT_EQ(mover.ReadParameter(mover_pid::kSimulation, &length, &flag), S_OK_);
    EXPECT_EQ(flag, 1);
    const uint8_t off = 0;
    for (const uint32_t state : kAllStates) {
        // INIT comes first in the list, so the flag is already 0 when the other three states are
        // refused.
        EXPECT_EQ(Write(mover_pid::kSimulation, &off, 1, state), state == kObjStateInit ? S_OK_ : kHrBusy) << state;
    }
    EXPECT_FALSE(mover.hardware->IsSimulation());
    const uint8_t on[2] = {1, 1};
    // The refusals in the loop wrote the value already in force; only a 1 shows that a refused
    // write leaves the flag alone.
    EXPECT_EQ(Write(mover_pid::kSimulation, on, 1, kObjStatePreop), kHrBusy);
    EXPECT_FALSE(mover.hardware->IsSimulation());
    EXPECT_EQ(Write(mover_pid::kSimulation, on, 2, kObjStateInit), kHrWrongSize);
    length = 0;
    EXPECT_EQ(mover.ReadParameter(mover_pid::kSimulation, &length, &flag), kHrWrongSize);
    EXPECT_EQ(length, 1u);
}

// The offset in degrees at the parameter, in radians at the hardware: set
// X 100 leaves as 90, an input of 90 reads as 100.
TEST_F(Interfaces, PositionOffsetWhileDisabledInDegrees) {
    const double offset[6] = {10, 0, 0, 90, 0, -45};
    ASSERT_EQ(Write(mover_pid::kPositionOffset, offset, 48), S_OK_);
    // Compared exactly, so the stored value has to be the degrees times this very factor, about
    // 1.5708 for 90. The way back to degrees may round, hence the tolerance below.
    EXPECT_EQ(mover.hardware->positionOffset[3], 90 * 0.01745329251994329);
    double back[6];
    uint32_t length = 48;
    ASSERT_EQ(mover.ReadParameter(mover_pid::kPositionOffset, &length, back), S_OK_);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], offset[i], 1e-12) << i;

    HardwareMoverInterface& hw = *mover.hardware;
    HardwareRecords records;
    records.Connect(hw);
    uint8_t* in1 = records.in1;
    uint8_t* out1 = records.out1;
    HardwareSetState set{};
    set.position[0] = 100;
    hw.CyclicOutput(set, {});
    double x;
    std::memcpy(&x, out1, 8);
    EXPECT_EQ(x, 90.0);
    x = 90;
    std::memcpy(in1, &x, 8);
    hw.CyclicInput();
    EXPECT_EQ(hw.GetActualState().position[0], 100.0);
    uint32_t hwId = 0;
    length = 4;
    ASSERT_EQ(mover.ReadParameter(mover_pid::kHardwareMoverId, &length, &hwId), S_OK_);
    EXPECT_EQ(hwId, 77u);
    // The bytes written are those of length, the number 4, yet the id still reads 77.
    EXPECT_EQ(Write(mover_pid::kHardwareMoverId, &length, 4), S_OK_);  // taken and ignored
    EXPECT_EQ(hw.GetHardwareMoverId(), 77u);

    // A non-finite value, another length, an active drive: refused, kept.
    const double bad[6] = {1, 2, NAN, 4, 5, 6};
    EXPECT_EQ(Write(mover_pid::kPositionOffset, bad, 48), Hr(0x98110706u));
    EXPECT_EQ(Write(mover_pid::kPositionOffset, offset, 40), kHrWrongSize);
    const uint16_t enabled = 0x1027;
    // The status word lies at byte 114 of the input record and takes effect with the next
    // CyclicInput.
    std::memcpy(in1 + 114, &enabled, 2);
    hw.CyclicInput();
    ASSERT_TRUE(hw.IsEnabled());
    EXPECT_EQ(Write(mover_pid::kPositionOffset, bad + 3, 48), kHrInvalidState);
    EXPECT_EQ(hw.positionOffset[0], 10.0);
    length = 47;
    EXPECT_EQ(mover.ReadParameter(mover_pid::kPositionOffset, &length, back), kHrWrongSize);
    EXPECT_EQ(length, 48u);
}

// Areas 4 and 5 hold the addresses the mover reads and writes every cycle:
// a write by negative id never reaches them, a read does.
TEST_F(Interfaces, NegativeIdsOnTheRecordAddresses) {
    uint8_t record[8];
    // One slot holds a real address and the others stay null, so the checks after the writes would
    // notice a pointer set as well as one overwritten.
    mover.hardware->inputs[1] = record;
    const uint8_t planted[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Bit 0x40000000 selects access by bit, with one byte of data instead of eight. 0xC4000001 is
    // bit 1 of area 4, and 0xC500007F is bit 127 of area 5, the last of its 16 bytes.
    for (const uint32_t pid : {0x84000000u, 0x85000000u, 0x84000008u, 0xC4000001u, 0xC500007Fu}) {
        EXPECT_EQ(Write(pid, planted, pid & 0x40000000u ? 1 : 8, kObjStateOp), kHrBusy) << std::hex << pid;
    }
    EXPECT_EQ(mover.hardware->inputs[0], nullptr);
    EXPECT_EQ(mover.hardware->inputs[1], record);
    EXPECT_EQ(mover.hardware->outputs[0], nullptr);

    // Reads are clipped to the 16 bytes; a bit read gives 0 or 1.
    uint8_t bytes[32] = {};
    uint32_t length = 32;
    ASSERT_EQ(mover.ReadParameter(DataAreaBytePid(4, 0), &length, bytes), S_OK_);
    EXPECT_EQ(length, 16u);
    uint8_t* held;
    // The area is the two input pointers side by side, so bytes 8 to 15 are inputs[1].
    std::memcpy(&held, bytes + 8, 8);
    EXPECT_EQ(held, record);
    const uint64_t address = reinterpret_cast<uint64_t>(record);
    const uint32_t bit = 0xC4000000u | (8 * 8 + 3);  // byte 8, bit 3
    length = 1;
    ASSERT_EQ(mover.ReadParameter(bit, &length, bytes), S_OK_);
    // Bit 67 of the area is bit 3 of byte 8, the lowest byte of the second pointer, and so bit 3
    // of the address itself.
    EXPECT_EQ(bytes[0], (address >> 3) & 1);
    length = 4;
    // Offset 16 is the first byte past the end; unlike a length that is too long, it is refused
    // and not clipped.
    EXPECT_EQ(mover.ReadParameter(DataAreaBytePid(5, 16), &length, bytes), Hr(0x98110706u));
}

TEST_F(Interfaces, SafeopToOpNeedsTheSixRequiredRecords) {
    struct Case {
        uint32_t skip;
        HRESULT result;
    };
    // Push is the one record that may be left out; a missing assignments or presence record fails
    // the check.
    for (const Case c : {Case{0, S_OK_}, Case{plc_pkyid::kPush, S_OK_}, Case{plc_pkyid::kAssignments, kHrInterfaceMissing},
                         Case{plc_pkyid::kPresence, kHrInterfaceMissing}}) {
        SCOPED_TRACE(c.skip);
        // Each case gets its own interfaces and server, so the counts of maps and references start
        // afresh.
        MoverCyclicInterfaces m{&log};
        AreaServer s;
        const MoverDataAreaMap::Resolver r = [&s](uint32_t oid, IDataArea** out) { return s.Get(oid, out); };
        ConfigurePlc(m, c.skip);
        // Set by hand so that the check can be seen to clear it, whether it passes or fails.
        m.plc->present = 1;
        ASSERT_EQ(m.MapAreasWith(r), S_OK_);
        EXPECT_EQ(m.CheckRequiredRecords(), c.result);
        EXPECT_EQ(m.plc->present, 0);
        if (c.result == S_OK_) {
            EXPECT_TRUE(m.plc->RequiredMapped());
            EXPECT_EQ(s.areas[0].refs, 1u);
            // Needed only after success, because a failed check has already unmapped.
            m.Unmap();
        }
        // Nothing stays mapped after a failure or the unmapping.
        EXPECT_EQ(m.plc->Find(plc_pkyid::kStatus)->variable, nullptr);
        EXPECT_EQ(s.areas[0].maps, s.areas[0].unmaps);
        EXPECT_EQ(s.areas[0].refs, 0u);
    }
}

// An entry of the wrong pointer size is logged and left out, so OP fails.
TEST_F(Interfaces, AThirtyTwoBitStatusEntryFailsOp) {
    ConfigurePlc();
    // Cleared so that the first line found below comes from the mapping and not from the
    // configuration.
    log.lines.clear();
    // Only the status entry is wrong: its 32 bits are the 4 bytes named in the message. The other
    // five required records are correct, so it alone makes the check fail.
    PointerEntry entries[6] = {{plc_pkyid::kPresence, 64, 0, 0},    {plc_pkyid::kStatus, 32, 64, 0},
                               {plc_pkyid::kSetState, 64, 128, 0},  {plc_pkyid::kActualState, 64, 192, 0},
                               {plc_pkyid::kAssignments, 64, 256, 0}, {plc_pkyid::kTrackState, 64, 320, 0}};
    ASSERT_EQ(Write(mover_pid::kPointerEntries | 3, entries, sizeof entries), S_OK_);
    ASSERT_EQ(mover.MapAreasWith(resolve), S_OK_);
    EXPECT_EQ(mover.CheckRequiredRecords(), kHrInterfaceMissing);
    EXPECT_EQ(log.lines.front(),
              "INTERNAL ERROR: Configured pointer mapping has wrong pointer size 4 instead of correct size 8. (PKYID: 0x0503c007)");
    EXPECT_EQ(server.areas[0].refs, 0u);
}

TEST_F(Interfaces, MapConfigurationAndWritesIntoThePlcWindow) {
    const DataAreaDefinition def{100, 3, 0, 16, 64};
    EXPECT_EQ(Write(mover_pid::kAreaDefinitions, &def, 15), kHrWrongSize);
    EXPECT_EQ(Write(mover_pid::kPointerEntries | 3, &def, 16), Hr(0x9811070Cu));  // area 3 not defined yet
    ConfigurePlc();
    // Area 3 exists by now, and a second definition is refused even when it is identical.
    EXPECT_EQ(Write(mover_pid::kAreaDefinitions, &def, 16), kHrNullObject);
    // 20 bytes are no whole number of 16-byte entries.
    EXPECT_EQ(Write(mover_pid::kPointerEntries | 3, &def, 20), kHrWrongSize);
    // An empty write is accepted but clears nothing: the seven entries are still there.
    EXPECT_EQ(Write(mover_pid::kPointerEntries | 3, nullptr, 0), S_OK_);
    EXPECT_EQ(mover.areas.areas.Find(3)->value.entries.Count(), 7u);
    // Not mapped yet.
    uint32_t length = 8;
    uint8_t* at = nullptr;
    EXPECT_EQ(mover.GetDataAreaPointer(3, 0, &length, &at, 0), kHrAreaNotMapped);

    // Has to be written before MapAreasWith, which then maps both areas over the same bytes of
    // owner 100.
    const DataAreaDefinition alias{100, 7, 0, 16, 32};
    ASSERT_EQ(Write(mover_pid::kAreaDefinitions, &alias, 16), S_OK_);
    ASSERT_EQ(mover.MapAreasWith(resolve), S_OK_);
    // Status is the second entry, 64 bits into the area.
    uint8_t* statusVariable = Window() + 8;
    EXPECT_EQ(mover.plc->Find(plc_pkyid::kStatus)->variable, reinterpret_cast<uint8_t**>(statusVariable));
    length = 8;
    ASSERT_EQ(mover.GetMappedPointer(plc_pkyid::kStatus, &length, &at), S_OK_);
    EXPECT_EQ(at, statusVariable);
    length = 4;
    ASSERT_EQ(mover.GetMappedPointer(DataAreaBytePid(3, 60), &length, &at), S_OK_);  // not an entry: the area
    EXPECT_EQ(at, Window() + 60);
    EXPECT_EQ(mover.GetMappedPointer(0x05030001, &length, &at), Hr(0x98110703u));

    // The PLC's pointer variables take no outside write, also through a
    // second area over the same bytes (area 7: the first 32 of area 3);
    // the other bytes do.
    const uint64_t planted = 0x1000;
    // An 8-byte write need not start on a pointer to damage one: from byte 4 it covers 4 to 11 and
    // touches both presence and status, and from byte 12 it starts in the middle of status. The
    // bit id names bit 5 of byte 8.
    for (const uint32_t pid : {DataAreaBytePid(3, 8), DataAreaBytePid(3, 12), DataAreaBytePid(3, 4), 0xC3000000u | (8 * 8 + 5),
                               DataAreaBytePid(7, 12)}) {
        EXPECT_EQ(Write(pid, &planted, pid & 0x40000000u ? 1 : 8, kObjStateOp), kHrBusy) << std::hex << pid;
    }
    uint8_t* held;
    std::memcpy(&held, statusVariable, 8);
    // The variable in the PLC's memory still leads to the mover's own status storage.
    EXPECT_EQ(held, mover.plc->statusStorage);
    const uint32_t word = 0xA5A5A5A5;
    // The seven pointers end at byte 55, so byte 60 is open to writes.
    EXPECT_EQ(Write(DataAreaBytePid(3, 60), &word, 4, kObjStateOp), S_OK_);
    EXPECT_EQ(std::memcmp(Window() + 60, &word, 4), 0);
    // Bytes 62 to 65 would run past the 64-byte window.
    EXPECT_EQ(Write(DataAreaBytePid(3, 62), &word, 4, kObjStateOp), kHrWrongSize);
    const uint8_t one = 1;
    // Bit 6 is clear in 0xA5, so setting it gives 0xE5 and leaves the other bits of the byte as
    // they were.
    EXPECT_EQ(Write(0xC3000000u | (63 * 8 + 6), &one, 1, kObjStateOp), S_OK_);
    EXPECT_EQ(Window()[63], 0xA5 | 0x40);
    uint8_t bit = 7;
    length = 1;
    ASSERT_EQ(mover.ReadParameter(0xC3000000u | (63 * 8 + 6), &length, &bit), S_OK_);
    EXPECT_EQ(bit, 1);
    // The entries of a mapped area stay until it is unmapped.
    EXPECT_EQ(Write(mover_pid::kPointerEntries | 3, &def, 16, kObjStateOp), kHrInvalidState);
    EXPECT_EQ(mover.areas.areas.Find(3)->value.entries.Count(), 7u);
    mover.Unmap();
    // The same write that was refused while the area was mapped now passes.
    EXPECT_EQ(Write(mover_pid::kPointerEntries | 3, &def, 16), S_OK_);
    EXPECT_EQ(mover.ReadParameter(mover_pid::kAreaDefinitions, &length, &bit), Hr(0x98110703u));
}

// The channels are handed out as shared handles and outlive the interfaces;
// a failed allocation anywhere raises 0xE8910102 and leaves nothing behind.
TEST(MoverCyclicInterfacesMemory, SharedChannelsAndAllocationFailure) {
    // Declared outside the block so that both handles are still held when the interfaces are
    // destroyed.
    RtSharedPtr<CoordinateStateSource> c;
    RtSharedPtr<IBodeRawToNc> bode;
    {
        MoverCyclicInterfaces m{nullptr};
        IHardwareFeedbackChannels& faces = *m.hardware;
        EXPECT_EQ(faces.GetFeedbackX().Get(), m.hardware->feedback[0].Get());
        EXPECT_EQ(faces.GetFeedbackB().Get(), m.hardware->feedback[4].Get());
        c = faces.GetFeedbackC();
        IHardwareBodeChannels& bodeFaces = *m.hardware;
        bode = bodeFaces.GetBodeRawToNc();
        // One object serves both Bode interfaces. The cast comes before the comparison because two
        // bases of one object can have different addresses.
        EXPECT_EQ(static_cast<IBodeNcToRaw*>(m.hardware->bode.Get()), bodeFaces.GetBodeNcToRaw().Get());
        const double position[6] = {1, 2, 3, 4, 5, 6}, velocity[6] = {};
        m.hardware->SetActualState(position, velocity, 5, 0);
    }
    // C is the last of the six coordinates, so it reads position[5], here after the interfaces are
    // gone.
    EXPECT_EQ(c->GetCoordinateState().position, 6.0);
    uint32_t id = 1, length = 4;
    EXPECT_EQ(bode->ReadParameter(0x05093001, &length, &id), S_OK_);
    c = nullptr;
    bode = nullptr;

    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    const int64_t locks = OrteliaLiveSpinLocks();
    int raised = 0;
    // Each round lets one more allocation succeed before the failure, so every allocation of the
    // constructor fails once. The loop ends with the first round in which construction completes.
    for (int64_t skip = 0;; ++skip) {
        OrteliaInjectAllocFailure(skip, 1);
        try {
            MoverCyclicInterfaces m{nullptr};
            // Switched off before the break, so that no failure stays armed for the destructor or
            // for later tests.
            OrteliaInjectAllocFailure(0, 0);
            break;
        } catch (const KyRaised& r) {
            OrteliaInjectAllocFailure(0, 0);
            EXPECT_EQ(r.code, kRaiseAllocationFailed);
            ++raised;
        }
        // A constructor that throws gets no destructor call, so the members built up to then have
        // to free their blocks and locks themselves.
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks) << skip;
        EXPECT_EQ(OrteliaLiveSpinLocks(), locks) << skip;
    }
    EXPECT_GE(raised, 9);  // the PLC and hardware interfaces, six channels, the Bode object
}

}  // namespace
