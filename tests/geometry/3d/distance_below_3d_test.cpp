// DistanceBelow against the entities' own Distance, the truth it must keep:
// below the beat the very bits, otherwise never below the beat. Seeded pairs
// of the kinds its bounds serve and of kinds it passes on, in poses near,
// far, touching on a grid of quarter turns, linked below a frame, turned by
// no rotation and not finite, each against beats on both sides of its
// distance, down to single ulps.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/3d/pair_dispatch_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/type_codes.h"

namespace {
namespace distance_below_test_detail {

using namespace geo3dtest;
namespace gt = geometry_type;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A shape of the code with sizes drawn from the seed; now and then a size
// of zero (a flat box, a cylinder without height or radius).
RtSharedPtr<CPrimitive3D> MakeOf(uint32_t code, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> s(0.1, 1.2);
    const auto size = [&] { return rng() % 12 == 0 ? 0.0 : s(rng); };
    switch (code) {
        case gt::kBox3D: return MakeSharedBox3D(size(), size(), size());
        case gt::kCylinder3D: return MakeSharedCylinder3D(size(), size());
        case gt::kSphere3D: return MakeSharedSphere3D(s(rng));
        case gt::kDisc3D: return MakeSharedDisc3D(s(rng));
        case gt::kRectangle3D: return MakeSharedRectangle3D(s(rng), s(rng));
        default: {
            const double a = s(rng), b = s(rng);
            return RtSharedPtr<CPrimitive3D>(MakeSharedInPlace<CTriangle3D>(Vec3{-a, -b, 0.0}, Vec3{a, -b, 0.0},
                                                                              Vec3{0.0, b, 0.0}));
        }
    }
}

enum class Placement { kNear, kFar, kGrid, kLinked, kSkewed, kNaN, kInfinite };

// Quarter turns about the axes and positions on a 0.1 grid: faces, edges and
// axes parallel, many pairs touching or tied.
Frame3x4 GridFrame(std::mt19937_64& rng) {
    const double q = M_PI / 2.0;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Frame3x4 f{AxisAngle(axes[rng() % 3], q * double(rng() % 4)), {}};
    PreMultiplyFrame(f, Frame3x4{AxisAngle(axes[rng() % 3], q * double(rng() % 4)), {}});
    const auto grid = [&] { return 0.1 * double(int(rng() % 25) - 12); };
    f.t = {grid(), grid(), grid()};
    return f;
}

// Poses the two entities, A below a frame of its own for kLinked.
void Place(Placement how, std::mt19937_64& rng, CPrimitive3D& a, CPrimitive3D& b, const RtSharedPtr<CPoseNode>& frame) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Frame3x4 fa = RandomFrame(rng, 1.0), fb = RandomFrame(rng, 0.5);
    switch (how) {
        case Placement::kNear: break;
        case Placement::kFar: fa = RandomFrame(rng, 5.0); break;
        case Placement::kGrid: fa = GridFrame(rng), fb = GridFrame(rng); break;
        case Placement::kLinked: frame->SetLocalPose(RandomFrame(rng, 2.0)); break;
        case Placement::kSkewed:
            // No rotation: columns stretched up to fourfold, or leaning on
            // another, or the whole scaled a little.
            for (int c = 0; c < 3; ++c) {
                const double stretch = rng() % 2 ? 1.0 + 3.0 * std::fabs(u(rng)) : 1.0, lean = rng() % 3 ? 0.0 : u(rng);
                for (int r = 0; r < 3; ++r) fa.R(r, c) = stretch * fa.R(r, c) + lean * fa.R(r, (c + 1) % 3);
            }
            if (rng() % 4 == 0)
                for (double& m : fa.R.m) m *= 1.0 + 1e-7 * u(rng);
            fa.t = 2.5 * fa.t;
            break;
        case Placement::kNaN:
            if (rng() % 2)
                fa.t.y = std::numeric_limits<double>::quiet_NaN();
            else
                fa.R(rng() % 3, rng() % 3) = std::numeric_limits<double>::quiet_NaN();
            break;
        case Placement::kInfinite:
            if (rng() % 2)
                fa.t.x = rng() % 2 ? INFINITY : -INFINITY;
            else
                fa.R(rng() % 3, rng() % 3) = INFINITY;
            break;
    }
    a.SetLocalPose(fa);
    b.SetLocalPose(fb);
}

// Beats about d: d itself, a few ulps either side, relative and absolute
// steps from 1e-12 up, and fixed ones (none, zero, negative, huge, NaN).
std::vector<double> BeatsAbout(double d, std::mt19937_64& rng) {
    std::vector<double> beats{0.0, -1.0, 1e-13, 0.5, 2.0, DBL_MAX, INFINITY, std::numeric_limits<double>::quiet_NaN()};
    if (!std::isfinite(d)) return beats;
    beats.push_back(d);
    double up = d, down = d;
    for (int k = 0; k < 4; ++k) {
        up = std::nextafter(up, INFINITY), down = std::nextafter(down, -INFINITY);
        beats.push_back(up);
        beats.push_back(down);
    }
    for (double step : {1e-12, 1e-9, 1e-7, 1e-5, 1e-4, 1e-3, 1e-2, 0.1, 0.5}) {
        beats.push_back(d * (1.0 + step));
        beats.push_back(d * (1.0 - step));
        beats.push_back(d + step);
        beats.push_back(d - step);
    }
    std::uniform_real_distribution<double> u(0.0, 1.0);
    beats.push_back(d * u(rng));
    beats.push_back(d + 3.0 * u(rng));
    return beats;
}

struct Tally {
    int bounded = 0;    // answers that were not Distance's (a bound told)
    int below = 0;      // beats above the distance (the bits had to come)
};

// Every beat against the pair, either way round.
void CheckPair(const CPrimitive3D& a, const CPrimitive3D& b, std::mt19937_64& rng, const std::string& what,
               Tally& tally) {
    for (int side = 0; side < 2; ++side) {
        const CPrimitive3D& x = side ? b : a;
        const CPrimitive3D& y = side ? a : b;
        const double d = x.Distance(y);
        for (double beat : BeatsAbout(d, rng)) {
            const double got = DistanceBelow(x, y, beat);
            if (d < beat) {
                ++tally.below;
                EXPECT_TRUE(SameBits(got, d))
                    << what << " side " << side << ": " << got << " for " << d << " below beat " << beat;
            } else {
                EXPECT_FALSE(got < beat) << what << " side " << side << ": " << got << " below beat " << beat
                                         << " where Distance gives " << d;
            }
            tally.bounded += !SameBits(got, d);
        }
    }
}

}  // namespace distance_below_test_detail
}  // namespace

TEST(DistanceBelow3D, DistanceBelowTheBeatAndNothingBelowItOtherwise) {
    namespace d = distance_below_test_detail;
    namespace gt = geometry_type;
    using d::Placement;
    std::mt19937_64 rng(1492);
    const RtSharedPtr<CPoseNode> frame = NewFrameNode();
    struct Kinds {
        uint32_t a, b;
    };
    // The pairs the bounds serve, spheres measured on their own path, and
    // pairs passed on to Distance.
    const Kinds kinds[] = {{gt::kBox3D, gt::kBox3D},          {gt::kBox3D, gt::kCylinder3D},
                           {gt::kCylinder3D, gt::kBox3D},     {gt::kCylinder3D, gt::kCylinder3D},
                           {gt::kSphere3D, gt::kBox3D},       {gt::kSphere3D, gt::kCylinder3D},
                           {gt::kSphere3D, gt::kSphere3D},    {gt::kBox3D, gt::kSphere3D},
                           {gt::kDisc3D, gt::kBox3D},         {gt::kTriangle3D, gt::kCylinder3D},
                           {gt::kRectangle3D, gt::kBox3D}};
    const Placement placements[] = {Placement::kNear,   Placement::kFar,    Placement::kGrid,    Placement::kLinked,
                                    Placement::kSkewed, Placement::kNaN,    Placement::kInfinite};
    d::Tally served, passed;
    for (const Kinds& k : kinds) {
        const auto boxOrCylinder = [](uint32_t c) { return c == gt::kBox3D || c == gt::kCylinder3D; };
        const bool serves = boxOrCylinder(k.a) && boxOrCylinder(k.b);
        for (Placement how : placements) {
            for (int round = 0; round < 40; ++round) {
                const RtSharedPtr<CPrimitive3D> a = d::MakeOf(k.a, rng), b = d::MakeOf(k.b, rng);
                if (how == Placement::kLinked) {
                    const RtSharedPtr<CPoseNode> node(a, static_cast<CPoseNode*>(a.Get()));
                    ASSERT_TRUE(CPoseNode::AttachChild(frame, node));
                }
                d::Place(how, rng, *a, *b, frame);
                const std::string what = "kinds " + std::to_string(k.a) + "/" + std::to_string(k.b) + " placement " +
                                         std::to_string(int(how)) + " round " + std::to_string(round);
                d::CheckPair(*a, *b, rng, what, serves ? served : passed);
                if (how == Placement::kLinked) a->UnlinkFromParent();
            }
        }
    }
    // The cases reach both sides of the rule where the bounds serve.
    EXPECT_GT(served.bounded, 1000);
    EXPECT_GT(served.below, 10000);
    EXPECT_EQ(passed.bounded, 0);
}

// A box or a cylinder with a size at the edge (negative, a zero's sign, not
// finite, huge), set in its field: the same rule.
TEST(DistanceBelow3D, SizesAtTheEdgeKeepTheRule) {
    namespace d = distance_below_test_detail;
    using geo3dtest::RandomFrame;
    std::mt19937_64 rng(1493);
    const double bad[] = {-0.3, -0.0, std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 1e300};
    for (double v : bad) {
        for (int round = 0; round < 30; ++round) {
            const RtSharedPtr<CCylinder3D> c = MakeSharedCylinder3D(0.3, 0.8);
            const RtSharedPtr<CBox3D> b = MakeSharedBox3D(0.5, 0.7, 0.4), o = MakeSharedBox3D(0.6, 0.2, 0.9);
            switch (round % 3) {
                case 0: c->radius = v; break;
                case 1: c->height = v; break;
                default: b->sizeY = v; break;
            }
            c->SetLocalPose(RandomFrame(rng, 4.0));
            b->SetLocalPose(RandomFrame(rng, 4.0));
            o->SetLocalPose(RandomFrame(rng, 0.5));
            d::Tally tally;
            const std::string what = "size " + std::to_string(v) + " round " + std::to_string(round);
            d::CheckPair(*c, *o, rng, what + " cylinder", tally);
            d::CheckPair(*b, *o, rng, what + " box", tally);
        }
    }
}
