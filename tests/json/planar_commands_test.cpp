// The planar commands through the JSON API: payloads byte by byte against
// the layouts of the movers, tracks, environments and sequencers, the limit
// objects they attach read back as the targets read them, the refusals, and
// the history descriptions, which give back every value sent, and the track
// commands taken by a mover's own dispatcher.
#include "json/planar_commands.h"

#include <bit>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/json_handler_fixture.h"
#include "json/planar_handler.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "planar/common/command_log_format.h"
#include "planar/common/command_views.h"
#include "planar/mover/commands/mover_dispatch_fixture.h"
#include "runtime/util/no_value.h"

// This file compiles on its own (it has a macro of its own): the mover's
// command views and the axis layer's request unpacking both declare a
// FeedbackRecordSize, so the two headers cannot meet in one batch.

namespace {

constexpr uint64_t kDefault = 0x7FF80000DEFA0110ull;
constexpr uint64_t kInvalid = 0x7FF800001CCA11D0ull;

struct Built {
    HRESULT result = 0;
    bool valid = false;
    uint32_t feedbackKind = 0, feedbackSize = 0, channelKind = 0, channelSize = 0;
    std::vector<uint8_t> bytes;

    template <class T>
    T At(size_t at) const {
        T v{};
        EXPECT_LE(at + sizeof v, bytes.size());
        if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
    uint64_t Bits(size_t at) const { return At<uint64_t>(at); }
    double F64(size_t at) const { return At<double>(at); }
};

Built Build(const std::string& name, const std::string& data) {
    JsonDocumentPtr doc = ParseJson(data.data(), data.size());
    EXPECT_TRUE(doc) << data;
    Built b;
    if (!doc) return b;
    CPlanarMotionJsonHandler handler;
    JsonCommandRequest r = handler.BuildCommand(name.data(), name.size(), *doc, 7);
    EXPECT_EQ(r.objectId, 7u);
    b.result = r.result;
    b.valid = r.valid;
    b.feedbackKind = r.feedbackKind;
    b.feedbackSize = r.feedbackSize;
    b.channelKind = r.channelKind;
    b.channelSize = r.channelSize;
    if (r.valid) {
        const auto* p = reinterpret_cast<const uint8_t*>(r.payload);
        b.bytes.assign(p, p + r.payload->size);
        MemFree(r.payload);
    } else {
        EXPECT_EQ(r.payload, nullptr);
    }
    return b;
}

bool Refused(const std::string& name, const std::string& data) {
    const Built b = Build(name, data);
    return !b.valid && b.result == kBadField;
}

std::string Describe(const std::vector<uint8_t>& payload) {
    CPlanarMotionJsonHandler handler;
    return DescribeCommand(handler, payload);
}

std::string Name(const char* command) { return std::string("Orv.PlanarMotion.") + command; }

TEST(PlanarCommands, NamesWholeAndWithoutCase) {
    EXPECT_EQ(Build("ORV.PLANARMOTION.RESET", "{}").At<uint32_t>(0), 0x1014u);
    EXPECT_TRUE(Refused("ORV.PLANARMOTION.RESET ", "{}"));
    EXPECT_TRUE(Refused("ORV.PLANARMOTION.RESETS", "{}"));
    EXPECT_TRUE(Refused("Orv.PlanarMotion.", "{}"));
    CPlanarMotionJsonHandler h;
    size_t matched = 0;
    for (const PlanarCommandRow& row : kPlanarCommandRows) {
        std::string lower = row.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        matched += h.MatchCommandName(lower.data(), lower.size());
    }
    EXPECT_EQ(matched, 45u);
    EXPECT_FALSE(h.MatchCommandName("Orv.PlanarMotion.getInstance", 28));
}

TEST(PlanarCommands, BasicPayloads) {
    const std::vector<uint8_t> enable = {0x11, 0x10, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const char* data : {"{}", R"({"x":1})"}) {
        const Built b = Build("Orv.PlanarMotion.Enable", data);
        EXPECT_EQ(b.bytes, enable) << data;
        EXPECT_EQ(b.feedbackKind, 0x301u);
        EXPECT_EQ(b.feedbackSize, 20u);
        EXPECT_EQ(b.channelKind, 0u);
        EXPECT_EQ(b.channelSize, 0u);
    }
    // Builders need an object before any member is read.
    for (const char* data : {"[]", "5", R"("x")", "null"}) {
        EXPECT_TRUE(Refused("Orv.PlanarMotion.Enable", data)) << data;
        EXPECT_TRUE(Refused("Orv.PlanarMotion.MoveX", data)) << data;
    }

    Built b = Build("Orv.PlanarMotion.TriggerError", R"({"errorCode":-1})");
    EXPECT_EQ(b.bytes.size(), 16u);
    EXPECT_EQ(b.At<uint32_t>(8), 0xFFFFFFFFu);
    EXPECT_EQ(b.At<uint32_t>(12), 0u);
    for (const char* data : {R"({"errorCode":2551251272})", R"({"errorCode":5.5})", R"({"errorCode":"5"})", "{}"})
        EXPECT_TRUE(Refused("Orv.PlanarMotion.TriggerError", data)) << data;

    for (const char* data : {R"({"groupOid":84082688})", R"({"GROUPOID":84082688})",
                             R"({"groupOid":84082688,"groupOid":5})"}) {
        b = Build("Orv.PlanarMotion.AddToGroup", data);
        EXPECT_EQ(b.At<uint32_t>(0), 0x100Bu) << data;
        EXPECT_EQ(b.At<uint32_t>(8), 0x05030000u) << data;
    }
    for (const char* data : {R"({"groupOid":-5})", R"({"groupOid":"5"})", R"({"groupOid":5.5})", "{}"})
        EXPECT_TRUE(Refused("Orv.PlanarMotion.AddToGroup", data)) << data;

    b = Build("Orv.PlanarMotion.RemoveFromGroup", R"({"groupOid":3})");
    EXPECT_EQ(b.bytes.size(), 16u);
    EXPECT_EQ(b.At<uint64_t>(8), 0u);
}

// The path limit object as the mover reads it.
LimitBox PathLimits(const Built& b, size_t at) {
    PathXYDynLimit limit;
    EXPECT_EQ(limit.ReadDescriptor(b.bytes.data() + at, uint32_t(b.bytes.size() - at)), S_OK_);
    return limit.limits;
}

TEST(PlanarCommands, MoveToPositionWithItsPathLimits) {
    Built b = Build("Orv.PlanarMotion.MoveToPosition", "{}");
    ASSERT_EQ(b.bytes.size(), 112u);
    EXPECT_EQ(b.At<uint32_t>(0), 0x1047u);
    EXPECT_EQ(b.At<uint32_t>(4), 112u);
    EXPECT_EQ(b.At<uint32_t>(36), 56u);
    EXPECT_EQ(b.At<uint16_t>(56), 32u);
    EXPECT_EQ(b.At<uint16_t>(58), 17u);
    EXPECT_EQ(b.At<uint32_t>(60), 56u);
    EXPECT_EQ(b.F64(64), 0.0);
    for (size_t at = 72; at < 112; at += 8) EXPECT_EQ(b.Bits(at), kDefault) << at;
    for (size_t at = 8; at < 56; ++at) EXPECT_EQ(b.bytes[at], at == 36 ? 56 : 0) << at;

    b = Build("Orv.PlanarMotion.MoveToPosition",
              R"({"targetPosition":{"c":0.5,"X":0.1,"y":-0.2},"useOrientation":true,)"
              R"("dynLimit":{"velocity":2,"acceleration":10,"deceleration":20,"jerk":400}})");
    EXPECT_EQ(b.F64(8), 0.1);
    EXPECT_EQ(b.F64(16), -0.2);
    EXPECT_EQ(b.F64(24), 0.5);
    EXPECT_EQ(b.At<uint32_t>(32), 0u);
    EXPECT_EQ(b.bytes[48], 1);
    const LimitBox l = PathLimits(b, 56);
    EXPECT_EQ(l.vmin, 0.0);
    EXPECT_EQ(l.vmax, 2.0);
    EXPECT_EQ(l.amax, 10.0);
    EXPECT_EQ(l.amin, -20.0);
    EXPECT_EQ(l.jmax, 400.0);
    EXPECT_EQ(l.jmin, -400.0);

    for (const char* data : {R"({"targetPosition":{"x":0.1,"y":0.2}})", R"({"targetPosition":{}})",
                             R"({"targetPosition":[1,2,3]})", R"({"targetPosition":{"x":1,"y":2,"c":"#nan"}})",
                             R"({"useOrientation":1})"})
        EXPECT_TRUE(Refused("Orv.PlanarMotion.MoveToPosition", data)) << data;
    b = Build("Orv.PlanarMotion.MoveToPosition", R"({"useOrientation":true})");
    EXPECT_EQ(b.F64(8), 0.0);
    EXPECT_EQ(b.F64(16), 0.0);
    EXPECT_EQ(b.F64(24), 0.0);
    EXPECT_EQ(b.bytes[48], 1);
    // A malformed "dynLimit" is kept with what was read before the fault.
    b = Build("Orv.PlanarMotion.MoveToPosition", R"({"dynLimit":{"velocity":true,"acceleration":3}})");
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(std::bit_cast<uint64_t>(PathLimits(b, 56).vmax), kDefault);
    b = Build("Orv.PlanarMotion.MoveToPosition", R"({"dynLimit":{"velocity":1,"acceleration":"x","jerk":5}})");
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(PathLimits(b, 56).vmax, 1.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(PathLimits(b, 56).jmax), kDefault);
}

// The coordinate limit object as the mover reads it: its one entry.
CoordinateLimitEntry CoordinateEntry(const Built& b, size_t at) {
    CoordinatesDynLimit limit;
    EXPECT_EQ(limit.ReadDescriptor(b.bytes.data() + at, uint32_t(b.bytes.size() - at)), S_OK_);
    EXPECT_EQ(limit.Entries().Count(), 1u);
    return limit.Entries().Count() ? *limit.Entries().begin() : CoordinateLimitEntry{};
}

TEST(PlanarCommands, SingleCoordinateModes) {
    const struct {
        const char* axis;
        uint32_t type, fixed, dof;
    } axes[] = {{"X", 0x1069, 32, 0x11}, {"Y", 0x106A, 32, 0x21}, {"Z", 0x106B, 24, 0x31},
                {"A", 0x106C, 24, 0x41}, {"B", 0x106D, 24, 0x51}, {"C", 0x106E, 32, 0x61}};
    for (const auto& a : axes) {
        const std::string move = Name("Move") + a.axis, velocity = Name("MoveVelocity") + a.axis;
        const std::string data = R"({"targetPosition":5,"dynLimit":{"velocity":1,"acceleration":2}})";
        const Built b = Build(move, data);
        EXPECT_EQ(Build(velocity, data).bytes, b.bytes) << a.axis;
        EXPECT_EQ(b.At<uint32_t>(0), a.type);
        EXPECT_EQ(b.bytes.size(), a.fixed + 56) << a.axis;
        EXPECT_EQ(b.At<uint32_t>(4), a.fixed + 56);
        EXPECT_EQ(b.F64(8), 5.0);
        EXPECT_EQ(b.At<uint16_t>(16), 1u);
        EXPECT_EQ(b.At<uint32_t>(20), a.fixed);
        const CoordinateLimitEntry e = CoordinateEntry(b, a.fixed);
        EXPECT_EQ(e.id.kind, 1u);
        EXPECT_EQ(e.id.value, a.dof);
        EXPECT_EQ(e.limits.velocity, 1.0);
        EXPECT_EQ(e.limits.acceleration, 2.0);
        EXPECT_EQ(std::bit_cast<uint64_t>(e.limits.deceleration), kDefault);
        // A halt name builds the fixed part alone, its mode from the data too.
        const Built halt = Build(Name("Halt") + a.axis, "{}");
        ASSERT_EQ(halt.bytes.size(), a.fixed) << a.axis;
        EXPECT_EQ(halt.At<uint16_t>(16), 4u);
        EXPECT_EQ(halt.At<uint32_t>(20), 0u);
        EXPECT_EQ(Build(Name("Halt") + a.axis, R"({"targetPosition":2})").At<uint16_t>(16), 1u);
    }
    EXPECT_EQ(Build(Name("MoveVelocityX"), R"({"targetPosition":5})").At<uint16_t>(16), 1u);
    Built b = Build(Name("MoveX"), R"({"targetVelocity":2})");
    EXPECT_EQ(b.At<uint16_t>(16), 3u);
    EXPECT_EQ(b.F64(8), 2.0);
    b = Build(Name("MoveX"), R"({"targetVelocity":2,"targetPosition":7})");
    EXPECT_EQ(b.At<uint16_t>(16), 1u);
    EXPECT_EQ(b.F64(8), 7.0);
    // The presence test is exact; the value is then found like any key.
    b = Build(Name("MoveX"), R"({"TargetPosition":7})");
    EXPECT_EQ(b.At<uint16_t>(16), 4u);
    EXPECT_EQ(b.F64(8), 0.0);
    b = Build(Name("MoveX"), R"({"TARGETPOSITION":9,"targetPosition":7})");
    EXPECT_EQ(b.F64(8), 9.0);
    EXPECT_EQ(Build(Name("MoveX"), R"({"targetPosition":"#NaN"})").Bits(8), 0x7FF8000000000000ull);
    EXPECT_TRUE(Refused(Name("MoveX"), R"({"targetPosition":"#nan"})"));
    EXPECT_TRUE(Refused(Name("MoveX"), R"({"targetVelocity":true})"));

    const Built z = Build(Name("HaltZ"), "{}");
    const std::vector<uint8_t> haltZ = {0x6B, 0x10, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        4,    0,    0, 0, 0,  0, 0, 0};
    EXPECT_EQ(z.bytes, haltZ);
    EXPECT_EQ(Build(Name("HaltC"), R"({"direction":"ModuloShortestDistance"})").At<uint16_t>(24), 2u);
    EXPECT_TRUE(Refused(Name("HaltC"), R"({"direction":"moduloShortestDistance"})"));
    b = Build(Name("MoveC"), R"({"targetPosition":90,"additionalTurns":2})");
    EXPECT_EQ(b.At<uint16_t>(24), 0u);
    EXPECT_EQ(b.At<uint32_t>(28), 2u);
    EXPECT_TRUE(Refused(Name("MoveC"), R"({"targetPosition":90,"additionalTurns":-1})"));
    // A malformed "dynLimit" is not reported.
    b = Build(Name("MoveY"), R"({"targetPosition":1,"dynLimit":{"velocity":3,"acceleration":false}})");
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(CoordinateEntry(b, 32).limits.velocity, 3.0);
}

TEST(PlanarCommands, TrackMotion) {
    Built b = Build(Name("MoveOnTrack"), R"({"targetPositionOnTrack":100})");
    ASSERT_EQ(b.bytes.size(), 88u);
    EXPECT_EQ(b.At<uint32_t>(0), 0x1074u);
    EXPECT_EQ(b.F64(8), 100.0);
    EXPECT_EQ(b.F64(16), 200.0);
    EXPECT_EQ(b.At<uint16_t>(24), 0u);
    for (size_t at = 40; at < 72; at += 8) EXPECT_EQ(b.Bits(at), kDefault) << at;
    EXPECT_EQ(b.At<uint32_t>(76), 0u);
    EXPECT_EQ(b.At<uint16_t>(80), 1u);
    EXPECT_EQ(b.At<uint16_t>(82), 1u);
    EXPECT_EQ(b.At<uint32_t>(28), 0u);
    EXPECT_EQ(b.F64(32), 0.0);
    EXPECT_TRUE(Refused(Name("MoveOnTrack"), "{}"));

    const std::string target = R"("targetPositionOnTrack":1,)";
    EXPECT_EQ(Build(Name("MoveOnTrack"), "{" + target + R"("gapMode":"Fast_1D"})").At<uint16_t>(82), 2u);
    EXPECT_TRUE(Refused(Name("MoveOnTrack"), "{" + target + R"("gapMode":"fast_1D"})"));
    EXPECT_TRUE(Refused(Name("MoveOnTrack"), "{" + target + R"("gapMode":2})"));
    const struct {
        const char* text;
        uint16_t code;
        const char* described;
    } modes[] = {{"fast", 1, "None"},
                 {"None", 1, "None"},
                 {"adaptive", 2, "AccelerationLimitedVelocity"},
                 {"AccelerationLimitedVelocity", 2, "AccelerationLimitedVelocity"},
                 {"Invalid", 0, "Invalid"}};
    for (const auto& m : modes) {
        b = Build(Name("MoveOnTrack"), "{" + target + R"("dynamicMode":")" + m.text + R"("})");
        EXPECT_EQ(b.At<uint16_t>(80), m.code) << m.text;
        EXPECT_NE(Describe(b.bytes).find(std::string(R"("dynamicMode":")") + m.described + "\""), std::string::npos)
            << m.text;
    }
    EXPECT_TRUE(Refused(Name("MoveOnTrack"), "{" + target + R"("dynamicMode":"Fast"})"));
    EXPECT_TRUE(Refused(Name("MoveOnTrack"), "{" + target + R"("dynLimit":5})"));

    const std::string limits = R"("dynLimit":{"velocity":1.5,"acceleration":true})";
    EXPECT_TRUE(Refused(Name("MoveOnTrackVelocity"), R"({"targetVelocity":1,)" + limits + "}"));
    b = Build(Name("HaltOnTrack"), "{" + limits + "}");
    ASSERT_EQ(b.bytes.size(), 40u);
    EXPECT_EQ(b.F64(8), 1.5);
    for (size_t at = 16; at < 40; at += 8) EXPECT_EQ(b.Bits(at), kDefault) << at;
    EXPECT_EQ(Describe(b.bytes), R"({"commandType":"HaltOnTrack","dynLimit":{"velocity":1.5,)"
                                 R"("acceleration":"#Default","deceleration":"#Default","jerk":"#Default"}})");

    b = Build(Name("MoveOnTrackVelocity"), R"({"targetVelocity":-3,"trackOid":9,"gap":50})");
    ASSERT_EQ(b.bytes.size(), 72u);
    EXPECT_EQ(b.F64(8), -3.0);
    EXPECT_EQ(b.F64(16), 50.0);
    EXPECT_EQ(b.Bits(24), kDefault);
    EXPECT_EQ(b.At<uint32_t>(60), 9u);
    EXPECT_EQ(b.At<uint16_t>(64), 1u);
    EXPECT_EQ(b.At<uint16_t>(66), 1u);

    EXPECT_TRUE(Refused(Name("LeaveSystemAt"), R"({"targetTrackConnectionOutOid":4})"));
    EXPECT_TRUE(Refused(Name("LeaveSystemAt"), R"({"gap":4})"));
    b = Build(Name("LeaveSystemAt"), R"({"targetTrackConnectionOutOid":4,"gap":10})");
    ASSERT_EQ(b.bytes.size(), 64u);
    EXPECT_EQ(b.F64(8), 10.0);
    EXPECT_EQ(b.Bits(16), kDefault);
    EXPECT_EQ(b.At<uint32_t>(52), 4u);
    EXPECT_EQ(b.At<uint16_t>(56), 1u);
    EXPECT_EQ(b.At<uint16_t>(58), 1u);
    EXPECT_EQ(Build(Name("LeaveSystemAt"), R"({"targetTrackConnectionOutOid":4,"gap":1,"dynamicMode":"adaptive"})")
                  .At<uint16_t>(56),
              1u);

    EXPECT_TRUE(Refused(Name("JoinTrack"), R"({"useOrientation":true})"));
    b = Build(Name("JoinTrack"), R"({"trackOid":12})");
    ASSERT_EQ(b.bytes.size(), 88u);
    EXPECT_EQ(b.At<uint32_t>(8), 12u);
    EXPECT_EQ(b.At<uint32_t>(12), 32u);
    EXPECT_EQ(b.bytes[24], 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(PathLimits(b, 32).vmax), kDefault);
    // LeaveTrack is MoveToPosition's layout.
    b = Build(Name("LeaveTrack"), R"({"targetPosition":{"x":1,"y":2,"c":3}})");
    ASSERT_EQ(b.bytes.size(), 112u);
    EXPECT_EQ(b.At<uint32_t>(0), 0x1043u);
    EXPECT_EQ(b.F64(24), 3.0);
    EXPECT_EQ(b.At<uint32_t>(36), 56u);

    b = Build(Name("GearInPosOnTrackWithMasterMover"), R"({"masterMoverOid":77})");
    ASSERT_EQ(b.bytes.size(), 144u);
    EXPECT_EQ(b.feedbackKind, 0x302u);
    EXPECT_EQ(b.feedbackSize, 24u);
    EXPECT_EQ(b.At<uint32_t>(8), 77u);
    for (size_t at = 40; at < 72; at += 8) EXPECT_EQ(b.Bits(at), kInvalid) << at;
    EXPECT_EQ(b.F64(72), 200.0);
    EXPECT_EQ(b.At<uint16_t>(128), 1u);
    EXPECT_EQ(b.At<uint32_t>(132), 1u);
    // Everything else is zero.
    for (size_t at = 12; at < 144; ++at) {
        if (at < 40 || (at >= 80 && !(at >= 128 && at < 130) && !(at >= 132 && at < 136))) {
            EXPECT_EQ(b.bytes[at], 0) << at;
        }
    }
    EXPECT_TRUE(Refused(Name("GearInPosOnTrackWithMasterMover"), "{}"));
}

TEST(PlanarCommands, GeometryAndSequences) {
    Built b = Build(Name("AppendPoint"), "{}");
    ASSERT_EQ(b.bytes.size(), 40u);
    for (size_t at = 8; at < 40; ++at) EXPECT_EQ(b.bytes[at], 0);
    EXPECT_TRUE(Refused(Name("AppendCircle"), R"({"clockwise":1})"));
    b = Build(Name("AppendCircle"), R"({"clockwise":true})");
    ASSERT_EQ(b.bytes.size(), 96u);
    EXPECT_EQ(b.bytes[92], 1);
    b = Build(Name("AppendLine"), R"({"startX":"#Default"})");
    ASSERT_EQ(b.bytes.size(), 72u);
    EXPECT_EQ(b.Bits(8), kDefault);
    EXPECT_NE(Describe(b.bytes).find(R"("startX":"#Default")"), std::string::npos);
    EXPECT_TRUE(Refused(Name("AppendLine"), R"({"endRefSys":-1})"));
    b = Build(Name("StartFromTrack"), R"({"trackOid":3})");
    ASSERT_EQ(b.bytes.size(), 24u);
    EXPECT_EQ(b.At<uint32_t>(8), 3u);
    for (size_t at = 12; at < 24; ++at) EXPECT_EQ(b.bytes[at], 0);

    b = Build(Name("StartRecordedSequence"), "{}");
    ASSERT_EQ(b.bytes.size(), 40u);
    EXPECT_EQ(b.At<int64_t>(8), -1);
    EXPECT_EQ(b.At<uint64_t>(16), 0u);
    EXPECT_EQ(b.At<uint64_t>(24), 0u);
    EXPECT_EQ(b.At<uint64_t>(32), 0u);
    EXPECT_EQ(b.feedbackKind, 1u);
    EXPECT_EQ(b.feedbackSize, 8u);
    EXPECT_TRUE(Refused(Name("StartRecordedSequence"), R"({"rounds":-1})"));
    EXPECT_TRUE(Refused(Name("StartRecordedSequence"), R"({"rounds":2.0})"));
    b = Build(Name("StartRecordedSequence"), R"({"rounds":18446744073709551615,"initialIndex":2,"lastIndex":5})");
    EXPECT_EQ(b.At<uint64_t>(16), ~uint64_t{0});
    EXPECT_EQ(b.At<uint64_t>(24), 2u);
    EXPECT_EQ(b.At<uint64_t>(32), 5u);
    EXPECT_TRUE(Refused(Name("InsertWaitInSequence"), "{}"));
    b = Build(Name("InsertWaitInSequence"), R"({"waitTime":"#Infinity"})");
    EXPECT_EQ(b.F64(8), std::numeric_limits<double>::infinity());
    for (const char* name : {"StartRecordingSequence", "StopActiveSequence", "ClearTrack", "CloseLoop",
                             "CreateBoundary", "Halt"}) {
        b = Build(Name(name), R"({"waitTime":1})");
        EXPECT_EQ(b.bytes.size(), 16u) << name;
        EXPECT_EQ(b.At<uint64_t>(8), 0u) << name;
    }
}

TEST(PlanarCommands, DescriptionsOfTheirOwnShape) {
    const struct {
        const char* name;
        const char* data;
        const char* described;
    } cases[] = {
        {"Halt", "{}", R"({"commandType":"Halt"})"},
        {"Enable", "{}", R"({"commandType":"Enable"})"},
        {"CreateBoundary", "{}", R"({"commandType":"Unknown"})"},
        {"AddToGroup", R"({"groupOid":1})", R"({"commandType":"Unknown"})"},
        {"HaltB", "{}", R"({"commandType":"HaltB"})"},
        {"MoveVelocityC", R"({"targetVelocity":-2})",
         R"({"commandType":"MoveVelocityC","targetVelocity":-2.0,"direction":"Absolute","additionalTurns":0})"},
        {"TriggerError", R"({"errorCode":-7})", R"({"commandType":"TriggerError","errorCode":-7})"},
        {"MoveToPosition", R"({"targetPosition":{"x":1,"y":2,"c":3}})",
         R"({"commandType":"MoveToPosition","targetPosition":{"x":1.0,"y":2.0,"c":3.0},"useOrientation":false})"},
        {"LeaveSystemAt", R"({"targetTrackConnectionOutOid":4,"gap":10})",
         R"({"commandType":"LeaveSystem","targetTrackConnectionOutOid":4,"gap":10.0,"gapMode":"Standard_1D",)"
         R"("dynLimit":{"velocity":"#Default","acceleration":"#Default","deceleration":"#Default","jerk":"#Default"}})"},
        {"StartRecordedSequence", R"({"initialIndex":1})",
         R"({"commandType":"StartRecordedSequence","rounds":0,"lastIndex":0,"initialIndex":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(Describe(Build(Name(c.name), c.data).bytes), c.described) << c.name;

    // A single-coordinate mode of no move is described by nothing at all.
    Built b = Build(Name("MoveX"), R"({"targetPosition":1})");
    b.bytes[16] = 2;
    EXPECT_EQ(Describe(b.bytes), "{}");
}

// Every row's payload with its size word one short of its fixed part, in a
// buffer of exactly that size: the description reads nothing of it.
TEST(PlanarCommands, DescriptionsStayInsideTheSizeWord) {
    for (const PlanarCommandRow& row : kPlanarCommandRows) {
        std::vector<uint8_t> p(row.fixedSize - 1, 0xEE);
        const uint32_t size = row.fixedSize - 1u;
        std::memcpy(p.data(), &row.type, 4);
        std::memcpy(p.data() + 4, &size, 4);
        EXPECT_EQ(Describe(p), R"({"commandType":"Unknown"})") << row.name;
    }
}

// ---- round trip over every name, and the targets' own views ------------------

// Seeded values of each kind, spelled so that they read back exactly.
class Seeds {
public:
    explicit Seeds(uint32_t seed) : rng_(seed) {}
    std::string F64() {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", std::uniform_real_distribution<double>(-1e3, 1e3)(rng_));
        return b;
    }
    std::string U32() { return std::to_string(rng_()); }
    std::string I32() { return std::to_string(int32_t(rng_())); }
    std::string U64() { return std::to_string((uint64_t(rng_()) << 32) | rng_()); }
    std::string Bool() { return rng_() & 1 ? "true" : "false"; }
    std::string Of(std::initializer_list<const char*> texts) {
        return std::string("\"") + texts.begin()[rng_() % texts.size()] + "\"";
    }
    std::string Direction() {
        return Of({"Absolute", "ModuloPositiveDirection", "ModuloShortestDistance", "ModuloNegativeDirection"});
    }
    std::string Limits() {
        return R"({"velocity":)" + F64() + R"(,"acceleration":)" + F64() + R"(,"deceleration":)" + F64() +
               R"(,"jerk":)" + F64() + "}";
    }
    std::string Xyc() { return R"({"x":)" + F64() + R"(,"y":)" + F64() + R"(,"c":)" + F64() + "}"; }

private:
    std::mt19937 rng_;
};

// Seeded valid data of each command, as the client documentation gives its
// members; "dynLimit" only where it is described.
std::map<std::string, std::string> SeededData(Seeds& s) {
    auto m = [](std::initializer_list<std::pair<const char*, std::string>> members) {
        std::string text = "{";
        for (const auto& [k, v] : members) text += (text.size() > 1 ? ",\"" : "\"") + std::string(k) + "\":" + v;
        return text + "}";
    };
    std::map<std::string, std::string> d;
    for (const char* plain : {"Enable", "Disable", "Reset", "Halt", "RemoveFromGroup", "CreateBoundary",
                              "ClearTrack", "CloseLoop", "StartRecordingSequence", "StopActiveSequence"})
        d[plain] = "{}";
    d["TriggerError"] = m({{"errorCode", s.I32()}});
    d["AddToGroup"] = m({{"groupOid", s.U32()}});
    d["MoveToPosition"] = m({{"targetPosition", s.Xyc()}, {"useOrientation", s.Bool()}});
    d["LeaveTrack"] = m({{"targetPosition", s.Xyc()}, {"useOrientation", s.Bool()}});
    for (const char* axis : {"X", "Y", "Z", "A", "B", "C"}) {
        const bool c = std::string(axis) == "C";
        auto coordinate = [&](const char* key) {
            if (!key) return c ? m({{"direction", s.Direction()}, {"additionalTurns", s.U32()}}) : std::string("{}");
            if (!c) return m({{key, s.F64()}});
            return m({{key, s.F64()}, {"direction", s.Direction()}, {"additionalTurns", s.U32()}});
        };
        d[std::string("Move") + axis] = coordinate("targetPosition");
        d[std::string("MoveVelocity") + axis] = coordinate("targetVelocity");
        d[std::string("Halt") + axis] = coordinate(nullptr);
    }
    d["JoinTrack"] = m({{"trackOid", s.U32()}, {"useOrientation", s.Bool()}});
    const auto gap = s.Of({"Invalid", "Standard_1D", "Fast_1D", "Standard_2D_Geometries", "Fast_2D_Geometries",
                           "Standard_2D_Centers"});
    const auto dynamic = s.Of({"Invalid", "None", "AccelerationLimitedVelocity"});
    d["MoveOnTrack"] = m({{"targetPositionOnTrack", s.F64()}, {"direction", s.Direction()}, {"gap", s.F64()},
                          {"gapMode", gap}, {"dynLimit", s.Limits()}, {"trackOid", s.U32()},
                          {"dynamicMode", dynamic}});
    d["MoveOnTrackVelocity"] = m({{"targetVelocity", s.F64()}, {"gap", s.F64()}, {"gapMode", gap},
                                  {"dynLimit", s.Limits()}, {"trackOid", s.U32()}, {"dynamicMode", dynamic}});
    d["HaltOnTrack"] = m({{"dynLimit", s.Limits()}});
    d["LeaveSystemAt"] = m({{"targetTrackConnectionOutOid", s.U32()}, {"gap", s.F64()}, {"gapMode", gap},
                            {"dynLimit", s.Limits()}});
    d["GearInPosOnTrackWithMasterMover"] =
        m({{"masterMoverOid", s.U32()}, {"masterSyncPositionTrackOid", s.U32()}, {"followMover", s.Bool()},
           {"directionMasterSyncPosition", s.Direction()}, {"additionalTurnsMasterSyncPosition", s.U32()},
           {"moduloToleranceMasterSyncPosition", s.F64()}});
    d["AppendPoint"] = m({{"pointX", s.F64()}, {"pointY", s.F64()}, {"pointC", s.F64()}, {"pointRefSys", s.U32()}});
    const auto line = [&] {
        return std::vector<std::pair<const char*, std::string>>{
            {"startX", s.F64()}, {"startY", s.F64()}, {"startC", s.F64()}, {"startRefSys", s.U32()},
            {"endX", s.F64()},   {"endY", s.F64()},   {"endC", s.F64()},   {"endRefSys", s.U32()}};
    };
    auto l = line();
    std::string text = "{";
    for (const auto& [k, v] : l) text += (text.size() > 1 ? ",\"" : "\"") + std::string(k) + "\":" + v;
    d["AppendLine"] = text + "}";
    l = line();
    l.insert(l.end(), {{"centerX", s.F64()}, {"centerY", s.F64()}, {"centerRefSys", s.U32()},
                       {"clockwise", s.Bool()}});
    text = "{";
    for (const auto& [k, v] : l) text += (text.size() > 1 ? ",\"" : "\"") + std::string(k) + "\":" + v;
    d["AppendCircle"] = text + "}";
    for (const char* link : {"StartFromTrack", "EndAtTrack"})
        d[link] = m({{"trackOid", s.U32()}, {"thisTrackPartPositionIndex", s.U32()},
                     {"otherTrackPartPositionIndex", s.U32()}, {"linkOnlyInSpecifiedPartPositions", s.Bool()}});
    d["StartRecordedSequence"] = m({{"rounds", s.U64()}, {"lastIndex", s.U64()}, {"initialIndex", s.U64()}});
    d["InsertWaitInSequence"] = m({{"waitTime", s.F64()}});
    return d;
}

// Each type's view: the targets' own where they have one, else the track
// geometry layouts (exact sizes, feedback kind 0x301).
const CommandViewRow* TargetView(uint32_t type) {
    static const CommandViewRow kGeometry[] = {{0x1023, 16, false, 0x301}, {0x1024, 16, false, 0x301},
                                               {0x1025, 40, false, 0x301}, {0x102B, 72, false, 0x301},
                                               {0x102C, 96, false, 0x301}, {0x103E, 24, false, 0x301},
                                               {0x103F, 24, false, 0x301}};
#define KV_VIEW(name) &k##name##Row
    static const CommandViewRow* kTargets[] = {
        KV_VIEW(AddToGroup), KV_VIEW(RemoveFromGroup), KV_VIEW(Enable), KV_VIEW(Disable), KV_VIEW(Reset),
        KV_VIEW(TriggerError), KV_VIEW(JoinTrack), KV_VIEW(LeaveTrack), KV_VIEW(MoveToPosition), KV_VIEW(Halt),
        KV_VIEW(GearInPosOnTrackWithMasterMover), KV_VIEW(LeaveSystemAt), KV_VIEW(MoveX), KV_VIEW(MoveY),
        KV_VIEW(MoveZ), KV_VIEW(MoveA), KV_VIEW(MoveB), KV_VIEW(MoveC), KV_VIEW(MoveOnTrackVelocity),
        KV_VIEW(HaltOnTrack), KV_VIEW(MoveOnTrack), KV_VIEW(CreateBoundary), KV_VIEW(StartSequenceRecording),
        KV_VIEW(InsertWaitInSequence), KV_VIEW(StartRecordedSequence), KV_VIEW(StopActiveSequence)};
#undef KV_VIEW
    for (const CommandViewRow* r : kTargets)
        if (r->type == type) return r;
    for (const CommandViewRow& r : kGeometry)
        if (r.type == type) return &r;
    return nullptr;
}

// Every member of `sent` is in `described` with the same value.
void ExpectEveryValueBack(const JsonValue& sent, const JsonValue& described, const std::string& where) {
    for (auto m = sent.MemberBegin(); m != sent.MemberEnd(); ++m) {
        const std::string key = m->name.GetString();
        auto d = described.FindMember(m->name);
        ASSERT_NE(d, described.MemberEnd()) << where << " lacks " << key;
        if (m->value.IsObject()) {
            ExpectEveryValueBack(m->value, d->value, where + "." + key);
        } else {
            EXPECT_TRUE(m->value == d->value) << where << "." << key;
        }
    }
}

class PlanarRoundTrip : public JsonHandlerTest {};

TEST_F(PlanarRoundTrip, EveryNameReadsBackAndFitsItsTarget) {
    CPlanarMotionJsonHandler handler;
    for (uint32_t seed : {1u, 2u, 3u}) {
        Seeds seeds(seed);
        const auto data = SeededData(seeds);
        ASSERT_EQ(data.size(), 45u);
        for (const PlanarCommandRow& row : kPlanarCommandRows) {
            const std::string shortName = std::string(row.name).substr(17);
            const std::string& text = data.at(shortName);
            const size_t before = taker.commands.size();
            EXPECT_EQ(Command(row.name, text), "") << row.name << " " << text;
            ASSERT_EQ(taker.commands.size(), before + 1) << row.name;
            IMcCommand* command = taker.commands.back();
            const McCommandHeader* head = command->GetCommandData();
            ASSERT_TRUE(handler.IsKnownCommandType(head) || head->type == 0x100B || head->type == 0x100C);

            const CommandViewRow* view = TargetView(head->type);
            ASSERT_NE(view, nullptr) << row.name;
            EXPECT_TRUE(MakeCommandView(*view, McCommandRequest{command, 0}).Ok()) << row.name;

            const auto* p = reinterpret_cast<const uint8_t*>(head);
            const std::vector<uint8_t> bytes(p, p + head->size);
            const std::string described = Describe(bytes);
            JsonDocumentPtr sent = ParseJson(text.data(), text.size());
            JsonDocumentPtr back = ParseJson(described.data(), described.size());
            ASSERT_TRUE(sent && back) << described;
            if (row.type == 0x100B) {
                uint32_t groupOid = 0;
                std::memcpy(&groupOid, p + 8, 4);
                EXPECT_EQ(groupOid, (*sent)["groupOid"].GetUint());
                continue;
            }
            const char* type = (*back)["commandType"].GetString();
            if (row.described) {
                EXPECT_NE(std::string(type), "Unknown") << row.name;
            }
            ExpectEveryValueBack(*sent, *back, row.name);
        }
    }
}

// The track commands' payloads handed to a mover's own dispatcher: its view
// and record checks take them (no view code as the result, the attached
// limits read without fault) and the lines it logs give back the values sent.
class PlanarTrackDispatch : public MoverDispatch {
public:
    // The mover's names for the codes the JSON texts stand for.
    static const char* MoverDirection(const JsonValue& text) {
        static constexpr const char* kJson[] = {"Absolute", "ModuloPositiveDirection", "ModuloShortestDistance",
                                                "ModuloNegativeDirection"};
        static constexpr const char* kMover[] = {"NonModulo", "Positive", "ShortestWay", "Negative"};
        for (size_t i = 0; i < 4; ++i)
            if (std::string(text.GetString()) == kJson[i]) return kMover[i];
        return "?";
    }
    static const char* MoverGapMode(const JsonValue& text) {
        static constexpr const char* kJson[] = {"Invalid", "Standard_1D", "Fast_1D", "Standard_2D_Geometries",
                                                "Fast_2D_Geometries", "Standard_2D_Centers"};
        for (uint16_t i = 0; i < 6; ++i)
            if (std::string(text.GetString()) == kJson[i]) return GapModeName(i);
        return "?";
    }
    static std::string Limits(const JsonValue& l) {
        char b[64];
        return FormatLimitVADJ({l["velocity"].GetDouble(), l["acceleration"].GetDouble(),
                                l["deceleration"].GetDouble(), l["jerk"].GetDouble()},
                               b);
    }
    static std::string Number(const JsonValue& v) {
        char b[32];
        return FormatValue(v.GetDouble(), b, sizeof b, "%.3f");
    }
    static std::string Hex(const JsonValue& v) {
        char b[16];
        std::snprintf(b, sizeof b, "0x%08x", v.GetUint());
        return b;
    }
    static std::string Flag(const JsonValue& v) { return v.GetBool() ? "true" : "false"; }

    // The lines the mover logs for `name` over the sent data `d`.
    static std::vector<std::string> Lines(const std::string& name, const JsonValue& d) {
        if (name == "JoinTrack")
            return {"JoinTrack: targetTrack ? (" + Hex(d["trackOid"]) + "), useOrientation " +
                    Flag(d["useOrientation"]) + "."};
        if (name == "LeaveTrack") {
            const JsonValue& t = d["targetPosition"];
            char b[64];
            return {std::string("LeaveTrack: targetPosition ") +
                    FormatPositionXYC(t["x"].GetDouble(), t["y"].GetDouble(), t["c"].GetDouble(), 0, b) +
                    ", useOrientation " + Flag(d["useOrientation"]) + "."};
        }
        if (name == "MoveOnTrack")
            return {"MoveOnTrack: targetTrack ? (" + Hex(d["trackOid"]) + "), targetPosition " +
                        Number(d["targetPositionOnTrack"]) + ", limitVADJ " + Limits(d["dynLimit"]),
                    "Options: gap " + Number(d["gap"]) + ", direction " + MoverDirection(d["direction"]) +
                        ", turns 0, modTol 0.000, dynMode " + d["dynamicMode"].GetString() + ", gapMode " +
                        MoverGapMode(d["gapMode"]) + "."};
        if (name == "MoveOnTrackVelocity")
            return {"MoveOnTrackVelocity: targetTrack ? (" + Hex(d["trackOid"]) + "), limitVADJ " +
                        Limits(d["dynLimit"]),
                    "Options: gap " + Number(d["gap"]) + ", dynMode " + d["dynamicMode"].GetString() + ", gapMode " +
                        MoverGapMode(d["gapMode"]) + "."};
        if (name == "HaltOnTrack") return {"HaltOnTrack: limitVADJ " + Limits(d["dynLimit"])};
        if (name == "LeaveSystemAt")
            return {"LeaveSystemAt: targetTrackConnection (" + Hex(d["targetTrackConnectionOutOid"]) + "), limitVADJ " +
                        Limits(d["dynLimit"]),
                    "Options: gap " + Number(d["gap"]) + ", dynMode None, gapMode " + MoverGapMode(d["gapMode"]) + "."};
        if (name == "GearInPosOnTrackWithMasterMover")
            return {"GearInPosOnTrackWithMasterMover: masterMover (" + Hex(d["masterMoverOid"]) + ")",
                    "followMover " + Flag(d["followMover"]) + ".",
                    "track ? (" + Hex(d["masterSyncPositionTrackOid"]) + "), direction " +
                        MoverDirection(d["directionMasterSyncPosition"]) + ", turns " +
                        std::to_string(int32_t(d["additionalTurnsMasterSyncPosition"].GetUint())) + ", modTol " +
                        Number(d["moduloToleranceMasterSyncPosition"]) + "."};
        return {};
    }
};

TEST_F(PlanarTrackDispatch, TheMoverTakesTheTrackPayloadsAndReadsBackTheirValues) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        Seeds seeds(seed);
        const auto data = SeededData(seeds);
        for (const char* name : {"JoinTrack", "LeaveTrack", "MoveOnTrack", "MoveOnTrackVelocity", "HaltOnTrack",
                                 "GearInPosOnTrackWithMasterMover", "LeaveSystemAt"}) {
            const std::string& text = data.at(name);
            const Built b = Build(Name(name), text);
            ASSERT_TRUE(b.valid) << name << " " << text;
            EXPECT_EQ(b.channelKind, 0u) << name;
            const uint32_t type = b.At<uint32_t>(0);
            const auto size = uint32_t(b.bytes.size());
            PlanarTestCommand& command = Queue(type, size, b.feedbackKind);
            std::memcpy(command.Header(), b.bytes.data(), size);
            const int32_t result = Submit(command);
            EXPECT_EQ(result, 0) << name << " " << text;
            if (std::string(name) == "LeaveSystemAt") {
                // The fixture has no connection of that id: refused in the
                // feedback after its lines; a record its view refuses is
                // answered with the view's code.
                ASSERT_FALSE(command.feedback.empty());
                EXPECT_EQ(command.LastError(), int32_t(0x98118148u)) << text;
                PlanarTestCommand& cut = Queue(type, size - 8, b.feedbackKind);
                std::memcpy(cut.Header(), b.bytes.data(), size - 8);
                cut.Header()->size = size - 8;
                EXPECT_EQ(Submit(cut), int32_t(kHrViewWrongSize));
            }
            ASSERT_FALSE(command.feedback.empty()) << name;
            EXPECT_NE(command.LastError(), int32_t(kHrViewWrongSize)) << name << ": its limits run past the record";
            EXPECT_NE(command.LastError(), int32_t(0x98118140u)) << name << ": its limits are invalid";
            JsonDocumentPtr sent = ParseJson(text.data(), text.size());
            ASSERT_TRUE(sent);
            for (const std::string& line : Lines(name, *sent)) EXPECT_TRUE(Logged(line)) << name << ": " << line;
        }
    }
}

TEST_F(PlanarRoundTrip, ThroughTheRequestCore) {
    EXPECT_EQ(Command("ORV.PLANARMOTION.RESET", "{}"), "");
    ASSERT_EQ(taker.commands.size(), 1u);
    EXPECT_EQ(taker.commands[0]->GetCommandData()->type, 0x1014u);
    EXPECT_EQ(taker.commands[0]->GetFeedbackKind(), 0x301u);
    EXPECT_EQ(taker.commands[0]->GetUpdateKind(), 0u);
    EXPECT_NE(Command("Orv.PlanarMotion.Reset ", "{}").find(R"("error":-1743683256)"), std::string::npos);
    EXPECT_EQ(taker.commands.size(), 1u);
    EXPECT_EQ(Command("Orv.PlanarMotion.StartRecordingSequence", "{}"), "");
    ASSERT_EQ(taker.commands.size(), 2u);
    EXPECT_EQ(taker.commands[1]->GetFeedbackKind(), 1u);

    // The history describes a planar command through this handler, and
    // AddToGroup, which it does not know, with the history's own "Unknown".
    History history;
    server.Serve(kObject, kIidMcCommandHistory, &history);
    ASSERT_EQ(Command("Orv.PlanarMotion.HaltOnTrack", R"({"dynLimit":{"velocity":"#Maximum"}})"), "");
    ASSERT_EQ(Command("Orv.PlanarMotion.AddToGroup", R"({"groupOid":5})"), "");
    history.commands = {taker.commands[2], taker.commands[3]};
    const std::string h = Send(R"({"requestType":"mcCommandHistory","objectId":16842768})");
    EXPECT_NE(h.find(R"("parameters":{"commandType":"HaltOnTrack","dynLimit":{"velocity":"#Maximum",)"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find(R"("parameters":{"commandType":"Unknown"})"), std::string::npos) << h;
}

}  // namespace
