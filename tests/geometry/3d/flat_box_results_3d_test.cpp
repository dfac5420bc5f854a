// The circle-box and rectangle-box pairs without their value segments: the
// rectangle's chain ends, the circle's length and pose, held bit for bit to
// the entity routines; the public queries against the least distance in
// world coordinates.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "geometry/3d/area_pairs_3d.h"
#include "geometry/3d/circle_box_3d.h"
#include "geometry/3d/raw_results_3d.h"
#include "geometry/3d/shapes_3d_support.h"
#include "geometry/relative_pose.h"
#include "geometry/type_codes.h"

namespace {

using namespace geo3dtest;
namespace gt = geometry_type;

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Any two NaNs match: which NaN's sign a sum of two keeps is the operand
// order's, the compiler's choice.
bool Same(double x, double y) { return Bits(x) == Bits(y) || (std::isnan(x) && std::isnan(y)); }

void ExpectSamePose(const Frame3x4& a, const Frame3x4& b, bool anyNaN) {
    const auto same = [&](double x, double y) { return anyNaN ? Same(x, y) : Bits(x) == Bits(y); };
    for (int k = 0; k < 9; ++k) EXPECT_TRUE(same(a.R.m[k], b.R.m[k])) << "R " << k;
    EXPECT_TRUE(same(a.t.x, b.t.x) && same(a.t.y, b.t.y) && same(a.t.z, b.t.z));
}

// Poses of A in the box's frame: random, quarter turns on a grid, lying on a
// face or an edge, inside, drifted rotations and entries out of range.
Frame3x4 CasePose(std::mt19937_64& rng, int i) {
    std::uniform_int_distribution<int> grid(-8, 8);
    const double odd[] = {NAN, -NAN, INFINITY, -INFINITY, 1e300, -0.0, 1e-300};
    Frame3x4 P = RandomFrame(rng, 1.5);
    switch (i % 7) {
        case 1:
            P.R = AxisAngle({1.0, 0.0, 0.0}, 0.5 * M_PI * grid(rng));
            P.t = {0.125 * grid(rng), 0.125 * grid(rng), 0.125 * grid(rng)};
            break;
        case 2:
            P.R = kIdentityRotation;
            P.t = {0.0, 0.0, 0.25 * grid(rng)};
            break;
        case 3: P.t = {0.05 * grid(rng), 0.05 * grid(rng), 0.05 * grid(rng)}; break;
        case 4:
            for (double& m : P.R.m) m *= 1.0 + (i % 2 == 0 ? 0.9e-9 : 1.1e-9);
            break;
        case 5: P.t.x = odd[grid(rng) & 3]; break;
        case 6: P.R.m[grid(rng) & 7] = odd[(grid(rng) & 7) % 7]; break;
        default: break;
    }
    return P;
}

bool OutOfRange(int i) { return i % 7 == 5 || i % 7 == 6; }

TEST(FlatBoxResults3D, RectangleChainEndsAreTheEdgesResult) {
    std::mt19937_64 rng(811);
    const CRectangle3D rectangles[] = {CRectangle3D(1.5, 0.5), CRectangle3D(0.3, 2.0), CRectangle3D(0.0, 0.5),
                                       CRectangle3D(0.0, 0.0)};
    const CBox3D boxes[] = {CBox3D(1.0, 0.5, 1.5), CBox3D(0.2, 0.2, 3.0), CBox3D(0.0, 0.0, 0.0)};
    ASSERT_TRUE(HasChainEnds(gt::kRectangle3D, gt::kBox3D));
    for (const CRectangle3D& a : rectangles) {
        for (const CBox3D& b : boxes) {
            for (int i = 0; i < 700; ++i) {
                const Frame3x4 P = CasePose(rng, i);
                SCOPED_TRACE(testing::Message() << a.width << "x" << a.height << " box " << b.sizeX << " case " << i);
                Vec3 from, to;
                ASSERT_TRUE(ChainEnds(a, b, P, from, to));
                const CSegment3D got(from, to), want = RectangleBoxDistanceResult(a, b, P);
                EXPECT_TRUE(Same(got.length, want.length)) << got.length << " " << want.length;
                ExpectSamePose(got.localPose, want.localPose, OutOfRange(i));
                // The length without the segment.
                const double d = PairDistance(a, b, P);
                EXPECT_TRUE(Same(d, std::isinf(want.length) ? kNoValueMarker : want.length)) << d;
            }
        }
    }
}

TEST(FlatBoxResults3D, CircleLengthAndPoseAreTheFacesResults) {
    std::mt19937_64 rng(813);
    const double radii[] = {0.45, 2.0, 0.0, -0.2};
    const CBox3D boxes[] = {CBox3D(1.0, 0.5, 1.5), CBox3D(0.2, 0.2, 3.0), CBox3D(0.0, 0.0, 0.0)};
    for (const double r : radii) {
        const CCircle3D a(r);
        for (const CBox3D& b : boxes) {
            for (int i = 0; i < 700; ++i) {
                const Frame3x4 P = CasePose(rng, i);
                SCOPED_TRACE(testing::Message() << "radius " << r << " box " << b.sizeX << " case " << i);
                const CSegment3D want = CircleBoxDistanceResult(a, b, P);
                const double d = PairDistance(a, b, P);
                EXPECT_TRUE(Same(d, std::isinf(want.length) ? kNoValueMarker : want.length)) << d;
                EXPECT_TRUE(Same(CircleBoxDistance(a, b, P), want.length));
                // The faces' search alone: the same length and pose, or none.
                double length;
                Frame3x4 pose;
                const CSegment3D faces = CircleBoxFacesResult(a, b, P);
                if (CircleBoxFacesPosed(a, b, P, length, pose)) {
                    EXPECT_TRUE(Same(length, faces.length));
                    ExpectSamePose(pose, faces.localPose, OutOfRange(i));
                    EXPECT_TRUE(Same(CircleBoxFacesLength(a, b, P), length));
                } else {
                    EXPECT_TRUE(std::isinf(faces.length));
                    EXPECT_TRUE(std::isinf(CircleBoxFacesLength(a, b, P)));
                }
            }
        }
    }
}

// ---- The truth, in world coordinates: the piece's least distance from the
// solid box.

double Norm(const Vec3& v) { return std::sqrt(Dot(v, v)); }
double Least(double a, double b) { return b < a ? b : a; }
// The solid box's distance (0 inside), the point taken to its frame.
double ToBox(const CBox3D& b, const Frame3x4& g, const Vec3& p) {
    const Vec3 q = RotateTransposed(g.R, p - g.t);
    const double e[3] = {std::fabs(q.x) - b.sizeX / 2.0, std::fabs(q.y) - b.sizeY / 2.0, std::fabs(q.z) - b.sizeZ / 2.0};
    double s = 0.0;
    for (const double v : e) s += v > 0.0 ? v * v : 0.0;
    return std::sqrt(s);
}
double ToSegment(const Vec3& a, const Vec3& b, const Vec3& p) {
    const Vec3 d = b - a;
    const double dd = Dot(d, d);
    double s = dd > 0.0 ? Dot(p - a, d) / dd : 0.0;
    s = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
    return Norm(p - (a + s * d));
}
// The rectangle's distance (corners in order): its plane's where the foot
// lies inside, else its nearest edge's.
double ToRectangle(const Vec3 (&v)[4], const Vec3& p) {
    const Vec3 n = Cross(v[1] - v[0], v[3] - v[0]);
    const double nn = Dot(n, n);
    if (nn > 0.0) {
        const double h = Dot(p - v[0], n) / nn;
        const Vec3 f = p - h * n;
        bool inside = true;
        for (int k = 0; k < 4; ++k) inside = inside && Dot(Cross(v[(k + 1) % 4] - v[k], f - v[k]), n) >= 0.0;
        if (inside) return std::fabs(h) * std::sqrt(nn);
    }
    double best = HUGE_VAL;
    for (int k = 0; k < 4; ++k) best = Least(best, ToSegment(v[k], v[(k + 1) % 4], p));
    return best;
}
// Golden sections over [lo, hi] (one minimum there), the ends included.
template <class F>
double GoldenLeast(F f, double lo, double hi) {
    constexpr double kGold = 0.6180339887498949;
    double c = hi - kGold * (hi - lo), d = lo + kGold * (hi - lo), fc = f(c), fd = f(d);
    double m = Least(f(lo), f(hi));
    for (int k = 0; k < 75; ++k) {
        if (fc <= fd) {
            hi = d, d = c, fd = fc, c = hi - kGold * (hi - lo), fc = f(c);
        } else {
            lo = c, c = d, fc = fd, d = lo + kGold * (hi - lo), fd = f(d);
        }
        m = Least(m, Least(fc, fd));
    }
    return m;
}
// A convex set's distance along a segment is convex.
template <class F>
double AlongSegment(const Vec3& a, const Vec3& b, F to) {
    return GoldenLeast([&](double s) { return to(a + s * (b - a)); }, 0.0, 1.0);
}
// The circle against the solid box: the rim's distance from it (convex set:
// no plateau off it), 256 angles and each sampled minimum refined.
double CircleTruth(const CCircle3D& c, const CBox3D& b) {
    const Frame3x4 g = c.GetGlobalPose(), gb = b.GetGlobalPose();
    const double r = std::fmax(c.radius, 0.0);
    const auto at = [&](double th) { return ToBox(b, gb, Map(g, Vec3{r * std::cos(th), r * std::sin(th), 0.0})); };
    constexpr int kN = 256;
    const double step = 2.0 * M_PI / kN;
    double v[kN];
    for (int k = 0; k < kN; ++k) {
        v[k] = at(k * step);
        if (v[k] == 0.0) return 0.0;
    }
    double best = HUGE_VAL;
    for (int k = 0; k < kN; ++k)
        if (v[k] <= v[(k + kN - 1) % kN] && v[k] <= v[(k + 1) % kN]) best = Least(best, GoldenLeast(at, (k - 1) * step, (k + 1) * step));
    return best;
}
// The rectangle against the solid box: two convex sets come nearest with a
// point on one's edges (or level faces, where such a point is as near).
double RectangleTruth(const CRectangle3D& R, const CBox3D& b) {
    const Frame3x4 g = R.GetGlobalPose(), gb = b.GetGlobalPose();
    const double w = R.width / 2.0, h = R.height / 2.0;
    const Vec3 v[4] = {Map(g, {-w, -h, 0.0}), Map(g, {w, -h, 0.0}), Map(g, {w, h, 0.0}), Map(g, {-w, h, 0.0})};
    double best = HUGE_VAL;
    for (int k = 0; k < 4; ++k) best = Least(best, AlongSegment(v[k], v[(k + 1) % 4], [&](const Vec3& p) { return ToBox(b, gb, p); }));
    const double half[3] = {b.sizeX / 2.0, b.sizeY / 2.0, b.sizeZ / 2.0};
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 4; ++k) {
            const int u = (a + 1) % 3, t = (a + 2) % 3;
            double lo[3], hi[3];
            lo[u] = hi[u] = k & 1 ? half[u] : -half[u];
            lo[t] = hi[t] = k & 2 ? half[t] : -half[t];
            lo[a] = -half[a], hi[a] = half[a];
            best = Least(best, AlongSegment(Map(gb, {lo[0], lo[1], lo[2]}), Map(gb, {hi[0], hi[1], hi[2]}),
                                            [&](const Vec3& p) { return ToRectangle(v, p); }));
        }
    return best;
}

// The piece's result against the box in world coordinates: its length
// within tol of the truth (never below it), its start on the piece, its end
// on or in the box, their gap the length; Distance the truth too.
void ExpectTruth(const CPrimitive3D& A, const CBox3D& box, bool outOfRange, bool drifted) {
    const double d = A.Distance(box);
    const RtSharedPtr<CSegment3D> got = A.DistanceResult(box);
    if (outOfRange && !FiniteFrame3D(A.GetGlobalPose())) {
        // An entry not finite: where it meets only zeros (the circle's third
        // column) a finite answer stands, with finite ends; else none.
        if (got && std::isfinite(got->length)) {
            EXPECT_TRUE(FiniteFrame3D(got->localPose));
        }
        return;
    }
    ASSERT_TRUE(static_cast<bool>(got));
    // A rotation entry of 1e300 or one changed to a zero or a subnormal:
    // the pose is the repair's, no shape the truth can take.
    if (outOfRange) return;
    const bool circle = A.GetTypeId() == gt::kCircle3D;
    const double truth = circle ? CircleTruth(static_cast<const CCircle3D&>(A), box)
                                : RectangleTruth(static_cast<const CRectangle3D&>(A), box);
    // Poses of about 1: the searches reach 1e-12 of an angle or an edge,
    // the roundings 1e-15 of the sizes. A rotation drifted by 1e-9 (below
    // the repair threshold, taken as it is) moves the pieces by about that
    // of their size between the routes the pair takes.
    const double scale = 1.0 + std::fabs(truth) + Norm(A.GetGlobalPose().t) + Norm(box.GetGlobalPose().t);
    const double tol = (drifted ? 1e-8 : 1e-11) * scale, round = (drifted ? 1e-8 : 1e-13) * scale;
    EXPECT_NEAR(d, truth, tol);
    EXPECT_LE(got->length, truth + tol) << "truth " << truth;
    EXPECT_GE(got->length, truth - round) << "truth " << truth;
    Vec3 from, to;
    got->GetEndpoints(from, to);
    EXPECT_NEAR(Norm(to - from), got->length, round);
    EXPECT_LE(ToBox(box, box.GetGlobalPose(), to), round);
    const Frame3x4 g = A.GetGlobalPose();
    const Vec3 q = RotateTransposed(g.R, from - g.t);
    EXPECT_NEAR(q.z, 0.0, round);
    if (circle) {
        EXPECT_NEAR(std::hypot(q.x, q.y), std::fmax(static_cast<const CCircle3D&>(A).radius, 0.0), round);
    } else {
        const CRectangle3D& R = static_cast<const CRectangle3D&>(A);
        EXPECT_LE(std::fabs(q.x), R.width / 2.0 + round);
        EXPECT_LE(std::fabs(q.y), R.height / 2.0 + round);
    }
}

// The public queries of roots and linked pieces (a frame above either, both,
// one gone) against the least distance in world coordinates.
void FlatBoxQueriesCheck() {
    std::mt19937_64 rng(817);
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(1.5, 0.5);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.0, 0.5, 1.5);
    const CPrimitive3D* pieces[] = {circle.Get(), rectangle.Get()};
    const RtSharedPtr<CPrimitive3D> handles[] = {circle, rectangle};
    enum Links { kRoots, kPiece, kBox, kBothOne, kBothTwo, kDied };
    for (int k = 0; k < 2; ++k) {
        const RtSharedPtr<CPrimitive3D>& a = handles[k];
        for (const Links links : {kRoots, kPiece, kBox, kBothOne, kBothTwo, kDied}) {
            for (int i = 0; i < 140; ++i) {
                RtSharedPtr<CPoseNode> p = NewFrameNode(), q = NewFrameNode();
                p->SetLocalPose(RandomFrame(rng, 1.0));
                q->SetLocalPose(RandomFrame(rng, 1.0));
                a->SetLocalPose(CasePose(rng, i));
                box->SetLocalPose(RandomFrame(rng, 1.2));
                if (links == kPiece || links == kBothOne || links == kBothTwo || links == kDied) {
                    ASSERT_TRUE(CPoseNode::AttachChild(p, a));
                }
                if (links == kBox || links == kBothOne || links == kBothTwo) {
                    ASSERT_TRUE(CPoseNode::AttachChild(links == kBothTwo ? q : p, box));
                }
                if (links == kDied) p = RtSharedPtr<CPoseNode>();
                SCOPED_TRACE(testing::Message() << "piece " << k << " links " << links << " case " << i);
                ExpectTruth(*pieces[k], *box, OutOfRange(i), i % 7 == 4);
                a->UnlinkFromParent();
                box->UnlinkFromParent();
            }
        }
    }
}

// Among them two circles whose rims pass 0.0055 and more into the box (the
// box below a frame, the circle's rotation drifted by 0.9e-9, which leaves
// the section points 1e-10 off the face): contacts.
TEST(FlatBoxResults3D, QueriesReachTheLeastDistance) { FlatBoxQueriesCheck(); }

}  // namespace
