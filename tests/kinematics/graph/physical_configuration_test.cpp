/*
 * Tests a physical configuration through its two interfaces, with fakes on both sides: components
 * that offer a core through an inner face, a factory that builds chains and hands out fake
 * wrappers, and a recording server. Registering a component's face turns its core into a graph
 * node. Chain calls go through the configuration to the factory and come back as counted wrappers.
 * The fixture brings the configuration to PREOP before a test and walks it down to INIT
 * afterwards. It then checks that no configuration is alive and that the wrapper counts are back
 * to one, so a lost or doubled reference fails the test.
 */
#include "kinematics/graph/physical_configuration.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/cm_test_support.h"
#include "kinematics/graph/graph_test_support.h"
#include "kinematics/objects/trafo_object_core.h"
#include "ortelia/ortelia.h"

namespace {

// A transformation component: a plain object with a core and the face
// through which it takes part.
class TrafoComponent final : public TestComponent {
public:
    // The face has no count of its own. AddRef and Release go to the owner, so a reference held on
    // the face shows up in the component's RefCount, which is what the tests compare.
    class Face final : public IKinAxisLinkTarget {
    public:
        explicit Face(TrafoComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT GetCore(RtSharedPtr<ITrafoCore>* out) override {
            // A negative nodeResult returns before *out is written. Otherwise the answer shares
            // ownership with owner_.core while pointing at its ITrafoCore side, or is empty when
            // the component has no core.
            if (owner_.nodeResult < 0) return owner_.nodeResult;
            *out = owner_.core ? RtSharedPtr<ITrafoCore>(owner_.core, static_cast<Core*>(owner_.core.Get()))
                               : RtSharedPtr<ITrafoCore>();
            return owner_.nodeResult;
        }
        // Dereferences the core unchecked, so it may be called only while the component still has
        // one.
        HRESULT GetCoreOwner(RtSharedPtr<IKinNodeGraph>* out) override {
            *out = owner_.core->GetNodeGraphHandle();
            return S_OK_;
        }
        HRESULT ResolveNode(KinChainMemberRef*, uint32_t) override { return kHrNoChain; }
        // Takes a component from SAFEOP to OP and no further: OP is already done, and a component
        // in PREOP is refused with kHrNotOperational. The call is counted before the state is
        // looked at.
        HRESULT EnsureOp() override {
            ++owner_.ensures;
            if (owner_.State() == kObjStateOp) return S_OK_;
            if (owner_.State() != kObjStateSafeop) return kHrNotOperational;
            return owner_.SetObjState(kObjStateOp, nullptr, nullptr);
        }

    private:
        TrafoComponent& owner_;
    };

    TrafoComponent() : face(*this) {}
    // A counted face for a registration.
    IKinAxisLinkTarget* Target() {
        // The count taken here belongs to whoever receives the face. After a successful
        // registration the component stands at 2, the test's reference and the entry's.
        AddRef();
        return &face;
    }

    Face face;
    using Core = CTrafoObjectCore<graph_test::NDofClass<2>>;
    RtSharedPtr<CTrafoCoreBase> core = MakeShared<Core>(Guid{});
    // What GetCore returns; a negative code makes the node lookup fail during registration.
    HRESULT nodeResult = S_OK_;
    int ensures = 0;
    // While this is false, a read of kPidChartType falls through to the base component, which is
    // how a test gets a component without a chart type.
    bool hasChartType = false;
    uint32_t chartType = 0;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (iid == kIidKinAxisLinkTarget) {
            // The reference is taken on the component, because releasing the returned face ends up
            // there too.
            AddRef();
            *out = static_cast<IKinAxisLinkTarget*>(&face);
            return S_OK_;
        }
        return TestComponent::QueryClassInterface(iid, out);
    }
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        if (pid == kPidChartType && hasChartType) return ReadParamValue(chartType, length, data);
        return TestComponent::ReadParameter(pid, length, data);
    }
};

// A wrapper over a chain between two nodes; its nodes are the path's.
class FakeWrapper final : public FakeObject<IKinChainMember> {
public:
    uint32_t chainId = 0;
    uint32_t from = 0, to = 0;
    std::vector<uint32_t> nodes;
    std::vector<uint32_t> chartTypes;
    // Result of SetChartType. The requested type is recorded even when this makes the call fail.
    HRESULT chartResult = S_OK_;
    uint32_t GetChainId() override { return chainId; }
    // True for a node anywhere on the path, ends included. ServesPath is stricter and wants both
    // ends to match, so a node in the middle is contained but has no path served here.
    bool ContainsNode(uint32_t id) override {
        for (uint32_t n : nodes)
            if (n == id) return true;
        return false;
    }
    int32_t SetChartType(uint32_t type) override {
        chartTypes.push_back(type);
        return chartResult;
    }
    bool ServesPath(uint32_t f, uint32_t t) override { return f == from && t == to; }
};

// Stands in for the real chain factory. It counts the chains built and serves wrappers in order
// from a fixed array of four, so a test can name the wrapper it expects by index and may draw at
// most four.
class RecordingFactory final : public IKinChainFactory {
public:
    RtSharedPtr<IKinChainElement> MakeTrafoElement(const RtSharedPtr<CTrafoCoreBase>&) override { return {}; }
    RtSharedPtr<IKinChainElement> MakeBodyElement(const RtSharedPtr<CPrimitive3D>&) override { return {}; }
    RtSharedPtr<IKinGraphChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t from,
                                                     uint32_t to) override {
        auto chain = MakeShared<graph_test::RecordingChain>(*graph, from, to);
        // The path is built before the graph gets the chain, and CreateChainWrapper later copies
        // its nodes from it.
        chain->BuildChainPath(from, to);
        // The wrapper call receives the chain but not its id, so the id is remembered here. A
        // wrapper therefore has to be created before the next chain is built, or it would carry
        // the wrong id.
        lastChainId = graph->AddChain(chain);
        ++chains;
        return chain;
    }
    IKinChainMember* CreateChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase*, IComponentBase*,
                                        IObjectServer* server, uint32_t) override {
        // Recorded before a possible refusal. A refused activation uses up no wrapper, so the next
        // successful call still gets the same index.
        lastServer = server;
        if (refuseActivation) return nullptr;
        FakeWrapper* w = &wrappers[used++];
        w->chainId = lastChainId;
        w->from = chain->GetFromNode();
        w->to = chain->GetToNode();
        const NodePath* path = chain->GetNodePath();
        // A chain without a path leaves the wrapper's node list empty.
        for (uint64_t i = 0; path && i < path->entries.Count(); ++i) w->nodes.push_back(path->entries[i].nodeId);
        w->AddRef();  // the caller's
        return w;
    }
    FakeWrapper wrappers[4];
    int used = 0;
    int chains = 0;
    uint32_t lastChainId = 0;
    IObjectServer* lastServer = nullptr;
    bool refuseActivation = false;
};

class PhysicalConfigurationTest : public ::testing::Test {
protected:
    // The fixture's AddRef makes the count 1; ConfigA and ConfigB add none, so a and b are
    // borrowed and must not be released. The object id is set before the switch to PREOP, because
    // that switch adds the object to the server under this id.
    void SetUp() override {
        config = NewComObject<KyPhysicalConfiguration>();
        ASSERT_NE(config, nullptr);
        config->AddRef();
        config->SetObjectId(0x05010200);
        ASSERT_EQ(config->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
        a = config->ConfigA();
        b = config->ConfigB();
        config->graph()->SetChainFactory(&factory);
    }
    // Goes down in steps: from SAFEOP or OP to PREOP first, then to INIT. A configuration that is
    // already in INIT skips both, as the fresh one does that LeavingPreopReleasesEverything leaves
    // behind.
    void TearDown() override {
        if (config->State() != kObjStateInit) {
            if (config->State() >= kObjStateSafeop) {
                EXPECT_EQ(config->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
            }
            EXPECT_EQ(config->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
        }
        config->Release();
        for (TrafoComponent* c : components) {
            c->core.Reset();
            c->Release();
        }
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
        // The array itself accounts for one reference. Any other value means that the
        // configuration or the test kept or dropped one too many.
        for (FakeWrapper& w : factory.wrappers) EXPECT_EQ(w.refs, 1);
    }
    // Climbs one state at a time and stops at the requested one, which relies on the state
    // constants rising from PREOP to OP. The reference taken here is given back in TearDown.
    TrafoComponent* Component(uint32_t oid, uint32_t state = kObjStateSafeop) {
        TrafoComponent* c = NewComObject<TrafoComponent>();
        c->AddRef();
        c->SetObjectId(oid);
        const uint32_t path[] = {kObjStatePreop, kObjStateSafeop, kObjStateOp};
        for (uint32_t s : path)
            if (s <= state) {
                EXPECT_EQ(c->SetObjState(s, &server, nullptr), S_OK_);
            }
        components.push_back(c);
        return c;
    }
    // Hands over a counted face. The configuration takes that reference whether or not the
    // registration succeeds, so callers have nothing to release.
    HRESULT Register(TrafoComponent* c, uint32_t value = 0) { return a->RegisterComponent({c->Target(), value}); }

    cm_test::CmServer server;
    RecordingFactory factory;
    KyPhysicalConfiguration* config = nullptr;
    IPhysConfigA* a = nullptr;
    IPhysConfigB* b = nullptr;
    std::vector<TrafoComponent*> components;
};

TEST_F(PhysicalConfigurationTest, EnumeratesItsCategoryOnce) {
    IIdEnumeration* ids = nullptr;
    ASSERT_EQ(config->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&ids)), S_OK_);
    uint32_t index = 0, id = 0;
    EXPECT_EQ(ids->NextId(&index, &id), S_OK_);
    EXPECT_EQ(id, kPhysicalConfigurationCategory);
    EXPECT_EQ(index, 1u);
    // The end of the enumeration is the positive result 1, not a negative failure code.
    EXPECT_EQ(ids->NextId(&index, &id), 1);
    ids->Release();
}

TEST_F(PhysicalConfigurationTest, AnswersItsInterfacesOnly) {
    const Guid ids[] = {kIidIdEnumeration, kIidPhysConfigA, kIidPhysConfigB, kIidComponentBase,
                        kIidComponentObject, kIidServedObject, kIidPexReadWrite};
    for (const Guid& iid : ids) {
        void* out = nullptr;
        EXPECT_EQ(config->QueryInterface(iid, &out), S_OK_);
        ASSERT_NE(out, nullptr);
        static_cast<IComponentBase*>(out)->Release();
    }
    // Starts as a non-null pointer so that the check below proves the refusal wrote null.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(config->QueryInterface(kIidKinAxisLinkTarget, &out), kHrInterfaceMissing);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(kHrInterfaceMissing), 0x9811071Au);
    // The successful queries were released one by one, so only the fixture's reference is left.
    EXPECT_EQ(config->RefCount(), 1u);
    ASSERT_EQ(server.added.size(), 1u);
    EXPECT_EQ(server.added[0], 0x05010200u);
}

TEST_F(PhysicalConfigurationTest, RegisteredComponentsBecomeNodes) {
    TrafoComponent* c = Component(0x05010301);
    EXPECT_EQ(a->RegisterComponent({nullptr, 0}), kHrNotRegistered);
    EXPECT_EQ(Register(c, 7), S_OK_);
    EXPECT_EQ(c->RefCount(), 2u);  // the test's and the entry's
    RtSharedPtr<CKinNodeGraph> graph;
    ASSERT_EQ(a->GetGraph(&graph), S_OK_);
    EXPECT_EQ(graph->GetNodeKind(0x05010301), kKinNodeKindKinematic);
    EXPECT_EQ(c->core->nodeId(), 0x05010301u);
    EXPECT_EQ(c->core->GetNodeGraphHandle().Get(), graph.Get());
    // Again: the node stays, the entry is replaced.
    EXPECT_EQ(Register(c, 8), S_OK_);
    EXPECT_EQ(c->RefCount(), 2u);
    // The counter is read after two registrations. Creating the node a second time would have
    // moved it past 3.
    EXPECT_EQ(graph->registry().nextDofId(), 3u);

    KinComponentRef found = {nullptr, 0};
    EXPECT_EQ(a->FindComponent(0x05010301, &found), S_OK_);
    EXPECT_EQ(found.target, &c->face);
    EXPECT_EQ(found.value, 8u);
    // FindComponent hands out a counted reference, and found still holds the one from the call
    // before. The failing call gives it back and clears the field, which is why the count below is
    // 2 without a Release here.
    EXPECT_EQ(a->FindComponent(0x0999, &found), kHrNotRegistered);
    EXPECT_EQ(found.target, nullptr);
    EXPECT_EQ(c->RefCount(), 2u);

    uint32_t count = 99;
    EXPECT_EQ(a->GetNodeDofCount(0x0999, &count), kHrNotRegistered);
    EXPECT_EQ(a->GetNodeDofCount(0x05010301, &count), S_OK_);
    EXPECT_EQ(count, 0u);  // no slot linked yet

    // Removing an unknown id succeeds and changes nothing, so the code does not tell whether an
    // entry existed.
    EXPECT_EQ(a->UnregisterComponent(0x0999), S_OK_);
    EXPECT_EQ(graph->GetNodeKind(0x05010301), kKinNodeKindKinematic);
    EXPECT_EQ(a->UnregisterComponent(0x05010301), S_OK_);
    EXPECT_EQ(graph->GetNodeKind(0x05010301), kKinNodeKindNone);
    EXPECT_EQ(c->RefCount(), 1u);
    EXPECT_EQ(config->ComponentCount(), 0u);
}

TEST_F(PhysicalConfigurationTest, NodesWithoutObjectIdAndTheirPoses) {
    // With object id 0 the graph assigns a node id of its own, while the component entry stays
    // under 0. FindComponent therefore takes 0, but ConnectNodes needs kFirstAutoNodeId.
    TrafoComponent* anonymous = Component(0);
    ASSERT_EQ(Register(anonymous), S_OK_);
    EXPECT_EQ(anonymous->core->nodeId(), kFirstAutoNodeId);
    KinComponentRef found = {nullptr, 0};
    EXPECT_EQ(a->FindComponent(0, &found), S_OK_);  // kept under the id it read
    found.target->Release();
    TrafoComponent* child = Component(0x0501030B);
    ASSERT_EQ(Register(child), S_OK_);
    ASSERT_EQ(a->ConnectNodes(kFirstAutoNodeId, 0x0501030B), S_OK_);
    // A node cannot be its own parent.
    EXPECT_EQ(a->ConnectNodes(0x0501030B, 0x0501030B), kGraphRefused);
    auto* parentCore = static_cast<graph_test::NDofCore<2>*>(anonymous->core.Get());
    Frame3x4 lifted = kIdentityFrame;
    lifted.t = {0.0, 0.0, 250.0};
    // The child adds no offset of its own, so lifting the parent by 250 must put the child at z =
    // 250.
    parentCore->poseNode().localPose = lifted;
    Frame3x4 pose = kIdentityFrame;
    EXPECT_EQ(a->GetKinematicNodePose(0x0501030B, &pose), S_OK_);
    EXPECT_EQ(pose.t.z, 250.0);
    Frame3x4 untouched = lifted;
    untouched.t.x = 9.0;
    // An unknown node also returns S_OK_ and leaves the pose as it was. A caller who needs to
    // notice this has to preset the pose.
    EXPECT_EQ(a->GetKinematicNodePose(0x0999, &untouched), S_OK_);
    EXPECT_EQ(untouched.t.x, 9.0);
}

TEST_F(PhysicalConfigurationTest, AFailingNodeLookupIsReturnedAndTheReferenceGiven) {
    TrafoComponent* c = Component(0x05010302);
    // The lookup's own code must come back unchanged, with neither an entry nor a reference left
    // behind.
    c->nodeResult = Hr(0x98110711u);
    EXPECT_EQ(Register(c), Hr(0x98110711u));
    EXPECT_EQ(c->RefCount(), 1u);
    EXPECT_EQ(config->ComponentCount(), 0u);
}

TEST_F(PhysicalConfigurationTest, DriveEntriesAndCouplings) {
    const AxisLinkValues v = {1, 2, 3, 4, 5};
    // Update changes an existing entry and refuses a missing one; Set creates it. After the
    // removal below, Update is refused again.
    EXPECT_EQ(a->UpdateAxisLinkEntry(0x0601, &v), kHrNoEntry);
    EXPECT_EQ(a->SetAxisLinkEntry(0x0601, &v), S_OK_);
    const AxisLinkValues w = {6, 7, 8, 9, 10};
    EXPECT_EQ(a->UpdateAxisLinkEntry(0x0601, &w), S_OK_);
    EXPECT_EQ(config->graph()->registry().FindAxisLinkEntry(0x0601)->d, 10.0);
    EXPECT_EQ(a->RemoveAxisLinkEntry(0x0601), S_OK_);
    EXPECT_EQ(a->UpdateAxisLinkEntry(0x0601, &w), kHrNoEntry);

    TrafoComponent* c = Component(0x05010303);
    ASSERT_EQ(Register(c), S_OK_);
    RtVector<RtSharedPtr<AxisLinkSlot>> slots;
    for (int i = 0; i < 2; ++i) slots.PushBack(config->graph()->registry().AllocateSlot());
    ASSERT_TRUE(config->graph()->registry().GetOrCreateDofLink(slots[0]->id, 1));
    AcsToDofDescription d = MakeAcsToDofDescription(kAcsDofCrank, 0x05010303, 0, 0);
    d.p[0] = 1.0;
    d.p[1] = 3.0;
    uint32_t id = 0;
    ASSERT_EQ(a->AddCoupling(&d, &id), S_OK_);
    EXPECT_EQ(id, kFirstCouplingId);
    // A set that fails its check is reported and leaves the model's.
    AcsToDofDescription bad = d;
    bad.p[0] = -1.0;
    EXPECT_EQ(a->ConfigureCoupling(id, &bad), kAcsDofRefused);
    EXPECT_EQ(config->graph()->registry().FindCoupling(id)->Params().p[0], 1.0);
    // An id without a coupling returns S_OK_ even with the parameters refused just above, so
    // success here does not mean that a set was checked or stored.
    EXPECT_EQ(a->ConfigureCoupling(4711, &bad), S_OK_);
    EXPECT_EQ(a->RemoveCoupling(id), S_OK_);
    EXPECT_EQ(a->AddDofLink(nullptr), E_POINTER_);
}

// Both components are registered, but the call names only the first. The second, still in PREOP,
// is enough to refuse the chain, and the factory is not reached.
TEST_F(PhysicalConfigurationTest, ChainsNeedOperationalComponentsAndAServer) {
    TrafoComponent* up = Component(0x05010304, kObjStateSafeop);
    TrafoComponent* low = Component(0x05010305, kObjStatePreop);
    ASSERT_EQ(Register(up), S_OK_);
    ASSERT_EQ(Register(low), S_OK_);
    KinChainMemberRef out = {nullptr, 0};
    EXPECT_EQ(b->CreateChain(0x05010304, 0, &out), kHrNotOperational);
    EXPECT_EQ(factory.chains, 0);
    // The refusal does not roll back: components already switched stay in OP.
    EXPECT_EQ(up->State(), kObjStateOp);  // switched before the refusal
    // SAFEOP is the state from which EnsureOp can go on to OP, so the next attempts get past the
    // components and reach the factory.
    ASSERT_EQ(low->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    factory.refuseActivation = true;
    EXPECT_EQ(b->CreateChain(0x05010304, 0, &out), kHrNoChain);
    EXPECT_EQ(out.member, nullptr);
    factory.refuseActivation = false;
    EXPECT_EQ(b->CreateChain(0x05010304, 0, &out), S_OK_);
    ASSERT_NE(out.member, nullptr);
    // The server passed along with the state change in SetUp is the one that reaches the factory.
    EXPECT_EQ(factory.lastServer, &server);
    out.member->Release();
    EXPECT_EQ(low->State(), kObjStateOp);
}

TEST_F(PhysicalConfigurationTest, GetOrCreateChainKeepsOneWrapperPerPath) {
    TrafoComponent* c = Component(0x05010306, kObjStateOp);
    c->hasChartType = true;
    c->chartType = 1541;
    ASSERT_EQ(Register(c), S_OK_);
    TrafoComponent* d = Component(0x05010307, kObjStateOp);
    ASSERT_EQ(Register(d), S_OK_);
    // Makes 0x..306 the parent of 0x..307, so the child's path runs through both nodes.
    ASSERT_EQ(a->ConnectNodes(0x05010306, 0x05010307), S_OK_);
    KinChainMemberRef first = {nullptr, 0};
    ASSERT_EQ(b->GetOrCreateChain(0x05010307, &first), S_OK_);
    ASSERT_EQ(first.member, &factory.wrappers[0]);
    EXPECT_EQ(factory.wrappers[0].chartTypes, std::vector<uint32_t>{kNoChartType});  // 0x..307 reads no type
    EXPECT_EQ(config->ChainWrapperCount(), 1u);
    // The same node again: the same wrapper.
    KinChainMemberRef again = {nullptr, 0};
    ASSERT_EQ(b->GetOrCreateChain(0x05010307, &again), S_OK_);
    // Both answers are counted although they are the same wrapper, so first and again are released
    // separately below.
    EXPECT_EQ(again.member, first.member);
    EXPECT_EQ(factory.chains, 1);
    // The parent lies on that path, but the path is not its own: the child's
    // chain would answer with the child's pose. It gets a chain of its own,
    // with its chart type.
    KinChainMemberRef parent = {nullptr, 0};
    ASSERT_EQ(b->GetOrCreateChain(0x05010306, &parent), S_OK_);
    EXPECT_EQ(parent.member, &factory.wrappers[1]);
    EXPECT_EQ(factory.chains, 2);
    EXPECT_EQ(factory.wrappers[1].chartTypes, std::vector<uint32_t>{1541});
    // A lookup by node still finds the first chain through it.
    KinChainMemberRef found = {nullptr, 0};
    EXPECT_EQ(b->FindChain(0x05010306, &found), S_OK_);
    EXPECT_EQ(found.member, first.member);
    // Unlike FindComponent, a failed FindChain leaves the argument alone. found still holds the
    // wrapper from the call before, and the Release below gives that one back.
    EXPECT_EQ(b->FindChain(0x0999, &found), kHrNoChain);
    found.member->Release();
    again.member->Release();
    first.member->Release();
    parent.member->Release();

    // Drops the configuration's own reference to the parent's wrapper; the test's was released
    // above.
    EXPECT_EQ(b->RemoveChainWrapper(factory.wrappers[1].chainId), S_OK_);
    EXPECT_EQ(config->ChainWrapperCount(), 1u);
    // SAFEOP to PREOP hands back the rest.
    ASSERT_EQ(config->SetObjState(kObjStateSafeop, &server, nullptr), S_OK_);
    ASSERT_EQ(config->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    EXPECT_EQ(config->ChainWrapperCount(), 0u);
}

TEST_F(PhysicalConfigurationTest, ARefusedChartTypeEmptiesTheAnswer) {
    TrafoComponent* c = Component(0x05010309, kObjStateOp);
    ASSERT_EQ(Register(c), S_OK_);
    // Set in advance on index 0, the first wrapper the factory will hand out.
    factory.wrappers[0].chartResult = Hr(0x98118153u);
    KinChainMemberRef out = {nullptr, 0};
    EXPECT_EQ(b->GetOrCreateChain(0x05010309, &out), Hr(0x98118153u));
    EXPECT_EQ(out.member, nullptr);
    // A wrapper that refuses its chart type is not kept. TearDown also checks that its reference
    // was returned.
    EXPECT_EQ(config->ChainWrapperCount(), 0u);
}

// A wrapper handed out in PREOP goes back at PREOP to INIT: a real one holds
// the configuration, and kept in the map neither would ever be destroyed.
TEST_F(PhysicalConfigurationTest, LeavingPreopHandsBackTheWrappers) {
    TrafoComponent* c = Component(0x0501030B, kObjStateOp);
    ASSERT_EQ(Register(c), S_OK_);
    KinChainMemberRef out = {nullptr, 0};
    ASSERT_EQ(b->GetOrCreateChain(0x0501030B, &out), S_OK_);
    // Once the caller's reference is gone, the remaining extra one is the configuration's, and the
    // switch to INIT has to return it.
    out.member->Release();
    EXPECT_EQ(config->ChainWrapperCount(), 1u);
    ASSERT_EQ(config->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
    EXPECT_EQ(config->ChainWrapperCount(), 0u);
    EXPECT_EQ(factory.wrappers[0].refs, 1);
}

// Going down releases the components; the graph lets go of their cores.
TEST_F(PhysicalConfigurationTest, LeavingPreopReleasesEverything) {
    TrafoComponent* c = Component(0x0501030A);
    ASSERT_EQ(Register(c), S_OK_);
    // This copy and the component's own pointer make up the use count of 2 expected below; a third
    // would be the graph's.
    RtSharedPtr<CTrafoCoreBase> core = c->core;
    ASSERT_EQ(config->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
    EXPECT_EQ(c->RefCount(), 1u);
    ASSERT_EQ(server.removed.size(), 1u);
    config->Release();
    // Gives TearDown a configuration to release. It stays in INIT, so no state change is attempted
    // on it.
    config = NewComObject<KyPhysicalConfiguration>();
    config->AddRef();
    // The graph died with its configuration although the core still held it.
    EXPECT_EQ(core.UseCount(), 2u);
    EXPECT_FALSE(core->GetPoseNode()->HasParentNode());
}

}  // namespace

namespace {

TEST(PrivatePhysicalConfiguration, ComesUpInPreopUnderTheReservedId) {
    // A non-null start value shows that the failing call overwrites the pointer, and does so
    // without releasing what was in it.
    IPhysConfigA* a = reinterpret_cast<IPhysConfigA*>(1);
    EXPECT_EQ(CreatePrivatePhysicalConfiguration(nullptr, &a), kHrNoObjectServer);
    EXPECT_EQ(a, nullptr);
    cm_test::CmServer server;
    ASSERT_EQ(CreatePrivatePhysicalConfiguration(&server, &a), S_OK_);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(server.added.size(), 1u);
    EXPECT_EQ(server.added[0], kPrivateConfigurationOid);
    IServedObject* served = nullptr;
    ASSERT_EQ(a->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&served)), S_OK_);
    uint32_t state = 0;
    EXPECT_EQ(served->GetObjState(&state), S_OK_);
    EXPECT_EQ(state, kObjStatePreop);
    EXPECT_EQ(served->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
    served->Release();
    // INIT does not destroy the object; the reference in a keeps it alive until the Release below.
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
    a->Release();
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    EXPECT_EQ(server.refs, 1);

    server.addResult = Hr(0x98110001u);
    // a still has the address of the destroyed object here, so the call must overwrite it without
    // using it. The server's refusal comes back unchanged, and the half-built configuration is
    // gone.
    EXPECT_EQ(CreatePrivatePhysicalConfiguration(&server, &a), Hr(0x98110001u));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    EXPECT_EQ(server.refs, 1);
}

}  // namespace
