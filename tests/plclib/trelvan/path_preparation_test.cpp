// The path buffer and its preparation blocks, loaded in Trelvan's module
// file and called as the PLC calls them: the entries they write against
// layouts built here, the refusals and the path they leave, the group's own
// check of the record they build.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coordinated/group/core/path_record_check.h"
#include "plclib/trelvan/path_data.h"
#include "support/nc_markers.h"
#include "support/path_host.h"

namespace {

// An entry as the layouts give it, every byte not set zero.
class Entry {
public:
    // Path head and entries open alike, with a type at 0 and the total size at 4, so the same
    // class builds both.
    Entry(uint32_t type, uint32_t size) : bytes(size, 0) {
        Put(0, type);
        Put(4, size);
    }
    // T gives the width, so a one-byte field has to name uint8_t; an int in its place would
    // overwrite its neighbours.
    template <class T>
    Entry& Put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
        return *this;
    }
    Entry& Values(uint32_t at, const std::vector<double>& v) {
        for (size_t i = 0; i < v.size(); ++i) Put(at + 8 * uint32_t(i), v[i]);
        return *this;
    }
    std::vector<uint8_t> bytes;
};

struct Dynamics {
    double v, a, d, j;
};
void SetDynamics(PlcBlock& b, const Dynamics& dyn) {
    b.Set("Velocity", dyn.v);
    b.Set("Acceleration", dyn.a);
    b.Set("Deceleration", dyn.d);
    b.Set("Jerk", dyn.j);
}
// Velocity to jerk lie at 16 to 47 in the entries 109, 110 and 111 alike, already converted, while
// the blocks take plain doubles.
void PutDynamics(Entry& e, const Dynamics& dyn) {
    e.Put(16, ToNc(dyn.v)).Put(24, ToNc(dyn.a)).Put(32, ToNc(dyn.d)).Put(40, ToNc(dyn.j));
}
// Passes the move checks: velocity above 0, the others not below 1.
constexpr Dynamics kPlain{100.0, 1000.0, 1000.0, 10000.0};

class PathBlocks : public ::testing::Test {
protected:
    PathHost host;
    PathBuffer buffer{1024};

    void SetUp() override { host.Attach(buffer); }

    // A linear move to `position` with the plain dynamics, linked to the path.
    void Linear(PlcBlock& b, const std::vector<double>& position, uint16_t bufferMode = 1) {
        // position must outlive the calls of b, which keeps its address. Mode 1 works for a first
        // entry as well as for later ones; mode 0 is accepted only while the path is empty.
        host.LinkPath(b);
        SetArray(b, "Position", "PositionCount", position);
        SetDynamics(b, kPlain);
        b.Set<uint16_t>("BufferMode", bufferMode);
    }
};

TEST_F(PathBlocks, ABufferBelowTheHeadIsNone) {
    // One byte short of the 16 the head needs, so the path counts as having no buffer.
    host.Attach(buffer.Bytes(), 15);
    EXPECT_EQ(host.Used(), 0u);
    const std::vector<double> p = {1, 2};
    struct {
        const char* block;
    } blocks[] = {{"MC_MoveLinearAbsolutePreparation"}, {"MC_MoveDirectPreparation"}, {"MC_MoveBlendingPreparation"},
                  {"MC_DwellTimePreparation"},         {"MC_BlockerPreparation"},   {"MC_SetCoordinateTransformPreparation"},
                  {"MC_MoveCircularAbsolutePreparation"}};
    for (const auto& c : blocks) {
        PlcBlock b(host, c.block);
        host.LinkPath(b);
        // Told apart by size: the blocks from 104 bytes up have the four dynamics fields, and
        // setting them by name is left out for the smaller ones.
        if (b.Declaration().size >= 104) SetDynamics(b, kPlain);
        if (std::string(c.block).find("Linear") != std::string::npos ||
            std::string(c.block).find("Direct") != std::string::npos)
            SetArray(b, "Position", "PositionCount", p);
        if (std::string(c.block) == "MC_BlockerPreparation") b.Set<uint32_t>("BlockerId", 3);
        // The circle goes without its points and still answers 0x814B, so the buffer is checked
        // before them.
        if (std::string(c.block) == "MC_MoveCircularAbsolutePreparation") b.Set<uint16_t>("BufferMode", 1);
        b.Call();
        EXPECT_EQ(b.ErrorId(), 0x814Bu) << c.block;
        EXPECT_TRUE(b.Flag("Error")) << c.block;
        // ErrorId is the low half of the path's result: 0x98110000 with 0x814B in it.
        EXPECT_EQ(host.LastResult(), int32_t(0x9811814Bu)) << c.block;
    }
    EXPECT_EQ(host.Entries(), 0u);
    EXPECT_EQ(host.Used(), 0u);
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST_F(PathBlocks, DwellTimeIsStoredInSeconds) {
    PlcBlock dwell(host, "MC_DwellTimePreparation");
    EXPECT_EQ(dwell.Get<uint16_t>("BufferMode"), 1);  // the init value
    host.LinkPath(dwell);
    // Given in milliseconds: 1500 is expected as 1.5 at offset 16 of the entry.
    dwell.Set<uint32_t>("DwellTime", 1500);
    dwell.Set<uint32_t>("InvokeId", 9);
    dwell.Call();
    ASSERT_EQ(dwell.ErrorId(), 0u);
    EXPECT_EQ(host.Entries(), 1u);
    EXPECT_EQ(host.Used(), 48u);
    EXPECT_EQ(buffer.Copy(0, 48),
              [] {
                  Entry head(45, 48);
                  head.Put<uint32_t>(8, 1);
                  Entry e(103, 32);
                  e.Put<uint32_t>(8, 9).Put(16, 1.5).Put<uint16_t>(24, 1);
                  // Made with 48 bytes only so that its size field holds the whole path; cut to
                  // the 16 of a head before the entry of 32 is appended.
                  head.bytes.resize(16);
                  head.bytes.insert(head.bytes.end(), e.bytes.begin(), e.bytes.end());
                  return head.bytes;
              }());
}

TEST_F(PathBlocks, VelocityMustBeGivenAndMaximumIsSentAsTheMarker) {
    PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
    const std::vector<double> p = {1, 2};
    Linear(line, p, 0);
    line.Set("Velocity", 1e302);  // the init value: Invalid
    line.Call();
    EXPECT_EQ(line.ErrorId(), 0x8146u);
    EXPECT_EQ(host.Entries(), 0u);
    line.Set("Velocity", 1e303);
    line.Call();
    ASSERT_EQ(line.ErrorId(), 0u);
    // 16 for the head and 16 for the velocity's place in the entry. The refused call wrote
    // nothing, so this entry is the first.
    EXPECT_EQ(buffer.At<uint64_t>(16 + 16), kMaximum);
}

// The move blocks' checks in their order; each case on a path that holds one
// entry already unless it says so.
TEST_F(PathBlocks, MoveChecksRefuseWithTheirCodes) {
    const std::vector<double> p = {1, 2}, one = {0.5}, two = {0.5, 1.0}, negative = {0.5, -1.0},
                              marked = {1e301, 0.5};
    // Mode 0 aborts, 1 buffers and 18 to 21 blend. The transition sets the number of parameters:
    // 0x1000 takes none, 0x1003 one and 0x100A two, so 0x100A with one gives 0x814E, and a
    // blending mode with 0x1000 gives 0x813B.
    const struct {
        const char* what;
        bool empty;  // the path holds no entry
        uint16_t bufferMode, transitionMode;
        const std::vector<double>* parameters;
        Dynamics dyn;
        uint32_t errorId;
    } cases[] = {
        {"buffered with a transition", false, 1, 0x1003, &one, kPlain, 0x813B},
        {"blending without a transition", false, 18, 0x1000, nullptr, kPlain, 0x813B},
        {"unknown transition", false, 19, 0x1004, &one, kPlain, 0x813B},
        {"two-parameter transition with one", false, 18, 0x100A, &one, kPlain, 0x814E},
        {"a negative parameter", false, 18, 0x100A, &negative, kPlain, 0x814E},
        {"a marked parameter", false, 18, 0x100A, &marked, kPlain, 0x8148},
        {"aborting on a path with entries", false, 0, 0x1000, nullptr, kPlain, 0x813C},
        {"aborting as the first entry", true, 0, 0x1000, nullptr, kPlain, 0},
        {"blending with its two parameters", false, 21, 0x100A, &two, kPlain, 0},
        {"zero velocity", true, 0, 0x1000, nullptr, {0.0, 1000, 1000, 1000}, 0x8146},
        {"acceleration Ignore", true, 0, 0x1000, nullptr, {1, 1e301, 1000, 1000}, 0x8140},
        {"deceleration below 1", true, 0, 0x1000, nullptr, {1, 1000, 0.5, 1000}, 0x8140},
        {"jerk Invalid", true, 0, 0x1000, nullptr, {1, 1000, 1000, 1e302}, 0x8140},
        {"jerk Ignore passes", true, 0, 0x1000, nullptr, {1, 1e300, 1e303, 1e301}, 0},
    };
    for (const auto& c : cases) {
        host.ClearPath();
        PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
        Linear(line, p, 0);
        // The first entry comes from the same block with plain settings, which are then replaced
        // by those under test.
        if (!c.empty) {
            line.Call();
            ASSERT_EQ(line.ErrorId(), 0u) << c.what;
        }
        const uint32_t used = host.Used();
        // Taken over the full buffer, so a write behind the used part is noticed too.
        const std::vector<uint8_t> before = buffer.Copy(0, buffer.Size());
        SetDynamics(line, c.dyn);
        line.Set<uint16_t>("BufferMode", c.bufferMode);
        line.Set<uint16_t>("TransitionMode", c.transitionMode);
        static const std::vector<double> kNone;
        SetArray(line, "TransitionParameters", "TransitionParameterCount", c.parameters ? *c.parameters : kNone);
        line.Call();
        EXPECT_EQ(line.ErrorId(), c.errorId) << c.what;
        EXPECT_EQ(line.Flag("Error"), c.errorId != 0) << c.what;
        if (c.errorId != 0) {
            // Nothing written, the code kept as the path's last result.
            EXPECT_EQ(buffer.Copy(0, buffer.Size()), before) << c.what;
            EXPECT_EQ(host.Used(), used) << c.what;
            EXPECT_EQ(uint32_t(host.LastResult()), 0x98110000u | c.errorId) << c.what;
        }
    }
}

TEST_F(PathBlocks, NothingButAMoveFollowsABlendingEntry) {
    PlcBlock blend(host, "MC_MoveBlendingPreparation"), dwell(host, "MC_DwellTimePreparation"),
        blocker(host, "MC_BlockerPreparation"), line(host, "MC_MoveLinearAbsolutePreparation");
    const std::vector<double> p = {1, 2}, one = {0.5};
    Linear(line, p, 0);
    line.Call();
    host.LinkPath(blend);
    SetDynamics(blend, kPlain);
    // Mode 18 with 0x1003 and one parameter is a valid blending entry, which the path now ends
    // with.
    blend.Set<uint16_t>("BufferMode", 18);
    blend.Set<uint16_t>("TransitionMode", 0x1003);
    SetArray(blend, "TransitionParameters", "TransitionParameterCount", one);
    blend.Call();
    ASSERT_EQ(blend.ErrorId(), 0u);
    // blend is tried again with the settings that just succeeded, so only the entry before it can
    // be the reason for 0x81A0.
    for (PlcBlock* b : {&dwell, &blocker, &blend}) {
        host.LinkPath(*b);
        b->Set<uint32_t>(b == &blocker ? "BlockerId" : "InvokeId", 4);
        b->Call();
        EXPECT_EQ(b->ErrorId(), 0x81A0u) << b->Declaration().name;
    }
    line.Set<uint16_t>("BufferMode", 1);
    line.Call();
    EXPECT_EQ(line.ErrorId(), 0u);
    // The line, the blend and this line; the three refused calls are not counted.
    EXPECT_EQ(host.Entries(), 3u);
    // And after the move, a dwell again.
    dwell.Call();
    EXPECT_EQ(dwell.ErrorId(), 0u);
}

TEST_F(PathBlocks, APlanarCircleByRadiusNeedsTheVectorOnItsNormal) {
    const std::vector<double> end = {0, 10}, onNormal = {0, 0, 5}, offNormal = {1, 0, 5}, two = {0, 5};
    // With a planar end, mode 0x2002 takes three values that lie on the normal: (0, 0, 5) passes,
    // (1, 0, 5) has an x part and gives 0x8164, two values give 0x814F. Mode 0x2001 wants the
    // auxiliary point in the plane instead, and 0x2005 accepts (1, 0, 5).
    const struct {
        const std::vector<double>* aux;
        uint16_t mode;
        uint32_t errorId;
    } cases[] = {{&onNormal, 0x2002, 0},     {&offNormal, 0x2002, 0x8164}, {&two, 0x2002, 0x814F},
                 {&two, 0x2001, 0},          {&onNormal, 0x2001, 0x8164},  {&offNormal, 0x2005, 0}};
    // The path is not cleared between the cases, so accepted circles pile up; mode 1 fits the
    // first and the later ones.
    for (const auto& c : cases) {
        PlcBlock circle(host, "MC_MoveCircularAbsolutePreparation");
        EXPECT_EQ(circle.Get<uint16_t>("PathChoice"), 0x3001);
        host.LinkPath(circle);
        SetDynamics(circle, kPlain);
        circle.Set<uint16_t>("BufferMode", 1);
        circle.Set<uint16_t>("CircleMode", c.mode);
        SetArray(circle, "EndPoint", "EndPointCount", end);
        SetArray(circle, "AuxPoint", "AuxPointCount", *c.aux);
        circle.Call();
        EXPECT_EQ(circle.ErrorId(), c.errorId) << c.mode << " " << c.aux->size();
    }
    // A circle never starts a path aborting; a missing array counted is 0x814F.
    PlcBlock circle(host, "MC_MoveCircularAbsolutePreparation");
    host.LinkPath(circle);
    SetDynamics(circle, kPlain);
    SetArray(circle, "EndPoint", "EndPointCount", end);
    SetArray(circle, "AuxPoint", "AuxPointCount", two);
    circle.Call();
    EXPECT_EQ(circle.ErrorId(), 0x813Cu);
    circle.Set<uint16_t>("BufferMode", 1);
    circle.Set<uint32_t>("TransitionParameterCount", 1);
    circle.Call();
    EXPECT_EQ(circle.ErrorId(), 0x814Fu);
    // Put back, so that the end point with one coordinate is the only thing wrong.
    circle.Set<uint32_t>("TransitionParameterCount", 0);
    circle.Set<uint32_t>("EndPointCount", 1);
    circle.Call();
    EXPECT_EQ(circle.ErrorId(), 0x8160u);
}

TEST_F(PathBlocks, AFullBufferRefusesAndKeepsThePath) {
    // Room for the head, two lines and 40 bytes more: a third line of 88 does not fit, a dwell of
    // 32 does.
    PathBuffer small(16 + 2 * 88 + 40);
    host.Attach(small);
    PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
    const std::vector<double> p = {1, 2};  // 88 bytes an entry
    Linear(line, p);
    // Preparation blocks have no trigger: each call appends an entry.
    line.Call();
    line.Call();
    ASSERT_EQ(line.ErrorId(), 0u);
    const std::vector<uint8_t> before = small.Copy(0, small.Size());
    line.Call();
    EXPECT_EQ(line.ErrorId(), 0x814Du);
    EXPECT_EQ(host.Entries(), 2u);
    EXPECT_EQ(host.Used(), 16u + 2 * 88);
    EXPECT_EQ(small.Copy(0, small.Size()), before);
    EXPECT_EQ(host.LastResult(), int32_t(0x9811814Du));
    // What still fits is taken: a dwell of 32 bytes.
    PlcBlock dwell(host, "MC_DwellTimePreparation");
    host.LinkPath(dwell);
    dwell.Call();
    EXPECT_EQ(dwell.ErrorId(), 0u);
    // A success replaces the code the refused line had left.
    EXPECT_EQ(host.LastResult(), 0);
    EXPECT_TRUE(small.GuardsIntact());
}

// The head and the write position are PLC memory: one that does not agree
// with the buffer given at init is refused, nothing written.
TEST_F(PathBlocks, ACorruptedHeadIsRefusedWithoutAWrite) {
    PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
    const std::vector<double> p = {1, 2};
    Linear(line, p);
    line.Call();
    ASSERT_EQ(line.ErrorId(), 0u);
    const uint32_t used = 16 + 88;
    const struct {
        const char* what;
        uint32_t at;  // into the buffer (head) or, above 1000, the ref's field
        uint64_t value;
    } cases[] = {
        {"used size above the capacity", 4, 5000},
        {"used size below the head", 4, 8},
        {"write position elsewhere", 1032, 0},
    };
    for (const auto& c : cases) {
        // Saved because one of the cases moves it; both repairs at the end of the loop run for all
        // cases, so the next one starts from the same path.
        const uint64_t savedPosition = host.ref.Get<uint64_t>("WritePosition");
        // Offset 200 lies within the buffer but not behind the 104 bytes the head calls used, and
        // that mismatch alone is refused.
        if (c.at > 1000)
            host.ref.Set<uint64_t>("WritePosition", reinterpret_cast<uintptr_t>(buffer.Bytes() + 200));
        else
            std::memcpy(buffer.Bytes() + c.at, &c.value, 4);
        // Taken after the damage, so that it is not mistaken for a write by the block.
        const std::vector<uint8_t> before = buffer.Copy(0, buffer.Size());
        line.Call();
        EXPECT_EQ(line.ErrorId(), 0x814Du) << c.what;
        EXPECT_EQ(buffer.Copy(0, buffer.Size()), before) << c.what;
        std::memcpy(buffer.Bytes() + 4, &used, 4);
        host.ref.Set<uint64_t>("WritePosition", savedPosition);
    }
    EXPECT_TRUE(buffer.GuardsIntact());
}

TEST_F(PathBlocks, ClearPathStartsThePathAgainAtItsHead) {
    PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
    // Three coordinates: 72 + 3 * 8 = 96 bytes an entry.
    const std::vector<double> p = {1, 2, 3};
    Linear(line, p);
    line.Call();
    line.Call();
    EXPECT_EQ(host.Entries(), 2u);
    host.ClearPath();
    EXPECT_EQ(host.ref.Get<uint32_t>("NumberOfEntries"), 0u);
    EXPECT_EQ(host.ref.Get<uint32_t>("UsedSize"), 0u);
    EXPECT_EQ(host.LastResult(), 0);  // kept
    EXPECT_EQ(host.Used(), 16u);
    line.Call();
    EXPECT_EQ(host.Entries(), 1u);
    // The new line lies where the old first one was, directly behind the head.
    EXPECT_EQ(buffer.At<uint32_t>(16), 109u);
    EXPECT_EQ(host.ref.Get<uint64_t>("WritePosition"), reinterpret_cast<uintptr_t>(buffer.Bytes()) + 16 + 96);
    // A count cleared by the PLC restarts the path on the next append as well.
    const uint32_t zero = 0;
    // Only the count at offset 8 is cleared; the size field still says 112. The next entry goes to
    // 16 all the same, so the path ends at 112 and not at 208.
    std::memcpy(buffer.Bytes() + 8, &zero, 4);
    line.Call();
    EXPECT_EQ(host.Entries(), 1u);
    EXPECT_EQ(host.Used(), 16u + 96);
}

// Extra bytes: asked for their count, written behind the arrays only once
// the entry fits; the handle given back.
class CountedWriter final : public trelvan::IPathExtraWriter {
public:
    explicit CountedWriter(uint32_t n) : n_(n) {}
    uint32_t ExtraByteCount() override { return n_; }
    void WriteExtraBytes(uint8_t* to) override {
        ++writes;
        // A pattern that starts at 0x40, so bytes that are zero, shifted or missing are told
        // apart.
        for (uint32_t i = 0; i < n_; ++i) to[i] = uint8_t(0x40 + i);
    }
    // Lets a test see that the bytes were asked for by count but not written.
    int writes = 0;

private:
    uint32_t n_;
};
class Source final : public trelvan::IPathExtraSource {
public:
    void ExtraSourceReserved() override {}
    RtSharedPtr<trelvan::IPathExtraWriter> ExtraWriter() override { return writer; }
    RtSharedPtr<trelvan::IPathExtraWriter> writer;
};

TEST_F(PathBlocks, ExtraBytesFollowTheArrays) {
    auto writer = MakeShared<CountedWriter>(5);
    Source source;
    source.writer = writer;
    // ExtraDataSource gets the address of this record, and the interface pointer is taken from its
    // second slot. The record has to outlive the calls.
    struct {
        void* first;
        trelvan::IPathExtraSource* face;
    } record{nullptr, &source};
    PlcBlock line(host, "MC_MoveLinearAbsolutePreparation");
    const std::vector<double> p = {1, 2};
    Linear(line, p, 0);
    line.Set<uint64_t>("ExtraDataSource", reinterpret_cast<uintptr_t>(&record));
    line.Call();
    ASSERT_EQ(line.ErrorId(), 0u);
    // Fixed part of the entry 72, two coordinates 16, then 5 extra: 93 bytes, not rounded up.
    EXPECT_EQ(buffer.At<uint32_t>(16 + 4), 72u + 16 + 5);
    EXPECT_EQ(buffer.At<uint32_t>(16 + 52), 72u + 16);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(buffer.At<uint8_t>(16 + 88 + i), 0x40 + i);
    EXPECT_EQ(writer.UseCount(), 2u);  // the test's and the source's
    line.Set<uint16_t>("BufferMode", 1);
    // Too big for the rest: counted, never written.
    auto big = MakeShared<CountedWriter>(2000);
    // 2000 bytes cannot fit in the 1024 of the buffer, so the block must find out from the count
    // alone.
    source.writer = big;
    line.Call();
    EXPECT_EQ(line.ErrorId(), 0x814Du);
    EXPECT_EQ(big->writes, 0);
    // A null interface: no extra bytes.
    record.face = nullptr;
    line.Call();
    EXPECT_EQ(line.ErrorId(), 0u);
    // The refused entry took no room, so this one starts at 16 + 93 = 109, an offset that is not a
    // multiple of 8. Its place for the extra offset is 0.
    EXPECT_EQ(buffer.At<uint32_t>(16 + 93 + 52), 0u);
}

// ---- layouts over seeded inputs ---------------------------------------------

double Pick(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
std::vector<double> Values(std::mt19937& rng, uint32_t n, double lo, double hi) {
    std::vector<double> v(n);
    for (double& x : v) x = Pick(rng, lo, hi);
    return v;
}

// Every entry type with seeded inputs, each path then read by the group's
// own record check.
TEST_F(PathBlocks, EntriesMatchTheirLayoutsAndPassTheGroupsCheck) {
    // One fixed seed for all rounds; adding or moving a draw changes the inputs behind it.
    std::mt19937 rng(145);
    PlcBlock linear(host, "MC_MoveLinearAbsolutePreparation"), direct(host, "MC_MoveDirectPreparation"),
        circle(host, "MC_MoveCircularAbsolutePreparation"), blend(host, "MC_MoveBlendingPreparation"),
        dwell(host, "MC_DwellTimePreparation"), blocker(host, "MC_BlockerPreparation"),
        transform(host, "MC_SetCoordinateTransformPreparation");
    // Linked once, as ClearPath empties the path but leaves the links in place.
    for (PlcBlock* b : {&linear, &direct, &circle, &blend, &dwell, &blocker, &transform}) host.LinkPath(*b);
    const double kMarks[] = {1e300, 1e303};
    for (int round = 0; round < 20; ++round) {
        host.ClearPath();
        std::vector<uint8_t> expected(16, 0);
        std::vector<std::vector<double>> keep;
        // An entry adds at most three vectors, a circle's end, aux and parameters, so six entries
        // need 18 of the 32.
        keep.reserve(32);  // the blocks point into them: no reallocation
        auto dynamics = [&]() {
            Dynamics d{Pick(rng, 1, 500), Pick(rng, 1, 5000), Pick(rng, 1, 5000), Pick(rng, 1, 50000)};
            // Markers go only where the checks accept them: 1e303 for the velocity, 1e300 or 1e303
            // for the acceleration, 1e301 for the jerk. The deceleration stays plain.
            if (rng() % 3 == 0) d.v = 1e303;
            if (rng() % 3 == 0) d.a = kMarks[rng() % 2];
            if (rng() % 3 == 0) d.j = 1e301;
            return d;
        };
        // k picks the transition and is its number of parameters too. The lambda returns a copy of
        // the vector, kept alive by the caller's const reference until its branch ends, so the
        // block has to be called inside that branch.
        auto transition = [&](uint16_t* mode) {
            const uint32_t k = rng() % 3;
            *mode = k == 0 ? 0x1000 : k == 1 ? 0x1003 : 0x100A;
            keep.push_back(Values(rng, k, 0, 10));
            return keep.back();
        };
        // The largest round takes 16 for the head, 136 for a first line with six coordinates and
        // two parameters, and five times 168 for a blend and its line: 992 of the 1024 bytes.
        for (int e = 0; e < 6; ++e) {
            const uint32_t invoke = rng();
            // The first entry is a linear or direct move, so that mode 0 can be used; the other
            // kinds come from the second on.
            const uint32_t kind = e == 0 ? rng() % 2 : rng() % 7;
            // Beyond the first entry this is 1, which the blend, dwell and blocker branches
            // therefore always see.
            const uint16_t firstMode = e == 0 ? 0 : 1;
            Entry entry(0, 8);
            if (kind <= 1) {  // linear, direct
                PlcBlock& b = kind == 0 ? linear : direct;
                keep.push_back(Values(rng, 1 + rng() % 6, -100, 100));
                const std::vector<double>& pos = keep.back();
                uint16_t tm;
                const std::vector<double>& tp = transition(&tm);
                // A transition requires a blending mode, 18 to 21, and 0x1000 a mode that does not
                // blend.
                const uint16_t bm = tm == 0x1000 ? firstMode : uint16_t(18 + rng() % 4);
                const Dynamics d = dynamics();
                SetArray(b, "Position", "PositionCount", pos);
                SetArray(b, "TransitionParameters", "TransitionParameterCount", tp);
                SetDynamics(b, d);
                b.Set<uint16_t>("BufferMode", bm);
                b.Set<uint16_t>("TransitionMode", tm);
                b.Set<uint32_t>("InvokeId", invoke);
                b.Call();
                ASSERT_EQ(b.ErrorId(), 0u) << round << " " << e;
                const uint32_t n = uint32_t(pos.size()), m = uint32_t(tp.size());
                // With two coordinates and one parameter: 96 bytes, coordinates at 72, parameter
                // at 88.
                entry = Entry(109, 72 + 8 * (n + m));
                entry.Put(8, invoke).Put<uint8_t>(12, kind).Put<uint8_t>(13, kind);
                PutDynamics(entry, d);
                entry.Put(48, bm).Put(50, tm).Put<uint32_t>(52, 0).Put(56, m).Put(60, 72 + 8 * n).Put(64, n).Put(68, 72u);
                entry.Values(72, pos).Values(72 + 8 * n, tp);
            } else if (kind == 2) {  // circle in 3D: the auxiliary point plain
                keep.push_back(Values(rng, 3, -100, 100));
                const std::vector<double>& end = keep.back();
                // Two or three values, whatever the circle mode: with an end of three coordinates
                // both are accepted.
                keep.push_back(Values(rng, 2 + rng() % 2, -100, 100));
                const std::vector<double>& aux = keep.back();
                uint16_t tm;
                const std::vector<double>& tp = transition(&tm);
                const uint16_t bm = tm == 0x1000 ? 1 : uint16_t(18 + rng() % 4);
                const uint16_t mode = uint16_t(0x2000 + rng() % 3), choice = uint16_t(0x3000 + rng() % 4);
                const Dynamics d = dynamics();
                SetArray(circle, "EndPoint", "EndPointCount", end);
                SetArray(circle, "AuxPoint", "AuxPointCount", aux);
                SetArray(circle, "TransitionParameters", "TransitionParameterCount", tp);
                SetDynamics(circle, d);
                circle.Set<uint16_t>("BufferMode", bm);
                circle.Set<uint16_t>("TransitionMode", tm);
                circle.Set<uint16_t>("CircleMode", mode);
                circle.Set<uint16_t>("PathChoice", choice);
                circle.Set<uint32_t>("InvokeId", invoke);
                circle.Call();
                ASSERT_EQ(circle.ErrorId(), 0u) << round << " " << e;
                const uint32_t n = 3, k = uint32_t(aux.size()), m = uint32_t(tp.size());
                // With an auxiliary point of two values and one parameter: 136 bytes, end at 88,
                // aux at 112, parameter at 128.
                entry = Entry(110, 88 + 8 * (n + k + m));
                entry.Put(8, invoke);
                PutDynamics(entry, d);
                entry.Put(48, bm).Put(50, tm).Put(56, m).Put(60, 88 + 8 * (n + k)).Put(64, mode).Put(66, choice);
                entry.Put(68, n).Put(72, 88u).Put(76, k).Put(80, 88 + 8 * n);
                entry.Values(88, end).Values(88 + 8 * n, aux).Values(88 + 8 * (n + k), tp);
            } else if (kind == 3) {  // blending, never after a blending entry
                uint16_t tm;
                const std::vector<double>& tp = transition(&tm);
                const uint16_t bm = tm == 0x1000 ? firstMode : uint16_t(18 + rng() % 4);
                const Dynamics d = dynamics();
                SetArray(blend, "TransitionParameters", "TransitionParameterCount", tp);
                SetDynamics(blend, d);
                blend.Set<uint16_t>("BufferMode", bm);
                blend.Set<uint16_t>("TransitionMode", tm);
                blend.Set<uint32_t>("InvokeId", invoke);
                blend.Call();
                const uint32_t m = uint32_t(tp.size());
                entry = Entry(111, 64 + 8 * m);
                entry.Put(8, invoke);
                PutDynamics(entry, d);
                entry.Put(48, bm).Put(50, tm).Put(56, m).Put(60, 64u).Values(64, tp);
                // After a blend only a move: one follows at once.
                ASSERT_EQ(blend.ErrorId(), 0u) << round << " " << e;
                // Stored now, because entry is reused for the line that follows and is then
                // appended behind the branches.
                expected.insert(expected.end(), entry.bytes.begin(), entry.bytes.end());
                const std::vector<double> pos = {1, 2};
                linear.Set<uint64_t>("Position", reinterpret_cast<uintptr_t>(pos.data()));
                linear.Set<uint32_t>("PositionCount", 2);
                // linear still holds what an earlier branch gave it, parameters included, so the
                // fields the entry depends on are set anew.
                linear.Set<uint32_t>("TransitionParameterCount", 0);
                linear.Set<uint16_t>("TransitionMode", 0x1000);
                linear.Set<uint16_t>("BufferMode", 1);
                SetDynamics(linear, kPlain);
                linear.Set<uint32_t>("InvokeId", 77);
                linear.Call();
                ASSERT_EQ(linear.ErrorId(), 0u);
                entry = Entry(109, 88);
                entry.Put(8, 77u);
                PutDynamics(entry, kPlain);
                entry.Put<uint16_t>(48, 1).Put<uint16_t>(50, 0x1000).Put(60, 88u).Put(64, 2u).Put(68, 72u).Values(72, pos);
            } else if (kind == 4 || kind == 5) {  // dwell, blocker
                PlcBlock& b = kind == 4 ? dwell : blocker;
                const uint32_t value = 1 + rng() % 100000;
                b.Set<uint32_t>(kind == 4 ? "DwellTime" : "BlockerId", value);
                b.Set<uint16_t>("BufferMode", firstMode);
                b.Set<uint32_t>("InvokeId", invoke);
                b.Call();
                ASSERT_EQ(b.ErrorId(), 0u) << round << " " << e;
                // Seconds are compared bit for bit, so the factor 0.001 matters; dividing by 1000
                // can differ in the last bit.
                if (kind == 4)
                    entry = Entry(103, 32).Put(8, invoke).Put(16, double(value) * 0.001).Put(24, firstMode);
                else
                    entry = Entry(107, 24).Put(8, invoke).Put(12, value).Put<uint8_t>(16, 1).Put(18, firstMode);
            } else {  // coordinate transformation
                const uint32_t oid = rng();
                transform.Set<uint32_t>("CoordinateTransformOid", oid);
                transform.Call();
                ASSERT_EQ(transform.ErrorId(), 0u);
                // This entry has no invoke id and no buffer mode; the object id stands at 8
                // instead.
                entry = Entry(58, 16).Put(8, oid);
            }
            expected.insert(expected.end(), entry.bytes.begin(), entry.bytes.end());
        }
        const uint32_t used = uint32_t(expected.size());
        // Taken from the path, as a blend adds two entries in one pass. CheckPathRecord below gets
        // the same count along with the bytes.
        const uint32_t count = host.Entries();
        Entry head(45, used);
        head.Put(8, count);
        std::memcpy(expected.data(), head.bytes.data(), 16);
        ASSERT_EQ(host.Used(), used) << round;
        EXPECT_EQ(buffer.Copy(0, used), expected) << round;
        EXPECT_EQ(CheckPathRecord(buffer.Bytes() + 16, used - 16, count), S_OK_) << round;
    }
    EXPECT_TRUE(buffer.GuardsIntact());
}

}  // namespace
