// The ten motion laws against independent truth: end points, boundary
// values, finite differences, continuity, the symmetry warp, extrema,
// inverse search and characteristic values by brute force.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "axis/cam/laws/polynomial_laws.h"
#include "axis/cam/laws/sinusoidal_laws.h"
#include "cam_law_support.h"
#include "ortelia/ortelia.h"

namespace {
namespace motion_laws_test {

using cam_test::At;
using cam_test::LawHolder;
using cam_test::MakeLaw;
using cam_test::Sample;

// Boundary values handed to a law; NaN = not passed.
struct Given {
    double v0 = NAN, a0 = NAN, j0 = NAN, v1 = NAN, a1 = NAN, j1 = NAN;
};

const double* Opt(const double& v) { return std::isnan(v) ? nullptr : &v; }

// A seeded law of one kind with admissible boundary values; `variant`
// selects the mode of the laws that have several.
struct LawCase {
    const char* name;
    MotionFunctionType type;
    int variant;
    bool restToRest;
};

const LawCase kCases[] = {
    {"Linear", MotionFunctionType::Linear, 0, false},
    {"Polynom3", MotionFunctionType::Polynom3, 0, false},
    {"Polynom5", MotionFunctionType::Polynom5, 0, false},
    {"Polynom7", MotionFunctionType::Polynom7, 0, false},
    {"Polynom3Rest", MotionFunctionType::Polynom3, 1, true},
    {"Polynom5Rest", MotionFunctionType::Polynom5, 1, true},
    {"Polynom7Rest", MotionFunctionType::Polynom7, 1, true},
    {"Sinusoid", MotionFunctionType::Sinusoid, 0, true},
    {"BestSinusoid", MotionFunctionType::BestSinusoid, 0, true},
    {"ModSinusoid", MotionFunctionType::ModSinusoid, 0, false},
    {"ModSinusoidRest", MotionFunctionType::ModSinusoid, 1, true},
    {"SinusoidCombi", MotionFunctionType::SinusoidCombi, 0, false},
    {"AccTrapezoidRest", MotionFunctionType::AccTrapezoid, 0, true},
    {"AccTrapezoidEnd", MotionFunctionType::AccTrapezoid, 2, false},
    {"AccTrapezoidStart", MotionFunctionType::AccTrapezoid, 6, false},
    {"HarmonicCombiEnd", MotionFunctionType::HarmonicCombi, 2, false},
    {"HarmonicCombiVelocityEnd", MotionFunctionType::HarmonicCombi, 5, false},
    {"HarmonicCombiStart", MotionFunctionType::HarmonicCombi, 6, false},
    {"HarmonicCombiStartVelocity", MotionFunctionType::HarmonicCombi, 7, false},
    // Velocities against the rise: the position turns back inside the segment.
    {"ModSinusoidBackwards", MotionFunctionType::ModSinusoid, 12, false},
    {"HarmonicCombiVelocityEndBackwards", MotionFunctionType::HarmonicCombi, 15, false},
    {"HarmonicCombiStartVelocityBackwards", MotionFunctionType::HarmonicCombi, 17, false},
};

// Draws boundary values in normalized units (v = vn dy/dx, a = an dy/dx^2),
// where the laws' admissible ranges are stated.
Given Draw(const LawCase& c, std::mt19937_64& rng, double dx, double dy) {
    std::uniform_real_distribution<double> u(-1, 1), mag(0, 1);
    const double V = dy / dx, A = dy / (dx * dx), J = dy / (dx * dx * dx);
    Given g;
    switch (c.type) {
        case MotionFunctionType::Polynom3:
            g.v0 = c.variant ? 0 : 3 * u(rng) * V;
            g.v1 = c.variant ? 0 : 3 * u(rng) * V;
            break;
        case MotionFunctionType::Polynom5:
            g.v0 = c.variant ? 0 : 3 * u(rng) * V;
            g.v1 = c.variant ? 0 : 3 * u(rng) * V;
            g.a0 = c.variant ? 0 : 10 * u(rng) * A;
            g.a1 = c.variant ? 0 : 10 * u(rng) * A;
            break;
        case MotionFunctionType::Polynom7:
            g.v0 = c.variant ? 0 : 3 * u(rng) * V;
            g.v1 = c.variant ? 0 : 3 * u(rng) * V;
            g.a0 = c.variant ? 0 : 10 * u(rng) * A;
            g.a1 = c.variant ? 0 : 10 * u(rng) * A;
            g.j0 = c.variant ? 0 : 50 * u(rng) * J;
            g.j1 = c.variant ? 0 : 50 * u(rng) * J;
            break;
        case MotionFunctionType::ModSinusoid:
            g.v0 = c.variant == 1 ? 0 : (c.variant == 12 ? -(0.2 + 0.8 * mag(rng)) : 0.9 * mag(rng)) * V;
            g.v1 = c.variant == 1 ? 0 : 0.9 * mag(rng) * V;
            break;
        case MotionFunctionType::SinusoidCombi:
            g.a0 = (5 + 10 * mag(rng)) * A;
            g.a1 = -(5 + 10 * mag(rng)) * A;
            break;
        case MotionFunctionType::AccTrapezoid:
            g.a0 = c.variant == 6 ? (8 + 10 * mag(rng)) * A : 0;
            g.a1 = c.variant == 2 ? -(8 + 10 * mag(rng)) * A : 0;
            break;
        case MotionFunctionType::HarmonicCombi: {
            const int mode = c.variant % 10;
            const double vn = c.variant > 10 ? -(0.2 + 0.6 * mag(rng)) : 0.5 * mag(rng);
            g.v0 = mode == 5 ? vn * V : 0;
            g.v1 = mode == 7 ? vn * V : 0;
            g.a0 = (mode == 6 || mode == 7) ? (8 + 10 * mag(rng)) * A : 0;
            g.a1 = (mode == 2 || mode == 5) ? -(8 + 10 * mag(rng)) * A : 0;
            break;
        }
        default:
            break;
    }
    return g;
}

// What a cam segment would pass for the law's constraint order.
int OrderOf(MotionFunctionType t) {
    switch (t) {
        case MotionFunctionType::Polynom3:
        case MotionFunctionType::ModSinusoid: return 1;
        case MotionFunctionType::Polynom5:
        case MotionFunctionType::SinusoidCombi:
        case MotionFunctionType::HarmonicCombi:
        case MotionFunctionType::AccTrapezoid: return 2;
        case MotionFunctionType::Polynom7: return 3;
        default: return 0;
    }
}

// A prepared law on a seeded segment, or an empty holder when the law
// refused the drawn values (counted by the caller).
LawHolder Prepared(const LawCase& c, std::mt19937_64& rng, Given* given, double* lambda = nullptr) {
    std::uniform_real_distribution<double> u(-1, 1), mag(0, 1);
    const double x0 = 5 * u(rng), dx = 0.5 + 2.5 * mag(rng);
    const double y0 = 5 * u(rng), dy = (u(rng) < 0 ? -1 : 1) * (0.5 + 2.5 * mag(rng));
    LawHolder f = MakeLaw(c.type, x0, y0, x0 + dx, y0 + dy);
    Given g = Draw(c, rng, dx, dy);
    const int o = OrderOf(c.type);
    const double* none = nullptr;
    const int32_t s = f->SetStartConditions(o >= 1 ? Opt(g.v0) : none, o >= 2 ? Opt(g.a0) : none,
                                            o >= 3 ? Opt(g.j0) : none);
    const int32_t e = f->SetEndConditions(o >= 1 ? Opt(g.v1) : none, o >= 2 ? Opt(g.a1) : none,
                                          o >= 3 ? Opt(g.j1) : none);
    EXPECT_EQ(s, kMfOk) << c.name;
    EXPECT_EQ(e, kMfOk) << c.name;
    if (lambda) f->symmetryFactor = *lambda;
    if (f->Prepare() != kMfOk) return LawHolder();
    if (given) *given = g;
    return f;
}

double Scale(double value) { return 1 + std::fabs(value); }

// End points, boundary values, derivatives by central differences and the
// Lipschitz bound of each order on a dense grid (a jump breaks it).
void CheckConsistency(const LawCase& c, MotionFunction& f, const Given& g, bool warped, std::mt19937_64& rng) {
    SCOPED_TRACE(c.name);
    double mags[4];
    cam_test::Magnitudes(f, mags);
    const Sample s0 = At(f, f.x0), s1 = At(f, f.x1);
    EXPECT_NEAR(s0.p, f.y0, 1e-12 * Scale(f.y0));
    EXPECT_NEAR(s1.p, f.y1, 1e-12 * Scale(f.y1));
    const double bound[2][3] = {{g.v0, g.a0, g.j0}, {g.v1, g.a1, g.j1}};
    const Sample* ends[2] = {&s0, &s1};
    for (int e = 0; e < 2; ++e) {
        const double got[3] = {ends[e]->v, ends[e]->a, ends[e]->j};
        for (int k = 0; k < (warped ? 1 : 3); ++k) {
            if (!std::isnan(bound[e][k]) && k < OrderOf(c.type)) {
                EXPECT_NEAR(got[k], bound[e][k], 1e-12 * Scale(mags[k + 1])) << "end " << e << " order " << k + 1;
            }
        }
    }
    std::uniform_real_distribution<double> u(0.001, 0.999);
    const double h = 1e-5 * f.dx;
    // The difference of order k at x matches order k + 1; a piece joint
    // inside the stencil (where a higher order jumps) is told apart by moving
    // the stencil three steps away, which a wrong formula cannot pass.
    auto matches = [&](double x, int k) {
        const Sample lo = At(f, x - h), mid = At(f, x), hi = At(f, x + h);
        const double fd = (cam_test::OrderValue(hi, k) - cam_test::OrderValue(lo, k)) / (2 * h);
        return std::fabs(fd - cam_test::OrderValue(mid, k + 1)) <= 1e-6 * Scale(mags[k + 1]);
    };
    for (int i = 0; i < 200; ++i) {
        const double x = f.x0 + u(rng) * f.dx;
        if (warped && std::fabs(x - (f.x0 + f.symmetryFactor * f.dx)) < 5 * h) continue;
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(matches(x, k) || matches(x + 3 * h, k) || matches(x - 3 * h, k))
                << "order " << k + 1 << " at u " << (x - f.x0) / f.dx;
    }
    // Continuity of position, velocity and acceleration: a jump at a piece
    // joint exceeds the bound the next order allows over one step.
    const int n = 20000;
    const double step = f.dx / n;
    Sample prev = s0;
    for (int i = 1; i <= n; ++i) {
        const Sample cur = At(f, i == n ? f.x1 : f.x0 + i * step);
        for (int k = 0; k < 3; ++k) {
            const double jump = std::fabs(cam_test::OrderValue(cur, k) - cam_test::OrderValue(prev, k));
            ASSERT_LE(jump, 1.01 * mags[k + 1] * step + 1e-9 * Scale(mags[k]))
                << "order " << k << " at u " << (i * step) / f.dx;
        }
        prev = cur;
    }
}

TEST(MotionLaws, EveryLawIsConsistentOnSeededSegments) {
    std::mt19937_64 rng(101);
    for (const LawCase& c : kCases) {
        int prepared = 0;
        for (int trial = 0; trial < 12; ++trial) {
            Given g;
            LawHolder f = Prepared(c, rng, &g);
            if (!f.f) continue;
            ++prepared;
            CheckConsistency(c, *f, g, false, rng);
        }
        EXPECT_GE(prepared, 6) << c.name << ": too many drawn cases refused";
    }
}

TEST(MotionLaws, TheSymmetryWarpKeepsRestToRestLawsConsistent) {
    std::mt19937_64 rng(103);
    std::uniform_real_distribution<double> lam(0.05, 0.95);
    for (const LawCase& c : kCases) {
        if (!c.restToRest) continue;
        for (int trial = 0; trial < 6; ++trial) {
            double lambda = lam(rng);
            Given g;
            LawHolder f = Prepared(c, rng, &g, &lambda);
            ASSERT_TRUE(f.f) << c.name;
            CheckConsistency(c, *f, g, true, rng);
            // The inflection point moves to (lambda dx, lambda dy), and the
            // velocity meets itself there.
            const double xm = f->x0 + lambda * f->dx;
            EXPECT_NEAR(At(*f, xm).p, f->y0 + lambda * f->dy, 1e-9 * Scale(f->dy)) << c.name;
            EXPECT_NEAR(At(*f, xm - 1e-9).v, At(*f, xm + 1e-9).v, 1e-6 * Scale(f->dy / f->dx)) << c.name;
        }
    }
}

TEST(MotionLaws, ClosedFormsOnTheUnitSegment) {
    LawHolder p5 = MakeLaw(MotionFunctionType::Polynom5, 0, 0, 1, 1);
    LawHolder p7 = MakeLaw(MotionFunctionType::Polynom7, 0, 0, 1, 1);
    const double zero = 0;
    ASSERT_EQ(p5->SetStartConditions(&zero, &zero, nullptr), kMfOk);
    ASSERT_EQ(p5->SetEndConditions(&zero, &zero, nullptr), kMfOk);
    ASSERT_EQ(p7->SetStartConditions(&zero, &zero, &zero), kMfOk);
    ASSERT_EQ(p7->SetEndConditions(&zero, &zero, &zero), kMfOk);
    ASSERT_EQ(p5->Prepare(), kMfOk);
    ASSERT_EQ(p7->Prepare(), kMfOk);
    EXPECT_DOUBLE_EQ(At(*p5, 0.25).p, 0.103515625);
    EXPECT_DOUBLE_EQ(At(*p7, 0.25).p, 0.070556640625);
    EXPECT_DOUBLE_EQ(At(*p5, 0.5).p, 0.5);
    EXPECT_DOUBLE_EQ(At(*p7, 0.5).p, 0.5);
    // Polynom3 with both velocities at the slope is the straight line.
    LawHolder p3 = MakeLaw(MotionFunctionType::Polynom3, 1, 2, 3, 6);
    const double slope = 2;
    p3->SetStartConditions(&slope, nullptr, nullptr);
    p3->SetEndConditions(&slope, nullptr, nullptr);
    ASSERT_EQ(p3->Prepare(), kMfOk);
    auto* cubic = dynamic_cast<Polynom3Function*>(p3.f);
    EXPECT_NEAR(cubic->coefficients[2], 0, 1e-15);
    EXPECT_NEAR(cubic->coefficients[3], 0, 1e-15);
    // The harmonic law's half rise and peak velocity.
    LawHolder s = MakeLaw(MotionFunctionType::Sinusoid, 2, 1, 4, 7);
    ASSERT_EQ(s->Prepare(), kMfOk);
    EXPECT_NEAR(At(*s, 3).p, 4, 1e-15);
    EXPECT_NEAR(At(*s, 3).v, std::numbers::pi / 2 * 3, 1e-14);
    // Exactly x0 and x1 evaluate; the next double above x1 does not.
    double p = 0;
    EXPECT_EQ(s->Evaluate(4, &p, nullptr, nullptr, nullptr), kMfOk);
    EXPECT_EQ(s->Evaluate(std::nextafter(4.0, 5.0), &p, nullptr, nullptr, nullptr), kMfOutsideRange);
    EXPECT_EQ(s->Evaluate(std::nextafter(2.0, 1.0), &p, nullptr, nullptr, nullptr), kMfOutsideRange);
}

TEST(MotionLaws, RefusalsOfTheParts) {
    const double zero = 0, one = 1, minusOne = -1, two = 2, tiny = 1e-13;
    // ModSinusoid with equal velocities splits at the middle.
    {
        LawHolder f = MakeLaw(MotionFunctionType::ModSinusoid, 0, 0, 1, 1);
        const double v = 0.3;
        f->SetStartConditions(&v, nullptr, nullptr);
        f->SetEndConditions(&v, nullptr, nullptr);
        ASSERT_EQ(f->Prepare(), kMfOk);
        EXPECT_EQ(dynamic_cast<ModSinusoidFunction*>(f.f)->e, 0.5);
    }
    struct Refusal {
        MotionFunctionType type;
        const double *v0, *a0, *v1, *a1;
        int32_t code;
    } refusals[] = {
        {MotionFunctionType::SinusoidCombi, nullptr, &two, nullptr, &one, kMfBadConditions},
        {MotionFunctionType::SinusoidCombi, nullptr, &zero, nullptr, &minusOne, kMfOutsideRange},
        {MotionFunctionType::SinusoidCombi, nullptr, &minusOne, nullptr, &one, kMfBadConditions},
        {MotionFunctionType::AccTrapezoid, nullptr, &two, nullptr, &minusOne, kMfBadConditions},
        {MotionFunctionType::AccTrapezoid, nullptr, &minusOne, nullptr, &zero, kMfBadConditions},
        {MotionFunctionType::HarmonicCombi, &zero, &zero, &zero, &zero, kMfBadConditions},
        {MotionFunctionType::HarmonicCombi, &one, &tiny, &one, &minusOne, kMfBadConditions},
    };
    for (const Refusal& r : refusals) {
        LawHolder f = MakeLaw(r.type, 0, 0, 1, 1);
        ASSERT_EQ(f->SetStartConditions(r.v0, r.a0, nullptr), kMfOk);
        ASSERT_EQ(f->SetEndConditions(r.v1, r.a1, nullptr), kMfOk);
        EXPECT_EQ(f->Prepare(), r.code) << static_cast<int>(r.type);
    }
    // No rise: the six normalized laws cannot prepare.
    for (MotionFunctionType t :
         {MotionFunctionType::Sinusoid, MotionFunctionType::SinusoidCombi, MotionFunctionType::BestSinusoid,
          MotionFunctionType::ModSinusoid, MotionFunctionType::HarmonicCombi, MotionFunctionType::AccTrapezoid}) {
        LawHolder f = MakeLaw(t, 0, 1, 1, 1 + 1e-13);
        EXPECT_EQ(f->Prepare(), kMfOutsideRange) << static_cast<int>(t);
    }
    // Setters: what must be passed, and what must be 0 when passed.
    LawHolder p7 = MakeLaw(MotionFunctionType::Polynom7, 0, 0, 1, 1);
    EXPECT_EQ(p7->SetStartConditions(&zero, &zero, nullptr), kMfBadConditions);
    LawHolder p3 = MakeLaw(MotionFunctionType::Polynom3, 0, 0, 1, 1);
    EXPECT_EQ(p3->SetStartConditions(&zero, &one, nullptr), kMfBadConditions);
    EXPECT_EQ(p3->SetStartConditions(nullptr, nullptr, nullptr), kMfBadConditions);
    LawHolder sin = MakeLaw(MotionFunctionType::Sinusoid, 0, 0, 1, 1);
    EXPECT_EQ(sin->SetStartConditions(&one, nullptr, nullptr), kMfBadConditions);
    EXPECT_EQ(sin->SetStartConditions(&zero, &zero, &zero), kMfOk);
    LawHolder mod = MakeLaw(MotionFunctionType::ModSinusoid, 0, 0, 1, 1);
    EXPECT_EQ(mod->SetStartConditions(nullptr, nullptr, nullptr), kMfBadConditions);
    // A linear law: an end velocity ~0 is not compared, another one is.
    LawHolder lin = MakeLaw(MotionFunctionType::Linear, 0, 0, 1, 3);
    EXPECT_EQ(lin->SetEndConditions(&zero, nullptr, nullptr), kMfOk);
    EXPECT_EQ(lin->Prepare(), kMfOk);
    EXPECT_EQ(lin->SetEndConditions(&one, nullptr, nullptr), kMfOk);
    EXPECT_EQ(lin->Prepare(), kMfBadConditions);
    EXPECT_EQ(lin->SetEndConditions(&zero, &one, nullptr), kMfBadConditions);
    // Degenerate points.
    LawHolder flat = MakeLaw(MotionFunctionType::Linear, 1, 0, 1 + 1e-13, 1);
    EXPECT_EQ(flat->Prepare(), kMfBadRange);
    LawHolder nan = MakeLaw(MotionFunctionType::Linear, 0, NAN, 1, 1);
    EXPECT_EQ(nan->Prepare(), kMfBadRange);
}

TEST(MotionLaws, SearchesMatchBruteForce) {
    std::mt19937_64 rng(107);
    std::uniform_real_distribution<double> lam(0.05, 0.95);
    for (const LawCase& c : kCases) {
        for (int trial = 0; trial < 2; ++trial) {
            LawHolder f = Prepared(c, rng, nullptr);
            if (!f.f) continue;
            cam_test::CheckSearches(c.name, *f);
            if (std::string(c.name).find("Backwards") != std::string::npos) {
                // The turning point lies inside: an extremum of the position
                // that is neither end.
                MotionExtremum lo[1], hi[1];
                ASSERT_EQ(f->GetExtrema(lo, hi, 0), kMfOk);
                const MotionExtremum& turn = f->dy > 0 ? (c.variant == 17 ? hi[0] : lo[0])
                                                       : (c.variant == 17 ? lo[0] : hi[0]);
                EXPECT_GT(turn.master, f->x0 + 1e-6) << c.name;
                EXPECT_LT(turn.master, f->x1 - 1e-6) << c.name;
            }
        }
        if (!c.restToRest) continue;
        double lambda = lam(rng);
        LawHolder w = Prepared(c, rng, nullptr, &lambda);
        ASSERT_TRUE(w.f);
        cam_test::CheckSearches((std::string(c.name) + " warped").c_str(), *w);
    }
}

TEST(MotionLaws, LinearLawEdgeCases) {
    LawHolder f = MakeLaw(MotionFunctionType::Linear, 1, 2, 3, 2);
    ASSERT_EQ(f->Prepare(), kMfOk);
    MotionExtremum lo[4], hi[4];
    ASSERT_EQ(f->GetExtrema(lo, hi, 3), kMfOk);
    EXPECT_EQ(lo[0].master, 1);
    EXPECT_EQ(hi[0].master, 1);
    RtVector<double> found;
    ASSERT_EQ(f->FindMasterPositions(2, found, 1e-12), kMfOk);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], 1);
    EXPECT_EQ(f->GetExtrema(lo, hi, 4), kMfBadArgument);
}

TEST(MotionLaws, CharacteristicsSampleAtTheStartOfEachStep) {
    // Four samples of a cubic at x0 + i dx / 4: the mean of |v| is exact.
    LawHolder f = MakeLaw(MotionFunctionType::Polynom3, 0, 0, 1, 1);
    const double v0 = 0, v1 = 3;
    f->SetStartConditions(&v0, nullptr, nullptr);
    f->SetEndConditions(&v1, nullptr, nullptr);
    ASSERT_EQ(f->Prepare(), kMfOk);
    double expect = 0;
    for (int i = 0; i < 4; ++i) expect += std::fabs(At(*f, i / 4.0).v) / 4;
    double mean = 0, rms = 0;
    ASSERT_EQ(f->GetCharacteristics(&mean, &rms, 4), kMfOk);
    EXPECT_NEAR(mean, expect, 1e-15);
    EXPECT_EQ(f->GetCharacteristics(&mean, &rms, 0), kMfBadArgument);
}

TEST(MotionLaws, CreatedWithUnsetFieldsCloneAndFactoryRefusals) {
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int t = 1; t <= 10; ++t) {
        MotionFunction* f = nullptr;
        ASSERT_EQ(CreateMotionFunction(static_cast<MotionFunctionType>(t), &f), S_OK_) << t;
        const double fields[13] = {f->x0, f->y0, f->x1, f->y1, f->dx, f->dy, f->startVelocity,
                                   f->startAcceleration, f->startJerk, f->endVelocity, f->endAcceleration,
                                   f->endJerk, f->symmetryFactor};
        for (double v : fields) EXPECT_TRUE(std::isnan(v)) << t;
        DestroyMotionFunction(f, kDestroyFreesMemory);
    }
    MotionFunction* f = nullptr;
    for (MotionFunctionType t : {MotionFunctionType::Undefined, MotionFunctionType::CubicSpline,
                                 static_cast<MotionFunctionType>(42)}) {
        EXPECT_EQ(CreateMotionFunction(t, &f), kHrMotionFunctionType);
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_EQ(CreateMotionFunction(MotionFunctionType::Polynom5, nullptr), E_POINTER_);
    for (MotionFunctionType t : {MotionFunctionType::Polynom5, MotionFunctionType::Polynom3}) {
        OrteliaInjectAllocFailure(0, 1);
        try {
            CreateMotionFunction(t, &f);
            ADD_FAILURE() << "no raise";
        } catch (const KyRaised& r) {
            EXPECT_EQ(r.code, 0xE8910102u);
        }
        OrteliaInjectAllocFailure(0, 0);
    }
    // A clone evaluates like its original after the original is gone.
    std::mt19937_64 rng(109);
    for (const LawCase& c : kCases) {
        LawHolder orig = Prepared(c, rng, nullptr);
        if (!orig.f) continue;
        const double x = orig->x0 + 0.37 * orig->dx;
        const Sample want = At(*orig, x);
        LawHolder copy(orig->Clone(nullptr, 0));
        ASSERT_TRUE(copy.f) << c.name;
        orig = LawHolder();
        const Sample got = At(*copy, x);
        EXPECT_EQ(got.p, want.p) << c.name;
        EXPECT_EQ(got.j, want.j) << c.name;
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
}

TEST(MotionLaws, RootsUpToSepticDegree) {
    // (t - 0.1)(t - 0.2)...(t - 0.7): seven simple roots.
    double c[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int r = 1; r <= 7; ++r) {
        double next[8] = {};
        for (int i = 0; i < 8; ++i) {
            if (i + 1 < 8) next[i + 1] += c[i];
            next[i] -= 0.1 * r * c[i];
        }
        std::copy(next, next + 8, c);
    }
    double roots[8];
    uint32_t n = 0;
    ASSERT_EQ(CamPolynomialRealRoots(c, 8, roots, &n), 0);
    ASSERT_EQ(n, 7u);
    for (int r = 0; r < 7; ++r) EXPECT_NEAR(roots[r], 0.1 * (r + 1), 1e-9);
    // t^2 (t^5 - 1): a double zero root reported once, and 1.
    const double d[8] = {0, 0, -1, 0, 0, 0, 0, 1};
    ASSERT_EQ(CamPolynomialRealRoots(d, 8, roots, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(roots[0], 0);
    EXPECT_NEAR(roots[1], 1, 1e-12);
}

}  // namespace motion_laws_test
}  // namespace
