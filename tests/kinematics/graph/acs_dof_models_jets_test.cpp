// The models' jets against the closed-form geometry in power-series
// arithmetic, and seeded round trips: the forward map of an inverse answer,
// evaluated as a series, must give back the joint jet asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "kinematics/graph/acs_dof_models.h"
#include "kinematics/graph/acs_dof_models_series.h"

namespace {

using acs_dof_series::Acos;
using acs_dof_series::Asinh;
using acs_dof_series::Constant;
using acs_dof_series::Cos;
using acs_dof_series::FromJet;
using acs_dof_series::JetsClose;
using acs_dof_series::RandomJet;
using acs_dof_series::Series;
using acs_dof_series::Show;
using acs_dof_series::Sin;
using acs_dof_series::Sqrt;
using acs_dof_series::ToJet;

constexpr double kPi = 3.14159265358979323846;
// Axis positions are in degrees and the closed forms in radians, so k * kDeg carries an axis jet
// over; 90 degrees at k = 1 gives 1.5708.
constexpr double kDeg = 0.01745329251994329;

// Builds a model with joint 50 and ACS 2 as its input. The sync calls below must pass the same id
// 2, since a model picks its axis out of a list by id.
RtSharedPtr<CAcsDofModel> JetsModel(int32_t kind, const CAcsDofParams& set) {
    RtSharedPtr<CAcsDofModel> m = MakeAcsToDofModel(kind, 4096, 50, 2, 0);
    EXPECT_EQ(m->SetParameters(set), 0);
    return m;
}

// ---- closed forms ------------------------------------------------------------------

struct SpiralGeometry {
    // The radius grows by pitch per turn, so b() is the growth per radian and theta0() the angle
    // at which the radius reaches R0. With pitch 2 pi and R0 5, b is 1 and theta0 is 5.
    double k, R0, pitch, S;
    double b() const { return pitch / (2.0 * kPi); }
    double theta0() const { return R0 / b(); }
    // Integral of b * sqrt(1 + th^2) from angle 0, not from theta0; Joint therefore subtracts the
    // two lengths.
    double ArcLength(double th) const { return 0.5 * b() * (th * std::sqrt(1 + th * th) + std::asinh(th)); }
    Series Joint(const Series& q) const {
        // The start angle enters the constant coefficient alone, so the derivatives are just those
        // of q scaled by k * kDeg.
        const Series th = (k * kDeg) * q + theta0();
        const Series arc = (0.5 * b()) * (th * Sqrt(th * th + 1.0) + Asinh(th));
        return Constant(S + ArcLength(theta0())) - arc;
    }
};

// Wound length as layers of turns joined by half-turn layer changes along
// which the path per radian grows linearly: the length before each piece and
// the piece's start angle, then that piece's polynomial in the angle.
struct DrumGeometry {
    // L0 takes no part in the functions below; the drum test compares it with Wound at the model's
    // offset angle.
    double k, R, W, d, Lr, Lf, L0;
    int Turns(int layer) const {
        // The 1e-12 keeps a quotient that should be whole from being cut to the number below. W 35
        // and d 4 give 8.75, hence 7 turns on even layers and 6 on odd ones.
        const int n = static_cast<int>(W / d + 1e-12) - 1;
        return layer % 2 == 0 ? n : n - 1;
    }
    double PathPerRad(int layer) const {
        // Each layer rises by sqrt(3) / 2 * d, and l is the sideways travel per radian when one
        // turn advances by d. For R 50 and d 10 the first layer has r = 55.
        const double r = R + d / 2 + layer * std::sqrt(3.0) / 2 * d, l = d / (2 * kPi);
        return std::sqrt(r * r + l * l);
    }
    Series Wound(const Series& th) const {
        double start = 0.0, before = 0.0;
        // The loop has no layer limit: it ends because every pass moves start on by at least half
        // a turn, which takes a finite angle.
        for (int layer = 0;; ++layer) {
            const double t = PathPerRad(layer), span = Turns(layer) * 2 * kPi;
            // The constant coefficient alone selects the piece, and the whole series then goes
            // through that piece's polynomial. An angle on a border belongs to the earlier piece,
            // and a negative one continues the first layer as a straight line.
            if (th.c[0] <= start + span) return Constant(before) + t * (th - Constant(start));
            start += span;
            before += span * t;
            const double t1 = PathPerRad(layer + 1), m = (t1 - t) / kPi;
            if (th.c[0] <= start + kPi) {
                const Series e = th - Constant(start);
                return Constant(before) + (0.5 * m) * (e * e) + t * e;
            }
            start += kPi;
            // Equals the polynomial above at e = pi, so the wound length has no step where the
            // next layer begins.
            before += kPi * (t + t1) / 2;
        }
    }
    // The offset angle from the model (its own search), the rest closed form.
    Series Joint(const Series& q, double phi0) const {
        return Constant(Lr - Lf) - Wound((k * kDeg) * q + phi0);
    }
};

struct HydraulicGeometry {
    double ax, ay, bx, by;
    double a() const { return std::hypot(ax, ay); }
    double b() const { return std::hypot(bx, by); }
    Series Joint(const Series& x) const {
        // Law of cosines solved for the cosine of the angle between the arms. Arms 3 and 4 with x
        // = 5 give u = 0, an angle of pi / 2 and, with both arm angles 0, a joint of -pi / 2.
        const Series u = (-1.0 / (2 * a() * b())) * (x * x - Constant(a() * a() + b() * b()));
        return Acos(u) + (-kPi + std::atan2(ay, ax) + std::atan2(by, bx));
    }
    Series Length(const Series& theta) const {
        // Takes back the constant that Joint adds, which leaves the angle between the arms.
        const Series gamma = theta + (kPi - std::atan2(ay, ax) - std::atan2(by, bx));
        return Sqrt(Constant(a() * a() + b() * b()) - (2 * a() * b()) * Cos(gamma));
    }
};

struct CrankGeometry {
    double r, l, e;
    int branch;
    Series Slider(const Series& phi) const {
        // y is the height the rod has to span and rod its horizontal reach. The root needs |y| <
        // l; with r 1, l 3 and e 0.5 the largest |y| is 1.5.
        const Series y = Constant(e) + r * Sin(phi);
        const Series rod = Sqrt(Constant(l * l) - y * y);
        return r * Cos(phi) + (branch ? 1.0 : -1.0) * rod;
    }
};

CoordinateJet Jet(const Series& s) { return ToJet(s); }

}  // namespace

TEST(AcsDofModelJets, SpiralForwardAndInverse) {
    // A fixed seed gives the same jets on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(1301);
    const SpiralGeometry cases[] = {{1.0, 0.0, 2 * kPi, 100.0}, {2.5, 3.0, 5.0, 400.0}, {-1.5, 10.0, 1.0, 50.0}};
    for (const SpiralGeometry& g : cases) {
        auto m = JetsModel(kAcsDofSpiral, acs_dof_series::SpiralSet(g.k, g.R0, g.pitch, g.S));
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int n = 0; n < 60; ++n) {
            // Forward over the band's range of angles.
            const CoordinateJet x = RandomJet(rng, g.S * unit(rng), 20.0);
            CoordinateJet q{};
            ASSERT_EQ(m->Inverse(&x, &q), 0) << Show(x);
            // Value to the search's 0.001, derivatives solved at that angle.
            const CoordinateJet back = Jet(g.Joint(FromJet(q)));
            EXPECT_NEAR(back.pos, x.pos, 1e-3);
            // The position was compared above with its wider tolerance, so x.pos stands in for it
            // here and only the derivatives are held to 1e-9.
            EXPECT_TRUE(JetsClose(CoordinateJet{x.pos, back.vel, back.acc, back.jerk}, x, 1e-9))
                << Show(back) << " vs " << Show(x);
            CoordinateJet fwd{};
            m->Forward(&q, &fwd);
            // Compared with back, not x: q is only an approximate answer, and Forward has to agree
            // with the geometry at exactly that q.
            EXPECT_TRUE(JetsClose(fwd, back, 1e-10)) << Show(fwd) << " vs " << Show(back);
            // The next call starts from this axis position.
            const uint32_t id = 2;
            m->SyncFromAcs(&id, 1, &q);
        }
    }
}

TEST(AcsDofModelJets, DrumForwardAndInverse) {
    std::mt19937 rng(1302);
    // The first case stays on its first layer, whose nine turns would take about 3111 of rope. The
    // second has 2900 to wind and climbs to the third layer; the last has W = 3 d, so its layers
    // alternate between 2 turns and 1.
    const DrumGeometry cases[] = {{1.0, 50.0, 100.0, 10.0, 1000.0, 0.0, 0.0},
                                  {2.0, 20.0, 35.0, 4.0, 3000.0, 100.0, 250.0},
                                  {-0.5, 0.0, 30.0, 10.0, 500.0, 0.0, 50.0}};
    for (const DrumGeometry& g : cases) {
        auto m = JetsModel(kAcsDofDrum, acs_dof_series::DrumSet(g.k, g.R, g.W, g.d, g.Lr, g.Lf, g.L0));
        const double phi0 = static_cast<CAcsDofModel_Drum&>(*m).OffsetAngle();
        // phi0 winds L0 of rope.
        EXPECT_NEAR(g.Wound(Constant(phi0)).c[0], g.L0, 1e-8);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int n = 0; n < 60; ++n) {
            const CoordinateJet x = RandomJet(rng, (g.Lr - g.Lf) * unit(rng), 30.0);
            CoordinateJet q{};
            ASSERT_EQ(m->Inverse(&x, &q), 0) << Show(x);
            const CoordinateJet back = Jet(g.Joint(FromJet(q), phi0));
            EXPECT_TRUE(JetsClose(back, x, 1e-8)) << Show(back) << " vs " << Show(x);
            CoordinateJet fwd{};
            EXPECT_EQ(m->Forward(&q, &fwd), 0);
            EXPECT_TRUE(JetsClose(fwd, back, 1e-9)) << Show(fwd) << " vs " << Show(back);
            // Syncing on even rounds only makes the search begin sometimes from the answer just
            // found and sometimes without that news.
            if (n % 2 == 0) {
                const uint32_t id = 2;
                m->SyncFromAcsTargets(&id, 1, &q);
            }
        }
    }
}

TEST(AcsDofModelJets, HydraulicForwardAndInverse) {
    std::mt19937 rng(1303);
    const HydraulicGeometry cases[] = {{3.0, 0.0, 4.0, 0.0}, {2.0, 1.0, 5.0, -2.0}, {7.0, -3.0, 1.5, 0.5}};
    for (const HydraulicGeometry& g : cases) {
        auto m = JetsModel(kAcsDofHydraulic, acs_dof_series::HydraulicSet(g.ax, g.ay, g.bx, g.by));
        const double lo = std::fabs(g.a() - g.b()), hi = g.a() + g.b();
        // Between |a - b| and a + b the triangle closes. The 5 percent margin keeps away from both
        // ends, where the arms line up and the derivative of the arc cosine divides by zero. Arms
        // 3 and 4 give lengths from 1.3 to 6.7.
        std::uniform_real_distribution<double> length(lo + 0.05 * (hi - lo), hi - 0.05 * (hi - lo));
        for (int n = 0; n < 60; ++n) {
            const CoordinateJet x = RandomJet(rng, length(rng), 2.0);
            CoordinateJet theta{};
            ASSERT_EQ(m->Forward(&x, &theta), 0);
            EXPECT_TRUE(JetsClose(theta, Jet(g.Joint(FromJet(x))), 1e-10)) << Show(theta);
            CoordinateJet back{};
            ASSERT_EQ(m->Inverse(&theta, &back), 0);
            EXPECT_TRUE(JetsClose(back, Jet(g.Length(FromJet(theta))), 1e-10)) << Show(back);
            EXPECT_TRUE(JetsClose(back, x, 1e-9)) << Show(back) << " vs " << Show(x);
        }
    }
}

TEST(AcsDofModelJets, CrankForwardAndInverseOnBothBranches) {
    std::mt19937 rng(1304);
    for (double e : {-0.5, 0.0, 0.5}) {
        for (int branch : {0, 1}) {
            const CrankGeometry g{1.0, 3.0, e, branch};
            auto m = JetsModel(kAcsDofCrank, acs_dof_series::CrankSet(g.r, g.l, g.e, static_cast<uint8_t>(branch)));
            // Away from the dead centres (within about 0.2 of 0 and pi) the
            // angle of a slider position is unique in [0, pi].
            std::uniform_real_distribution<double> angle(0.5, kPi - 0.5);
            for (int n = 0; n < 40; ++n) {
                const CoordinateJet phi = RandomJet(rng, angle(rng), 3.0);
                CoordinateJet x{};
                ASSERT_EQ(m->Forward(&phi, &x), 0);
                EXPECT_TRUE(JetsClose(x, Jet(g.Slider(FromJet(phi))), 1e-11)) << Show(x);
                CoordinateJet back{};
                ASSERT_EQ(m->Inverse(&x, &back), 0) << "e " << e << " branch " << branch << " " << Show(x);
                EXPECT_TRUE(JetsClose(back, phi, 1e-8)) << Show(back) << " vs " << Show(phi);
                EXPECT_TRUE(JetsClose(Jet(g.Slider(FromJet(back))), x, 1e-9));
            }
        }
    }
}

TEST(AcsDofModelJets, CrankInverseOverTheWholeHalfTurn) {
    // Every slider position of the half turn has an angle in [0, pi] whose
    // slider is that position, also at the offsets and near the dead centres.
    for (double e : {-0.5, 0.0, 0.5}) {
        for (int branch : {0, 1}) {
            const CrankGeometry g{1.0, 3.0, e, branch};
            auto m = JetsModel(kAcsDofCrank, acs_dof_series::CrankSet(g.r, g.l, g.e, static_cast<uint8_t>(branch)));
            for (int i = 0; i <= 100; ++i) {
                // All derivatives are zero because i = 0 and i = 100 put the crank at 0 and pi,
                // where this test is about positions only.
                const CoordinateJet phi{i * kPi / 100, 0, 0, 0};
                CoordinateJet x{}, back{};
                ASSERT_EQ(m->Forward(&phi, &x), 0);
                ASSERT_EQ(m->Inverse(&x, &back), 0) << "e " << e << " branch " << branch << " i " << i;
                EXPECT_GE(back.pos, 0.0);
                EXPECT_LE(back.pos, kPi);
                // Compares sliders, not angles: with an offset, two angles near a dead centre can
                // share one slider position, and either is a right answer.
                EXPECT_NEAR(g.Slider(Constant(back.pos)).c[0], x.pos, 1e-9) << "e " << e << " i " << i;
                // Without an offset the angle is unique. The two ends are left out because the
                // slider hardly moves there, so a rounding error in x grows to about its square
                // root in the angle.
                if (e == 0.0 && i > 0 && i < 100) {
                    EXPECT_NEAR(back.pos, phi.pos, 1e-9) << i;
                }
            }
        }
    }
}
