/*
 * Walks node connectors, node dependencies and a tool repository through their object states
 * against an in-memory server, and checks the kinematic chain that a connector holds from SAFEOP
 * on. The usual path is a configuration, then chart nodes in SAFEOP, then a connector that names
 * its nodes by object id, then dependencies whose parent is that connector. The fixture lists the
 * objects in creation order and takes them down in reverse, so that users go before what they use.
 * Many checks look at the chain itself, reached through the connector's coordinate transform, and
 * not only at return codes.
 */
#include "kinematics/objects/node_connectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kinematics/chain/kin_chain.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "kinematics/objects/node_classes.h"
#include "kinematics/objects/objects_test_support.h"
#include "runtime/cm_test_support.h"

namespace {

using objects_test::StateOf;

constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kChartOid = 0x05010500;
constexpr uint32_t kSecondOid = 0x05010501;
constexpr uint32_t kConnectorOid = 0x05010700;
constexpr uint32_t kDependencyOid = 0x05010800;
// Class ids for the node factory, unlike the object ids above. The tests count four joint DOFs on
// a chain from the first and three from the second.
constexpr uint32_t kChart4D = 0x0501012D;
constexpr uint32_t kChart3D = 0x0501012C;

// T must be the class the factory really made, since the static casts check nothing, and made must
// not be null. The reference taken here is the one TearDown gives back. Both ids are set before
// the first state step, because the server and the parent lookup work by them.
template <class T>
T* Own(IComponentBase* made, uint32_t oid, uint32_t parent = 0) {
    auto* o = static_cast<T*>(static_cast<IServedObject*>(made));
    o->AddRef();
    o->SetObjectId(oid);
    o->SetParentId(parent);
    return o;
}

// The chain behind a chain member.
CKinChain* ChainOf(IComponentBase* holder) {
    IKinCoordTransform* face = nullptr;
    // A connector without a wrapper refuses this interface, so before SAFEOP the answer is null.
    if (holder->QueryInterface(kIidKinCoordTransform, reinterpret_cast<void**>(&face)) < 0 || face == nullptr)
        return nullptr;
    RtSharedPtr<IKinGraphChain> chain;
    (void)static_cast<IChainWrapperCoordTransform*>(face)->GetChain(&chain);
    face->Release();
    // The returned pointer carries no reference: it is good only while the connector goes on
    // holding the chain. An empty pointer or another kind of chain gives null.
    return dynamic_cast<CKinChain*>(chain.Get());
}

class NodeConnectorTest : public ::testing::Test {
protected:
    // The factory is a global setting, so each test installs it anew and TearDown clears it, but
    // only after the last object has been walked down and released.
    void SetUp() override { SetKinChainFactory(&ChainFactory()); }
    void TearDown() override {
        // Backwards, because a dependency needs its connector, a connector its nodes and the
        // configuration. Each object goes to INIT first and is released after that.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            if (StateOf(*it) != kObjStateInit) {
                EXPECT_GE(objects_test::WalkTo(*it, kObjStateInit, &server), 0);
            }
            (*it)->Release();
        }
        SetKinChainFactory(nullptr);
        // A configuration still alive here means that some object kept a reference to it.
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }
    // The list reaches the object only on a step into PREOP; the other steps get null. The walk
    // stops at the first failure and leaves the object in the last state it reached.
    HRESULT Walk(IComponentObject* o, uint32_t target, const InitParameterList* list = nullptr) {
        return objects_test::WalkTo(o, target, &server, list);
    }
    // Call this before a connector goes to SAFEOP, which otherwise fails with
    // kHrNoPhysicalConfiguration. PREOP is enough for the configuration itself.
    void Configure() {
        auto* c = NewComObject<KyPhysicalConfiguration>();
        c->AddRef();
        c->SetObjectId(kConfigOid);
        ASSERT_EQ(Walk(c, kObjStatePreop), S_OK_);
        objects.push_back(c);
    }
    // The object enters the list before its walk, so that TearDown also takes back one whose walk
    // failed.
    CTrafoBase* Node(uint32_t classId, uint32_t oid) {
        auto* o = Own<CTrafoBase>(CreateNodeClassObject(classId), oid);
        objects.push_back(o);
        // The chain takes the configuration's components from SAFEOP to OP.
        EXPECT_GE(Walk(o, kObjStateSafeop), 0);
        return o;
    }
    // All connectors share one object id, so a test walks one back to INIT before it makes the
    // next. A chart of 0 is left out of the list and the parameter keeps its default, which is 0
    // as well.
    CKyNodeConnector* Connector(uint32_t from, uint32_t to, uint32_t chart = 0, bool frameClass = false) {
        auto* o = Own<CKyNodeConnector>(frameClass ? CreateNodeConnectorFrame() : CreateNodeConnectorTrafo(),
                                        kConnectorOid);
        objects.push_back(o);
        InitParamListBuilder list;
        list.Add<uint32_t>(kPidConnectorFromNode, from);
        list.Add<uint32_t>(kPidConnectorToNode, to);
        if (chart != 0) list.Add<uint32_t>(kPidConnectorChartType, chart);
        EXPECT_EQ(Walk(o, kObjStatePreop, list.List()), S_OK_);
        return o;
    }
    HRESULT PexWrite(CKyNodeConnector* c, uint32_t group, const std::vector<uint8_t>& data) {
        return pex.Send(c->PexFace(), kPexCommandWrite, group, 0, data);
    }
    // Copies at most four bytes. A size of 3 gives a value that is one byte short, for the
    // wrong-length test, and a size above 4 is padded with zeros.
    static std::vector<uint8_t> Word(uint32_t v, size_t size = 4) {
        std::vector<uint8_t> w(size, 0);
        std::memcpy(w.data(), &v, size < 4 ? size : 4);
        return w;
    }

    objects_test::IndexedServer server;
    cm_test::PexRequester pex;
    // Each entry stands for one reference. A test that takes an entry out must release the object
    // itself.
    std::vector<IComponentObject*> objects;
};

// Sizes, flags and ids of the three parameters.
TEST_F(NodeConnectorTest, ParameterAccess) {
    // No node with this id exists here. In PREOP the ids are plain stored numbers; they are
    // resolved only on the way to SAFEOP.
    CKyNodeConnector* c = Connector(kChartOid, 0, 1024);
    uint32_t value = 0, length = 4;
    ASSERT_EQ(c->GetObjPara(kPidConnectorFromNode, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, kChartOid);
    ASSERT_EQ(c->GetObjPara(kPidConnectorChartType, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, 1024u);
    const uint16_t two = 7;
    // Two bytes where four are due: the write is refused and the old value stays.
    EXPECT_EQ(c->SetObjPara(kPidConnectorFromNode, 2, &two, 0), Hr(0x98110705u));
    EXPECT_EQ(c->FromNode(), kChartOid);
    uint8_t small[3] = {};
    // Three bytes are too few for the value. The call fails, yet it reports the size it needs, 4,
    // through length.
    length = 3;
    EXPECT_EQ(c->GetObjPara(kPidConnectorToNode, &length, small, 0), Hr(0x98110705u));
    EXPECT_EQ(length, 4u);
    length = 4;
    // A last argument of 1 has its own code, distinct from the wrong size above and the unknown id
    // below.
    EXPECT_EQ(c->GetObjPara(kPidConnectorToNode, &length, &value, 1), Hr(0x98110702u));
    EXPECT_EQ(c->GetObjPara(0x05010109, &length, &value, 0), Hr(0x98110703u));
    EXPECT_EQ(c->SetObjPara(0x05010109, 4, &value, 0), Hr(0x98110703u));
    // This id is answered with 1, which is no failure to a caller that tests for a negative
    // result, although it names none of the three parameters.
    EXPECT_EQ(c->SetObjPara(0x0501C109, 4, &value, 0), 1);
    const uint32_t to = 0x05010333;
    EXPECT_EQ(c->SetObjPara(kPidConnectorToNode, 4, &to, 0), S_OK_);
    EXPECT_EQ(c->ToNode(), to);
    // The category the connector names.
    IIdEnumeration* ids = nullptr;
    ASSERT_EQ(c->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&ids)), S_OK_);
    // The caller holds the position: NextId moves index on, so the second call finds the single
    // entry used up and answers 1. The server's category search loops over ids in the same way.
    uint32_t index = 0, id = 0;
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, kNodeConnectorCategory);
    EXPECT_EQ(ids->NextId(&index, &id), 1);
    ids->Release();
}

// The missing configuration shows only at SAFEOP. The failed step must leave the connector in
// PREOP with no wrapper.
TEST_F(NodeConnectorTest, WithoutConfigurationStaysInPreop) {
    CKyNodeConnector* c = Connector(kChartOid, 0);
    EXPECT_EQ(Walk(c, kObjStateSafeop), kHrNoPhysicalConfiguration);
    EXPECT_EQ(StateOf(c), kObjStatePreop);
    EXPECT_EQ(c->Wrapper(), nullptr);
}

// toNode 0: the chain from the node to the world, whose forward is the node's; chart type 0 keeps the
// chain's; the kinematic interfaces are the wrapper's while it is held.
TEST_F(NodeConnectorTest, ChainToTheWorldAndItsInterfaces) {
    Configure();
    CTrafoBase* chart = Node(kChart4D, kChartOid);
    // Both connector classes must behave alike. The chart stays in OP after the first round, and
    // each round ends with its connector in INIT, so the second can take the same object id.
    for (bool frameClass : {false, true}) {
        SCOPED_TRACE(frameClass);
        CKyNodeConnector* c = Connector(kChartOid, 0, 0, frameClass);
        Guid id{};
        c->GetClassId(&id);
        EXPECT_TRUE(id == ClassIdFrom(frameClass ? kNodeConnectorFrameClass : kNodeConnectorTrafoClass));
        void* face = nullptr;
        EXPECT_LT(c->QueryInterface(kIidKinCoordTransform, &face), 0);
        ASSERT_EQ(Walk(c, kObjStateSafeop), S_OK_);
        ASSERT_NE(c->Wrapper(), nullptr);
        EXPECT_EQ(StateOf(chart), kObjStateOp);  // taken to OP for the chain
        CKinChain* chain = ChainOf(c);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->GetFromNode(), kChartOid);
        EXPECT_EQ(chain->GetToNode(), 0u);
        // The parameter is 0 here, so 2 is the chart type the chain has by itself.
        EXPECT_EQ(chain->chartType(), 2u);
        EXPECT_EQ(chain->JointDofCount(), 4u);
        for (const Guid& iid : {kIidKinNodeA, kIidKinNodeC, kIidKinNodeD, kIidKinChainMember}) {
            ASSERT_EQ(c->QueryInterface(iid, &face), S_OK_);
            // Each successful query adds a reference that has to be given back. The cast from void
            // relies on IComponentBase lying at the start of each of these interfaces.
            static_cast<IComponentBase*>(face)->Release();
        }
        // The point transform through the connector is the chart's own forward: axis values (the turn in
        // degrees) to its XYZC coordinates (the turn in degrees too), and back.
        IKinCoordTransform* transform = nullptr;
        ASSERT_EQ(c->QueryInterface(kIidKinCoordTransform, reinterpret_cast<void**>(&transform)), S_OK_);
        const double axes[4] = {10.0, -20.0, 30.0, 40.0};
        double out[4] = {}, back[4] = {};
        KinPointConfig config{};
        // Chart 1024 gives the four coordinates compared below. It is set on the chain directly,
        // and before the first Forward.
        EXPECT_GE(chain->SetChainChartType(1024), 0);
        ASSERT_GE(transform->Forward(KinematicDefaultRequest(), &config, axes, 4, out, 4), 0);
        // The chart's own mapping takes radians while the connector takes degrees, so the 40
        // degrees become about 0.698 here. The other parts of each jet are zero, as only positions
        // are compared.
        CoordinateJet q[4] = {{axes[0], 0, 0, 0}, {axes[1], 0, 0, 0}, {axes[2], 0, 0, 0}, {axes[3] * M_PI / 180, 0, 0, 0}};
        FrameState own;
        KinEvalRequest positions = KinematicDefaultRequest();
        ASSERT_GE(chart->CoreAccess().GetDofFrameMapping()->ForwardWithContext(positions, q, nullptr, own), 0);
        EXPECT_NEAR(out[0], own.pose.t.x, 1e-9);
        EXPECT_NEAR(out[1], own.pose.t.y, 1e-9);
        EXPECT_NEAR(out[2], own.pose.t.z, 1e-9);
        // m[1] and m[0] serve as sine and cosine of the turn about z; the factor brings the
        // radians of atan2 to the degrees of out[3].
        EXPECT_NEAR(out[3], std::atan2(own.pose.R.m[1], own.pose.R.m[0]) * 180.0 / M_PI, 1e-9);
        ASSERT_GE(transform->Backward(KinematicDefaultRequest(), &config, out, 4, back, 4), 0);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(back[i], axes[i], 1e-9) << i;
        // Given back before the walk, because the step to PREOP drops the wrapper that answers for
        // this interface.
        transform->Release();
        ASSERT_EQ(Walk(c, kObjStatePreop), S_OK_);
        EXPECT_EQ(c->Wrapper(), nullptr);
        EXPECT_LT(c->QueryInterface(kIidKinCoordTransform, &face), 0);
        ASSERT_EQ(Walk(c, kObjStateInit), S_OK_);
    }
}

// The chart type takes effect when the step to SAFEOP sets up the chain, not when it is written.
// So the write of an unusable value in PREOP succeeds, and the next step is what fails.
TEST_F(NodeConnectorTest, ChartTypeReChartsTheChain) {
    Configure();
    Node(kChart4D, kChartOid);
    CKyNodeConnector* c = Connector(kChartOid, 0, 1024);
    ASSERT_EQ(Walk(c, kObjStateSafeop), S_OK_);
    EXPECT_EQ(ChainOf(c)->chartType(), 1024u);
    ASSERT_EQ(Walk(c, kObjStatePreop), S_OK_);
    // A chart type no chart stands for fails the step and leaves no chain held.
    const uint32_t bad = 0x0777;
    ASSERT_EQ(c->SetObjPara(kPidConnectorChartType, 4, &bad, 0), S_OK_);
    EXPECT_LT(Walk(c, kObjStateSafeop), 0);
    EXPECT_EQ(c->Wrapper(), nullptr);
    EXPECT_EQ(StateOf(c), kObjStatePreop);
}

// The Pex writes go to the held chain and never to the parameters; without a chain they change nothing.
TEST_F(NodeConnectorTest, PexWritesRepointTheChain) {
    Configure();
    Node(kChart4D, kChartOid);
    Node(kChart3D, kSecondOid);
    CKyNodeConnector* c = Connector(kChartOid, 0);
    // Still in PREOP: no chain is held, so there is nothing to write to.
    EXPECT_EQ(PexWrite(c, kPidConnectorFromNode, Word(kSecondOid)), kHrNotOperational);
    EXPECT_EQ(PexWrite(c, kPidConnectorChartType, Word(1024)), kHrNotOperational);
    ASSERT_EQ(Walk(c, kObjStateSafeop), S_OK_);
    EXPECT_EQ(PexWrite(c, kPidConnectorFromNode, Word(kSecondOid, 3)), Hr(0x98110705u));
    EXPECT_EQ(ChainOf(c)->GetFromNode(), kChartOid);
    EXPECT_EQ(PexWrite(c, kPidConnectorFromNode, Word(kSecondOid)), S_OK_);
    EXPECT_EQ(ChainOf(c)->GetFromNode(), kSecondOid);
    // The chain really runs from the other node now: its joint count is the 3 of the second chart,
    // no longer the 4 of the first.
    EXPECT_EQ(ChainOf(c)->JointDofCount(), 3u);
    uint32_t value = 0, length = 4;
    ASSERT_EQ(c->GetObjPara(kPidConnectorFromNode, &length, &value, 0), S_OK_);
    EXPECT_EQ(value, kChartOid);
    EXPECT_EQ(PexWrite(c, kPidConnectorToNode, Word(kChartOid)), S_OK_);
    EXPECT_EQ(ChainOf(c)->GetToNode(), kChartOid);
    EXPECT_EQ(PexWrite(c, kPidConnectorChartType, Word(1024)), S_OK_);
    EXPECT_EQ(ChainOf(c)->chartType(), 1024u);
    EXPECT_EQ(c->ChartType(), 0u);
    // A read answers the parameter; another command is refused.
    EXPECT_EQ(pex.Send(c->PexFace(), kPexCommandRead, kPidConnectorToNode, 4, {}), S_OK_);
    ASSERT_FALSE(pex.replies.empty());
    ASSERT_EQ(pex.replies.back().data.size(), 4u);
    std::memcpy(&value, pex.replies.back().data.data(), 4);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(pex.Send(c->PexFace(), kPexCommandReadWrite, kPidConnectorToNode, 4, Word(1)), Hr(0x98110704u));
}

// ---- node dependency ----

class NodeDependencyTest : public NodeConnectorTest {
protected:
    // The parent is not looked up on the way to PREOP, so this works with parent 0 or with a
    // connector that does not exist yet.
    KyNodeDependency* Dependency(uint32_t parent, const InitParameterList* list = nullptr) {
        auto* d = Own<KyNodeDependency>(CreateNodeDependency(), kDependencyOid, parent);
        objects.push_back(d);
        EXPECT_EQ(Walk(d, kObjStatePreop, list), S_OK_);
        return d;
    }
    // With a size of 1 only the first byte is filled; the rest keeps the zero it starts with, so
    // the result still compares as a number.
    static uint32_t Read(KyNodeDependency* d, uint32_t pid, uint32_t size = 4) {
        uint32_t value = 0, length = size;
        EXPECT_EQ(d->GetObjPara(pid, &length, &value, 0), S_OK_);
        return value;
    }
};

// Two pairs of ids lead to the same stored values: what is written through one pair must read back
// through the other. The first reads check the defaults, element 1 and active.
TEST_F(NodeDependencyTest, ParametersInBothForms) {
    KyNodeDependency* d = Dependency(kConnectorOid);
    EXPECT_EQ(Read(d, kPidDependencyElement), 1u);
    EXPECT_EQ(Read(d, kPidDependencyActive), 1u);
    EXPECT_EQ(Read(d, kPidDependencyActiveByte, 1), 1u);
    struct Case {
        uint32_t elementId, activeId, activeSize;
    };
    for (const Case& k : {Case{kPidDependencyElement, kPidDependencyActive, 4},
                          Case{kPidDependencyElementB, kPidDependencyActiveByte, 1}}) {
        const uint32_t three = 3, zero = 0;
        ASSERT_EQ(d->SetObjPara(k.elementId, 4, &three, 0), S_OK_);
        // Outside, elements count from 1, inside from 0: a written 3 is stored as 2 and reads back
        // as 3.
        EXPECT_EQ(d->Params().elementIndex, 2u);
        EXPECT_EQ(Read(d, kPidDependencyElement), 3u);
        EXPECT_EQ(Read(d, kPidDependencyElementB), 3u);
        ASSERT_EQ(d->SetObjPara(k.activeId, k.activeSize, &zero, 0), S_OK_);
        EXPECT_EQ(d->Params().active, 0u);
        const uint32_t one = 1;
        ASSERT_EQ(d->SetObjPara(k.activeId, k.activeSize, &one, 0), S_OK_);
        EXPECT_EQ(Read(d, kPidDependencyActive), 1u);
        // Two bytes fit neither the four-byte nor the one-byte form, so both ids refuse them.
        EXPECT_EQ(d->SetObjPara(k.activeId, 2, &one, 0), Hr(0x98110705u));
    }
    // The tool repository knows no parameter and walks like its base.
    auto* r = Own<KyToolRepository>(CreateToolRepository(), 0x05010900);
    objects.push_back(r);
    uint32_t value = 0, length = 4;
    EXPECT_EQ(r->GetObjPara(0x05010107, &length, &value, 0), Hr(0x98110703u));
    EXPECT_EQ(r->SetObjPara(0x05010107, 4, &value, 0), Hr(0x98110703u));
    ASSERT_EQ(Walk(r, kObjStateOp), S_OK_);
    Guid id{};
    r->GetClassId(&id);
    EXPECT_TRUE(id == ClassIdFrom(kToolRepositoryClass));
}

TEST_F(NodeDependencyTest, WithoutParentOrOutOfRange) {
    KyNodeDependency* orphan = Dependency(0);
    // The step to PREOP went through without a parent; SAFEOP is the first that needs one.
    EXPECT_EQ(Walk(orphan, kObjStateSafeop), kHrDependencyWithoutParent);
    ASSERT_EQ(Walk(orphan, kObjStateInit), S_OK_);

    Configure();
    Node(kChart4D, kChartOid);
    CKyNodeConnector* c = Connector(kChartOid, 0);
    ASSERT_EQ(Walk(c, kObjStateSafeop), S_OK_);
    ASSERT_EQ(ChainOf(c)->ElementCount(), 1u);
    InitParamListBuilder list;
    // Element 2 means index 1, one past the end of a chain with a single element.
    list.Add<uint32_t>(kPidDependencyElement, 2);
    auto* d = Own<KyNodeDependency>(CreateNodeDependency(), kDependencyOid + 1, kConnectorOid);
    objects.push_back(d);
    ASSERT_EQ(Walk(d, kObjStatePreop, list.List()), S_OK_);
    EXPECT_EQ(Walk(d, kObjStateSafeop), kHrDependencyIndex);
    EXPECT_EQ(StateOf(d), kObjStatePreop);
    // A parent that is not a chain member.
    auto* r = Own<KyToolRepository>(CreateToolRepository(), 0x05010900);
    objects.push_back(r);
    ASSERT_EQ(Walk(r, kObjStatePreop), S_OK_);
    // The parent is found on the server this time but offers no chain, so the step has to fail;
    // the exact code is left open.
    auto* e = Own<KyNodeDependency>(CreateNodeDependency(), kDependencyOid + 2, 0x05010900);
    objects.push_back(e);
    ASSERT_EQ(Walk(e, kObjStatePreop), S_OK_);
    EXPECT_LT(Walk(e, kObjStateSafeop), 0);
}

// Element 1 (one-based) made passive: the chain counts its DOFs no more; the effect outlasts the dependency.
TEST_F(NodeDependencyTest, PassiveElementLeavesTheJointCount) {
    Configure();
    Node(kChart4D, kChartOid);
    CKyNodeConnector* c = Connector(kChartOid, 0);
    ASSERT_EQ(Walk(c, kObjStateSafeop), S_OK_);
    // The connector stays in SAFEOP for the whole test, so this uncounted pointer stays good in
    // both rounds.
    CKinChain* chain = ChainOf(c);
    ASSERT_EQ(chain->JointDofCount(), 4u);
    for (uint32_t pid : {kPidDependencyElement, kPidDependencyElementB}) {
        InitParamListBuilder list;
        list.Add<uint32_t>(pid, 1);
        list.Add<uint32_t>(kPidDependencyActive, 0x100);  // the low byte: 0
        KyNodeDependency* d = Dependency(kConnectorOid, list.List());
        EXPECT_EQ(d->Params().elementIndex, 0u);
        ASSERT_EQ(Walk(d, kObjStateSafeop), S_OK_);
        EXPECT_EQ(chain->GetElementAt(0)->active, 0u);
        EXPECT_EQ(chain->JointDofCount(), 0u);
        // The four DOFs are not lost but move from the joint count to the passive count.
        EXPECT_EQ(chain->PassiveDofCount(), 4u);
        ASSERT_EQ(Walk(d, kObjStateInit), S_OK_);
        EXPECT_EQ(chain->JointDofCount(), 0u);
        // Active again.
        InitParamListBuilder on;
        // No active value is given, so the default of 1 switches the element on again.
        on.Add<uint32_t>(pid, 1);
        KyNodeDependency* e = Dependency(kConnectorOid, on.List());
        ASSERT_EQ(Walk(e, kObjStateSafeop), S_OK_);
        EXPECT_EQ(chain->JointDofCount(), 4u);
        ASSERT_EQ(Walk(e, kObjStateInit), S_OK_);
        // Both are back in INIT. They leave the list before they are released, or TearDown would
        // touch them again.
        objects.pop_back();
        objects.pop_back();
        e->Release();
        d->Release();
    }
}

}  // namespace
