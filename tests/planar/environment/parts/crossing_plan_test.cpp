/*
 * Checks that planning a path over neighbouring parts finds the passages it crosses, at the right
 * arc lengths and in the right order. A layout helper builds square parts on a grid, links
 * neighbours through open pairs and plans from its first part. Fixed lines and arcs cover the
 * border cases by hand. Seeded random ones are compared with intersections computed in closed
 * form, after draws with an ill-defined crossing are thrown away.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "geometry/2d/paths/test_paths_2d.h"
#include "planar/environment/parts/crossing_plan.h"
#include "../floor_test_objects.h"

using namespace floor_test;
using namespace paths2dtest;

namespace {

constexpr double kSide = 240.0;

// Square parts of side 240 on a grid; every pair of edge neighbours is a
// passage listed in both parts' positions, both sides open.
struct Layout {
    std::vector<RtSharedPtr<Part>> parts;
    std::vector<RtSharedPtr<PartPositionPair>> pairs;
    CoordinateSystem start;

    // The first cell listed becomes the part that Plan starts from. Pairs are stored in the
    // positions of both parts and not in start, so a planner given start has to reach them through
    // the parts.
    explicit Layout(const std::vector<std::pair<int, int>>& cells) {
        start.frameId = 0x0A000001;
        uint32_t id = 0x01050001;
        for (auto [i, j] : cells) {
            auto p = MakePart(id++);
            p->AddTile(i * kSide, j * kSide, kSide, kSide);
            p->RefreshOutline();
            p->position = MakeSharedInPlace<CoordinateSystem>();
            p->position->frameId = start.frameId;
            parts.push_back(p);
            start.connectedParts.PushBack(p);
        }
        for (size_t a = 0; a < parts.size(); ++a)
            for (size_t b = a + 1; b < parts.size(); ++b) {
                auto pair = MakePartPositionPair(*parts[a], *parts[b]);
                // Cells without a common stretch of border, such as diagonal neighbours, have no
                // gate and get no pair.
                if (pair->gateSegments.Empty()) continue;
                parts[a]->position->pairs.PushBack(pair);
                parts[b]->position->pairs.PushBack(pair);
                EXPECT_TRUE(OpenPairSide(*pair, parts[a]->ObjectId()));
                EXPECT_TRUE(OpenPairSide(*pair, parts[b]->ObjectId()));
                pairs.push_back(pair);
            }
    }
    // Consumes the path. It must begin on parts[0], because that part is handed to the planner as
    // the one the path starts on.
    bool Plan(RtSharedPtr<IPathGeometry>&& path, CrossingPlan& plan) {
        CSampledPathCurve2D curve(std::move(path), 0.01);
        EXPECT_TRUE(curve.IsValid());
        return PlanCrossings(start, curve, *parts[0], plan);
    }
};

TEST(CrossingPlan, StraightPathsOverTwoParts) {
    Layout l({{0, 0}, {1, 0}});
    LinePath* raw = nullptr;
    CrossingPlan plan;
    EXPECT_TRUE(l.Plan(MakePath(raw, Vec2{20, 100}, Vec2{220, 100}), plan));
    EXPECT_TRUE(plan.Empty());

    EXPECT_TRUE(l.Plan(MakePath(raw, Vec2{190, 100}, Vec2{390, 100}), plan));
    ASSERT_EQ(plan.Count(), 1u);
    // The border lies at x 240, so a path starting at x 190 reaches it after 50.
    EXPECT_NEAR(plan[0].crossingLength, 50.0, 0.01);
    EXPECT_EQ(plan[0].enteredPart.Get(), l.parts[1].Get());
    EXPECT_EQ(plan[0].pair.Get(), l.pairs[0].Get());
    // Planning alone takes no lease; the item carries an empty one until AcquireLease fills it.
    EXPECT_FALSE(plan[0].lease.pair);

    // A taken lease goes back with the plan.
    ASSERT_TRUE(AcquireLease(plan[0].lease, plan[0].pair));
    EXPECT_EQ(l.pairs[0]->useCount, 1);
    plan.Destroy();
    EXPECT_EQ(l.pairs[0]->useCount, 0);

    // Ending exactly on the border: a last item at the path's length.
    EXPECT_TRUE(l.Plan(MakePath(raw, Vec2{190, 100}, Vec2{240, 100}), plan));
    ASSERT_EQ(plan.Count(), 1u);
    EXPECT_NEAR(plan[0].crossingLength, 50.0, 0.01);
    plan.Destroy();

    // Out over the passage and back over the same one: both crossings.
    ArcPath* arc = nullptr;
    // Starts at (210, 100) and turns clockwise about a centre on the border. It meets x 240 after
    // a quarter turn (47.1) and again after three quarters (141.4), within a total length of
    // 179.1, and ends back on the first part.
    EXPECT_TRUE(l.Plan(MakePath(arc, Vec2{240, 100}, 30.0, M_PI, -1.9 * M_PI), plan));
    ASSERT_EQ(plan.Count(), 2u);
    EXPECT_NEAR(plan[0].crossingLength, 30 * M_PI / 2, 0.01);
    EXPECT_EQ(plan[0].enteredPart.Get(), l.parts[1].Get());
    EXPECT_NEAR(plan[1].crossingLength, 30 * 3 * M_PI / 2, 0.01);
    EXPECT_EQ(plan[1].enteredPart.Get(), l.parts[0].Get());
    plan.Destroy();

    // Closing just the side named by the entered part is enough to block the path, and the failed
    // plan must come back empty.
    ASSERT_TRUE(ClosePairSide(*l.pairs[0], l.parts[1]->ObjectId()));
    EXPECT_FALSE(l.Plan(MakePath(raw, Vec2{190, 100}, Vec2{390, 100}), plan));
    EXPECT_TRUE(plan.Empty());
    // Leaving the parts altogether.
    EXPECT_FALSE(l.Plan(MakePath(raw, Vec2{100, 100}, Vec2{100, 400}), plan));
}

// Arc lengths at which the path meets the segment, by closed form.
std::vector<double> LineHits(Vec2 s, Vec2 e, const CSegment2D& g) {
    const Vec2 a = g.GetStart(), b = g.GetEnd();
    const double dx = e.x - s.x, dy = e.y - s.y, gx = b.x - a.x, gy = b.y - a.y;
    // Solves s + t * d = a + u * g by determinants. For the path (190, 100) to (390, 100) and a
    // gate from (240, 0) to (240, 240), den is 48000, t is 12000 / 48000 = 0.25, and the hit lies
    // at 0.25 * 200 = 50. Parallel lines give no hit.
    const double den = dx * gy - dy * gx;
    if (std::fabs(den) < 1e-12) return {};
    const double t = ((a.x - s.x) * gy - (a.y - s.y) * gx) / den;
    const double u = ((a.x - s.x) * dy - (a.y - s.y) * dx) / den;
    if (t < 0 || t > 1 || u < 0 || u > 1) return {};
    return {t * std::hypot(dx, dy)};
}

// Intersects the full circle with the gate's line, then keeps the points that lie on the gate and
// within the sweep. Each point is reported once, which is enough while the sweep stays below a
// full turn; the random test goes up to 1.5 pi. The gate must have a length above zero.
std::vector<double> ArcHits(Vec2 c, double r, double a0, double sweep, const CSegment2D& g) {
    const Vec2 a = g.GetStart(), b = g.GetEnd();
    const double gx = b.x - a.x, gy = b.y - a.y, gl = std::hypot(gx, gy);
    const double ux = gx / gl, uy = gy / gl;
    // Foot of the centre on the gate's line, then +-h along it.
    const double along = (c.x - a.x) * ux + (c.y - a.y) * uy;
    const double fx = a.x + along * ux - c.x, fy = a.y + along * uy - c.y;
    const double d2 = fx * fx + fy * fy;
    std::vector<double> hits;
    if (d2 > r * r) return hits;
    const double h = std::sqrt(r * r - d2);
    for (double k : {-h, h}) {
        const double w = along + k;
        if (w < 0 || w > gl) continue;
        const double theta = std::atan2(fy + k * uy, fx + k * ux);
        double turn = (sweep > 0 ? theta - a0 : a0 - theta);
        // fmod keeps the sign of its input, so a negative turn is lifted into the range from 0 to
        // 2 pi before it is compared with the sweep.
        turn = std::fmod(turn, 2 * M_PI);
        if (turn < 0) turn += 2 * M_PI;
        if (turn <= std::fabs(sweep)) hits.push_back(r * turn);
    }
    return hits;
}

// True for points of the 2 by 2 grid at least the margin away from its outer border and from the
// corner where all four parts meet.
bool Inside(Vec2 p, double margin) {
    return p.x > margin && p.y > margin && p.x < 2 * kSide - margin && p.y < 2 * kSide - margin &&
           std::hypot(p.x - kSide, p.y - kSide) > margin;
}

template <class Hits>
void CheckPlan(const Layout& l, const CrossingPlan& plan, Hits hits, int trial) {
    for (const PlanItem& item : plan) {
        // Stays infinite if the item's gates have no hit at all, so such an item fails the check
        // below.
        double nearest = INFINITY;
        for (const auto& g : item.pair->gateSegments)
            for (double h : hits(*g)) nearest = std::min(nearest, std::fabs(h - item.crossingLength));
        EXPECT_LT(nearest, 0.01) << "trial " << trial << " at " << item.crossingLength;
    }
    (void)l;
}

TEST(CrossingPlan, SeededLinesAndArcsCrossWhereTheGatesAre) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> in(10, 2 * kSide - 10), start(10, kSide - 10), angle(-M_PI, M_PI);
    int lines = 0, arcs = 0, crossings = 0;
    while (lines < 40 || arcs < 40) {
        Layout l({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
        CrossingPlan plan;
        if (lines < 40) {
            // The start lies in the first cell and the end anywhere in the grid; the grid is
            // convex, so the line can't leave the parts and planning must succeed.
            const Vec2 s{start(rng), start(rng)}, e{in(rng), in(rng)};
            // Keep clear of the four-part corner, where two gates meet.
            const double dx = e.x - s.x, dy = e.y - s.y, L = std::hypot(dx, dy);
            // Distance of the corner (240, 240) from the line. For L = 0 this is NaN and passes
            // the first comparison below, so the test on L has to reject that draw.
            const double cross = std::fabs((kSide - s.x) * dy - (kSide - s.y) * dx) / L;
            if (cross < 5 || L < 1) continue;
            LinePath* raw = nullptr;
            ASSERT_TRUE(l.Plan(MakePath(raw, s, e), plan)) << lines;
            CheckPlan(l, plan, [&](const CSegment2D& g) { return LineHits(s, e, g); }, lines);
            crossings += int(plan.Count());
            ++lines;
            continue;
        }
        const Vec2 c{in(rng), in(rng)};
        const double r = 40 + 200 * std::uniform_real_distribution<double>(0, 1)(rng);
        const double a0 = angle(rng), sweep = angle(rng) * 1.5;
        auto at = [&](double t) { return Vec2{c.x + r * std::cos(a0 + t * sweep), c.y + r * std::sin(a0 + t * sweep)}; };
        const Vec2 s = at(0);
        bool ok = s.x > 10 && s.y > 10 && s.x < kSide - 10 && s.y < kSide - 10 && std::fabs(sweep) * r > 1;
        // Neighbouring samples are at most about 5.7 apart (240 * 1.5 pi / 200), so with a margin
        // of 5 the arc can't leave the grid between them.
        for (int k = 0; ok && k <= 200; ++k) ok = Inside(at(k / 200.0), 5);
        // No tangency to a gate line, where the crossing is ill-defined.
        ok = ok && std::fabs(std::fabs(c.x - kSide) - r) > 2 && std::fabs(std::fabs(c.y - kSide) - r) > 2;
        const Vec2 e = at(1);
        // An end close to a gate line would leave it open whether the last crossing counts.
        ok = ok && std::fabs(e.x - kSide) > 1 && std::fabs(e.y - kSide) > 1;
        if (!ok) continue;
        ArcPath* raw = nullptr;
        ASSERT_TRUE(l.Plan(MakePath(raw, c, r, a0, sweep), plan)) << arcs;
        CheckPlan(l, plan, [&](const CSegment2D& g) { return ArcHits(c, r, a0, sweep, g); }, arcs);
        crossings += int(plan.Count());
        ++arcs;
    }
    // Keeps the comparison from passing on plans that are mostly empty.
    EXPECT_GT(crossings, 40);
}

}  // namespace
