#include "planar/track/track_geometry_config.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "planar/support/planar_test_support.h"

namespace {
namespace track_geometry_config_test {

constexpr int32_t kErrSize = int32_t(0x98110705u);
constexpr int32_t kErrState = int32_t(0x98110712u);
constexpr int32_t kErrRange = int32_t(0x9811070Bu);

struct Track {
    explicit Track(int32_t id) : object(MakeTrackObject(id)), config(object, &log.adapter) {
        config.nodeState = [this] { return state; };
    }
    TestLog log;
    RtSharedPtr<TrackObject> object;
    TrackGeometryConfig config;
    uint16_t state = 1;

    int32_t Set(uint32_t id, const void* data, uint32_t size, uint32_t lifeCycle = 2) {
        return config.SetParameter(id, size, data, lifeCycle);
    }
    std::vector<uint8_t> Get(uint32_t id) {
        uint32_t size = 0;
        config.GetParameter(id, size, nullptr);
        std::vector<uint8_t> out(size);
        EXPECT_EQ(config.GetParameter(id, size, out.data()), 0);
        return out;
    }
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
    PutDoubles(out, {100, 0, 0, 150, 50, 0, 100, 50, 0});
    return out;
}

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
    EXPECT_EQ(t.Set(0x050300D7, kink.data(), uint32_t(kink.size())), int32_t(0x9811819Cu));
    ASSERT_FALSE(t.log.logger.lines.empty());
    EXPECT_NE(t.log.logger.lines.back().find(
                  "Append line from (100.000, 0.000, 0.000, 0x00000000) to (100.000, 100.000, 0.000, 0x00000000) "
                  "failed with error ID: 0x9811819c."),
              std::string::npos);
    EXPECT_EQ(t.object->Path().geometry->SegmentCount(), 2u);
}

TEST(TrackGeometryConfig, LinksAndSizes) {
    Track t(1);
    const uint32_t oid = 0x01020304;
    ASSERT_EQ(t.Set(0x050300D8, &oid, 4, 1), 0);
    uint32_t back = 0, size = 4;
    ASSERT_EQ(t.config.GetParameter(0x050300D8, size, &back), 0);
    EXPECT_EQ(back, oid);
    const TrackLinkEntry two[2] = {{7, 0, 0, 0, {}}, {8, 1, 2, 1, {}}};
    ASSERT_EQ(t.Set(0x050300D9, two, 32, 1), 0);
    size = 4;
    EXPECT_EQ(t.config.GetParameter(0x050300D9, size, &back), kErrSize);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(t.Set(0x050300D9, two, 20, 1), kErrSize);
    const uint16_t two_bytes = 1;
    EXPECT_EQ(t.Set(0x05030066, &two_bytes, 2), kErrSize);
    EXPECT_EQ(t.Set(0x050300D8, two, kTrackLinkBytesMax + 16, 1), kErrSize);

    Track loop(2);
    const uint8_t closed = 1;
    ASSERT_EQ(loop.Set(0x05030066, &closed, 1, 1), 0);
    const uint32_t connection = 0x30000001;
    EXPECT_EQ(loop.Set(0x0503016A, &connection, 4), kErrRange);
    uint32_t in = 1;
    size = 4;
    ASSERT_EQ(loop.config.GetParameter(0x0503016A, size, &in), 0);
    EXPECT_EQ(in, 0u);

    loop.state = 3;
    EXPECT_EQ(loop.Set(0x05030066, &closed, 1), kErrState);
    ASSERT_EQ(loop.log.logger.lines.size(), 1u);
    EXPECT_NE(loop.log.logger.lines[0].find(
                  "Writing parameter for geometric information only possible in state disabled."),
              std::string::npos);
}

TEST(TrackGeometryConfig, TracksNamingEachOtherAsStartFormACycle) {
    Track a(1), b(2);
    const uint32_t ida = 1, idb = 2;
    std::map<uint32_t, TrackGeometryConfig*> configs{{1, &a.config}, {2, &b.config}};
    for (Track* t : {&a, &b})
        t->config.resolveConfig = [&configs](uint32_t id, TrackGeometryConfig*& out) {
            auto it = configs.find(id);
            if (it == configs.end()) return kErrTrackBadValue;
            out = it->second;
            return 0;
        };
    ASSERT_EQ(a.Set(0x050300D8, &idb, 4, 1), 0);
    ASSERT_EQ(b.Set(0x050300D8, &ida, 4, 1), 0);
    EXPECT_EQ(a.config.BuildStart(), kErrTrackMalformed);
}

TEST(TrackGeometryCommands, ViewsSourceAndRecording) {
    Track t(1);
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
    PutPosition(line, 32, 240, 0, 3.14159265358979323846 / 2);
    ASSERT_EQ(t.Run(line), 0);
    EXPECT_EQ(line.LastError(), 0);
    EXPECT_NE(t.log.logger.lines.back().find(
                  "AppendLine: start (0.000, 0.000, 0.000, 0x00000000), end (240.000, 0.000, 90.000, 0x00000000)."),
              std::string::npos);
    const std::vector<uint8_t> recorded = t.Get(0x050300DA);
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
    PutPosition(kink, 0, 240, 0, 3.14159265358979323846 / 2);
    PutPosition(kink, 32, 240, 100, 3.14159265358979323846 / 2);
    ASSERT_EQ(t.Run(kink), 0);
    EXPECT_EQ(kink.LastError(), int32_t(0x9811819Cu));
    EXPECT_EQ(t.Get(0x050300DA), recorded);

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
    for (uint32_t type : {4131u, 4132u, 4133u, 4139u, 4140u, 4158u, 4159u, 4165u, 4166u}) {
        PlanarTestCommand c(type, 16);
        EXPECT_EQ(p.Run(c), kErrState) << type;
    }
    EXPECT_EQ(p.log.logger.lines.size(), lines);
}

}  // namespace track_geometry_config_test
}  // namespace
