// The track path: its build refusals, footprint entities, corridor against
// a brute-force point test, part frames and shifts, zones, the link node
// and the geometry joins of the part-position links.
#include "planar/environment/tracks/track_path.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/low_dof_charts.h"
#include "geometry/2d/paths/swept_track_body.h"
#include "geometry/type_codes.h"
#include "math/frames/frame_algebra.h"
#include "motion/paths/derived_paths.h"
#include "planar/environment/tracks/tracks_test_support.h"

namespace {
namespace track_path_test {

using namespace tracks_test;

const double kU = 0.5 * std::sqrt(2.0 * 155.0 * 155.0);

bool Covers(const TrackPath& t, double x, double y) {
    RtSharedPtr<CPoint2D> p = MakeSharedInPlace<CPoint2D>(x, y);
    return t.footprint->Intersects(*p);
}

const CDisc2D* Cap(const TrackPath& t, uint32_t id) {
    RtSharedPtr<CEntity2D> e = t.footprint->GetEntity(id);
    return e && e->GetTypeId() == geometry_type::kDisc2D ? static_cast<const CDisc2D*>(e.Get()) : nullptr;
}

Curve Straight(double L) { return Curve{{0, 0}, 0.0, {{L, 0.0}}}; }

// A path segment without a finite length.
class NanLengthPath final : public IPathGeometry {
public:
    void Evaluate(double, double*, double*, double*, double*) override {}
    double GetLinearLength() override { return NAN; }
    double GetPathLength() override { return NAN; }
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& r, double, double& t) override { r = S_OK_, t = 0; }
    void ParameterAtPathLength(HRESULT& r, double, double& t) override { r = S_OK_, t = 0; }
    void LinearLengthAtParameter(HRESULT& r, double, double& s) override { r = S_OK_, s = 0; }
    void PathLengthAtParameter(HRESULT& r, double, double& s) override { r = S_OK_, s = 0; }
    StateDescriptor GetStateDescriptor(double) override { return MakeStateDescriptor(kMcsChartXYC, 0); }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& r, double, PositionSet&) override { r = kHrPathNotImplemented; }
};

TEST(TrackPathBuild, GeometryWithoutFiniteLengthIsRefusedAndChangesNothing) {
    RtSharedPtr<TrackPath> t = MakeTrackPath(Straight(1000));
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    const CCompositeBody2D* footprint = t->footprint.Get();
    const uint64_t samples = t->samples.Count();
    const IPathGeometry* global = t->globalGeometry.Get();
    RtSharedPtr<CPathSequence> empty = MakeSharedInPlace<CPathSequence>();
    RtSharedPtr<CPathSequence> point = MakeSharedInPlace<CPathSequence>();
    CMotionState s;
    const double p[2] = {5, 5};
    MakePlanarPoseMotionState(s, p, 0.0);
    HRESULT r;
    point->AppendLine(r, s, s);
    ASSERT_TRUE(point->HasStartState());
    RtSharedPtr<CPathSequence> nan = MakeSharedInPlace<CPathSequence>();
    nan->AppendSegment(r, RtSharedPtr<IPathGeometry>(MakeSharedInPlace<NanLengthPath>()));
    ASSERT_EQ(r, S_OK_);
    for (const auto& g : {empty, point, nan}) {
        t->geometry = g;
        t->startZoneLength = 77;
        EXPECT_EQ(t->BuildTrackPath({}, {}, 1e-4), kErrTrackWithoutLength);
        EXPECT_EQ(t->footprint.Get(), footprint);
        EXPECT_EQ(t->globalGeometry.Get(), global);
        EXPECT_EQ(t->samples.Count(), samples);
        EXPECT_EQ(t->startZoneLength, 77);
    }
}

TEST(TrackPathBuild, OpenStraightTrackHasCapsThenBandAndItsCorridor) {
    RtSharedPtr<TrackPath> t = MakeTrackPath(Straight(1000));
    EXPECT_NEAR(t->HalfDiagonal(), 109.6015511, 1e-7);
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    ASSERT_EQ(t->footprint->ChildCount(), 3u);
    const CDisc2D* start = Cap(*t, 1);
    const CDisc2D* end = Cap(*t, 2);
    ASSERT_TRUE(start && end);
    EXPECT_NEAR(start->radius, 109.6015511, 1e-7);
    EXPECT_NEAR(end->radius, 109.6015511, 1e-7);
    EXPECT_NEAR(start->GetGlobalPose().x, 0.0, 1e-9);
    EXPECT_NEAR(end->GetGlobalPose().x, 1000.0, 1e-9);
    EXPECT_NEAR(end->GetGlobalPose().y, 0.0, 1e-9);
    EXPECT_EQ(t->footprint->GetEntity(3)->GetTypeId(), geometry_type::kSweptTrackBody2D);
    // The corridor: every point within u of the track and between its ends,
    // none further out (a margin of 1e-6 on either side of the border).
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> ux(0.0, 1000.0), uy(-200.0, 200.0);
    for (int i = 0; i < 300; ++i) {
        const double x = ux(rng), y = uy(rng);
        if (std::fabs(std::fabs(y) - kU) < 1e-6) continue;
        EXPECT_EQ(Covers(*t, x, y), std::fabs(y) < kU) << x << " " << y;
    }
    // One element: its samples from 0 to the length; no curvature.
    EXPECT_EQ(t->sampleLengths[0], 0.0);
    EXPECT_NEAR(t->sampleLengths.Back(), 1000.0, 1e-9);
    ASSERT_EQ(t->curvatureSections.Count(), 1u);
    // Only itself in the lists: no zones.
    EXPECT_EQ(t->startZoneLength, 0.0);
    EXPECT_EQ(t->endZoneLength, 0.0);
}

TEST(TrackPathBuild, ClosedLoopHasTheBandAlone) {
    const double R = 500;
    Curve circle{{0, -R}, 0.0, {}};
    for (int i = 0; i < 4; ++i) circle.pieces.push_back({R * kPi / 2, 1.0 / R});
    RtSharedPtr<TrackPath> t = MakeTrackPath(circle);
    t->geometry->closedLoop = 1;
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    ASSERT_EQ(t->footprint->ChildCount(), 1u);
    EXPECT_EQ(t->footprint->GetEntity(1)->GetTypeId(), geometry_type::kSweptTrackBody2D);
    // The annulus R +- u, away from its borders by more than the chord sag
    // of the coarse samples.
    double sag = 0;
    for (uint64_t i = 0; i + 1 < t->sampleLengths.Count(); ++i) {
        const double turn = (t->sampleLengths[i + 1] - t->sampleLengths[i]) / R;
        sag = std::fmax(sag, (R + kU) * (1 - std::cos(turn / 2)));
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> ua(0.0, 2 * kPi), ur(R - 2 * kU, R + 2 * kU);
    for (int i = 0; i < 300; ++i) {
        const double a = ua(rng), r = ur(rng);
        if (std::fabs(r - (R + kU)) <= sag + 1e-6 || std::fabs(r - (R - kU)) <= sag + 1e-6) continue;
        EXPECT_EQ(Covers(*t, r * std::cos(a), r * std::sin(a)), std::fabs(r - R) < kU) << a << " " << r;
    }
}

// The corridor against the closed-form centre line over seeded arcs (radius
// 200 to 5000, half width u 50 to 150, either sense) and lines: every point
// within u of the centre line between the ends is inside, and no edge point
// of the band (its vertices and the middles of its edges) lies farther than
// u + 0.02 from it.
TEST(TrackPathBuild, TheCorridorCoversEveryPointWithinUOfTheCentreLine) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> radius(200.0, 5000.0), half(50.0, 150.0), turn(0.2, 1.5 * kPi),
        heading(-kPi, kPi), unit(0.0, 1.0), length(100.0, 3000.0);
    for (int i = 0; i < 24; ++i) {
        const bool line = i % 4 == 3;
        const double R = radius(rng), u = half(rng), h0 = heading(rng);
        const double k = line ? 0.0 : (i % 2 ? 1.0 : -1.0) / R;
        const double L = line ? length(rng) : turn(rng) * R;
        const Curve c{{unit(rng) * 100.0, unit(rng) * 100.0}, h0, {{L, k}}};
        SCOPED_TRACE(::testing::Message() << "case " << i << " R " << (line ? INFINITY : R) << " u " << u << " L " << L);
        RtSharedPtr<TrackPath> t = MakeTrackPath(c);
        t->moverWidth = t->moverHeight = u * std::sqrt(2.0);
        ASSERT_NEAR(t->HalfDiagonal(), u, 1e-9);
        ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
        const RtSharedPtr<CEntity2D> e = t->footprint->GetEntity(3);
        ASSERT_TRUE(e && e->GetTypeId() == geometry_type::kSweptTrackBody2D);
        const CSweptTrackBody& band = static_cast<const CSweptTrackBody&>(*e);
        // The centre line in closed form: the point and normal at s, and a
        // point's distance from it.
        const Vec2 centre{c.p0.x - std::sin(h0) / (k == 0.0 ? 1.0 : k), c.p0.y + std::cos(h0) / (k == 0.0 ? 1.0 : k)};
        auto FromCentreLine = [&](Vec2 p) {
            if (k == 0.0) return std::fabs(-(p.x - c.p0.x) * std::sin(h0) + (p.y - c.p0.y) * std::cos(h0));
            return std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - R);
        };
        for (int j = 0; j < 400; ++j) {
            const double sAt = j < 4 ? (j % 2) * L : unit(rng) * L;
            const double d = j < 4 ? (j < 2 ? u : -u) : (2.0 * unit(rng) - 1.0) * u;
            const Vec2 q = c.At(sAt);
            const double h = h0 + k * sAt;
            const RtSharedPtr<CPoint2D> p = MakeSharedInPlace<CPoint2D>(q.x - d * std::sin(h), q.y + d * std::cos(h));
            ASSERT_LE(band.Distance(*p), 1e-9) << "s " << sAt << " d " << d;
        }
        // The band's edges: straight between the vertices of one offset.
        double farthest = 0.0;
        auto Vertex = [&](uint64_t pose, double o) {
            const FrameState2D& f = band.poses[pose];
            const double hh = SweptPoseHeading(f);
            return Vec2{f.x - o * std::sin(hh), f.y + o * std::cos(hh)};
        };
        for (uint64_t n = 0; n < band.poses.Count(); ++n) {
            for (const Vec2& o : band.offsets) {
                const Vec2 a = Vertex(n, o.y);
                farthest = std::fmax(farthest, FromCentreLine(a));
                if (n + 1 == band.poses.Count()) continue;
                const Vec2 b = Vertex(n + 1, o.y);
                farthest = std::fmax(farthest, FromCentreLine({0.5 * (a.x + b.x), 0.5 * (a.y + b.y)}));
            }
        }
        EXPECT_LE(farthest, u + 0.02);
        // The lengths' own samples stay as they were sampled.
        EXPECT_NEAR(t->sampleLengths.Back(), L, 1e-9);
    }
}

// EvaluatePose2DAtLinearLength and EvaluateFrameAtLinearLength take a
// direct route on the XYC chart; they must give the motion state's answer
// (EvaluateAtLinearLength, then GetFrameState2D or its frame) bit for bit,
// codes included: on sequences of lines and
// arcs whose orientation turns or not, translated and reversed, at joints,
// ends and lengths outside, and on charts with a base frame, a tool frame
// or both (the frame conversion then needs the adapter's route); the point
// alone is the pose's x and y, the origin's motion alone the frame's.
TEST(TrackPathBuild, PlanarPosesAreTheMotionStatesBitForBit) {
    std::mt19937 rng(178);
    std::uniform_real_distribution<double> unit(0.0, 1.0), length(1.0, 3000.0), radius(100.0, 5000.0),
        angle(-kPi, kPi);
    const double headings[] = {0.0, kPi / 2, kPi, -kPi / 2, -0.0};
    for (int i = 0; i < 60; ++i) {
        RtSharedPtr<CPathSequence> seq = MakeSharedInPlace<CPathSequence>();
        Vec2 q{unit(rng) * 200.0 - 100.0, i % 7 == 0 ? 0.0 : unit(rng) * 200.0 - 100.0};
        double h = i < 10 ? headings[i % 5] : angle(rng);
        // Orientation: zero, constant or turning with the element.
        const int turning = i % 3;
        double c = turning == 0 ? 0.0 : angle(rng);
        std::vector<double> joints{0.0};
        const int n = 1 + i % 4;
        for (int e = 0; e < n; ++e) {
            const Vec2 a = q;
            const double ca = c;
            if (turning == 2) c += 0.5 * angle(rng);
            HRESULT r = S_OK_;
            CPathSequence one;
            const Piece p{length(rng), (e + i) % 2 ? 0.0 : (unit(rng) < 0.5 ? 1.0 : -1.0) / radius(rng)};
            const double ha = h;
            Curve::Advance(p, p.length, q, h);
            if (p.curvature == 0.0) {
                CMotionState sa, sb;
                const double pa[2] = {a.x, a.y}, pb[2] = {q.x, q.y};
                MakePlanarPoseMotionState(sa, pa, ca);
                MakePlanarPoseMotionState(sb, pb, c);
                one.AppendLine(r, sa, sb);
            } else {
                const double rad = 1.0 / p.curvature;
                const Vec2 m{a.x - rad * std::sin(ha), a.y + rad * std::cos(ha)};
                one.AppendArc(r, a, q, ca, c, m, p.curvature < 0);
            }
            ASSERT_EQ(r, S_OK_);
            ASSERT_EQ(one.SegmentCount(), 1u);
            seq->AppendSegment(r, one.Segment(0));
            ASSERT_EQ(r, S_OK_);
            joints.push_back(seq->GetLinearLength());
        }
        // Every fourth case from 3 on: base (1), tool (2) or both (3) on each
        // element's chart, turned about z and shifted.
        if (const int frames = i % 4 == 3 ? 1 + (i / 4) % 3 : 0) {
            for (uint64_t e = 0; e < seq->SegmentCount(); ++e) {
                auto* xyc = dynamic_cast<CMcsChartXYC*>(seq->Segment(e)->GetStateDescriptor(0.5).chart.Get());
                ASSERT_NE(xyc, nullptr);
                const double turn = angle(rng);
                Frame3x4 f = kIdentityFrame;
                f.R = {{std::cos(turn), std::sin(turn), 0.0, -std::sin(turn), std::cos(turn), 0.0, 0.0, 0.0, 1.0}};
                f.t = {unit(rng) * 50.0, unit(rng) * 50.0, 0.0};
                if (frames & 1) xyc->left = {f, 1};
                if (frames & 2) xyc->right = {f, 1};
            }
        }
        const double offset[3] = {unit(rng) * 1000.0, -unit(rng) * 1000.0, 0.0};
        const RtSharedPtr<IPathGeometry> paths[] = {
            RtSharedPtr<IPathGeometry>(seq),
            RtSharedPtr<IPathGeometry>(MakeSharedInPlace<CTranslatedPath>(RtSharedPtr<IPathGeometry>(seq), offset)),
            RtSharedPtr<IPathGeometry>(MakeSharedInPlace<CReversedPath>(RtSharedPtr<IPathGeometry>(seq)))};
        const double L = seq->GetLinearLength();
        for (const RtSharedPtr<IPathGeometry>& path : paths) {
            std::vector<double> at = joints;
            for (int k = 0; k < 40; ++k) at.push_back(unit(rng) * L);
            at.insert(at.end(), {-1.0, -1e-9, std::nextafter(L, 2 * L), L + 1e-6, L + 1.0, 2 * L});
            for (double s : at)
                for (int order = 0; order <= 1; ++order) {
                    SCOPED_TRACE(::testing::Message() << "case " << i << " s " << s << " order " << order);
                    HRESULT general = S_OK_, direct = S_OK_;
                    CMotionState state;
                    EvaluateAtLinearLength(*path, general, s, state, order);
                    FrameState2D want{}, got{};
                    std::memset(&want, 0x5a, sizeof(want));
                    std::memset(&got, 0x5a, sizeof(got));
                    if (Succeeded(general)) want = GetFrameState2D(state, order);
                    EvaluatePose2DAtLinearLength(*path, direct, s, got, order);
                    ASSERT_EQ(direct, general);
                    if (order == 0) {
                        // The point alone: the pose's x and y, untouched on failure.
                        HRESULT alone = S_OK_;
                        Vec2 p{0.25, -0.25};
                        EvaluatePoint2DAtLinearLength(*path, alone, s, p);
                        ASSERT_EQ(alone, general);
                        const Vec2 want2 = Succeeded(general) ? Vec2{want.x, want.y} : Vec2{0.25, -0.25};
                        ASSERT_EQ(std::memcmp(&p, &want2, sizeof(p)), 0) << p.x << " " << want2.x;
                    }
                    ASSERT_EQ(std::memcmp(&got, &want, sizeof(got)), 0)
                        << got.x << " " << want.x << " " << got.y << " " << want.y << " " << got.s << " " << want.s
                        << " " << got.c << " " << want.c << " " << got.vx << " " << want.vx << " " << got.vy << " "
                        << want.vy << " " << got.wz << " " << want.wz;
                }
            // The frame of the state, up to the second derivative.
            for (double s : at)
                for (int order = 0; order <= 2; ++order) {
                    SCOPED_TRACE(::testing::Message() << "case " << i << " s " << s << " frame order " << order);
                    HRESULT general = S_OK_, direct = S_OK_;
                    CMotionState state;
                    EvaluateAtLinearLength(*path, general, s, state, order);
                    FrameState got;
                    std::memset(&got, 0x5a, sizeof(got));
                    EvaluateFrameAtLinearLength(*path, direct, s, got, order);
                    ASSERT_EQ(direct, general);
                    if (Succeeded(general)) {
                        ASSERT_EQ(std::memcmp(&got, &state.frame, sizeof(got)), 0);
                    }
                    if (order != 2) continue;
                    // The origin's motion alone: the frame's values (zeros up
                    // to their signs), untouched on failure.
                    HRESULT alone = S_OK_;
                    Vec3 p{0.25, 0.5, 0.75}, v = p, a = p;
                    EvaluateOriginJetsAtLinearLength(*path, alone, s, p, v, a);
                    ASSERT_EQ(alone, general);
                    Vec3 wp{0.25, 0.5, 0.75}, wv = wp, wa = wp;
                    if (Succeeded(general)) {
                        wp = state.frame.pose.t;
                        OriginVelAccOfFrameState(state.frame, wv, wa);
                    }
                    const auto same = [](const Vec3& x, const Vec3& y) {
                        const auto eq = [](double u, double w) { return u == w || (std::isnan(u) && std::isnan(w)); };
                        return eq(x.x, y.x) && eq(x.y, y.y) && eq(x.z, y.z);
                    };
                    ASSERT_TRUE(same(p, wp) && same(v, wv) && same(a, wa))
                        << v.x << " " << wv.x << " " << v.y << " " << wv.y << " " << a.x << " " << wa.x << " " << a.y
                        << " " << wa.y;
                }
        }
    }
}

TEST(TrackPathBuild, TwoElementsShareOneJointSample) {
    RtSharedPtr<TrackPath> t = MakeTrackPath(Curve{{0, 0}, 0.0, {{100, 0.0}, {300, 1.0 / 400}}});
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    uint64_t atJoint = 0;
    for (uint64_t i = 0; i < t->sampleLengths.Count(); ++i) {
        if (i > 0) {
            EXPECT_GT(t->sampleLengths[i], t->sampleLengths[i - 1]);
        }
        if (std::fabs(t->sampleLengths[i] - 100.0) < 1e-9) ++atJoint;
    }
    EXPECT_EQ(atJoint, 1u);
    EXPECT_NEAR(t->sampleLengths.Back(), 400.0, 1e-9);
    // Every sample lies on the curve at its length.
    const Curve c{{0, 0}, 0.0, {{100, 0.0}, {300, 1.0 / 400}}};
    for (uint64_t i = 0; i < t->samples.Count(); ++i) {
        const Vec2 q = c.At(t->sampleLengths[i]);
        EXPECT_NEAR(t->samples[i].x, q.x, 1e-9);
        EXPECT_NEAR(t->samples[i].y, q.y, 1e-9);
    }
}

TEST(TrackPathBuild, PartOriginShiftsGlobalProductsAndShiftMovesThem) {
    const Curve c{{0, 0}, 0.0, {{600, 0.0}, {400, 1.0 / 800}}};
    RtSharedPtr<TrackPath> plain = MakeTrackPath(c);
    RtSharedPtr<TrackPath> t = MakeTrackPath(c);
    t->part = RtSharedPtr<ITrackPart>(MakeSharedInPlace<FakePart>(7, Vec2{10, 20}, 50));
    ASSERT_EQ(plain->BuildTrackPath({}, {}, 1e-4), 0);
    ASSERT_EQ(t->BuildTrackPath({}, {}, 1e-4), 0);
    ASSERT_EQ(t->samples.Count(), plain->samples.Count());
    for (uint64_t i = 0; i < t->samples.Count(); ++i) {
        EXPECT_NEAR(t->samples[i].x, plain->samples[i].x + 10, 1e-9);
        EXPECT_NEAR(t->samples[i].y, plain->samples[i].y + 20, 1e-9);
        EXPECT_EQ(t->sampleLengths[i], plain->sampleLengths[i]);
    }
    const Vec2 end = c.At(1000);
    const CDisc2D* startCap = Cap(*t, 1);
    const CDisc2D* endCap = Cap(*t, 2);
    ASSERT_NE(startCap, nullptr);
    ASSERT_NE(endCap, nullptr);
    EXPECT_NEAR(startCap->GetGlobalPose().x, 10, 1e-9);
    EXPECT_NEAR(endCap->GetGlobalPose().x, end.x + 10, 1e-9);
    EXPECT_NEAR(endCap->GetGlobalPose().y, end.y + 20, 1e-9);
    EXPECT_TRUE(Covers(*t, 300 + 10, 20 + kU - 1));
    EXPECT_FALSE(Covers(*t, 300 + 10, 20 - kU - 1));
    // The pose stays in the part's frame.
    const Pose2D pose = t->GetPoseAtLength(300);
    EXPECT_NEAR(pose.x, 300, 1e-9);
    EXPECT_NEAR(pose.y, 0, 1e-9);
    EXPECT_NEAR(t->PoseAt({300, 0}).x, 300, 1e-9);
    // Shifted by (5, 0): samples, caps and band; lengths, sections and zones stay.
    const RtVector<CurvatureSection> sections = t->curvatureSections;
    const double startZone = t->startZoneLength, endZone = t->endZoneLength;
    t->ShiftTrackPath(5, 0);
    for (uint64_t i = 0; i < t->samples.Count(); ++i) {
        EXPECT_NEAR(t->samples[i].x, plain->samples[i].x + 15, 1e-9);
        EXPECT_NEAR(t->samples[i].y, plain->samples[i].y + 20, 1e-9);
    }
    // The shift builds the footprint anew: its caps are new discs.
    const CDisc2D* shiftedStart = Cap(*t, 1);
    const CDisc2D* shiftedEnd = Cap(*t, 2);
    ASSERT_NE(shiftedStart, nullptr);
    ASSERT_NE(shiftedEnd, nullptr);
    EXPECT_NEAR(shiftedStart->GetGlobalPose().x, 15, 1e-9);
    EXPECT_NEAR(shiftedEnd->GetGlobalPose().x, end.x + 15, 1e-9);
    EXPECT_EQ(t->footprint->GetEntity(3)->GetTypeId(), geometry_type::kSweptTrackBody2D);
    EXPECT_TRUE(Covers(*t, 17, 20 + kU - 1));
    // Beyond the start cap (a disc) at its new place; inside the old one.
    EXPECT_FALSE(Covers(*t, 15 - kU - 1, 20));
    EXPECT_LT(std::hypot(15 - kU - 1 - 10, 0.0), kU);
    ASSERT_EQ(t->curvatureSections.Count(), sections.Count());
    for (uint64_t i = 0; i < sections.Count(); ++i) {
        EXPECT_EQ(t->curvatureSections[i].start, sections[i].start);
        EXPECT_EQ(t->curvatureSections[i].radius, sections[i].radius);
    }
    EXPECT_EQ(t->startZoneLength, startZone);
    EXPECT_EQ(t->endZoneLength, endZone);
    EXPECT_NEAR(t->globalGeometry->GetLinearLength(), 1000, 1e-9);
    // The global geometry is one translation of the part-frame geometry.
    FrameState2D f{};
    HRESULT r;
    EvaluatePose2DAtLinearLength(*t->globalGeometry, r, 0.0, f, 0);
    EXPECT_NEAR(f.x, 15, 1e-12);
}

TEST(TrackPathZones, NeighboursAtTheStartAndEndGiveClearanceLengths) {
    // This track, a right-angle branch from its start, one into its end.
    const Curve own{{0, 0}, 0.0, {{1000, 0.0}}};
    RtSharedPtr<TrackPath> t = MakeTrackPath(own);
    RtSharedPtr<TrackPath> branch = MakeTrackPath(Curve{{0, 0}, kPi / 2, {{1000, 0.0}}});
    RtSharedPtr<TrackPath> feeder = MakeTrackPath(Curve{{1000, -1000}, kPi / 2, {{1000, 0.0}}});
    const double D = 2 * kU + 1.5;
    TrackPathList starts, ends;
    starts.PushBack(t);
    starts.PushBack(branch);
    ends.PushBack(feeder);
    ends.PushBack(t);
    ASSERT_EQ(t->BuildTrackPath(std::move(starts), std::move(ends), 1e-4), 0);
    EXPECT_TRUE(starts.Empty());
    EXPECT_NEAR(t->startZoneLength, D, 2.0);
    EXPECT_NEAR(t->endZoneLength, D, 2.0);
    // A fixed zone keeps its configured value.
    RtSharedPtr<TrackPath> fixed = MakeTrackPath(own);
    fixed->startZoneFixed = 1;
    TrackPathList again;
    again.PushBack(fixed);
    again.PushBack(branch);
    ASSERT_EQ(fixed->BuildTrackPath(std::move(again), {}, 1e-4), 0);
    EXPECT_EQ(fixed->startZoneLength, 300.0);
    EXPECT_EQ(fixed->endZoneLength, 0.0);
}

// ---- Link node ----------------------------------------------------------------------------

TEST(TrackLinkNode, ContinuationDirectAndThroughJunctions) {
    RtSharedPtr<FakeTrack> a = MakeTrack(), b = MakeTrack();
    a->startToken = MakeJunctionToken();
    a->endToken = MakeJunctionToken();
    b->startToken = MakeJunctionToken();
    b->endToken = MakeJunctionToken();
    EXPECT_FALSE(a->IsContinuedBy(*a));
    EXPECT_FALSE(a->IsContinuedBy(*b));
    // Through a junction, active or not.
    RtSharedPtr<TrackJunction> j = MakeJunction();
    j->startToken = a->endToken;
    j->endToken = b->startToken;
    const RtWeakPtr<TrackLinkNode> jw{RtSharedPtr<TrackLinkNode>(j)};
    a->AddSuccessor(jw);
    a->AddSuccessor(jw);
    EXPECT_EQ(a->successors.Count(), 1u);
    EXPECT_TRUE(a->IsContinuedBy(*b));
    // Not once the owner is gone (a junction has none).
    EXPECT_FALSE(j->IsContinuedBy(*b) && j->endToken != b->startToken);
    // Direct.
    b->startToken = a->endToken;
    EXPECT_TRUE(a->IsContinuedBy(*b));
    // A loop continues itself.
    a->startToken = a->endToken;
    EXPECT_TRUE(a->IsContinuedBy(*a));
    EXPECT_NE(JunctionQueue(a->startToken), nullptr);
}

TEST(TrackLinkNode, ActivationHandsTokensToBothSides) {
    RtSharedPtr<FakeTrack> in = MakeTrack(), out = MakeTrack(), late = MakeTrack();
    RtSharedPtr<TrackJunction> j = MakeJunction();
    j->startToken = MakeJunctionToken();
    j->endToken = MakeJunctionToken();
    j->AddPredecessor(RtWeakPtr<TrackLinkNode>(RtSharedPtr<TrackLinkNode>(in)));
    j->AddSuccessor(RtWeakPtr<TrackLinkNode>(RtSharedPtr<TrackLinkNode>(out)));
    EXPECT_FALSE(out->ActivePredecessorToken());
    j->SetActive(true);
    EXPECT_EQ(out->ActivePredecessorToken(), j->startToken);
    EXPECT_EQ(in->ActiveSuccessorToken(), j->endToken);
    // Added while active: given the token at once.
    j->AddSuccessor(RtWeakPtr<TrackLinkNode>(RtSharedPtr<TrackLinkNode>(late)));
    EXPECT_EQ(late->ActivePredecessorToken(), j->startToken);
    j->SetActive(false);
    EXPECT_FALSE(out->ActivePredecessorToken());
    EXPECT_FALSE(late->ActivePredecessorToken());
    EXPECT_FALSE(in->ActiveSuccessorToken());
    EXPECT_EQ(j->active, 0);
}

// ---- Geometry commands and joins ------------------------------------------------------------

struct PartTrack {
    RtSharedPtr<FakePart> part;
    RtSharedPtr<TrackPath> path;
};

PartTrack OnPart(uint32_t id, Vec2 origin) {
    PartTrack p{MakeSharedInPlace<FakePart>(id, origin, 50), MakeSharedInPlace<TrackPath>()};
    p.part->tiles.push_back({{-10, -10}, {500, 500}});
    p.path->part = RtSharedPtr<ITrackPart>(p.part);
    return p;
}

TEST(TrackGeometryCommands, PointChecksAndValues) {
    PartTrack p = OnPart(7, {100, 0});
    struct Case {
        TrackPosition a, b;
        int32_t code;
    } cases[] = {
        {{0, 0, 0, 7}, {600, 0, 0, 7}, kErrTrackNotOnPart},
        {{0, 0, 0, 9}, {100, 0, 0, 7}, kErrTrackFrame},
        {{0, 0, NAN, 7}, {100, 0, 0, 7}, kErrTrackBadValue},
        {{0, 0, 0, 7}, {INFINITY, 0, 0, 7}, kErrTrackBadValue},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p.path->AppendLineInPartFrame(c.a, c.b), c.code);
        EXPECT_EQ(p.path->geometry->SegmentCount(), 0u);
        EXPECT_FALSE(p.path->geometry->HasStartState());
    }
    EXPECT_EQ(p.path->AppendArcInPartFrame({0, 0, 0, 7}, {100, 100, 0, 7}, {0, NAN, 0, 7}, false), kErrTrackBadValue);
    // A centre may lie off the part, the ends not.
    EXPECT_EQ(p.path->AppendArcInPartFrame({0, 0, 0, 7}, {600, 600, 0, 7}, {0, 600, 0, 7}, false), kErrTrackNotOnPart);
    // Points in the active position's frame are converted: (200, 0) there is
    // (100, 0) on the part.
    ASSERT_EQ(p.path->AppendLineInPartFrame({100, 0, 0, 50}, {200, 0, 0, 50}), 0);
    EXPECT_NEAR(p.path->geometry->GetLinearLength(), 100, 1e-12);
    EXPECT_NEAR(p.path->GetPoseAtLength(100).x, 100, 1e-12);
    RtSharedPtr<TrackPath> arc = MakeSharedInPlace<TrackPath>();
    ASSERT_EQ(arc->AppendArcInPartFrame({100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 0, 0}, false), 0);
    EXPECT_NEAR(arc->geometry->GetLinearLength(), 50 * kPi, 1e-6);
}

// The direction of travel comes from the frame origin's motion: a line whose
// heading turns along it away from the origin still runs straight along x.
TEST(TrackGeometryCommands, TangentIsTheOriginsDirectionWhileTheHeadingTurns) {
    RtSharedPtr<TrackPath> t = MakeSharedInPlace<TrackPath>();
    ASSERT_EQ(t->AppendLineInPartFrame({200, 100, 0, 0}, {300, 100, 1.0, 0}), 0);
    for (double s : {0.0, 37.0, 100.0}) {
        const PathTangent k = t->GetTangentAtLength(s);
        EXPECT_NEAR(k.tx, 1.0, 1e-9) << s;
        EXPECT_NEAR(k.ty, 0.0, 1e-9) << s;
        EXPECT_NEAR(k.kx, 0.0, 1e-9) << s;
        EXPECT_NEAR(k.ky, 0.0, 1e-9) << s;
    }
    EXPECT_NEAR(t->GetPoseAtLength(100.0).s, std::sin(1.0), 1e-9) << "the pose keeps its configured heading";
}

TEST(TrackGeometryJoins, StatesMustAgreeUpToCurvature) {
    RtSharedPtr<TrackPath> a = MakeTrackPath(Straight(100));
    // Position, tangent and curvature differing at the joint.
    const Curve apart{{100 + 1e-9, 0}, 0.0, {{100, 0.0}}};
    const Curve kinked{{100, 0}, 1e-6, {{100, 0.0}}};
    const Curve bent{{100, 0}, 0.0, {{100, 1.0 / 300}}};
    for (const Curve& c : {apart, kinked, bent}) {
        RtSharedPtr<TrackPath> b = MakeTrackPath(c);
        EXPECT_EQ(b->JoinStartToTrackEnd(*a, nullptr), kErrTrackJoinMismatch);
        EXPECT_EQ(a->geometry->completed, 0);
        EXPECT_EQ(b->geometry->SegmentCount(), 1u);
        b->geometry->completed = 1;
        EXPECT_EQ(b->JoinEndToTrackStart(*a, nullptr), kErrTrackJoinMismatch);
    }
    RtSharedPtr<TrackPath> b = MakeTrackPath(Curve{{100, 0}, 0.0, {{100, 0.0}}});
    EXPECT_EQ(b->JoinStartToTrackEnd(*a, nullptr), 0);
    EXPECT_EQ(a->geometry->completed, 1);
    // Nothing to mark ended.
    RtSharedPtr<TrackPath> none = MakeSharedInPlace<TrackPath>();
    EXPECT_EQ(b->JoinStartToTrackEnd(*none, nullptr), kErrTrackNoElements);
    EXPECT_EQ(none->JoinEndToTrackStart(*b, nullptr), kErrTrackNoElements);
    EXPECT_FALSE(none->geometry->HasStartState());
    // Ending at another track's start appends the connection and ends.
    RtSharedPtr<TrackPath> c = MakeTrackPath(Straight(50));
    RtSharedPtr<TrackPath> d = MakeTrackPath(Curve{{50, 0}, 0.0, {{100, 0.0}}});
    EXPECT_EQ(c->JoinEndToTrackStart(*d, nullptr), 0);
    EXPECT_EQ(c->geometry->completed, 1);
    EXPECT_NEAR(c->geometry->GetLinearLength(), 50, 1e-12);
    EXPECT_EQ(c->JoinEndToTrackStart(*d, nullptr), 0);
}

TEST(TrackGeometryJoins, PairOffsetMovesTheOtherEndBetweenParts) {
    // Pair: side A part 1, side B part 2, A's origin 100 right of B's.
    RtSharedPtr<PartPositionPair> pair = MakePair(1, 2, {100, 0});
    for (const bool thisOnTwo : {true, false}) {
        PartTrack other = OnPart(thisOnTwo ? 1 : 2, {0, 0});
        PartTrack mine = OnPart(thisOnTwo ? 2 : 1, {0, 0});
        ASSERT_EQ(other.path->AppendLineInPartFrame({0, 0, 0, other.part->ObjectId()},
                                                    {300, 0, 0, other.part->ObjectId()}),
                  0);
        ASSERT_EQ(mine.path->JoinStartToTrackEnd(*other.path, pair.Get()), 0);
        ASSERT_TRUE(mine.path->geometry->HasStartState());
        EXPECT_NEAR(mine.path->geometry->StartState().position[0], thisOnTwo ? 400 : 200, 1e-12);
        EXPECT_NEAR(mine.path->geometry->StartState().frame.pose.t.x, thisOnTwo ? 400 : 200, 1e-12);
        EXPECT_EQ(other.path->geometry->completed, 1);
    }
}

TEST(TrackGeometryJoins, SelectingLinks) {
    PartTrack a = OnPart(1, {0, 0}), b = OnPart(1, {0, 0}), c = OnPart(2, {0, 0});
    ASSERT_EQ(a.path->AppendLineInPartFrame({0, 0, 0, 1}, {300, 0, 0, 1}), 0);
    // Same part: linked directly (no pairs), unless the indices differ.
    TrackLinkSelection s = a.path->SelectEndLinks(*b.path, 0, 0, false);
    EXPECT_TRUE(s.Ok());
    EXPECT_TRUE(s.links.Empty());
    EXPECT_EQ(a.path->SelectEndLinks(*b.path, 0, 1, false).code, kErrTrackPositionIndex);
    EXPECT_EQ(a.path->SelectStartLinks(*b.path, 1, 0, false).code, kErrTrackMissingPart);
    // Different parts: pairs at the joint, then those with the chosen pair's offset.
    RtSharedPtr<PartPositionPair> p01 = MakePair(1, 2, {100, 0}), p02 = MakePair(2, 1, {-100, 0}),
                                  p03 = MakePair(1, 2, {100, 5});
    a.part->pairsAtJoint.PushBack(p01);
    a.part->pairsAtJoint.PushBack(p03);
    a.part->pairsAtJoint.PushBack(p02);
    // The joint's point is known on c's side (EndAtTrack): searched from c's part.
    c.part->pairsAtJoint = a.part->pairsAtJoint;
    a.part->positionCount = 2;
    a.part->pairsByIndex[{1, 0}] = p01;
    s = a.path->SelectEndLinks(*c.path, 0, 0, false);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.links.Count(), 3u);
    EXPECT_EQ(s.links[1].Get(), p03.Get());
    s = a.path->SelectEndLinks(*c.path, 1, 0, false);
    ASSERT_TRUE(s.Ok());
    ASSERT_EQ(s.links.Count(), 2u);
    EXPECT_EQ(s.links[0].Get(), p01.Get());
    EXPECT_EQ(s.links[1].Get(), p02.Get());
    s = a.path->SelectEndLinks(*c.path, 1, 0, true);
    ASSERT_EQ(s.links.Count(), 1u);
    EXPECT_EQ(s.links[0].Get(), p01.Get());
    EXPECT_EQ(a.path->SelectEndLinks(*c.path, 2, 0, true).code, kErrTrackPositionIndex);
    EXPECT_EQ(a.path->SelectEndLinks(*c.path, 0, 1, true).code, kErrTrackBadValue);
    RtSharedPtr<TrackPath> free = MakeSharedInPlace<TrackPath>();
    EXPECT_EQ(a.path->SelectEndLinks(*free, 1, 1, true).code, kErrTrackMissingPart);
}

}  // namespace track_path_test
}  // namespace
