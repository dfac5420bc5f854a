/*
 * Tests the node classes: containers, which hold a fixed frame whatever their DOFs are, the 2D, 3D
 * and 4D frame charts, which turn DOFs into a frame and back, and the static frame. Nodes are made
 * by class id, get their offsets from an init list and are walked through the object states. The
 * tests then run forward, inverse, forces and Jacobians on the node's core and compare them with
 * formulas, central differences or marker values. The fixture keeps the server and every object
 * added to its list, and takes them down in reverse order, so a configuration and a parent have to
 * be set up before the nodes mounted on them.
 */
#include "kinematics/objects/node_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "charts/classes/chart_factory.h"
#include "kinematics/chain/chain_element.h"
#include "kinematics/graph/physical_configuration.h"
#include "kinematics/objects/node_cores.h"
#include "kinematics/objects/objects_test_support.h"
#include "kinematics/objects/trafo_object_core.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {

using objects_test::StateOf;

constexpr uint32_t kParentClass = objects_test::kGenericFourDofClass;  // x, y, z, turn about z
constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kParentOid = 0x05010500;
constexpr uint32_t kNodeOid = 0x05010600;
constexpr uint32_t kChart2D = 0x0501012B;
constexpr uint32_t kChart3D = 0x0501012C;
constexpr uint32_t kChart4D = 0x0501012D;

// The table built from this is constexpr because its counts are used as template arguments further
// down. The class id and the count have to match, since the count also picks the core type for an
// unchecked cast.
struct ContainerCase {
    uint32_t classId;
    uint32_t n;
};
constexpr ContainerCase kContainers[] = {{0x0501014C, 2}, {0x0501014D, 3}, {0x0501014E, 4}, {0x0501014F, 5},
                                         {0x05010150, 6}, {0x05010151, 7}, {0x05010152, 8}};

// Gives null for a class id without a row. The cast goes by way of IServedObject, the base through
// which the shell is reached. The caller owns the reference taken here; tests pass it on to the
// fixture by adding the object to its list.
CTrafoBase* NewNode(uint32_t classId, uint32_t oid) {
    IComponentBase* made = CreateNodeClassObject(classId);
    if (made == nullptr) return nullptr;
    auto* object = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
    object->AddRef();
    object->SetObjectId(oid);
    return object;
}

// The class core behind an object made from the row of `Class`.
template <class Class>
CTrafoCore<Class>& CoreOf(CTrafoBase& o) {
    // Unchecked: Class must be the one the object's class id stands for, or the core is read as
    // the wrong type.
    return static_cast<CTrafoCore<Class>&>(o.CoreAccess());
}

// The four flags ask for position, velocity, acceleration and jerk of the node's own DOFs. All
// zero is a valid request and has its own meaning in the tests below.
KinEvalRequest RequestWith(uint8_t p, uint8_t v, uint8_t a, uint8_t j) {
    KinEvalRequest r = KinematicDefaultRequest();
    r.mode = 1;
    r.orders[0] = p;
    r.orders[1] = v;
    r.orders[2] = a;
    r.orders[3] = j;
    return r;
}

FrameState StateOfPose(const Frame3x4& pose) {
    FrameState s;
    IdentityFrameState(s);
    s.pose = pose;
    return s;
}

// Compares the nine rotation entries and then seven vectors: the position followed by the linear
// and angular parts of velocity, acceleration and jerk. A tolerance of 0 demands equal values,
// which the tests use to show that a state was not touched.
void ExpectFrameStatesNear(const FrameState& a, const FrameState& b, double tol) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.pose.R.m[i], b.pose.R.m[i], tol) << "R" << i;
    const Vec3 va[] = {a.pose.t, a.vel.v, a.vel.w, a.acc.v, a.acc.w, a.jerk.v, a.jerk.w};
    const Vec3 vb[] = {b.pose.t, b.vel.v, b.vel.w, b.acc.v, b.acc.w, b.jerk.v, b.jerk.w};
    for (int i = 0; i < 7; ++i) {
        EXPECT_NEAR(va[i].x, vb[i].x, tol) << "vector " << i;
        EXPECT_NEAR(va[i].y, vb[i].y, tol) << "vector " << i;
        EXPECT_NEAR(va[i].z, vb[i].z, tol) << "vector " << i;
    }
}

// A configuration, a moving parent (translation and turn about z) and the
// node under test mounted on it, all in OP.
class NodeClassTest : public ::testing::Test {
protected:
    // Goes through the list backwards, so children come down before the parent they are mounted on
    // and the configuration last. Objects a test has already brought back to INIT are only
    // released. A live count above zero at the end means that some object still holds a
    // configuration.
    void TearDown() override {
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            if (StateOf(*it) != kObjStateInit) {
                EXPECT_GE(objects_test::WalkTo(*it, kObjStateInit, &server), 0);
            }
            (*it)->Release();
        }
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }
    HRESULT Walk(IComponentObject* o, uint32_t target, const InitParameterList* list = nullptr) {
        return objects_test::WalkTo(o, target, &server, list);
    }
    void Configure() {
        auto* c = NewComObject<KyPhysicalConfiguration>();
        c->AddRef();
        c->SetObjectId(kConfigOid);
        ASSERT_EQ(Walk(c, kObjStatePreop), S_OK_);
        objects.push_back(c);
        config = c;
    }
    // The parent in OP at the jets given (its current DOF jets).
    CTrafoBase* Parent(const CoordinateJet* jets) {
        // The parent is committed at the given jets after it has reached OP, because a mounted
        // node works with the parent's committed state and not with jets passed in later.
        CTrafoBase* p = objects_test::NewTrafo(kParentClass, kParentOid);
        objects.push_back(p);
        EXPECT_GE(Walk(p, kObjStateOp), 0);
        EXPECT_GE(p->CoreAccess().GetDofSide()->EvaluateAndCommit(jets), 0);
        return p;
    }
    // Recomputes the parent's state from its committed jets at all four orders, so the expected
    // values do not depend on what the parent handed to its children.
    FrameState ParentState(CTrafoBase& p) {
        CoordinateJet jets[4];
        p.CoreAccess().GetDofSide()->CopyJets(jets);
        FrameState s;
        EXPECT_GE(p.CoreAccess().GetDofFrameMapping()->ForwardWithContext(RequestWith(1, 1, 1, 1), jets, nullptr, s),
                  0);
        return s;
    }
    // Uses the fixed id kNodeOid and therefore fits tests with one node. Tests with several nodes
    // call NewNode with ids of their own and add the objects to the list themselves.
    CTrafoBase* Node(uint32_t classId, const InitParameterList* list = nullptr, uint32_t target = kObjStateOp) {
        CTrafoBase* o = NewNode(classId, kNodeOid);
        objects.push_back(o);
        EXPECT_GE(Walk(o, target, list), 0);
        return o;
    }

    objects_test::IndexedServer server;
    // Each entry owns one reference, dropped in TearDown. The config pointer below is only a
    // second name for an entry of this list and owns nothing.
    std::vector<IComponentObject*> objects;
    KyPhysicalConfiguration* config = nullptr;
};

// Each jet is position, velocity, acceleration and jerk. None of the rates is zero, so a term lost
// in any order shows up in the comparisons.
const CoordinateJet kParentJets[4] = {{5.0, 0.4, -0.3, 0.2}, {-2.0, 0.1, 0.25, -0.15}, {1.5, -0.2, 0.05, 0.1},
                                      {0.7, 0.3, -0.4, 0.6}};

// Base and tool offsets (translations) on a moving parent.
void AddOffsets(InitParamListBuilder& list, bool withParent) {
    // The parent entry is added only on request, because tests without a configuration have no
    // parent to name. The offsets here are pure translations, which lets the expected frames be
    // written as plain sums.
    list.Add<uint32_t>(kPidNodeFrameMode, 1);
    list.Add<double>(kPidNodeBaseX + 0, 10.0);
    list.Add<double>(kPidNodeBaseX + 1, -4.0);
    list.Add<double>(kPidNodeBaseX + 2, 2.5);
    list.Add<double>(kPidToolCoord1 + 0, 1.0);
    list.Add<double>(kPidToolCoord1 + 1, 3.0);
    list.Add<double>(kPidToolCoord1 + 2, -7.0);
    if (withParent) list.Add<int32_t>(kPidParentNode, static_cast<int32_t>(kParentOid));
}
// Base plus tool: 10 + 1, -4 + 3 and 2.5 - 7.
constexpr Vec3 kOffsetSum = {11.0, -1.0, -4.5};

// ---- containers ----

// Whatever the DOFs, the node is the offsets' fixed frame L = Trans(b + t) post-multiplied by the parent's
// state P: the pose L P, and P's twists carried over by the constant L (Ad_L: v + d x w, w).
TEST_F(NodeClassTest, ContainerForwardCarriesTheParentsState) {
    Configure();
    CTrafoBase* parent = Parent(kParentJets);
    InitParamListBuilder list;
    AddOffsets(list, true);
    CTrafoBase* c = Node(0x0501014E, list.List());
    const FrameState p = ParentState(*parent);
    // The parent turns about z at 0.3, so its velocity gains d x w = (11, -1, -4.5) x (0, 0, 0.3)
    // = (-0.3, -3.3, 0). Acceleration and jerk take the same form without mixed terms because the
    // offset does not change with time.
    const Vec3 d = kOffsetSum;
    FrameState expected = p;
    expected.pose.t = d + p.pose.t;
    expected.vel.v = p.vel.v + Cross(d, p.vel.w);
    expected.acc.v = p.acc.v + Cross(d, p.acc.w);
    expected.jerk.v = p.jerk.v + Cross(d, p.jerk.w);
    // Three sets of DOF values, each with the same expected state: the container's DOFs must not
    // enter. The request asks for no order, yet the parent's rates still come through, as the
    // flags concern only the node's own DOFs.
    for (double q : {0.0, 3.0, -250.0}) {
        CoordinateJet jets[4] = {{q, 1.0, 2.0, 3.0}, {-q, 0, 0, 0}, {q, 0, 0, 0}, {7.0, 0, 0, 0}};
        FrameState out;
        ASSERT_EQ(c->CoreAccess().GetDofFrameMapping()->ForwardWithContext(RequestWith(0, 0, 0, 0), jets, nullptr, out),
                  0);
        ExpectFrameStatesNear(out, expected, 1e-12);
    }
}

// The container's own evaluations (its commit at the start and after each parameter write, a child's read of
// its state) go through: it holds its frame relative to the parent, Trans(b + t) with zero twists, and a node
// mounted on it composes that frame and the moving parent's state.
TEST_F(NodeClassTest, ContainerCommitsHoldItsFrameAndServeItsChildren) {
    Configure();
    CTrafoBase* parent = Parent(kParentJets);
    InitParamListBuilder list;
    AddOffsets(list, true);
    CTrafoBase* c = Node(0x0501014E, list.List());
    auto& core = CoreOf<KyContainerCore<4>>(*c);
    // Reads the held frame in two ways, as a full state from the frame store and as a plain pose
    // from the core. Both have to agree, or a child and a direct reader would see different
    // frames.
    auto expectHeld = [&](const Vec3& t) {
        FrameState held;
        ASSERT_EQ(core.GetFrameStore()->GetHeldFrameState(held), 0);
        ExpectFrameStatesNear(held, StateOfPose(Frame3x4{kIdentityFrame.R, t}), 1e-12);
        Frame3x4 pose = kIdentityFrame;
        ASSERT_EQ(core.GetHeldPose(pose), 0);
        ExpectFrameStatesNear(StateOfPose(pose), StateOfPose(Frame3x4{kIdentityFrame.R, t}), 1e-12);
    };
    expectHeld(kOffsetSum);
    const double baseX = 20.0;
    // A write to the running core has to commit at once. The base goes from 10 to 20 in x, so the
    // held frame moves by 10 without any further call.
    ASSERT_EQ(core.SetCoreParameter(kPidNodeBaseX, sizeof(baseX), &baseX), 0);
    const Vec3 moved = {kOffsetSum.x + 10.0, kOffsetSum.y, kOffsetSum.z};
    expectHeld(moved);

    InitParamListBuilder childList;
    childList.Add<uint32_t>(kPidNodeFrameMode, 1);
    childList.Add<double>(kPidNodeBaseX + 0, 0.5);
    childList.Add<double>(kPidNodeBaseX + 1, 2.0);
    childList.Add<double>(kPidNodeBaseX + 2, -3.0);
    childList.Add<int32_t>(kPidParentNode, static_cast<int32_t>(kNodeOid));
    // The child hangs on the container and not on the moving parent, so the parent's motion can
    // reach it only through the container.
    CTrafoBase* child = NewNode(0x0501014C, kNodeOid + 1);
    objects.push_back(child);
    ASSERT_GE(Walk(child, kObjStateOp, childList.List()), 0);
    const FrameState p = ParentState(*parent);
    // Translations add up along the chain: (21 + 0.5, -1 + 2, -4.5 - 3) = (21.5, 1, -7.5). The
    // parent's state enters once, through the cross products below.
    const Vec3 d = {moved.x + 0.5, moved.y + 2.0, moved.z - 3.0};
    FrameState expected = p;
    expected.pose.t = d + p.pose.t;
    expected.vel.v = p.vel.v + Cross(d, p.vel.w);
    expected.acc.v = p.acc.v + Cross(d, p.acc.w);
    expected.jerk.v = p.jerk.v + Cross(d, p.jerk.w);
    CoordinateJet jets[2] = {{1.0, 0, 0, 0}, {2.0, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(child->CoreAccess().GetDofFrameMapping()->ForwardWithContext(RequestWith(0, 0, 0, 0), jets, nullptr,
                                                                           out),
              0);
    ExpectFrameStatesNear(out, expected, 1e-12);
}

// Walked back to SAFEOP the container holds no frame state but keeps its validated parameters: its chain element
// answers the frame its commits held, relative to the parent (Trans(b + t), zero twists), not the one composed with
// the moving parent's pose, so a chain composing its elements along the path counts the parent once.
TEST_F(NodeClassTest, ContainerElementWithoutHeldStateAnswersItsFrameRelativeToTheParent) {
    Configure();
    Parent(kParentJets);
    InitParamListBuilder list;
    AddOffsets(list, true);
    CTrafoBase* c = Node(0x0501014E, list.List());
    // The core is taken from the graph by node id and held by a shared pointer, as the chain
    // element is built on such a pointer and is used again after the node has stepped down.
    RtSharedPtr<CTrafoCoreBase> core = config->graph()->GetKinematicNode(kNodeOid);
    ASSERT_TRUE(core);
    CChainTrafoElement element(core);
    const FrameState expected = StateOfPose(Frame3x4{kIdentityFrame.R, kOffsetSum});
    FrameState held;
    ASSERT_EQ(element.GetHeldFrameState(held), 0);
    ExpectFrameStatesNear(held, expected, 1e-12);
    ASSERT_GE(Walk(c, kObjStateSafeop), 0);
    // Makes sure that the held state is really gone. Otherwise the second read would only repeat
    // the first one and prove nothing about the fallback.
    ASSERT_FALSE(core->GetFrameStore()->HasHeldFrameState());
    FrameState unheld;
    ASSERT_EQ(element.GetHeldFrameState(unheld), 0);
    ExpectFrameStatesNear(unheld, expected, 1e-12);
}

// Every N: a derivative flag refuses the forward (result untouched) and the inverse (after the working frame
// is written); the flagless inverse writes no DOF; the chart type stays 2 with no chart whatever 0x0501007F
// holds; the forces are exactly N zeros.
template <uint32_t N>
void CheckContainer(CTrafoBase& c) {
    using Core = CTrafoCore<KyContainerCore<N>>;
    Core& core = CoreOf<KyContainerCore<N>>(c);
    EXPECT_EQ(c.DofCount(), N);
    EXPECT_EQ(core.GetMcsChartType(), kContainerChartType);
    EXPECT_FALSE(core.GetNodeChart());
    EXPECT_FALSE(core.HasDynamicsModel());
    // The one frame belongs to the fixed offsets. The link count is N + 2 because the node's base
    // and end count as links besides one for each DOF.
    EXPECT_EQ(core.GetLinkFrameChain()->FrameCount(), 1u);
    EXPECT_EQ(core.GetLinkCount(), N + 2);

    // The marker is a pose that no step here produces, so finding it again proves that nothing was
    // written.
    FrameState marker;
    IdentityFrameState(marker);
    marker.pose.t = {1e3, 2e3, 3e3};
    // The target is turned and has an angular velocity, so the working frame derived from it
    // cannot be mistaken for a fresh identity.
    FrameState target = StateOfPose(kIdentityFrame);
    RotationAboutZ(target.pose.R, 0.3);
    target.pose.t = {4.0, 5.0, 6.0};
    target.vel.w = {0.0, 0.0, 0.2};
    // Sets one flag at a time, since each single order has to be refused and not just the full
    // set.
    const uint8_t flagSets[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (const auto& f : flagSets) {
        const KinEvalRequest request = RequestWith(f[0], f[1], f[2], f[3]);
        CalcContext* ctx = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(ctx, nullptr);
        ctx->toolFrameState = marker;
        // The refusal must come before any result is written, so the marker is compared with
        // tolerance 0. The inverse differs: it writes the working frame first and refuses
        // afterwards.
        EXPECT_EQ(core.GetDofSide()->Forward(*ctx), kContainerNoForwardDerivatives);
        ExpectFrameStatesNear(ctx->toolFrameState, marker, 0.0);
        ctx->toolFrameState = target;
        EXPECT_EQ(core.GetDofSide()->Inverse(*ctx), kContainerNoInverseDerivatives);
        // Copied out before the context goes back, for comparison with the working frame of a
        // second context that has no flags set.
        const FrameState workingFlagged = ctx->mechanismFrameState;
        core.GetDofSide()->ReleaseContext(ctx);

        const KinEvalRequest none = RequestWith(0, 0, 0, 0);
        ctx = core.GetDofSide()->AcquireContext(none);
        ctx->toolFrameState = target;
        // The DOFs are preset to values the inverse would not produce. Position -1 still being
        // there shows that success does not mean the DOFs were written.
        for (uint32_t i = 0; i < N; ++i) ctx->dofJets[i] = {-1.0, -2.0, -3.0, -4.0};
        EXPECT_EQ(core.GetDofSide()->Inverse(*ctx), 0);
        for (uint32_t i = 0; i < N; ++i) EXPECT_EQ(ctx->dofJets[i].pos, -1.0);
        // The working frame is the flagless one and not the context's fresh identity.
        ExpectFrameStatesNear(workingFlagged, ctx->mechanismFrameState, 0.0);
        EXPECT_FALSE(IsIdentityFrame(workingFlagged.pose));
        // The context owns no usable DOF input once this pointer is null; both directions then
        // have to report missing input and not follow the pointer.
        ctx->dofJets = nullptr;
        EXPECT_EQ(core.GetDofSide()->Forward(*ctx), kContainerMissingInput);
        EXPECT_EQ(core.GetDofSide()->Inverse(*ctx), kContainerMissingInput);
        core.GetDofSide()->ReleaseContext(ctx);
    }

    CalcContext* ctx = core.GetDofSide()->AcquireContext(RequestWith(0, 0, 0, 0));
    CoordinateJet input[8] = {};
    // Ten entries are more than the largest N of 8, so there are always some behind the last DOF.
    // They keep 99, while the first N become 0, which catches a write that runs one too far.
    double forces[10];
    for (double& f : forces) f = 99.0;
    double wrench[6];
    EXPECT_EQ(core.ComputeDofForces(input, forces, wrench, *ctx), 0);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(forces[i], i < N ? 0.0 : 99.0) << i;
    EXPECT_EQ(core.ComputeDofForces(nullptr, forces, wrench, *ctx), kContainerMissingInput);
    core.GetDofSide()->ReleaseContext(ctx);

    // A massless node: the accelerations of exactly N jets become 0, every other element stays; the link
    // energies of all N + 2 links add nothing, however the links move.
    KinEvalRequest withGravity = RequestWith(0, 0, 0, 0);
    withGravity.flags[1] = 1;
    ctx = core.GetDofSide()->AcquireContext(withGravity);
    // Nine jets leave at least one behind the last DOF even for N = 8. Position, velocity,
    // acceleration and jerk differ in every entry, so a write to the wrong member is noticed as
    // well.
    CoordinateJet jets[9];
    for (uint32_t i = 0; i < 9; ++i) jets[i] = {1.0 + i, 2.0 + i, 3.0 + i, 4.0 + i};
    EXPECT_EQ(core.ComputeDofAccelerations(jets, *ctx), 0);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(jets[i].pos, 1.0 + i) << i;
        EXPECT_EQ(jets[i].vel, 2.0 + i) << i;
        EXPECT_EQ(jets[i].acc, i < N ? 0.0 : 3.0 + i) << i;
        EXPECT_EQ(jets[i].jerk, 4.0 + i) << i;
    }
    EXPECT_EQ(core.ComputeDofAccelerations(nullptr, *ctx), kContainerMissingInput);
    for (uint32_t i = 0; i < N + 2; ++i) {
        // The links are given different velocities so that a node with mass would gain kinetic
        // energy.
        ctx->ownGlobalLinkStates[i] = target;
        ctx->ownGlobalLinkStates[i].vel.v = {1.0 + i, -2.0, 0.5};
    }
    ctx->globalLinkStates = ctx->ownGlobalLinkStates;
    ctx->globalLinkStatesEnd = ctx->ownGlobalLinkStates + N + 2;
    // The sums start at 5 and 7 and not at 0, which tells adding nothing from setting the result
    // to zero.
    double kinetic = 5.0, potential = 7.0;
    EXPECT_EQ(core.AddLinkEnergy(kinetic, potential, *ctx), 0);
    EXPECT_EQ(kinetic, 5.0);
    EXPECT_EQ(potential, 7.0);
    // The link states form a range that ends behind the last one. With N + 1 states in place of N
    // + 2 the call has to refuse before it reads past the end.
    ctx->globalLinkStatesEnd = ctx->ownGlobalLinkStates + N + 1;
    EXPECT_EQ(core.AddLinkEnergy(kinetic, potential, *ctx), kContainerMissingInput);

    // The link frames between the node's base and its end are the DOFs' and stay as they are.
    Frame3x4 links[10];
    // Ten frames are enough for the N + 2 links of the largest container. Every one starts as the
    // marker, so a frame that was left alone can be told from one that was filled.
    for (Frame3x4& l : links) l = marker.pose;
    ctx->linkPoses = links;
    EXPECT_EQ(core.FillLinkFrames(*ctx), 0);
    // The base frame must have been written, so it no longer sits at the marker. Entries 1 to N
    // belong to the DOFs and keep it.
    EXPECT_FALSE(links[0].t.x == marker.pose.t.x && links[0].t.y == marker.pose.t.y);
    for (uint32_t i = 1; i <= N; ++i) EXPECT_EQ(links[i].t.x, marker.pose.t.x) << i;
    ctx->linkPoses = nullptr;
    EXPECT_EQ(core.FillLinkFrames(*ctx), kContainerMissingInput);
    core.GetDofSide()->ReleaseContext(ctx);
}

// The count has to be a constant to pick the template, so the checks are expanded over an index
// sequence and not run in a loop. The comma fold calls them in table order, and objects[I] has to
// be the container made from row I.
template <size_t... I>
void CheckAllContainers(NodeClassTest& t, std::index_sequence<I...>, CTrafoBase** objects) {
    (CheckContainer<kContainers[I].n>(*objects[I]), ...);
    (void)t;
}

TEST_F(NodeClassTest, ContainersOfEveryCount) {
    CTrafoBase* made[7];
    for (size_t i = 0; i < 7; ++i) {
        InitParamListBuilder list;
        // The stored chart type 1024 differs from the type a container reports. It reads back as
        // written, while the core keeps kContainerChartType, which CheckContainer verifies.
        list.Add<uint32_t>(kPidChartType, 1024);
        AddOffsets(list, false);
        // All seven containers are up at the same time, so each needs an id of its own.
        CTrafoBase* o = NewNode(kContainers[i].classId, kNodeOid + static_cast<uint32_t>(i));
        objects.push_back(o);
        ASSERT_GE(Walk(o, kObjStateOp, list.List()), 0);
        uint32_t chart = 0, length = 4;
        ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, 1024u);
        made[i] = o;
    }
    CheckAllContainers(*this, std::make_index_sequence<7>{}, made);
}

// Written under one id, read under the other, both ways.
TEST_F(NodeClassTest, AliasesShareTheBaseFields) {
    struct Pair {
        uint32_t a, b;
        uint32_t size;
    };
    const Pair pairs[] = {{0x05010020, 0x05010110, 8}, {0x05010060, 0x05010113, 8},
                          {0x05010101, 0x05010116, 4}, {0x05010090, 0x05010117, 4}};
    for (bool forward : {true, false}) {
        InitParamListBuilder list;
        for (const Pair& p : pairs) {
            const uint32_t written = forward ? p.a : p.b;
            // The value is derived from the first id of the pair, so both directions expect the
            // same number. For the four-byte pairs, 0x05010101 is odd and gives 2, 0x05010090 is
            // even and gives 1.
            if (p.size == 8) list.Add<double>(written, 12.5 + p.a % 16);
            else list.Add<uint32_t>(written, 1 + p.a % 2);
        }
        CTrafoBase* o = NewNode(0x0501014D, kNodeOid);
        objects.push_back(o);
        ASSERT_GE(Walk(o, kObjStateOp, list.List()), 0);
        for (const Pair& p : pairs) {
            SCOPED_TRACE(p.a);
            const uint32_t read = forward ? p.b : p.a;
            uint32_t length = p.size;
            // One zeroed eight-byte buffer serves both sizes. A four-byte value fills the lower
            // half, which the cast to uint32_t picks out.
            uint64_t bits = 0;
            ASSERT_EQ(o->GetObjPara(read, &length, &bits, 0), S_OK_);
            if (p.size == 8) EXPECT_EQ(std::bit_cast<double>(bits), 12.5 + p.a % 16);
            else EXPECT_EQ(static_cast<uint32_t>(bits), 1 + p.a % 2);
        }
        // The next turn of the loop uses the same node id again, so this object has to be down
        // before then. TearDown later only releases it.
        EXPECT_GE(Walk(o, kObjStateInit), 0);
    }
}

// Before the core is started every read through it is refused; once active the preset reads 2.
TEST_F(NodeClassTest, ContainerPresetAndInactiveReads) {
    CTrafoBase* o = Node(0x0501014C, nullptr, kObjStateSafeop);
    uint32_t chart = 0, length = 4;
    EXPECT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), Hr(0x98110712u));
    ASSERT_GE(Walk(o, kObjStateOp), 0);
    ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, kContainerChartType);
}

// ---- frame charts ----

// A context on the core's DOF side with the orders given and the target as its result.
struct InverseRun {
    // The result of the inverse. Where it is not 0 the jets need not hold anything useful, and
    // entries beyond the DOF count keep their marker.
    int32_t code;
    CoordinateJet jets[4];
};
// The number of orders counts upwards: 0 asks for nothing, 1 for position, 2 adds velocity, up to
// 4 with jerk. The reduction value is passed on as the request's workspace handling, which decides
// whether a part of the target that the chart cannot represent may be dropped.
template <class Class>
InverseRun RunInverse(CTrafoCore<Class>& core, const FrameState& target, uint32_t reduction = 0,
                      uint8_t orders = 1) {
    KinEvalRequest request = RequestWith(orders > 0, orders > 1, orders > 2, orders > 3);
    request.workspaceHandling = reduction;
    CalcContext* ctx = core.GetDofSide()->AcquireContext(request);
    InverseRun run{};
    ctx->toolFrameState = target;
    for (auto& j : run.jets) j = {-9.0, -9.0, -9.0, -9.0};
    // The -9 markers go into the context as well, so a DOF that the inverse does not write comes
    // back as -9.
    for (uint32_t i = 0; i < Class::kDofCount; ++i) ctx->dofJets[i] = run.jets[i];
    run.code = core.GetDofSide()->Inverse(*ctx);
    // The jets are copied before the context is released, since they live in the context.
    for (uint32_t i = 0; i < Class::kDofCount; ++i) run.jets[i] = ctx->dofJets[i];
    core.GetDofSide()->ReleaseContext(ctx);
    return run;
}

TEST_F(NodeClassTest, Chart2DTakesPlanarTranslationsOnly) {
    InitParamListBuilder list;
    list.Add<uint32_t>(kPidChartType, 1024);  // stored, never read by the chart
    CTrafoBase* o = Node(kChart2D, list.List());
    auto& core = CoreOf<KyFrameChart2DCore>(*o);
    EXPECT_EQ(core.GetMcsChartType(), 512u);
    FrameState s = StateOfPose(kIdentityFrame);
    // An offset of 1e-9 out of the plane still passes and 1e-7 does not, so the tolerance lies
    // between the two.
    s.pose.t = {3.0, -4.0, 1e-9};
    InverseRun run = RunInverse(core, s);
    EXPECT_EQ(run.code, 0);
    EXPECT_NEAR(run.jets[0].pos, 3.0, 1e-12);
    EXPECT_NEAR(run.jets[1].pos, -4.0, 1e-12);
    s.pose.t.z = 1e-7;
    EXPECT_EQ(RunInverse(core, s).code, kFrameChartWorkspaceViolation);
    // Back in the plane, so that the next refusal can only come from the small turn. A turn about
    // the plane's own normal is refused too, as this chart has no DOF for it.
    s.pose.t.z = 0.0;
    RotationAboutZ(s.pose.R, 1e-3);
    EXPECT_EQ(RunInverse(core, s).code, kFrameChartWorkspaceViolation);
    // Out-of-plane motion, also with no order asked for.
    s = StateOfPose(kIdentityFrame);
    s.vel.v.z = 1e-3;
    EXPECT_EQ(RunInverse(core, s).code, kFrameChartWorkspaceViolation);
    // The workspace check does not depend on the orders: motion out of the plane is refused even
    // though no DOF would be written.
    EXPECT_EQ(RunInverse(core, s, 0, 0).code, kFrameChartWorkspaceViolation);
}

TEST_F(NodeClassTest, Chart3DDropsOrientationOnlyWhenAllowed) {
    CTrafoBase* o = Node(kChart3D);
    auto& core = CoreOf<KyFrameChart3DCore>(*o);
    FrameState s = StateOfPose(kIdentityFrame);
    RotationAboutX(s.pose.R, 0.4);
    s.pose.t = {1.0, 2.0, 3.0};
    s.vel.v = {0.5, -0.5, 0.25};
    // Without permission to reduce, the turned target is refused. With a reduction of 1 the same
    // target passes, its orientation is dropped and the position comes through unchanged.
    EXPECT_EQ(RunInverse(core, s).code, kFrameChartWorkspaceViolation);
    InverseRun run = RunInverse(core, s, 1, 2);
    ASSERT_EQ(run.code, 0);
    const double expected[3] = {1.0, 2.0, 3.0};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(run.jets[i].pos, expected[i], 1e-12);
    EXPECT_NEAR(run.jets[0].vel, 0.5, 1e-12);
    // Angular motion without a rotation.
    s = StateOfPose(kIdentityFrame);
    s.vel.w = {0.0, 0.0, 0.1};
    EXPECT_EQ(RunInverse(core, s).code, kFrameChartWorkspaceViolation);
    // Any angular rate counts as orientation, even at an unturned pose. The reduction value 7
    // permits dropping it just as 1 does.
    EXPECT_EQ(RunInverse(core, s, 7).code, 0);
}

// The DOF descriptors, the chart per call, the missing-input codes.
TEST_F(NodeClassTest, ChartDescriptorsChartsAndMissingInputs) {
    struct Case {
        uint32_t classId;
        uint32_t type;
        int32_t missing;
    };
    // The last row is a container with six DOFs, so the same checks cover a node that has no
    // chart. Every class has a missing-input code of its own, which tells the caller where the
    // failure arose.
    const Case cases[] = {{kChart2D, 512, kChart2DMissingInput},
                          {kChart3D, 768, kChart3DMissingInput},
                          {kChart4D, 1024, kChart4DMissingInput},
                          {0x05010150, 2, kContainerMissingInput}};
    uint32_t oid = kNodeOid;
    CTrafoBase* o4 = nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        CTrafoBase* o = NewNode(c.classId, ++oid);
        objects.push_back(o);
        ASSERT_GE(Walk(o, kObjStateOp), 0);
        // The 4D node is kept for the descriptor checks after the loop. It stays valid because the
        // fixture's list holds the reference.
        if (c.classId == kChart4D) o4 = o;
        CTrafoCoreBase& core = o->CoreAccess();
        uint32_t chart = 0, length = 4;
        ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, c.type);
        CalcContext* ctx = core.GetDofSide()->AcquireContext(RequestWith(1, 0, 0, 0));
        ctx->dofJets = nullptr;
        EXPECT_EQ(core.GetDofSide()->Forward(*ctx), c.missing);
        EXPECT_EQ(core.GetDofSide()->Inverse(*ctx), c.missing);
        core.GetDofSide()->ReleaseContext(ctx);
    }
    auto& core = CoreOf<KyFrameChart4DCore>(*o4);
    const double factors[4] = {1.0, 1.0, 1.0, M_PI / 180.0};
    // A period of 0 stands for a coordinate that does not repeat. Only the turn has one, a full
    // turn in radians, and its unit factor converts degrees to radians.
    const double periods[4] = {0.0, 0.0, 0.0, 2.0 * M_PI};
    for (uint32_t i = 0; i < 4; ++i) {
        RtSharedPtr<DofDescriptor> d = core.GetDofSide()->GetDofDescriptor(i);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->chart.unitFactor, factors[i], 1e-17);
        EXPECT_NEAR(d->chart.period, periods[i], 1e-15);
    }
    // Index 4 is one past the last DOF. The descriptor comes back empty and the position as the
    // marker, which is compared bit by bit because a plain comparison would fail if the marker
    // were a NaN.
    EXPECT_FALSE(core.GetDofSide()->GetDofDescriptor(4));
    const double marker = core.GetDofSide()->GetPosition(4);
    EXPECT_EQ(std::bit_cast<uint64_t>(marker), std::bit_cast<uint64_t>(kNoValueMarker));
    RtSharedPtr<CMcsChart> a = core.GetNodeChart(), b = core.GetNodeChart();
    ASSERT_TRUE(a && b);
    // Each call makes a chart of its own, so a caller must not expect to see changes made through
    // another handle.
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a->GetChartType(), 1024u);
    EXPECT_FALSE(core.HasDynamicsModel());
    RigidBodyRecord body;
    core.GetLinkBody(body, 0);
    // A chart has no mass, so the body of its link is all zeros, in line with the absent dynamics
    // model.
    for (double v : body.values) EXPECT_EQ(v, 0.0);
}

// A core not yet registered has its descriptors unnumbered.
TEST(NodeCores, FreshDescriptorsAreUnnumbered) {
    // The core is made without a shell, server or configuration, so nothing has given its DOFs a
    // global number yet. The DOF count is known even then, as it comes from the class.
    RtSharedPtr<ITrafoCore> core = CreateTrafoObjectCore<KyFrameChart4DCore>(ClassIdFrom(kChart4D));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(core->Access().GetDofSide()->GetDofDescriptor(i)->globalDofId, kDofNotNumbered);
    EXPECT_EQ(core->GetDofCount(), 4u);
}

// The XYZC forward at jerk against the analytic spatial jets of a translation p(t) and a turn Rz(c(t)):
// V = (p' - w x p, w), A = V', J = A' with w = (0, 0, c').
TEST_F(NodeClassTest, Chart4DForwardAtJerk) {
    CTrafoBase* o = Node(kChart4D);
    // A fixed seed makes the run repeatable. The braces evaluate their draws from left to right,
    // so the order of the random numbers is fixed too.
    std::mt19937 rng(412);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 20; ++trial) {
        CoordinateJet q[4];
        for (auto& j : q) j = {3.0 * u(rng), u(rng), u(rng), u(rng)};
        FrameState out;
        ASSERT_GE(o->CoreAccess().GetDofFrameMapping()->ForwardWithContext(RequestWith(1, 1, 1, 1), q, nullptr, out),
                  0);
        const Vec3 p = {q[0].pos, q[1].pos, q[2].pos}, v = {q[0].vel, q[1].vel, q[2].vel};
        const Vec3 a = {q[0].acc, q[1].acc, q[2].acc}, k = {q[0].jerk, q[1].jerk, q[2].jerk};
        const Vec3 w = {0, 0, q[3].vel}, al = {0, 0, q[3].acc}, ze = {0, 0, q[3].jerk};
        FrameState expected;
        IdentityFrameState(expected);
        const double c = std::cos(q[3].pos), s = std::sin(q[3].pos);
        // The matrix is stored column by column: m[1] is row 1 of column 0 and holds the sine,
        // m[3] is row 0 of column 1 and holds its negative.
        expected.pose.R.m[0] = c;
        expected.pose.R.m[1] = s;
        expected.pose.R.m[3] = -s;
        expected.pose.R.m[4] = c;
        expected.pose.t = p;
        expected.vel = {v - Cross(w, p), w};
        expected.acc = {a - Cross(al, p) - Cross(w, v), al};
        // Each line is the derivative of the one above. Differentiating a - al x p - w x v gives k
        // - ze x p - al x v - al x v - w x a, and the two equal middle terms make the factor 2.
        expected.jerk = {k - Cross(ze, p) - 2.0 * Cross(al, v) - Cross(w, a), ze};
        ExpectFrameStatesNear(out, expected, 1e-12);
    }
}

// Seeded jets forward, then back through the inverse, with base and tool frames and a moving parent.
TEST_F(NodeClassTest, ChartRoundTripsWithOffsetsAndParent) {
    Configure();
    Parent(kParentJets);
    struct Case {
        uint32_t classId;
        uint32_t n;
    };
    const Case cases[] = {{kChart2D, 2}, {kChart3D, 3}, {kChart4D, 4}};
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    uint32_t oid = kNodeOid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classId);
        InitParamListBuilder list;
        AddOffsets(list, true);
        if (c.n == 4) {
            // A rotated base only where the chart can take the rotation back.
            list.Add<double>(kPidNodeBaseA + 0, 30.0);
            list.Add<double>(kPidToolCoord1 + 5, -20.0);
        }
        CTrafoBase* o = NewNode(c.classId, ++oid);
        objects.push_back(o);
        ASSERT_GE(Walk(o, kObjStateOp, list.List()), 0);
        IKinFrameMapping* mapping = o->CoreAccess().GetDofFrameMapping();
        for (int trial = 0; trial < 10; ++trial) {
            CoordinateJet q[4] = {};
            // Positions reach up to 7.5 in either direction, so the turn often lies beyond half a
            // turn and has to be unwrapped below.
            for (uint32_t i = 0; i < c.n; ++i) q[i] = {5.0 * u(rng), u(rng), u(rng), u(rng)};
            FrameState state;
            const KinEvalRequest request = RequestWith(1, 1, 1, 1);
            ASSERT_GE(mapping->ForwardWithContext(request, q, nullptr, state), 0);
            McsConfiguration config = MakeMcsConfiguration();
            CoordinateJet back[4] = {};
            // The inverse runs with the same parent still committed and moving. It has to take the
            // parent's motion out again, or the rates would not return to those that went in.
            ASSERT_GE(mapping->InverseWithContext(request, state, &config, back), 0);
            for (uint32_t i = 0; i < c.n; ++i) {
                // The turn comes back as its principal angle.
                const double turns = i == 3 ? std::round((q[i].pos - back[i].pos) / (2.0 * M_PI)) : 0.0;
                EXPECT_NEAR(back[i].pos + 2.0 * M_PI * turns, q[i].pos, 1e-9) << i;
                EXPECT_NEAR(back[i].vel, q[i].vel, 1e-9) << i;
                EXPECT_NEAR(back[i].acc, q[i].acc, 1e-9) << i;
                EXPECT_NEAR(back[i].jerk, q[i].jerk, 1e-9) << i;
            }
        }
    }
}

// With no order asked for nothing is converted: the forward is the offsets on the parent, the inverse
// writes no DOF.
TEST_F(NodeClassTest, ChartWithoutOrdersConvertsNothing) {
    InitParamListBuilder list;
    AddOffsets(list, false);
    CTrafoBase* o = Node(kChart4D, list.List());
    auto& core = CoreOf<KyFrameChart4DCore>(*o);
    // The jets are well away from zero, so the forward result would differ clearly from the bare
    // offsets if the chart converted any of them.
    CoordinateJet q[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 1, 2, 3}, {0.5, 0, 0, 0}};
    FrameState out;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(RequestWith(0, 0, 0, 0), q, nullptr, out), 0);
    EXPECT_NEAR(out.pose.t.x, kOffsetSum.x, 1e-12);
    EXPECT_NEAR(out.pose.t.y, kOffsetSum.y, 1e-12);
    EXPECT_NEAR(out.pose.t.z, kOffsetSum.z, 1e-12);
    // The translation is set to zero for this test, leaving only the rotation to be judged against
    // the identity.
    EXPECT_TRUE(IsIdentityFrame({out.pose.R, {0, 0, 0}}));
    FrameState target = StateOfPose(kIdentityFrame);
    target.pose.t = {1, 2, 3};
    // The target lies within the chart, so the inverse succeeds, and the markers show that success
    // with no order asked for writes nothing.
    InverseRun run = RunInverse(core, target, 0, 0);
    EXPECT_EQ(run.code, 0);
    for (const auto& j : run.jets) EXPECT_EQ(j.pos, -9.0);
}

// The node's chart coordinates and pose at DOF positions q through its own forward (positions only) and its
// own chart inverse.
template <class Class>
void ChartCoordinatesAt(CTrafoCore<Class>& core, const double* q, double* coords, Frame3x4& pose) {
    // Only positions are set and requested, because the difference quotients are formed from poses
    // and not from the node's own rates.
    CoordinateJet jets[4] = {};
    for (uint32_t i = 0; i < Class::kDofCount; ++i) jets[i].pos = q[i];
    FrameState state;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardWithContext(RequestWith(1, 0, 0, 0), jets, nullptr, state), 0);
    McsConfiguration status = MakeMcsConfiguration();
    CoordinateJet c[4] = {};
    // The chart inverse is asked for positions without wrap handling, so the turn can jump by a
    // full turn between two close positions. The caller has to allow for that.
    ASSERT_EQ(core.ChartInverse(MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos), state, &status, c), 0);
    for (uint32_t i = 0; i < Class::kDofCount; ++i) coords[i] = c[i].pos;
    pose = state.pose;
}

// Partial pivoting on a copy.
double DeterminantOf(const double* m, uint32_t n) {
    // Sixteen entries limit n to 4, the largest DOF count among the charts.
    double a[16];
    std::memcpy(a, m, sizeof(double) * n * n);
    double det = 1.0;
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t p = k;
        for (uint32_t r = k + 1; r < n; ++r)
            if (std::fabs(a[r * n + k]) > std::fabs(a[p * n + k])) p = r;
        // When even the largest entry left in the column is exactly 0, the matrix is singular, and
        // returning here avoids a division by zero.
        if (a[p * n + k] == 0.0) return 0.0;
        if (p != k) {
            for (uint32_t c = 0; c < n; ++c) std::swap(a[p * n + c], a[k * n + c]);
            // Each swap of two rows flips the sign. For the rows (0, 1) and (1, 0) one swap leaves
            // pivots 1 and 1, and the result is -1.
            det = -det;
        }
        det *= a[k * n + k];
        for (uint32_t r = k + 1; r < n; ++r) {
            const double f = a[r * n + k] / a[k * n + k];
            for (uint32_t c = k; c < n; ++c) a[r * n + c] -= f * a[k * n + c];
        }
    }
    return det;
}

// Chart rows and twist rows at q against central differences of the node's own forward and chart inverse; the
// turn of the 4D chart compared modulo a full turn, so a difference across the chart's +-180 degrees counts
// as the small step it is.
template <class Class>
void ExpectRowsMatchDifferences(CTrafoCore<Class>& core, const double* q) {
    constexpr uint32_t n = Class::kDofCount;
    // The step balances two errors: a larger one lets the curvature of the turn in, a smaller one
    // lets rounding grow when the difference is divided by 2h. Both stay well below the tolerance
    // of 1e-6.
    const double h = 1e-6;
    RtVector<double> rows, twists;
    ASSERT_EQ(core.GetChartJacobian(q, rows), 0);
    ASSERT_EQ(core.GetTwistJacobian(q, twists), 0);
    // Entry 0 of the chart rows holds the determinant and the n * n matrix follows row by row, so
    // row r, column i sits at 1 + r * n + i. The twist rows have the same shape with six rows.
    ASSERT_EQ(rows.Count(), 1u + n * n);
    ASSERT_EQ(twists.Count(), 1u + 6u * n);
    double truth[16];
    for (uint32_t i = 0; i < n; ++i) {
        double qp[4], qm[4], cp[4], cm[4];
        for (uint32_t k = 0; k < n; ++k) qp[k] = qm[k] = q[k];
        qp[i] += h;
        qm[i] -= h;
        Frame3x4 fp, fm;
        ChartCoordinatesAt(core, qp, cp, fp);
        ChartCoordinatesAt(core, qm, cm, fm);
        for (uint32_t r = 0; r < n; ++r) {
            // For the turn a step across half a turn would look like nearly a full one. With cp =
            // -3.1415 and cm = 3.1415 the plain difference is -6.283, and the remainder modulo 2
            // pi gives the true 0.000185.
            const double d = r == 3 ? std::remainder(cp[r] - cm[r], 2.0 * M_PI) : cp[r] - cm[r];
            truth[r * n + i] = d / (2.0 * h);
            EXPECT_NEAR(rows[1 + r * n + i], truth[r * n + i], 1e-6 * (1.0 + std::fabs(truth[r * n + i])))
                << "chart row " << r << " column " << i;
        }
        // The product of the plus rotation and the transposed minus rotation is the small turn
        // between the two poses, expressed in the fixed frame. Its logarithm divided by 2h is the
        // angular rate.
        RotationMatrix rel;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                rel(a, b) = fp.R(a, 0) * fm.R(b, 0) + fp.R(a, 1) * fm.R(b, 1) + fp.R(a, 2) * fm.R(b, 2);
        const Vec3 w = (1.0 / (2.0 * h)) * LogOfRotation(rel);
        // The linear part is the plain rate of the node's position, followed by the angular rate.
        // It is not the spatial velocity of the forward test, which subtracts w x p.
        const double twist[6] = {(fp.t.x - fm.t.x) / (2 * h), (fp.t.y - fm.t.y) / (2 * h),
                                 (fp.t.z - fm.t.z) / (2 * h), w.x, w.y, w.z};
        for (uint32_t r = 0; r < 6; ++r)
            EXPECT_NEAR(twists[1 + r * n + i], twist[r], 1e-6 * (1.0 + std::fabs(twist[r])))
                << "twist row " << r << " column " << i;
    }
    // The determinant is formed from the differences and not from the rows under test, so a wrong
    // row cannot confirm itself. The tolerance grows with its size.
    const double det = DeterminantOf(truth, n);
    EXPECT_NEAR(rows[0], det, 1e-6 * (1.0 + std::fabs(det)));
}

// The frame charts' Jacobians are the rates of their chart coordinates for unit DOF rates: on a rotated base
// and tool, on a parent at rest and on a moving one (whose motion is no rate of the node's DOFs), at seeded
// positions and where the node's turn crosses +-180 degrees.
TEST_F(NodeClassTest, ChartJacobianRowsMatchCentralDifferences) {
    Configure();
    CTrafoBase* parent = Parent(kParentJets);
    CTrafoBase* nodes[3] = {};
    const uint32_t classes[3] = {kChart2D, kChart3D, kChart4D};
    for (uint32_t k = 0; k < 3; ++k) {
        InitParamListBuilder list;
        AddOffsets(list, true);
        // The 2D and 3D charts have no DOF for a turn and would refuse a turned base or tool, so
        // only the 4D chart gets one.
        if (k == 2) {
            // A turned base and tool.
            list.Add<double>(kPidNodeBaseA + 0, 30.0);
            list.Add<double>(kPidToolCoord1 + 3, -20.0);
        }
        nodes[k] = NewNode(classes[k], kNodeOid + 1 + k);
        objects.push_back(nodes[k]);
        ASSERT_GE(Walk(nodes[k], kObjStateOp, list.List()), 0);
    }
    CoordinateJet resting[4];
    // The same positions as the moving parent, but without rates. Both runs therefore use the same
    // geometry and differ only in the motion, which must not show in the Jacobians.
    for (int i = 0; i < 4; ++i) resting[i] = {kParentJets[i].pos, 0.0, 0.0, 0.0};
    std::mt19937 rng(193);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    // The cast gives both entries one pointer type, which the braced list needs. The pointer
    // itself then tells the two runs apart in the trace.
    for (const CoordinateJet* parentJets : {static_cast<const CoordinateJet*>(resting), kParentJets}) {
        SCOPED_TRACE(parentJets == kParentJets ? "moving parent" : "parent at rest");
        // The nodes were started on the moving parent, so each run commits its own parent jets
        // before anything is evaluated.
        ASSERT_GE(parent->CoreAccess().GetDofSide()->EvaluateAndCommit(parentJets), 0);
        for (int trial = 0; trial < 4; ++trial) {
            double q[4];
            // Four values are drawn for all three charts; the 2D and 3D charts read only the first
            // two or three.
            for (double& v : q) v = 5.0 * u(rng);
            q[3] = 2.0 * u(rng);
            ExpectRowsMatchDifferences(CoreOf<KyFrameChart2DCore>(*nodes[0]), q);
            ExpectRowsMatchDifferences(CoreOf<KyFrameChart3DCore>(*nodes[1]), q);
            ExpectRowsMatchDifferences(CoreOf<KyFrameChart4DCore>(*nodes[2]), q);
            // The turn moved so that the chart's C sits just below +180 degrees.
            auto& chart4 = CoreOf<KyFrameChart4DCore>(*nodes[2]);
            double c[4];
            Frame3x4 pose;
            ChartCoordinatesAt(chart4, q, c, pose);
            for (int step = 0; step < 30; ++step) {
                // Moves the turn by what is still left to the goal and then measures again.
                // Repeating this needs no knowledge of how the offsets and the parent shift the
                // chart's angle, and the check after the loop makes sure the goal was reached.
                q[3] += std::remainder(M_PI - 2e-7 - c[3], 2.0 * M_PI);
                ChartCoordinatesAt(chart4, q, c, pose);
            }
            EXPECT_NEAR(c[3], M_PI - 2e-7, 1e-9);
            // The angle sits 2e-7 below pi and the step is 1e-6. The plus point lands at pi + 8e-7
            // and wraps round to the negative side, while the minus point stays at pi - 1.2e-6, so
            // this difference does cross the jump.
            ExpectRowsMatchDifferences(chart4, q);
        }
    }
}

// ---- creation ----

TEST(NodeClassRows, RowsCreatorsAndShortMemory) {
    for (const NodeClassRow& row : kNodeClassRows) {
        SCOPED_TRACE(row.name);
        IComponentBase* made = CreateNodeClassObject(row.classId);
        ASSERT_NE(made, nullptr);
        auto* o = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
        o->AddRef();
        Guid id{}, coreId{};
        o->GetClassId(&id);
        // The shell and the core each report a class id. Both have to come from the same row, or
        // the two would belong to different classes.
        o->Core()->GetClassId(&coreId);
        EXPECT_TRUE(id == ClassIdFrom(row.classId));
        EXPECT_TRUE(coreId == ClassIdFrom(row.classId));
        EXPECT_EQ(o->DofCount(), row.dofCount);
        EXPECT_EQ(o->DofRefs().Count(), row.dofCount);
        o->Release();
    }
    // Ids without a row give null and no half-made object.
    EXPECT_EQ(CreateNodeClassObject(0x0501007E), nullptr);
    EXPECT_EQ(CreateNodeClassObject(0x05010092), nullptr);

    const int64_t before = OrteliaGetMemStats().liveBlocks;
    // The shell's memory is the last taken: short of it, no object and nothing left.
    int step = 0;
    // Every turn lets the injected failure strike one allocation later, until creation gets
    // through without meeting it. A failed attempt may raise or return null; either way the number
    // of live blocks has to be back where it started.
    for (;; ++step) {
        OrteliaInjectAllocFailure(step, 1);
        bool raised = false;
        IComponentBase* made = nullptr;
        try {
            made = CreateNodeClassObject(kChart4D);
        } catch (const KyRaised& r) {
            EXPECT_EQ(r.code, 0xE8910102u);
            raised = true;
        }
        // The injection is switched off before anything else runs, so that neither the release
        // below nor a later test meets the failure.
        OrteliaInjectAllocFailure(0, 0);
        if (made != nullptr) {
            // A new object starts without a counted reference, so taking one and giving it back
            // destroys it and returns its memory before the blocks are compared.
            made->AddRef();
            made->Release();
            if (!raised) break;
        }
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before) << step;
    }
    // At least the first four allocations must have been hit. A smaller number would mean that the
    // injection missed the real creation path.
    EXPECT_GT(step, 3);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

// The static frame's shell on its own core: no DOFs, chart type preset 1, the class id.
TEST_F(NodeClassTest, StaticFrameShellOnItsCore) {
    // Without a core there is nothing to put a shell around, so the result is null.
    EXPECT_EQ(CreateStaticFrameObject({}), nullptr);
    IComponentBase* made = CreateStaticFrame();
    ASSERT_NE(made, nullptr);
    auto* o = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
    o->AddRef();
    o->SetObjectId(kNodeOid);
    // From here on TearDown brings the object down and releases it, as with any other node.
    objects.push_back(o);
    Guid id{};
    o->GetClassId(&id);
    EXPECT_TRUE(id == ClassIdFrom(kStaticFrameClass));
    EXPECT_EQ(o->DofCount(), 0u);
    InitParamListBuilder list;
    AddOffsets(list, false);
    ASSERT_GE(Walk(o, kObjStateOp, list.List()), 0);
    uint32_t chart = 0, length = 4;
    ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, kStaticFrameDefaultChart);
    FrameState out;
    // A static frame has no DOFs, so null jets are valid input here, unlike for the containers and
    // charts, which report missing input. The position flag is accepted too, and the result is the
    // sum of the offsets.
    ASSERT_GE(o->CoreAccess().GetDofFrameMapping()->ForwardWithContext(RequestWith(1, 0, 0, 0), nullptr, nullptr, out),
              0);
    EXPECT_NEAR(out.pose.t.x, kOffsetSum.x, 1e-12);
    EXPECT_NEAR(out.pose.t.z, kOffsetSum.z, 1e-12);
}

}  // namespace
