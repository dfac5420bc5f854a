/*
 * Checks a band swept by a row of sideways offsets along a list of poses, against answers worked
 * out without the body's own code. Helpers make poses, seeded partner shapes and reference
 * triangles; the tests then build a body and compare its distances, hits, sub-boxes, vertices and
 * faces with those references. Some comparisons allow a small tolerance, while others are made bit
 * by bit, so those references repeat the expected arithmetic in the same order. Further tests
 * cover failed builds, shared handles after cloning or rebuilding, and building straight from a
 * path. The last test turns to the sampled path curve and uses the path's evaluation counter to
 * show when work is repeated.
 */
#include "geometry/2d/paths/swept_track_body.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/2d/areas/triangle_mesh_2d.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "geometry/2d/paths/test_paths_2d.h"
#include "math/nearly_equal.h"
#include "runtime/util/no_value.h"

namespace {
namespace swept_track_body_test {

using paths2dtest::ArcPath;
using paths2dtest::LinePath;
using paths2dtest::MakePath;

// A pose at (x, y) moving along the unit direction angle a (no rotation).
FrameState2D PoseAt(double x, double y, double a) {
    // The empty braces zero the members not assigned below, so two poses made from the same
    // arguments are equal in full. The velocity has length 1 up to rounding and points along the
    // heading, which need not be the direction in which a test places its next pose.
    FrameState2D f{};
    f.s = std::sin(a);
    f.c = std::cos(a);
    f.x = x;
    f.y = y;
    f.vx = std::cos(a);
    f.vy = std::sin(a);
    return f;
}

RtVector<double> Offsets(std::initializer_list<double> list) {
    RtVector<double> v;
    for (double o : list) v.PushBack(o);
    return v;
}

// The quads of the band built independently of the mesh: two triangles per
// pose step and offset gap, from the unit velocity's normal.
std::vector<CTriangle2D> BruteQuads(const RtVector<FrameState2D>& poses, std::vector<double> offsets) {
    // The vector is taken by value, so sorting leaves the caller's order alone. Neighbouring
    // entries then bound one strip of the band, whatever order the offsets came in.
    std::sort(offsets.begin(), offsets.end());
    // Shifts pose i along the left normal (-vy, vx) / n. A pose at (10, 0) moving along +x with
    // offset 3 gives (10, 3), so positive offsets lie to the left. The velocity must not be zero,
    // as n is the divisor.
    auto vertex = [&](uint64_t i, uint64_t j) {
        const FrameState2D& f = poses[i];
        const double n = std::hypot(f.vx, f.vy);
        return Vec2{f.x - offsets[j] * f.vy / n, f.y + offsets[j] * f.vx / n};
    };
    std::vector<CTriangle2D> out;
    // Starts at 1 because each pass joins pose i to the one before it. Fewer than two poses or two
    // offsets give an empty list.
    for (uint64_t i = 1; i < poses.Count(); ++i) {
        for (uint64_t j = 0; j + 1 < offsets.size(); ++j) {
            // The two triangles share the diagonal from the far offset of the earlier pose to the
            // near offset of the later one, and together fill the quad.
            out.emplace_back(vertex(i - 1, j), vertex(i - 1, j + 1), vertex(i, j));
            out.emplace_back(vertex(i - 1, j + 1), vertex(i, j), vertex(i, j + 1));
        }
    }
    return out;
}

double BruteDistance(const std::vector<CTriangle2D>& quads, const CEntity2D& other) {
    // An empty list returns DBL_MAX. A NaN distance from one triangle would be passed over, since
    // fmin returns its other operand.
    double best = DBL_MAX;
    for (const CTriangle2D& t : quads) best = std::fmin(best, t.Distance(other));
    return best;
}

bool BruteIntersects(const std::vector<CTriangle2D>& quads, const CEntity2D& other) {
    for (const CTriangle2D& t : quads)
        if (t.Intersects(other)) return true;
    return false;
}

// Samples a quarter circle about the origin, from angle 0 to 90 degrees, with tau as the chord
// tolerance. A caller that passes keep also receives the path itself, so it can build from the
// very path the samples came from. The sampling check is non-fatal, so the function still returns
// whatever was sampled.
RtVector<FrameState2D> SampleArc(double radius, double tau, RtSharedPtr<IPathGeometry>* keep = nullptr) {
    ArcPath* raw = nullptr;
    RtSharedPtr<IPathGeometry> path = MakePath(raw, Vec2{0, 0}, radius, 0.0, M_PI / 2);
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    EXPECT_TRUE(SamplePathByChordTolerance(*path, samples, lengths, tau, 0.0));
    if (keep) *keep = path;
    return samples;
}

RtSharedPtr<CCircle2D> CircleAt(double r, double x, double y) {
    RtSharedPtr<CCircle2D> c = MakeSharedInPlace<CCircle2D>(r);
    c->SetGlobalPosition(Vec2{x, y});
    return c;
}

RtSharedPtr<CRectangle2D> RectAt(double w, double h, double a, double x, double y) {
    RtSharedPtr<CRectangle2D> r = MakeSharedInPlace<CRectangle2D>(w, h);
    // The pose takes the sine first and the cosine second, ahead of the position.
    r->SetGlobalPose(Pose2D{std::sin(a), std::cos(a), x, y});
    return r;
}

// Seeded partners about the quarter arc of radius 50.
std::vector<RtSharedPtr<CEntity2D>> SeededPartners(uint32_t seed, int count) {
    // A fixed seed repeats the same partners on each run of one build, so a failure can be
    // reproduced.
    std::mt19937 rng(seed);
    // The range runs past the band on both sides: the arc with offsets of 5 either way stays
    // within 0 to 55 in x and y, give or take rounding, so partners fall inside, outside and
    // beyond the ends.
    std::uniform_real_distribution<double> pos(-20.0, 70.0), size(0.1, 6.0), ang(-M_PI, M_PI);
    std::vector<RtSharedPtr<CEntity2D>> out;
    for (int k = 0; k < count; ++k) {
        const double x = pos(rng), y = pos(rng);
        // Cycles circle, rectangle, point, so a count of 90 yields 30 of each.
        switch (k % 3) {
            case 0: out.emplace_back(CircleAt(size(rng), x, y)); break;
            case 1: out.emplace_back(RectAt(size(rng), size(rng), ang(rng), x, y)); break;
            default: out.emplace_back(MakeSharedInPlace<CPoint2D>(x, y)); break;
        }
    }
    return out;
}

// Eleven poses along the x axis with offsets 3 and -2 make the rectangle from (0, -2) to (100, 3),
// so the answers can be worked out by hand. A straight run has no gap between arc length and
// chord, hence the single sub-box.
TEST(SweptTrackBody, StraightBandClosedForms) {
    RtVector<FrameState2D> poses;
    for (int i = 0; i <= 10; ++i) poses.PushBack(PoseAt(10.0 * i, 0.0, 0.0));
    const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, Offsets({3, -2}));
    ASSERT_TRUE(body->IsBuilt());
    EXPECT_EQ(body->GetTypeId(), 0x2212u);
    EXPECT_FALSE(body->IsElementary());
    EXPECT_EQ(body->totalLength, 100.0);
    EXPECT_EQ(body->subBoxes.Count(), 1u);
    EXPECT_EQ(body->GetBoxMin().x, 0.0);
    EXPECT_EQ(body->GetBoxMin().y, -2.0);
    EXPECT_EQ(body->GetBoxMax().x, 100.0);
    EXPECT_EQ(body->GetBoxMax().y, 3.0);
    // Ten steps times one gap between offsets times two triangles.
    EXPECT_EQ(body->FaceCount(), 20u);
    // The centre is 7 above the upper edge at y = 3, and taking off the radius leaves 6. In the
    // same way the next two give 2 - 1 = 1 below the band and 10 - 1 = 9 past its end.
    EXPECT_NEAR(body->Distance(*CircleAt(1, 50, 10)), 6.0, 1e-12);
    EXPECT_NEAR(body->Distance(*CircleAt(1, 50, -4)), 1.0, 1e-12);
    EXPECT_NEAR(body->Distance(*CircleAt(1, 110, 0)), 9.0, 1e-12);
    EXPECT_FALSE(body->Intersects(*CircleAt(1, 50, 10)));
    // The centre is 0.5 above the edge, less than the radius of 1; the next circle overlaps the
    // start cap by the same amount.
    EXPECT_TRUE(body->Intersects(*CircleAt(1, 50, 3.5)));
    EXPECT_TRUE(body->Intersects(*CircleAt(1, -0.5, -1)));
    const RtSharedPtr<CSegment2D> r = body->DistanceResult(*CircleAt(1, 50, 10));
    ASSERT_TRUE(r);
    EXPECT_NEAR(r->length, 6.0, 1e-12);
    // Unsorted offsets give the same body.
    const RtSharedPtr<CSweptTrackBody> sorted = BuildSweptTrackBody(poses, Offsets({-2, 3}));
    EXPECT_EQ(sorted->vertices.Count(), body->vertices.Count());
    for (uint64_t i = 0; i < body->vertices.Count(); ++i) EXPECT_EQ(sorted->vertices[i], body->vertices[i]);
}

// Covers a single pose, a single offset, a NaN position and a NaN offset. In each case Build must
// return false and leave nothing of an earlier build behind.
TEST(SweptTrackBody, TooFewPosesOrOffsetsLeaveAnEmptyBody) {
    RtVector<FrameState2D> one, two;
    one.PushBack(PoseAt(0, 0, 0));
    two.PushBack(PoseAt(0, 0, 0));
    two.PushBack(PoseAt(5, 0, 0));
    RtVector<FrameState2D> nan = two;
    nan[1].x = NAN;
    const RtSharedPtr<CCircle2D> c = CircleAt(1, 0, 0);
    struct Case {
        const RtVector<FrameState2D>* poses;
        RtVector<double> offsets;
    };
    const Case cases[] = {{&one, Offsets({-1, 1})}, {&two, Offsets({1})}, {&nan, Offsets({-1, 1})},
                          {&two, Offsets({-1, NAN})}};
    for (const Case& k : cases) {
        CSweptTrackBody body;
        body.chordTolerance = 0.5;
        // A good build comes first, so that the checks after the failing one show its contents
        // being cleared rather than never having been there.
        ASSERT_TRUE(body.Build(two, Offsets({-1, 1})));
        EXPECT_FALSE(body.Build(*k.poses, k.offsets));
        EXPECT_EQ(body.state, CSweptTrackBody::kStateEmpty);
        // A failed build also puts the tolerance back to 1e-12, dropping the 0.5 set above. A
        // caller who tries again must set it again.
        EXPECT_EQ(body.chordTolerance, 1e-12);
        EXPECT_EQ(body.totalLength, 0.0);
        EXPECT_TRUE(body.subBoxes.Empty());
        EXPECT_EQ(body.FaceCount(), 0u);
        // Compared as bits because the result is a marker pattern rather than a distance; a
        // comparison with == would fail if that pattern were a NaN.
        EXPECT_EQ(std::bit_cast<uint64_t>(body.Distance(*c)), kNoValueBits);
        EXPECT_FALSE(body.Intersects(*c));
        EXPECT_FALSE(body.DistanceResult(*c));
    }
}

// The arc against the brute force over independent quads and against the
// exact annulus sector, for two- and three-offset cross-sections.
TEST(SweptTrackBody, ArcQueriesEqualTheBruteForce) {
    // The arc is centred on the origin, so a pose's position angle plus 90 degrees is its heading,
    // and its distance from the origin is its radius.
    const RtVector<FrameState2D> poses = SampleArc(50.0, 1e-4);
    ASSERT_GT(poses.Count(), 10u);
    // The sampler's poses carry the tangent velocity.
    for (const FrameState2D& f : poses)
        EXPECT_NEAR(std::remainder(SweptPoseHeading(f) - (std::atan2(f.y, f.x) + M_PI / 2), 2 * M_PI), 0.0, 1e-9);
    // The largest sagitta of the outer edge's chords.
    double sagitta = 0.0;
    for (uint64_t i = 1; i < poses.Count(); ++i) {
        // The angle between neighbouring poses as seen from the centre. A chord over angle dt on
        // radius R dips R(1 - cos(dt / 2)) inside its circle, and 55 is the outer edge, 50 + 5.
        const double dt = std::atan2(poses[i].y, poses[i].x) - std::atan2(poses[i - 1].y, poses[i - 1].x);
        sagitta = std::fmax(sagitta, 55.0 * (1.0 - std::cos(dt / 2)));
    }
    const std::vector<RtSharedPtr<CEntity2D>> partners = SeededPartners(7, 90);
    // Adding the middle offset 0 doubles the faces but leaves the covered area the same, so both
    // sets can be held against one outline with edges at -5 and 5.
    for (const std::vector<double>& offsets : {std::vector<double>{-5, 5}, std::vector<double>{-5, 0, 5}}) {
        RtVector<double> o;
        for (double v : offsets) o.PushBack(v);
        const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, o);
        ASSERT_TRUE(body->IsBuilt());
        EXPECT_GT(body->subBoxes.Count(), 1u);
        const std::vector<CTriangle2D> quads = BruteQuads(poses, offsets);
        EXPECT_EQ(body->FaceCount(), quads.size());
        // The band's outline: both edges' chords and the two end caps.
        std::vector<CSegment2D> outline;
        const uint64_t last = poses.Count() - 1;
        auto edgePoint = [&](uint64_t i, double o) {
            const FrameState2D& f = poses[i];
            const double n = std::hypot(f.vx, f.vy);
            return Vec2{f.x - o * f.vy / n, f.y + o * f.vx / n};
        };
        // Only the outermost offsets go into the outline. Edges between inner strips and diagonals
        // lie inside the band, and a closest point must not be accepted for resting on one of
        // those.
        for (uint64_t i = 1; i <= last; ++i) {
            outline.emplace_back(edgePoint(i - 1, -5), edgePoint(i, -5));
            outline.emplace_back(edgePoint(i - 1, 5), edgePoint(i, 5));
        }
        outline.emplace_back(edgePoint(0, -5), edgePoint(0, 5));
        outline.emplace_back(edgePoint(last, -5), edgePoint(last, 5));
        int hits = 0;
        for (const RtSharedPtr<CEntity2D>& e : partners) {
            const double d = body->Distance(*e);
            EXPECT_NEAR(d, BruteDistance(quads, *e), 1e-9);
            const bool hit = body->Intersects(*e);
            EXPECT_EQ(hit, BruteIntersects(quads, *e));
            hits += hit ? 1 : 0;
            const RtSharedPtr<CSegment2D> r = body->DistanceResult(*e);
            ASSERT_TRUE(r);
            EXPECT_NEAR(r->length, d, 1e-9);
            // Partners that touch or overlap the band are left out, since the checks below expect
            // an end on the outline and an overlap does not call for one there.
            if (d > 1e-9) {
                // One end on the band's boundary, the other on the partner.
                const Vec2 p = r->GetStart(), q = r->GetEnd();
                double toOutline = DBL_MAX;
                // Being near the outline is tested apart from being near the filled triangles, so
                // that a wrong point in the interior is caught as well as one off the band.
                for (const CSegment2D& edge : outline) toOutline = std::fmin(toOutline, edge.Distance(CPoint2D(p.x, p.y)));
                EXPECT_NEAR(toOutline, 0.0, 1e-9) << p.x << " " << p.y;
                EXPECT_NEAR(BruteDistance(quads, CPoint2D(p.x, p.y)), 0.0, 1e-9);
                EXPECT_NEAR(e->Distance(CPoint2D(q.x, q.y)), 0.0, 1e-9);
            }
            // Partners whose angle lies within the arc see the annulus.
            if (e->IsType(geometry_type::kPoint2D)) {
                // A point's bounding box has no extent, so its lower corner is the point itself.
                const Vec2 p = e->GetBoxMin();
                // Limits the check to the open first quadrant, where the nearest spot on the
                // annulus lies straight along the radius. Elsewhere an end cap could be nearer.
                if (p.x > 0 && p.y > 0) {
                    const double rho = std::hypot(p.x, p.y);
                    // A radius of 60 gives 5, a radius of 40 gives 5, and anything from 45 to 55
                    // gives 0.
                    const double exact = std::fmax(0.0, std::fmax(rho - 55, 45 - rho));
                    // Chords cut inside both edge circles.
                    EXPECT_NEAR(d, exact, sagitta + 1e-9);
                }
            }
        }
        // Guards against a comparison that passes only because nothing ever meets the band.
        EXPECT_GT(hits, 3);
    }
}

// The split rule re-computed from the pose positions alone.
std::vector<uint64_t> ExpectedSplits(const RtVector<FrameState2D>& p, double tol) {
    // Walks the poses once, keeping the start b of the current box and the polyline length since
    // b. Take (0,0), (1,0), (1,1), (1,2), (1,3): at i = 1 the length is 2 and the chord 1.414, so
    // v is about 1.17 and a box starts at pose 1. From there on the line is straight and v stays
    // 0, giving starts {0, 1}.
    auto dist = [&](uint64_t a, uint64_t b) { return std::hypot(p[b].x - p[a].x, p[b].y - p[a].y); };
    std::vector<uint64_t> starts{0};
    // Needs at least one pose, as the unsigned subtraction would wrap on an empty list.
    const uint64_t last = p.Count() - 1;
    uint64_t b = 0;
    double arc = 0.0;
    for (uint64_t i = 1; i < last; ++i) {
        // After a split the length is zero, so it is seeded with the step from b to i before the
        // next step is added. Later passes add just the one new step.
        arc = arc < 1e-12 ? dist(b, i) + dist(i, i + 1) : arc + dist(i, i + 1);
        const double v = (arc - dist(b, i + 1)) * arc, lim = std::max(1e-6, tol);
        // The excess must clear an absolute and a relative margin, so rounding at the limit does
        // not cause a split. The last condition forbids a split at the next-to-last pose, so once
        // a list has split, its final box spans at least two steps.
        if (v - lim > 1e-12 && v - lim > std::fabs(v + lim) * 5e-13 && i + 1 != last) {
            starts.push_back(i);
            b = i;
            arc = 0.0;
        }
    }
    return starts;
}

// Builds a straight line, an arc of radius 30 and an S-curve with uneven steps, then checks where
// boxes start and end, how faces are shared out among them, and that they contain their faces'
// corners.
TEST(SweptTrackBody, SubBoxesFollowTheSplitRuleAndCoverEveryFace) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> step(0.2, 1.5);
    std::vector<RtVector<FrameState2D>> lists(3);
    double s = 0.0;
    for (int i = 0; i < 60; ++i, s += step(rng)) lists[0].PushBack(PoseAt(s, 2.0, 0.0));
    s = 0.0;
    for (int i = 0; i < 80; ++i, s += step(rng)) {
        const double a = s / 30.0;
        // The position is 30(sin a, 1 - cos a), whose tangent has direction a, so heading and
        // motion agree.
        lists[1].PushBack(PoseAt(30 * std::sin(a), 30 * (1 - std::cos(a)), a));
    }
    s = 0.0;
    for (int i = 0; i < 120; ++i, s += step(rng)) {
        // y = 4 sin(x / 8): an S-curve.
        lists[2].PushBack(PoseAt(s, 4 * std::sin(s / 8), std::atan(0.5 * std::cos(s / 8))));
    }
    for (uint64_t k = 0; k < lists.size(); ++k) {
        for (const std::vector<double>& offsets : {std::vector<double>{-1, 1}, std::vector<double>{-2, 0.5, 1, 3}}) {
            RtVector<double> o;
            for (double v : offsets) o.PushBack(v);
            const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(lists[k], o);
            const std::vector<uint64_t> starts = ExpectedSplits(lists[k], body->chordTolerance);
            ASSERT_EQ(body->subBoxes.Count(), starts.size()) << k;
            if (k == 0) {
                EXPECT_EQ(starts.size(), 1u);
            } else {
                EXPECT_GT(starts.size(), 1u);
            }
            // A coarser tolerance of the body splits less.
            CSweptTrackBody coarse;
            // Set before Build, which reads it when it places the splits. The larger limit lets a
            // box run further along a curve before it ends.
            coarse.chordTolerance = 0.05;
            ASSERT_TRUE(coarse.Build(lists[k], o));
            const std::vector<uint64_t> coarseStarts = ExpectedSplits(lists[k], 0.05);
            ASSERT_EQ(coarse.subBoxes.Count(), coarseStarts.size());
            for (uint64_t b = 0; b < coarseStarts.size(); ++b) EXPECT_EQ(coarse.subBoxes[b].firstPose, coarseStarts[b]);
            if (k > 0) {
                EXPECT_LT(coarseStarts.size(), starts.size());
            }
            // Carries the end of one box over as the expected start of the next, so a gap or an
            // overlap in the face ranges shows up at the box where it occurs.
            uint64_t face = 0;
            for (uint64_t b = 0; b < starts.size(); ++b) {
                const SweptBodyBox& box = body->subBoxes[b];
                EXPECT_EQ(box.firstPose, starts[b]);
                // A box's last pose is also the next box's first pose. Without that shared pose
                // the step between them would belong to neither box.
                EXPECT_EQ(box.lastPose, b + 1 < starts.size() ? starts[b + 1] : lists[k].Count() - 1);
                // Faces in order, each once.
                EXPECT_EQ(box.firstFace, face);
                // With four offsets, a box over five steps holds 2 * 3 * 5 = 30 faces.
                EXPECT_EQ(box.endFace - box.firstFace, 2 * (offsets.size() - 1) * (box.lastPose - box.firstPose));
                face = box.endFace;
                EXPECT_NEAR(box.box->GetBoxMin().x, box.boxMin.x, 1e-12);
                EXPECT_NEAR(box.box->GetBoxMax().y, box.boxMax.y, 1e-12);
                for (uint64_t f = box.firstFace; f < box.endFace; ++f) {
                    for (int c = 0; c < 3; ++c) {
                        // Faces are stored as three vertex indices in a row and vertices as x, y
                        // pairs, hence the strides of 3 and 2.
                        const uint64_t v = body->faces[3 * f + c];
                        const double x = body->vertices[2 * v], y = body->vertices[2 * v + 1];
                        EXPECT_TRUE(x >= box.boxMin.x - 1e-9 && x <= box.boxMax.x + 1e-9 && y >= box.boxMin.y - 1e-9 &&
                                    y <= box.boxMax.y + 1e-9);
                    }
                }
            }
            EXPECT_EQ(face, body->FaceCount());
        }
    }
}

// The library's fmin and fmax, called as they are: the compiler may neither
// fold nor swap the operands of a call through these.
double (*volatile g_libraryMin)(double, double) = &::fmin;
double (*volatile g_libraryMax)(double, double) = &::fmax;

// Each sub-box is the library's fmin(q, lo) and fmax(q, hi) over its poses'
// corners q, in the order the build merges them (a pose's corners by
// offset, then pose by pose), to the bit: corners of both signs of zero
// (x = -0 less +0 or -0), equal coordinates, infinities past the largest
// double, a heading turned at every pose, one pose per box.
TEST(SweptTrackBody, SubBoxesAreTheLibrarysMinAndMaxOfTheirCorners) {
    // The lists hold, in order, negative zero in x, alternating zeros in y, positions near the
    // largest double, and a tight circle. At heading 0 and x = -0, offset 1 gives -0 - 0 = -0
    // while offset -1 gives -0 + 0 = +0, so one box meets both zeros.
    std::vector<RtVector<FrameState2D>> lists(4);
    for (int i = 0; i < 7; ++i) lists[0].PushBack(PoseAt(-0.0, 0.5 * i, 0.0));       // along y at x = -0
    for (int i = 0; i < 7; ++i) lists[1].PushBack(PoseAt(0.75 * i, i % 2 ? -0.0 : 0.0, 0.0));
    // Facing along y, an offset of 1.7e308 moves x from -1.7e308 to -3.4e308, which overflows to
    // minus infinity.
    for (int i = 0; i < 5; ++i) lists[2].PushBack(PoseAt(-1.7e308, 1.0 * i, 3.14159265358979323846 / 2));
    for (int i = 0; i < 40; ++i) {
        const double a = 0.3 * i;
        lists[3].PushBack(PoseAt(5 * std::sin(a), 5 * (1 - std::cos(a)), a));
    }
    const std::vector<std::vector<double>> offsetSets = {{-1, 1}, {-0.0, 0.0}, {-2, -0.0, 0.5, 3}, {-1.7e308, 1.7e308}};
    int boxes = 0;
    for (uint64_t k = 0; k < lists.size(); ++k) {
        for (const std::vector<double>& offsets : offsetSets) {
            SCOPED_TRACE(::testing::Message() << "poses " << k << " offsets " << offsets.size() << " " << offsets[0]);
            RtVector<double> o;
            for (double v : offsets) o.PushBack(v);
            const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(lists[k], o);
            ASSERT_TRUE(body->IsBuilt());
            const uint64_t m = body->offsets.Count();
            // Goes through sine and cosine of the heading rather than the normalised velocity used
            // in BruteQuads. The two can differ in the last bit, which would break a bitwise
            // comparison. The body keeps each offset in the y of a 2D vector.
            auto corner = [&](uint64_t i, uint64_t j) {
                const FrameState2D& f = body->poses[i];
                const double h = SweptPoseHeading(f), sh = std::sin(h), ch = std::cos(h);
                const double w = body->offsets[j].y;
                return Vec2{f.x - w * sh, f.y + w * ch};
            };
            // The new corner is the first operand and the running bound the second. For zeros of
            // opposite sign fmin and fmax may return either one, so swapping operands or merging
            // in another order could change the sign bit.
            auto poseBox = [&](uint64_t i, Vec2& lo, Vec2& hi) {
                lo = hi = corner(i, 0);
                for (uint64_t j = 1; j < m; ++j) {
                    const Vec2 q = corner(i, j);
                    lo = {g_libraryMin(q.x, lo.x), g_libraryMin(q.y, lo.y)};
                    hi = {g_libraryMax(q.x, hi.x), g_libraryMax(q.y, hi.y)};
                }
            };
            for (const SweptBodyBox& b : body->subBoxes) {
                Vec2 lo, hi;
                poseBox(b.firstPose, lo, hi);
                // Each pose is reduced to its own bounds first and then merged, with the last pose
                // included because the box reaches up to it.
                for (uint64_t i = b.firstPose + 1; i <= b.lastPose; ++i) {
                    Vec2 qlo, qhi;
                    poseBox(i, qlo, qhi);
                    lo = {g_libraryMin(qlo.x, lo.x), g_libraryMin(qlo.y, lo.y)};
                    hi = {g_libraryMax(qhi.x, hi.x), g_libraryMax(qhi.y, hi.y)};
                }
                // Bits are compared because == treats -0 and +0 as equal.
                EXPECT_EQ(std::bit_cast<uint64_t>(b.boxMin.x), std::bit_cast<uint64_t>(lo.x)) << b.boxMin.x << " " << lo.x;
                EXPECT_EQ(std::bit_cast<uint64_t>(b.boxMin.y), std::bit_cast<uint64_t>(lo.y)) << b.boxMin.y << " " << lo.y;
                EXPECT_EQ(std::bit_cast<uint64_t>(b.boxMax.x), std::bit_cast<uint64_t>(hi.x)) << b.boxMax.x << " " << hi.x;
                EXPECT_EQ(std::bit_cast<uint64_t>(b.boxMax.y), std::bit_cast<uint64_t>(hi.y)) << b.boxMax.y << " " << hi.y;
                // The box entity is the rectangle of its corners, its handle
                // the only use.
                const RtSharedPtr<CRectangle2D> want = MakeSharedRectangle2DFromCorners(lo.x, lo.y, hi.x, hi.y);
                ASSERT_TRUE(b.box);
                EXPECT_EQ(b.box.UseCount(), 1u);
                const Pose2D gp = b.box->GetGlobalPose(), wp = want->GetGlobalPose();
                const Vec2 bl = b.box->GetBoxMin(), bh = b.box->GetBoxMax();
                const Vec2 wl = want->GetBoxMin(), wh = want->GetBoxMax();
                // Size, pose and bounds go into parallel arrays, so the index printed on a failure
                // tells which value differs; ref must keep the same order.
                const double got[] = {b.box->width, b.box->height, b.box->halfExtentX, b.box->halfExtentY,
                                      b.box->boundingRadius, gp.s, gp.c, gp.x, gp.y, bl.x, bl.y, bh.x, bh.y};
                const double ref[] = {want->width, want->height, want->halfExtentX, want->halfExtentY,
                                      want->boundingRadius, wp.s, wp.c, wp.x, wp.y, wl.x, wl.y, wh.x, wh.y};
                for (size_t v = 0; v < std::size(got); ++v)
                    EXPECT_EQ(std::bit_cast<uint64_t>(got[v]), std::bit_cast<uint64_t>(ref[v])) << v;
                EXPECT_EQ(b.box->GetTypeId(), want->GetTypeId());
                ++boxes;
            }
        }
    }
    // The turning arc splits into boxes of one step.
    EXPECT_GT(boxes, 40);
}

// The weld check against every pair of corners: a band whose path comes
// back onto one of its earlier poses (within the tolerance, or off by more)
// after winding, so that x rises and falls along each edge many times,
// keeps every corner its own vertex exactly when no two corners are equal
// within 1e-12.
TEST(SweptTrackBody, TheWeldCheckFindsThePairsEveryPairFinds) {
    // Turns of 0.2 to 1.4 radians wind the path tightly. The counters record how many trials had a
    // coinciding pair and how many had none.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> turn(0.2, 1.4), unit(0.0, 1.0);
    int welded = 0, apart = 0;
    for (int trial = 0; trial < 40; ++trial) {
        RtVector<FrameState2D> poses;
        double x = 100 * unit(rng), y = 100 * unit(rng), a = 6 * unit(rng);
        const int count = 3 + int(rng() % 60);
        for (int i = 0; i < count; ++i) {
            poses.PushBack(PoseAt(x, y, a));
            // Odd trials turn left and even ones right, so both windings are covered.
            a += turn(rng) * (trial % 2 ? 1.0 : -1.0);
            x += 3.0 * std::cos(a);
            y += 3.0 * std::sin(a);
        }
        // Copies an earlier pose with its heading, so both of its corners land on the earlier
        // ones. The shift then decides the case: 4e-13 or 0 is within the 1e-12 tolerance, while
        // 1e-9 is beyond it.
        FrameState2D back = poses[rng() % poses.Count()];
        back.x += trial % 3 == 0 ? 4e-13 : (trial % 3 == 1 ? 0.0 : 1e-9);
        poses.PushBack(back);
        const RtVector<double> o = Offsets({-1.5, 1.5});
        const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, o);
        ASSERT_TRUE(body->IsBuilt());
        std::vector<Vec2> corners;
        for (const FrameState2D& f : body->poses) {
            const double h = SweptPoseHeading(f), sh = std::sin(h), ch = std::cos(h);
            for (const Vec2& w : body->offsets) corners.push_back({f.x - w.y * sh, f.y + w.y * ch});
        }
        bool pair = false;
        // Tries all pairs, which is quadratic but rests on no ordering of the corners; both loops
        // stop at the first match.
        for (uint64_t i = 0; i < corners.size() && !pair; ++i)
            for (uint64_t k = i + 1; k < corners.size() && !pair; ++k)
                pair = IsNearlyEqual(corners[i].x, corners[k].x, 1e-12, 1e-12) &&
                       IsNearlyEqual(corners[i].y, corners[k].y, 1e-12, 1e-12);
        // A match must lower the vertex count below the number of corners, and without a match the
        // two must be equal.
        EXPECT_EQ(body->VertexCount() == corners.size(), !pair) << trial;
        (pair ? welded : apart)++;
    }
    // Both outcomes have to occur often enough, or one side of the equivalence would go untested.
    EXPECT_GT(welded, 10);
    EXPECT_GT(apart, 5);
}

std::vector<CTriangle2D> FacesOf(const CPolygonMesh2D& m) {
    std::vector<CTriangle2D> out;
    for (uint64_t i = 0; i < m.FaceCount(); ++i) out.push_back(m.GetFaceTriangle(i));
    return out;
}

TEST(SweptTrackBody, NonElementaryPartnersAndClone) {
    const RtVector<FrameState2D> poses = SampleArc(50.0, 1e-4);
    const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, Offsets({-5, 0, 5}));
    const std::vector<CTriangle2D> quads = BruteQuads(poses, {-5, 0, 5});
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-15.0, 65.0), size(0.5, 4.0);
    int hits = 0;
    for (int k = 0; k < 30; ++k) {
        // A composite of two discs and a rectangle.
        CCompositeBody2D composite;
        std::vector<RtSharedPtr<CGeometry2D>> parts;
        const double x = pos(rng), y = pos(rng);
        parts.emplace_back(CircleAt(size(rng), x, y));
        parts.emplace_back(RectAt(size(rng), size(rng), 0.3, x + 6, y - 2));
        parts.emplace_back(CircleAt(size(rng), x - 5, y + 4));
        for (const auto& p : parts) composite.AddEntity(p);
        composite.UpdateExtents();
        bool brute = false;
        // A composite meets the band exactly when at least one of its parts does, so the parts are
        // tested one by one against the reference triangles.
        for (const auto& p : parts) brute = brute || BruteIntersects(quads, *p);
        EXPECT_EQ(body->Intersects(composite), brute) << k;
        hits += brute ? 1 : 0;
        // A polygon mesh: a rectangle's triangulation.
        const RtSharedPtr<CPolygonMesh2D> mesh = RectAt(size(rng), size(rng), 0.7, pos(rng), pos(rng))->ToMeshEntity();
        bool bruteMesh = false;
        for (const CTriangle2D& t : FacesOf(*mesh)) bruteMesh = bruteMesh || BruteIntersects(quads, t);
        EXPECT_EQ(body->Intersects(*mesh), bruteMesh) << k;
        // Another band: a short straight one.
        RtVector<FrameState2D> line;
        const double lx = pos(rng), ly = pos(rng);
        // The poses advance along x while facing 0.4 radians, so this band is a slanted
        // parallelogram: its long edges stay parallel to x and its end caps lean.
        for (int i = 0; i < 4; ++i) line.PushBack(PoseAt(lx + 2.0 * i, ly, 0.4));
        const RtSharedPtr<CSweptTrackBody> other = BuildSweptTrackBody(line, Offsets({-0.5, 0.5}));
        bool bruteBand = false;
        for (const CTriangle2D& t : FacesOf(*other)) bruteBand = bruteBand || BruteIntersects(quads, t);
        EXPECT_EQ(body->Intersects(*other), bruteBand) << k;
        // Asked from both sides, as the answer must not depend on which band is the caller.
        EXPECT_EQ(other->Intersects(*body), bruteBand) << k;
    }
    EXPECT_GT(hits, 2);

    // Use counts are taken before cloning, so the loop below can show that the clone adds one
    // handle per box and shares the rectangles instead of copying them.
    std::vector<uint32_t> uses;
    for (const SweptBodyBox& b : body->subBoxes) uses.push_back(b.box.UseCount());
    const RtSharedPtr<CEntity2D> clone = body->Clone();
    const auto& copy = static_cast<const CSweptTrackBody&>(*clone);
    ASSERT_EQ(copy.subBoxes.Count(), body->subBoxes.Count());
    for (uint64_t b = 0; b < copy.subBoxes.Count(); ++b) {
        EXPECT_EQ(copy.subBoxes[b].box.Get(), body->subBoxes[b].box.Get());
        EXPECT_EQ(body->subBoxes[b].box.UseCount(), uses[b] + 1);
    }
    EXPECT_EQ(clone->GetTypeId(), 0x2212u);
    for (const RtSharedPtr<CEntity2D>& e : SeededPartners(5, 30)) {
        // Exact equality is expected, since the clone answers from the same numbers.
        EXPECT_EQ(clone->Distance(*e), body->Distance(*e));
        EXPECT_EQ(clone->Intersects(*e), body->Intersects(*e));
    }
    // Rebuilding the original drops its own uses only.
    const RtSharedPtr<CRectangle2D> firstBox = copy.subBoxes[0].box;
    // At this point the body, the clone and firstBox each hold the rectangle. The rebuild gives up
    // the body's handle alone, so the count falls by one and the clone can still be queried.
    const uint32_t before = firstBox.UseCount();
    body->Build(poses, Offsets({-1, 1}));
    EXPECT_EQ(firstBox.UseCount(), before - 1);
    EXPECT_TRUE(std::isfinite(clone->Distance(*CircleAt(1, 80, 80))));
}

// The sub-boxes' rectangles share one allocation: each still lives as long
// as a handle to it, strong or weak, and one a holder linked (so that its
// destructor has a list to free) still ends with it. The sanitizer build
// reports a rectangle used after its memory went, or a list left behind.
TEST(SweptTrackBody, SubBoxRectanglesLiveAsLongAsTheirHandles) {
    // Keeps strong handles to the first and last rectangles and weak ones to two others, then
    // drops the body and its clone to see which rectangles outlive them.
    const RtVector<FrameState2D> poses = SampleArc(50.0, 1e-4);
    RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, Offsets({-1, 1}));
    // With four or more boxes, the indices 0, 1, count / 2 and count - 1 are all different, so
    // each handle below watches its own rectangle.
    ASSERT_GT(body->subBoxes.Count(), 3u);
    const uint64_t count = body->subBoxes.Count();
    const RtSharedPtr<CRectangle2D> first = body->subBoxes[0].box;
    const RtSharedPtr<CRectangle2D> last = body->subBoxes[count - 1].box;
    const RtWeakPtr<CRectangle2D> middle = body->subBoxes[count / 2].box;
    RtWeakPtr<CRectangle2D> gone = body->subBoxes[1].box;
    const Vec2 lastMin = last->GetBoxMin();
    EXPECT_EQ(first.UseCount(), 2u);
    // A child link of its own: the rectangle's destructor has a list to free.
    const RtSharedPtr<CRectangle2D> other = MakeSharedRectangle2DFromCorners(0, 0, 1, 1);
    last->childLinks.PushBack(RtWeakPtr<CPoseNode2D>(RtSharedPtr<CPoseNode2D>(other)));
    RtSharedPtr<CEntity2D> clone = body->Clone();
    body.Reset();
    // The clone's handle has taken the place of the body's, so the count is still 2; it falls to 1
    // once the clone goes as well.
    EXPECT_EQ(first.UseCount(), 2u);
    clone.Reset();
    EXPECT_EQ(first.UseCount(), 1u);
    EXPECT_EQ(last.UseCount(), 1u);
    // No strong handle to this rectangle remains, so it has ended even though its neighbours in
    // the same allocation are alive. Locking the weak handle must then give nothing.
    EXPECT_TRUE(middle.Expired());
    EXPECT_FALSE(middle.Lock());
    // Lets go of a weak handle while first and last still keep rectangles in the shared
    // allocation.
    gone.Reset();
    // The kept ones still answer with their own numbers.
    EXPECT_EQ(last->GetBoxMin().x, lastMin.x);
    EXPECT_EQ(last->childLinks.Count(), 1u);
    EXPECT_TRUE(first->Intersects(*first));
}

TEST(SweptTrackBody, BuildFromPathEqualsBuildOverTheSampledPoses) {
    RtSharedPtr<IPathGeometry> path;
    const RtVector<FrameState2D> poses = SampleArc(50.0, 1e-4, &path);
    CSweptTrackBody fromPath;
    fromPath.chordTolerance = 1e-4;
    // The offsets are given in reverse to the ones below; both bodies sort them, so the vertices
    // can be compared index by index.
    ASSERT_TRUE(fromPath.BuildFromPath(*path, Offsets({5, -5})));
    // A successful build keeps the caller's tolerance, unlike a failed one.
    EXPECT_EQ(fromPath.chordTolerance, 1e-4);
    CSweptTrackBody fromPoses;
    fromPoses.chordTolerance = 1e-4;
    ASSERT_TRUE(fromPoses.Build(poses, Offsets({-5, 5})));
    ASSERT_EQ(fromPath.poses.Count(), poses.Count());
    ASSERT_EQ(fromPath.vertices.Count(), fromPoses.vertices.Count());
    // No tolerance is allowed here: both routes must reach the same poses and run the same
    // arithmetic on them.
    for (uint64_t i = 0; i < fromPath.vertices.Count(); ++i) EXPECT_EQ(fromPath.vertices[i], fromPoses.vertices[i]);
    ASSERT_EQ(fromPath.faces.Count(), fromPoses.faces.Count());
    for (uint64_t i = 0; i < fromPath.faces.Count(); ++i) EXPECT_EQ(fromPath.faces[i], fromPoses.faces[i]);
    ASSERT_EQ(fromPath.subBoxes.Count(), fromPoses.subBoxes.Count());
    // Split by the body's tolerance, not the 1e-6 floor.
    const std::vector<uint64_t> starts = ExpectedSplits(poses, 1e-4);
    ASSERT_EQ(fromPath.subBoxes.Count(), starts.size());
    for (uint64_t b = 0; b < starts.size(); ++b) {
        EXPECT_EQ(fromPath.subBoxes[b].firstPose, starts[b]);
        EXPECT_EQ(fromPath.subBoxes[b].lastPose, fromPoses.subBoxes[b].lastPose);
    }
    // Chords fall short of the arc by at most the tolerance.
    EXPECT_LE(fromPath.totalLength, 25 * M_PI);
    // The quarter arc is 50 * pi / 2, about 78.540, so the sum of the chords has to lie between
    // roughly 78.532 and that.
    EXPECT_GE(fromPath.totalLength, 25 * M_PI * (1 - 1e-4));
    // A path too short to sample empties the body.
    LinePath* raw = nullptr;
    // Start and end coincide, so the path has no length. The body already holds a good build,
    // which the failure has to clear.
    const RtSharedPtr<IPathGeometry> dot = MakePath(raw, Vec2{1, 1}, Vec2{1, 1});
    EXPECT_FALSE(fromPath.BuildFromPath(*dot, Offsets({-1, 1})));
    EXPECT_EQ(fromPath.state, CSweptTrackBody::kStateEmpty);
}

// The mesh as the welding triangle mesh makes it: each corner through
// AddVertex, two faces per pose step and offset gap, BuildFromFaces.
struct WeldedMesh {
    CPolygonMesh2D mesh;
    // Running face totals: entry 0 is 0 and entry i is the number of faces made by the first i
    // steps.
    std::vector<uint64_t> stepFaceEnd;
};

// Adds all corners pose by pose, so corner j of pose i sits at index i * m + j, then adds the
// faces step by step and records their order. Corners that weld come back as the same vertex, and
// the face indices follow from that.
WeldedMesh WeldedReference(const RtVector<FrameState2D>& poses, std::vector<double> offsets) {
    std::sort(offsets.begin(), offsets.end());
    const uint64_t n = poses.Count(), m = offsets.size();
    CTriangleMesh2D mesh;
    std::vector<MeshVertexHandle> v;
    for (const FrameState2D& f : poses) {
        // Uses the heading's sine and cosine because ExpectSameMesh compares the vertices bit for
        // bit.
        const double h = SweptPoseHeading(f), sh = std::sin(h), ch = std::cos(h);
        for (double o : offsets) v.push_back(mesh.AddVertex(Vec2{f.x - o * sh, f.y + o * ch}));
    }
    WeldedMesh out;
    std::vector<MeshFaceHandle> order;
    out.stepFaceEnd.push_back(0);
    auto add = [&](MeshVertexHandle a, MeshVertexHandle b, MeshVertexHandle c) {
        // A face counts only if its handle is valid and the mesh has grown, so a triangle that
        // adds nothing new stays out of the order list.
        const uint64_t before = mesh.FaceCount();
        const MeshFaceHandle face = mesh.AddFace(a, b, c);
        if (face.IsValid() && mesh.FaceCount() > before) order.push_back(face);
    };
    for (uint64_t i = 1; i < n; ++i) {
        for (uint64_t j = 0; j + 1 < m; ++j) {
            add(v[(i - 1) * m + j], v[(i - 1) * m + j + 1], v[i * m + j]);
            add(v[(i - 1) * m + j + 1], v[i * m + j], v[i * m + j + 1]);
        }
        // Written even when the step added no face, in which case it repeats the previous total.
        // The list therefore has one entry per pose.
        out.stepFaceEnd.push_back(order.size());
    }
    EXPECT_EQ(out.mesh.BuildFromFaces(mesh, order.data(), order.size()), S_OK_);
    return out;
}

template <class A, class B>
bool SameBits(const A& a, const B& b, uint64_t n) {
    // Both sequences must hold at least n entries, so callers compare the counts first. Comparing
    // bits tells -0 from +0.
    for (uint64_t i = 0; i < n; ++i)
        if (std::bit_cast<uint64_t>(double(a[i])) != std::bit_cast<uint64_t>(double(b[i]))) return false;
    return true;
}

// The ASSERT checks on the counts come before the loops that index both sides, and a mismatch
// leaves this helper at once. The calling test carries on with its next case.
void ExpectSameMesh(const CSweptTrackBody& body, const WeldedMesh& ref) {
    const CPolygonMesh2D& r = ref.mesh;
    ASSERT_EQ(body.vertices.Count(), r.vertices.Count());
    EXPECT_TRUE(SameBits(body.vertices, r.vertices, r.vertices.Count()));
    ASSERT_EQ(body.edges.Count(), r.edges.Count());
    for (uint64_t i = 0; i < r.edges.Count(); ++i) ASSERT_EQ(body.edges[i], r.edges[i]) << i;
    ASSERT_EQ(body.faces.Count(), r.faces.Count());
    for (uint64_t i = 0; i < r.faces.Count(); ++i) ASSERT_EQ(body.faces[i], r.faces[i]) << i;
    EXPECT_EQ(body.boundary.Count(), r.boundary.Count());
    ASSERT_EQ(body.stepFaceEnd.Count(), ref.stepFaceEnd.size());
    for (uint64_t i = 0; i < ref.stepFaceEnd.size(); ++i) EXPECT_EQ(body.stepFaceEnd[i], ref.stepFaceEnd[i]);
    const double box[6] = {body.boxMin.x, body.boxMin.y, body.boxMax.x, body.boxMax.y, body.halfExtentX,
                           body.boundingRadius};
    const double rbox[6] = {r.boxMin.x, r.boxMin.y, r.boxMax.x, r.boxMax.y, r.halfExtentX, r.boundingRadius};
    EXPECT_TRUE(SameBits(box, rbox, 6));
}

// Corners that never weld take the grid directly; it is the welding mesh's
// answer bit for bit. Corners that weld (a repeated pose, equal offsets, a
// pose within the tolerance of another) still go through the welding mesh.
TEST(SweptTrackBody, GridMeshEqualsTheWeldingMesh) {
    // Starts up to 1e4 from the origin and offsets up to 110 vary the size of the coordinates, so
    // the bitwise match is tried under different rounding.
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> step(0.01, 40.0), turn(-0.3, 0.3), start(-1e4, 1e4);
    const std::vector<std::vector<double>> offsetSets = {{-1, 1}, {110.0, -110.0}, {-2, 0.5, 1, 3}, {0.0, 5.0, -5.0}};
    for (int trial = 0; trial < 16; ++trial) {
        RtVector<FrameState2D> poses;
        double x = start(rng), y = start(rng), a = turn(rng) * 10;
        const int count = 2 + int(rng() % 120);
        // From trial 8 on, a circle walked past its start: x rises and falls
        // along each edge, and the second lap's corners near the first's.
        const double r = 5.0 + step(rng);
        for (int i = 0; i < count; ++i) {
            poses.PushBack(PoseAt(x, y, a));
            // On a circle of radius r, a turn of 0.3 radians spans a chord of 2r sin(0.15), which
            // keeps the walk on the circle. A lap takes about 20.9 steps, so later laps fall
            // between the earlier poses instead of on them.
            const double d = trial < 8 ? step(rng) : 2.0 * r * std::sin(0.15);
            a += trial < 8 ? turn(rng) : 0.3;
            x += d * std::cos(a);
            y += d * std::sin(a);
        }
        if (trial % 4 == 1) poses.PushBack(poses[poses.Count() - 1]);    // a repeated pose
        if (trial % 4 == 2) {
            FrameState2D f = poses[0];
            // Where x is above 1024, doubles lie at least 2.3e-13 apart, so this addition rounds
            // back to x and the pose is an exact repeat. Either way its corners have to weld.
            f.x += 1e-13;
            poses.PushBack(f);    // back onto the first pose, within the tolerance
        }
        for (const std::vector<double>& offsets : offsetSets) {
            RtVector<double> o;
            for (double v : offsets) o.PushBack(v);
            const RtSharedPtr<CSweptTrackBody> body = BuildSweptTrackBody(poses, o);
            ASSERT_TRUE(body->IsBuilt());
            ExpectSameMesh(*body, WeldedReference(poses, offsets));
        }
    }
    // Equal offsets weld every pose's corners.
    RtVector<FrameState2D> line;
    for (int i = 0; i < 5; ++i) line.PushBack(PoseAt(i, 0, 0));
    // Two of the three offsets coincide, so each of the five poses keeps two distinct corners,
    // which gives the 10 vertices checked below.
    const RtSharedPtr<CSweptTrackBody> flat = BuildSweptTrackBody(line, Offsets({1, 1, 2}));
    ExpectSameMesh(*flat, WeldedReference(line, {1, 1, 2}));
    EXPECT_EQ(flat->VertexCount(), 10u);
}

// The path curve takes the path over, stores the tolerance and samples it;
// a clone samples nothing anew.
TEST(SampledPathCurve2DCopy, ConstructorTakesThePathAndCloneDoesNotResample) {
    ArcPath* raw = nullptr;
    RtSharedPtr<IPathGeometry> path = MakePath(raw, Vec2{0, 0}, 10.0, 0.0, M_PI);
    // Taken before the move, since path is empty afterwards and could no longer show that the
    // curve holds the same object.
    IPathGeometry* const given = path.Get();
    CSampledPathCurve2D curve(std::move(path), 1e-3);
    EXPECT_FALSE(path);
    EXPECT_EQ(curve.path.Get(), given);
    EXPECT_EQ(curve.tolerance, 1e-3);
    ASSERT_TRUE(curve.IsValid());
    RtVector<FrameState2D> samples;
    RtVector<double> lengths;
    // Samples the curve's own path again with the same tolerance, as a reference for the points
    // stored by the constructor.
    ASSERT_TRUE(SamplePathByChordTolerance(*curve.path, samples, lengths, 1e-3, 0.0));
    ASSERT_EQ(curve.points.Count(), samples.Count());
    for (uint64_t i = 0; i < samples.Count(); ++i) EXPECT_EQ(curve.points[i].x, samples[i].x);
    // Read after the sampling above, so any further rise in the counter would come from the clone.
    const int evaluations = raw->evaluations;
    const uint32_t uses = curve.path.UseCount();
    const RtSharedPtr<CEntity2D> clone = curve.Clone();
    EXPECT_EQ(raw->evaluations, evaluations);
    // The clone holds the same path object through one more handle, so queries on either curve
    // raise the same counter.
    EXPECT_EQ(curve.path.UseCount(), uses + 1);
    const auto& copy = static_cast<const CSampledPathCurve2D&>(*clone);
    EXPECT_EQ(copy.tolerance, 1e-3);
    EXPECT_EQ(copy.points.Count(), curve.points.Count());
    const RtSharedPtr<CCircle2D> c = CircleAt(1, 3, 4);
    const int beforeQuery = raw->evaluations;
    EXPECT_EQ(clone->Distance(*c), curve.Distance(*c));
    // Distance goes back to the path itself and does not settle for the stored points, so the path
    // must stay alive as long as the curve is queried.
    EXPECT_GT(raw->evaluations, beforeQuery);
    EXPECT_EQ(clone->Intersects(*c), curve.Intersects(*c));
    // No path: invalid, nothing sampled.
    CSampledPathCurve2D none(RtSharedPtr<IPathGeometry>(), 1e-3);
    EXPECT_FALSE(none.IsValid());
    EXPECT_TRUE(none.points.Empty());
}

}  // namespace swept_track_body_test
}  // namespace
