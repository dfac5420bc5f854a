/*
 * Checks the swept footprint calculation against closed values and a sampled box, then drives free
 * movers that share one reservation table. A planner is commanded per coordinate, advanced by
 * Update on a clock that counts nanoseconds in steps of 1 ms, and read back through its position,
 * admitted area, blocking ids and hold states. Movers attached to the same table hold each other
 * back, which is what most assertions on distance rest on. The last test sets up an environment
 * with two parts instead and gives its target in the frame of the second one.
 */
#include "planar/motion/free/xyc_move_planner.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ortelia/ortelia.h"

#include "planar/motion/free/free_move_test_support.h"
#include "planar/support/counting_status.h"

namespace {
namespace xyc_move_planner_test {

constexpr int64_t kMs = 1000000;

// Dense angular sampling of the rotated rectangle's box over the C range.
SweptBox Sampled(double w, double h, ValueRange x, ValueRange y, ValueRange c, int n) {
    // The box starts inverted, so the first corner sets all four sides.
    SweptBox b{1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i <= n; ++i) {
        // Needs n >= 1, since n = 0 would divide 0 by 0; both ends of the range are sampled, which
        // makes n + 1 angles.
        const double a = c.lowest + (c.highest - c.lowest) * i / n;
        const double s = std::sin(a), k = std::cos(a);
        for (double sx : {-0.5, 0.5})
            for (double sy : {-0.5, 0.5}) {
                // Rotates the corner (sx * w, sy * h) about the centre. Travel does not depend on
                // the angle, so adding the lowest and highest x and y to each corner covers every
                // combination.
                const double px = sx * w * k - sy * h * s, py = sx * w * s + sy * h * k;
                b.xmin = std::fmin(b.xmin, x.lowest + px);
                b.xmax = std::fmax(b.xmax, x.highest + px);
                b.ymin = std::fmin(b.ymin, y.lowest + py);
                b.ymax = std::fmax(b.ymax, y.highest + py);
            }
    }
    return b;
}

TEST(XycSweptFootprintTest, NegativeRangeBelowBetaSeesItsExtreme) {
    // beta = atan(2): 3 pi / 2 + beta lies at -0.4636 in [-0.6, -0.3].
    const SweptBox b = ComputeSweptFootprint(100, 200, {0, 0}, {0, 0}, {-0.6, -0.3});
    // Corner heights are +-50 sin a +- 100 cos a, which peak at sqrt(50^2 + 100^2) = 111.803 where
    // |tan a| = 0.5; the opposite corner gives the same value with a minus sign.
    EXPECT_NEAR(b.ymax, 111.80339887498948, 1e-9);
    EXPECT_NEAR(b.ymin, -111.80339887498948, 1e-9);
    // [-0.1, 0.1] on a square: no critical angle; [0.7, 0.9]: pi / 4.
    EXPECT_NEAR(ComputeSweptFootprint(100, 100, {0, 0}, {0, 0}, {-0.1, 0.1}).xmax,
                50 * (std::cos(0.1) + std::sin(0.1)), 1e-12);
    EXPECT_NEAR(ComputeSweptFootprint(100, 100, {0, 0}, {0, 0}, {0.7, 0.9}).xmax, 50 * std::sqrt(2.0), 1e-12);
    // A full turn (or more) takes every critical angle.
    const SweptBox all = ComputeSweptFootprint(100, 200, {0, 0}, {0, 0}, {-10, -10 + 6.3});
    // The range is 6.3 long, just over 2 pi = 6.2832, so each side reaches the half diagonal.
    EXPECT_NEAR(all.xmax, 111.80339887498948, 1e-12);
    EXPECT_NEAR(all.ymin, -111.80339887498948, 1e-12);
}

TEST(XycSweptFootprintTest, CoversDenseSamplingOverSeededRanges) {
    std::mt19937 rng(31131);
    std::uniform_real_distribution<double> size(10, 300), start(-12, 12), span(0, 1.5), pos(-500, 500);
    for (int k = 0; k < 40; ++k) {
        const double w = size(rng), h = size(rng);
        const double c0 = start(rng), c1 = c0 + span(rng);
        const double x0 = pos(rng), y0 = pos(rng);
        const ValueRange x{x0, x0 + span(rng) * 50}, y{y0, y0 + span(rng) * 50}, c{c0, c1};
        const SweptBox box = ComputeSweptFootprint(w, h, x, y, c);
        const SweptBox s = Sampled(w, h, x, y, c, 100000);
        // Samples lie inside the true swept box, so the computed one has to enclose them up to
        // rounding.
        EXPECT_LE(box.xmin, s.xmin + 1e-12) << k;
        EXPECT_LE(box.ymin, s.ymin + 1e-12) << k;
        EXPECT_GE(box.xmax, s.xmax - 1e-12) << k;
        EXPECT_GE(box.ymax, s.ymax - 1e-12) << k;
        // The other direction needs a wider tolerance because sampling can miss a peak by half a
        // step: at most 1.5 / 100000 / 2 = 7.5e-6 rad, which on a half diagonal of 212 costs 212 *
        // (7.5e-6)^2 / 2, about 6e-9.
        EXPECT_LE(s.xmin - box.xmin, 1e-8) << k << " c " << c0 << " " << c1;
        EXPECT_LE(s.ymin - box.ymin, 1e-8) << k;
        EXPECT_LE(box.xmax - s.xmax, 1e-8) << k;
        EXPECT_LE(box.ymax - s.ymax, 1e-8) << k;
    }
}

// A planner with three null coordinate sources, attached to the given table and standing at (x, y)
// with c = 0. The checks are EXPECT because a fatal assertion cannot be used in a constructor, so
// a failed attach is reported and the test runs on.
struct Mover {
    RtSharedPtr<XycMovePlanner> planner;
    Mover(uint32_t oid, double x, double y, const RtSharedPtr<ReservationTable>& table) {
        const RtSharedPtr<CoordinateStateSource> none[3];
        planner = MakeXycMovePlanner(0, {x, y, 0, 0.0}, none);
        planner->SetMoverOid(oid);
        EXPECT_TRUE(planner->AttachSlotTable(table).ok);
        EXPECT_TRUE(planner->SetPosition(0, {x, y, 0, 0.0}).ok);
    }
};

// Rebuilds the 155 x 155 rectangle from the planner's current pose, independently of what the
// planner has admitted, so that the two can be checked separately.
CRectangle2D Footprint(XycMovePlanner& p) {
    const PartPose at = p.GetPosition();
    CRectangle2D r(155, 155);
    r.SetLocalPose({std::sin(at.c), std::cos(at.c), at.x, at.y});
    return r;
}

// Targets for x are drawn from -300 to 700 for both movers, which start at 0 and 400, so they are
// regularly sent through each other.
TEST(XycMovePlannerTest, SeededMovesSideBySideKeepTheGap) {
    std::mt19937 rng(1131);
    std::uniform_real_distribution<double> tx(-300, 700), ty(-150, 150);
    const RtSharedPtr<DynLimit> dyn = free_test::Limits(400, 4000, 1e5);
    const double V = 400, A = 4000;
    int blocked = 0;
    for (int round = 0; round < 6; ++round) {
        RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
        Mover a(1, 0, 0, table), b(2, 400, 0, table);
        int64_t now = 0;
        for (int step = 0; step < 3000; ++step) {
            // New targets come every 0.5 s. At 400 mm/s a mover covers at most 200 in that time,
            // so a long move is replaced while it is still running.
            if (step % 500 == 0) {
                CountedCommand c1, c2, c3, c4;
                a.planner->CommandX(tx(rng), 0, kXycAbsolute, dyn, c1.Ref());
                a.planner->CommandY(ty(rng), 0, kXycAbsolute, dyn, c2.Ref());
                b.planner->CommandX(tx(rng), 0, kXycAbsolute, dyn, c3.Ref());
                b.planner->CommandY(ty(rng), 0, kXycAbsolute, dyn, c4.Ref());
            }
            now += kMs;
            a.planner->Update(now);
            b.planner->Update(now);
            for (Mover* m : {&a, &b}) {
                for (uint32_t id : m->planner->BlockingIds()) {
                    // With two movers on the table, the other one is the sole valid blocker; a
                    // planner that named itself would fail here.
                    EXPECT_EQ(id, m == &a ? 2u : 1u);
                    ++blocked;
                }
                EXPECT_LE(m->planner->BlockingIds().Count(), 3u);
            }
            const double d = a.planner->Admitted().Distance(b.planner->Admitted());
            // The admitted areas must stay 1.0 apart, while the rectangles at the actual positions
            // just must not touch.
            ASSERT_GE(d, 1.0 - 1e-9) << "round " << round << " step " << step;
            ASSERT_GT(Footprint(*a.planner).Distance(Footprint(*b.planner)), 0.0);
            for (int m = 0; m < 2; ++m)
                for (uint32_t i = 0; i < 2; ++i) {
                    // Limits are checked per coordinate, so a diagonal move may be faster along
                    // its path, up to 400 * sqrt(2) = 565.7.
                    const CoordinateHoldState s = (m == 0 ? a : b).planner->Planner(i).GetHoldState();
                    EXPECT_LE(std::fabs(s.velocity), V * (1 + 1e-9));
                    EXPECT_LE(std::fabs(s.acceleration), A * (1 + 1e-9));
                }
        }
    }
    // Guards against a vacuous run in which the movers never came near each other.
    EXPECT_GT(blocked, 0);
}

TEST(XycMovePlannerTest, MoveIntoANeighbourStopsShortAndNamesIt) {
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    Mover a(7, 0, 0, table), b(9, 400, 0, table);
    CountedCommand c;
    ASSERT_TRUE(a.planner->CommandX(600, 0, kXycAbsolute, free_test::Limits(400, 4000, 1e5), c.Ref()));
    // Latched over the run, because the ids are read after each cycle and need not name the
    // neighbour in every one.
    bool named = false;
    for (int64_t t = kMs; t < 3000 * kMs; t += kMs) {
        a.planner->Update(t);
        for (uint32_t id : a.planner->BlockingIds()) named = named || id == 9;
    }
    EXPECT_TRUE(named);
    const double x = a.planner->GetPosition().x;
    // The centres end at least one side length plus the gap of 1 apart: 400 - 155 - 1 = 244. The
    // lower bound below shows that the mover did travel towards the target.
    EXPECT_LT(x, 400 - 155 - 1 + 1e-9);
    EXPECT_GT(x, 100.0);
}

TEST(XycMovePlannerTest, RangesAndRejections) {
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    Mover a(3, 10, 0, table);
    const RtSharedPtr<DynLimit> dyn = free_test::Limits(200, 1000, 1e4);
    // Velocity 500 above V 200 is clamped and logged with the request.
    double logged = 0;
    a.planner->SetLogger([&](const char*, double v) { logged = v; });
    CountedCommand v;
    ASSERT_TRUE(a.planner->CommandX(500, 0, kXycVelocity, dyn, v.Ref()));
    EXPECT_EQ(logged, 500.0);
    CountedCommand stop;
    // No Update has run since the velocity command, so the mover still stands and one cycle is
    // enough to end the stop.
    a.planner->StopAll(0, stop.Ref());
    a.planner->Update(kMs);
    EXPECT_FALSE(a.planner->IsBusy());
    // A frame id without a part.
    CountedCommand f;
    EXPECT_FALSE(a.planner->CommandX(300, 5, kXycAbsolute, dyn, f.Ref()));
    EXPECT_EQ(uint32_t(f.Error()), 0x98118192u);
    // Attach twice, detach while busy.
    EXPECT_EQ(a.planner->AttachSlotTable(table).code, 0x98118151u);
    CountedCommand m;
    ASSERT_TRUE(a.planner->CommandY(50, 0, kXycAbsolute, dyn, m.Ref()));
    // The Y move has been accepted but not yet cycled, and that already counts as busy.
    const PlanarCommandResult busy = a.planner->DetachSlotTable();
    EXPECT_EQ(busy.code, 0x98118185u);
    EXPECT_EQ(busy.contextKind, 5u);
    EXPECT_EQ(busy.contextValue, 101u);
    // A halt of an idle mover completes at once.
    Mover idle(4, 1000, 1000, table);
    CountedCommand h;
    EXPECT_TRUE(idle.planner->HaltAll(dyn, h.Ref()));
    // Done without an Update in between.
    EXPECT_EQ(h.State(), kCommandDone);
    EXPECT_EQ(idle.planner->ObstacleCount(), 0u);
    // A C velocity only 1e-13 above V is clamped without a word.
    logged = 0;
    CountedCommand cv;
    Mover r(5, -1000, -1000, table);
    r.planner->SetLogger([&](const char*, double x) { logged = x; });
    // Doubles near 200 are about 2.8e-14 apart, so 200 + 1e-13 does stay above the limit; logged
    // was reset to 0 to show that the logger was not called.
    ASSERT_TRUE(r.planner->CommandC(200 + 1e-13, kXycVelocity, dyn, cv.Ref()));
    EXPECT_EQ(logged, 0.0);
}

// Counts allocations over 1000 cycles of a moving planner with ten neighbours, in two rows at y =
// 300 and y = -300. The rows leave 300 - 155 = 145 free on either side, so the move along x is not
// stopped by them.
TEST(XycMovePlannerTest, UpdateAmongObstaclesAllocatesNothing) {
    RtSharedPtr<ReservationTable> table = MakeReservationTable(0);
    Mover a(1, 0, 0, table);
    std::vector<Mover> others;
    others.reserve(10);
    for (int i = 0; i < 10; ++i) {
        others.emplace_back(uint32_t(i + 2), (i % 5) * 400.0, i < 5 ? 300.0 : -300.0, table);
        a.planner->ResolveConflict(RtSharedPtr<IReservationHolder>(others.back().planner));
    }
    CountedCommand c;
    ASSERT_TRUE(a.planner->CommandX(300, 0, kXycVelocity, free_test::Limits(500, 5000, 1e5), c.Ref()));
    for (Mover& o : others) a.planner->ResolveConflict(RtSharedPtr<IReservationHolder>(o.planner));
    int64_t now = 0;
    // Five cycles run before the count is taken, so allocations made when the move starts are left
    // out.
    for (int i = 0; i < 5; ++i) a.planner->Update(now += kMs);
    const double x0 = a.planner->GetPosition().x;
    const uint64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 1000; ++i) a.planner->Update(now += kMs);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // These two keep the allocation check meaningful: the planner moved and had obstacles to
    // consider.
    EXPECT_GT(a.planner->GetPosition().x, x0);
    EXPECT_GT(a.planner->ObstacleCount(), 0u);
}

}  // namespace xyc_move_planner_test
}  // namespace

namespace {
namespace xyc_frame_test {

constexpr int64_t kMs = 1000000;

// Part 1 at the origin, part 2 with its frame origin at x = 1000, both on
// one coordinate system.
struct Layout {
    RtSharedPtr<free_test::TwoParts> env = MakeShared<free_test::TwoParts>();
    RtSharedPtr<CoordinateSystem> cs = MakeSharedInPlace<CoordinateSystem>();
    Layout() {
        cs->frameId = 0x0A000001;
        for (uint32_t i = 0; i < 2; ++i) {
            auto p = floor_test::MakePart(i + 1, {1000.0 * i, 0.0});
            p->AddTile(0, 0, 1000, 1000);
            p->position = cs;
            env->parts.push_back(p);
            cs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(p));
        }
    }
    // The coordinate system owns the parts through connectedParts and each part owns the system
    // through position. Without breaking this cycle by hand, neither would ever be released.
    ~Layout() {
        cs->connectedParts.Clear();
        for (auto& p : env->parts) p->position.Reset();
    }
};

TEST(XycMovePlannerFrameTest, TargetsInAConnectedPartsFrame) {
    Layout l;
    const RtSharedPtr<CoordinateStateSource> none[3];
    RtSharedPtr<XycMovePlanner> m = MakeXycMovePlanner(0, {100, 100, 0, 0.0}, none);
    m->SetEnvironment(RtSharedPtr<IFreeMoveEnvironment>(l.env));
    ASSERT_TRUE(m->SetPosition(0, {100, 100, 1, 0.0}).ok);
    // The pose was given in the frame of part 1 but is reported in that of the shared coordinate
    // system.
    EXPECT_EQ(m->GetPosition().frameId, 0x0A000001u);
    const RtSharedPtr<DynLimit> dyn = free_test::Limits(2000, 20000, 1e6);
    CountedCommand bad;
    EXPECT_FALSE(m->CommandX(300, 7, kXycAbsolute, dyn, bad.Ref()));
    EXPECT_EQ(uint32_t(bad.Error()), 0x98118192u);
    CountedCommand c;
    ASSERT_TRUE(m->CommandX(300, 2, kXycAbsolute, dyn, c.Ref()));
    // Ends on completion or after 5 s of simulated time; the check below tells the two apart. The
    // target 300 in the frame of part 2 is 1000 + 300 = 1300 in the common one.
    for (int64_t t = kMs; c.State() != kCommandDone && t < 5000 * kMs; t += kMs) m->Update(t);
    EXPECT_EQ(c.State(), kCommandDone);
    EXPECT_NEAR(m->GetPosition().x, 1300.0, 1e-9);
    // Past x = 1000 the planner stands on part 2.
    EXPECT_EQ(m->Part()->ObjectId(), 2u);
}

}  // namespace xyc_frame_test
}  // namespace
