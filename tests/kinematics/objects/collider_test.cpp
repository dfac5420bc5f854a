/*
 * Drives colliders, workspace solids and obstacles through their object states and checks what
 * each leaves on its parent transformation or in the configuration's node graph. Each element test
 * follows the same path: a factory makes the element on a parent, parameters are written, and the
 * step to SAFEOP builds the solid and attaches it. The tests then read the parent's body set, its
 * workspace set or the graph. Values must be written before that step, since it is the one that
 * applies them. The fixture's server, configuration and parent are shared by all elements of a
 * test, so the body counts add up across elements that stay attached.
 */
#include "kinematics/objects/collider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinematics/objects/obstacle.h"
#include "kinematics/objects/rigid_body.h"
#include "kinematics/objects/solid_elements_test_support.h"

namespace {
namespace collider_test_detail {

using solid_test::Generic3Core;
using solid_test::kElementOid;
using solid_test::kParentOid;

class ColliderTest : public solid_test::SolidFixture {
protected:
    static RtSharedPtr<CCollisionBodySet> Bodies(CTrafoBase* t) { return GeometryOf(t).GetCollisionBodySet(); }
    // C has to be the element's real class, because static_cast does not check it. A body id of 0
    // means nothing is attached and gives null without a lookup. The set handle from Bodies lives
    // only for the call, so the raw pointer returned keeps nothing alive by itself.
    template <class C>
    static CollisionBodyRecord* BodyOf(IServedObject* e, CTrafoBase* t) {
        const uint32_t id = static_cast<C*>(e)->BodyId();
        return id != 0 ? Bodies(t)->FindBody(id) : nullptr;
    }
    // Works only for a parent whose core is a Generic3Core, since the cast is unchecked. Tests
    // call it again after each attach instead of keeping an old handle, because a new workspace
    // solid may come with a new set.
    static RtSharedPtr<CWorkspaceSolidSet> Workspace(CTrafoBase* t) {
        return static_cast<Generic3Core&>(*t->Core()).GetWorkspaceSet();
    }
};

// Five frames are passed, so link plus depth may be at most 4. With nesting the path is link +
// depth zeros: link 2, depth 1 gives three zeros. Without nesting a link above 0 first gives link
// - 1, then depth zeros follow: link 2, depth 1 gives {1, 0}, and link 0, depth 2 gives {0, 0}.
// Link 1 with depth 0xFFFFFFFF would wrap to 0 in 32 bits and has to be refused all the same.
TEST(ColliderPath, PathFollowsTheChainsNesting) {
    const struct {
        uint32_t link, depth;
        bool nesting;
        std::vector<uint32_t> path;  // empty with `ok` clear: refused
        bool ok;
    } cases[] = {
        {0, 0, true, {}, true},           {2, 1, true, {0, 0, 0}, true}, {2, 1, false, {1, 0}, true},
        {0, 2, false, {0, 0}, true},      {0, 0, false, {}, true},       {4, 0, true, {0, 0, 0, 0}, true},
        {5, 0, true, {}, false},          {3, 2, true, {}, false},       {1, 0xFFFFFFFFu, false, {}, false},
        {0xFFFFFFFFu, 1, true, {}, false}, {1, 3, false, {0, 0, 0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.link << " " << c.depth << " " << c.nesting);
        RtVector<uint32_t> path;
        // The 99 is a leftover that shows both outcomes. An accepted call has to replace it, or
        // the count would be one too high, while a refused call has to leave the vector with its
        // one entry.
        path.PushBack(99);
        ASSERT_EQ(BuildColliderPath(c.link, c.depth, c.nesting, 5, path), c.ok);
        if (!c.ok) {
            EXPECT_EQ(path.Count(), 1u);
            continue;
        }
        ASSERT_EQ(path.Count(), c.path.size());
        for (size_t i = 0; i < c.path.size(); ++i) EXPECT_EQ(path[i], c.path[i]);
    }
    // With no frames at all even link 0 at depth 0 is refused, although the same pair gives an
    // empty path in a chain of five.
    RtVector<uint32_t> path;
    EXPECT_FALSE(BuildColliderPath(0, 0, true, 0, path));
}

// A nesting chain of five frames: index k with depth d sits on frame k + d.
TEST_F(ColliderTest, LinkIndexAndDepthNameAFrameOfTheChain) {
    // Frames run from 0 to 4. Index 3 at depth 1 reaches frame 4, while index 0 at depth 5 would
    // be frame 5 and is refused. Index 8 is a case of its own: it selects the last frame, accepts
    // no further depth, and its neighbour 7 is refused, so the accepted indices are not one
    // unbroken range.
    const struct {
        uint32_t index, depth;
        int32_t frame;  // -1: refused
    } cases[] = {{0, 0, 0}, {2, 1, 3}, {3, 1, 4}, {8, 0, 4}, {8, 1, -1}, {7, 0, -1}, {0, 5, -1}, {1, 0xFFFFFFFFu, -1}};
    CTrafoBase* parent = Trafo();
    // The expected frames hold only for a nested chain, where index and depth simply add. On a
    // parent without nesting the same pairs would name other frames, so the flag is checked first.
    ASSERT_TRUE(GeometryOf(parent).GetLinkNestingFlag());
    uint32_t oid = kElementOid;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.depth);
        IServedObject* e = Element(CreateColliderSphere, kParentOid, ++oid);
        ASSERT_EQ(Write(e, kPidSolidLinkIndex, c.index), S_OK_);
        ASSERT_EQ(Write(e, kPidSolidLinkDepth, c.depth), S_OK_);
        // A refused element must not keep a body id, otherwise its way down would try to remove a
        // body that was never added.
        if (c.frame < 0) {
            EXPECT_EQ(To(e, kObjStateSafeop), kHrSolidNotAttached);
            EXPECT_EQ(static_cast<KyCollider_Sphere*>(e)->BodyId(), 0u);
            continue;
        }
        ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
        const CollisionBodyRecord* body = BodyOf<KyCollider_Sphere>(e, parent);
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->link, static_cast<uint32_t>(c.frame));
    }
    // Four of the cases attach and stay in SAFEOP. Two of them sit on frame 4, so a second body on
    // a frame joins the first and does not replace it.
    EXPECT_EQ(Bodies(parent)->BodyCount(), 4u);
}

// Sizes apply only when every extent is positive; the pose always.
TEST_F(ColliderTest, RefreshSetsSizeAndPoseOfTheBody) {
    CTrafoBase* parent = Trafo();
    // No size is written here. The step still succeeds and the body keeps its extents of 0.1, so
    // unset sizes differ from negative ones, which are refused.
    IServedObject* small = Element(CreateColliderCuboid, kParentOid, kElementOid);
    ASSERT_EQ(To(small, kObjStateSafeop), S_OK_);
    const auto* box = static_cast<const CBox3D*>(BodyOf<KyCollider_Cuboid>(small, parent)->entity.Get());
    EXPECT_EQ(box->sizeX, 0.1);
    EXPECT_EQ(box->sizeZ, 0.1);

    IServedObject* e = Element(CreateColliderCylinder, kParentOid, kElementOid + 1);
    // For a cylinder the first shape parameter is the radius and the next one the height; for a
    // cuboid the three are the lengths along x, y and z.
    ASSERT_EQ(Write(e, kPidSolidShapeFirst, 0.25), S_OK_);
    ASSERT_EQ(Write(e, kPidSolidShapeFirst + 1, 2.0), S_OK_);
    // The first angle is in degrees and turns about z. At 90 degrees R(1,0) is sin = 1 and R(0,1)
    // is -sin = -1. These are compared with a small tolerance because of the conversion to
    // radians, the positions exactly.
    const double p[3] = {1.0, -2.0, 0.5}, angles[3] = {90.0, 0.0, 0.0};
    Place(e, p, angles);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    const CollisionBodyRecord* body = BodyOf<KyCollider_Cylinder>(e, parent);
    ASSERT_NE(body, nullptr);
    const auto* cylinder = static_cast<const CCylinder3D*>(body->entity.Get());
    EXPECT_EQ(cylinder->radius, 0.25);
    EXPECT_EQ(cylinder->height, 2.0);
    const Frame3x4 pose = body->GetLocalPose();
    EXPECT_EQ(pose.t.x, 1.0);
    EXPECT_EQ(pose.t.y, -2.0);
    EXPECT_NEAR(pose.R(1, 0), 1.0, 1e-15);
    EXPECT_NEAR(pose.R(0, 1), -1.0, 1e-15);

    // Back in PREOP the body is gone; up again, one body at the new values.
    ASSERT_EQ(Write(e, kPidSolidShapeFirst, 0.5), S_OK_);
    // The new radius was written while the body was still attached, so it can only show after the
    // next attach. The one body left in the set is the cuboid's, which proves that the cylinder
    // removed its own body and no other.
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_EQ(static_cast<KyCollider_Cylinder*>(e)->BodyId(), 0u);
    EXPECT_EQ(Bodies(parent)->BodyCount(), 1u);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(Bodies(parent)->BodyCount(), 2u);
    EXPECT_EQ(static_cast<const CCylinder3D*>(BodyOf<KyCollider_Cylinder>(e, parent)->entity.Get())->radius, 0.5);
}

TEST_F(ColliderTest, WorkspaceReplacesTheCoresSolid) {
    CTrafoBase* parent = Trafo();
    IServedObject* cuboid = Element(CreateWorkspaceCuboid, kParentOid, kElementOid);
    Guid id{};
    cuboid->GetClassId(&id);
    EXPECT_TRUE(id == GuidFrom("05010138-0000-0000-F000-000000000064"));
    // The lengths are 1, 2 and 3, all different, so a mix-up of axes would show when sizeY is read
    // as 2.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write(cuboid, kPidSolidShapeFirst + i, 1.0 + i), S_OK_);
    ASSERT_EQ(Write(cuboid, kPidWorkspaceWordB, 3u), S_OK_);
    EXPECT_EQ(Read<uint32_t>(cuboid, kPidWorkspaceWordB), 3u);
    const uint32_t one = 1;
    // A workspace solid belongs to the core as a whole and takes no link index, so the parameter a
    // collider accepts is unknown here.
    EXPECT_EQ(cuboid->SetObjPara(kPidSolidLinkIndex, 4, &one, 0), kHrUnknownParameter);
    ASSERT_EQ(To(cuboid, kObjStateSafeop), S_OK_);
    RtSharedPtr<CWorkspaceSolidSet> set = Workspace(parent);
    ASSERT_EQ(set->BodyCount(), 1u);
    const auto* box = static_cast<const CBox3D*>(set->FindSolid(set->LowestId())->entity.Get());
    EXPECT_EQ(box->sizeY, 2.0);

    // The cuboid is still in SAFEOP when the cylinder attaches. The count has to stay at 1,
    // because a core holds one workspace solid and the later one takes the place of the earlier.
    IServedObject* cylinder = Element(CreateWorkspaceCylinder, kParentOid, kElementOid + 1);
    ASSERT_EQ(Write(cylinder, kPidSolidShapeFirst, 4.0), S_OK_);
    ASSERT_EQ(Write(cylinder, kPidSolidShapeFirst + 1, 3.0), S_OK_);
    ASSERT_EQ(Write(cylinder, kPidSolidZ, 0.5), S_OK_);
    ASSERT_EQ(To(cylinder, kObjStateSafeop), S_OK_);
    set = Workspace(parent);
    ASSERT_EQ(set->BodyCount(), 1u);
    const WorkspaceBodyRecord* solid = set->FindSolid(set->LowestId());
    // The type is asserted before the casts below, which would otherwise read a box as a cylinder
    // if the replacement had not happened.
    ASSERT_EQ(solid->entity->GetTypeId(), geometry_type::kCylinder3D);
    EXPECT_EQ(static_cast<const CCylinder3D*>(solid->entity.Get())->radius, 4.0);
    EXPECT_EQ(static_cast<const CCylinder3D*>(solid->entity.Get())->height, 3.0);
    EXPECT_EQ(solid->GetLocalPose().t.z, 0.5);
    // A size the solid cannot take never replaces the core's workspace.
    const uint32_t held = set->LowestId();
    IServedObject* sphere = Element(CreateWorkspaceSphere, kParentOid, kElementOid + 2);
    ASSERT_EQ(Write(sphere, kPidSolidShapeFirst, -2.0), S_OK_);
    // The refusal has to come before the parent is touched. An equal count alone would also fit a
    // swap, so the id is compared as well.
    EXPECT_EQ(To(sphere, kObjStateSafeop), kHrSolidInvalidDimension);
    EXPECT_EQ(Workspace(parent)->BodyCount(), 1u);
    EXPECT_EQ(Workspace(parent)->LowestId(), held);
    // Leaving SAFEOP keeps the solid the core's workspace.
    ASSERT_EQ(To(cylinder, kObjStatePreop), S_OK_);
    EXPECT_EQ(Workspace(parent)->BodyCount(), 1u);
}

// A refused PREOP to SAFEOP leaves nothing the next walk trips over: the
// element comes down to INIT and goes up to OP with an init list that mends
// the value, and the parent holds exactly that pass's solid.
TEST_F(ColliderTest, RefusedAttachComesDownAndGoesUpAgain) {
    using List = void (*)(InitParamListBuilder&);
    // Says where the solid must turn up after the good pass: in the rigid body set, the collision
    // body set, the node graph or the core's workspace set.
    enum Held { kRigid, kCollider, kObstacle, kWorkspace };
    // Each row pairs an init list that makes the attach fail, with the exact code expected, and
    // one that mends it. The lambdas capture nothing and so convert to the plain function pointer
    // List. The code depends on the element: with no values written a rigid sphere reports an
    // invalid dimension, a rigid cuboid E_FAIL_.
    const struct {
        const char* name;
        IComponentBase* (*create)();
        List bad;
        HRESULT refused;
        List good;
        Held held;
    } cases[] = {
        {"rigid sphere, defaults", CreateRigidSphere, [](InitParamListBuilder&) {}, kHrSolidInvalidDimension,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, 0.5).Add<double>(kPidRigidMass, 2.0); },
         kRigid},
        {"rigid cuboid, defaults", CreateRigidCuboid, [](InitParamListBuilder&) {}, E_FAIL_,
         [](InitParamListBuilder& l) {
             for (uint32_t i = 0; i < 3; ++i) l.Add<double>(kPidSolidShapeFirst + i, 1.0 + i);
             l.Add<double>(kPidRigidMass, 12.0);
         },
         kRigid},
        {"rigid generic, centre no number", CreateRigidGeneric,
         [](InitParamListBuilder& l) { l.Add<double>(kPidRigidCentreFirst, std::nan("")); }, kHrNonFinite,
         [](InitParamListBuilder& l) { l.Add<double>(kPidRigidCentreFirst, 0.1); }, kRigid},
        {"collider sphere, link outside", CreateColliderSphere,
         [](InitParamListBuilder& l) { l.Add<uint32_t>(kPidSolidLinkIndex, 7); }, kHrSolidNotAttached,
         [](InitParamListBuilder& l) { l.Add<uint32_t>(kPidSolidLinkIndex, 0); }, kCollider},
        {"collider cuboid, angle no number", CreateColliderCuboid,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidA, std::nan("")); }, kHrNonFinite,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidA, 30.0); }, kCollider},
        {"obstacle sphere, radius no number", CreateObstacleSphere,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, std::nan("")); }, kHrNonFinite,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, 1.0); }, kObstacle},
        // A size the solid would drop is refused rather than left at the
        // size the solid was made with.
        {"obstacle sphere, radius negative", CreateObstacleSphere,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, -1.0); }, kHrSolidInvalidDimension,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, 1.0); }, kObstacle},
        {"obstacle cylinder, radius without height", CreateObstacleCylinder,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, 0.5); }, kHrSolidInvalidDimension,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidShapeFirst, 0.5).Add<double>(kPidSolidShapeFirst + 1, 2.0); },
         kObstacle},
        {"collider cuboid, one length negative", CreateColliderCuboid,
         [](InitParamListBuilder& l) {
             // Two good lengths and one negative: a single bad extent is enough to refuse the
             // whole solid, so no box is made from the other two.
             l.Add<double>(kPidSolidShapeFirst, 1.0).Add<double>(kPidSolidShapeFirst + 1, 1.0);
             l.Add<double>(kPidSolidShapeFirst + 2, -1.0);
         },
         kHrSolidInvalidDimension,
         [](InitParamListBuilder& l) {
             for (uint32_t i = 0; i < 3; ++i) l.Add<double>(kPidSolidShapeFirst + i, 1.0);
         },
         kCollider},
        {"workspace cuboid, position no number", CreateWorkspaceCuboid,
         [](InitParamListBuilder& l) { l.Add<double>(kPidSolidX, -std::numeric_limits<double>::infinity()); },
         kHrNonFinite, [](InitParamListBuilder& l) { l.Add<double>(kPidSolidX, 1.0); }, kWorkspace},
    };
    CTrafoBase* parent = Trafo();
    uint32_t oid = kElementOid;
    // Running totals over the rows. Elements of earlier rows stay in OP, so each set must hold
    // exactly the solids of the good passes so far; one left over from a refused pass would make
    // the count too high.
    uint32_t rigid = 0, colliders = 0, workspaces = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitParamListBuilder bad, good;
        c.bad(bad);
        c.good(good);
        IServedObject* e = Element(c.create, kParentOid, ++oid, bad.List());
        // The walk to OP stops at the first failing step, PREOP to SAFEOP, and the element has to
        // stay in PREOP, from where it can still go down.
        EXPECT_EQ(To(e, kObjStateOp), c.refused);
        EXPECT_EQ(objects_test::StateOf(e), kObjStatePreop);
        // The element must come down to INIT before the mended list can go in, since the list is
        // applied on the way up again.
        ASSERT_EQ(To(e, kObjStateInit), S_OK_);
        ASSERT_EQ(objects_test::WalkTo(e, kObjStateOp, &server, good.List()), S_OK_);
        rigid += c.held == kRigid ? 1 : 0;
        colliders += c.held == kCollider ? 1 : 0;
        workspaces += c.held == kWorkspace ? 1 : 0;
        EXPECT_EQ(GeometryOf(parent).GetRigidBodySet()->BodyCount(), rigid);
        EXPECT_EQ(Bodies(parent)->BodyCount(), colliders);
        // Only an obstacle puts a node into the graph under its own object id. The other kinds
        // have to leave that id free, which also tells a misplaced solid from a lost one.
        EXPECT_EQ(config->graph()->GetNodeKind(oid), c.held == kObstacle ? kKinNodeKindBody : kKinNodeKindNone);
        EXPECT_EQ(Workspace(parent)->BodyCount(), workspaces);
    }
}

// A value that is no number never reaches the parent: the step fails and the
// sets, the workspace and the graph stay as they were.
TEST_F(ColliderTest, ValuesThatAreNoNumberChangeNothing) {
    CTrafoBase* parent = Trafo();
    // A valid workspace goes in first, so that there is something to lose. Checking against an
    // empty core would not notice an attach that clears the old solid and then fails.
    IServedObject* workspace = Element(CreateWorkspaceSphere, kParentOid, kElementOid);
    ASSERT_EQ(Write(workspace, kPidSolidShapeFirst, 2.0), S_OK_);
    ASSERT_EQ(To(workspace, kObjStateSafeop), S_OK_);
    const uint32_t solidBefore = Workspace(parent)->LowestId();
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // The rows spread NaN and both infinities over angles, positions, sizes, inertia and centre,
    // so that a check left out for one group of parameters shows up.
    const struct {
        IComponentBase* (*create)();
        uint32_t pid;
        double value;
    } cases[] = {
        {CreateColliderCuboid, kPidSolidA, nan},        {CreateColliderSphere, kPidSolidShapeFirst, inf},
        {CreateWorkspaceCuboid, kPidSolidX, -inf},      {CreateWorkspaceCylinder, kPidSolidShapeFirst + 1, nan},
        {CreateObstacleCylinder, kPidSolidC, inf},      {CreateObstacleSphere, kPidSolidShapeFirst, nan},
        {CreateRigidGeneric, kPidSolidB, nan},          {CreateRigidGeneric, kPidRigidInertiaFirst + 4, inf},
        {CreateRigidGeneric, kPidRigidCentreFirst, nan},
    };
    uint32_t oid = kElementOid;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pid);
        IServedObject* e = Element(c.create, kParentOid, ++oid);
        // The write itself is accepted; the value is judged only at the step to SAFEOP. A negative
        // size ends there with an invalid dimension, while these values end with kHrNonFinite.
        ASSERT_EQ(Write(e, c.pid, c.value), S_OK_);
        EXPECT_EQ(To(e, kObjStateSafeop), kHrNonFinite);
        EXPECT_EQ(config->graph()->GetNodeKind(oid), kKinNodeKindNone);
    }
    EXPECT_EQ(Bodies(parent)->BodyCount(), 0u);
    EXPECT_EQ(GeometryOf(parent).GetRigidBodySet()->BodyCount(), 0u);
    EXPECT_EQ(Workspace(parent)->BodyCount(), 1u);
    EXPECT_EQ(Workspace(parent)->LowestId(), solidBefore);
}

// ---- obstacles ---------------------------------------------------------------------

class ObstacleTest : public solid_test::SolidFixture {
protected:
    // Unchecked downcast, valid only for elements made by one of the obstacle factories.
    static CSolidObstacle* Obstacle(IServedObject* e) { return static_cast<CSolidObstacle*>(e); }
};

TEST_F(ObstacleTest, ObstacleIsABodyNodeOnItsParent) {
    CTrafoBase* parent = Trafo();
    IServedObject* e = Element(CreateObstacleSphere);
    ASSERT_EQ(Write(e, kPidSolidShapeFirst, 0.75), S_OK_);
    const double p[3] = {0.0, 0.0, 2.0}, angles[3] = {0.0, 0.0, 0.0};
    Place(e, p, angles);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    CKinNodeGraph& graph = *config->graph();
    EXPECT_EQ(Obstacle(e)->NodeId(), kElementOid);
    EXPECT_EQ(graph.GetNodeKind(kElementOid), kKinNodeKindBody);
    const RtSharedPtr<CPrimitive3D> solid = graph.GetBodyNode(kElementOid);
    // The graph and the element must share one solid. With a copy in the graph, later changes
    // through the element would not reach it.
    ASSERT_EQ(solid.Get(), Obstacle(e)->Solid().Get());
    EXPECT_EQ(static_cast<const CSphere3D*>(solid.Get())->radius, 0.75);
    // The link to the parent is weak and has to be locked to be read. The parent's pose node is
    // cast to CPoseNode so that both sides are pointers of the same base type.
    EXPECT_EQ(solid->parentLink.Lock().Get(), static_cast<CPoseNode*>(parent->CoreAccess().GetPoseNode()));

    IKinObstacleGeometry* face = nullptr;
    // A successful QueryInterface hands out a reference, which the Release further down gives
    // back.
    ASSERT_EQ(e->QueryInterface(kIidKinObstacleGeometry, reinterpret_cast<void**>(&face)), S_OK_);
    Frame3x4 local{}, global{};
    EXPECT_EQ(face->QueryCurrentPose(&local), S_OK_);
    EXPECT_EQ(face->GetGlobalPose(&global), S_OK_);
    EXPECT_EQ(local.t.z, 2.0);
    const Frame3x4 mount = parent->CoreAccess().GetPoseNode()->GetNodeGlobalPose();
    // The local z of 2 adds directly to the mount's z because the obstacle has no rotation of its
    // own and the mount does not tilt the z axis.
    EXPECT_NEAR(global.t.z, mount.t.z + 2.0, 1e-15);
    face->Release();
    void* other = nullptr;
    EXPECT_EQ(e->QueryInterface(kIidKinAxisLinkTarget, &other), kHrInterfaceMissing);

    // Down: the node goes; up: a new solid under the same id.
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_EQ(graph.GetNodeKind(kElementOid), kKinNodeKindNone);
    EXPECT_EQ(Obstacle(e)->NodeId(), kElementOid);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(graph.GetBodyNode(kElementOid).Get(), Obstacle(e)->Solid().Get());
    // The old solid is still held by the local pointer, so its memory cannot be used again and a
    // different address really means a new object.
    EXPECT_NE(Obstacle(e)->Solid().Get(), solid.Get());
}

TEST_F(ObstacleTest, ParentWithoutGeometryLeavesAnUnmountedNodeOfDefaultSize) {
    // The parent here is a rigid element and not a transformation, so it has no geometry to mount
    // on. Attaching still succeeds: the box joins the graph with size 0 and without a parent link.
    IServedObject* rigid = Element(CreateRigidGeneric, 0, kElementOid);
    IServedObject* e = Element(CreateObstacleCuboid, kElementOid, kElementOid + 1);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    (void)rigid;
    const auto* box = static_cast<const CBox3D*>(Obstacle(e)->Solid().Get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->sizeX, 0.0);
    EXPECT_FALSE(box->parentLink.Lock());
    EXPECT_EQ(config->graph()->GetBodyNode(kElementOid + 1).Get(), static_cast<const CPrimitive3D*>(box));
}

// An id another node holds is refused and that node stays as it was.
TEST_F(ObstacleTest, NodeIdHeldByAnotherNodeIsRefused) {
    // Takes the node id before the obstacle does. The shared pointer put into the graph is built
    // from the owner plus its base class pointer, so both handles share one lifetime.
    const RtSharedPtr<CSphere3D> held = MakeSharedSphere3D(1.0);
    ASSERT_EQ(config->graph()->AddBodyNode(RtSharedPtr<CPrimitive3D>(held, static_cast<CPrimitive3D*>(held.Get())),
                                           kElementOid),
              0);
    IServedObject* e = Element(CreateObstacleCylinder);
    EXPECT_EQ(To(e, kObjStateSafeop), kGraphRefused);
    // After the refusal the obstacle reports node id 0. Keeping the id would let a later step down
    // remove the node that belongs to the sphere.
    EXPECT_EQ(Obstacle(e)->NodeId(), 0u);
    EXPECT_EQ(config->graph()->GetBodyNode(kElementOid).Get(), static_cast<CPrimitive3D*>(held.Get()));
}

// With no configuration in the system the obstacle makes its own, keeps it
// over its passes and lets it go at PREOP to INIT.
TEST_F(ObstacleTest, PrivateConfigurationStaysUntilInit) {
    // In INIT the fixture's configuration is no longer found by the obstacle, but the object still
    // exists. That is why the live count reads 2 with the private one and 1 after it is let go.
    ASSERT_EQ(objects_test::WalkTo(config, kObjStateInit, &server), S_OK_);
    IServedObject* e = Element(CreateObstacleSphere);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    IServedObject* own = Obstacle(e)->PrivateConfiguration();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 2);
    EXPECT_EQ(static_cast<KyPhysicalConfiguration*>(own)->graph()->GetNodeKind(kElementOid), kKinNodeKindBody);
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(Obstacle(e)->PrivateConfiguration(), own);
    ASSERT_EQ(To(e, kObjStateInit), S_OK_);
    EXPECT_EQ(Obstacle(e)->PrivateConfiguration(), nullptr);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
}

TEST_F(ObstacleTest, TwoConfigurationsAreAmbiguous) {
    auto* second = NewComObject<KyPhysicalConfiguration>();
    second->AddRef();
    second->SetObjectId(solid_test::kConfigOid + 1);
    // PREOP is enough for a configuration to count as a candidate. The second one is walked down
    // again before its release so that it leaves the server first.
    ASSERT_EQ(objects_test::WalkTo(second, kObjStatePreop, &server), S_OK_);
    IServedObject* e = Element(CreateObstacleSphere);
    EXPECT_EQ(To(e, kObjStateSafeop), kHrConfigAmbiguous);
    ASSERT_EQ(objects_test::WalkTo(second, kObjStateInit, &server), S_OK_);
    second->Release();
}

}  // namespace collider_test_detail
}  // namespace
