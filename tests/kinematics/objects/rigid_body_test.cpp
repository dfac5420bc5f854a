/*
 * Hangs solid bodies under a transformation object and checks the record of inertia, first moment
 * and mass that each leaves in the parent's rigid body set. Values are usually written in PREOP;
 * the step to SAFEOP checks them, picks the link and registers the record, and the step back to
 * PREOP takes it out. Expected records come from closed forms or from the support code's own
 * placing, and one test follows the values into the parent's dynamics core. Since the set belongs
 * to the parent, the bodies of one test lie in it side by side, each under its own object id.
 */
#include "kinematics/objects/rigid_body.h"

#include <gtest/gtest.h>

#include <random>

#include "kinematics/objects/solid_elements_test_support.h"

namespace {
namespace rigid_body_test_detail {

using solid_test::Generic3Core;
using solid_test::kElementOid;
using solid_test::kParentOid;

class RigidBodyTest : public solid_test::SolidFixture {
protected:
    // The entry of the element's body in the parent's set; null without one.
    template <class Body>
    RigidBodyEntry* EntryOf(IServedObject* e, CTrafoBase* parent) {
        // Body must be the class the element was created as, because the cast checks nothing.
        auto* body = static_cast<Body*>(e);
        RtSharedPtr<CRigidBodySet> set = GeometryOf(parent).GetRigidBodySet();
        // Body id 0 stands for an element with nothing registered, so it is not looked up. The
        // entry belongs to the set and is good only while the body stays in it.
        return body->BodyId() != 0 ? set->FindBody(body->BodyId()) : nullptr;
    }
    static uint32_t BodyCount(CTrafoBase* parent) { return GeometryOf(parent).GetRigidBodySet()->BodyCount(); }
};

struct ShapeCase {
    const char* name;
    IComponentBase* (*create)();
    double mass;
    // A 0 marks a dimension that the shape does not have.
    double shape[3];
    double inertia[3];  // Ixx, Iyy, Izz about the centre
};

// The closed forms of a solid sphere, cylinder (axis z) and cuboid.
TEST_F(RigidBodyTest, ShapedBodiesRegisterTheirInertiaAboutTheirCentre) {
    // Sphere: 0.4 * 2 * 0.25 = 0.2 on each axis. Cylinder with radius 0.2 and height 1: 3 * (1 + 3
    // * 0.04) / 12 = 0.28 across and 0.5 * 3 * 0.04 = 0.06 along its axis. Cuboid with mass 12:
    // the factor 12 / 12 drops out, leaving 4 + 9, 1 + 9 and 1 + 4.
    const ShapeCase cases[] = {
        {"sphere", CreateRigidSphere, 2.0, {0.5, 0, 0}, {0.2, 0.2, 0.2}},
        {"cylinder", CreateRigidCylinder, 3.0, {0.2, 1.0, 0}, {0.28, 0.28, 0.06}},
        {"cuboid", CreateRigidCuboid, 12.0, {1.0, 2.0, 3.0}, {13.0, 10.0, 5.0}},
    };
    CTrafoBase* parent = Trafo();
    uint32_t oid = kElementOid;
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        IServedObject* e = Element(c.create, kParentOid, ++oid);
        ASSERT_EQ(Write(e, kPidRigidMass, c.mass), S_OK_);
        for (uint32_t i = 0; i < 3; ++i) {
            // Zeros must be skipped and not written: a sphere, for one, does not know the second
            // shape id.
            if (c.shape[i] != 0.0) {
                ASSERT_EQ(Write(e, kPidSolidShapeFirst + i, c.shape[i]), S_OK_);
            }
        }
        ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
        RtSharedPtr<CRigidBodySet> set = GeometryOf(parent).GetRigidBodySet();
        uint32_t id = 0;
        // BodyId is reached through the concrete class, so the create function tells which cast is
        // the right one.
        if (c.create == CreateRigidSphere) id = static_cast<KyRigid_Sphere*>(e)->BodyId();
        if (c.create == CreateRigidCylinder) id = static_cast<KyRigid_Cylinder*>(e)->BodyId();
        if (c.create == CreateRigidCuboid) id = static_cast<KyRigid_Cuboid*>(e)->BodyId();
        const RigidBodyEntry* entry = set->FindBody(id);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->link, 0);
        // The record's order is three moments, three products of inertia, three first moments,
        // then the mass. Without a pose the centre lies in the link's origin, so the six values in
        // the middle are zero.
        const SpatialInertia want = {c.inertia[0], c.inertia[1], c.inertia[2], 0, 0, 0, 0, 0, 0, c.mass};
        solid_test::ExpectRecordNear(entry->massProperties, want, 1e-14, c.name);
    }
    EXPECT_EQ(BodyCount(parent), 3u);
}

// A failed check leaves the element in PREOP and nothing in the set.
TEST_F(RigidBodyTest, DefaultShapedBodiesFailTheirCheckAndLeaveNoBody) {
    // The cuboid reports its failed check with E_FAIL_, not with the code that the sphere and the
    // cylinder share.
    const struct {
        IComponentBase* (*create)();
        HRESULT code;
    } cases[] = {{CreateRigidSphere, kHrSolidInvalidDimension},
                 {CreateRigidCylinder, kHrSolidInvalidDimension},
                 {CreateRigidCuboid, E_FAIL_}};
    CTrafoBase* parent = Trafo();
    uint32_t oid = kElementOid;
    for (const auto& c : cases) {
        IServedObject* e = Element(c.create, kParentOid, ++oid);
        EXPECT_EQ(To(e, kObjStateSafeop), c.code);
        uint32_t state = 0;
        e->GetObjState(&state);
        EXPECT_EQ(state, kObjStatePreop);
    }
    // A NaN mass fails as a zero one.
    IServedObject* nan = Element(CreateRigidSphere, kParentOid, ++oid);
    // The radius is valid, so the mass alone decides. Ordered comparisons with a NaN are false, so
    // a check written as mass <= 0 would let this one through.
    ASSERT_EQ(Write(nan, kPidSolidShapeFirst, 1.0), S_OK_);
    ASSERT_EQ(Write(nan, kPidRigidMass, std::nan("")), S_OK_);
    EXPECT_EQ(To(nan, kObjStateSafeop), kHrSolidInvalidDimension);
    EXPECT_EQ(BodyCount(parent), 0u);
    EXPECT_EQ(static_cast<KyRigid_Sphere*>(nan)->BodyId(), 0u);
}

TEST_F(RigidBodyTest, GenericBodyTakesItsValuesAsGiven) {
    CTrafoBase* parent = Trafo();
    IServedObject* zero = Element(CreateRigidGeneric, kParentOid, kElementOid);
    // The generic body is accepted with all values at zero, where the shaped bodies fail.
    ASSERT_EQ(To(zero, kObjStateSafeop), S_OK_);
    const RigidBodyEntry* empty = EntryOf<KyRigid_Generic>(zero, parent);
    ASSERT_NE(empty, nullptr);
    solid_test::ExpectRecordNear(empty->massProperties, SpatialInertia{}, 0.0, "default");

    IServedObject* e = Element(CreateRigidGeneric, kParentOid, kElementOid + 1);
    ASSERT_EQ(Write(e, kPidRigidMass, 2.0), S_OK_);
    ASSERT_EQ(Write(e, kPidRigidCentreFirst, 0.1), S_OK_);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    const RigidBodyEntry* entry = EntryOf<KyRigid_Generic>(e, parent);
    ASSERT_NE(entry, nullptr);
    // The first moment is mass times centre, 2.0 * 0.1 = 0.2. The inertia stays zero: the tensor
    // is taken as given, and no parallel-axis term of 2.0 * 0.01 = 0.02 is added for the centre.
    solid_test::ExpectRecordNear(entry->massProperties, SpatialInertia{0, 0, 0, 0, 0, 0, 0.2, 0, 0, 2.0}, 1e-15,
                                 "generic");
}

// Links 0 .. 4 on a core of three DOFs: 0 .. 3 as given, 8 the last, the
// rest refused; the set never sees the refused ones.
TEST_F(RigidBodyTest, LinkIndexSelectsALinkOfTheParentChain) {
    // Link 4 exists, but only 8 leads to it; the plain index 4 is refused. The largest unsigned
    // value makes sure that no sum wraps round into the valid range.
    const struct {
        uint32_t index;
        int32_t link;  // -1: refused
    } cases[] = {{0, 0}, {3, 3}, {8, 4}, {4, -1}, {5, -1}, {7, -1}, {9, -1}, {0xFFFFFFFFu, -1}};
    CTrafoBase* parent = Trafo();
    uint32_t oid = kElementOid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        IServedObject* e = Element(CreateRigidGeneric, kParentOid, ++oid);
        ASSERT_EQ(Write(e, kPidSolidLinkIndex, c.index), S_OK_);
        if (c.link < 0) {
            EXPECT_EQ(To(e, kObjStateSafeop), kHrSolidNotAttached);
            continue;
        }
        ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
        const RigidBodyEntry* entry = EntryOf<KyRigid_Generic>(e, parent);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->link, c.link);
    }
    // Eight elements were tried, and only those with index 0, 3 and 8 reached the set.
    EXPECT_EQ(BodyCount(parent), 3u);

    // On a core without DOFs (two frames) 0 and 8 remain.
    EXPECT_EQ(SelectSolidLink(0, 0), 0u);
    // Index 8 gives the DOF count plus one: 1 here, 4 on the core above. Index 1 is refused
    // although link 1 exists, just as 4 was.
    EXPECT_EQ(SelectSolidLink(8, 0), 1u);
    EXPECT_EQ(SelectSolidLink(1, 0), kSolidLinkOutOfChain);
}

// Seeded shapes and poses: the set holds the body's record moved onto the
// link (rotated tensor, parallel-axis terms, first moment), computed here
// point mass by point mass.
TEST_F(RigidBodyTest, PoseMovesTheRecordOntoTheLink) {
    CTrafoBase* parent = Trafo();
    // The seed is fixed so that a failing round can be repeated. A draw added or moved changes the
    // values of all later ones.
    std::mt19937 rng(20261217u);
    std::uniform_real_distribution<double> size(0.1, 2.0), pos(-1.5, 1.5), angle(-180.0, 180.0), mass(0.5, 10.0);
    uint32_t oid = kElementOid;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        // Twelve rounds give each of the four kinds three poses.
        const int kind = round % 4;
        IComponentBase* (*const creators[4])() = {CreateRigidSphere, CreateRigidCylinder, CreateRigidCuboid,
                                                  CreateRigidGeneric};
        IServedObject* e = Element(creators[kind], kParentOid, ++oid);
        // All four values are drawn for each kind, even where a shape uses fewer. Separate
        // declarators are evaluated from left to right, so the order of the draws is fixed.
        const double m = mass(rng), a = size(rng), b = size(rng), c = size(rng);
        const double p[3] = {pos(rng), pos(rng), pos(rng)};
        // The middle angle is halved to stay within 90 degrees either way, the range in which a
        // z-y-x triple describes its rotation without a second solution.
        const double angles[3] = {angle(rng), angle(rng) / 2.0, angle(rng)};
        Place(e, p, angles);
        ASSERT_EQ(Write(e, kPidRigidMass, m), S_OK_);
        SpatialInertia body{};
        body.m = m;
        switch (kind) {
            case 0:
                ASSERT_EQ(Write(e, kPidSolidShapeFirst, a), S_OK_);
                body.Ixx = body.Iyy = body.Izz = 0.4 * m * a * a;
                break;
            case 1:
                ASSERT_EQ(Write(e, kPidSolidShapeFirst, a), S_OK_);
                ASSERT_EQ(Write(e, kPidSolidShapeFirst + 1, b), S_OK_);
                body.Ixx = body.Iyy = m * (b * b + 3.0 * a * a) / 12.0;
                body.Izz = 0.5 * m * a * a;
                break;
            case 2:
                for (uint32_t i = 0; i < 3; ++i) {
                    ASSERT_EQ(Write(e, kPidSolidShapeFirst + i, (i == 0 ? a : i == 1 ? b : c)), S_OK_);
                }
                body.Ixx = m * (b * b + c * c) / 12.0;
                body.Iyy = m * (a * a + c * c) / 12.0;
                body.Izz = m * (a * a + b * b) / 12.0;
                break;
            default: {
                // Any symmetric tensor and centre: the record takes them as given.
                const double v[6] = {a, b, c, 0.1 * a, -0.2 * b, 0.05 * c};
                const double centre[3] = {pos(rng) / 3.0, pos(rng) / 3.0, pos(rng) / 3.0};
                for (uint32_t i = 0; i < 6; ++i) ASSERT_EQ(Write(e, kPidRigidInertiaFirst + i, v[i]), S_OK_);
                for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write(e, kPidRigidCentreFirst + i, centre[i]), S_OK_);
                // The element takes the centre, but the record holds mass times centre.
                body = {v[0], v[1], v[2], v[3], v[4], v[5], m * centre[0], m * centre[1], m * centre[2], m};
            }
        }
        ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
        // The expected record must use the same angle order and degrees as the values handed to
        // Place.
        const SpatialInertia want =
            solid_test::PlaceRecord(body, solid_test::RotationZyxDegrees(angles[0], angles[1], angles[2]), p);
        RigidBodyEntry* entry = nullptr;
        switch (kind) {
            case 0: entry = EntryOf<KyRigid_Sphere>(e, parent); break;
            case 1: entry = EntryOf<KyRigid_Cylinder>(e, parent); break;
            case 2: entry = EntryOf<KyRigid_Cuboid>(e, parent); break;
            default: entry = EntryOf<KyRigid_Generic>(e, parent); break;
        }
        ASSERT_NE(entry, nullptr);
        // The tolerance is wider than for the bodies without a pose, since the rotation and the
        // shift add rounding.
        solid_test::ExpectRecordNear(entry->massProperties, want, 1e-12, "placed");
    }
}

// Each pass through SAFEOP leaves one body with that pass's values, and the
// parent's dynamics sum exactly that one; a write in OP waits for the next
// pass.
TEST_F(RigidBodyTest, ReenteringSafeopKeepsOneBodyWithTheCurrentRecord) {
    CTrafoBase* parent = Trafo(solid_test::kXyz, kParentOid, kObjStateOp);
    // Valid only because the parent was made with this core; the cast itself checks nothing.
    auto& core = static_cast<Generic3Core&>(*parent->Core());
    IServedObject* e = Element(CreateRigidSphere);
    ASSERT_EQ(Write(e, kPidSolidShapeFirst, 0.5), S_OK_);
    ASSERT_EQ(Write(e, kPidSolidLinkIndex, 2u), S_OK_);
    ASSERT_EQ(Write(e, kPidRigidMass, 2.0), S_OK_);
    ASSERT_EQ(To(e, kObjStateOp), S_OK_);
    RigidBodyRecord link{};
    // GetLinkBody gives what the dynamics see on link 2. Its values follow the record's order, so
    // index 9 is the mass and index 0 is Ixx.
    core.GetLinkBody(link, 2);
    EXPECT_EQ(link.values[9], 2.0);

    // In OP the write changes the parameter at once, while the registered record and the link keep
    // the old mass of 2.0.
    ASSERT_EQ(Write(e, kPidRigidMass, 5.0), S_OK_);
    core.GetLinkBody(link, 2);
    EXPECT_EQ(link.values[9], 2.0);
    EXPECT_EQ(Read<double>(e, kPidRigidMass), 5.0);

    // Leaving SAFEOP takes the body out of the set, and its mass leaves the link as well.
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_EQ(BodyCount(parent), 0u);
    core.GetLinkBody(link, 2);
    EXPECT_EQ(link.values[9], 0.0);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(BodyCount(parent), 1u);
    const RigidBodyEntry* entry = EntryOf<KyRigid_Sphere>(e, parent);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->massProperties.m, 5.0);
    // The new mass counts from this pass on: 0.4 * 5 * 0.25 = 0.5, where mass 2 gave 0.2.
    EXPECT_NEAR(entry->massProperties.Ixx, 0.5, 1e-15);
    core.GetLinkBody(link, 2);
    EXPECT_EQ(link.values[9], 5.0);
    EXPECT_NEAR(link.values[0], 0.5, 1e-15);
}

TEST_F(RigidBodyTest, ParametersAreReadAndWrittenInEveryState) {
    // Needed only because the element cannot get past PREOP without a parent.
    CTrafoBase* parent = Trafo();
    (void)parent;
    IServedObject* e = Element(CreateRigidGeneric);
    Guid id{};
    e->GetClassId(&id);
    EXPECT_TRUE(id == ClassIdFrom(0x05010145));
    ASSERT_EQ(Write(e, kPidSolidLinkDepth, 7u), S_OK_);
    EXPECT_EQ(Read<uint32_t>(e, kPidSolidLinkDepth), 7u);
    const double four = 4.0;
    // Eight bytes for a four-byte parameter give the size error; the next call has a fitting size
    // but an id the generic body lacks, which gives the other code.
    EXPECT_EQ(e->SetObjPara(kPidSolidLinkDepth, 8, &four, 0), kHrWrongSize);
    EXPECT_EQ(e->SetObjPara(kPidSolidShapeFirst, 8, &four, 0), kHrUnknownParameter);
    uint32_t length = 4;
    double value = 0;
    // Length is 4, too short for a double. A null length is a pointer error and not a size error.
    EXPECT_EQ(e->GetObjPara(kPidRigidMass, &length, &value, 0), kHrWrongSize);
    EXPECT_EQ(e->GetObjPara(kPidRigidMass, nullptr, &value, 0), E_POINTER_);
    ASSERT_EQ(To(e, kObjStateOp), S_OK_);
    ASSERT_EQ(Write(e, kPidSolidA, 30.0), S_OK_);
    EXPECT_EQ(Read<double>(e, kPidSolidA), 30.0);
    const uint32_t sphereIds[] = {kPidSolidShapeFirst, kPidRigidMass, kPidSolidLinkIndex, kPidSolidLinkDepth};
    IServedObject* s = Element(CreateRigidSphere, kParentOid, kElementOid + 1);
    for (uint32_t pid : sphereIds) {
        // Of the ids listed here, those from the link index up are four-byte integers and those
        // below are doubles; the 64-bit buffer has room for either.
        uint32_t size = pid >= kPidSolidLinkIndex ? 4u : 8u;
        uint64_t raw = 0;
        EXPECT_EQ(s->GetObjPara(pid, &size, &raw, 0), S_OK_) << std::hex << pid;
    }
    // A sphere has one dimension only, so the second shape id is unknown to it.
    EXPECT_EQ(s->GetObjPara(kPidSolidShapeFirst + 1, &length, &value, 0), kHrUnknownParameter);
}

// Without a parent, or one that is no transformation, the server's answer.
TEST_F(RigidBodyTest, ParentMissingFailsWithTheServersAnswer) {
    IServedObject* e = Element(CreateRigidGeneric, 0x05010999);
    EXPECT_EQ(To(e, kObjStateSafeop), kHrNotFound);
    // The first element does exist on the server, in PREOP after its failed step, but it is no
    // transformation. The lookup therefore finds the parent and fails on the interface.
    IServedObject* onElement = Element(CreateRigidGeneric, kElementOid, kElementOid + 1);
    EXPECT_EQ(To(onElement, kObjStateSafeop), kHrInterfaceMissing);
}

}  // namespace rigid_body_test_detail
}  // namespace
