/*
 * Checks the conversion between positions on a track and positions on a mover line that runs
 * beside it at a sideways offset, in both directions and for velocities, accelerations and
 * distances. A track is laid first, then the blueprint gets its offset and origin, and
 * BuildModuleTable publishes the module lengths and offset table that conversions depend on. A
 * refused build leaves the set already published in force. Results are held against round trips,
 * finite differences and closed-form lengths, and the last test converts in one thread while
 * another rebuilds.
 */
#include "kinematics/tracks/mover_blueprint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <thread>

#include "kinematics/tracks/ruk_track.h"
#include "ortelia/ortelia.h"

namespace mover_blueprint_test_detail {

// Fixture with a ready module table. Offset and origin are set before the build because only a
// successful build publishes them. EXPECT is used here and in the helpers, as ASSERT can only
// leave a function returning void.
struct Rig {
    RtSharedPtr<RukTrack> track = CreateRukTrack();
    RtSharedPtr<RukMoverBlueprint> mover = CreateMoverBlueprint();
    Rig(double straight, double offset, double origin) {
        EXPECT_EQ(track->BuildStandard(straight), S_OK_);
        mover->offsetVector[1] = offset;
        mover->trackOrigin = origin;
        EXPECT_EQ(mover->BuildModuleTable(track->Elements(), track->ElementCount()), S_OK_);
    }
    double ToMover(double x) {
        NcPositionRecord out{};
        EXPECT_EQ(mover->TrackToMover({7, x, 0.0, 0.0}, out), S_OK_);
        return out.position;
    }
    double ToTrack(double y) {
        NcPositionRecord out{};
        EXPECT_EQ(mover->MoverToTrack({7, y, 0.0, 0.0}, out), S_OK_);
        return out.position;
    }
};

// x(t) = p0 + v0 t + a0 t^2 / 2 + j t^3 / 6.
struct Trajectory {
    double p0, v0, a0, j;
    // V and A are the exact derivatives of P; the finite-difference test relies on this when it
    // feeds them in beside the position.
    double P(double t) const { return p0 + t * (v0 + t * (a0 / 2 + t * j / 6)); }
    double V(double t) const { return v0 + t * (a0 + t * j / 2); }
    double A(double t) const { return a0 + t * j; }
};

}  // namespace mover_blueprint_test_detail

TEST(TrackMoverBlueprint, NothingBeforeAModuleTable) {
    RtSharedPtr<RukMoverBlueprint> mover = CreateMoverBlueprint();
    // Preset values let the checks below see whether a refused call wrote to tag, position or
    // distance.
    NcPositionRecord out{1, 2, 3, 4};
    double d = 5.0;
    EXPECT_EQ(mover->TrackToMover({9, 10, 1, 1}, out), kHrMoverNoModuleTable);
    EXPECT_EQ(mover->MoverToTrack({9, 10, 1, 1}, out), kHrMoverNoModuleTable);
    EXPECT_EQ(mover->TrackToMoverDistance(1.0, 2.0, d), kHrMoverNoModuleTable);
    EXPECT_EQ(mover->MoverToTrackDistance(1.0, 2.0, d), kHrMoverNoModuleTable);
    EXPECT_EQ(out.tag, 1u);
    EXPECT_EQ(out.position, 2.0);
    EXPECT_EQ(d, 5.0);
    EXPECT_EQ(mover->MoverLineOrigin(), 0.0);
}

TEST(TrackMoverBlueprint, RefusedParametersChangeNothing) {
    using namespace mover_blueprint_test_detail;
    Rig rig(300.0, 20.0, 0.0);
    const double total = rig.mover->Published().moverTotal;
    const double bad[] = {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double c : bad) {
        rig.mover->offsetVector[1] = c;
        EXPECT_EQ(rig.mover->BuildModuleTable(rig.track->Elements(), rig.track->ElementCount()),
                  kHrMoverInvalidParameter);
    }
    // The offset is made valid again so that the origin alone can cause the refusal. The value 5.0
    // must not appear in the published set either.
    rig.mover->offsetVector[1] = 5.0;
    rig.mover->trackOrigin = std::numeric_limits<double>::infinity();
    EXPECT_EQ(rig.mover->BuildModuleTable(rig.track->Elements(), 4), kHrMoverInvalidParameter);
    rig.mover->trackOrigin = 0.0;
    EXPECT_EQ(rig.mover->BuildModuleTable(rig.track->Elements(), 5), kHrMoverInvalidParameter);
    RtVector<RtSharedPtr<CTrackElement>> odd;
    odd.PushBack(MakeTrackLine(0, 0, 10, 0));
    odd.PushBack(RtSharedPtr<CTrackElement>());
    EXPECT_EQ(rig.mover->BuildModuleTable(odd, 2), kHrMoverInvalidParameter);
    RtSharedPtr<CTrackElement> sampled;
    const double left[2] = {0.0, 1.0};
    const double d = 3.0;
    // The offset copy of a curve is of the sampled kind, which the module table does not take as
    // input.
    rig.track->Elements()[1]->MakeOffset(sampled, d, left);
    odd[1] = sampled;
    EXPECT_EQ(rig.mover->BuildModuleTable(odd, 2), kHrMoverInvalidParameter);
    EXPECT_EQ(rig.mover->Published().moverTotal, total);
    EXPECT_EQ(rig.mover->Published().lateralOffset, 20.0);
    NcPositionRecord out{};
    EXPECT_EQ(rig.mover->TrackToMover({0, std::numeric_limits<double>::quiet_NaN(), 0, 0}, out), kHrMoverNonFinite);
    EXPECT_EQ(rig.mover->MoverToTrack({0, 1.0, std::numeric_limits<double>::infinity(), 0}, out), kHrMoverNonFinite);
    double dist = 4.0;
    // Both arguments are finite, but 1e308 + 1e308 overflows to infinity, and that must be refused
    // as well.
    EXPECT_EQ(rig.mover->TrackToMoverDistance(1e308, 1e308, dist), kHrMoverNonFinite);
    EXPECT_EQ(rig.mover->MoverToTrackDistance(-1e308, -1e308, dist), kHrMoverNonFinite);
    EXPECT_EQ(dist, 4.0);
    EXPECT_EQ(out.tag, 0u);
}

TEST(TrackMoverBlueprint, MoverLineLengths) {
    for (double c : {0.0, 12.5, 40.0, 150.0}) {
        mover_blueprint_test_detail::Rig rig(250.0, c, 0.0);
        const MoverModuleSet& set = rig.mover->Published();
        const double curve = set.table.offsetArcLength[5000];
        // The closed form of an offset curve is 500 + c pi; the table's
        // normals lag their samples by 0.2 (the tangent stencil's middle two
        // samples back), so each half turns 0.2 / R less: 0.4 c pi / 416
        // short in all.
        EXPECT_NEAR(curve, 500.0 + c * std::numbers::pi * (1.0 - 0.4 / 416.0), 1e-3) << c;
        // The shortfall is 0.4 pi / 416, about 0.00302 per unit of offset; for c = 150 that is
        // 0.45 out of 971.
        EXPECT_LE(500.0 + c * std::numbers::pi - curve, 0.0031 * c + 1e-3);
        // Length up to j plus length up to 5000 - j gives the whole only if the increments mirror
        // about the middle of the curve.
        for (uint32_t j = 0; j <= 5000; j += 250)
            EXPECT_NEAR(set.table.offsetArcLength[j] + set.table.offsetArcLength[5000 - j], curve, 1e-9);
        EXPECT_EQ(set.moverLengths[0], 250.0);
        EXPECT_EQ(set.moverLengths[1], curve);
        EXPECT_NEAR(set.moverTotal, 500.0 + 2.0 * curve, 1e-9);
        EXPECT_NEAR(set.trackTotal, 1500.0, 2e-4);
        ASSERT_EQ(set.modules.Count(), 4u);
        EXPECT_EQ(set.modules[1]->Kind(), TrackElementKind::kSampled);
    }
}

TEST(TrackMoverBlueprint, RoundTripsOverLapsAndOrigins) {
    using namespace mover_blueprint_test_detail;
    std::mt19937_64 rng(27);
    struct Case {
        double straight, offset, origin;
    };
    // A straight of 0 leaves only the two curves. The origins include zero, a negative one and one
    // that is almost zero.
    const Case cases[] = {{350.0, 20.0, 0.0}, {350.0, 20.0, 123.4}, {0.0, 35.0, -700.0}, {1200.0, 0.0, 2.5e-9},
                          {80.0, 60.0, 555.5}};
    for (const Case& c : cases) {
        Rig rig(c.straight, c.offset, c.origin);
        const double total = rig.track->Total();
        if (c.straight == 0.0) {
            // Two curves: told apart by kind, not by index; no lengths past them.
            const MoverModuleSet& set = rig.mover->Published();
            ASSERT_EQ(set.moduleCount, 2u);
            EXPECT_TRUE(set.curve[0] && set.curve[1]);
            EXPECT_EQ(set.moverLengths[2], 0.0);
            EXPECT_EQ(set.trackLengths[3], 0.0);
            EXPECT_NEAR(set.moverTotal, 2.0 * set.table.offsetArcLength[5000], 1e-9);
        }
        std::uniform_real_distribution<double> any(-4.0 * total, 4.0 * total);
        for (int n = 0; n < 300; ++n) {
            // The first nine positions are whole laps from -4 to 4; with origin 0 they sit exactly
            // on a lap join.
            const double x = n < 9 ? (n - 4) * total : any(rng);
            const double y = rig.ToMover(x);
            ASSERT_NEAR(rig.ToTrack(y), x, 1e-6) << c.straight << " " << c.origin << " " << x;
        }
        // A lap on the track is a lap on the mover line.
        const double moverTotal = rig.mover->Published().moverTotal;
        EXPECT_NEAR(rig.ToMover(1.7 + total) - rig.ToMover(1.7), moverTotal, 1e-6);
        EXPECT_NEAR(rig.ToMover(-total), -moverTotal, 1e-6);
        // Zero maps to zero for every origin in the list, so moving the track origin does not
        // shift the two lines against each other.
        EXPECT_NEAR(rig.ToMover(0.0), 0.0, 1e-9);
        // Distances are differences of positions.
        for (int n = 0; n < 50; ++n) {
            const double p = any(rng), q = any(rng) / 3.0;
            double d = 0.0;
            ASSERT_EQ(rig.mover->TrackToMoverDistance(p, q, d), S_OK_);
            ASSERT_NEAR(d, rig.ToMover(p + q) - rig.ToMover(p), 1e-6);
            ASSERT_EQ(rig.mover->MoverToTrackDistance(p, q, d), S_OK_);
            ASSERT_NEAR(d, rig.ToTrack(p + q) - rig.ToTrack(p), 1e-6);
        }
    }
}

TEST(TrackMoverBlueprint, DerivativesAgainstFiniteDifferences) {
    using namespace mover_blueprint_test_detail;
    const double c = 25.0;
    Rig rig(200.0, c, 40.0);
    // With origin 40 the first path runs forward from 10 to 1615 on a track of 1400, through the
    // lap end; the second runs mainly backwards.
    const Trajectory paths[] = {{-30.0, 400.0, 150.0, -60.0}, {1150.0, -350.0, 80.0, 30.0}, {260.0, 250.0, -40.0, 0.0}};
    const double h = 2e-3;
    const double joins[] = {0.0, 200.0, 700.0, 900.0, 1400.0};
    // The largest |c kappa'|: the transition's change of the speed ratio.
    const double ratioSlope = c * std::numbers::pi / 416.0 * 1.875 / 84.0;
    for (const Trajectory& path : paths) {
        for (int n = 0; n <= 300; ++n) {
            const double t = n * 0.01;
            NcPositionRecord out{};
            ASSERT_EQ(rig.mover->TrackToMover({42, path.P(t), path.V(t), path.A(t)}, out), S_OK_);
            EXPECT_EQ(out.tag, 42u);
            // Back on the track line from the mover line.
            NcPositionRecord back{};
            ASSERT_EQ(rig.mover->MoverToTrack(out, back), S_OK_);
            ASSERT_NEAR(back.position, path.P(t), 1e-6);
            // Each direction reads the ratio at its own sample, one apart
            // at most: c kappa' 0.1 of the ratio.
            const double oneSample = 0.1 * ratioSlope;
            // 1.875 in the slope is the ramp's steepest rise, at its middle. With c = 25 the ratio
            // moves by about 0.0004 a sample, so at a speed of 400 the allowance is 0.34.
            ASSERT_NEAR(back.velocity, path.V(t), 2.0 * oneSample * std::fabs(path.V(t)) + 1e-9) << t;
            ASSERT_NEAR(back.acceleration, path.A(t),
                        0.02 * std::fabs(path.A(t)) + 0.06 * ratioSlope * path.V(t) * path.V(t) + 1.0);
            // The finite differences straddle no join: the published first
            // samples bend the mover line's first millimetre.
            const double onTrack = std::fmod(std::fmod(path.P(t) + 40.0, 1400.0) + 1400.0, 1400.0);
            bool nearJoin = false;
            // The fastest path peaks at 587.5, so h moves it 1.2 at most, and a margin of 3 keeps
            // both neighbours in the same module. The lap end appears as 0 and as 1400, since a
            // wrapped position can be near either.
            for (double j : joins) nearJoin = nearJoin || std::fabs(onTrack - j) < 3.0;
            // Only the finite differences are skipped near a join; the round trip above has
            // already been checked there.
            if (nearJoin) continue;
            const double sp = rig.ToMover(path.P(t + h)), s0 = out.position, sm = rig.ToMover(path.P(t - h));
            const double fv = (sp - sm) / (2 * h), fa = (sp - 2 * s0 + sm) / (h * h);
            const double v = path.V(t);
            ASSERT_NEAR(out.velocity, fv, 3e-3 * std::fabs(fv) + 1e-6) << t;
            // Up to the table's lags: a few per cent of the change term.
            ASSERT_NEAR(out.acceleration, fa, 0.02 * std::fabs(path.A(t)) + 0.06 * ratioSlope * v * v + 1.0)
                << path.P(t);
        }
    }
    // On the arc the ratio is the arc's: 1 + c / R.
    NcPositionRecord out{};
    // Position 410 plus the origin 40 is 450, the middle of the first curve. The curvature is
    // constant there, so no velocity squared term is left: 10 becomes 11.888 and 3 becomes 3.566.
    ASSERT_EQ(rig.mover->TrackToMover({0, 200.0 + 250.0 - 40.0, 10.0, 3.0}, out), S_OK_);
    EXPECT_NEAR(out.velocity, 10.0 * (1.0 + c * std::numbers::pi / 416.0), 1e-4);
    EXPECT_NEAR(out.acceleration, 3.0 * (1.0 + c * std::numbers::pi / 416.0), 1e-4);
    // On a line both are copied.
    ASSERT_EQ(rig.mover->TrackToMover({0, 100.0 - 40.0, 10.0, 3.0}, out), S_OK_);
    EXPECT_EQ(out.velocity, 10.0);
    EXPECT_EQ(out.acceleration, 3.0);
}

TEST(TrackMoverBlueprint, ConversionsTakeNoMemory) {
    mover_blueprint_test_detail::Rig rig(300.0, 20.0, 10.0);
    // Taken after the rig is built, so the allocations of the build do not count.
    const OrteliaMemStats start = OrteliaGetMemStats();
    double sink = 0.0;
    for (int n = 0; n < 2000; ++n) {
        NcPositionRecord a{}, b{};
        rig.mover->TrackToMover({0, n * 1.37 - 900.0, 100.0, 5.0}, a);
        rig.mover->MoverToTrack(a, b);
        double d = 0.0;
        rig.mover->TrackToMoverDistance(a.position, 3.0, d);
        sink += b.position + d;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    EXPECT_TRUE(std::isfinite(sink));
}

TEST(TrackMoverBlueprint, RebuildsNeverTearAConversion) {
    using namespace mover_blueprint_test_detail;
    Rig rig(300.0, 10.0, 0.0);
    const double x = 300.0 + 100.0;  // in the entry transition
    const double at10 = rig.ToMover(x);
    rig.mover->offsetVector[1] = 30.0;
    ASSERT_EQ(rig.mover->BuildModuleTable(rig.track->Elements(), 4), S_OK_);
    const double at30 = rig.ToMover(x);
    // Each offset gives one exact result for x. The reader can spot a mix of two sets only because
    // these results differ.
    ASSERT_NE(at10, at30);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            NcPositionRecord out{};
            if (rig.mover->TrackToMover({0, x, 0, 0}, out) != S_OK_ || (out.position != at10 && out.position != at30))
                torn.fetch_add(1);
        }
    });
    int built = 0;
    for (int n = 0; n < 60; ++n) {
        rig.mover->offsetVector[1] = n % 2 ? 30.0 : 10.0;
        const HRESULT hr = rig.mover->BuildModuleTable(rig.track->Elements(), 4);
        // A build may be turned away as busy; that is an accepted outcome, and the reader must go
        // on getting one of the two known results.
        ASSERT_TRUE(hr == S_OK_ || hr == kHrMoverRebuildBusy);
        built += hr == S_OK_;
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    // Guards against a run in which every rebuild was refused and nothing was published under the
    // reader.
    EXPECT_GT(built, 0);
}
