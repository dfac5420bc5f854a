/*
 * Registers bodies and transformation cores under numeric ids, mounts them on each other through
 * the links of their pose nodes, and derives from those links the paths that chains evaluate. A
 * node has an entry in nodeKinds_, which decides how it may be looked up, and one in nodeObjects_,
 * which holds its handles. DOF calls go on to the registry, with NodeInfo supplying the core and
 * its axis view where the registry needs them. Changes reach the chains through a copied list,
 * from which most steps pick those whose stored path names the node. Nodes must be added before
 * they are connected.
 */
#include "kinematics/graph/kin_node_graph.h"

#include "geometry/3d/entity_3d.h"
#include "kinematics/base/trafo_core_base.h"

#include <cfloat>

namespace {
namespace kin_node_graph_detail {

// A plain pointer that is not owned here. CreateKinNodeGraph copies it into the new graph, so a
// later SetKinChainFactory does not reach graphs that exist already.
IKinChainFactory* g_chainFactory = nullptr;

// Compares addresses, not ids, with a linear search. The parent walks call it once per step, so
// their cost grows with the square of the mounting depth.
bool HasPose(const RtVector<const CPoseNode*>& seen, const CPoseNode* pose) {
    for (uint64_t i = 0; i < seen.Count(); ++i)
        if (seen[i] == pose) return true;
    return false;
}

// The chains as they stand: a chain step may change the map.
void SnapshotChains(const RtTreeMap<uint32_t, RtSharedPtr<IKinGraphChain>>& chains,
                    RtVector<RtSharedPtr<IKinGraphChain>>& out) {
    // The copied handles also keep each chain alive until the caller's list goes, even when a step
    // drops the chain from the map.
    for (auto p = chains.First(); p.node; p = chains.Next(p)) out.PushBack(p->value);
}

}  // namespace kin_node_graph_detail
}  // namespace

IKinChainFactory* GetKinChainFactory() { return kin_node_graph_detail::g_chainFactory; }
void SetKinChainFactory(IKinChainFactory* factory) { kin_node_graph_detail::g_chainFactory = factory; }

RtSharedPtr<CKinNodeGraph> CreateKinNodeGraph() {
    RtSharedPtr<CKinNodeGraph> graph = MakeShared<CKinNodeGraph>();
    graph->SetChainFactory(GetKinChainFactory());
    return graph;
}

CKinNodeGraph::CKinNodeGraph() : bodies_(CreateSharedCompositeBody3D()), registry_(MakeShared<CDofLinkRegistry>()) {}

CKinNodeGraph::~CKinNodeGraph() {
    // Nodes go first because their removal still calls the registry and the composite.
    RemoveAllNodes();
    RemoveAllChains();
    registry_->ClearRegistry();
    // RemoveAllNodes works from the keys of nodeKinds_. Any object left without a kind has its
    // pose reset here before the map drops its handle.
    for (auto p = nodeObjects_.First(); p.node; p = nodeObjects_.Next(p))
        if (p->value.pose) p->value.pose->ResetPose();
    nodeObjects_.ClearByErase();
}

// Id 0 asks for an automatic id: 16 on a new graph, then 17. The chosen id goes back only in
// body->nodeId, since the result is 0 both for a new node and for an id that already has a kind.
int32_t CKinNodeGraph::AddBodyNode(const RtSharedPtr<CPrimitive3D>& body, uint32_t nodeId) {
    if (!body) return kGraphRefused;
    if (nodeId == 0) nodeId = nextNodeId_++;
    if (nodeKinds_.Find(nodeId) != nullptr) return 0;
    body->nodeId = static_cast<int32_t>(nodeId);
    if (nodeObjects_.Find(nodeId) != nullptr) return 0;
    NodeObject& object = nodeObjects_.FindOrInsert(nodeId);
    // This handle shares the body's ownership but points at its CPoseNode part, so the pose cannot
    // go away while the entry holds it.
    object.pose = RtSharedPtr<CPoseNode>(body, static_cast<CPoseNode*>(body.Get()));
    object.body = body;
    nodeKinds_.FindOrInsert(nodeId) = kKinNodeKindBody;
    // 0 in bodyIndex_ stands for a body outside the composite. RemoveNodeRecursive relies on that
    // to skip RemoveChild.
    uint32_t child = 0;
    // A radius of DBL_MAX marks a body without bounds. It still becomes a node with a pose, but
    // stays out of the composite, whose bounds it would spoil.
    if (body->GetBoundingRadius() != DBL_MAX) {
        child = bodies_->AddEntity(RtSharedPtr<CGeometry3D>(body, static_cast<CGeometry3D*>(body.Get())));
        bodies_->UpdateBounds();
    }
    bodyIndex_.FindOrInsert(nodeId) = child;
    return 0;
}

// The core is told only its first DOF id and has to count on from there. If AllocateDof answers 7,
// 8 and 9 for a core with three DOFs, AssignDofIndices gets 7.
void CKinNodeGraph::AddKinematicNode(const RtSharedPtr<CTrafoCoreBase>& node, uint32_t nodeId) {
    if (!node) return;
    ITrafoDofSide* side = node->GetDofSide();
    const uint32_t n = side ? side->GetCount() : 0;
    // Used as it stands only when the core has no DOFs: the loop is then skipped and nothing is
    // allocated for the node.
    uint32_t first = registry_->nextDofId();
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t id = registry_->AllocateDof(nodeId);
        if (i == 0) first = id;
    }
    node->AssignDofIndices(first);
    if (nodeObjects_.Find(nodeId) != nullptr) return;
    NodeObject& object = nodeObjects_.FindOrInsert(nodeId);
    // A core may come without a pose node. It is registered all the same, but SetParentNode then
    // returns false for it as a child and its root path holds just its own id.
    if (CPoseNode* pose = node->GetPoseNode()) {
        pose->nodeId = static_cast<int32_t>(nodeId);
        object.pose = RtSharedPtr<CPoseNode>(node, pose);
    }
    object.core = node;
    nodeKinds_.FindOrInsert(nodeId) = kKinNodeKindKinematic;
}

// The refusals come before the first change, so a refused call leaves links and chains as they
// were. Id 0 passes the kind checks because the world needs no entry.
int32_t CKinNodeGraph::ConnectNodes(uint32_t parentId, uint32_t childId) {
    if (parentId == childId) return kGraphRefused;
    if (parentId != 0 && nodeKinds_.Find(parentId) == nullptr) return kGraphRefused;
    if (childId != 0 && nodeKinds_.Find(childId) == nullptr) return kGraphRefused;
    RtSharedPtr<CTrafoCoreBase> parent = GetKinematicNode(parentId);
    RtSharedPtr<CTrafoCoreBase> child = GetKinematicNode(childId);
    if (parent && child) {
        // The child's side is asked whether it accepts the parent's. The check applies only
        // between two kinematic nodes that both offer the interface; a body on a core is mounted
        // without it.
        const IKinNodeCompatibility* a = parent->GetCompatibility();
        const IKinNodeCompatibility* b = child->GetCompatibility();
        if (a != nullptr && b != nullptr && !b->Accepts(*a)) return kGraphRefused;
    }
    (void)SetParentNode(parentId, childId);
    // Chains store their path, so a new mounting does not show in them by itself. Those whose
    // stored path names the child are built again between the same two end nodes.
    RtVector<RtSharedPtr<IKinGraphChain>> chains;
    kin_node_graph_detail::SnapshotChains(chains_, chains);
    for (uint64_t i = 0; i < chains.Count(); ++i)
        if (PathHasNode(*chains[i], childId))
            (void)chains[i]->BuildChainPath(chains[i]->GetFromNode(), chains[i]->GetToNode());
    return 0;
}

// True means that both ids could be resolved, not that the link was made. False means an unknown
// child, a child without a pose, an unknown parent or twice the same id.
bool CKinNodeGraph::SetParentNode(uint32_t parentId, uint32_t childId) {
    if (parentId == childId) return false;
    auto* child = nodeObjects_.Find(childId);
    if (child == nullptr || !child->value.pose) return false;
    if (auto* parent = nodeObjects_.Find(parentId)) {
        // Refused without error when the child is an ancestor of the parent.
        (void)CPoseNode::AttachChild(parent->value.pose, child->value.pose);
        return true;
    }
    // Reached only when no object is registered under the parent id. Mounting on the world means
    // having no parent link, so the child becomes a root.
    if (parentId == kWorldNodeId) {
        child->value.pose->UnlinkFromParent();
        return true;
    }
    return false;
}

uint32_t CKinNodeGraph::GetNodeKind(uint32_t nodeId) {
    auto* n = nodeKinds_.Find(nodeId);
    return n ? n->value : kKinNodeKindNone;
}

// The kind is checked first, so a node that RemoveNodeRecursive is taking out is already absent
// here although its object is still in the map.
RtSharedPtr<CTrafoCoreBase> CKinNodeGraph::GetKinematicNode(uint32_t nodeId) {
    auto* kind = nodeKinds_.Find(nodeId);
    if (kind == nullptr || kind->value != kKinNodeKindKinematic) return {};
    auto* n = nodeObjects_.Find(nodeId);
    return n ? n->value.core : RtSharedPtr<CTrafoCoreBase>();
}

RtSharedPtr<CPrimitive3D> CKinNodeGraph::GetBodyNode(uint32_t nodeId) const {
    auto* kind = nodeKinds_.Find(nodeId);
    if (kind == nullptr || kind->value != kKinNodeKindBody) return {};
    auto* n = nodeObjects_.Find(nodeId);
    return n ? n->value.body : RtSharedPtr<CPrimitive3D>();
}

// Asks nodeObjects_ alone, unlike the lookups by kind. The removal code depends on this, as it
// needs poses after the kinds are erased.
RtSharedPtr<CPoseNode> CKinNodeGraph::GetPoseNode(uint32_t nodeId) const {
    auto* n = nodeObjects_.Find(nodeId);
    return n ? n->value.pose : RtSharedPtr<CPoseNode>();
}

RtSharedPtr<IKinChainElement> CKinNodeGraph::GetChainElement(uint32_t nodeId) {
    if (chainFactory_ == nullptr) return {};
    if (RtSharedPtr<CTrafoCoreBase> core = GetKinematicNode(nodeId)) return chainFactory_->MakeTrafoElement(core);
    if (RtSharedPtr<CPrimitive3D> body = GetBodyNode(nodeId)) return chainFactory_->MakeBodyElement(body);
    return {};
}

// Takes the node out together with everything mounted on it. The kind is erased before the
// descent, so coming back to the same id returns at once and a ring of links cannot recurse for
// ever.
void CKinNodeGraph::RemoveNodeRecursive(uint32_t nodeId) {
    if (nodeKinds_.Find(nodeId) == nullptr) return;
    RtSharedPtr<CPoseNode> pose = GetPoseNode(nodeId);
    nodeKinds_.Erase(nodeId);
    registry_->RemoveNodeDofs(nodeId);
    if (auto* b = bodyIndex_.Find(nodeId)) {
        if (b->value != 0) bodies_->RemoveChild(b->value);
        bodyIndex_.Erase(nodeId);
    }
    if (pose) {
        // The children are copied as strong handles first, because removing a child resets its
        // pose and may change the list being walked.
        RtVector<RtSharedPtr<CPoseNode>> children;
        for (uint64_t i = 0; i < pose->childLinks.Count(); ++i)
            if (RtSharedPtr<CPoseNode> c = pose->childLinks[i].Lock()) children.PushBack(c);
        for (uint64_t i = 0; i < children.Count(); ++i) {
            // The value field names the child; it counts only while it is that node's.
            const uint32_t id = static_cast<uint32_t>(children[i]->nodeId);
            if (GetPoseNode(id).Get() == children[i].Get()) RemoveNodeRecursive(id);
        }
    }
    EraseObjectTree(nodeId);
}

// Children are found here by pose address, so this also reaches one whose nodeId field names
// something else and which the descent in RemoveNodeRecursive passed over. Only nodeObjects_ is
// erased.
void CKinNodeGraph::EraseObjectTree(uint32_t nodeId) {
    RtSharedPtr<CPoseNode> pose = GetPoseNode(nodeId);
    if (pose) {
        // Counting down keeps the remaining indexes usable when the erased child drops out of the
        // list.
        for (uint64_t i = pose->childLinks.Count(); i-- > 0;) {
            RtSharedPtr<CPoseNode> c = pose->childLinks[i].Lock();
            // An expired link must not be searched for: a null pointer would match the first node
            // stored without a pose and erase that one.
            const uint32_t id = c ? FindNodeIdOfObject(c.Get()) : kNodePathNotRegistered;
            if (id != kNodePathNotRegistered) EraseObjectTree(id);
        }
        pose->ResetPose();
    }
    nodeObjects_.Erase(nodeId);
}

// The ids are copied because removal erases from the map. Ids that went as children of an earlier
// one are still in the list and are ignored by RemoveNodeRecursive. Numbering starts again at 16,
// so an automatic id kept from before may later name another node.
void CKinNodeGraph::RemoveAllNodes() {
    nextNodeId_ = kFirstAutoNodeId;
    RtVector<uint32_t> ids;
    for (auto p = nodeKinds_.First(); p.node; p = nodeKinds_.Next(p)) ids.PushBack(p->key);
    for (uint64_t i = 0; i < ids.Count(); ++i) RemoveNodeRecursive(ids[i]);
}

uint32_t CKinNodeGraph::FindNodeIdOfObject(const CPoseNode* pose) const {
    for (auto p = nodeObjects_.First(); p.node; p = nodeObjects_.Next(p))
        if (p->value.pose.Get() == pose) return p->key;
    return kNodePathNotRegistered;
}

// A node without a pose is valid, being its own root. With 20 mounted on 21 and 21 on 20, the walk
// sees 20, 21 and 20 again, and answers false.
bool CKinNodeGraph::IsValidNode(uint32_t nodeId) const {
    if (nodeId == kWorldNodeId) return true;
    RtSharedPtr<CPoseNode> pose = GetPoseNode(nodeId);
    if (nodeObjects_.Find(nodeId) == nullptr) return false;
    // A cycle in the parent links would never reach a root.
    RtVector<const CPoseNode*> seen;
    for (RtSharedPtr<CPoseNode> up = pose; up; up = up->parentLink.Lock()) {
        if (kin_node_graph_detail::HasPose(seen, up.Get())) return false;
        seen.PushBack(up.Get());
    }
    return true;
}

// Collects upwards and then reverses. With 5 mounted on 7 and 7 on 9, the list is 5, 7, 9 before
// the reversal and 9, 7, 5 after it.
void CKinNodeGraph::GetRootPath(uint32_t nodeId, RtVector<uint32_t>& out) const {
    out.Clear();
    auto* n = nodeObjects_.Find(nodeId);
    if (n == nullptr) return;
    out.PushBack(nodeId);
    RtVector<const CPoseNode*> seen;
    if (n->value.pose) seen.PushBack(n->value.pose.Get());
    for (RtSharedPtr<CPoseNode> up = n->value.pose ? n->value.pose->parentLink.Lock() : RtSharedPtr<CPoseNode>(); up;
         up = up->parentLink.Lock()) {
        if (kin_node_graph_detail::HasPose(seen, up.Get())) break;
        seen.PushBack(up.Get());
        // An ancestor that is not in the map is entered as kNodePathNotRegistered, so the list
        // keeps its place in the depth.
        out.PushBack(FindNodeIdOfObject(up.Get()));
    }
    // j is one past the right-hand element, and a single entry ends the loop at once.
    for (uint64_t i = 0, j = out.Count(); i + 1 < j; ++i, --j) {
        const uint32_t t = out[i];
        out[i] = out[j - 1];
        out[j - 1] = t;
    }
}

// Drops the common beginning of both root paths. For end 9, 7, 5 and start 9, 7, 6 two entries
// match, leaving 6 as the way up and 5 as the way down; the shared node 7 is not an entry. Equal
// ids give a path without entries, an invalid id gives an empty handle. With no object under id 0,
// the world's root path is empty, so the whole start path is the way up.
RtSharedPtr<NodePath> CKinNodeGraph::FindNodePath(uint32_t endId, uint32_t startId) const {
    if (!IsValidNode(endId) || !IsValidNode(startId)) return {};
    RtVector<uint32_t> p;
    RtVector<uint32_t> q;
    GetRootPath(endId, p);
    GetRootPath(startId, q);
    uint64_t i = 0;
    while (i < p.Count() && i < q.Count() && p[i] == q[i]) ++i;
    RtSharedPtr<NodePath> path = MakeShared<NodePath>();
    path->upCount = static_cast<uint32_t>(q.Count() - i);
    // Runs backwards, so the entries begin at the start node and read in walking order.
    for (uint64_t k = q.Count(); k-- > i;) path->entries.PushBack({q[k], GetPoseNode(q[k]), kNodePathUp});
    path->downCount = static_cast<uint32_t>(p.Count() - i);
    for (uint64_t k = i; k < p.Count(); ++k) path->entries.PushBack({p[k], GetPoseNode(p[k]), kNodePathDown});
    return path;
}

uint32_t CKinNodeGraph::GetBodyIndex(uint32_t nodeId) const {
    auto* n = bodyIndex_.Find(nodeId);
    return n ? n->value : 0;
}

uint32_t CKinNodeGraph::AddChain(const RtSharedPtr<IKinGraphChain>& chain) {
    const uint32_t id = nextChainId_++;
    chains_.FindOrInsert(id) = chain;
    return id;
}

RtSharedPtr<IKinGraphChain> CKinNodeGraph::FindChainById(uint32_t chainId) const {
    auto* n = chains_.Find(chainId);
    return n ? n->value : RtSharedPtr<IKinGraphChain>();
}

void CKinNodeGraph::RemoveAllChains() {
    nextChainId_ = kFirstChainId;
    RtVector<uint32_t> ids;
    for (auto p = chains_.First(); p.node; p = chains_.Next(p)) ids.PushBack(p->key);
    for (uint64_t i = 0; i < ids.Count(); ++i) {
        // The handle is taken before the erase so that the chain outlives its map entry, and the
        // entry is gone before DetachChain, which may itself ask for its removal. The handle is
        // empty if an earlier detach removed this chain.
        RtSharedPtr<IKinGraphChain> chain = FindChainById(ids[i]);
        chains_.Erase(ids[i]);
        if (chain) chain->DetachChain();
    }
}

// A chain without a path matches no node. Ancestors shared by both ends are not in a path from
// FindNodePath, so they do not match either.
bool CKinNodeGraph::PathHasNode(const IKinGraphChain& chain, uint32_t nodeId) {
    const NodePath* path = chain.GetNodePath();
    if (path == nullptr) return false;
    for (uint64_t i = 0; i < path->entries.Count(); ++i)
        if (path->entries[i].nodeId == nodeId) return true;
    return false;
}

void CKinNodeGraph::RefreshChainsWithNode(uint32_t nodeId) {
    RtVector<RtSharedPtr<IKinGraphChain>> chains;
    kin_node_graph_detail::SnapshotChains(chains_, chains);
    for (uint64_t i = 0; i < chains.Count(); ++i)
        if (PathHasNode(*chains[i], nodeId)) (void)chains[i]->RefreshChainCoupling();
}

void CKinNodeGraph::RecomputeChainsWithNode(uint32_t nodeId) {
    RtVector<RtSharedPtr<IKinGraphChain>> chains;
    kin_node_graph_detail::SnapshotChains(chains_, chains);
    for (uint64_t i = 0; i < chains.Count(); ++i)
        if (PathHasNode(*chains[i], nodeId)) {
            chains[i]->AdoptKinematicConfigRecord();
            chains[i]->RecomputeHeldFrameState();
        }
}

int32_t CKinNodeGraph::RebuildChainsWithNode(uint32_t nodeId) {
    RtVector<RtSharedPtr<IKinGraphChain>> chains;
    kin_node_graph_detail::SnapshotChains(chains_, chains);
    for (uint64_t i = 0; i < chains.Count(); ++i) {
        // Stands before the path test, so every chain in the list gets it. The path, context and
        // chart steps follow only for chains that contain the node.
        chains[i]->RecomputeHeldFrameState();
        if (!PathHasNode(*chains[i], nodeId)) continue;
        chains[i]->FinalizeChainPath();
        chains[i]->LayoutChainContext();
        chains[i]->BuildChainChart();
    }
    // A chart the chain's type cannot make was refused when the type was set.
    return 0;
}

// There is no path test here: every chain gets the id and deals with it itself.
void CKinNodeGraph::NotifyChainsNodeChanged(uint32_t nodeId) {
    RtVector<RtSharedPtr<IKinGraphChain>> chains;
    kin_node_graph_detail::SnapshotChains(chains_, chains);
    for (uint64_t i = 0; i < chains.Count(); ++i) chains[i]->UnfixElementsForNode(nodeId);
}

int32_t CKinNodeGraph::RefreshNodeChains(uint32_t nodeId) {
    RefreshChainsWithNode(nodeId);
    return 0;
}

// Gives plain pointers without a reference, to be used only while the graph still holds the node.
// Both are null for a body or an unknown id.
DofLinkNodeInfo CKinNodeGraph::NodeInfo(uint32_t nodeId) const {
    DofLinkNodeInfo info = {nullptr, nullptr};
    auto* kind = nodeKinds_.Find(nodeId);
    if (kind == nullptr || kind->value != kKinNodeKindKinematic) return info;
    auto* n = nodeObjects_.Find(nodeId);
    if (n == nullptr) return info;
    info.node = n->value.core.Get();
    if (info.node != nullptr) info.acsView = info.node->GetAcsView();
    return info;
}

uint32_t CKinNodeGraph::GetNodeDofCount(uint32_t nodeId) {
    return registry_->GetNodeDofCount(nodeId, NodeInfo(nodeId));
}

void CKinNodeGraph::CopyNodeDofJets(uint32_t nodeId, CoordinateJet* buffer) {
    registry_->CopyNodeDofJets(nodeId, buffer);
}

CoordinateJet CKinNodeGraph::GetNodeDofJet(uint32_t nodeId, uint32_t index) {
    return registry_->GetNodeDofJet(nodeId, index);
}

double CKinNodeGraph::GetNodeDofPosition(uint32_t nodeId, uint32_t index) {
    return registry_->GetNodeDofPosition(nodeId, index);
}

int32_t CKinNodeGraph::SetNodeDofJets(uint32_t nodeId, const CoordinateJet* jets, uint32_t count) {
    return registry_->SetNodeDofJets(nodeId, jets, count);
}

void CKinNodeGraph::UnregisterNodeDofs(uint32_t nodeId) { (void)registry_->UnregisterNodeDofs(NodeInfo(nodeId)); }

int32_t CKinNodeGraph::BuildChainCoupling(uint32_t nodeId, AcsDofCoupling& coupling) {
    return BuildChainCoupling(&nodeId, 1, coupling);
}

// infos runs parallel to nodeIds. An unknown id adds a pair of null pointers instead of being
// skipped, so that entry i still belongs to nodeIds[i].
int32_t CKinNodeGraph::BuildChainCoupling(const uint32_t* nodeIds, uint32_t count, AcsDofCoupling& coupling) {
    RtVector<DofLinkNodeInfo> infos;
    for (uint32_t i = 0; i < count; ++i) infos.PushBack(NodeInfo(nodeIds[i]));
    return registry_->BuildChainCoupling(nodeIds, infos.Data(), count, coupling);
}

int32_t CKinNodeGraph::AddDofLink(AcsToDofDescription& d) { return registry_->AddDofLink(d, NodeInfo(d.nodeId)); }

int32_t CKinNodeGraph::AddCoupling(AcsToDofDescription& d, uint32_t* outId) {
    return registry_->AddCoupling(d, NodeInfo(d.nodeId), outId);
}

// Turns the record into a linear description with the record's value as its ratio. The description
// is local, so anything written back into it is lost to the caller.
int32_t CKinNodeGraph::RegisterLinkRecord(const KinLinkRecord& record) {
    if (record.kind != kKinLinkRecordKindDofLink) return kGraphRefused;
    AcsToDofDescription d = MakeAcsToDofDescription(kAcsDofLinear, record.nodeId, record.link, record.dofIndex);
    d.ratio = record.value;
    return AddDofLink(d);
}

int32_t CKinNodeGraph::BindNodeDofToLink(uint32_t nodeId, uint32_t index, uint32_t entryId) {
    return registry_->BindNodeDofToLink(nodeId, index, entryId);
}

int32_t CKinNodeGraph::UnbindNodeDof(uint32_t nodeId, uint32_t index) {
    return registry_->UnbindNodeDof(nodeId, index);
}
