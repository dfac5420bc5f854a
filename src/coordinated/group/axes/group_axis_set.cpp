/*
 * Binds axes to the numbered slots of a group and switches each between following the group's
 * coupling node and being driven by the group's setpoint source. A layout has to be configured
 * first, since it decides how many slots there are and which coordinate each stands for. A newly
 * bound axis starts out following; changing the source later takes axes over or detaches them,
 * using payloads built once in the constructor. Bindings are mirrored in the group parameters,
 * from which they can be restored. The slots, their bound count and the cached limits are the
 * shared state the methods keep in step.
 */
#include "coordinated/group/axes/group_axis_set.h"

#include <cstring>
#include <numbers>
#include <utility>

#include "runtime/component/component_object.h"
#include "runtime/objects/mc_cyclic_lists.h"

namespace {
namespace group_axis_set_detail {

// Counted interface of an object by id, or null.
template <class I>
I* Lookup(IObjectServer* server, uint32_t oid, const Guid& iid) {
    // The caller owes one Release on a non-null result. An object handed out by a call that
    // nevertheless failed is released here, so it doesn't leak.
    void* out = nullptr;
    if (!server || oid == 0) return nullptr;
    if (server->GetObjectByOid(oid, iid, &out) < 0) {
        if (out) static_cast<IComponentBase*>(out)->Release();
        return nullptr;
    }
    return static_cast<I*>(out);
}

// Releases its pointer at the end of the scope. It has no copy protection: a copy would release
// the same reference twice.
template <class I>
struct Counted {
    I* p;
    ~Counted() {
        if (p) p->Release();
    }
};

bool IsRotaryCode(uint32_t code) {
    return (code >= 0x41 && code <= 0x44) || (code >= 0x51 && code <= 0x54) || (code >= 0x61 && code <= 0x65);
}

RtSharedPtr<AxisObject> FetchAxisObject(IObjectServer* server, uint32_t oid) {
    RtSharedPtr<AxisObject> axis;
    Counted<IAxis> face{Lookup<IAxis>(server, oid, kIidAxis)};
    if (face.p && face.p->GetAxis(&axis) < 0) axis.Reset();
    return axis;
}

}  // namespace group_axis_set_detail
}  // namespace

using namespace group_axis_set_detail;

// ---- slot -------------------------------------------------------------------------

HRESULT GroupAxisSlot::Bind(IObjectServer* server, uint32_t oid, uint32_t mcInstanceId,
                            const RtSharedPtr<CouplingNode>& group) {
    {
        // The axis must belong to the same MC instance as the group. This is tested before the
        // slot is touched, so a refusal leaves it as it was.
        Counted<IMcCyclicObject> cyclic{Lookup<IMcCyclicObject>(server, oid, kIidMcCyclicObject)};
        if (!cyclic.p || cyclic.p->McInstanceOid() != mcInstanceId) return kHrGroupAxisUnusable;
    }
    // Both handles are gathered in locals first, so the slot never holds one without the other
    // when a lookup fails.
    RtSharedPtr<AxisGroupPort> link;
    RtSharedPtr<AxisObject> object;
    {
        Counted<IAxisAux> aux{Lookup<IAxisAux>(server, oid, kIidAxisAux)};
        Counted<IAxis> face{Lookup<IAxis>(server, oid, kIidAxis)};
        if (!aux.p || !face.p) return kHrGroupAxisUnusable;
        if (aux.p->GetAxisGroupPort(&link) < 0 || face.p->GetAxis(&object) < 0 || !link || !object)
            return kHrGroupAxisUnusable;
    }
    axisId = oid;
    groupLink = std::move(link);
    axis = std::move(object);
    // Follow reads the axis member, so the handles are stored before this call and taken back if
    // the coupling fails.
    if (const HRESULT hr = Follow(0, group); hr < 0) {
        groupLink.Reset();
        axis.Reset();
        axisId = 0;
        return hr;
    }
    std::memset(name, 0, sizeof name);
    Counted<IServedObject> served{Lookup<IServedObject>(server, oid, kIidServedObject)};
    // A missing name doesn't fail the bind. The buffer is cleared again because a failed call may
    // have written part of it.
    if (served.p && served.p->GetObjectName(name, kSlotNameChars) < 0) std::memset(name, 0, sizeof name);
    // The call is given room for kSlotNameChars characters; the element after them ends a name
    // that fills all of it.
    name[kSlotNameChars] = 0;
    double jerk = 0;
    uint32_t length = sizeof jerk;
    // Only the success of the read counts; the value is discarded. If it can't be read,
    // RefreshAxisData derives a maximum jerk from the default one.
    noMaxJerk = !served.p || served.p->GetObjPara(kPidAxisMaxJerk, &length, &jerk, 0) < 0 ? 1 : 0;
    return S_OK_;
}

void GroupAxisSlot::Release(const RtSharedPtr<GroupJobPayload>* own) {
    // Detaching needs the group link, so it comes before the reset. It is skipped for a following
    // axis and when no payload is given. Index, kind and value survive the release, so the empty
    // slot can still be found and bound again.
    if (Bound() && !following && own) Detach(*own);
    EndFollow();
    groupLink.Reset();
    axis.Reset();
    axisId = 0;
    followMode = 0;
    noMaxJerk = 0;
    std::memset(name, 0, sizeof name);
}

HRESULT GroupAxisSlot::TakeOver(GroupSetpointSource& source, const RtSharedPtr<GroupJobPayload>& shared) {
    // One source object serves all slots, so its slot number is set right before each handover and
    // holds until the next one.
    source.slot = index;
    HRESULT hr = S_OK_;
    RtSharedPtr<CommandStatus> status = TryMakeCommandStatus(&hr);
    if (!status) return hr;
    hr = groupLink->HandleGroupJob(AxisSetpointSourceRequest{shared, status, 0});
    if (hr < 0) return hr;
    // An accepted job can still have failed: the error in the status decides the result, not just
    // the return code of the call.
    return status->PrimaryErrorId();
}

void GroupAxisSlot::Detach(const RtSharedPtr<GroupJobPayload>& own) {
    if (groupLink) groupLink->HandleGroupJob(AxisSetpointSourceRequest{own, {}, 0});
}

HRESULT GroupAxisSlot::Follow(uint8_t mode, const RtSharedPtr<CouplingNode>& group) {
    // Repeating the current mode costs nothing, while a different mode builds a new coupling. If
    // that fails, the old edge and link are still in place.
    if (following && followMode == mode) return S_OK_;
    if (!axis || !group) return kHrGroupAxisRefuses;
    CouplingResult r = CoupleMasterSlave(axis->GetCouplingNode(), *group, uint16_t(mode | kCoupleSlaveAtMaster));
    if (!r.ok) return r.error;
    // The new edge first, so the master stays linked while the old goes.
    Subscription old = std::move(followEdge);
    followEdge = std::move(r.subscription);
    Unsubscribe(old);
    Unlink(followLink);
    followLink = std::move(r.link);
    following = 1;
    followMode = mode;
    return S_OK_;
}

// followMode keeps its old value. That does no harm, since Follow compares it only while following
// is set.
void GroupAxisSlot::EndFollow() {
    Unsubscribe(followEdge);
    Unlink(followLink);
    following = 0;
}

// ---- set --------------------------------------------------------------------------

GroupAxisSet::GroupAxisSet(IObjectServer* const* server, IGroupAxisChannel& channel, GroupParameters& parameters)
    : server_(server), parameters_(parameters) {
    channel.GetGroupCouplingNode(&groupNode_);
    groupSource_ = MakeGroupSetpointSource(&channel, -1);
    // The same object as groupSource_, seen as a payload: TakeOver writes the slot number through
    // one handle and sends the other.
    groupShared_ = RtSharedPtr<GroupJobPayload>(groupSource_);
    ownSource_ = MakeLeavePayload(1);
    resetSource_ = MakeResetPayload();
}

HRESULT GroupAxisSet::Configure(const GroupLayout& layout) {
    const uint32_t total = layout.Total();
    if (total > kMaxGroupCoordinates || layout.mcsCount > kMaxMcsCoordinates) return kHrGroupCountMismatch;
    // Slots beyond the new size let go of their axes. Bound is asked before Release clears the
    // binding, otherwise the count would stay too high.
    for (uint32_t i = total; i < slotCount_; ++i) {
        if (slots_[i].Bound()) --boundCount_;
        slots_[i].Release(&ownSource_);
        slots_[i].index = -1;
        slots_[i].kind = 0;
        slots_[i].value = -1;
    }
    for (uint32_t i = slotCount_; i < total; ++i) {
        slots_[i].axisId = 0;
        slots_[i].value = -1;
    }
    layout_ = layout;
    slotCount_ = total;
    // Slots that remain keep their axis but are labelled anew by position. With three MCS and one
    // auxiliary coordinate, slots 0 to 2 are MCS, slot 3 is auxiliary 0 and slot 4 is ACS 0. An
    // axis can therefore end up under another kind after a layout change.
    for (uint32_t i = 0; i < total; ++i) {
        GroupAxisSlot& s = slots_[i];
        s.index = int32_t(i);
        if (i < layout.mcsCount) {
            s.kind = kIdentMcs;
            s.value = layout.mcsChart ? int32_t(layout.mcsChart->GetDofCode(i)) : -1;
        } else if (i < layout.mcsCount + layout.auxCount) {
            s.kind = kIdentAux;
            s.value = int32_t(i - layout.mcsCount);
        } else {
            s.kind = kIdentAcs;
            s.value = int32_t(i - layout.mcsCount - layout.auxCount);
        }
    }
    for (uint32_t i = total; i < kMaxGroupCoordinates; ++i) {
        defaults_[i] = {};
        maxima_[i] = {};
        limits_[i] = {};
    }
    return S_OK_;
}

int32_t GroupAxisSet::FindSlot(const IdentInGroup& ident) const {
    const uint32_t low = uint32_t(ident.value) & 0xFFFFu;
    // MCS values 512 to 517 name a slot by position: 513 is slot 1 if there are at least two MCS
    // coordinates. A position beyond the count falls through and is compared as a code, on the low
    // 16 bits alone; the other kinds compare the whole value.
    if (ident.kind == kIdentMcs && low >= 512 && low <= 517 && low - 512 < layout_.mcsCount) return int32_t(low - 512);
    for (uint32_t i = 0; i < slotCount_; ++i) {
        const GroupAxisSlot& s = slots_[i];
        if (s.kind != ident.kind) continue;
        const bool same = ident.kind == kIdentMcs ? (uint32_t(s.value) & 0xFFFFu) == low : s.value == ident.value;
        if (same) return int32_t(i);
    }
    return -1;
}

IdentInGroup GroupAxisSet::IdentOf(uint32_t slot) const {
    // MCS slots are named by position, so slot 2 gives 514. FindSlot then finds them even without
    // a chart, when their stored codes are all -1.
    if (slot < layout_.mcsCount) return {kIdentMcs, int32_t(512 + slot)};
    return {slots_[slot].kind, slots_[slot].value};
}

HRESULT GroupAxisSet::AddAxis(uint32_t axisId, const IdentInGroup& ident) {
    const int32_t slot = FindSlot(ident);
    if (slot < 0) return kHrGroupNoSlot;
    GroupAxisSlot& s = slots_[slot];
    // Adding the same axis to its own slot again succeeds without doing anything; another axis
    // gets an error. The loop below refuses an axis that already sits in a different slot.
    if (s.Bound()) return s.axisId == axisId ? S_OK_ : kHrGroupSlotTaken;
    for (uint32_t i = 0; i < slotCount_; ++i)
        if (slots_[i].axisId == axisId && axisId != 0) return kHrGroupAxisInGroup;
    if (const HRESULT hr = s.Bind(*server_, axisId, mcInstanceId_, groupNode_); hr < 0) return hr;
    ++boundCount_;
    RecordConfiguredAxis(ident, axisId);
    return S_OK_;
}

HRESULT GroupAxisSet::AddAxisByOid(uint32_t axisId, const IdentInGroup& ident) {
    IObjectServer* server = *server_;
    Counted<IServedObject> served{Lookup<IServedObject>(server, axisId, kIidServedObject)};
    // A legacy NC axis object stands for its motion object.
    if (served.p && axisId >= 0x05010000u && axisId <= 0x05010FFFu) {
        Counted<IMcCyclicObject> cyclic{Lookup<IMcCyclicObject>(server, axisId, kIidMcCyclicObject)};
        if (cyclic.p) {
            void* motion = nullptr;
            if (cyclic.p->QueryInterface(kIidServedObject, &motion) >= 0 && motion) {
                // The old reference is released before the pointer is replaced, and the guard then
                // owns the new one. Only the object whose state is set changes: AddAxis still
                // receives the original id.
                served.p->Release();
                served.p = static_cast<IServedObject*>(motion);
            }
        }
    }
    if (!served.p) return kHrInterfaceMissing;
    if (const HRESULT hr = served.p->SetObjState(kObjStateOp, server, nullptr); hr < 0) return hr;
    return AddAxis(axisId, ident);
}

void GroupAxisSet::BindConfiguredAxes() {
    // A copy, because each successful AddAxis in the loop writes to the configured axes of the
    // same parameters.
    const GroupParameterValues values = parameters_.ActiveValues();
    ConfiguredAxisList failed[3];
    bool anyFailed = false;
    const uint32_t base[3] = {0, layout_.mcsCount, layout_.mcsCount + layout_.auxCount};
    for (uint32_t k = 0; k < 3; ++k) {
        const ConfiguredAxisList& list = values.lists[k];
        failed[k].Resize(list.count);
        for (uint32_t j = 0; j < list.count; ++j) {
            if (list.ids[j] == 0) continue;
            const uint32_t slot = base[k] + j;
            // Keeps an overlong list inside its own section. With three MCS coordinates, a fourth
            // MCS entry would be slot 3, which belongs to the next section, so it fails instead of
            // binding there.
            const uint32_t limit = k == 2 ? slotCount_ : base[k + 1];
            HRESULT hr = kHrGroupNoSlot;
            if (slot < limit) hr = AddAxisByOid(list.ids[j], IdentOf(slot));
            if (hr < 0) {
                // Marks the entry at its original position, so that only the failed ones are
                // cleared afterwards. One bad entry doesn't keep the rest from being bound.
                failed[k].ids[j] = 1;
                anyFailed = true;
            }
        }
    }
    if (anyFailed) parameters_.ClearConfiguredEntries(failed);
}

HRESULT GroupAxisSet::RemoveAllAxes(bool force) {
    // Every slot is checked before the first is released, so a refusal leaves the group complete.
    // With force the check is skipped.
    for (uint32_t i = 0; i < slotCount_ && !force; ++i) {
        const GroupAxisSlot& s = slots_[i];
        if (s.Bound() && !s.following && !s.groupLink->IsReadyForGroup()) return kHrGroupAxisRefuses;
    }
    for (uint32_t i = 0; i < slotCount_; ++i) slots_[i].Release(&ownSource_);
    boundCount_ = 0;
    parameters_.ZeroConfiguredAxes();
    return S_OK_;
}

HRESULT GroupAxisSet::RemoveSlot(int32_t slot) {
    // The index is used unchecked, so the caller must pass a valid slot; the -1 of a failed
    // FindSlot must not get here.
    GroupAxisSlot& s = slots_[slot];
    if (!s.Bound()) return S_OK_;
    if (!s.following && !s.groupLink->IsReadyForGroup()) return kHrGroupAxisRefuses;
    s.Release(&ownSource_);
    --boundCount_;
    // Records axis id 0 for the slot. Its identity can still be formed after Release, which leaves
    // kind and value alone.
    RecordConfiguredAxis(IdentOf(uint32_t(slot)), 0);
    return S_OK_;
}

bool GroupAxisSet::Driven(const GroupAxisSlot& slot, uint32_t source) const {
    switch (source) {
        case kSourceDriveAll: return true;
        // The coordinates named by the source are the ones that follow: when MCS follows, the ACS
        // axes are driven, and the other way round. Auxiliary axes are driven only in
        // kSourceDriveAll.
        case kSourceFollowMcs: return slot.kind == kIdentAcs;
        case kSourceFollowAcs: return slot.kind == kIdentMcs;
        default: return false;
    }
}

HRESULT GroupAxisSet::SetSetpointSource(uint32_t source) {
    // The first pass only checks, so a refusal found here changes no slot. An error in the second
    // pass can still leave earlier slots switched over.
    for (uint32_t i = 0; i < slotCount_; ++i) {
        const GroupAxisSlot& s = slots_[i];
        if (!s.Bound()) continue;
        const bool driven = Driven(s, source);
        if (driven && s.following && !AxisMayBeTakenOver(s.AxisState())) return kHrGroupAxisRefuses;
        if (!driven && !s.following && source != kSourceFollowAll && !s.groupLink->IsReadyForGroup())
            return kHrGroupAxisRefuses;
    }
    for (uint32_t i = 0; i < slotCount_; ++i) {
        GroupAxisSlot& s = slots_[i];
        if (!s.Bound()) continue;
        const bool driven = Driven(s, source);
        if (driven && s.following) {
            // Saved before the following ends, so that a refused takeover can restore the same
            // mode.
            const uint8_t previous = s.followMode;
            s.EndFollow();
            const HRESULT hr = s.TakeOver(*groupSource_, groupShared_);
            if (hr < 0) {
                // Followed again, and the refusal reported: the caller must
                // not take the axis as driven.
                s.Follow(previous, groupNode_);
                return hr;
            }
        } else if (!driven && !s.following) {
            // Follow refuses a slot without an axis object, so a missing one is fetched again
            // before the axis is detached from the group's source.
            if (!s.axis) s.axis = FetchAxisObject(*server_, s.axisId);
            if (!s.axis) return kHrGroupAxisRefuses;
            s.Detach(ownSource_);
            // The mode is chosen just for slots that start to follow now. One already following
            // keeps its mode, for example the 0 it got in Bind.
            if (const HRESULT hr = s.Follow(source == kSourceFollowAll ? 0 : 1, groupNode_); hr < 0) return hr;
        }
    }
    return S_OK_;
}

bool GroupAxisSet::RefreshAxisData() {
    bool changed = false;
    constexpr double kDegree = std::numbers::pi / 180.0;
    for (uint32_t i = 0; i < slotCount_; ++i) {
        GroupAxisSlot& s = slots_[i];
        if (!s.groupLink) continue;
        DynamicLimits d{}, m{};
        AxisPositionRange range{};
        s.groupLink->GetDefaultDynamics(&d);
        s.groupLink->GetMaximumDynamics(&m);
        s.groupLink->GetPositionLimits(&range);
        // The default velocity is replaced by the maximum; the other defaults stay as the axis
        // reports them.
        d.velocity = m.velocity;
        // Done before the unit scaling, so both jerks are still in the axis's unit: a default of
        // 50 gives a maximum of 5000.
        if (s.noMaxJerk) m.jerk = 100.0 * d.jerk;
        GroupPositionLimit l{range.minimum, range.maximum};
        // Rotary MCS coordinates are kept in radians, so a limit of 180 becomes pi. Rates scale by
        // the same factor. Without a chart the value is -1, which matches no rotary code, so
        // nothing is scaled.
        if (s.kind == kIdentMcs && IsRotaryCode(uint32_t(s.value))) {
            for (DynamicLimits* r : {&d, &m}) {
                r->velocity *= kDegree;
                r->acceleration *= kDegree;
                r->deceleration *= kDegree;
                r->jerk *= kDegree;
            }
            l.minimum *= kDegree;
            l.maximum *= kDegree;
        }
        // Comparing bytes means that an unchanged NaN doesn't count as a change on every call, as
        // it would with a comparison of doubles.
        if (std::memcmp(&d, &defaults_[i], sizeof d) != 0 || std::memcmp(&m, &maxima_[i], sizeof m) != 0 ||
            std::memcmp(&l, &limits_[i], sizeof l) != 0) {
            defaults_[i] = d;
            maxima_[i] = m;
            limits_[i] = l;
            changed = true;
        }
    }
    return changed;
}

bool GroupAxisSet::AnyAxisInErrorStop() const {
    for (uint32_t i = 0; i < slotCount_; ++i)
        if (slots_[i].Bound() && slots_[i].AxisState() == kAxisStateErrorStop) return true;
    return false;
}

bool GroupAxisSet::AnyFollowing() const {
    for (uint32_t i = 0; i < slotCount_; ++i)
        if (slots_[i].Bound() && slots_[i].following) return true;
    return false;
}

HRESULT GroupAxisSet::RecordConfiguredAxis(const IdentInGroup& ident, uint32_t axisId) {
    const int32_t slot = FindSlot(ident);
    if (slot < 0) return kHrGroupNoSlot;
    // Turns a slot back into a list and a position, the reverse of the bases in
    // BindConfiguredAxes. With three MCS and one auxiliary coordinate, slot 4 becomes ACS entry 0.
    const uint32_t i = uint32_t(slot);
    if (i < layout_.mcsCount) return parameters_.SetConfiguredAxis(kListMcs, i, axisId);
    if (i < layout_.mcsCount + layout_.auxCount)
        return parameters_.SetConfiguredAxis(kListAux, i - layout_.mcsCount, axisId);
    return parameters_.SetConfiguredAxis(kListAcs, i - layout_.mcsCount - layout_.auxCount, axisId);
}

void GroupAxisSet::RequestResets(const RtSharedPtr<MultiCommandStatus>& aggregate) {
    uint32_t share = 0;
    RtSharedPtr<CommandStatus> status(aggregate);
    for (uint32_t i = 0; i < slotCount_; ++i) {
        GroupAxisSlot& s = slots_[i];
        if (!s.Bound()) continue;
        // Shares count bound axes, not slots: with slots 0 and 2 bound, the shares are 0 and 1. A
        // refused job has its share completed here with the error, so the aggregate isn't left
        // waiting for it.
        const HRESULT hr = s.groupLink->HandleGroupJob(AxisSetpointSourceRequest{resetSource_, status, share});
        if (hr < 0) aggregate->Complete(hr, share);
        ++share;
    }
}
