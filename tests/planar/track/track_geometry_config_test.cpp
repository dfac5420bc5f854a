/*
 * Tests the geometry configuration of a track directly on a track object, with no component around
 * it. Geometry arrives either as parameters or as commands, and the first way to be used
 * successfully shuts out the other until the geometry is cleared. What was built is recorded and
 * read back as element records. Links and connections are resolved through callbacks that each
 * test supplies, and BuildStart must run before BuildEnd.
 */
#include "planar/track/track_geometry_config.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "planar/common/track_connection.h"
#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace track_geometry_config_test {

// The codes are cast because the calls return signed values, and these constants don't fit a
// signed 32-bit literal.
constexpr int32_t kErrSize = int32_t(0x98110705u);
constexpr int32_t kErrState = int32_t(0x98110712u);
constexpr int32_t kErrRange = int32_t(0x9811070Bu);

struct Track {
    // The members are initialized in the order of their declaration, so log and object exist when
    // config takes them. The callback captures this, so a Track must stay where it was
    // constructed. It reads state at each call, which lets a test change the state later.
    explicit Track(int32_t id) : object(MakeTrackObject(id)), config(object, &log.adapter) {
        config.nodeState = [this] { return state; };
    }
    TestLog log;
    RtSharedPtr<TrackObject> object;
    TrackGeometryConfig config;
    uint16_t state = 1;

    // The element tests use the default lifeCycle and see the path built as soon as the write
    // returns. Tests of links and deferred builds pass 1.
    int32_t Set(uint32_t id, const void* data, uint32_t size, uint32_t lifeCycle = 2) {
        return config.SetParameter(id, size, data, lifeCycle);
    }
    // The first call passes size 0 and no buffer just to learn the size, so its result is ignored;
    // the second call must succeed. A parameter without a value gives an empty vector.
    std::vector<uint8_t> Get(uint32_t id) {
        uint32_t size = 0;
        config.GetParameter(id, size, nullptr);
        std::vector<uint8_t> out(size);
        EXPECT_EQ(config.GetParameter(id, size, out.data()), 0);
        return out;
    }
    // Returns only whether the command was taken. An error met while carrying it out is in the
    // command's LastError.
    int32_t Run(PlanarTestCommand& command) {
        int32_t result = -1;
        config.ExecuteTrackGeometryCommand(result, McCommandRequest{&command, 0});
        return result;
    }
};

void PutDoubles(std::vector<uint8_t>& out, std::initializer_list<double> values) {
    for (double v : values) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        out.insert(out.end(), b, b + 8);
    }
}

// A line record and an arc record: (0, 0) -> (100, 0), then a tangent arc.
std::vector<uint8_t> LineAndArc() {
    std::vector<uint8_t> out(kTrackLineTag, kTrackLineTag + 16);
    PutDoubles(out, {0, 0, 0, 100, 0, 0});
    out.insert(out.end(), kTrackCircleTag, kTrackCircleTag + 16);
    // The arc goes from (100, 0) to (150, 50) round (100, 50), a quarter of a circle of radius 50
    // with length 25 pi. The last double is 0, so its eight bytes are zero and the direction byte
    // among them is 0 as well.
    PutDoubles(out, {100, 0, 0, 150, 50, 0, 100, 50, 0});
    return out;
}

// A position in a command is x, y and an angle in radians, then a 4-byte reference id at offset
// 24. Positions that follow each other are 32 bytes apart.
void PutPosition(PlanarTestCommand& c, uint32_t offset, double x, double y, double c_rad, uint32_t ref = 0) {
    c.Put(offset, x);
    c.Put(offset + 8, y);
    c.Put(offset + 16, c_rad);
    c.Put(offset + 24, ref);
}

TEST(TrackGeometryConfig, ElementsByParameters) {
    Track t(1);
    const std::vector<uint8_t> elements = LineAndArc();
    ASSERT_EQ(t.Set(0x050300D7, elements.data(), uint32_t(elements.size())), 0);
    EXPECT_NEAR(t.object->Path().geometry->GetLinearLength(), 100 + 25 * 3.14159265358979323846, 1e-9);
    EXPECT_EQ(t.Get(0x050300DA), elements);
    // Source 1 means configured by parameters; a track that has taken nothing yet answers 0.
    EXPECT_EQ(t.config.GeometrySource(), 1u);
    // A trailing 10 bytes: refused, the stored value and the geometry stay.
    std::vector<uint8_t> longer = elements;
    longer.resize(longer.size() + 10, 0);
    EXPECT_EQ(t.Set(0x050300D7, longer.data(), uint32_t(longer.size())), kErrTrackMalformed);
    EXPECT_EQ(t.Get(0x050300D7), elements);
    EXPECT_EQ(t.object->Path().geometry->SegmentCount(), 2u);
    // A write above the bound is refused before anything is read.
    EXPECT_EQ(t.Set(0x050300D7, elements.data(), kTrackElementBytesMax + 1), kErrSize);
    // A kink: the line's failure is logged with the element.
    std::vector<uint8_t> kink(kTrackLineTag, kTrackLineTag + 16);
    PutDoubles(kink, {0, 0, 0, 100, 0, 0});
    kink.insert(kink.end(), kTrackLineTag, kTrackLineTag + 16);
    PutDoubles(kink, {100, 0, 0, 100, 100, 0});
    // The first line runs along x and the second leaves its end along y, a turn of 90 degrees, so
    // the second line can't be appended.
    EXPECT_EQ(t.Set(0x050300D7, kink.data(), uint32_t(kink.size())), int32_t(0x9811819Cu));
    ASSERT_FALSE(t.log.logger.lines.empty());
    EXPECT_NE(t.log.logger.lines.back().find(
                  "Append line from (100.000, 0.000, 0.000, 0x00000000) to (100.000, 100.000, 0.000, 0x00000000) "
                  "failed with error ID: 0x9811819c."),
              std::string::npos);
    // Two segments are those of the first write. Had the failed write kept the line it could
    // build, there would be one.
    EXPECT_EQ(t.object->Path().geometry->SegmentCount(), 2u);
}

TEST(TrackGeometryConfig, LinksAndSizes) {
    Track t(1);
    const uint32_t oid = 0x01020304;
    // A single link can be written as a bare 4-byte object id.
    ASSERT_EQ(t.Set(0x050300D8, &oid, 4, 1), 0);
    uint32_t back = 0, size = 4;
    ASSERT_EQ(t.config.GetParameter(0x050300D8, size, &back), 0);
    EXPECT_EQ(back, oid);
    // The longer form is a table of 16-byte entries, so two links take 32 bytes.
    const TrackLinkEntry two[2] = {{7, 0, 0, 0, {}}, {8, 1, 2, 1, {}}};
    ASSERT_EQ(t.Set(0x050300D9, two, 32, 1), 0);
    size = 4;
    // A buffer that is too small gives an error, and size then says how many bytes are needed.
    EXPECT_EQ(t.config.GetParameter(0x050300D9, size, &back), kErrSize);
    EXPECT_EQ(size, 32u);
    // 20 bytes are neither one bare id nor a whole number of entries.
    EXPECT_EQ(t.Set(0x050300D9, two, 20, 1), kErrSize);
    const uint16_t two_bytes = 1;
    EXPECT_EQ(t.Set(0x05030066, &two_bytes, 2), kErrSize);
    EXPECT_EQ(t.Set(0x050300D8, two, kTrackLinkBytesMax + 16, 1), kErrSize);

    Track loop(2);
    const uint8_t closed = 1;
    ASSERT_EQ(loop.Set(0x05030066, &closed, 1, 1), 0);
    const uint32_t connection = 0x30000001;
    // A closed track has no free start for a connection, so the write is refused and the parameter
    // still reads 0.
    EXPECT_EQ(loop.Set(0x0503016A, &connection, 4), kErrRange);
    uint32_t in = 1;
    size = 4;
    ASSERT_EQ(loop.config.GetParameter(0x0503016A, size, &in), 0);
    EXPECT_EQ(in, 0u);

    // The configuration asks nodeState at each write, so the change takes effect at once. The
    // single log line belongs to this refusal; the one before it logged nothing.
    loop.state = 3;
    EXPECT_EQ(loop.Set(0x05030066, &closed, 1), kErrState);
    ASSERT_EQ(loop.log.logger.lines.size(), 1u);
    EXPECT_NE(loop.log.logger.lines[0].find(
                  "Writing parameter for geometric information only possible in state disabled."),
              std::string::npos);
}

// A connection configured without a part, at the end of a track on a part
// whose frame is not the model's: its pose is taken in the track's part
// frame (frame 0 would not convert), and the track ends there.
TEST(TrackGeometryConfig, AConnectionWithoutAPartLiesOnTheTracksPart) {
    Track t(3);
    RtSharedPtr<tracks_test::FakePart> part = MakeSharedInPlace<tracks_test::FakePart>(0x0318u, Vec2{50, 0}, 7u);
    part->tiles.push_back({{-10, -10}, {300, 10}});
    t.object->SetPart(RtSharedPtr<ITrackPart>(part));
    RtSharedPtr<TrackConnection> out = MakeSharedInPlace<TrackConnection>();
    out->poseX = 200;
    out->tangentX = 1;
    // Answers every id with the same connection, which has its pose at x = 200.
    t.config.resolveConnectionOut = [out](uint32_t, RtSharedPtr<TrackConnection>& found) {
        found = out;
        return int32_t(0);
    };
    std::vector<uint8_t> line(kTrackLineTag, kTrackLineTag + 16);
    PutDoubles(line, {0, 0, 0, 100, 0, 0});
    ASSERT_EQ(t.Set(0x050300D7, line.data(), uint32_t(line.size()), 1), 0);
    const uint32_t id = 0x05FF0700;
    ASSERT_EQ(t.Set(0x0503016B, &id, 4, 1), 0);
    // The start and the elements are built first, because BuildEnd continues from the path's last
    // point.
    ASSERT_EQ(t.config.BuildStart(), 0);
    ASSERT_EQ(t.config.BuildEnd(true), 0);
    // The connection had no part of its own; after the build its end refers to the track's part.
    ASSERT_TRUE(out->end->part);
    EXPECT_EQ(out->end->part->ObjectId(), 0x0318u);
    // The line ends at x = 100 and the connection lies at x = 200 in the same frame, so the end
    // adds another 100.
    EXPECT_NEAR(t.object->Path().geometry->GetLinearLength(), 200, 1e-9);
}

TEST(TrackGeometryConfig, TracksNamingEachOtherAsStartFormACycle) {
    Track a(1), b(2);
    const uint32_t ida = 1, idb = 2;
    std::map<uint32_t, TrackGeometryConfig*> configs{{1, &a.config}, {2, &b.config}};
    // Each configuration finds the other through the map, so a build that follows the start links
    // goes from A to B and back to A.
    for (Track* t : {&a, &b})
        t->config.resolveConfig = [&configs](uint32_t id, TrackGeometryConfig*& out) {
            auto it = configs.find(id);
            if (it == configs.end()) return kErrTrackBadValue;
            out = it->second;
            return 0;
        };
    ASSERT_EQ(a.Set(0x050300D8, &idb, 4, 1), 0);
    ASSERT_EQ(b.Set(0x050300D8, &ida, 4, 1), 0);
    // The cycle is reported when the start is built, not when the links are written: both writes
    // above succeed.
    EXPECT_EQ(a.config.BuildStart(), kErrTrackMalformed);
}

TEST(TrackGeometryCommands, ViewsSourceAndRecording) {
    Track t(1);
    // Command 4133 takes 40 bytes. A wrong size and a wrong kind are both refused before the
    // command is carried out, each with its own code.
    PlanarTestCommand wrongSize(4133, 48);
    EXPECT_EQ(t.Run(wrongSize), int32_t(0x98118FE3u));
    PlanarTestCommand wrongKind(4133, 40, kFeedbackKindSyncCommand);
    EXPECT_EQ(t.Run(wrongKind), kErrSize);
    // A malformed command leaves the parameters open.
    EXPECT_EQ(t.config.GeometrySource(), 0u);
    const uint8_t open = 0;
    EXPECT_EQ(t.Set(0x05030066, &open, 1), 0);

    PlanarTestCommand line(4139, 72);
    PutPosition(line, 0, 0, 0, 0);
    // The end angle is a quarter turn although the line runs along x. The angle is independent of
    // the line's direction, and both the log and the record give it in degrees, as 90.
    PutPosition(line, 32, 240, 0, 3.14159265358979323846 / 2);
    ASSERT_EQ(t.Run(line), 0);
    EXPECT_EQ(line.LastError(), 0);
    EXPECT_NE(t.log.logger.lines.back().find(
                  "AppendLine: start (0.000, 0.000, 0.000, 0x00000000), end (240.000, 0.000, 90.000, 0x00000000)."),
              std::string::npos);
    const std::vector<uint8_t> recorded = t.Get(0x050300DA);
    // A tag of 16 bytes and six doubles make 64.
    ASSERT_EQ(recorded.size(), 64u);
    EXPECT_TRUE(std::equal(kTrackLineTag, kTrackLineTag + 16, recorded.begin()));
    double v[6];
    std::memcpy(v, recorded.data() + 16, 48);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[3], 240);
    EXPECT_EQ(v[2], 0);
    EXPECT_NEAR(v[5], 90, 1e-12);
    // Parameters are locked now.
    EXPECT_EQ(t.Set(0x05030066, &open, 1), kErrState);
    // A failing line (a kink) completes with its error and records nothing.
    PlanarTestCommand kink(4139, 72);
    // Starts where the first line ended but goes up along y, so the direction jumps by 90 degrees.
    PutPosition(kink, 0, 240, 0, 3.14159265358979323846 / 2);
    PutPosition(kink, 32, 240, 100, 3.14159265358979323846 / 2);
    ASSERT_EQ(t.Run(kink), 0);
    EXPECT_EQ(kink.LastError(), int32_t(0x9811819Cu));
    EXPECT_EQ(t.Get(0x050300DA), recorded);

    // Clearing empties the record and gives up the command source, so the parameter write below is
    // accepted again.
    PlanarTestCommand clear(4131, 16);
    ASSERT_EQ(t.Run(clear), 0);
    EXPECT_EQ(clear.LastError(), 0);
    EXPECT_TRUE(t.Get(0x050300DA).empty());
    EXPECT_EQ(t.Set(0x05030066, &open, 1), 0);

    // On a track configured by parameters every command is refused, silently.
    Track p(2);
    const std::vector<uint8_t> elements = LineAndArc();
    ASSERT_EQ(p.Set(0x050300D7, elements.data(), uint32_t(elements.size())), 0);
    const size_t lines = p.log.logger.lines.size();
    // Each command has 16 bytes, which is the wrong size for 4133, 4139 and others. They are still
    // refused by state, so the source is checked before the size.
    for (uint32_t type : {4131u, 4132u, 4133u, 4139u, 4140u, 4158u, 4159u, 4165u, 4166u}) {
        PlanarTestCommand c(type, 16);
        EXPECT_EQ(p.Run(c), kErrState) << type;
    }
    EXPECT_EQ(p.log.logger.lines.size(), lines);
}

// Point, arc, connection and link commands: each success is recorded (in
// degrees, the arc's direction in the first byte of its last eight), a
// refused one changes nothing.
TEST(TrackGeometryCommands, SuccessesAreRecorded) {
    constexpr double kPi = 3.14159265358979323846;
    Track a(1), b(2);
    // B gets its line directly on the object, as only a track with a path is needed to link to.
    ASSERT_EQ(b.object->AppendLine({50, 50, 0, 0}, {150, 50, 0, 0}), 0);
    a.config.resolveTrack = [&b](uint32_t oid, RtSharedPtr<TrackObject>& out) {
        if (oid != 2) return int32_t(0x98118148u);
        out = b.object;
        return 0;
    };
    // The point goes to a track of its own, so that the arc on the other track begins an empty
    // path.
    Track p(4);
    PlanarTestCommand point(4133, 40);
    PutPosition(point, 0, 10, 20, kPi / 2);
    ASSERT_EQ(p.Run(point), 0);
    EXPECT_EQ(point.LastError(), 0);
    PlanarTestCommand arc(4140, 96);
    PutPosition(arc, 0, 0, 0, kPi / 2);
    PutPosition(arc, 32, 50, 50, kPi / 2);
    // After the two positions come the centre x and y at 64 and 72, a reference id at 80 and the
    // direction byte at 84.
    arc.Put(64, 50.0);
    arc.Put(72, 0.0);
    arc.Put(80, uint32_t(0));
    arc.Put(84, uint8_t(1));
    ASSERT_EQ(a.Run(arc), 0);
    EXPECT_EQ(arc.LastError(), 0);
    // From (0, 0) to (50, 50) round (50, 0) with direction 1 is the short way, a quarter of radius
    // 50. The other direction would give three quarters, 75 pi.
    EXPECT_NEAR(a.object->Path().geometry->GetLinearLength(), 25 * kPi, 1e-9);

    // Tags and values (degrees within rounding), then the arc's flag.
    const std::vector<uint8_t> recorded = p.Get(0x050300DA), got = a.Get(0x050300DA);
    // A point record is a tag and three doubles. An arc record has eight doubles, start, end and
    // centre, and then eight bytes that begin with the direction.
    ASSERT_EQ(recorded.size(), 16u + 24);
    EXPECT_TRUE(std::equal(kTrackPointTag, kTrackPointTag + 16, recorded.begin()));
    ASSERT_EQ(got.size(), 16u + 72);
    EXPECT_TRUE(std::equal(kTrackCircleTag, kTrackCircleTag + 16, got.begin()));
    const double want[11] = {10, 20, 90, 0, 0, 90, 50, 50, 90, 50, 0};
    for (int i = 0; i < 11; ++i) {
        double v;
        // The first three expected values are compared with the point's record, and the other
        // eight with the arc's, counted from its own start.
        std::memcpy(&v, i < 3 ? recorded.data() + 16 + 8 * i : got.data() + 16 + 8 * (i - 3), 8);
        EXPECT_NEAR(v, want[i], 1e-12) << i;
    }
    EXPECT_EQ(got[16 + 64], 1);

    PlanarTestCommand missing(4159, 24);
    missing.Put(0, uint32_t(9));
    ASSERT_EQ(a.Run(missing), 0);
    EXPECT_EQ(uint32_t(missing.LastError()), 0x98118148u);
    // The failed link leaves no entry behind.
    EXPECT_TRUE(a.Get(0x050300D9).empty());
    PlanarTestCommand end(4159, 24);
    end.Put(0, uint32_t(2));
    ASSERT_EQ(a.Run(end), 0);
    EXPECT_EQ(end.LastError(), 0);
    uint32_t linked = 0, size = 4;
    // One plain link fits into four bytes, so it can be read back as a bare id.
    ASSERT_EQ(a.config.GetParameter(0x050300D9, size, &linked), 0);
    EXPECT_EQ(linked, 2u);
    // Links are kept apart from the elements, so the element record is unchanged.
    EXPECT_EQ(a.Get(0x050300DA), got);

    // A track started at a connection by command reads its id back.
    Track c(3);
    RtSharedPtr<TrackConnection> in = MakeSharedInPlace<TrackConnection>();
    in->poseX = 10;
    in->tangentX = 1;
    c.config.resolveConnectionIn = [&in](uint32_t oid, RtSharedPtr<TrackConnection>& out) {
        if (oid != 0x30000001) return int32_t(0x98118148u);
        out = in;
        return 0;
    };
    PlanarTestCommand start(4165, 16);
    start.Put(0, uint32_t(0x30000001));
    ASSERT_EQ(c.Run(start), 0);
    EXPECT_EQ(start.LastError(), 0);
    uint32_t id = 0;
    size = 4;
    ASSERT_EQ(c.config.GetParameter(0x0503016A, size, &id), 0);
    EXPECT_EQ(id, 0x30000001u);
    // The path already has a start state although no element was appended; the connection's pose
    // supplied it.
    EXPECT_TRUE(c.object->Path().geometry->HasStartState());
}

}  // namespace track_geometry_config_test
}  // namespace
