/*
 * Keeps the graph's DOFs, slots and the links between them in ordered maps, and caches for each
 * node the list of slots its DOFs reach. Changes to links go through GetOrCreateDofLink, UnbindDof
 * or RemoveDofLinksOfSlot, which also keep each slot's user counts and rebuild the cached lists;
 * the jet readers and the writer then work from those lists alone. The lists hold plain pointers
 * into slots that the slot map owns, so links must go and lists be rebuilt before a slot is
 * erased. Couplings put a model's output slot between a DOF and its input slots, and
 * BuildChainCoupling gathers all of this into one record for a chain of nodes.
 */
#include "kinematics/graph/dof_link_registry.h"

#include "kinematics/base/trafo_core_base.h"
#include "runtime/services/fatal.h"
#include "runtime/util/no_value.h"

#include <algorithm>

namespace {
namespace dof_link_registry_detail {

// The first entry whose key is not below `key`; null when none.
template <class Map>
typename Map::Node* LowerBound(const Map& map, uint64_t key) {
    typename Map::Node* best = nullptr;
    for (typename Map::Node* h = map.Root(); h != nullptr;) {
        if (h->key < key) {
            h = h->right;
        } else {
            // This entry qualifies, but a smaller one may still lie to its left. With keys 10, 20,
            // 30, root 20 and key 15, 20 is remembered, 10 is too small, the search runs out to
            // the right of 10, and 20 is returned.
            best = h;
            h = h->left;
        }
    }
    return best;
}

bool Contains(const RtVector<uint32_t>& v, uint32_t id) {
    for (uint64_t i = 0; i < v.Count(); ++i)
        if (v[i] == id) return true;
    return false;
}

// A NaN passes every bound unchanged.
double ClampSymmetric(double value, double limit) {
    if (value > limit) return limit;
    if (value < -limit) return -limit;
    return value;
}

}  // namespace dof_link_registry_detail
}  // namespace

AcsToDofDescription MakeAcsToDofDescription(int32_t kind, uint32_t nodeId, uint32_t acsIndexA, uint32_t dofIndex) {
    AcsToDofDescription d;
    InitAcsDofParams(d, kind);
    d.nodeId = nodeId;
    d.acsIndexA = acsIndexA;
    // This value lies beyond any list of linked slots, so ResolveAcsToDofDescription turns it into
    // slotB 0, meaning no second slot.
    d.acsIndexB = kAcsDofIndexNone;
    d.dofIndex = dofIndex;
    if (kind == kAcsDofLinear) d.ratio = 1.0;
    return d;
}

CDofLinkRegistry::CDofLinkRegistry() = default;

CDofLinkRegistry::~CDofLinkRegistry() { ClearRegistry(); }

RtSharedPtr<AxisLinkSlot> CDofLinkRegistry::AllocateSlot() {
    RtSharedPtr<AxisLinkSlot> slot = MakeShared<AxisLinkSlot>();
    // Ids start at 1, which leaves 0 free to mean no slot. A new slot has no links yet, so no
    // node's cached list needs rebuilding.
    slot->id = nextSlotId_++;
    slots_.FindOrInsert(slot->id) = slot;
    return slot;
}

RtSharedPtr<AxisLinkSlot> CDofLinkRegistry::FindSlot(uint32_t slotId) const {
    auto* n = slots_.Find(slotId);
    return n ? n->value : RtSharedPtr<AxisLinkSlot>();
}

uint32_t CDofLinkRegistry::AllocateDof(uint32_t nodeId) {
    const uint32_t id = nextDofId_++;
    dofOwners_.FindOrInsert(id) = nodeId;
    return id;
}

// Answers 0 for a DOF that was never numbered or has been removed.
uint32_t CDofLinkRegistry::GetDofOwner(uint32_t dofId) const {
    auto* n = dofOwners_.Find(dofId);
    return n ? n->value : 0;
}

// Walks the whole owner map, so the cost grows with all DOFs of the graph. The ids come out
// ascending, and that order decides the order of a node's linked slots.
void CDofLinkRegistry::GetNodeDofs(uint32_t nodeId, RtVector<uint32_t>& out) const {
    out.Clear();
    for (auto p = dofOwners_.First(); p.node; p = dofOwners_.Next(p))
        if (p->value == nodeId) out.PushBack(p->key);
}

void CDofLinkRegistry::GetNodesDofs(const uint32_t* nodeIds, uint32_t count, RtVector<uint32_t>& out) const {
    out.Clear();
    RtVector<uint32_t> one;
    for (uint32_t i = 0; i < count; ++i) {
        GetNodeDofs(nodeIds[i], one);
        for (uint64_t k = 0; k < one.Count(); ++k) out.PushBack(one[k]);
    }
}

void CDofLinkRegistry::ResolveLinkedSlots(const uint32_t* dofIds, uint32_t count, RtVector<uint32_t>& out) const {
    namespace d = dof_link_registry_detail;
    out.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The DOF id fills the key's high word, so all links of one DOF lie side by side, ordered
        // by slot. For DOF 3 the search starts at 0x300000000, and its link to slot 5 has the key
        // 0x300000005.
        const uint64_t first = LinkKey(0, dofIds[i]);
        for (auto* n = d::LowerBound(dofLinks_, first); n != nullptr;) {
            if ((n->key >> 32) != dofIds[i]) break;
            const uint32_t slot = static_cast<uint32_t>(n->key & 0xFFFFFFFFu);
            // The first DOF that reaches a slot fixes its place. If DOF 3 has slots 2 and 5 and
            // DOF 4 has slots 1 and 5, the result is 2, 5, 1, which is not sorted overall.
            if (!d::Contains(out, slot)) out.PushBack(slot);
            n = dofLinks_.Next({n, &dofLinks_}).node;
        }
    }
}

RtSharedPtr<DofSlotLink> CDofLinkRegistry::FindDofLink(uint32_t slotId, uint32_t dofId) const {
    auto* n = dofLinks_.Find(LinkKey(slotId, dofId));
    return n ? n->value : RtSharedPtr<DofSlotLink>();
}

// An existing link is returned with its ratio and unit factor untouched. A new one needs both a
// known slot and a numbered DOF; otherwise the result is empty and nothing is entered. Callers set
// the factors on the returned link, which is shared with the map.
RtSharedPtr<DofSlotLink> CDofLinkRegistry::GetOrCreateDofLink(uint32_t slotId, uint32_t dofId) {
    const uint64_t key = LinkKey(slotId, dofId);
    if (auto* n = dofLinks_.Find(key)) return n->value;
    auto* slot = slots_.Find(slotId);
    auto* owner = dofOwners_.Find(dofId);
    if (slot == nullptr || owner == nullptr) return {};
    RtSharedPtr<DofSlotLink> link = MakeShared<DofSlotLink>();
    link->slotId = slotId;
    link->dofId = dofId;
    dofLinks_.FindOrInsert(key) = link;
    // The count is per node, not per DOF: two DOFs of one node linked to the same slot give 2, so
    // unbinding one of them keeps the node among the slot's users.
    ++slot->value->users.FindOrInsert(owner->value);
    // The new link may add a slot to the node's list, so the list is rebuilt before anyone reads
    // through it.
    ResolveNode(owner->value);
    return link;
}

// Removes all links of one DOF and lowers the user counts of their slots. The DOF keeps its id and
// owner, so it can be linked again afterwards, as AddCoupling does.
void CDofLinkRegistry::UnbindDof(uint32_t dofId) {
    namespace d = dof_link_registry_detail;
    // A DOF the registry never numbered (an unnumbered descriptor) has no
    // links and is not entered.
    auto* owner = dofOwners_.Find(dofId);
    if (owner == nullptr) return;
    const uint32_t node = owner->value;
    // Keys first: an erase may move the entries of other keys between nodes.
    RtVector<uint64_t> keys;
    for (auto* n = d::LowerBound(dofLinks_, LinkKey(0, dofId)); n != nullptr && (n->key >> 32) == dofId;
         n = dofLinks_.Next({n, &dofLinks_}).node)
        keys.PushBack(n->key);
    for (uint64_t i = 0; i < keys.Count(); ++i) {
        const uint32_t slotId = static_cast<uint32_t>(keys[i] & 0xFFFFFFFFu);
        if (auto* slot = slots_.Find(slotId)) {
            auto* users = slot->value->users.Find(node);
            if (users != nullptr && --users->value == 0) slot->value->users.Erase(node);
        }
        dofLinks_.Erase(keys[i]);
    }
    ResolveNode(node);
}

void CDofLinkRegistry::RemoveNodeDofs(uint32_t nodeId) {
    RtVector<uint32_t> dofs;
    GetNodeDofs(nodeId, dofs);
    for (uint64_t i = 0; i < dofs.Count(); ++i) {
        // Unbinding looks up the DOF's owner, so it has to come before the owner entry is erased;
        // the other way round the links would stay behind.
        UnbindDof(dofs[i]);
        dofOwners_.Erase(dofs[i]);
    }
    resolved_.Erase(nodeId);
}

void CDofLinkRegistry::RemoveDofLinksOfSlot(uint32_t slotId) {
    RtVector<uint64_t> keys;
    // Keys are ordered by DOF first, so the links of one slot are scattered and the whole map is
    // searched. Keys are collected before erasing, since an erase may move entries under the
    // iteration.
    for (auto p = dofLinks_.First(); p.node; p = dofLinks_.Next(p))
        if (p->value->slotId == slotId) keys.PushBack(p->key);
    for (uint64_t i = 0; i < keys.Count(); ++i) {
        const uint32_t node = GetDofOwner(static_cast<uint32_t>(keys[i] >> 32));
        if (auto* slot = slots_.Find(slotId)) {
            auto* users = slot->value->users.Find(node);
            if (users != nullptr && --users->value == 0) slot->value->users.Erase(node);
        }
        dofLinks_.Erase(keys[i]);
    }
    // Links of several nodes may have gone, so all lists are rebuilt. After this no list points at
    // the slot any more, and RemoveCoupling relies on that when it erases it.
    ResolveAll();
}

// Rebuilds the cached slot list of one node from its DOFs and their links. A node without DOFs
// loses its entry; one with DOFs but no links keeps an empty list.
void CDofLinkRegistry::ResolveNode(uint32_t nodeId) {
    RtVector<uint32_t> dofs;
    GetNodeDofs(nodeId, dofs);
    if (dofs.Count() == 0) {
        resolved_.Erase(nodeId);
        return;
    }
    RtVector<uint32_t> linked;
    ResolveLinkedSlots(dofs.Data(), static_cast<uint32_t>(dofs.Count()), linked);
    NodeSlots& entry = resolved_.FindOrInsert(nodeId);
    entry.slots.Clear();
    for (uint64_t i = 0; i < linked.Count(); ++i) {
        auto* slot = slots_.Find(linked[i]);
        // A link outlives its slot only through a fault in this registry.
        if (slot == nullptr) KyRaise(kRaiseBadIndex, kRaiseNonContinuable, 0, nullptr);
        // A plain pointer without a reference: it stays usable as long as slots_ holds the slot.
        entry.slots.PushBack(slot->value.Get());
    }
}

void CDofLinkRegistry::ResolveAll() {
    RtVector<uint32_t> nodes;
    for (auto p = dofOwners_.First(); p.node; p = dofOwners_.Next(p))
        if (!dof_link_registry_detail::Contains(nodes, p->value)) nodes.PushBack(p->value);
    // Nodes that have a cached list but no DOFs left are included, so that ResolveNode drops their
    // entries. The ids are gathered first because ResolveNode inserts into and erases from
    // resolved_.
    for (auto p = resolved_.First(); p.node; p = resolved_.Next(p))
        if (!dof_link_registry_detail::Contains(nodes, p->key)) nodes.PushBack(p->key);
    for (uint64_t i = 0; i < nodes.Count(); ++i) ResolveNode(nodes[i]);
}

const CDofLinkRegistry::NodeSlots* CDofLinkRegistry::Resolved(uint32_t nodeId) const {
    auto* n = resolved_.Find(nodeId);
    return n ? &n->value : nullptr;
}

uint32_t CDofLinkRegistry::GetNodeDofCount(uint32_t nodeId, const DofLinkNodeInfo& info) const {
    if (info.node == nullptr) return 0;
    // A node with an actuator view reports the view's coordinate count; the linked slots count
    // just for nodes without one.
    if (info.acsView != nullptr) return info.acsView->GetAcsCoordinateCount();
    return GetLinkedSlotCount(nodeId);
}

uint32_t CDofLinkRegistry::GetLinkedSlotCount(uint32_t nodeId) const {
    const NodeSlots* r = Resolved(nodeId);
    return r ? static_cast<uint32_t>(r->slots.Count()) : 0;
}

AxisLinkSlot* CDofLinkRegistry::GetLinkedSlot(uint32_t nodeId, uint32_t index) const {
    const NodeSlots* r = Resolved(nodeId);
    return r != nullptr && index < r->slots.Count() ? r->slots[index] : nullptr;
}

void CDofLinkRegistry::GetNodeDofJets(uint32_t nodeId, RtVector<CoordinateJet>& out) const {
    out.Clear();
    if (const NodeSlots* r = Resolved(nodeId))
        for (uint64_t i = 0; i < r->slots.Count(); ++i) out.PushBack(r->slots[i]->jet);
}

// The buffer stays untouched when the node has no cached list, so a caller that needs defined
// values has to fill it beforehand.
void CDofLinkRegistry::CopyNodeDofJets(uint32_t nodeId, CoordinateJet* buffer) const {
    const NodeSlots* r = Resolved(nodeId);
    if (r == nullptr || buffer == nullptr) return;
    for (uint64_t i = 0; i < r->slots.Count(); ++i) buffer[i] = r->slots[i]->jet;
}

CoordinateJet CDofLinkRegistry::GetNodeDofJet(uint32_t nodeId, uint32_t index) const {
    const AxisLinkSlot* slot = GetLinkedSlot(nodeId, index);
    return slot ? slot->jet : CoordinateJet{0.0, 0.0, 0.0, 0.0};
}

void CDofLinkRegistry::GetNodeDofPositions(uint32_t nodeId, RtVector<double>& out) const {
    out.Clear();
    if (const NodeSlots* r = Resolved(nodeId))
        for (uint64_t i = 0; i < r->slots.Count(); ++i) out.PushBack(r->slots[i]->jet.pos);
}

double CDofLinkRegistry::GetNodeDofPosition(uint32_t nodeId, uint32_t index) const {
    const AxisLinkSlot* slot = GetLinkedSlot(nodeId, index);
    return slot ? slot->jet.pos : kNoValueMarker;
}

int32_t CDofLinkRegistry::SetNodeDofJets(uint32_t nodeId, const CoordinateJet* jets, uint32_t count) {
    namespace d = dof_link_registry_detail;
    const NodeSlots* r = Resolved(nodeId);
    if (r == nullptr || jets == nullptr) return 0;
    // Surplus jets are ignored, and slots beyond the count keep their old jets.
    const uint64_t n = std::min<uint64_t>(count, r->slots.Count());
    for (uint64_t i = 0; i < n; ++i) {
        AxisLinkSlot& s = *r->slots[i];
        const CoordinateJet& j = jets[i];
        double pos = j.pos;
        // Each value is limited on its own. With a slot's default limits, position 2500 becomes
        // 2000 and velocity -1200 becomes -1000, while the acceleration and jerk of the same jet
        // pass unchanged if they lie within theirs.
        if (s.minPosition >= pos) pos = s.minPosition;
        else if (pos > s.maxPosition) pos = s.maxPosition;
        s.jet.pos = pos;
        s.jet.vel = d::ClampSymmetric(j.vel, s.maxVelocity);
        s.jet.acc = d::ClampSymmetric(j.acc, s.furtherLimits[0]);
        s.jet.jerk = d::ClampSymmetric(j.jerk, s.furtherLimits[2]);
    }
    return 0;
}

int32_t CDofLinkRegistry::BindNodeDofToLink(uint32_t nodeId, uint32_t index, uint32_t entryId) {
    AxisLinkSlot* slot = GetLinkedSlot(nodeId, index);
    auto* entry = axisLinkEntries_.Find(entryId);
    if (slot == nullptr || entry == nullptr) return kRegistryNoSlotOrEntry;
    // The binding belongs to the slot, not to the node, so other nodes linked to this slot see it
    // too. The entry is shared, so later changes to its values show through the slot. It must have
    // been created with GetOrCreateAxisLinkEntry beforehand.
    slot->boundEntry = entry->value;
    return 0;
}

int32_t CDofLinkRegistry::UnbindNodeDof(uint32_t nodeId, uint32_t index) {
    AxisLinkSlot* slot = GetLinkedSlot(nodeId, index);
    if (slot == nullptr) return kRegistryNoSlotOrEntry;
    slot->boundEntry.Reset();
    return 0;
}

int32_t CDofLinkRegistry::UnregisterNodeDofs(const DofLinkNodeInfo& info) {
    if (info.node == nullptr) return 0;
    ITrafoDofSide* side = info.node->GetDofSide();
    if (side == nullptr) return 0;
    const uint32_t n = side->GetCount();
    for (uint32_t i = 0; i < n; ++i) {
        RtSharedPtr<DofDescriptor> dof = side->GetDofDescriptor(i);
        if (dof) UnbindDof(dof->globalDofId);
    }
    return 0;
}

// Fills the ids a record leaves open. The slots are written even when the DOF is missing and the
// call is refused; without a kinematic node the record stays as it was and the result is 0. The
// DOF list comes from d.nodeId while the descriptor comes from info.node, so both must mean the
// same node.
int32_t CDofLinkRegistry::ResolveAcsToDofDescription(AcsToDofDescription& d, const DofLinkNodeInfo& info) const {
    if (info.node == nullptr) return 0;
    ITrafoDofSide* side = info.node->GetDofSide();
    RtSharedPtr<DofDescriptor> dof = side ? side->GetDofDescriptor(d.dofIndex) : RtSharedPtr<DofDescriptor>();
    RtVector<uint32_t> dofs;
    GetNodeDofs(d.nodeId, dofs);
    RtVector<uint32_t> linked;
    ResolveLinkedSlots(dofs.Data(), static_cast<uint32_t>(dofs.Count()), linked);
    // Outside indices compare unsigned: a one-based index written 0 is outside.
    d.slotA = d.acsIndexA < linked.Count() ? linked[d.acsIndexA] : 0;
    d.slotB = d.acsIndexB < linked.Count() ? linked[d.acsIndexB] : 0;
    if (!dof) return kRegistryRefused;
    d.dofId = dof->globalDofId;
    d.unitFactor = dof->chart.unitFactor;
    return 0;
}

int32_t CDofLinkRegistry::AddDofLink(AcsToDofDescription& d, const DofLinkNodeInfo& info) {
    if (info.node == nullptr) return kRegistryRefused;
    const int32_t code = ResolveAcsToDofDescription(d, info);
    if (code < 0) return code;
    // Other kinds are resolved but get no link here; their models come in through AddCoupling.
    if (d.kind != kAcsDofLinear) return 0;
    // A slotA of 0 matches no slot, so no link is made and the result is still 0.
    RtSharedPtr<DofSlotLink> link = GetOrCreateDofLink(d.slotA, d.dofId);
    if (link) {
        link->ratio = d.ratio;
        link->unitFactor = d.unitFactor;
    }
    return 0;
}

int32_t CDofLinkRegistry::AddCoupling(AcsToDofDescription& d, const DofLinkNodeInfo& info, uint32_t* outId) {
    if (info.node == nullptr) return kRegistryRefused;
    // Resolving must come before UnbindDof below: the record's indices count within the node's
    // current linked slots, and unbinding the DOF could remove or shift them.
    const int32_t code = ResolveAcsToDofDescription(d, info);
    if (code < 0) return code;
    // The model is built with the id of its output slot, so the slot has to exist first.
    RtSharedPtr<AxisLinkSlot> output = AllocateSlot();
    RtSharedPtr<CAcsDofModel> model;
    if (maker_ != nullptr) model = maker_(d.kind, static_cast<int32_t>(nextCouplingId_), output->id, d.slotA, d.slotB);
    if (!model) return kRegistryRefused;
    couplings_.FindOrInsert(nextCouplingId_) = model;
    ++nextCouplingId_;
    // The DOF's direct links are replaced by a single one to the model's output. If DOF 3 hung on
    // slot 1 and the output is slot 7, only the link from 3 to 7 remains, and slot 1 is reached as
    // the model's input.
    UnbindDof(d.dofId);
    (void)GetOrCreateDofLink(model->JointId(), d.dofId);
    (void)model->SetParameters(d);
    if (outId != nullptr) *outId = static_cast<uint32_t>(model->CouplingId());
    return 0;
}

int32_t CDofLinkRegistry::RemoveCoupling(uint32_t couplingId) {
    auto* n = couplings_.Find(couplingId);
    if (n == nullptr) return 0;
    const uint32_t output = n->value->JointId();
    // Links go first, then the slot, then the model. ResolveNode raises a fatal error when a link
    // names a slot that is gone, and the cached lists must not keep a pointer to it.
    RemoveDofLinksOfSlot(output);
    slots_.Erase(output);
    couplings_.Erase(couplingId);
    ResolveAll();
    return 0;
}

int32_t CDofLinkRegistry::ConfigureCoupling(uint32_t couplingId, const AcsToDofDescription& d) {
    auto* n = couplings_.Find(couplingId);
    return n ? n->value->SetParameters(d) : 0;
}

RtSharedPtr<CAcsDofModel> CDofLinkRegistry::FindCoupling(uint32_t couplingId) const {
    auto* n = couplings_.Find(couplingId);
    return n ? n->value : RtSharedPtr<CAcsDofModel>();
}

RtSharedPtr<AxisLinkEntry> CDofLinkRegistry::GetOrCreateAxisLinkEntry(uint32_t entryId) {
    // The reference points into the map, so the new entry is stored by assigning through it. An
    // existing entry is returned with its values kept.
    RtSharedPtr<AxisLinkEntry>& e = axisLinkEntries_.FindOrInsert(entryId);
    if (!e) {
        e = MakeShared<AxisLinkEntry>();
        *e = AxisLinkEntry{entryId, 0.0, 0.0, 0.0, 0.0, 0.0};
    }
    return e;
}

RtSharedPtr<AxisLinkEntry> CDofLinkRegistry::FindAxisLinkEntry(uint32_t entryId) const {
    auto* n = axisLinkEntries_.Find(entryId);
    return n ? n->value : RtSharedPtr<AxisLinkEntry>();
}

void CDofLinkRegistry::RemoveAxisLinkEntry(uint32_t entryId) {
    // Slots share ownership of their entry, so erasing it from the map alone would leave it alive
    // and still bound.
    for (auto p = slots_.First(); p.node; p = slots_.Next(p)) {
        RtSharedPtr<AxisLinkEntry>& bound = p->value->boundEntry;
        if (bound && bound->id == entryId) bound.Reset();
    }
    axisLinkEntries_.Erase(entryId);
}

void CDofLinkRegistry::EntriesOfSlots(const uint32_t* slotIds, uint32_t count,
                                      RtVector<RtSharedPtr<AxisLinkEntry>>& out) const {
    out.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        auto* slot = slots_.Find(slotIds[i]);
        // An unknown or unbound slot gives an empty element, which keeps result i matched to slot
        // i.
        out.PushBack(slot ? slot->value->boundEntry : RtSharedPtr<AxisLinkEntry>());
    }
}

// Collects the chain's DOFs, the slots they link to and the actuators behind those slots, then
// fills the record's index maps, models, coefficients and drive data. A linked slot that is a
// model's output is replaced by the model's inputs among the actuators; any other linked slot is
// an actuator itself.
int32_t CDofLinkRegistry::BuildChainCoupling(const uint32_t* nodeIds, const DofLinkNodeInfo* infos, uint32_t count,
                                             AcsDofCoupling& record) {
    namespace d = dof_link_registry_detail;
    RtVector<uint32_t> nodes;
    for (uint32_t i = 0; i < count; ++i) {
        if (infos[i].node == nullptr) continue;
        const IKinAcsView* view = infos[i].acsView;
        if (view == nullptr) {
            nodes.PushBack(nodeIds[i]);
            continue;
        }
        // A node with a view stands for the nodes the view lists, and its own id is not added.
        for (uint32_t k = 0; k < view->GetAcsNodeCount(); ++k) nodes.PushBack(view->GetAcsNodeId(k));
    }
    RtVector<uint32_t> dofs;
    GetNodesDofs(nodes.Data(), static_cast<uint32_t>(nodes.Count()), dofs);
    RtVector<uint32_t> linked;
    ResolveLinkedSlots(dofs.Data(), static_cast<uint32_t>(dofs.Count()), linked);

    RtVector<uint32_t> actuators;
    RtVector<IAcsDofCouplingModel*> models;
    for (uint64_t j = 0; j < linked.Count(); ++j) {
        CAcsDofModel* model = nullptr;
        for (auto p = couplings_.First(); p.node; p = couplings_.Next(p))
            if (p->value->JointId() == linked[j]) {
                // Held without a reference: couplings_ keeps the model alive, so the collected
                // pointers are good as long as the coupling is registered.
                model = p->value.Get();
                break;
            }
        if (model == nullptr) {
            if (!d::Contains(actuators, linked[j])) actuators.PushBack(linked[j]);
            continue;
        }
        for (uint32_t k = 0; k < model->InputCount(); ++k) {
            const uint32_t in = model->AcsId(k);
            if (!d::Contains(actuators, in)) actuators.PushBack(in);
        }
        models.PushBack(static_cast<IAcsDofCouplingModel*>(model));
    }
    // From here on the actuators run by ascending slot id, while the linked slots keep the order
    // found through the DOFs. The two index ranges must not be mixed.
    std::sort(actuators.begin(), actuators.end());

    const uint32_t na = static_cast<uint32_t>(actuators.Count());
    const uint32_t nl = static_cast<uint32_t>(linked.Count());
    const uint32_t nd = static_cast<uint32_t>(dofs.Count());
    // Checked before the model pointers are copied into the record.
    if (models.Count() > static_cast<uint64_t>(kTrafoMaxCoordinates)) return kCouplingListTooLong;
    const int32_t code =
        SetCouplingIndexMaps(record, actuators.Data(), na, linked.Data(), nl, dofs.Data(), nd);
    if (code < 0) return code;
    record.modelCount = static_cast<uint32_t>(models.Count());
    for (uint32_t m = 0; m < record.modelCount; ++m) record.couplingModels[m] = models[m];
    for (uint32_t i = 0; i < nd; ++i)
        for (uint32_t j = 0; j < nl; ++j) {
            auto* n = dofLinks_.Find(LinkKey(linked[j], dofs[i]));
            // One row per DOF and one column per linked slot: with 3 slots, DOF 1 and slot 2 land
            // at 1 * 3 + 2 = 5. A link with unit factor 0.001 and ratio 2 gives 0.002, and a pair
            // without a link gives 0.
            record.coefficientMatrix[i * nl + j] = n ? n->value->unitFactor * n->value->ratio : 0.0;
        }
    // The inverse is derived from the coefficients, so it has to follow the loop that fills them.
    ComputeCouplingInverse(record);

    RtVector<RtSharedPtr<AxisLinkEntry>> entries;
    EntriesOfSlots(actuators.Data(), na, entries);
    if (entries.Count() == record.actuatorCount)
        for (uint32_t a = 0; a < na; ++a) {
            const AxisLinkEntry* e = entries[a].Get();
            AxisLinkDrive& drive = record.axisLinks[a];
            // Actuators without a bound entry are marked absent and zeroed, so no values from an
            // earlier use of the record remain.
            drive.present = e ? 1 : 0;
            drive.J1 = e ? e->J1 : 0.0;
            drive.J2 = e ? e->J2 : 0.0;
            drive.g = e ? e->g : 0.0;
            drive.Fc = e ? e->Fc : 0.0;
            drive.d = e ? e->d : 0.0;
        }
    return 0;
}

// The cached lists are cleared before the slots they point into. The id counters start over, so
// ids handed out earlier may come to name different slots, DOFs and couplings.
void CDofLinkRegistry::ClearRegistry() {
    dofLinks_.ClearByErase();
    couplings_.ClearByErase();
    nextCouplingId_ = kFirstCouplingId;
    axisLinkEntries_.ClearByErase();
    resolved_.ClearByErase();
    slots_.ClearByErase();
    nextSlotId_ = 1;
    dofOwners_.ClearByErase();
    nextDofId_ = 1;
}
