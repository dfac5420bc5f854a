// The circle-box and rectangle-box pairs without their value segments: the
// rectangle's chain ends, the circle's length and pose, held bit for bit to
// the entity routines and to the general way's results built from them.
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

// The general way as it was: the pose from the two global poses, the pair's
// value segment posed by the box's global pose; Distance from the pose
// Distance takes.
RtSharedPtr<CSegment3D> FormerResult(const CPrimitive3D& A, const CBox3D& B,
                                     const std::function<CSegment3D(const Frame3x4&)>& routine) {
    return FormerGeneralResult(A, B, routine);
}

double FormerDistance(const CPrimitive3D& A, const CBox3D& B,
                      const std::function<CSegment3D(const Frame3x4&)>& routine) {
    Frame3x4 P;
    RelativePose3D(A, P, &B);
    const CSegment3D r = routine(P);
    return std::isinf(r.length) ? kNoValueMarker : r.length;
}

TEST(FlatBoxResults3D, QueriesAsTheGeneralWay) {
    std::mt19937_64 rng(817);
    const RtSharedPtr<CCircle3D> circle = MakeSharedCircle3D(0.45);
    const RtSharedPtr<CRectangle3D> rectangle = MakeSharedRectangle3D(1.5, 0.5);
    const RtSharedPtr<CBox3D> box = MakeSharedBox3D(1.0, 0.5, 1.5);
    const CPrimitive3D* pieces[] = {circle.Get(), rectangle.Get()};
    const std::function<CSegment3D(const Frame3x4&)> routines[] = {
        [&](const Frame3x4& P) { return CircleBoxDistanceResult(*circle, *box, P); },
        [&](const Frame3x4& P) { return RectangleBoxDistanceResult(*rectangle, *box, P); }};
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
                EXPECT_TRUE(Same(a->Distance(*box), FormerDistance(*pieces[k], *box, routines[k])));
                const RtSharedPtr<CSegment3D> got = a->DistanceResult(*box),
                                              want = FormerResult(*pieces[k], *box, routines[k]);
                ASSERT_EQ(static_cast<bool>(got), static_cast<bool>(want));
                if (got) {
                    EXPECT_TRUE(Same(got->length, want->length));
                    ExpectSamePose(got->localPose, want->localPose, OutOfRange(i));
                }
                a->UnlinkFromParent();
                box->UnlinkFromParent();
            }
        }
    }
}

}  // namespace
