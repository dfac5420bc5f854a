/*
 * Reads the current jet of real machine axes and ties a kinematic node's DOFs to slots of the link
 * registry. The free Make functions ask an object server for an axis interface and wrap it in a
 * holder, which then serves ReadJet by one of two routes fixed at construction. CAxisLinkCache
 * keeps the holders found by number so that later requests skip the server. The CKinNodeGraph
 * methods are thin faces over these functions: they supply the graph's server or registry and
 * translate between interface slots and the registry's own. Slots must be allocated by the
 * registry before they can be resolved into DOF links.
 */
#include "kinematics/graph/axis_links.h"

#include "runtime/interfaces/guid.h"

#include <cstring>

// Takes over the reference on the axis that the server's lookup handed out, and adds one of its
// own on the server. ReleaseLink gives both back.
AxisLinkHolder::AxisLinkHolder(IAxis* axis, uint32_t oid, IObjectServer* server, uint32_t tag)
    : axis_(axis), oid_(oid), server_(server), tag_(tag) {
    if (server_ != nullptr) server_->AddRef();
}

AxisLinkHolder::AxisLinkHolder(INcAxisByNumber* axis, uint32_t oid, ITaskContext* task)
    : nc_(axis), oid_(oid), task_(task), tag_(kNcAxisTaskOid), numbered_(true) {}

AxisLinkHolder::~AxisLinkHolder() { ReleaseLink(); }

// Nulling the pointers makes a second call harmless, which matters because the destructor calls
// this again after an explicit release. From then on both read routes answer kAxisLinkNoAxis.
void AxisLinkHolder::ReleaseLink() {
    if (axis_ != nullptr) axis_->Release();
    if (nc_ != nullptr) nc_->Release();
    if (server_ != nullptr) server_->Release();
    axis_ = nullptr;
    nc_ = nullptr;
    server_ = nullptr;
    // The plain task was handed out without a reference.
    task_ = nullptr;
}

int32_t AxisLinkHolder::ReadJet(CoordinateJet& out) { return byNumber() ? ReadByNumber(out) : ReadByOid(out); }

// The axis is sampled at the time of the task that makes the call, so the context and task are
// looked up afresh on each read instead of being kept in the holder.
int32_t AxisLinkHolder::ReadByOid(CoordinateJet& out) {
    if (axis_ == nullptr) return kAxisLinkNoAxis;
    if (server_ == nullptr) return kAxisLinkNoServer;
    IRtContext* rt = nullptr;
    if (server_->GetObjectByOid(kRtContextOid, kIidRtContext, reinterpret_cast<void**>(&rt)) < 0 || rt == nullptr)
        return kAxisLinkNoServer;
    ITaskContext* task = nullptr;
    const HRESULT found = rt->QueryCurrentTask(kIidTaskContext, reinterpret_cast<void**>(&task));
    // The context is needed just for the query; releasing it before the result is checked covers
    // the failing path too.
    rt->Release();
    if (found < 0 || task == nullptr) return kAxisLinkNoServer;
    RtSharedPtr<AxisObject> state;
    const int32_t code = axis_->GetAxis(&state);
    if (code < 0 || !state) {
        task->Release();
        return code < 0 ? code : kAxisLinkNoAxis;
    }
    int64_t now = 0;
    (void)task->GetCurrentTime(&now);
    task->Release();
    const AxisStateSample sample = state->GetStateAtTime(now, 0);
    // Without a valid state the jet stays as it was.
    if (!sample.ok) return sample.error < 0 ? sample.error : kAxisLinkNoAxis;
    // This route takes no jerk from the sample, so the jet's last field is set to zero.
    out = {sample.position, sample.velocity, sample.acceleration, 0.0};
    return 0;
}

int32_t AxisLinkHolder::ReadByNumber(CoordinateJet& out) {
    if (nc_ == nullptr) return kAxisLinkNoAxis;
    const uint8_t* record = nullptr;
    const HRESULT code = nc_->GetAxisRecord(task_, &record, 0);
    if (code < 0) return code;
    // Success without a record is no reading.
    if (record == nullptr) return kAxisLinkNoAxis;
    // The record is a plain byte pointer, so the four doubles are copied out with memcpy, which
    // needs no alignment at that offset.
    double v[4];
    std::memcpy(v, record + kNcAxisRecordJetOffset, sizeof(v));
    out = {v[0], v[1], v[2], v[3]};
    return code;
}

RtSharedPtr<AxisLinkHolder> MakeAxisLinkByOid(uint32_t oid, const ServerHolder& server) {
    if (server.server == nullptr || oid == 0) return {};
    IAxis* axis = nullptr;
    if (server.server->GetObjectByOid(oid, kIidAxis, reinterpret_cast<void**>(&axis)) < 0 || axis == nullptr)
        return {};
    return MakeShared<AxisLinkHolder>(axis, oid, server.server, server.value);
}

RtSharedPtr<AxisLinkHolder> MakeAxisLinkByNumber(uint32_t number, const ServerHolder& server) {
    if (server.server == nullptr || number == 0) return {};
    ITaskContext* task = nullptr;
    // The task is fetched before the axis, so a failure here leaves no axis reference to give
    // back.
    if (server.server->GetObjectByOid(kNcAxisTaskOid, kIidTaskContext, reinterpret_cast<void**>(&task)) < 0 ||
        task == nullptr)
        return {};
    const uint32_t oid = NcAxisObjectId(number);
    INcAxisByNumber* axis = nullptr;
    if (server.server->GetObjectByOid(oid, kIidNcAxisByNumber, reinterpret_cast<void**>(&axis)) < 0 ||
        axis == nullptr)
        return {};
    return MakeShared<AxisLinkHolder>(axis, oid, task);
}

RtSharedPtr<AxisLinkHolder> CAxisLinkCache::GetAxisLinkByNumber(uint32_t number) {
    if (auto* n = links_.Find(number)) return n->value;
    // Without a server nothing is stored, so the same number can still be found once SetServer has
    // been called. After a real lookup, even an empty result stays until ReleaseLinks.
    if (server_.server == nullptr) return {};
    RtSharedPtr<AxisLinkHolder> link = MakeAxisLinkByNumber(number, server_);
    links_.FindOrInsert(number) = link;
    return link;
}

void CAxisLinkCache::ReleaseLinks() {
    links_.ClearByErase();
    server_ = {nullptr, 0};
}

void MakeAxisLinkSlots(CDofLinkRegistry& registry, uint32_t count, RtVector<RtSharedPtr<AxisLinkSlot>>& out) {
    out.Clear();
    for (uint32_t i = 0; i < count; ++i) out.PushBack(registry.AllocateSlot());
}

void ResolveAxisLinks(CDofLinkRegistry& registry, const RtVector<RtSharedPtr<AxisLinkSlot>>& slots,
                      const RtVector<RtSharedPtr<DofDescriptor>>& descriptors,
                      RtVector<RtSharedPtr<DofSlotLink>>& out) {
    out.Clear();
    if (slots.Count() != descriptors.Count()) return;
    for (uint64_t i = 0; i < slots.Count(); ++i) {
        RtSharedPtr<DofSlotLink> link;
        if (slots[i] && descriptors[i]) {
            link = registry.GetOrCreateDofLink(slots[i]->id, descriptors[i]->globalDofId);
            // The ratio is left alone: a new link has 1.0, an existing one keeps what it had.
            if (link) link->unitFactor = descriptors[i]->chart.unitFactor;
        }
        out.PushBack(link);
    }
}

RtSharedPtr<IKinAxisLink> CKinNodeGraph::MakeAxisLinkByNumber(uint32_t axisNumber, uint32_t serverValue) {
    // The leading :: selects the free function; the bare name would find this member instead.
    return ::MakeAxisLinkByNumber(axisNumber, ServerHolder{server_.server, serverValue});
}

void CKinNodeGraph::MakeAxisLinkSlots(uint32_t count, RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out) {
    out.Clear();
    for (uint32_t i = 0; i < count; ++i) out.PushBack(registry_->AllocateSlot());
}

int32_t CKinNodeGraph::ResolveAxisLinks(const RtVector<RtSharedPtr<IKinAxisLinkSlot>>& slots,
                                        const RtVector<RtSharedPtr<DofDescriptor>>& descriptors) {
    if (slots.Count() != descriptors.Count()) return kGraphRefused;
    // Only the registry's own slots: the face hands them out as interfaces.
    RtVector<RtSharedPtr<AxisLinkSlot>> own;
    for (uint64_t i = 0; i < slots.Count(); ++i) {
        RtSharedPtr<AxisLinkSlot> slot;
        if (slots[i]) slot = registry_->FindSlot(slots[i]->GetSlotId());
        // Ids are unique within one registry only. A slot 3 from another graph would find this
        // registry's slot 3, so the pointers are compared as well. The whole list is checked
        // before any link is made, so a refusal leaves the registry unchanged.
        if (slots[i] && slot.Get() != static_cast<const IKinAxisLinkSlot*>(slots[i].Get())) return kGraphRefused;
        own.PushBack(slot);
    }
    RtVector<RtSharedPtr<DofSlotLink>> links;
    ::ResolveAxisLinks(*registry_, own, descriptors, links);
    return 0;
}

RtSharedPtr<IKinAxisLink> CKinNodeGraph::MakeAxisLinkByOid(uint32_t axisId, uint32_t serverValue) {
    return ::MakeAxisLinkByOid(axisId, ServerHolder{server_.server, serverValue});
}
