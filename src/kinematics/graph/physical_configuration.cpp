/*
 * Lets components register with a configuration and obtain chains over its node graph, through
 * faces that share the object's reference count. Registration enters a component's core into the
 * graph and keeps the component in a map. A chain asked for by node makes the registered
 * components ready, is built on the graph, and is kept in a wrapper for the next request. Wrappers
 * hold the configuration in turn, so they are made only from PREOP upwards and given back on the
 * way down. The graph's server follows the object's state.
 */
#include "kinematics/graph/physical_configuration.h"

#include "runtime/component/cm_class_patterns.h"
#include "kinematics/base/trafo_core_base.h"

#include <atomic>

namespace {
namespace physical_configuration_detail {

// Raised in the constructor and lowered at the end of the destructor, so Live() still counts an
// object that is being destroyed.
std::atomic<int32_t> g_liveConfigurations{0};

// The object id a component reports through its served-object face; 0
// when it has none.
uint32_t ObjectIdOf(IComponentBase* component) {
    IServedObject* served = nullptr;
    if (component->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&served)) < 0 || served == nullptr)
        return 0;
    uint32_t oid = 0;
    if (served->GetObjectId(&oid) < 0) oid = 0;
    // Gives back the reference that QueryInterface added, leaving the component's count as it was
    // on entry.
    served->Release();
    return oid;
}

// The component's chart type parameter; kNoChartType when it cannot be read.
uint32_t ChartTypeOf(IComponentBase* component) {
    IServedObject* served = nullptr;
    if (component->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&served)) < 0 || served == nullptr)
        return kNoChartType;
    uint32_t type = kNoChartType;
    uint32_t length = sizeof(type);
    uint32_t read = 0;
    // length goes in as the room available and comes back as the size delivered. The value counts
    // only if that is still exactly the size of a uint32_t.
    if (served->GetObjPara(kPidChartType, &length, &read, 0) >= 0 && length == sizeof(read)) type = read;
    served->Release();
    return type;
}

// Erases the entry of the key and gives back the interface it held.
template <class Map, class Entry, class Interface>
void EraseReleasing(Map& map, uint32_t key, Interface* Entry::*field) {
    // The pointer is copied out and the entry erased before Release, since Release may run code
    // that comes back to this map. Such a call then finds the key gone and cannot release a second
    // time.
    auto* n = map.Find(key);
    if (n == nullptr) return;
    Interface* held = n->value.*field;
    map.Erase(key);
    if (held != nullptr) held->Release();
}

// On entry the member must be null or a reference the caller owns. It is null afterwards, so
// clearing twice releases once.
void ClearMember(KinChainMemberRef* ref) {
    if (ref->member != nullptr) ref->member->Release();
    ref->member = nullptr;
    ref->value = 0;
}

}  // namespace physical_configuration_detail
}  // namespace

// ---- faces ----

uint32_t PhysConfigIdFace::AddRef() { return owner_.AddRef(); }
// The faces are members of the owner and have no count of their own. A reference to one of them
// keeps the whole object alive, and the last Release ends both.
uint32_t PhysConfigIdFace::Release() { return owner_.Release(); }
HRESULT PhysConfigIdFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

// Enumerates a single id. Index 0 yields the category and becomes 1; a call with a nonzero index
// returns 1, which is not an error code, and writes nothing.
HRESULT PhysConfigIdFace::NextId(uint32_t* index, uint32_t* id) {
    if (index == nullptr || id == nullptr) return E_POINTER_;
    if (*index != 0) return 1;
    *id = kPhysicalConfigurationCategory;
    ++*index;
    return S_OK_;
}

uint32_t PhysConfigAFace::AddRef() { return owner_.AddRef(); }
uint32_t PhysConfigAFace::Release() { return owner_.Release(); }
HRESULT PhysConfigAFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

// The caller gets a shared handle, so the graph object can outlive the configuration, though the
// destructor empties it of nodes and chains.
HRESULT PhysConfigAFace::GetGraph(RtSharedPtr<CKinNodeGraph>* out) {
    if (out == nullptr) return E_POINTER_;
    *out = owner_.graph_;
    return S_OK_;
}

// Takes over the caller's reference in component.target. It is released here when GetCore fails,
// and otherwise ends up in components_, so the caller must not release it in either case.
HRESULT PhysConfigAFace::RegisterComponent(KinComponentRef component) {
    namespace d = physical_configuration_detail;
    IKinAxisLinkTarget* target = component.target;
    if (target == nullptr) return kHrNotRegistered;
    RtSharedPtr<ITrafoCore> core;
    const HRESULT code = target->GetCore(&core);
    if (code < 0) {
        target->Release();
        return code;
    }
    RtSharedPtr<CTrafoCoreBase> node;
    // Shares ownership with the core handle while pointing at the object that Access() returns.
    if (core) node = RtSharedPtr<CTrafoCoreBase>(core, &core->Access());
    const uint32_t oid = d::ObjectIdOf(target);
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    if (graph && node) {
        // The graph uses 0 for the world, so a component without an object id gets an automatic
        // node id instead.
        const uint32_t id = oid != 0 ? oid : graph->TakeNodeId();
        // A node already there stays as it is.
        if (graph->GetNodeKind(id) == kKinNodeKindNone) {
            node->AttachToGraph(graph, id);
            graph->AddKinematicNode(node, id);
        }
    }
    KyPhysicalConfiguration::Component& entry = owner_.components_.FindOrInsert(oid);
    IKinAxisLinkTarget* previous = entry.target;
    // The caller's reference becomes the entry's.
    entry.target = target;
    entry.value = component.value;
    // Released only after the entry holds the new pointer. If the same target is registered twice,
    // the entry's two references drop to one and the object stays alive.
    if (previous != nullptr) previous->Release();
    return code;
}

// An unknown id counts as success. The graph removes everything mounted on this node as well,
// while components_ loses only the entry of this id.
HRESULT PhysConfigAFace::UnregisterComponent(uint32_t oid) {
    if (owner_.components_.Find(oid) == nullptr) return S_OK_;
    physical_configuration_detail::EraseReleasing(owner_.components_, oid, &KyPhysicalConfiguration::Component::target);
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    graph->RemoveNodeRecursive(oid);
    return S_OK_;
}

HRESULT PhysConfigAFace::ConnectNodes(uint32_t parentId, uint32_t childId) {
    // The local handle keeps the graph alive until the call returns, whatever happens to the
    // owner's handle meanwhile. The methods below do the same.
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    return graph->ConnectNodes(parentId, childId);
}

HRESULT PhysConfigAFace::AddDofLink(AcsToDofDescription* d) {
    if (d == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    return graph->AddDofLink(*d);
}

HRESULT PhysConfigAFace::AddCoupling(AcsToDofDescription* d, uint32_t* couplingId) {
    if (d == nullptr || couplingId == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    return graph->AddCoupling(*d, couplingId);
}

HRESULT PhysConfigAFace::RemoveCoupling(uint32_t couplingId) {
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    return graph->registry().RemoveCoupling(couplingId);
}

// Changes only an entry that exists. The record is overwritten in place, so everyone sharing the
// entry sees the new values without fetching it again.
HRESULT PhysConfigAFace::UpdateAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) {
    if (v == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    RtSharedPtr<AxisLinkEntry> e = graph->registry().FindAxisLinkEntry(entryId);
    if (!e) return kHrNoEntry;
    *e = AxisLinkEntry{entryId, v->J1, v->J2, v->g, v->Fc, v->d};
    return S_OK_;
}

HRESULT PhysConfigAFace::ConfigureCoupling(uint32_t couplingId, const AcsToDofDescription* d) {
    if (d == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    return graph->registry().ConfigureCoupling(couplingId, *d);
}

// Unlike UpdateAxisLinkEntry, this makes a missing entry, so kHrNoEntry here means that the
// registry gave none.
HRESULT PhysConfigAFace::SetAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) {
    if (v == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    RtSharedPtr<AxisLinkEntry> e = graph->registry().GetOrCreateAxisLinkEntry(entryId);
    if (!e) return kHrNoEntry;
    *e = AxisLinkEntry{entryId, v->J1, v->J2, v->g, v->Fc, v->d};
    return S_OK_;
}

HRESULT PhysConfigAFace::RemoveAxisLinkEntry(uint32_t entryId) {
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    graph->registry().RemoveAxisLinkEntry(entryId);
    return S_OK_;
}

// The old reference is released before the search, so a miss leaves null and not the previous
// component. A hit carries a reference that the caller has to release.
HRESULT PhysConfigAFace::FindComponent(uint32_t oid, KinComponentRef* inout) {
    if (inout == nullptr) return E_POINTER_;
    if (inout->target != nullptr) inout->target->Release();
    inout->target = nullptr;
    inout->value = 0;
    auto* n = owner_.components_.Find(oid);
    if (n == nullptr) return kHrNotRegistered;
    inout->target = n->value.target;
    inout->value = n->value.value;
    if (inout->target != nullptr) inout->target->AddRef();
    return S_OK_;
}

HRESULT PhysConfigAFace::GetNodeDofCount(uint32_t nodeId, uint32_t* out) {
    if (out == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    // Node 0 has no kind but is let through, so for the world the registry's answer is returned.
    if (nodeId != 0 && graph->GetNodeKind(nodeId) == kKinNodeKindNone) return kHrNotRegistered;
    *out = graph->GetNodeDofCount(nodeId);
    return S_OK_;
}

// Writes the pose only for a kinematic node that has one. In the other cases the result is still
// S_OK_ and *out keeps its value, so the caller should fill it beforehand.
HRESULT PhysConfigAFace::GetKinematicNodePose(uint32_t nodeId, Frame3x4* out) {
    if (out == nullptr) return E_POINTER_;
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    if (graph->GetNodeKind(nodeId) != kKinNodeKindKinematic) return S_OK_;
    if (RtSharedPtr<CPoseNode> pose = graph->GetPoseNode(nodeId)) *out = pose->GetNodeGlobalPose();
    return S_OK_;
}

uint32_t PhysConfigBFace::AddRef() { return owner_.AddRef(); }
uint32_t PhysConfigBFace::Release() { return owner_.Release(); }
HRESULT PhysConfigBFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

// Looks for a kept wrapper that runs from this node to the world, and otherwise makes one, gives
// it the component's chart type and keeps it. Both ways the caller gets a reference besides the
// map's.
HRESULT PhysConfigBFace::GetOrCreateChain(uint32_t nodeId, KinChainMemberRef* inout) {
    namespace d = physical_configuration_detail;
    if (inout == nullptr) return E_POINTER_;
    if (owner_.State() < kObjStatePreop) {
        d::ClearMember(inout);
        return kHrNotOperational;
    }
    // Only the wrapper made for this node's own path to the world: another
    // node's chain through it would answer with that node's pose.
    for (auto p = owner_.chainWrappers_.First(); p.node; p = owner_.chainWrappers_.Next(p)) {
        IKinChainMember* member = p->value.member;
        if (member == nullptr || !member->ServesPath(nodeId, 0)) continue;
        // If inout already holds this same member, the clear cannot end it, because the map still
        // has its own reference.
        d::ClearMember(inout);
        member->AddRef();
        inout->member = member;
        inout->value = p->value.value;
        return S_OK_;
    }
    HRESULT code = CreateChain(nodeId, 0, inout);
    if (code < 0) return code;
    // Stays kNoChartType for a node without a registered component, such as a body, and is passed
    // to SetChartType all the same.
    uint32_t type = kNoChartType;
    if (auto* c = owner_.components_.Find(nodeId); c != nullptr && c->value.target != nullptr)
        type = d::ChartTypeOf(c->value.target);
    code = inout->member->SetChartType(type);
    if (code < 0) {
        // The wrapper is not in the map yet, so a refused type leaves nothing behind there.
        d::ClearMember(inout);
        return code;
    }
    // Wrappers are keyed by chain id, not node id, which is why the search above has to ask each
    // one. RemoveChainWrapper uses the same key.
    KyPhysicalConfiguration::Wrapper& entry = owner_.chainWrappers_.FindOrInsert(inout->member->GetChainId());
    IKinChainMember* previous = entry.member;
    inout->member->AddRef();
    entry.member = inout->member;
    entry.value = inout->value;
    if (previous != nullptr) previous->Release();
    return S_OK_;
}

// The wrapper made here is not entered in chainWrappers_; only GetOrCreateChain does that. A
// direct caller holds the reference alone, and ReleaseWrappers does not reach it.
HRESULT PhysConfigBFace::CreateChain(uint32_t fromNode, uint32_t toNode, KinChainMemberRef* inout) {
    namespace d = physical_configuration_detail;
    if (inout == nullptr) return E_POINTER_;
    d::ClearMember(inout);
    // Below PREOP nothing hands a wrapper back (SAFEOP to PREOP and PREOP to
    // INIT do): one made now would hold the configuration for ever.
    if (owner_.State() < kObjStatePreop) return kHrNotOperational;
    // Keeps the code of the last EnsureOp, which is also the result on success. If that component
    // answers 1, so does this method, so callers must test for negative codes and not for S_OK_.
    HRESULT last = S_OK_;
    for (auto p = owner_.components_.First(); p.node; p = owner_.components_.Next(p)) {
        if (p->value.target == nullptr) continue;
        last = p->value.target->EnsureOp();
        if (last < 0) return last;
    }
    RtSharedPtr<CKinNodeGraph> graph = owner_.graph_;
    IKinChainFactory* factory = graph->chainFactory();
    if (factory == nullptr) return kHrNoChain;
    RtSharedPtr<IKinGraphChain> chain = factory->CreateKinematicChain(graph, fromNode, toNode);
    // Without a server or a chain the member stays null, and the answer is kHrNoChain.
    if (owner_.Server() != nullptr && chain)
        inout->member = factory->CreateChainWrapper(chain, &owner_.a_, &owner_.b_, owner_.Server(),
                                                    owner_.ServerContext());
    return inout->member == nullptr ? kHrNoChain : last;
}

// Accepts the first kept wrapper whose chain contains the node, wherever its path begins or ends;
// GetOrCreateChain asks for the exact path. On a miss *out stays as it was.
HRESULT PhysConfigBFace::FindChain(uint32_t nodeId, KinChainMemberRef* out) {
    if (out == nullptr) return E_POINTER_;
    for (auto p = owner_.chainWrappers_.First(); p.node; p = owner_.chainWrappers_.Next(p)) {
        IKinChainMember* member = p->value.member;
        if (member == nullptr || !member->ContainsNode(nodeId)) continue;
        physical_configuration_detail::ClearMember(out);
        member->AddRef();
        out->member = member;
        out->value = p->value.value;
        return S_OK_;
    }
    return kHrNoChain;
}

// Gives up the map's reference only, so a wrapper held elsewhere lives on. An unknown id is no
// error.
HRESULT PhysConfigBFace::RemoveChainWrapper(uint32_t chainId) {
    physical_configuration_detail::EraseReleasing(owner_.chainWrappers_, chainId,
                                                  &KyPhysicalConfiguration::Wrapper::member);
    return S_OK_;
}

// ---- the object ----

KyPhysicalConfiguration::KyPhysicalConfiguration()
    : CCmObjectBase(ClassIdFrom(kPhysicalConfigurationClass)), ids_(*this), a_(*this), b_(*this),
      graph_(CreateKinNodeGraph()) {
    physical_configuration_detail::g_liveConfigurations.fetch_add(1);
}

KyPhysicalConfiguration::~KyPhysicalConfiguration() {
    // Wrappers were created with pointers to a_ and b_, so they are given back while those faces
    // still exist.
    ReleaseWrappers();
    ReleaseComponents();
    // Registered cores hold the graph as the graph holds them: the graph lets
    // go of its nodes and chains here, so neither outlives the other.
    graph_->RemoveAllChains();
    graph_->RemoveAllNodes();
    graph_->SetServer({nullptr, 0});
    graph_.Reset();
    physical_configuration_detail::g_liveConfigurations.fetch_sub(1);
}

int32_t KyPhysicalConfiguration::Live() { return physical_configuration_detail::g_liveConfigurations.load(); }

// Each branch adds a reference on the whole object. The cast matters because the pointer passes
// through void**, and the receiver will read it as exactly that interface.
HRESULT KyPhysicalConfiguration::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidIdEnumeration) {
        AddRef();
        *out = static_cast<IIdEnumeration*>(&ids_);
        return S_OK_;
    }
    if (iid == kIidPhysConfigA) {
        AddRef();
        *out = static_cast<IPhysConfigA*>(&a_);
        return S_OK_;
    }
    if (iid == kIidPhysConfigB) {
        AddRef();
        *out = static_cast<IPhysConfigB*>(&b_);
        return S_OK_;
    }
    return CCmObjectBase::QueryClassInterface(iid, out);
}

// The base step runs first because Server() and ServerContext() are read from it afterwards. If it
// fails, the graph keeps the server it had.
HRESULT KyPhysicalConfiguration::SetObjStateIP(IObjectServer* server, const InitParameterList* list) {
    const HRESULT hr = CCmObjectBase::SetObjStateIP(server, list);
    if (hr >= 0) graph_->SetServer({Server(), ServerContext()});
    return hr;
}

// Components stay registered in this step; only the wrappers go.
HRESULT KyPhysicalConfiguration::SetObjStateSP() {
    ReleaseWrappers();
    return S_OK_;
}

HRESULT KyPhysicalConfiguration::SetObjStatePI() {
    ReleaseWrappers();
    ReleaseComponents();
    // Cleared before the base step, so the graph does not keep a server that the object is about
    // to give up.
    graph_->SetServer({nullptr, 0});
    return CCmObjectBase::SetObjStatePI();
}

void KyPhysicalConfiguration::ReleaseComponents() {
    // Starts from First() again in each round, because a Release may change the map and an
    // iterator kept across it could be stale.
    while (components_.Count() != 0)
        physical_configuration_detail::EraseReleasing(components_, components_.First()->key, &Component::target);
}

void KyPhysicalConfiguration::ReleaseWrappers() {
    while (chainWrappers_.Count() != 0)
        physical_configuration_detail::EraseReleasing(chainWrappers_, chainWrappers_.First()->key, &Wrapper::member);
}

IComponentBase* CreatePhysicalConfiguration() { return CreateCmObject<KyPhysicalConfiguration>(); }

// Makes a configuration and takes it straight to PREOP, where chains can already be requested.
// *out is null after every failure that follows the pointer check.
HRESULT CreatePrivatePhysicalConfiguration(IObjectServer* server, IPhysConfigA** out) {
    if (out == nullptr) return E_POINTER_;
    *out = nullptr;
    if (server == nullptr) return kHrNoObjectServer;
    KyPhysicalConfiguration* config = NewComObject<KyPhysicalConfiguration>();
    if (config == nullptr) return kHrCreationFailed;
    // Taken before the state change, so that counting up and down during SetObjState cannot end
    // the object. On failure this same reference is given back.
    config->AddRef();
    config->SetObjectId(kPrivateConfigurationOid);
    const HRESULT hr = config->SetObjState(kObjStatePreop, server, nullptr);
    if (hr < 0) {
        config->Release();
        return hr;
    }
    // The caller's reference is the one taken above.
    *out = config->ConfigA();
    return S_OK_;
}
