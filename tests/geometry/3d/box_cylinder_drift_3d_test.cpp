// Box and cylinder posed by quarter turns whose rotation drifts from
// orthonormal within the repair threshold, both ways round, against the
// sampled truth: the result as long as the distance, its ends on their
// shapes, the distance that of the truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "geometry/3d/sampled_truth_3d.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {

using namespace geo3dtest;
using namespace geo3dtruth;

// A quarter turn (a multiple of 45 degrees about one of four axes), drifted
// by a scale of 1 + 1e-12 or by entries of up to 2e-12.
Frame3x4 DriftedTurn(std::mt19937_64& rng, bool scaled) {
    std::uniform_int_distribution<int> grid(-6, 6);
    std::uniform_real_distribution<double> drift(-2e-12, 2e-12);
    Frame3x4 P;
    P.R = AxisAngle({grid(rng) & 1 ? 1.0 : 0.0, grid(rng) & 1 ? 1.0 : 0.0, 1.0}, 0.25 * M_PI * grid(rng));
    for (double& m : P.R.m) m = scaled ? m * (1.0 + 1e-12) : m + drift(rng);
    P.t = {0.2 * grid(rng), 0.2 * grid(rng), 0.2 * (grid(rng) % 3)};
    return P;
}

struct Pose {
    double box[3], radius, height;
    Frame3x4 onBox, onCylinder;
};

TruthShape Shape(Kind kind, const Pose& c) {
    TruthShape s;
    s.kind = kind;
    if (kind == kBx) {
        s.pose = c.onBox;
        s.a = c.box[0], s.b = c.box[1], s.c = c.box[2];
        s.entity = std::make_unique<CBox3D>(s.a, s.b, s.c);
    } else {
        s.pose = c.onCylinder;
        s.a = c.radius, s.b = c.height;
        s.entity = std::make_unique<CCylinder3D>(s.a, s.b);
    }
    s.entity->SetLocalPose(s.pose);
    return s;
}

// Both orders of the pair against the truth: how many of the two are wrong.
int WrongOrders(const Pose& c) {
    int wrong = 0;
    for (const bool boxFirst : {true, false}) {
        const TruthShape A = Shape(boxFirst ? kBx : kCy, c), B = Shape(boxFirst ? kCy : kBx, c);
        const double truth = TruthDistance(A, B);
        const double d = A.entity->Distance(*B.entity);
        const RtSharedPtr<CSegment3D> r = A.entity->DistanceResult(*B.entity);
        SCOPED_TRACE(testing::Message() << (boxFirst ? "box first" : "cylinder first") << ", truth " << truth);
        bool ok = std::fabs(d - truth) <= 1e-7 * (1.0 + truth);
        EXPECT_NEAR(d, truth, 1e-7 * (1.0 + truth));
        EXPECT_TRUE(r);
        if (r) {
            const double len = Len3(r->GetEnd() - r->GetStart());
            const double onA = ToShape(A, r->GetStart()), onB = ToShape(B, r->GetEnd());
            EXPECT_NEAR(len, d, 1e-9 * (1.0 + d));
            EXPECT_LE(onA, 1e-9);
            EXPECT_LE(onB, 1e-9);
            ok = ok && std::fabs(len - d) <= 1e-9 * (1.0 + d) && onA <= 1e-9 && onB <= 1e-9;
        }
        wrong += !ok;
    }
    return wrong;
}

// Rims that cross a box face a little way in (a contact): the section point
// stands 1e-10 off the face's plane by the drift alone and is still a
// contact in the face, not a miss that leaves the pair to the face's edges
// (which answered gaps of 0.032 and 0.035 beside the distance 0).
TEST(BoxCylinderDrift3D, ShallowCapCrossingsUnderADriftedRotation) {
    const Pose cases[] = {
        {{1.2124826858217956, 0.53732171948500573, 1.5153645699631788},
         0.60926921316031835,
         1.3105956676262274,
         {RotationMatrix{{-1.0107416509870183e-12, -1.0000000000007148, 7.6007729992839413e-13, 0.99999999999801481,
                          1.6087607401285697e-12, -4.9939666269682816e-13, -9.0280823918634668e-13,
                          1.9474903792497547e-12, 1.0000000000018261}},
          {-0.2, 1.2000000000000002, -0.4}},
         {RotationMatrix{{2.0902401709719471e-14, -0.70710678118791204, 0.70710678118760306, 0.70710678118690484,
                          0.50000000000082634, 0.50000000000067935, -0.70710678118461145, 0.49999999999921402,
                          0.50000000000039901}},
          {0.0, -0.2, -0.2}}},
        {{1.5230755121035924, 1.2773892459781122, 0.91951742149924542},
         0.68009588601587301,
         1.1035818602448129,
         {RotationMatrix{{0.85355339059412738, -0.50000000000049993, 0.14644660940687265, 0.50000000000049993,
                          0.70710678118725478, -0.50000000000049993, 0.14644660940687265, 0.50000000000049993,
                          0.85355339059412738}},
          {-0.2, -0.4, -0.4}},
         {RotationMatrix{{0.4999999999992541, -0.70710678118803683, 0.50000000000027833, 0.707106781187537,
                          -1.7407083495433901e-12, -0.70710678118824855, 0.49999999999874656, 0.70710678118717429,
                          0.49999999999950545}},
          {1.2000000000000002, -0.60000000000000009, 0.2}}},
    };
    for (const Pose& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << &c - cases);
        EXPECT_EQ(WrongOrders(c), 0);
    }
}

// A seeded table of drifted poses, sizes as the all-pairs truth draws them;
// KV_DRIFT_CASES takes more.
TEST(BoxCylinderDrift3D, DriftedQuarterTurnsAgainstSampledTruth) {
    std::mt19937_64 rng(1);
    const int n = std::getenv("KV_DRIFT_CASES") ? std::atoi(std::getenv("KV_DRIFT_CASES")) : 120;
    std::uniform_real_distribution<double> size(0.3, 1.6);
    int wrong = 0;
    for (int i = 0; i < n; ++i) {
        Pose c;
        c.onBox = DriftedTurn(rng, i % 2 == 0);
        c.onCylinder = DriftedTurn(rng, i % 3 == 0);
        for (double& s : c.box) s = size(rng);
        c.radius = size(rng) / 2, c.height = size(rng);
        SCOPED_TRACE(testing::Message() << "case " << i);
        wrong += WrongOrders(c);
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
