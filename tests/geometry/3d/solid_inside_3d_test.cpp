// The solids' slot 9 and the box corner routines under their own names,
// against corners and samples mapped by hand into the container's frame;
// the other named pair routines against the entity slots.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/3d/closest_points_3d.h"
#include "geometry/3d/pair_containment_3d.h"
#include "geometry/3d/pair_intersects_3d.h"
#include "geometry/relative_pose.h"
#include "geometry/3d/shapes_3d_support.h"

namespace {
namespace solid_inside_test_detail {

using namespace geo3dtest;

// The closed point tests of the three solids in their own frames.
bool InSolidByHand(const CPrimitive3D& c, const Vec3& q) {
    // The slack absorbs the rounding of mapping a point out of one frame and into another. A point
    // meant to lie exactly on a face may come back a few 1e-16 outside it and still has to count
    // as inside.
    constexpr double e = 1e-12;
    if (const auto* b = dynamic_cast<const CBox3D*>(&c))
        return std::fabs(q.x) <= b->sizeX / 2 + e && std::fabs(q.y) <= b->sizeY / 2 + e && std::fabs(q.z) <= b->sizeZ / 2 + e;
    if (const auto* k = dynamic_cast<const CCylinder3D*>(&c))
        return std::hypot(q.x, q.y) <= k->radius + e && std::fabs(q.z) <= k->height / 2 + e;
    // Whatever is neither box nor cylinder is cast to a sphere without a check, so callers may
    // pass only these three kinds.
    return Len3(q) <= static_cast<const CSphere3D&>(c).radius + e;
}

// Takes each corner from the box's frame to the world and on into the container's frame, where the
// test is a plain comparison of coordinates. Eight corners settle the whole box because the three
// containers are convex.
bool CornersByHand(const CBox3D& box, const CPrimitive3D& c) {
    const Frame3x4 gb = box.GetGlobalPose(), gc = c.GetGlobalPose();
    for (int i = 0; i < 8; ++i) {
        // The low three bits of i pick the sign on x, y and z. For a 2 x 4 x 6 box, i = 5 (binary
        // 101) gives +x, -y, +z, which is the corner (1, -2, 3).
        const Vec3 local{(i & 1 ? 0.5 : -0.5) * box.sizeX, (i & 2 ? 0.5 : -0.5) * box.sizeY, (i & 4 ? 0.5 : -0.5) * box.sizeZ};
        if (!InSolidByHand(c, MapInverse(gc, Map(gb, local)))) return false;
    }
    return true;
}

// Picks the named routine by the container's dynamic type, with the same unchecked fall-through to
// a sphere as in InSolidByHand.
bool CornersByName(const CBox3D& box, const CPrimitive3D& c) {
    if (const auto* b = dynamic_cast<const CBox3D*>(&c)) return BoxCornersInsideBox(box, *b);
    if (const auto* k = dynamic_cast<const CCylinder3D*>(&c)) return BoxCornersInsideCylinder(box, *k);
    return BoxCornersInsideSphere(box, static_cast<const CSphere3D&>(c));
}

}  // namespace solid_inside_test_detail
}  // namespace

// Each case is answered four ways: by the hand-mapped corners, the named corner routine, the box's
// own slot and the container's Contains. The hand result is the reference for the other three.
TEST(SolidIsInside3D, BoxCornersAndBoxSlotAgainstHandCorners) {
    namespace d = solid_inside_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(4001);
    std::uniform_real_distribution<double> size(0.3, 2.0);
    const RtSharedPtr<CPrimitive3D> solids[] = {MakeSharedBox3D(3.0, 3.5, 2.5), MakeSharedCylinder3D(1.8, 3.0),
                                               MakeSharedSphere3D(2.0)};
    int in = 0, out = 0;
    for (int round = 0; round < 40; ++round)
        for (const RtSharedPtr<CPrimitive3D>& C : solids) {
            C->SetLocalPose(RandomFrame(rng, 0.3));
            CBox3D box(size(rng), size(rng), size(rng));
            box.SetLocalPose(RandomFrame(rng, 0.6));
            const bool truth = d::CornersByHand(box, *C);
            SCOPED_TRACE(testing::Message() << std::hex << C->GetTypeId() << std::dec << " round " << round);
            EXPECT_EQ(d::CornersByName(box, *C), truth);
            // The slot adds only the bounding-sphere reject, which never
            // drops a box whose corners are all inside.
            EXPECT_EQ(box.IsInside(*C), truth);
            EXPECT_EQ(C->Contains(box), truth);
            (truth ? in : out)++;
        }
    // The 40 rounds over three solids make 120 cases. Without these floors, a change of sizes or
    // poses could leave only one kind of answer, and the comparisons would then prove little.
    EXPECT_GT(in, 10);
    EXPECT_GT(out, 10);
}

TEST(SolidIsInside3D, SpheresAndCylindersInOtherEntities) {
    namespace d = solid_inside_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(4002);
    std::uniform_real_distribution<double> size(0.2, 1.2);
    const RtSharedPtr<CPrimitive3D> solids[] = {MakeSharedBox3D(3.0, 3.5, 2.5), MakeSharedCylinder3D(1.8, 3.0),
                                               MakeSharedSphere3D(2.0)};
    int in = 0, out = 0;
    for (int round = 0; round < 30; ++round)
        for (const RtSharedPtr<CPrimitive3D>& C : solids) {
            C->SetLocalPose(RandomFrame(rng, 0.3));
            const Frame3x4 gc = C->GetGlobalPose();
            // A sphere: inside exactly when every sample of its surface is,
            // kept outside a band around contact.
            CSphere3D ball(size(rng));
            ball.SetLocalPose(RandomFrame(rng, 1.2));
            const Frame3x4 g = ball.GetGlobalPose();
            bool allIn = true, allInGrown = true;
            // The grid has 25 polar steps by 48 turns, 7.5 degrees apart both ways, with each pole
            // sampled 48 times.
            for (int i = 0; i <= 24; ++i)
                for (int k = 0; k < 48; ++k) {
                    const double t = M_PI * i / 24, p = 2 * M_PI * k / 48;
                    const Vec3 u{std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)};
                    // The two radii bracket the true surface. In a convex container a sample
                    // outside at 0.97 proves the ball sticks out. With all samples inside at 1.03,
                    // their hull still holds the ball, since the farthest direction is about 5.3
                    // degrees from a sample and 1.03 * cos(5.3 degrees) is about 1.026.
                    allIn = allIn && d::InSolidByHand(*C, MapInverse(gc, g.t + (ball.radius * 0.97) * u));
                    allInGrown = allInGrown && d::InSolidByHand(*C, MapInverse(gc, g.t + (ball.radius * 1.03) * u));
                }
            // When the two radii disagree, the samples can't decide the case, so it is dropped and
            // enters neither count.
            if (allIn != allInGrown) continue;    // near contact
            SCOPED_TRACE(testing::Message() << std::hex << C->GetTypeId() << std::dec << " round " << round);
            EXPECT_EQ(SolidIsInside(ball, *C), allIn);
            EXPECT_EQ(ball.IsInside(*C), allIn);
            EXPECT_EQ(C->Contains(ball), allIn);
            (allIn ? in : out)++;
        }
    EXPECT_GT(in, 5);
    EXPECT_GT(out, 5);
    // Nothing flat or curved holds a solid, whatever the pose.
    CCylinder3D can(0.1, 0.1);
    EXPECT_FALSE(SolidIsInside(can, CPlane3D()));
    EXPECT_FALSE(SolidIsInside(can, CDisc3D(5.0)));
    EXPECT_FALSE(SolidIsInside(can, CLine3D()));
    EXPECT_FALSE(CBox3D(0.1, 0.1, 0.1).IsInside(CRectangle3D(5, 5)));
    // Equal spheres at one centre: clearance 0 is not inside.
    EXPECT_FALSE(SolidIsInside(CSphere3D(1.0), CSphere3D(1.0)));
    // A radius smaller by 0.001 leaves a positive clearance, so this pins the strict comparison
    // from the other side.
    EXPECT_TRUE(SolidIsInside(CSphere3D(0.999), CSphere3D(1.0)));
}

// The named pieces of the dispatch answer as the entity slots do.
TEST(SolidIsInside3D, NamedPairRoutinesAgreeWithTheSlots) {
    using namespace geo3dtest;
    std::mt19937_64 rng(4003);
    for (int round = 0; round < 30; ++round) {
        CBox3D a(1.0, 0.6, 0.8), b(0.7, 1.2, 0.5);
        a.SetLocalPose(RandomFrame(rng, 1.5));
        b.SetLocalPose(RandomFrame(rng, 1.5));
        CPlane3D plane;
        plane.SetLocalPose(RandomFrame(rng, 1.0));
        Frame3x4 P;
        // P has to be filled for this very pair before the named routine reads it. The same
        // variable is overwritten below for each flat piece against the box.
        RelativePose3D(a, P, &b);
        EXPECT_NEAR(BoxBoxDistance(a, b, P), a.Distance(b), 1e-12);
        EXPECT_NEAR(PlaneBoxDistance(plane, a), plane.Distance(a), 1e-12);
        CCircle3D circle(0.4);
        CDisc3D disc(0.4);
        CRectangle3D rect(0.8, 0.5);
        // The casts give the braced list one element type. Pointers to three different classes
        // would not let the compiler deduce it.
        for (CPrimitive3D* piece : {static_cast<CPrimitive3D*>(&circle), static_cast<CPrimitive3D*>(&disc),
                                    static_cast<CPrimitive3D*>(&rect)})
            piece->SetLocalPose(RandomFrame(rng, 1.0));
        RelativePose3D(circle, P, &a);
        EXPECT_EQ(CircleIntersectsBox3D(circle, a, P), circle.Intersects(a));
        RelativePose3D(disc, P, &a);
        EXPECT_EQ(DiscIntersectsBox3D(disc, a, P), disc.Intersects(a));
        RelativePose3D(rect, P, &a);
        EXPECT_EQ(RectangleIntersectsBox3D(rect, a, P), rect.Intersects(a));
    }
    // A box 0.5 above a plane; a box with a face in it.
    CBox3D cube(1, 1, 1);
    cube.SetLocalPose(Frame3x4{kIdentityRotation, {3, 1, 1.0}});
    // The cube's lower face lies at 1.0 - 0.5 = 0.5. The shift by 3 and 1 runs along the plane and
    // must not change the distance.
    EXPECT_NEAR(PlaneBoxDistance(CPlane3D(), cube), 0.5, 1e-12);
    cube.SetLocalPose(Frame3x4{kIdentityRotation, {3, 1, 0.5}});
    // With the centre at 0.5 the lower face is at exactly 0, and the answer is compared without a
    // tolerance.
    EXPECT_EQ(PlaneBoxDistance(CPlane3D(), cube), 0.0);
}
