// The workspace and rigid body sets, and the solid components' commits:
// ids, lookups, the lowest-id solid, and mass properties against sums over
// point masses and grid integrals computed here.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "geometry/3d/shapes_3d_support.h"
#include "geometry/bodies/body_sets.h"
#include "geometry/bodies/solid_components.h"
#include "geometry/type_codes.h"
#include "runtime/util/no_value.h"

namespace {
namespace body_sets_test_detail {

struct PointMass {
    Vec3 p;
    double m;
};

// Inertia of point masses about the origin of the frame they are given in:
// sum m (|r|^2 E - r r^T), first moment sum m r.
SpatialInertia OfPoints(const std::vector<PointMass>& pts) {
    SpatialInertia s{};
    for (const PointMass& q : pts) {
        const Vec3& r = q.p;
        s.Ixx += q.m * (r.y * r.y + r.z * r.z);
        s.Iyy += q.m * (r.x * r.x + r.z * r.z);
        s.Izz += q.m * (r.x * r.x + r.y * r.y);
        s.Ixy -= q.m * r.x * r.y;
        s.Iyz -= q.m * r.y * r.z;
        s.Ixz -= q.m * r.x * r.z;
        s.hx += q.m * r.x;
        s.hy += q.m * r.y;
        s.hz += q.m * r.z;
        s.m += q.m;
    }
    return s;
}

void ExpectInertiaNear(const SpatialInertia& a, const SpatialInertia& b, double tol) {
    const double* x = &a.Ixx;
    const double* y = &b.Ixx;
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(x[i], y[i], tol) << "entry " << i;
}

// Midpoint-rule inertia of a uniform solid of mass m over its bounding box
// grid (inside(p) picks the cells); the closed forms must agree to the
// grid's error.
template <class Inside>
SpatialInertia GridInertia(Vec3 half, double m, Inside inside) {
    constexpr int n = 48;
    std::vector<PointMass> cells;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k) {
                const Vec3 p{half.x * (2.0 * (i + 0.5) / n - 1), half.y * (2.0 * (j + 0.5) / n - 1),
                             half.z * (2.0 * (k + 0.5) / n - 1)};
                if (inside(p)) cells.push_back({p, 1.0});
            }
    for (PointMass& c : cells) c.m = m / double(cells.size());
    return OfPoints(cells);
}

}  // namespace body_sets_test_detail
}  // namespace

TEST(BodySets3D, WorkspaceIdsAndTheLowestSolid) {
    using namespace geo3dtest;
    EXPECT_FALSE(CreateWorkspaceSolidSet(RtSharedPtr<CLinkFrameChain>()));
    const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
    chain->Init(2);
    const RtSharedPtr<CWorkspaceSolidSet> set = CreateWorkspaceSolidSet(chain);
    ASSERT_TRUE(set);
    const CSphere3D probe(0.01);
    // Empty: everything is inside, no clearance, no result.
    EXPECT_TRUE(set->ContainsBody(probe));
    EXPECT_EQ(std::bit_cast<uint64_t>(set->InsideClearance(probe)), kNoValueBits);
    EXPECT_FALSE(set->InsideClearanceResult(probe));
    EXPECT_EQ(set->AddSolid(geometry_type::kPoint3D), 0u);
    EXPECT_EQ(set->AddSolid(geometry_type::kBox3D), 16u);
    EXPECT_EQ(set->AddSolid(geometry_type::kSphere3D), 17u);
    EXPECT_EQ(set->AddSolid(geometry_type::kCylinder3D), 18u);
    EXPECT_EQ(set->BodyCount(), 3u);
    // Default sizes: every dimension argument 0.1.
    const auto& box = static_cast<const CBox3D&>(*set->FindSolid(16)->entity);
    EXPECT_EQ(box.sizeX, 0.1);
    EXPECT_EQ(static_cast<const CSphere3D&>(*set->FindSolid(17)->entity).radius, 0.05);
    // The box (lowest id) answers; its 0.1 cube holds the probe at its centre.
    EXPECT_TRUE(set->ContainsBody(probe));
    EXPECT_NEAR(set->InsideClearance(probe), 0.04, 1e-12);
    // The box grows, the sphere stays: only the lowest id counts.
    const double big = 4.0;
    set->FindSolid(16)->entity->SetDimensions(&big, &big, &big);
    CSphere3D wide(1.0);
    EXPECT_TRUE(set->ContainsBody(wide));
    EXPECT_NEAR(set->InsideClearance(wide), 1.0, 1e-12);
    ASSERT_TRUE(set->InsideClearanceResult(wide));
    EXPECT_NEAR(set->InsideClearanceResult(wide)->length, 1.0, 1e-12);
    // Removing it hands over to the sphere; ids are not given again.
    EXPECT_TRUE(set->RemoveBody(16));
    EXPECT_FALSE(set->RemoveBody(16));
    EXPECT_FALSE(set->FindSolid(16));
    EXPECT_FALSE(set->ContainsBody(wide));
    EXPECT_EQ(set->AddSolid(geometry_type::kBox3D), 19u);
    // Links: 3 and beyond are no link of this chain; the solids are on 0.
    EXPECT_FALSE(set->RemoveBodiesOfLink(4));
    EXPECT_TRUE(set->RemoveBodiesOfLink(1));
    EXPECT_EQ(set->BodyCount(), 3u);
    EXPECT_TRUE(set->RemoveBodiesOfLink(0));
    EXPECT_EQ(set->BodyCount(), 0u);
    EXPECT_TRUE(set->ContainsBody(wide));
    EXPECT_EQ(set->AddSolid(geometry_type::kSphere3D), 20u);
    EXPECT_TRUE(set->ClearBodies());
    EXPECT_EQ(set->BodyCount(), 0u);
    EXPECT_EQ(set->AddSolid(geometry_type::kSphere3D), 21u);
    // The solids stay in world coordinates.
    EXPECT_FALSE(set->FindSolid(21)->entity->HasParentNode());
}

TEST(BodySets3D, LinkMassPropertiesAgainstPointMasses) {
    namespace d = body_sets_test_detail;
    using namespace geo3dtest;
    std::mt19937_64 rng(5201);
    std::uniform_real_distribution<double> u(-1.0, 1.0), mass(0.2, 2.0);
    const RtSharedPtr<CLinkFrameChain> chain = CreateLinkFrameChain();
    chain->Init(2);
    const RtSharedPtr<CRigidBodySet> set = CreateRigidBodySet(chain);
    EXPECT_EQ(set->AddRigidBody(4, nullptr), 0u);
    std::vector<d::PointMass> onLink1;
    for (int b = 0; b < 3; ++b) {
        // A body of five point masses, known in its own frame and, through
        // its pose, in the link's.
        std::vector<d::PointMass> own;
        for (int k = 0; k < 5; ++k) own.push_back({{u(rng), u(rng), u(rng)}, mass(rng)});
        const SpatialInertia inBody = d::OfPoints(own);
        const uint32_t id = set->AddRigidBody(1, &inBody);
        EXPECT_EQ(id, 16u + b);
        const Frame3x4 pose = RandomFrame(rng, 1.5);
        set->FindBody(id)->SetLocalPose(pose);
        EXPECT_EQ(set->FindBody(id)->link, 1);
        for (const d::PointMass& q : own) onLink1.push_back({Map(pose, q.p), q.m});
    }
    d::ExpectInertiaNear(set->LinkMassProperties(1), d::OfPoints(onLink1), 1e-12);
    // A link without bodies and a link beyond the chain give zeros.
    d::ExpectInertiaNear(set->LinkMassProperties(0), SpatialInertia{}, 0.0);
    d::ExpectInertiaNear(set->LinkMassProperties(9), SpatialInertia{}, 0.0);
    SpatialInertia all[4];
    set->GetLinkMassProperties(all);
    d::ExpectInertiaNear(all[1], d::OfPoints(onLink1), 1e-12);
    d::ExpectInertiaNear(all[3], SpatialInertia{}, 0.0);
    EXPECT_FALSE(set->FindBody(40));
    EXPECT_TRUE(set->RemoveBody(17));
    EXPECT_FALSE(set->FindBody(17));
    EXPECT_EQ(set->AddRigidBody(2, nullptr), 19u);
}

TEST(SolidComponents3D, RigidCommitsAgainstGridIntegrals) {
    namespace d = body_sets_test_detail;
    std::mt19937_64 rng(5301);
    std::uniform_real_distribution<double> size(0.3, 2.0), mass(0.5, 5.0);
    for (int round = 0; round < 2; ++round) {
        SphereRigidParams s{};
        s.solid.radius = size(rng);
        s.mass = mass(rng);
        ASSERT_EQ(CommitSphereRigidBody(s), S_OK_);
        EXPECT_EQ(s.solid.size[0], 2 * s.solid.radius);
        const double r = s.solid.radius;
        d::ExpectInertiaNear(s.inertia, d::GridInertia({r, r, r}, s.mass, [&](Vec3 p) { return Dot(p, p) <= r * r; }),
                             2e-3 * s.mass * r * r);

        CylinderRigidParams c{};
        c.solid.radius = size(rng);
        c.solid.height = size(rng);
        c.mass = mass(rng);
        ASSERT_EQ(CommitCylinderRigidBody(c), S_OK_);
        EXPECT_EQ(c.solid.size[2], c.solid.height);
        const double cr = c.solid.radius, ch = c.solid.height;
        d::ExpectInertiaNear(c.inertia,
                             d::GridInertia({cr, cr, ch / 2}, c.mass, [&](Vec3 p) { return p.x * p.x + p.y * p.y <= cr * cr; }),
                             2e-3 * c.mass * (cr * cr + ch * ch));

        CuboidRigidParams b{};
        b.solid.lengthX = size(rng);
        b.solid.lengthY = size(rng);
        b.solid.lengthZ = size(rng);
        b.mass = mass(rng);
        ASSERT_EQ(CommitCuboidRigidBody(b), S_OK_);
        EXPECT_EQ(b.solid.size[1], b.solid.lengthY);
        const Vec3 half{b.solid.lengthX / 2, b.solid.lengthY / 2, b.solid.lengthZ / 2};
        d::ExpectInertiaNear(b.inertia, d::GridInertia(half, b.mass, [](Vec3) { return true; }),
                             1e-3 * b.mass * Dot(half, half));
    }
    // Generic: the values as given, the first moment from the centre.
    GenericRigidParams g{};
    for (int i = 0; i < 6; ++i) g.inertiaValues[i] = 0.1 * (i + 1);
    g.centre[0] = 1;
    g.centre[1] = -2;
    g.centre[2] = 3;
    g.mass = 2;
    ASSERT_EQ(CommitGenericRigidBody(g), S_OK_);
    d::ExpectInertiaNear(g.inertia, SpatialInertia{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 2, -4, 6, 2}, 1e-15);
}

TEST(SolidComponents3D, RigidCommitFailuresKeepTheMassProperties) {
    const SpatialInertia before{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct Case {
        double radius, height, mass;
    };
    const Case bad[] = {{0, 1, 1}, {1, 1, 0}, {-1, 1, 1}, {1, 0, 1}, {1, 1, -2}};
    for (const Case& k : bad) {
        SCOPED_TRACE(testing::Message() << k.radius << " " << k.height << " " << k.mass);
        SphereRigidParams s{};
        s.solid.radius = k.radius;
        s.mass = k.mass;
        s.inertia = before;
        if (k.radius <= 0 || k.mass <= 0) {
            EXPECT_EQ(CommitSphereRigidBody(s), kHrSolidInvalidDimension);
            EXPECT_EQ(s.inertia.m, 10);
            EXPECT_EQ(s.solid.size[0], 2 * k.radius);    // the size is written first
        }
        CylinderRigidParams c{};
        c.solid.radius = k.radius;
        c.solid.height = k.height;
        c.mass = k.mass;
        c.inertia = before;
        EXPECT_EQ(CommitCylinderRigidBody(c), kHrSolidInvalidDimension);
        EXPECT_EQ(c.inertia.Ixx, 1);
        CuboidRigidParams b{};
        b.solid.lengthX = k.radius;
        b.solid.lengthY = k.height;
        b.solid.lengthZ = 1;
        b.mass = k.mass;
        b.inertia = before;
        EXPECT_EQ(CommitCuboidRigidBody(b), E_FAIL_);
        EXPECT_EQ(b.inertia.hz, 9);
    }
}

TEST(SolidComponents3D, PoseParameterMapAndCommit) {
    FieldTable* table = CreateSolidPoseParameterMap();
    ASSERT_TRUE(table);
    SphereSolidParams s{};
    const uint32_t ids[6] = {kPidSolidX, kPidSolidY, kPidSolidZ, kPidSolidA, kPidSolidB, kPidSolidC};
    const double values[6] = {1, 2, 3, 90, 0, 0};
    for (int i = 0; i < 6; ++i) {
        const FieldTable::Node* e = table->Find(ids[i]);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->value.size, 8u);
        EXPECT_EQ(e->value.offset, 8u * i);
        EXPECT_EQ(e->value.writable | (e->value.readable << 8), 257);
        EXPECT_EQ(WriteParamById(*table, &s, ids[i], 8, &values[i]), S_OK_);
    }
    EXPECT_EQ(s.place.x, 1);
    EXPECT_EQ(s.place.C, 0);
    EXPECT_EQ(s.place.A, 90);
    s.radius = 0.25;
    ASSERT_EQ(CommitSphereSolid(s), S_OK_);
    EXPECT_EQ(s.size[2], 0.5);
    // A about z: x turns into y.
    const Vec3 x = geo3dtest::Map(s.place.pose, {1, 0, 0});
    EXPECT_NEAR(x.x, 1, 1e-12);
    EXPECT_NEAR(x.y, 3, 1e-12);
    EXPECT_NEAR(x.z, 3, 1e-12);
    // B about y after A, C about x: Rz(A) Ry(B) Rx(C) against rotations by
    // hand.
    SolidPoseParams p{0, 0, 0, 30, -40, 70, kIdentityFrame};
    CommitSolidPose(p);
    const double k = M_PI / 180;
    RotationMatrix r = geo3dtest::AxisAngle({0, 0, 1}, 30 * k);
    const RotationMatrix ry = geo3dtest::AxisAngle({0, 1, 0}, -40 * k), rx = geo3dtest::AxisAngle({1, 0, 0}, 70 * k);
    const Vec3 probe{0.3, -0.7, 0.2};
    const Vec3 byHand = Rotate(r, Rotate(ry, Rotate(rx, probe)));
    const Vec3 got = geo3dtest::Map(p.pose, probe);
    EXPECT_NEAR(got.x, byHand.x, 1e-12);
    EXPECT_NEAR(got.y, byHand.y, 1e-12);
    EXPECT_NEAR(got.z, byHand.z, 1e-12);
    FieldTable::DestroyMap(table);
}

TEST(SolidComponents3D, StoreDistanceResultPointsOverAReusedRecord) {
    DistanceResultPoints rec{};
    StoreDistanceResultPoints(rec, RtSharedPtr<CSegment3D>());
    EXPECT_EQ(rec.distanceValid, 0);
    StoreDistanceResultPoints(rec, MakeSharedResultSegment(CSegment3D(Vec3{1, 0, 0}, Vec3{1, 3, 4})));
    EXPECT_EQ(rec.distanceValid, 1);
    EXPECT_NEAR(rec.distance, 5, 1e-12);
    EXPECT_NEAR(rec.first[0], 1, 1e-12);
    EXPECT_NEAR(rec.first[2], 0, 1e-12);
    EXPECT_NEAR(rec.second[1], 3, 1e-12);
    EXPECT_NEAR(rec.second[2], 4, 1e-12);
    EXPECT_EQ(rec.firstValid + rec.secondValid, 2);
    // A contact: both points at the contact, not the far query's.
    StoreDistanceResultPoints(rec, MakeSharedResultSegment(CSegment3D(Vec3{2, 2, 2}, Vec3{2, 2, 2 + 1e-7})));
    EXPECT_NEAR(rec.distance, 1e-7, 1e-15);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(rec.first[i], 2, 1e-6);
        EXPECT_EQ(rec.first[i], rec.second[i]);
    }
    EXPECT_EQ(rec.firstValid + rec.secondValid, 2);
}
