/*
 * Checks how a mover exchanges pointers and records with a PLC, and how configured data areas
 * become those pointers. A mapped PLC variable holds an address: if it is null the NC puts the
 * address of its own storage there, otherwise the PLC's address stays. The first tests map
 * variables in a local buffer and compare record bytes at fixed offsets, once as cyclic output and
 * once read as parameters. The later ones go through the area map, where definitions come first,
 * then pointer entries, then the mapping against an owner, and they check that refused steps leave
 * nothing half done.
 */
#include "planar/mover/mover_plc_interface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "planar/support/fake_data_area.h"
#include "planar/support/planar_test_support.h"

namespace {

// Degrees per radian, 180 / pi. An angular value of 2.0 in a converted record is therefore
// expected as about 114.59.
constexpr double kDeg = 57.29577951308232;

// A PLC data area: pointer variables at 16-byte steps.
struct Plc : ::testing::Test {
    LineLogger log;
    MoverPlcInterface plc{&log};
    // Room for eight slots. The zero fill matters: a slot that no test has pointed elsewhere reads
    // as a null pointer, and that is what makes the NC hand out its storage.
    alignas(8) uint8_t area[128] = {};

    uint8_t* Variable(uint32_t slot) { return area + 16 * slot; }
    // Maps with the one accepted size, 8 bytes. What the slot holds at this moment decides the
    // result, so a PLC address has to be set with PointAt before this call.
    void MapSlot(uint32_t pkyid, uint32_t slot) {
        PlcPointerMapping m{};
        m.pkyid = pkyid;
        m.address = Variable(slot);
        m.byteCount = 8;
        plc.MapPointer(m);
    }
    // Plays the PLC's part by changing the pointer in the variable, before or after the mapping.
    void PointAt(uint32_t slot, const void* target) { std::memcpy(Variable(slot), &target, 8); }
    // Status fields every output test sets.
    static PlcMoverOutputs StatusOutputs() {
        PlcMoverOutputs o;
        o.groupId = 5;
        // The records carry this value as 107, one less, and the tests below expect that.
        o.motionMode = 108;
        o.state = 3;
        o.statusBits = 0x11;
        o.errorId = -7;
        return o;
    }
    // Copies the bytes instead of casting, because some records are read from an odd address.
    static double D(const uint8_t* at, uint32_t offset) {
        double v;
        std::memcpy(&v, at + offset, 8);
        return v;
    }
    // Returns the address now stored in the variable, either the PLC's own or the NC storage that
    // the mapping put there.
    uint8_t* Held(uint32_t slot) {
        uint8_t* p;
        std::memcpy(&p, Variable(slot), 8);
        return p;
    }
};

TEST_F(Plc, MappingKeepsAPlcAddressOrHandsOutTheNcStorage) {
    PlcPointerMapping wrong{};
    wrong.pkyid = plc_pkyid::kStatus;
    wrong.address = Variable(0);
    wrong.byteCount = 4;
    // A mapping with a bad size still returns S_OK. The refusal shows in the log line and in the
    // variable staying null.
    EXPECT_EQ(plc.MapPointer(wrong), S_OK_);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              "INTERNAL ERROR: Configured pointer mapping has wrong pointer size 4 instead of correct size 8. (PKYID: 0x0503c007)");
    EXPECT_EQ(plc.Find(plc_pkyid::kStatus)->variable, nullptr);
    // With the size now right, the unknown PKYID is the reason for the refusal.
    wrong.pkyid = 0x0503C0FF;
    wrong.byteCount = 8;
    plc.MapPointer(wrong);
    EXPECT_EQ(log.lines.back(), "INTERNAL ERROR: Configured pointer mapping has wrong PKYID 0x0503c0ff.");

    alignas(8) uint8_t plcBuffer[24] = {};
    // Slot 1 gets a PLC address before the mapping and keeps it. Slot 2 is left null and receives
    // the NC's assignment storage.
    PointAt(1, plcBuffer);
    MapSlot(plc_pkyid::kStatus, 1);
    MapSlot(plc_pkyid::kAssignments, 2);
    EXPECT_EQ(Held(1), plcBuffer);
    EXPECT_EQ(Held(2), plc.assignmentStorage);
    // Five 16-bit values with the low byte first: 2, 1, 1, 1, 2.
    const uint8_t defaults[10] = {2, 0, 1, 0, 1, 0, 1, 0, 2, 0};
    EXPECT_EQ(std::memcmp(Held(2), defaults, 10), 0);
    // Status and assignments alone do not make up the required set.
    EXPECT_FALSE(plc.RequiredMapped());
    // Unmapping makes the NC forget the variable but does not write to it, so the PLC's pointer
    // survives.
    plc.UnmapPointer(plc_pkyid::kStatus);
    EXPECT_EQ(plc.Find(plc_pkyid::kStatus)->variable, nullptr);
    EXPECT_EQ(Held(1), plcBuffer);
}

TEST_F(Plc, PresenceIsAPlcAddressAndItsLossIsReportedOnce) {
    MapSlot(plc_pkyid::kPresence, 0);
    EXPECT_EQ(Held(0), plc.presenceStorage);
    // A variable that still holds the NC's own storage means that no PLC has answered yet, which
    // is not an error.
    EXPECT_EQ(plc.CheckPresent(), S_OK_);
    EXPECT_EQ(plc.present, 0);
    // The byte behind the pointer is 0 and the PLC still counts as present: the address decides,
    // not the value.
    uint64_t plcByte = 0;
    PointAt(0, &plcByte);
    EXPECT_EQ(plc.CheckPresent(), S_OK_);
    EXPECT_EQ(plc.present, 1);
    PointAt(0, nullptr);
    // Null after the PLC was present is a loss. It returns the error and logs a line once; the
    // next check with the variable still null returns S_OK and logs nothing.
    EXPECT_EQ(plc.CheckPresent(), kHrPlcLost);
    EXPECT_EQ(log.lines.back(), "Missing cyclic interface between Nc and PLC (error ID: 0x98118145).");
    EXPECT_EQ(plc.CheckPresent(), S_OK_);
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(Plc, WriteOutputsInDegreesWhereTheRecordsSaySo) {
    const uint32_t ids[7] = {plc_pkyid::kPresence, plc_pkyid::kStatus,      plc_pkyid::kSetState, plc_pkyid::kActualState,
                             plc_pkyid::kAssignments, plc_pkyid::kTrackState, plc_pkyid::kPush};
    for (uint32_t i = 0; i < 7; ++i) MapSlot(ids[i], i);
    EXPECT_TRUE(plc.RequiredMapped());
    // Kept by the interface and written as the first four bytes of the status record. It is not
    // part of the outputs passed to WriteOutputs.
    plc.SetStateWord(1234);

    PlcSetState set{};
    // Indices 3 to 5 are angles and 0 to 2 are lengths. The angles are given in radians and
    // expected in degrees, while position[0] has to come through unchanged.
    set.position[5] = std::numbers::pi / 2;
    set.velocity[4] = NAN;
    set.acceleration[3] = 1.0;
    set.position[0] = 7.0;
    PlcActualState actual{};
    actual.position[5] = 1.0;
    actual.velocity[3] = 2.0;
    // Part id -1 switches the conversion off for the actual state, so its angles stay in radians.
    actual.partId = -1;
    PlcTrackState track{1.5, 2.5, 3.5, 9};
    double push[18];
    for (int i = 0; i < 18; ++i) push[i] = i;
    PlcMoverOutputs o = StatusOutputs();
    o.set = &set;
    o.actual = &actual;
    o.track = &track;
    o.push = push;
    plc.WriteOutputs(o);

    auto d = D;
    // Position, velocity and acceleration are blocks of six doubles at 0, 48 and 96. Position[5]
    // lies at 5 * 8 = 40, where pi / 2 becomes 90.
    EXPECT_NEAR(d(plc.setStorage, 40), 90.0, 1e-12);
    // NaN has to survive the conversion to degrees.
    EXPECT_TRUE(std::isnan(d(plc.setStorage, 48 + 32)));
    EXPECT_EQ(d(plc.setStorage, 96 + 24), kDeg);
    EXPECT_EQ(d(plc.setStorage, 0), 7.0);
    EXPECT_EQ(d(plc.actualStorage, 40), 1.0);  // part id -1: radians
    // With the part id changed, the same input is converted: 1.0 becomes 57.3 and 2.0 becomes
    // 114.6.
    actual.partId = 2;
    plc.WriteOutputs(o);
    EXPECT_EQ(d(plc.actualStorage, 40), kDeg);
    EXPECT_EQ(d(plc.actualStorage, 48 + 24), 2 * kDeg);

    int32_t i32;
    uint16_t u16;
    // Layout of the status record: state word at 0, group id at 4, state at 8, motion mode at 10,
    // status bits at 12 and error id at 16.
    std::memcpy(&i32, plc.statusStorage, 4);
    EXPECT_EQ(i32, 1234);
    std::memcpy(&i32, plc.statusStorage + 4, 4);
    EXPECT_EQ(i32, 5);
    std::memcpy(&u16, plc.statusStorage + 10, 2);
    EXPECT_EQ(u16, 107);
    std::memcpy(&u16, plc.statusStorage + 8, 2);
    EXPECT_EQ(u16, 3);
    EXPECT_EQ(plc.statusStorage[12], 0x11);
    std::memcpy(&i32, plc.statusStorage + 16, 4);
    EXPECT_EQ(i32, -7);
    EXPECT_EQ(d(plc.trackStorage, 16), 3.5);
    EXPECT_EQ(d(plc.trackStorage, 24), 0.0);
    std::memcpy(&i32, plc.trackStorage + 32, 4);
    EXPECT_EQ(i32, 9);
    // The last of the 18 push values, at 17 * 8.
    EXPECT_EQ(d(plc.pushStorage, 136), 17.0);
    // Assignments not given: the defaults stay; the presence storage is never written.
    const uint8_t defaults[10] = {2, 0, 1, 0, 1, 0, 1, 0, 2, 0};
    EXPECT_EQ(std::memcmp(plc.assignmentStorage, defaults, 10), 0);
    const uint8_t zero[8] = {};
    EXPECT_EQ(std::memcmp(plc.presenceStorage, zero, 8), 0);
}

// Read as parameters the records differ from the PLC's in two places: the
// motion object's id and the set state's time in the actual state. The
// track record is the PLC's: position, velocity, acceleration, a zero jerk,
// the track id.
TEST_F(Plc, RecordsReadAsParameters) {
    plc.SetStateWord(1234);
    PlcSetState set{};
    set.position[3] = std::numbers::pi;
    set.acceleration[5] = NAN;
    // Differs from the actual state's 111 below, so the read shows which of the two times went
    // into the record.
    set.time = 777;
    PlcActualState actual{};
    actual.position[4] = 0.5;
    actual.time = 111;
    actual.partId = 3;
    const uint16_t assignments[5] = {2, 1, 3, 1, 2};
    const PlcTrackState track{1.5, 2.5, 3.5, 9};
    PlcMoverOutputs o = StatusOutputs();
    o.track = &track;
    o.set = &set;
    o.actual = &actual;
    o.assignments = assignments;
    auto d = D;
    auto i32 = [](const uint8_t* at, uint32_t offset) {
        int32_t v;
        std::memcpy(&v, at + offset, 4);
        return v;
    };

    struct Size {
        uint32_t pkyid, length;
    };
    for (const Size c : {Size{plc_pkyid::kStatus, 20}, Size{plc_pkyid::kSetState, 160}, Size{plc_pkyid::kActualState, 112},
                         Size{plc_pkyid::kAssignments, 10}, Size{plc_pkyid::kTrackState, 40}}) {
        // One byte more than the longest record, so that a record of 160 bytes still fits when it
        // starts at offset 1.
        uint8_t buffer[161] = {};
        // A buffer one byte too short is refused, and the length is set to what the record needs.
        // A caller can use that to ask for the size.
        uint32_t length = c.length - 1;
        EXPECT_EQ(plc.ReadRecord(c.pkyid, &length, buffer, o, 42), kHrWrongSize) << std::hex << c.pkyid;
        EXPECT_EQ(length, c.length);
        // Unaligned and longer than the record: the record's bytes only.
        std::memset(buffer, 0xAB, sizeof buffer);
        // Offers 160 bytes for each record. The length comes back as the record's own, and the
        // 0xAB marks show that nothing around it was touched.
        length = 160;
        ASSERT_EQ(plc.ReadRecord(c.pkyid, &length, buffer + 1, o, 42), S_OK_);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(buffer[0], 0xAB);
        // The set state fills the buffer to its end, so it has no byte behind it to check.
        if (c.length < 160) {
            EXPECT_EQ(buffer[1 + c.length], 0xAB);
        }
        const uint8_t* r = buffer + 1;
        switch (c.pkyid) {
            case plc_pkyid::kStatus: {
                EXPECT_EQ(i32(r, 0), 42);  // the motion object's id, not the stored 1234
                EXPECT_EQ(i32(r, 4), 5);
                uint16_t state, mode;
                std::memcpy(&state, r + 8, 2);
                std::memcpy(&mode, r + 10, 2);
                EXPECT_EQ(state, 3);
                EXPECT_EQ(mode, 107);
                EXPECT_EQ(r[12], 0x11);
                EXPECT_EQ(r[13], 0);
                EXPECT_EQ(i32(r, 16), -7);
                break;
            }
            case plc_pkyid::kSetState:
                // Position[3] at 3 * 8 = 24: pi reads as 180.
                EXPECT_NEAR(d(r, 24), 180.0, 1e-12);
                EXPECT_TRUE(std::isnan(d(r, 96 + 40)));
                // The time is a 64-bit integer behind the three blocks, at 3 * 48 = 144. Its bits
                // are compared through a double of the same size.
                EXPECT_EQ(d(r, 144), std::bit_cast<double>(int64_t(777)));
                break;
            case plc_pkyid::kActualState:
                // The actual state has no acceleration block, so its time follows at 96 and the
                // part id at 104.
                EXPECT_EQ(d(r, 32), 0.5 * kDeg);
                EXPECT_EQ(std::bit_cast<int64_t>(d(r, 96)), 777);  // the set state's time
                EXPECT_EQ(i32(r, 104), 3);
                break;
            case plc_pkyid::kAssignments: EXPECT_EQ(std::memcmp(r, assignments, 10), 0); break;
            default:
                EXPECT_EQ(d(r, 0), 1.5);
                EXPECT_EQ(d(r, 8), 2.5);
                EXPECT_EQ(d(r, 16), 3.5);
                // Compared as bits, because a negative zero would pass a comparison of doubles.
                EXPECT_EQ(std::bit_cast<uint64_t>(d(r, 24)), 0u);
                EXPECT_EQ(i32(r, 32), 9);
                EXPECT_EQ(i32(r, 36), 0);
                break;
        }
    }
    // Part id -1: radians and the actual state's own time.
    actual.partId = -1;
    uint8_t buffer[112];
    uint32_t length = 112;
    ASSERT_EQ(plc.ReadRecord(plc_pkyid::kActualState, &length, buffer, o, 42), S_OK_);
    EXPECT_EQ(d(buffer, 32), 0.5);
    EXPECT_EQ(std::bit_cast<int64_t>(d(buffer, 96)), 111);
    // Without a motion object the status names 0; presence and push are no parameters.
    length = 20;
    ASSERT_EQ(plc.ReadRecord(plc_pkyid::kStatus, &length, buffer, o, 0), S_OK_);
    EXPECT_EQ(i32(buffer, 0), 0);
    for (const uint32_t pkyid : {plc_pkyid::kPresence, plc_pkyid::kPush}) {
        length = 112;
        // Unlike a wrong size, a PKYID that cannot be read leaves the caller's length alone.
        EXPECT_EQ(plc.ReadRecord(pkyid, &length, buffer, o, 42), Hr(0x98110703u));
        EXPECT_EQ(length, 112u);
    }
}

TEST_F(Plc, DataAreasParseMapAndUnmapAsOne) {
    MoverDataAreaMap map;
    map.logger = &log;
    // The map knows the interface through these two callbacks alone, so the test sees the effect
    // of its work in plc.
    map.map = [this](const PlcPointerMapping& m) { return plc.MapPointer(m); };
    map.unmap = [this](uint32_t pkyid) { plc.UnmapPointer(pkyid); };

    const DataAreaDefinition defs[2] = {{100, 3, 0, 16, 64}, {101, 5, 0, 0, 32}};
    // A definition takes 16 bytes, so 24 is no whole number of them and the write is refused.
    EXPECT_EQ(map.WriteAreaDefinitions(defs, 24), Hr(0x98110705u));
    EXPECT_EQ(map.WriteAreaDefinitions(defs, 32), S_OK_);
    // Area 5 is known from the write before, and defining it a second time is refused.
    EXPECT_EQ(map.WriteAreaDefinitions(defs + 1, 16), Hr(0x9811070Bu));
    const PointerEntry entries[3] = {{plc_pkyid::kStatus, 64, 0, 0}, {plc_pkyid::kPresence, 64, 128, 0},
                                     {plc_pkyid::kSetState, 64, 512, 0}};  // the last lies outside 64 bytes
    // Area 4 was never defined, so entries for it are refused. The next line fails on its length,
    // as 40 is no multiple of 16.
    EXPECT_EQ(map.WritePointerEntries(4, entries, 48), Hr(0x9811070Cu));
    EXPECT_EQ(map.WritePointerEntries(3, entries, 40), Hr(0x98110705u));
    ASSERT_EQ(map.WritePointerEntries(3, entries, 48), S_OK_);

    AreaServer server;
    const MoverDataAreaMap::Resolver resolve = [&server](uint32_t oid, IDataArea** out) { return server.Get(oid, out); };
    ASSERT_EQ(map.MapAllWith(resolve), S_OK_);
    // Area 3 starts at byte 16 of its owner's memory and the status entry at bit 0, so the
    // variable lies at byte 16. Presence, at bit 128, lies at 16 + 16 = 32.
    EXPECT_EQ(plc.Find(plc_pkyid::kStatus)->variable, reinterpret_cast<uint8_t**>(server.areas[0].memory + 16));
    EXPECT_NE(plc.Find(plc_pkyid::kPresence)->variable, nullptr);
    // An entry outside its window is logged and skipped. It does not fail the mapping of the
    // others.
    EXPECT_EQ(plc.Find(plc_pkyid::kSetState)->variable, nullptr);
    EXPECT_EQ(log.lines.back(), "INTERNAL ERROR: Configured pointer mapping lies outside its data area. (PKYID: 0x0503c008)");

    uint32_t size = 16;
    uint8_t* at = nullptr;
    // The offset counts from the start of the window: 16 + 8 = 24 in the owner's memory.
    EXPECT_EQ(map.FindArea(3, 8, &size, &at), S_OK_);
    EXPECT_EQ(at, server.areas[0].memory + 24);
    size = 60;
    // From offset 8 the window of 64 bytes has 56 left. The request for 60 fails and the size
    // comes back as 56.
    EXPECT_EQ(map.FindArea(3, 8, &size, &at), Hr(0x98110705u));
    EXPECT_EQ(size, 56u);
    EXPECT_EQ(map.FindArea(9, 0, &size, &at), Hr(0x9811070Bu));

    map.UnmapAll();
    EXPECT_EQ(plc.Find(plc_pkyid::kStatus)->variable, nullptr);
    EXPECT_EQ(server.areas[0].refs, 0u);
    size = 4;
    // The area is still defined after the unmapping, so the error differs from the one for the
    // unknown area 9.
    EXPECT_EQ(map.FindArea(3, 0, &size, &at), kHrAreaNotMapped);

    // A refusing second owner unmaps the first again.
    server.areas[1].refuse = true;
    EXPECT_EQ(map.MapAllWith(resolve), Hr(0x98110705u));
    EXPECT_EQ(plc.Find(plc_pkyid::kStatus)->variable, nullptr);
    // One unmapping comes from UnmapAll above, the second from undoing the failed attempt.
    EXPECT_EQ(server.areas[0].unmaps, 2u);
    EXPECT_EQ(server.areas[0].refs + server.areas[1].refs, 0u);
}

// Pointer entries whose bytes overlap: within one area the write is refused
// and keeps the entries before it; across areas over the same memory the
// mapping is refused, both PKYIDs logged, before any PLC variable is
// written. Adjacent entries map.
TEST_F(Plc, OverlappingPointerEntriesAreRefused) {
    using plc_pkyid::kPresence, plc_pkyid::kStatus;
    struct Area {
        uint16_t id;
        uint32_t offset, size;
        std::vector<PointerEntry> entries;
    };
    // Expected result of the write and, where the write succeeds, of the mapping that follows.
    struct Case {
        const char* name;
        std::vector<Area> areas;
        HRESULT write, mapping;
        const char* line;    // the last log line after a refused mapping
    };
    // Status takes bits 0 to 63. Presence from bit 56 shares one byte with it, and the single bit
    // 61 lies inside it. Windows at bytes 0 and 4 put the pointers at bytes 0 to 7 and 4 to 11,
    // which shows only when both areas are mapped, since each has just one entry.
    const Case cases[] = {
        {"one byte of overlap in one area", {{3, 0, 64, {{kStatus, 64, 0, 0}, {kPresence, 64, 56, 0}}}},
         kHrPointerEntriesOverlap, S_OK_, nullptr},
        {"a bit entry inside a pointer", {{3, 0, 64, {{kStatus, 64, 0, 0}, {kPresence, 1, 61, 0}}}},
         kHrPointerEntriesOverlap, S_OK_, nullptr},
        {"two areas over the same memory", {{3, 0, 64, {{kStatus, 64, 0, 0}}}, {4, 4, 64, {{kPresence, 64, 0, 0}}}},
         S_OK_, kHrPointerEntriesOverlap,
         "INTERNAL ERROR: Configured pointer mappings overlap. (PKYID: 0x0503c007 and PKYID: 0x0503c006)"},
        {"adjacent in one area", {{3, 0, 64, {{kStatus, 64, 0, 0}, {kPresence, 64, 64, 0}}}}, S_OK_, S_OK_, nullptr},
        {"adjacent across areas", {{3, 0, 8, {{kStatus, 64, 0, 0}}}, {4, 8, 8, {{kPresence, 64, 0, 0}}}}, S_OK_,
         S_OK_, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MoverPlcInterface nc{&log};
        MoverDataAreaMap map;
        map.logger = &log;
        map.map = [&nc](const PlcPointerMapping& m) { return nc.MapPointer(m); };
        map.unmap = [&nc](uint32_t pkyid) { nc.UnmapPointer(pkyid); };
        // Written first for each area, so that a refused second write has something to leave in
        // place.
        const PointerEntry earlier{kStatus, 64, 0, 0};
        HRESULT written = S_OK_;
        for (const Area& a : c.areas) {
            const DataAreaDefinition d{100, a.id, 0, a.offset, a.size};
            ASSERT_EQ(map.WriteAreaDefinitions(&d, 16), S_OK_);
            ASSERT_EQ(map.WritePointerEntries(a.id, &earlier, 16), S_OK_);
            const HRESULT hr = map.WritePointerEntries(a.id, a.entries.data(), uint32_t(16 * a.entries.size()));
            if (hr < 0) written = hr;
            // A refused write keeps what the area had.
            const auto& kept = map.areas.Find(a.id)->value.entries;
            // An accepted write replaces the earlier entry instead of adding to it, so the count
            // is that of the new list.
            EXPECT_EQ(kept.Count(), hr < 0 ? 1u : a.entries.size());
        }
        EXPECT_EQ(written, c.write);
        if (written < 0) continue;
        AreaServer server;
        const size_t lines = log.lines.size();
        // The overlap across areas is found here, after the owner has mapped the windows. That is
        // why the refused case below expects one unmapping per area.
        EXPECT_EQ(map.MapAllWith([&server](uint32_t oid, IDataArea** out) { return server.Get(oid, out); }), c.mapping);
        if (c.mapping < 0) {
            ASSERT_EQ(log.lines.size(), lines + 1);
            EXPECT_EQ(log.lines.back(), c.line);
            EXPECT_EQ(nc.Find(kStatus)->variable, nullptr);
            EXPECT_EQ(nc.Find(kPresence)->variable, nullptr);
            // The variables start as null, so handing out NC storage would leave a nonzero address
            // here.
            for (uint8_t b : server.areas[0].memory) ASSERT_EQ(b, 0) << "a PLC variable was written";
            EXPECT_EQ(server.areas[0].refs, 0u);
            EXPECT_EQ(server.areas[0].unmaps, c.areas.size());
        } else {
            EXPECT_EQ(log.lines.size(), lines);
            EXPECT_NE(nc.Find(kStatus)->variable, nullptr);
            EXPECT_NE(nc.Find(kPresence)->variable, nullptr);
        }
        // The server is declared after the map and so is destroyed before it. The map is cleared
        // while the server still exists.
        map.Clear();
    }
}

}  // namespace

namespace {

// Two movers' windows into the same data area: one over bytes of the other
// is refused in its mapping with both objects named, before any PLC
// variable of it is written; adjacent windows map, and so does the same
// window once the first mover has given it up.
TEST_F(Plc, WindowsOfTwoMoversOverEachOtherAreRefused) {
    const uint32_t pkyids[7] = {plc_pkyid::kPresence,    plc_pkyid::kStatus,      plc_pkyid::kSetState,
                                plc_pkyid::kActualState, plc_pkyid::kAssignments, plc_pkyid::kTrackState,
                                plc_pkyid::kPush};
    PointerEntry entries[7];
    // The seven pointers fill 56 of the 64 bytes in the window and leave bytes 56 to 63 unused.
    for (uint32_t i = 0; i < 7; ++i) entries[i] = {pkyids[i], 64, 64 * i, 1};
    // The callbacks capture this, so a Mover has to stay where it was built; a copy would still
    // call into the first object.
    struct Mover {
        MoverPlcInterface nc;
        MoverDataAreaMap map;
        explicit Mover(McLogger* log, uint32_t oid, uint32_t offset, const PointerEntry* entries) : nc(log) {
            map.logger = log;
            // Names the mover in the log line about overlapping windows.
            map.objectId = oid;
            map.map = [this](const PlcPointerMapping& m) { return nc.MapPointer(m); };
            map.unmap = [this](uint32_t pkyid) { nc.UnmapPointer(pkyid); };
            const DataAreaDefinition d{100, 1, 0, offset, 64};
            EXPECT_EQ(map.WriteAreaDefinitions(&d, 16), S_OK_);
            EXPECT_EQ(map.WritePointerEntries(1, entries, 7 * 16), S_OK_);
        }
    };
    struct Case {
        uint32_t offset;
        HRESULT mapping;
    };
    // Whole windows are compared, not just their entries: at offset 60 the second mover's pointers
    // start behind the first one's, which end at byte 56, yet bytes 60 to 63 belong to both
    // windows. Offset 64 is the first that is free.
    for (const Case c : {Case{52, kHrPointerEntriesOverlap}, Case{60, kHrPointerEntriesOverlap},
                         Case{0, kHrPointerEntriesOverlap}, Case{64, S_OK_}, Case{128, S_OK_}}) {
        SCOPED_TRACE(c.offset);
        AreaServer server;
        const MoverDataAreaMap::Resolver resolve = [&server](uint32_t oid, IDataArea** out) {
            return server.Get(oid, out);
        };
        Mover first(&log, 0x05030300, 0, entries), second(&log, 0x05030301, c.offset, entries);
        ASSERT_EQ(first.map.MapAllWith(resolve), S_OK_);
        // Taken after the first mover has mapped, because its variables already hold NC addresses
        // and the memory is no longer all zero.
        uint8_t before[sizeof server.areas[0].memory];
        std::memcpy(before, server.areas[0].memory, sizeof before);
        const size_t lines = log.lines.size();
        EXPECT_EQ(second.map.MapAllWith(resolve), c.mapping);
        if (c.mapping < 0) {
            ASSERT_EQ(log.lines.size(), lines + 1);
            EXPECT_EQ(log.lines.back(),
                      "INTERNAL ERROR: Configured data area 1 of object 0x05030301 overlaps data area 1 of object "
                      "0x05030300.");
            EXPECT_EQ(std::memcmp(before, server.areas[0].memory, sizeof before), 0) << "a PLC variable was written";
            for (uint32_t pkyid : pkyids) EXPECT_EQ(second.nc.Find(pkyid)->variable, nullptr);
            EXPECT_EQ(server.areas[0].refs, 1u);  // the first mover's alone
            // Given up by the first, the window maps for the second.
            first.map.UnmapAll();
            // The refused map still has its definitions and entries, so it can try again without
            // being configured anew.
            EXPECT_EQ(second.map.MapAllWith(resolve), S_OK_);
        } else {
            EXPECT_EQ(log.lines.size(), lines);
        }
        // Holds on both paths: mapped at once, or after the first mover gave up the window.
        EXPECT_TRUE(second.nc.RequiredMapped());
        first.map.Clear();
        second.map.Clear();
    }
}

}  // namespace
