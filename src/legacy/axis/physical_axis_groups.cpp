// How a legacy axis joins and leaves its groups: a coordinated-motion group
// takes it over as the master of its coupling node, a collision-avoidance
// group couples its events with the axis's and registers the axis's member;
// and the track objects a track activation reads from the NC.
#include "legacy/axis/axis_error_codes.h"
#include "legacy/axis/physical_axis.h"
#include "legacy/modes/motion_group_mode.h"

namespace {

// The parameters of one of the NC's track objects, as a track space reads them.
class ServedParameterSource final : public SpaceParameterSource {
public:
    explicit ServedParameterSource(InterfaceRef<IServedObject> object) : object_(std::move(object)) {}
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override {
        return object_.Get() ? object_.Get()->GetObjPara(pid, length, data, 0) : kHrTrackObjectsMissing;
    }

private:
    InterfaceRef<IServedObject> object_;
};

InterfaceRef<IServedObject> LookUp(IObjectServer* server, uint32_t oid) {
    void* out = nullptr;
    if (!server || Failed(server->GetObjectByOid(oid, kIidServedObject, &out)) || !out) return {};
    return InterfaceRef<IServedObject>::Adopt(static_cast<IServedObject*>(out));
}

template <class T>
HRESULT ReadOf(IServedObject& object, uint32_t pid, T* value) {
    uint32_t length = sizeof(T);
    return object.GetObjPara(pid, &length, value, 0);
}

}  // namespace

void PhysicalAxis::TakeOver(const CouplingNode* dispatcher, const RtOptional<QueueEvent>& record) {
    const bool ncError = link->HasNcAxisError();
    if (!ncError) {
        TimedAxisState actual{};
        if (Succeeded(ReadActualAt(Now(), actual)) && proxy) proxy->UpdateState(history, actual);
    }
    modes.AbortAll(1);
    if (history.Own().Count() > 0) modes.SetLastSetpoint(history.Own().Newest());
    // The group learns of an NC error it takes the axis over with.
    if (ncError && dispatcher && dispatcher->Registry() && coupleBothWays) {
        const uint32_t code = static_cast<uint32_t>(RuntimeCodeOfNcError(static_cast<int32_t>(link->GetNcAxisErrorId())));
        const QueueEvent e{code, code, objectId, queue.NextSequence(), objectId, kEventKindAxisError};
        dispatcher->Registry()->OnEvent(e, RtOptional<uint32_t>());
    }
    // The group's own error (a group in ErrorStop) reaches the axis through its queue.
    if (record.Engaged() && queue.Registry()) queue.Registry()->OnEvent(record.Value(), RtOptional<uint32_t>());
}

void PhysicalAxis::LeaveGroups() {
    modes.StopGroupMode();
    membership.group = nullptr;
    membership.joined = 0;
    membership.memberIndex = -1;
    if (proxy) {
        proxy->member = RtWeakPtr<CaMember>();
        proxy->RefreshSpacePeriod();
    }
    Unlink(caCouplingLink);
    caCoupled = 0;
    regainPending = 0;
    inMotionGroup = 0;
    ReleaseControl();
}

void PhysicalAxis::SetCoupleBothWays(bool on) {
    coupleBothWays = on ? 1 : 0;
    if (on)
        SubscribeMasterAtSlave(caCouplingLink);
    else
        UnsubscribeMasterAtSlave(caCouplingLink);
}

void PhysicalAxis::JoinMotionGroup(const AxisSetpointSourceRequest& job) {
    auto complete = [&](int32_t code) { EndCommandStatus(job.status, code, job.statusSlot); };
    const auto& source = static_cast<const GroupSetpointSource&>(*job.source);
    if (!IsStandstill() || InAnyGroup() || membership.IsJoined()) return complete(kHrAxisNotReady);
    RtSharedPtr<CouplingNode> master;
    if (source.channel) source.channel->GetGroupCouplingNode(&master);
    if (!master || !couplingNode) return complete(kHrNoMasterNode);
    CouplingResult coupled = CoupleMasterSlave(master, *couplingNode, kCoupleBothWays);
    if (!coupled.ok) return complete(coupled.error);
    // The edge and the event connections go with the refusal.
    auto refuse = [&](int32_t code) {
        Unsubscribe(coupled.subscription);
        Unlink(coupled.link);
        complete(code);
    };
    if (fsm.state == kAxisResetPending) return refuse(kHrAxisNotReady);
    if (fsm.state != kAxisError && link->IsNcAxisEnabled() && Failed(RegainControl()))
        return refuse(kHrAxisNotReady);
    TakeOver(master.Get());
    RtSharedPtr<AxisMotionMode> mode = MakeSharedInPlace<MotionGroupMode>(
        source.channel, source.slot, static_cast<Subscription&&>(coupled.subscription),
        static_cast<CouplingLink&&>(coupled.link), RtSharedPtr<CommandStatus>(), 0);
    const HRESULT hr = modes.StartGroupMode(mode);
    if (Failed(hr)) {
        LeaveGroups();
        return complete(hr);
    }
    inMotionGroup = 1;
    complete(0);
}

void PhysicalAxis::JoinCaGroup(const AxisSetpointSourceRequest& job) {
    auto complete = [&](int32_t code) { EndCommandStatus(job.status, code, job.statusSlot); };
    const auto& join = static_cast<const GroupJoinPayload&>(*job.source);
    const bool joined = membership.IsJoined();
    if (!IsStandstill() || (InAnyGroup() && !joined) || GetAxisState() == 5 || (joined && fsm.state == kAxisDisabled) ||
        fsm.state == kAxisResetPending)
        return complete(kHrAxisNotReady);
    if (fsm.state != kAxisError && link->IsNcAxisEnabled()) {
        // An NC that confirms its external setpoints a cycle later is taken
        // over by the cycle's retry, as a pending regain.
        const HRESULT regained = RegainControl();
        if (regained == kHrNcNotReady)
            regainPending = 1;
        else if (Failed(regained))
            return complete(kHrAxisNotReady);
    } else {
        regainPending = 1;
    }
    if (joined) {
        // The group core, through its host, drops the old entry.
        if (membership.host) membership.host->RemoveAxisByOid(link->GetAxisOid());
        membership.Leave();
    }
    // The axis always hears the group; the group hears the axis when both ways are coupled.
    Unlink(caCouplingLink);
    if (join.errorDispatcher && couplingNode)
        caCouplingLink = LinkEvents(*join.errorDispatcher, *couplingNode,
                                    uint16_t(kCoupleSlaveAtMaster | (coupleBothWays ? kCoupleMasterAtSlave : 0)));
    caCoupled = 1;
    TakeOver(join.errorDispatcher.Get(), join.error);
    if (membership.IsJoined()) {
        LeaveGroups();
        return complete(kHrStillJoined);
    }
    membership.group = join.group;
    membership.groupCore = join.groupCore;
    if (join.host) membership.host = join.host;
    membership.memberIndex = static_cast<int32_t>(join.slotIndex);
    membership.joined = 1;
    membership.Join();
    TimedAxisState start{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};
    if (history.Own().Count() > 0) start = history.Own().Newest();
    const HRESULT registered = membership.host ? membership.host->RegisterMember(membership, start) : S_OK_;
    if (Failed(registered)) {
        LeaveGroups();
        return complete(registered);
    }
    complete(0);
}

HRESULT PhysicalAxis::ReadTrackActivation(TrackActivationHandle& out) {
    out = TrackActivationHandle{};
    uint32_t first = 0;
    uint32_t size = sizeof first;
    const HRESULT read = link->ReadParameter(kPidNcPositionObject, &size, &first);
    if (Failed(read)) return read;
    if (first == 0) return read;
    IObjectServer* server = link->identity ? *link->identity : nullptr;
    TrackActivationHandle h;
    h.firstId = first;
    h.first = LookUp(server, first);
    uint8_t reference[48];
    uint32_t referenceSize = sizeof reference;
    if (h.first.Get() && Succeeded(ReadOf(*h.first.Get(), kPidTrackSecondObject, &h.secondId)) &&
        Succeeded(h.first.Get()->GetObjPara(kPidSpaceReference, &referenceSize, reference, 0))) {
        h.second = LookUp(server, h.secondId);
        uint32_t spaceId = 0;
        if (h.second.Get() && Succeeded(ReadOf(*h.second.Get(), kPidTargetSpaceId, &spaceId))) {
            h.source = MakeSharedInPlace<ServedParameterSource>(h.first);
            out = static_cast<TrackActivationHandle&&>(h);
            return read;
        }
    }
    return kHrTrackObjectsMissing;
}
