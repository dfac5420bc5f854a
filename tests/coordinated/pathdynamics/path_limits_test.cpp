#include "coordinated/pathdynamics/path_limits.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "coordinated/pathdynamics/path_test_support.h"
#include "coordinated/segments/segments_test_support.h"
#include "math/frames/frame_algebra.h"
#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "motion/segments/arc_segments.h"
#include "runtime/util/no_value.h"

namespace {
namespace path_limits_test {

using segments_test::Descriptor;
using segments_test::QuinticCore;

const LimitBox kBox{0.0, 2.0, -3.0, 3.0, -10.0, 10.0};

void ExpectContiguous(const LimitSpanList& spans, double length) {
    ASSERT_FALSE(spans.Empty());
    EXPECT_EQ(spans[0].s0, 0.0);
    EXPECT_EQ(spans.Back().s1, length);
    for (uint64_t i = 1; i < spans.Count(); ++i) EXPECT_EQ(spans[i].s0, spans[i - 1].s1);
}

TEST(SamplePathLimitsTest, StraightLineGivesOneSpanPerInterval) {
    RtSharedPtr<IPathGeometry> line = path_test::Line(10.0);
    for (uint32_t requested : {50u, 0u, 1u, 2u, 15u}) {
        const PathLimitSamples r = SamplePathLimits(path_test::ConstantLimits(kBox), *line, requested);
        ASSERT_TRUE(r.ok) << requested;
        const uint64_t expected = requested < 2 ? 1 : requested - 1;
        EXPECT_EQ(r.move.Count(), expected);
        EXPECT_EQ(r.outer.Count(), expected);
        ExpectContiguous(r.move, 10.0);
        ExpectContiguous(r.outer, 10.0);
        for (uint64_t i = 0; i < r.move.Count(); ++i) {
            EXPECT_EQ(r.move[i].s1, r.outer[i].s1);
            EXPECT_NEAR(r.move[i].box.vmax, 2.0, 1e-15);
            EXPECT_NEAR(r.move[i].box.amin, -3.0, 1e-15);
            // No outer provider: its markers, speed clamped at 0.
            EXPECT_EQ(r.outer[i].box.vmax, 1.23456e99);
            EXPECT_EQ(r.outer[i].box.vmin, 0.0);
        }
    }
}

// The unit tangent of the path at each span boundary.
void ExpectNeighbouringDirectionsWithin45Degrees(const test_paths::AnalyticPath& path, const LimitSpanList& spans) {
    for (uint64_t i = 1; i < spans.Count(); ++i) {
        const Vec3 a = path.TangentAt(spans[i - 1].s0), b = path.TangentAt(spans[i].s0);
        EXPECT_GE(Dot(a, b), std::cos(M_PI / 4) - 1e-12) << "boundary " << i << " at " << spans[i].s0;
    }
}

TEST(SamplePathLimitsTest, CornersAreRefinedUntilNeighboursLieWithin45Degrees) {
    // Rounded: midpoints go in where the turn between two samples is sharp.
    RtSharedPtr<test_paths::AnalyticPath> rounded = path_test::Corner(0.2);
    PathLimitSamples r = SamplePathLimits(path_test::ConstantLimits(kBox), *rounded, 50);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.move.Count(), 49u);
    ExpectContiguous(r.move, rounded->GetPathLength());
    ExpectNeighbouringDirectionsWithin45Degrees(*rounded, r.move);
    // Fewer than 20 intervals: only reversals count, nothing is inserted
    // into the grid (a path that hides its pieces), or beside the pieces'
    // two joints and three middles.
    RtSharedPtr<test_paths::AnalyticPath> hidden = path_test::Corner(0.2);
    hidden->HideJoints();
    r = SamplePathLimits(path_test::ConstantLimits(kBox), *hidden, 15);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.move.Count(), 14u);
    r = SamplePathLimits(path_test::ConstantLimits(kBox), *rounded, 15);
    ASSERT_TRUE(r.ok);
    EXPECT_LE(r.move.Count(), 14u + 5u);
    EXPECT_GT(r.move.Count(), 14u);
    ExpectContiguous(r.move, rounded->GetPathLength());
    // A sharp corner never comes closer than 90 degrees: the fourth pending
    // insertion gives up.
    RtSharedPtr<test_paths::AnalyticPath> sharp = path_test::Corner(0.0);
    r = SamplePathLimits(path_test::ConstantLimits(kBox), *sharp, 50);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.code, kHrPathLimitsRefinement);
    EXPECT_TRUE(r.move.Empty());
}

TEST(SamplePathLimitsTest, EachSpanIsTheIntersectionOfItsTwoSamples) {
    // The centripetal limit lowers vmax in the arc: a span holding one arc
    // sample takes the arc's bound.
    // On the grid alone (the pieces hidden) a span reaching the arc's ends
    // takes it; with the joints sampled, the spans inside the arc do, and the
    // span after it (its end joint evaluates on the arc, as the path answers
    // a joint by the piece before it).
    const double arcSpeed = std::sqrt(0.5 * 1.0);  // sqrt(c r)
    for (const bool joints : {false, true}) {
        RtSharedPtr<test_paths::AnalyticPath> rounded = path_test::Corner(1.0);
        if (!joints) rounded->HideJoints();
        const PathLimitSamples r =
            SamplePathLimits(path_test::MakeLimits({0, 5, -3, 3, -10, 10}, kBox, 0.5), *rounded, 50);
        ASSERT_TRUE(r.ok);
        const double before = joints ? -1e-12 : 1e-12;
        for (const LimitSpan& s : r.move) {
            const bool touchesArc = s.s1 > 4.0 - before && s.s0 < 4.0 + M_PI / 2 + 1e-12;
            EXPECT_NEAR(s.box.vmax, touchesArc ? arcSpeed : 2.0, 1e-9) << s.s0 << " joints " << joints;
        }
        for (const LimitSpan& s : r.outer) EXPECT_NEAR(s.box.vmax, 5.0, 1e-12);
    }
}

// What one sample gives evaluated from nothing: a new state, position set and
// jets of its own, no work object kept from another sample.
LimitBox FreshSampleBox(const PathLimitPair& pair, const DynLimit* provider, IPathGeometry& path, double s) {
    HRESULT r = S_OK_;
    double u = 0;
    path.ParameterAtPathLength(r, s, u);
    EXPECT_EQ(r, S_OK_);
    CMotionState state;
    EvaluateAtPathLength(path, r, s, state, 3);
    EXPECT_GE(r, 0);
    PositionSet set;
    if (path.CanFillPositionSet()) path.FillPositionSet(r, u, set);
    JetSet jets;
    EXPECT_EQ(FillConstraintStateFromChart(state, set, jets), S_OK_);
    if (pair.flags & 0x00FF)
        OriginVelAccJerkOfFrameState(jets.frame, jets.originVelocity, jets.originAcceleration, jets.originJerk);
    if (pair.flags & 0xFF00) {
        jets.angularVelocity = jets.frame.vel.w;
        jets.angularAcceleration = jets.frame.acc.w;
        jets.angularJerk = jets.frame.jerk.w;
    }
    LimitBox box = {-1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99, -1.23456e99, 1.23456e99};
    provider->GetVelocityBounds(jets, box.vmin, box.vmax);
    provider->GetAccelerationBounds(jets, 0.0, box.amin, box.amax);
    provider->GetJerkBounds(jets, 0.0, 0.0, box.jmin, box.jmax);
    box.vmin = std::fmax(box.vmin, 0.0);
    return box;
}

// The sampler keeps one state, position set and jets for all samples of a
// path: every span is still, to the bit, the intersection of the boxes its two
// samples give from nothing, on lines, arcs and a planar quintic.
TEST(SamplePathLimitsTest, EverySpanIsTheBoxesOfFreshSamples) {
    const RtSharedPtr<IPathGeometry> paths[] = {
        path_test::Corner(1.0), path_test::RoundedZigzag(5),
        QuinticCore(Descriptor(kMcsChartXY), {0, 0}, {3, 0}, {0, -2}, {4, 3}, {0, 2}, {1, 0})};
    const PathLimitPair pair = path_test::MakeLimits({0, 5, -3, 3, -10, 10}, kBox, 0.5);
    for (const RtSharedPtr<IPathGeometry>& path : paths) {
        ASSERT_TRUE(path->IsValid());
        const PathLimitSamples r = SamplePathLimits(pair, *path, 50);
        ASSERT_TRUE(r.ok);
        for (const auto& [spans, provider] : {std::pair{&r.move, pair.move.Get()}, std::pair{&r.outer, pair.outer.Get()}})
            for (const LimitSpan& span : *spans) {
                const LimitBox fresh = IntersectLimitBoxes(FreshSampleBox(pair, provider, *path, span.s0),
                                                           FreshSampleBox(pair, provider, *path, span.s1));
                EXPECT_EQ(std::memcmp(&fresh, &span.box, sizeof(LimitBox)), 0) << span.s0 << " " << span.s1;
            }
    }
}

// Sampling into lists that already hold spans (a replan, an adoption) gives
// the spans fresh lists get, to the bit, nothing of the old ones left, and
// leaves the room a Resize would: the same allocation, none where the room
// suffices. Lists empty, shorter, as long and longer than the answer, with
// spare room and without; a path of pieces (its joints sampled) and a line.
TEST(SamplePathLimitsTest, SamplingIntoUsedListsGivesWhatFreshListsGet) {
    const RtSharedPtr<IPathGeometry> paths[] = {path_test::RoundedZigzag(5), path_test::Line(10.0)};
    const PathLimitPair pair = path_test::MakeLimits({0, 5, -3, 3, -10, 10}, kBox, 0.5);
    const LimitSpan stale{{-1, -2, -3, -4, -5, -6}, 7.0, 8.0};
    struct Start {
        uint64_t count;     // stale spans
        uint64_t capacity;  // room reserved beforehand (at least count)
    };
    for (const RtSharedPtr<IPathGeometry>& path : paths) {
        for (uint32_t requested : {50u, 15u}) {
            LimitSpanList move, outer;
            ASSERT_EQ(SamplePathLimitsInto(pair, *path, requested, move, outer), S_OK_);
            const uint64_t spans = move.Count();
            ASSERT_EQ(outer.Count(), spans);
            for (const Start start : {Start{0, 0}, {0, 4}, {3, 3}, {3, spans + 5}, {spans, spans},
                                      {spans + 9, spans + 9}, {spans - 1, spans - 1}, {1, 2 * spans + 1}}) {
                LimitSpanList lists[2];
                for (LimitSpanList& l : lists) {
                    l.Reserve(start.capacity);
                    for (uint64_t i = 0; i < start.count; ++i) l.PushBack(stale);
                }
                const uint64_t before = lists[0].Capacity();
                const uint64_t room = spans > before ? detail::GrownCapacity(detail::RtGrowth::Double, before, spans)
                                                     : before;
                ASSERT_EQ(SamplePathLimitsInto(pair, *path, requested, lists[0], lists[1]), S_OK_);
                for (const auto& [got, fresh] : {std::pair{&lists[0], &move}, {&lists[1], &outer}}) {
                    ASSERT_EQ(got->Count(), spans) << start.count << " " << start.capacity;
                    EXPECT_EQ(got->Capacity(), room) << start.count << " " << start.capacity;
                    EXPECT_EQ(std::memcmp(got->begin(), fresh->begin(), spans * sizeof(LimitSpan)), 0)
                        << start.count << " " << start.capacity;
                }
            }
        }
    }
}

// A path segment core holding one arc of the XY chart.
RtSharedPtr<PathSegmentCore> ArcCore(double cx, double cy, double radius, double from, double to) {
    RtSharedPtr<PathSegmentCore> core = MakePathSegmentCore(Descriptor(kMcsChartXY));
    HRESULT r = S_OK_;
    const double centre[2] = {cx, cy};
    CreateArcSegment(r, *core, centre, radius, from, to);
    EXPECT_EQ(r, S_OK_);
    return core;
}

RtSharedPtr<DynLimit> PathLimit(bool xyz, const LimitBox& box) {
    RtSharedPtr<DynLimit> p = xyz ? ConstructPathXYZDynLimit() : ConstructPathXYDynLimit();
    static_cast<PathDynLimit&>(*p).limits = box;
    return p;
}

// Path limits as both providers take their bounds from the state's frame and
// share the terms of one plane, without the jets: every span is still, to the
// bit, what the limits' own calls give on two fresh samples. Lines, a half
// circle, a line into a half circle, corners and a planar quintic; path limits
// of one plane and of two.
TEST(SamplePathLimitsTest, PathLimitsGiveTheBoxesOfTheirOwnCalls) {
    const RtSharedPtr<IPathGeometry> paths[] = {
        segments_test::LineCore(Descriptor(kMcsChartXY), {0, 0}, {8, 6}),
        ArcCore(8, 3, 3, -M_PI / 2, M_PI / 2),
        path_test::Line(10.0),
        path_test::Corner(1.0),
        path_test::RoundedZigzag(5),
        MakeShared<test_paths::AnalyticPath>(test_paths::ArcXY(8, 3, 3, -M_PI / 2, M_PI), McsChartType(512)),
        QuinticCore(Descriptor(kMcsChartXY), {0, 0}, {3, 0}, {0, -2}, {4, 3}, {0, 2}, {1, 0})};
    const LimitBox outer = {0, 5, -3, 3, -10, 10};
    const LimitBox move = {0, 2, -4, 4, -40, 40};
    for (const auto& [outerXyz, moveXyz] : {std::pair{false, false}, {true, false}, {true, true}}) {
        PathLimitPair pair;
        pair.outer = PathLimit(outerXyz, outer);
        pair.SetMoveLimits(PathLimit(moveXyz, move));
        for (const RtSharedPtr<IPathGeometry>& path : paths) {
            ASSERT_TRUE(path->IsValid());
            for (uint32_t requested : {50u, 15u}) {
                const PathLimitSamples r = SamplePathLimits(pair, *path, requested);
                ASSERT_TRUE(r.ok);
                for (const auto& [spans, provider] :
                     {std::pair{&r.move, pair.move.Get()}, std::pair{&r.outer, pair.outer.Get()}})
                    for (const LimitSpan& span : *spans) {
                        const LimitBox fresh = IntersectLimitBoxes(FreshSampleBox(pair, provider, *path, span.s0),
                                                                   FreshSampleBox(pair, provider, *path, span.s1));
                        EXPECT_EQ(std::memcmp(&fresh, &span.box, sizeof(LimitBox)), 0)
                            << span.s0 << " " << span.s1 << " planes " << outerXyz << moveXyz;
                    }
            }
        }
    }
}

// Forwards every call to a path, so that the sampler cannot tell it for a
// segment core.
class ForwardingPath final : public IPathGeometry {
public:
    explicit ForwardingPath(IPathGeometry& path) : path_(path) {}
    void Evaluate(double t, double* p, double* v, double* a, double* j) override { path_.Evaluate(t, p, v, a, j); }
    double GetLinearLength() override { return path_.GetLinearLength(); }
    double GetPathLength() override { return path_.GetPathLength(); }
    double LinearToPathLength(double s) override { return path_.LinearToPathLength(s); }
    double PathToLinearLength(double s) override { return path_.PathToLinearLength(s); }
    int GetLengthMetricKind() override { return path_.GetLengthMetricKind(); }
    bool IsValid() override { return path_.IsValid(); }
    int GetPathKind() override { return path_.GetPathKind(); }
    void ParameterAtLinearLength(HRESULT& r, double s, double& t) override { path_.ParameterAtLinearLength(r, s, t); }
    void ParameterAtPathLength(HRESULT& r, double s, double& t) override { path_.ParameterAtPathLength(r, s, t); }
    void LinearLengthAtParameter(HRESULT& r, double t, double& s) override { path_.LinearLengthAtParameter(r, t, s); }
    void PathLengthAtParameter(HRESULT& r, double t, double& s) override { path_.PathLengthAtParameter(r, t, s); }
    StateDescriptor GetStateDescriptor(double t) override { return path_.GetStateDescriptor(t); }
    bool HasUniformDescriptor() override { return path_.HasUniformDescriptor(); }
    bool CanFillPositionSet() override { return path_.CanFillPositionSet(); }
    void FillPositionSet(HRESULT& r, double t, PositionSet& set) override { path_.FillPositionSet(r, t, set); }
    uint64_t GetJointCount() override { return path_.GetJointCount(); }
    double GetJointPathLength(uint64_t index) override { return path_.GetJointPathLength(index); }

private:
    IPathGeometry& path_;
};

// A core with its position table built from a start set of `entries`
// entries: its own chart, then a second chart (XYZ).
RtSharedPtr<PathSegmentCore> SeededCore(RtSharedPtr<PathSegmentCore> core, const StateDescriptor& d, int entries) {
    PositionSet start;
    if (entries >= 1) {
        start.entries[0].chart = d.chart;
        start.entries[0].valueCount = d.chart->GetDofCount();
    }
    if (entries >= 2) {
        start.entries[1].chart = Descriptor(kMcsChartXYZ).chart;
        start.entries[1].valueCount = 3;
    }
    start.entryCount = uint64_t(entries);
    HRESULT r = S_OK_;
    core->BuildPositionTable(r, start, MakePositionTable());
    EXPECT_EQ(r, S_OK_);
    return core;
}

// A segment core whose every seed names its own chart (or none) skips the
// fill of each sample's set: the same spans to the bit as the route that
// fills the set at every sample, which a path the sampler cannot see into
// takes. Cores with seeds of their chart, of none, and with a second chart
// (the jets' route on both sides); path limits of one plane and of two, other
// providers beside them.
TEST(SamplePathLimitsTest, SegmentCoresWithSeedsGiveTheFilledRoutesSpans) {
    const StateDescriptor xy = Descriptor(kMcsChartXY);
    const StateDescriptor xyz = Descriptor(kMcsChartXYZ);
    const RtSharedPtr<PathSegmentCore> cores[] = {
        SeededCore(segments_test::LineCore(xy, {0, 0}, {8, 6}), xy, 1),
        SeededCore(ArcCore(8, 3, 3, -M_PI / 2, M_PI / 2), xy, 1),
        SeededCore(ArcCore(0, 0, 2, 0.3, -2.5), xy, 0),
        SeededCore(QuinticCore(xy, {0, 0}, {3, 0}, {0, -2}, {4, 3}, {0, 2}, {1, 0}), xy, 1),
        SeededCore(ArcCore(8, 3, 3, -M_PI / 2, M_PI / 2), xy, 2),
        SeededCore(segments_test::LineCore(xyz, {0, 0, 0}, {1, 2, 2}), xyz, 1),
        // Lines whose coordinates change sign on the way.
        SeededCore(segments_test::LineCore(xy, {-3, 2}, {5, -4}), xy, 1),
        SeededCore(segments_test::LineCore(xyz, {-1, 2, -0.0}, {2, -1, 4}), xyz, 0),
        // A line in polar coordinates: curved in space, its samples differ.
        SeededCore(segments_test::LineCore(Descriptor(kMcsChartRP), {1, 0}, {3, 2}), Descriptor(kMcsChartRP), 1),
        segments_test::LineCore(xy, {0, 0}, {8, 6})};
    const LimitBox outer = {0, 5, -3, 3, -10, 10};
    const LimitBox move = {0, 2, -4, 4, -40, 40};
    for (int pairing = 0; pairing < 4; ++pairing) {
        PathLimitPair pair;
        pair.outer = PathLimit(pairing >= 1, outer);
        pair.SetMoveLimits(pairing == 3 ? ConstructCartesianXYDynLimit() : PathLimit(pairing >= 2, move));
        for (const RtSharedPtr<PathSegmentCore>& core : cores) {
            ASSERT_TRUE(core->IsValid());
            ForwardingPath forwarded(*core);
            for (uint32_t requested : {50u, 15u}) {
                const PathLimitSamples direct = SamplePathLimits(pair, *core, requested);
                const PathLimitSamples filled = SamplePathLimits(pair, forwarded, requested);
                ASSERT_EQ(direct.ok, filled.ok) << pairing;
                EXPECT_EQ(direct.code, filled.code);
                for (const auto& [a, b] : {std::pair{&direct.move, &filled.move}, {&direct.outer, &filled.outer}}) {
                    ASSERT_EQ(a->Count(), b->Count());
                    EXPECT_EQ(std::memcmp(a->begin(), b->begin(), a->Count() * sizeof(LimitSpan)), 0)
                        << "pairing " << pairing << " samples " << requested;
                }
            }
        }
    }
}

RtSharedPtr<DynLimit> Contain(std::initializer_list<RtSharedPtr<DynLimit>> children) {
    RtSharedPtr<DynLimit> c = ConstructContainerDynLimit();
    for (const RtSharedPtr<DynLimit>& child : children) static_cast<ContainerDynLimit&>(*c).AddChild(child);
    return c;
}

// The group's pair: the axes' limits on the chart's coordinates (and on a
// second chart's, where given, and on an additional axis the path lacks,
// which stops it, where `stop`) outside, the element's path box in a
// container as the move limit.
RtSharedPtr<DynLimit> AxesLimits(const RtSharedPtr<CMcsChart>& chart, const RtSharedPtr<CMcsChart>& second,
                                 bool stop) {
    RtSharedPtr<DynLimit> c = ConstructCoordinatesDynLimit();
    auto& k = static_cast<CoordinatesDynLimit&>(*c);
    EXPECT_EQ(k.AddChart(chart), S_OK_);
    const LimitSet axes[3] = {{4, 20, 20, 200}, {3, 10, 30, 150}, {5, 25, 25, INFINITY}};
    EXPECT_EQ(k.SetChartLimits(chart, axes), S_OK_);
    if (second) {
        EXPECT_EQ(k.AddChart(second), S_OK_);
        const LimitSet more[3] = {{0.5, 2, 2, 20}, {0.7, 3, 3, 30}, {0.9, 4, 4, 40}};
        EXPECT_EQ(k.SetChartLimits(second, more), S_OK_);
    }
    if (stop) k.FindOrAdd({3, 0}).entry->limits = {1, 1, 1, 1};
    return c;
}

// The group's limits (coordinate limits outside, a container of one path box
// inside) are asked in one pass and through the box's terms, and a seeded
// core's sets are not filled: the same spans to the bit as the providers'
// own calls on filled sets, which nested containers, a fill of the owner's and
// a path the sampler cannot see into take. Lines, arcs and a quintic in XY and
// XYZ, seeds of the chart, of none and of a second chart; either plane of the
// box, a container of two, an outer path limit and a stopping axis.
TEST(SamplePathLimitsTest, GroupLimitsGiveTheGeneralRoutesSpans) {
    const StateDescriptor xy = Descriptor(kMcsChartXY);
    const StateDescriptor xyz = Descriptor(kMcsChartXYZ);
    struct Path {
        RtSharedPtr<PathSegmentCore> core;
        RtSharedPtr<CMcsChart> chart;
        RtSharedPtr<CMcsChart> second = {};  // the seeds' second chart
    };
    const Path paths[] = {
        {SeededCore(segments_test::LineCore(xy, {0, 0}, {10, 0}), xy, 1), xy.chart},
        {SeededCore(segments_test::LineCore(xy, {0, 0}, {8, -6}), xy, 1), xy.chart},
        {SeededCore(ArcCore(5, 10, 5, 0, M_PI), xy, 1), xy.chart},
        {SeededCore(ArcCore(0, 0, 2, 0.3, -2.5), xy, 0), xy.chart},
        {SeededCore(ArcCore(8, 3, 3, -M_PI / 2, M_PI / 2), xy, 2), xy.chart, xyz.chart},
        {SeededCore(QuinticCore(xy, {0, 0}, {3, 0}, {0, -2}, {4, 3}, {0, 2}, {1, 0}), xy, 1), xy.chart},
        {SeededCore(segments_test::LineCore(xyz, {0, 0, 0}, {1, 2, 2}), xyz, 1), xyz.chart},
        // Lines whose coordinates change sign on the way.
        {SeededCore(segments_test::LineCore(xy, {-3, 2}, {5, -4}), xy, 1), xy.chart},
        {SeededCore(segments_test::LineCore(xy, {-0.0, 6}, {7, -0.0}), xy, 0), xy.chart},
        {SeededCore(segments_test::LineCore(xyz, {-1, 2, -0.0}, {2, -1, 4}), xyz, 1), xyz.chart},
        {segments_test::LineCore(xy, {0, 0}, {8, 6}), xy.chart}};
    const LimitBox box = {0, 2, -4, 4, -40, 40};
    struct Pairing {
        int outer;  // 0 the axes, 1 the axes with a stopping entry, 2 a path limit
        int move;   // 0 XYZ box, 1 XY box, 2 XYZ box beside an XY box
    };
    for (const Pairing p : {Pairing{0, 0}, {0, 1}, {1, 0}, {0, 2}, {2, 0}}) {
        for (const Path& path : paths) {
            ASSERT_TRUE(path.core->IsValid());
            const RtSharedPtr<DynLimit> outer =
                p.outer == 2 ? PathLimit(true, {0, 5, -3, 3, -10, 10}) : AxesLimits(path.chart, path.second, p.outer == 1);
            const RtSharedPtr<DynLimit> inner = PathLimit(p.move != 1, box);
            const RtSharedPtr<DynLimit> move =
                p.move == 2 ? Contain({inner, PathLimit(false, {0, 3, -2, 5, -30, 30})}) : Contain({inner});
            PathLimitPair group;
            group.outer = outer;
            group.SetMoveLimits(RtSharedPtr<DynLimit>(move));
            PathLimitPair general;
            general.outer = Contain({outer});
            general.SetMoveLimits(Contain({move}));
            general.fill = [](const CMotionState& state, const PositionSet& set, JetSet& jets) {
                return FillConstraintStateFromChart(state, set, jets);
            };
            ASSERT_EQ(group.flags, general.flags);
            ForwardingPath forwarded(*path.core);
            for (uint32_t requested : {50u, 15u}) {
                const PathLimitSamples direct = SamplePathLimits(group, *path.core, requested);
                const PathLimitSamples reference = SamplePathLimits(general, forwarded, requested);
                ASSERT_EQ(direct.ok, reference.ok);
                EXPECT_EQ(direct.code, reference.code);
                for (const auto& [a, b] :
                     {std::pair{&direct.move, &reference.move}, {&direct.outer, &reference.outer}}) {
                    ASSERT_EQ(a->Count(), b->Count());
                    EXPECT_EQ(std::memcmp(a->begin(), b->begin(), a->Count() * sizeof(LimitSpan)), 0)
                        << "pairing " << p.outer << p.move << " samples " << requested;
                }
            }
        }
    }
}

// The jets of a fresh sample at s (the chart fill, as the sampler's).
void FreshJets(IPathGeometry& path, double s, JetSet& jets) {
    HRESULT r = S_OK_;
    double u = 0;
    path.ParameterAtPathLength(r, s, u);
    EXPECT_EQ(r, S_OK_);
    CMotionState state;
    EvaluateAtPathLength(path, r, s, state, 3);
    EXPECT_GE(r, 0);
    PositionSet set;
    if (path.CanFillPositionSet()) path.FillPositionSet(r, u, set);
    EXPECT_EQ(FillConstraintStateFromChart(state, set, jets), S_OK_);
}

// The group example's axes (200 / 2000 / 20000) outside, its path box
// (100 / 1000 / 10000) in a container inside: on arcs whose curve terms
// scale the box, every launch span's speed keeps the axes at both its ends
// with the span's acceleration and jerk, and lies within a 127th of the
// highest speed that does, found by bisection on each end's own box from
// fresh samples. Radii 2, 5 and 8; plan samples and a refined count.
TEST(SamplePathLimitsTest, LaunchBoxesTakeTheirHighestKeptSpeed) {
    const StateDescriptor xy = Descriptor(kMcsChartXY);
    RtSharedPtr<DynLimit> axes = ConstructCoordinatesDynLimit();
    auto& k = static_cast<CoordinatesDynLimit&>(*axes);
    ASSERT_EQ(k.AddChart(xy.chart), S_OK_);
    const LimitSet limits[2] = {{200, 2000, 2000, 20000}, {200, 2000, 2000, 20000}};
    ASSERT_EQ(k.SetChartLimits(xy.chart, limits), S_OK_);
    const RtSharedPtr<DynLimit> move = Contain({PathLimit(true, {0, 100, -1000, 1000, -10000, 10000})});
    PathLimitPair pair;
    pair.outer = axes;
    pair.SetMoveLimits(RtSharedPtr<DynLimit>(move));
    const RtSharedPtr<PathSegmentCore> arcs[] = {SeededCore(ArcCore(5, 10, 5, 0, M_PI), xy, 1),
                                                 SeededCore(ArcCore(0, 0, 2, 0.3, -2.5), xy, 1),
                                                 SeededCore(ArcCore(0, 0, 8, -1.0, 1.5), xy, 1)};
    int launched = 0;
    for (const RtSharedPtr<PathSegmentCore>& arc : arcs) {
        for (uint32_t requested : {50u, 17u}) {
            const PathLimitSamples r = SamplePathLimits(pair, *arc, requested, true);
            ASSERT_TRUE(r.ok);
            ASSERT_EQ(r.launch.Count(), r.move.Count());
            for (uint64_t i = 0; i < r.launch.Count(); ++i) {
                const LimitSpan& span = r.launch[i];
                double highest = INFINITY, bothSpeed = INFINITY;
                for (const double s : {span.s0, span.s1}) {
                    JetSet jets;
                    FreshJets(*arc, s, jets);
                    // The launch box's speed keeps the axes here with its
                    // acceleration and jerk.
                    EXPECT_GE(k.MotionScaleOfBox(jets, span.box), 1.0) << s;
                    const LimitBox both = IntersectLimitBoxes(FreshSampleBox(pair, axes.Get(), *arc, s),
                                                              FreshSampleBox(pair, move.Get(), *arc, s));
                    bothSpeed = std::fmin(bothSpeed, both.vmax);
                    auto keeps = [&](double v) {
                        return k.MotionScaleOfBox(jets, {both.vmin, v, both.amin, both.amax, both.jmin, both.jmax}) >=
                               1.0;
                    };
                    // Where both boxes keep the axes the sample takes them.
                    if (keeps(both.vmax)) {
                        highest = std::fmin(highest, both.vmax);
                        continue;
                    }
                    double lo = 0, hi = both.vmax;
                    for (int n = 0; n < 60; ++n) (keeps(0.5 * (lo + hi)) ? lo : hi) = 0.5 * (lo + hi);
                    highest = std::fmin(highest, lo);
                }
                if (span.box.vmax < bothSpeed) ++launched;
                EXPECT_LE(span.box.vmax, highest * (1 + 1e-12)) << span.s0;
                EXPECT_GE(span.box.vmax, highest - span.box.vmax / 127 - 1e-9) << span.s0 << " " << requested;
            }
        }
    }
    EXPECT_GT(launched, 50);
}

// The intersection is the library's fmax and fmin to the bit, signed zeros,
// infinities and a NaN beside a number included, whichever operand comes first.
TEST(IntersectLimitBoxesTest, BoundsAreTheLibraryMaxAndMinToTheBit) {
    // Through volatile pointers, so that the compiler folds none of them.
    double (*volatile libMax)(double, double) = std::fmax;
    double (*volatile libMin)(double, double) = std::fmin;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {0.0, -0.0, 1.0, -1.0, 4.9e-324, -4.9e-324, 1.23456e99, -1.23456e99,
                             INFINITY, -INFINITY, nan, -nan, 2.5, 2.5000000000000004};
    auto bits = [](double x) { return std::bit_cast<uint64_t>(x); };
    for (const double a : values)
        for (const double b : values) {
            const LimitBox x{a, a, a, a, a, a}, y{b, b, b, b, b, b};
            const LimitBox r = IntersectLimitBoxes(x, y);
            if (std::isnan(a) && std::isnan(b)) {
                // Of two NaNs a NaN; which one is the compiler's to choose.
                for (const double bound : {r.vmin, r.vmax, r.amin, r.amax, r.jmin, r.jmax}) EXPECT_TRUE(std::isnan(bound));
                continue;
            }
            const uint64_t high = bits(libMax(a, b)), low = bits(libMin(a, b));
            for (const double lower : {r.vmin, r.amin, r.jmin}) EXPECT_EQ(bits(lower), high) << a << " " << b;
            for (const double upper : {r.vmax, r.amax, r.jmax}) EXPECT_EQ(bits(upper), low) << a << " " << b;
        }
}

TEST(SegmentLimitBoxTest, StopLimitsWidenTheMoveBoxInsideTheOuterBox) {
    PathLimitTable table;
    table.move.PushBack({{0, 2, -4, 4, -8, 8}, 0.0, 5.0});
    table.outer.PushBack({{0, 10, -3, 10, -100, 100}, 0.0, 5.0});
    auto expect = [](const LimitBox& b, const LimitBox& e) {
        EXPECT_DOUBLE_EQ(b.vmin, e.vmin);
        EXPECT_DOUBLE_EQ(b.vmax, e.vmax);
        EXPECT_DOUBLE_EQ(b.amin, e.amin);
        EXPECT_DOUBLE_EQ(b.amax, e.amax);
        EXPECT_DOUBLE_EQ(b.jmin, e.jmin);
        EXPECT_DOUBLE_EQ(b.jmax, e.jmax);
    };
    expect(GetSegmentLimitBox(table, 0, 5, kMaximumMarker, 5.0, 0.5), {0, 1, -0.75, 1, -1, 1});
    expect(GetSegmentLimitBox(table, 0, 5, kIgnoreMarker, kIgnoreMarker, 1.0), {0, 2, -3, 4, -100, 100});
    // The no-value marker changes nothing: -4 becomes -3 in the outer box.
    expect(GetSegmentLimitBox(table, 0, 5, kNoValueMarker, kNoValueMarker, 1.0), {0, 2, -3, 4, -8, 8});
    expect(GetSegmentLimitBox(table, 0, 5, -50.0, 20.0, 1.0), {0, 2, -3, 4, -20, 20});
}

LimitSpanList RandomSpans(std::mt19937& rng, int n, bool equalSpeeds) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    LimitSpanList spans;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
        const double len = 0.1 + u(rng);
        const double v = equalSpeeds ? 3.0 : 0.5 + 3.0 * u(rng);
        spans.PushBack({{0.0, v, -1.0 - u(rng), 1.0 + u(rng), -5.0 - u(rng), 5.0 + u(rng)}, s, s + len});
        s += len;
    }
    return spans;
}

TEST(MergeLimitSpansTest, EqualSpeedsMergeIntoOneSpan) {
    std::mt19937 rng(7);
    const LimitSpanList spans = RandomSpans(rng, 30, true);
    for (uint64_t m : {1ull, 2ull, 5ull, 40ull}) {
        const LimitSpanList merged = MergeLimitSpans(spans, m, 1e-6);
        ASSERT_EQ(merged.Count(), 1u) << m;
        EXPECT_EQ(merged[0].s0, 0.0);
        EXPECT_EQ(merged[0].s1, spans.Back().s1);
    }
}

TEST(MergeLimitSpansTest, SegmentsCoverTheSpansAndBoundEachOne) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        const LimitSpanList spans = RandomSpans(rng, 2 + trial, false);
        const uint64_t m = 1 + trial % 6;
        const LimitSpanList merged = MergeLimitSpans(spans, m, 1e-6);
        ASSERT_GE(merged.Count(), 1u);
        EXPECT_LE(merged.Count(), m);
        ExpectContiguous(merged, spans.Back().s1);
        // Brute force: every input span lies in one segment whose box the
        // span's box holds.
        for (const LimitSpan& s : spans) {
            const double mid = 0.5 * (s.s0 + s.s1);
            int found = 0;
            for (const LimitSpan& g : merged) {
                if (!(g.s0 <= mid && mid < g.s1)) continue;
                ++found;
                EXPECT_LE(s.s0, g.s1);
                EXPECT_TRUE(g.s0 == s.s0 || g.s0 < s.s0);
                EXPECT_LE(g.box.vmax, s.box.vmax);
                EXPECT_LE(g.box.amax, s.box.amax);
                EXPECT_GE(g.box.amin, s.box.amin);
                EXPECT_GE(g.box.jmin, s.box.jmin);
                EXPECT_LE(g.box.jmax, s.box.jmax);
            }
            EXPECT_EQ(found, 1);
        }
        // Boundaries stay on span boundaries, and each box is the
        // intersection of the spans the segment covers.
        for (const LimitSpan& g : merged) {
            bool onBoundary = false;
            LimitBox all{-INFINITY, INFINITY, -INFINITY, INFINITY, -INFINITY, INFINITY};
            for (const LimitSpan& s : spans) {
                onBoundary |= s.s0 == g.s0;
                if (s.s0 >= g.s0 && s.s1 <= g.s1) all = IntersectLimitBoxes(all, s.box);
            }
            EXPECT_TRUE(onBoundary);
            EXPECT_EQ(g.box.vmax, all.vmax);
            EXPECT_EQ(g.box.amin, all.amin);
            EXPECT_EQ(g.box.jmax, all.jmax);
        }
    }
}

// Segment boxes joined from the boxes they are made of: each merged
// segment's box is, to the bit, the intersection of the spans it covers
// folded in their order (signed zeros kept, of equal bounds the later);
// there are never more segments than asked for, no two neighbours keep the
// same speed (such a merge costs nothing), and where every merge costs more
// than the tolerance and the count allows all spans, nothing is merged.
// Speeds from a few values (plateaus, equal costs, look-ahead past a slower
// span), the other bounds from values with signed zeros among them, and a
// NaN.
TEST(MergeLimitSpansTest, JoinedBoxesAreTheFoldOfTheirSpansToTheBit) {
    std::mt19937 rng(23);
    const double speeds[] = {0.5, 1.0, 1.0, 2.0, 3.0, 0.75};
    const double lows[] = {-0.0, 0.0, -1.0, -2.0, -0.0};
    const double highs[] = {0.0, -0.0, 1.0, 2.0, 0.0};
    for (int trial = 0; trial < 120; ++trial) {
        const int n = 2 + trial % 60;
        LimitSpanList spans;
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            const double len = trial % 3 == 0 ? 1.0 : 0.1 + std::uniform_real_distribution<double>(0.0, 1.0)(rng);
            auto pick = [&](const auto& values) { return values[rng() % std::size(values)]; };
            spans.PushBack({{pick(lows), pick(speeds), pick(lows), pick(highs), pick(lows), pick(highs)}, s, s + len});
            s += len;
        }
        const bool withNan = trial % 10 == 9;
        if (withNan) spans[uint64_t(n / 2)].box.amax = std::nan("");
        for (uint64_t m : {2ull, 3ull, 5ull, 12ull}) {
            const LimitSpanList merged = MergeLimitSpans(spans, m, trial % 2 ? 1e-6 : 0.0);
            SCOPED_TRACE(testing::Message() << "trial " << trial << ", at most " << m);
            ASSERT_GE(merged.Count(), 1u);
            EXPECT_LE(merged.Count(), m);
            EXPECT_EQ(merged[0].s0, spans[0].s0);
            EXPECT_EQ(merged[merged.Count() - 1].s1, spans[spans.Count() - 1].s1);
            uint64_t next = 0;
            for (uint64_t g = 0; g < merged.Count(); ++g) {
                // The spans it covers, in order, from where the last ended.
                ASSERT_LT(next, spans.Count());
                ASSERT_EQ(merged[g].s0, spans[next].s0);
                LimitBox fold = spans[next].box;
                for (++next; next < spans.Count() && spans[next].s1 <= merged[g].s1; ++next)
                    fold = IntersectLimitBoxes(fold, spans[next].box);
                EXPECT_EQ(merged[g].s1, spans[next - 1].s1);
                EXPECT_EQ(std::memcmp(&merged[g].box, &fold, sizeof(LimitBox)), 0) << "segment " << g;
                if (g > 0 && !withNan) {
                    EXPECT_NE(merged[g].box.vmax, merged[g - 1].box.vmax) << "segment " << g;
                }
            }
            EXPECT_EQ(next, spans.Count());
        }
    }
    // Alternating speeds whose every merge costs time: with room for all,
    // the spans stay as they are.
    LimitSpanList alternating;
    for (int i = 0; i < 9; ++i)
        alternating.PushBack({{0, i % 2 ? 1.0 : 2.0, -1, 1, -10, 10}, double(i), double(i + 1)});
    const LimitSpanList kept = MergeLimitSpans(alternating, 9, 0.0);
    ASSERT_EQ(kept.Count(), 9u);
    for (uint64_t i = 0; i < 9; ++i) EXPECT_EQ(std::memcmp(&kept[i], &alternating[i], sizeof(LimitSpan)), 0);
}

TEST(LimitTableTest, RangesTrimsAndLookups) {
    PathLimitTable t;
    const double v[4] = {4, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        t.move.PushBack({{0, v[i], -1, 1, -1, 1}, double(i), double(i + 1)});
        t.outer.PushBack({{0, 10, -0.5, 10, -10, 10}, double(i), double(i + 1)});
    }
    EXPECT_EQ(FindSpanAfterLength(t, 0.0), 0u);
    EXPECT_EQ(FindSpanAfterLength(t, 1.0), 1u);
    EXPECT_EQ(FindSpanAfterLength(t, 3.5), 3u);
    EXPECT_EQ(FindSpanAfterLength(t, 4.0), 4u);
    EXPECT_EQ(IntersectLimitsOverRange(t, 0.0, 1.0, true, false).vmax, 4);
    EXPECT_EQ(IntersectLimitsOverRange(t, 0.0, 2.0, true, false).vmax, 1);
    EXPECT_EQ(IntersectLimitsOverRange(t, 2.0, 4.0, true, true).vmax, 2);
    EXPECT_EQ(IntersectLimitsOverRange(t, 2.0, 4.0, true, true).amin, -0.5);
    EXPECT_EQ(IntersectLimitsOverRange(t, 2.5, 3.0, false, true).vmax, 10);
    TrimLimitTable(t, 1.5, 3.5);
    ASSERT_EQ(t.move.Count(), 3u);
    ASSERT_EQ(t.outer.Count(), 3u);
    EXPECT_EQ(t.move[0].s0, 0.0);
    EXPECT_EQ(t.move[0].s1, 0.5);
    EXPECT_EQ(t.move[0].box.vmax, 1);
    EXPECT_EQ(t.move[2].s1, 2.0);
    EXPECT_EQ(t.outer[2].s1, 2.0);
    EXPECT_EQ(t.move[2].box.vmax, 2);
}

}  // namespace path_limits_test
}  // namespace
