// The collision geometry from configured objects to the core's queries: a
// collider box on the root link of its parent, an obstacle sphere in the
// configuration and a workspace box, against the analytic answers.
#include <gtest/gtest.h>

#include <random>

#include "kinematics/objects/collider.h"
#include "kinematics/objects/obstacle.h"
#include "kinematics/objects/solid_elements_test_support.h"

namespace {
namespace solid_geometry_test_detail {

using solid_test::kElementOid;
using solid_test::kParentOid;
using solid_test::Mat3;

struct Box {
    Mat3 R;
    double t[3];
    double half[3];
};

// The box's frame composed onto the root frame of the parent's chain.
Box WorldBox(const Frame3x4& root, const double p[3], const double angles[3], const double size[3]) {
    const Mat3 local = solid_test::RotationZyxDegrees(angles[0], angles[1], angles[2]);
    Mat3 r0{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r0.a[i][j] = root.R(i, j);
    Box b{};
    b.R = solid_test::Mul(r0, local);
    const double rt[3] = {root.t.x, root.t.y, root.t.z};
    for (int i = 0; i < 3; ++i) {
        b.t[i] = rt[i];
        for (int k = 0; k < 3; ++k) b.t[i] += r0.a[i][k] * p[k];
        b.half[i] = 0.5 * size[i];
    }
    return b;
}

// Distance of a point to the solid box: the point in the box frame against
// its clamp onto the box.
double PointBoxDistance(const Box& b, const double c[3]) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        double q = 0.0;
        for (int k = 0; k < 3; ++k) q += b.R.a[k][i] * (c[k] - b.t[k]);
        const double e = std::fabs(q) - b.half[i];
        if (e > 0.0) s += e * e;
    }
    return std::sqrt(s);
}

// The eight corners of `inner` in the solid box `outer`.
bool BoxInsideBox(const Box& inner, const Box& outer, double margin) {
    for (int corner = 0; corner < 8; ++corner) {
        double w[3];
        for (int i = 0; i < 3; ++i) {
            w[i] = inner.t[i];
            for (int k = 0; k < 3; ++k) w[i] += inner.R.a[i][k] * ((corner >> k) & 1 ? inner.half[k] : -inner.half[k]);
        }
        for (int i = 0; i < 3; ++i) {
            double q = 0.0;
            for (int k = 0; k < 3; ++k) q += outer.R.a[k][i] * (w[k] - outer.t[k]);
            if (std::fabs(q) > outer.half[i] + margin) return false;
        }
    }
    return true;
}

class SolidGeometryTest : public solid_test::SolidFixture {
protected:
    // Root frame of the parent's link chain in world coordinates.
    static Frame3x4 RootFrame(CTrafoBase* parent) {
        return GeometryOf(parent).GetCollisionBodySet()->Chain()->LinkFrame(0)->GetNodeGlobalPose();
    }
    void Cycle(IServedObject* e) {
        ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
        ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    }
    void ColliderAgainstObstacle(CTrafoBase* parent);
    void OutsideWorkspace(CTrafoBase* parent);
};

// Seeded placements of a box on the root link and a sphere obstacle; each
// new placement reaches the core through a pass through PREOP, and only
// the new place answers.
void SolidGeometryTest::ColliderAgainstObstacle(CTrafoBase* parent) {
    ITrafoGeometry& geometry = GeometryOf(parent);
    ASSERT_TRUE(geometry.GetLinkNestingFlag());
    IServedObject* box = Element(CreateColliderCuboid, kParentOid, kElementOid);
    IServedObject* sphere = Element(CreateObstacleSphere, 0, kElementOid + 1);
    ASSERT_EQ(To(box, kObjStateSafeop), S_OK_);
    ASSERT_EQ(To(sphere, kObjStateSafeop), S_OK_);

    std::mt19937 rng(66134135u);
    std::uniform_real_distribution<double> size(0.2, 2.0), pos(-2.0, 2.0), angle(-180.0, 180.0), radius(0.1, 1.0);
    int hits = 0, misses = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        const double s[3] = {size(rng), size(rng), size(rng)};
        const double p[3] = {pos(rng), pos(rng), pos(rng)};
        const double a[3] = {angle(rng), angle(rng) / 2.0, angle(rng)};
        const double c[3] = {pos(rng), pos(rng), pos(rng)};
        const double r = radius(rng);
        for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write(box, kPidSolidShapeFirst + i, s[i]), S_OK_);
        Place(box, p, a);
        ASSERT_EQ(Write(sphere, kPidSolidShapeFirst, r), S_OK_);
        const double none[3] = {0.0, 0.0, 0.0};
        Place(sphere, c, none);
        Cycle(box);
        Cycle(sphere);
        ASSERT_EQ(geometry.GetCollisionBodySet()->BodyCount(), 1u);

        const double d = PointBoxDistance(WorldBox(RootFrame(parent), p, a, s), c);
        if (std::fabs(d - r) < 1e-9) continue;
        const bool touching = d < r;
        (touching ? hits : misses)++;
        EXPECT_EQ(geometry.IntersectsConfigurationEntity(), touching);
        if (!touching) {
            EXPECT_NEAR(geometry.DistanceToConfigurationEntity(), d - r, 1e-9);
        }
    }
    EXPECT_GT(hits, 3);
    EXPECT_GT(misses, 3);
}

// A box collider moved step by step across the face of a turned workspace
// box: outside exactly while a corner is beyond it.
void SolidGeometryTest::OutsideWorkspace(CTrafoBase* parent) {
    ITrafoGeometry& geometry = GeometryOf(parent);
    IServedObject* workspace = Element(CreateWorkspaceCuboid, kParentOid, kElementOid);
    const double ws[3] = {4.0, 3.0, 2.0}, wp[3] = {0.5, -0.25, 0.1}, wa[3] = {20.0, 0.0, 0.0};
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write(workspace, kPidSolidShapeFirst + i, ws[i]), S_OK_);
    Place(workspace, wp, wa);
    ASSERT_EQ(To(workspace, kObjStateSafeop), S_OK_);
    EXPECT_FALSE(geometry.IsOutsideWorkspace());  // no collision body yet

    IServedObject* box = Element(CreateColliderCuboid, kParentOid, kElementOid + 1);
    const double bs[3] = {0.5, 0.4, 0.3}, ba[3] = {-35.0, 10.0, 5.0};
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write(box, kPidSolidShapeFirst + i, bs[i]), S_OK_);
    ASSERT_EQ(To(box, kObjStateSafeop), S_OK_);
    const Frame3x4 identity = kIdentityFrame;
    const Box outer = WorldBox(identity, wp, wa, ws);
    int flips = 0;
    bool last = false;
    for (int step = 0; step <= 60; ++step) {
        SCOPED_TRACE(step);
        const double p[3] = {-1.0 + 0.05 * step, 0.2 + 0.01 * step, 0.0};
        Place(box, p, ba);
        Cycle(box);
        const Box inner = WorldBox(RootFrame(parent), p, ba, bs);
        // Too close to the face to call: skipped.
        if (BoxInsideBox(inner, outer, 1e-9) != BoxInsideBox(inner, outer, -1e-9)) continue;
        const bool outside = !BoxInsideBox(inner, outer, 0.0);
        EXPECT_EQ(geometry.IsOutsideWorkspace(), outside);
        if (step > 0 && outside != last) ++flips;
        last = outside;
    }
    EXPECT_EQ(flips, 1);
}

// The root of a transformation's five-frame chain.
TEST_F(SolidGeometryTest, ColliderOnATransformationAgainstAnObstacle) { ColliderAgainstObstacle(Trafo()); }
TEST_F(SolidGeometryTest, ColliderOnATransformationLeavesTheWorkspace) { OutsideWorkspace(Trafo()); }

}  // namespace solid_geometry_test_detail
}  // namespace
