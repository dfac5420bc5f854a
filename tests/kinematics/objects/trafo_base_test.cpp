/*
 * Takes kinematic transformation objects through INIT, PREOP, SAFEOP and OP and checks what they
 * bind, lock, link and release on the way. The objects and the physical configurations meet
 * through the fixture's one server, where they are looked up by object id, so the order in which a
 * test brings them up decides what a later object finds. Tests make objects with Make and
 * Configured, move them with Walk and read the results from the binding, the graph, the parameter
 * lock or the transform interfaces. TearDown then takes what is left back to INIT, releases it and
 * expects no configuration to be alive.
 */
#include "kinematics/objects/trafo_base.h"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/cm_test_support.h"
#include "kinematics/objects/objects_test_support.h"
#include "ortelia/ortelia.h"

namespace {

using objects_test::NewTrafo;
using objects_test::PrivateOf;
using objects_test::StateOf;

constexpr uint32_t kFourDof = objects_test::kGenericFourDofClass;  // 4 DOFs on the generic core
constexpr uint32_t kXy = 0x0501007D;    // KyS2D_XY, 2 DOFs

// The vectors hold raw pointers and own one reference to each entry, which TearDown gives back. A
// test that releases an object itself must take it out of the vector first.
class TrafoBaseTest : public ::testing::Test {
protected:
    // Transformations go down before the configurations because they may still be bound to one and
    // have a component registered in it. Objects already in INIT, such as those whose walk was
    // refused, are only released. The live count is read last, so a leaked private configuration
    // fails the test that caused it.
    void TearDown() override {
        for (auto* o : objects) {
            if (StateOf(o) != kObjStateInit) {
                EXPECT_GE(objects_test::WalkTo(o, kObjStateInit, nullptr), 0);
            }
            o->Release();
        }
        for (auto* c : configs) {
            if (StateOf(c) != kObjStateInit) {
                EXPECT_GE(objects_test::WalkTo(c, kObjStateInit, nullptr), 0);
            }
            c->Release();
        }
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }
    HRESULT Walk(IComponentObject* o, uint32_t target) { return objects_test::WalkTo(o, target, &server); }
    // The object stays in INIT, so a test can still change it or choose an init list before the
    // first walk. Parent 0 means that no parent is given.
    CTrafoBase* Make(uint32_t classId, uint32_t oid, uint32_t parent = 0) {
        CTrafoBase* o = NewTrafo(classId, oid, parent);
        objects.push_back(o);
        return o;
    }
    // The reference taken here is the one TearDown releases. The id is set before the walk so that
    // the configuration goes to PREOP under it. The walk is checked with EXPECT, so the object
    // reaches the list and gets released even if the walk fails.
    KyPhysicalConfiguration* Configured(uint32_t oid) {
        auto* c = NewComObject<KyPhysicalConfiguration>();
        c->AddRef();
        c->SetObjectId(oid);
        EXPECT_EQ(Walk(c, kObjStatePreop), S_OK_);
        configs.push_back(c);
        return c;
    }
    objects_test::IndexedServer server;
    std::vector<CTrafoBase*> objects;
    std::vector<KyPhysicalConfiguration*> configs;
};

// None configured: a private one follows the object up and down.
TEST_F(TrafoBaseTest, PrivateConfigurationFollowsTheObject) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    KyPhysicalConfiguration* own = PrivateOf(*o);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->ObjectId(), kPrivateConfigOid);
    EXPECT_EQ(own->State(), kObjStatePreop);
    EXPECT_EQ(own->ComponentCount(), 1u);
    // FindComponent hands out the target with a reference, which is given back below. The null
    // check there is needed because EXPECT_EQ does not end the test when the lookup gave no
    // target.
    KinComponentRef found = {nullptr, 0};
    ASSERT_EQ(own->ConfigA()->FindComponent(0x05010500, &found), S_OK_);
    EXPECT_EQ(found.target, o->AxisLinkTarget());
    EXPECT_EQ(found.value, 0u);
    if (found.target != nullptr) found.target->Release();
    const uint32_t up[] = {kObjStateSafeop, kObjStateOp};
    // SetObjState is called for single steps instead of Walk, so the private configuration is
    // compared after every transition and not just at the end.
    for (uint32_t s : up) {
        ASSERT_GE(o->SetObjState(s, &server, nullptr), 0);
        EXPECT_EQ(own->State(), s);
    }
    const uint32_t down[] = {kObjStateSafeop, kObjStatePreop};
    for (uint32_t s : down) {
        ASSERT_GE(o->SetObjState(s, &server, nullptr), 0);
        EXPECT_EQ(own->State(), s);
    }
    // PREOP differs by direction: coming from INIT the component was registered, coming back from
    // SAFEOP it is gone, while the private configuration itself lives on until INIT.
    EXPECT_EQ(own->ComponentCount(), 0u);
    ASSERT_EQ(Walk(o, kObjStateInit), S_OK_);
    EXPECT_EQ(PrivateOf(*o), nullptr);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    EXPECT_EQ(server.objects.count(kPrivateConfigOid), 0u);
}

// With one configuration on the server the object binds to it and makes no private one, so the
// live count stays 1. With a second one there is no unique choice, and the step to PREOP is
// refused instead of taking either.
TEST_F(TrafoBaseTest, ConfiguredOneIsUsedTwoAreAmbiguous) {
    KyPhysicalConfiguration* config = Configured(0x05010400);
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    EXPECT_EQ(PrivateOf(*o), nullptr);
    EXPECT_EQ(o->Binding().Config(), config->ConfigA());
    EXPECT_EQ(config->ComponentCount(), 1u);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
    ASSERT_EQ(Walk(o, kObjStateInit), S_OK_);

    Configured(0x05010401);
    CTrafoBase* p = Make(kFourDof, 0x05010501);
    EXPECT_EQ(Walk(p, kObjStatePreop), kHrConfigAmbiguous);
    EXPECT_EQ(StateOf(p), kObjStateInit);
    // The refused step must also leave no entry in the server's index, or later lookups would find
    // an object that is still in INIT.
    EXPECT_EQ(server.objects.count(0x05010501), 0u);
}

// SAFEOP to PREOP lets go of the configuration; coming back binds again.
TEST_F(TrafoBaseTest, SafeopAgainAfterPreopBindsAgain) {
    KyPhysicalConfiguration* config = Configured(0x05010400);
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    // The object is in PREOP but unbound, unlike after the step up from INIT. Code that runs in
    // PREOP therefore cannot count on a configuration being there.
    EXPECT_EQ(o->Binding().Config(), nullptr);
    EXPECT_EQ(config->ComponentCount(), 0u);
    ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->Binding().Config(), config->ConfigA());
    EXPECT_EQ(config->ComponentCount(), 1u);
}

// 0x0501007B = 0: a transformation parent is the predecessor, any other
// parent is not.
TEST_F(TrafoBaseTest, LinksToATransformationParentOnly) {
    KyPhysicalConfiguration* config = Configured(0x05010400);
    CTrafoBase* parent = Make(kFourDof, 0x05010500);
    CTrafoBase* child = Make(kXy, 0x05010501, 0x05010500);
    CTrafoBase* orphan = Make(kXy, 0x05010502, 0x05010400);
    // The parent is listed first, so it is already in SAFEOP when the child goes up and looks for
    // its predecessor. The orphan's parent id is that of the configuration, which is no
    // transformation.
    for (CTrafoBase* o : {parent, child, orphan}) ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    EXPECT_TRUE(child->CoreAccess().GetPoseNode()->HasParentNode());
    EXPECT_FALSE(orphan->CoreAccess().GetPoseNode()->HasParentNode());
    // The graph knows the node by the object id of its transformation.
    EXPECT_EQ(config->graph()->GetNodeKind(0x05010501), kKinNodeKindKinematic);
}

// The configuration lock: raised by the first OP, kept below it, lowered
// by Pex only.
TEST_F(TrafoBaseTest, ParameterLockAfterFirstOp) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    const uint32_t chart = 768;
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), S_OK_);
    // A wrong size is the core's refusal: the write reached it.
    EXPECT_EQ(o->SetObjPara(kPidChartType, 3, &chart, 0), kHrWrongSize);
    ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), S_OK_);
    ASSERT_GE(Walk(o, kObjStateOp), 0);
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), kHrParameterLocked);
    // Leaving OP does not lower the lock, so the same write that passed in SAFEOP before the first
    // start is now refused in SAFEOP.
    ASSERT_GE(Walk(o, kObjStateSafeop), 0);
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), kHrParameterLocked);
    cm_test::PexRequester pex;
    // The object is still in SAFEOP here. Only the lock count changes, and that alone makes the
    // parameter writable again.
    EXPECT_EQ(pex.Send(o->PexFace(), kPexCommandWrite, kPexGroupLowerConfigLock, 0), S_OK_);
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), S_OK_);
}

// A refused start is no OP: nothing of it stays, the lock raise included,
// so the object comes down to INIT and goes up again with init parameters
// as one that never tried. With a system configuration and a private one.
TEST_F(TrafoBaseTest, RefusedStartLeavesNothingForTheNextWalk) {
    constexpr uint32_t kXc = 0x05010141;  // KyS2D_XC: an arm length of 0 is refused
    constexpr uint32_t kNoObject = 0x05010999;
    const struct {
        const char* name;
        uint32_t classId;
        bool missingDofObject;  // a DOF holder names an object the server lacks
        HRESULT refused;
        bool armLength;  // the second walk's list gives the arm
    } cases[] = {
        {"core refuses its parameters", kXc, false, static_cast<HRESULT>(0x98118156u), true},
        {"a DOF object is missing", kFourDof, true, kHrNotFound, false},
    };
    // The private pass has to come first: a configuration made by Configured stays on the server
    // until TearDown, so after the other pass no object would get a private one.
    for (const bool configured : {false, true}) {
        KyPhysicalConfiguration* system = configured ? Configured(0x05010400) : nullptr;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (configured ? ", configured" : ", private"));
            CTrafoBase* o = Make(c.classId, 0x05010500);
            // The missing object is noticed only at the start, so the walk gets through PREOP and
            // SAFEOP and stops there.
            if (c.missingDofObject) o->DofRefs()[0].oid = kNoObject;
            EXPECT_EQ(Walk(o, kObjStateOp), c.refused);
            EXPECT_EQ(StateOf(o), kObjStateSafeop);
            EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 0u);
            if (!configured) {
                ASSERT_NE(PrivateOf(*o), nullptr);
                EXPECT_EQ(PrivateOf(*o)->State(), kObjStateSafeop);
            }
            ASSERT_EQ(Walk(o, kObjStateInit), S_OK_);
            // In INIT the private configuration is gone again, so the count is 0. The system
            // configuration belongs to the fixture and stays, which gives 1.
            EXPECT_EQ(KyPhysicalConfiguration::Live(), configured ? 1 : 0);

            // The test does not put the DOF reference back itself. The second walk can reach OP
            // only if the object no longer holds the missing id after its way down to INIT.
            InitParamListBuilder list;
            list.Add<uint32_t>(kPidChartType, 0x0300);
            if (c.armLength) list.Add<double>(0x05010020, 100.0);
            ASSERT_GE(objects_test::WalkTo(o, kObjStateOp, &server, list.List()), 0);
            uint32_t chart = 0, length = 4;
            ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
            // Reading the chart back shows that the init list was applied after the refused start:
            // 0x0300 is 768, while KyS2D_XC has 512 by default.
            EXPECT_EQ(chart, 0x0300u);
            if (configured) {
                EXPECT_EQ(o->Binding().Config(), system->ConfigA());
                // A count of 2 would mean that the first walk had left its component behind.
                EXPECT_EQ(system->ComponentCount(), 1u);
            }
            ASSERT_EQ(Walk(o, kObjStateInit), S_OK_);
        }
    }
}

// Only the refused start's own raise is taken back: a lock from an earlier
// OP stays.
TEST_F(TrafoBaseTest, RefusedStartKeepsAnEarlierLock) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    ASSERT_GE(Walk(o, kObjStateOp), 0);
    ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 1u);
    o->DofRefs()[0].oid = 0x05010999;
    EXPECT_EQ(Walk(o, kObjStateOp), kHrNotFound);
    // The count separates both errors: 0 would mean that the refused start took back the earlier
    // raise too, 2 that its own raise stayed.
    EXPECT_EQ(o->ParamLock().Count(kCmConfigLock), 1u);
    const uint32_t chart = 768;
    EXPECT_EQ(o->SetObjPara(kPidChartType, 4, &chart, 0), kHrParameterLocked);
    // The missing id was written only once and is not restored here, yet the next start has to
    // succeed straight from SAFEOP, without a way through INIT.
    EXPECT_GE(Walk(o, kObjStateOp), 0);
}

// EnsureOp starts the object only from SAFEOP, where everything but the start is done. From INIT
// and PREOP it refuses and does not walk the missing steps, and in OP it succeeds without changing
// anything.
TEST_F(TrafoBaseTest, EnsureOpByState) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    IKinAxisLinkTarget* t = o->AxisLinkTarget();
    EXPECT_EQ(t->EnsureOp(), kHrNotOperational);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    EXPECT_EQ(t->EnsureOp(), kHrNotOperational);
    ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    EXPECT_GE(t->EnsureOp(), 0);
    EXPECT_EQ(StateOf(o), kObjStateOp);
    EXPECT_EQ(t->EnsureOp(), S_OK_);
    EXPECT_EQ(StateOf(o), kObjStateOp);
}

TEST_F(TrafoBaseTest, AxisLinkTargetHandsOutCoreAndGraph) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    IKinAxisLinkTarget* t = o->AxisLinkTarget();
    RtSharedPtr<ITrafoCore> core;
    ASSERT_EQ(t->GetCore(&core), S_OK_);
    EXPECT_EQ(core.Get(), o->Core().Get());
    EXPECT_EQ(core->GetDofCount(), 4u);
    RtSharedPtr<IKinNodeGraph> graph;
    // The core exists from creation on, but the graph comes with the configuration. In INIT the
    // call still succeeds and hands out an empty pointer, so callers have to check the pointer and
    // not just the result.
    ASSERT_EQ(t->GetCoreOwner(&graph), S_OK_);
    EXPECT_FALSE(graph);
    KinChainMemberRef node = {nullptr, 0};
    EXPECT_EQ(t->ResolveNode(&node, 1), kHrConfigAmbiguous);
    ASSERT_EQ(Walk(o, kObjStatePreop), S_OK_);
    ASSERT_EQ(t->GetCoreOwner(&graph), S_OK_);
    EXPECT_EQ(graph.Get(), static_cast<IKinNodeGraph*>(PrivateOf(*o)->graph().Get()));
    // No chain yet: the lookup-only form reports it as not found.
    EXPECT_EQ(t->ResolveNode(&node, 0), kHrConfigAmbiguous);
    // The core outlives its object while someone holds it.
    ASSERT_EQ(Walk(o, kObjStateInit), S_OK_);
    // The test gives back the object's reference itself, so the entry has to leave the list or
    // TearDown would release the object a second time. The use count of 1 is then the local
    // pointer alone.
    objects.clear();
    o->Release();
    EXPECT_EQ(core.UseCount(), 1u);
}

TEST_F(TrafoBaseTest, NodeInterfacesNeedAConfiguration) {
    CTrafoBase* o = Make(kFourDof, 0x05010500);
    // A value other than null, so that the check below shows that a refused query clears the
    // output.
    void* out = reinterpret_cast<void*>(1);
    for (const Guid& iid : {kIidKinNodeA, kIidKinNodeB, kIidKinNodeC, kIidKinNodeD, kIidKinChainMember,
                            kIidKinCoordTransform}) {
        EXPECT_EQ(o->QueryInterface(iid, &out), kHrInterfaceMissing);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(o->QueryInterface(GuidFrom("12345678-0000-0000-E000-000000000064"), &out), kHrInterfaceMissing);
    const Guid faces[] = {kIidKinTransform, kIidKinFrameSource, kIidKinObstacleGeometry, kIidKinAxisLinkTarget,
                          kIidPexReadWrite, kIidServedObject};
    // These interfaces are available in INIT, without a configuration. Each successful query adds
    // a reference, which has to be given back for the object to go away in TearDown.
    for (const Guid& iid : faces) {
        IComponentBase* face = nullptr;
        ASSERT_EQ(o->QueryInterface(iid, reinterpret_cast<void**>(&face)), S_OK_);
        face->Release();
    }
}

// Forward and backward through the generic four-DOF core, against the closed
// form (translation, then a turn about z).
class TrafoBaseOpTest : public TrafoBaseTest {
protected:
    // No configuration is made, so the object runs on its private one. If the walk fails, the
    // fatal assertion keeps the test body from running. The object is also in the fixture's list,
    // so the pointer kept here owns nothing.
    void SetUp() override {
        o = Make(kFourDof, 0x05010500);
        ASSERT_GE(Walk(o, kObjStateOp), 0);
    }
    CTrafoBase* o = nullptr;
};

TEST_F(TrafoBaseOpTest, FrameSourceCountsAndUnsupportedSlots) {
    IKinFrameSource* f = o->FrameSource();
    EXPECT_EQ(f->QueryDofCount(), 4);
    EXPECT_EQ(f->Unsupported4(), kHrFrameOpUnsupported);
    EXPECT_EQ(f->Unsupported7(), kHrFrameOpUnsupported);
    CoordinateJet q[4] = {};
    FrameState s{};
    Frame3x4 frame{};
    double back[4] = {};
    // The counts lie on both sides of the four DOFs. Null pointers go in along with them, as in
    // the call with 5, so the count has to be refused before any of the coordinates are read.
    EXPECT_EQ(f->ForwardByValues(nullptr, nullptr, q, 3, &s), kHrCountMismatch);
    EXPECT_EQ(f->ForwardToFrame(nullptr, nullptr, nullptr, 5, &frame), kHrCountMismatch);
    EXPECT_EQ(f->BackwardByValues(nullptr, nullptr, &s, q, 2), kHrCountMismatch);
    EXPECT_EQ(f->BackwardFromFrame(nullptr, nullptr, &frame, back, 0), kHrCountMismatch);
}

TEST_F(TrafoBaseOpTest, TransformsGiveTheClosedFormAndRoundTrip) {
    IKinTransform* t = o->Transform();
    KinEvalRequest request = o->CoreAccess().GetDefaultRequest();
    request.orders[3] = 1;
    // Each jet starts with position and velocity: the last axis stands at 0.7 rad and turns at 0.3
    // rad/s.
    const CoordinateJet q[4] = {{10.0, 1.0, 0.5, 0.1}, {-20.0, 2.0, -0.5, 0.2}, {5.0, 0.0, 1.0, 0.0},
                                {0.7, 0.3, -0.2, 0.05}};
    FrameState s{};
    ASSERT_EQ(t->TransformDofToMcs(&request, nullptr, q, &s), S_OK_);
    EXPECT_NEAR(s.pose.t.x, 10.0, 1e-12);
    EXPECT_NEAR(s.pose.t.y, -20.0, 1e-12);
    EXPECT_NEAR(s.pose.t.z, 5.0, 1e-12);
    EXPECT_NEAR(s.pose.R.m[0], std::cos(0.7), 1e-12);
    // For a positive turn about z, +sin at index 1 means that the matrix is stored column by
    // column; stored by rows, index 1 would hold -sin.
    EXPECT_NEAR(s.pose.R.m[1], std::sin(0.7), 1e-12);
    EXPECT_NEAR(s.vel.w.z, 0.3, 1e-12);
    // Spatial twist: v - w x p.
    EXPECT_NEAR(s.vel.v.x, 1.0 + 0.3 * -20.0, 1e-12);
    CoordinateJet back[4] = {};
    ASSERT_EQ(t->TransformMcsToDof(&request, nullptr, &s, back), S_OK_);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(back[i].pos, q[i].pos, 1e-12) << i;
        EXPECT_NEAR(back[i].vel, q[i].vel, 1e-12) << i;
        EXPECT_NEAR(back[i].acc, q[i].acc, 1e-12) << i;
    }
    IKinFrameSource* f = o->FrameSource();
    // A null pointer counts as coordinate 0. The third axis stands at 5 in q but is left out here,
    // so the frame has z = 0 and the way back gives 0 for that axis.
    const CoordinateJet* pointers[4] = {&q[0], &q[1], nullptr, &q[3]};
    Frame3x4 frame{};
    ASSERT_EQ(f->ForwardToFrame(nullptr, nullptr, pointers, 4, &frame), S_OK_);
    EXPECT_NEAR(frame.t.z, 0.0, 1e-12);
    EXPECT_NEAR(frame.R.m[1], std::sin(0.7), 1e-12);
    double positions[4] = {};
    ASSERT_EQ(f->BackwardFromFrame(nullptr, nullptr, &frame, positions, 4), S_OK_);
    EXPECT_NEAR(positions[0], 10.0, 1e-12);
    EXPECT_NEAR(positions[2], 0.0, 1e-12);
    EXPECT_NEAR(positions[3], 0.7, 1e-12);
}

}  // namespace

// 0x0501007B names the predecessor whatever the parent is: configured in the
// init list, it links the node at PREOP to SAFEOP, before any start.
TEST_F(TrafoBaseTest, ConfiguredMountNodeIsThePredecessor) {
    KyPhysicalConfiguration* config = Configured(0x05010400);
    CTrafoBase* mount = Make(kFourDof, 0x05010500);
    CTrafoBase* other = Make(kFourDof, 0x05010502);
    // Its parent is the configuration, or another transformation: the
    // parameter wins over both.
    CTrafoBase* onConfig = Make(kXy, 0x05010501, 0x05010400);
    CTrafoBase* onOther = Make(kXy, 0x05010503, 0x05010502);
    // The mount and the other parent go to SAFEOP first, so both candidates for the predecessor
    // are there when the two objects under test link their nodes.
    for (CTrafoBase* o : {mount, other}) ASSERT_EQ(Walk(o, kObjStateSafeop), S_OK_);
    for (CTrafoBase* o : {onConfig, onOther}) {
        InitParamListBuilder list;
        list.Add<uint32_t>(kPidMountNode, 0x05010500);
        ASSERT_EQ(objects_test::WalkTo(o, kObjStateSafeop, &server, list.List()), S_OK_);
        CPoseNode* node = o->CoreAccess().GetPoseNode();
        // The parent id is read only once a parent is known to exist. It has to be the mount's
        // 0x05010500 for both objects, not the parent ids 0x05010400 and 0x05010502 they were made
        // with.
        ASSERT_TRUE(node->HasParentNode());
        EXPECT_EQ(static_cast<uint32_t>(node->GetParentNodeId()), 0x05010500u);
    }
    EXPECT_EQ(config->graph()->GetNodeKind(0x05010501), kKinNodeKindKinematic);
}
