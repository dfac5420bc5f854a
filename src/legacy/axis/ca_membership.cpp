/*
 * Connects an axis to its collision-avoidance group and to the track it runs on. Join hands the
 * group's limits, gap and period to the member and the proxy, and Leave withdraws the member
 * again; setpoints reach the group through the host only while the axis is joined. The two
 * activation functions relink the proxy, republish the newest own setpoint and then bring the
 * motion mode manager into line with it. That order matters, since the manager must not continue
 * from a setpoint that belongs to the old link.
 */
#include "legacy/axis/ca_membership.h"

#include <cmath>

void ICaGroupHost::PublishMember(CaMembership& membership, const TimedAxisState& setpoint, bool renew) {
    PublishMember(membership.memberIndex, setpoint, renew);
}

HRESULT ICaGroupHost::RegisterMember(CaMembership& membership, const TimedAxisState& setpoint) {
    return RegisterMember(membership.memberIndex, setpoint);
}

CaGroupStatus CaMembership::GetGroupStatus() {
    CaGroupStatus s{};
    s.gapControl = 1;
    if (!IsJoined() || !host) return s;
    const CaGroupParameters p = host->ReadParameters();
    s.engaged = true;
    s.defaultGap = p.defaultGap;
    // Mode 2 is the only one that yields 1 here; outside a group the preset 1 stands.
    s.gapControl = p.gapControlMode == 2 ? 1 : 0;
    s.secondFlag = p.parameter503009C != 1 ? 1 : 0;
    s.standbyGapControl = p.standbyGapControl;
    s.velocity = p.defaultVelocity;
    s.acceleration = p.defaultAcceleration;
    s.deceleration = p.defaultDeceleration;
    s.jerk = p.defaultJerk;
    return s;
}

int32_t CaMembership::DefaultDynamicsAfterSync() {
    if (!IsJoined() || !host) return 1;
    return host->ReadParameters().defaultDynamicsAfterSync;
}

int32_t CaMembership::GetSpaceId() const {
    // The selected space counts only while the modulo provider still reports that same space. A
    // non-zero answer therefore implies a provider, which Join relies on when it reads the period.
    if (proxy && proxy->moduloProvider && proxy->moduloProvider->GetSpaceId() == proxy->selectedSpace)
        return proxy->selectedSpace;
    return 0;
}

void CaMembership::Join() {
    // The group pointer, the joined flag, the host and the proxy must be set before this call,
    // otherwise it returns without doing anything.
    const CaGroupStatus s = GetGroupStatus();
    if (!s.engaged || !proxy) return;
    double period = 0.0;
    const int32_t space = GetSpaceId();
    if (space != 0)
        period = proxy->moduloProvider->ModuloSettings().period;
    else if (host)
        period = host->ReadParameters().railLength;
    if (member) {
        // The group's positive values become bounds on both sides: a velocity of 2000 allows -2000
        // to 2000, and the deceleration supplies the lower acceleration bound.
        PublishMemberLimits(*member, {-s.velocity, s.velocity, -s.deceleration, s.acceleration, -s.jerk, s.jerk, space});
        PublishMemberValue(*member, {s.defaultGap, space});
        proxy->member = member;
    }
    // The period of the current space, or the rail length in space 0, is stored before the refresh
    // so that the refresh works on the new values.
    proxy->defaultPeriod = {period, space};
    proxy->StorePeriod(static_cast<uint32_t>(space), period);
    proxy->RefreshSpacePeriod();
}

void CaMembership::Leave() {
    // The host, the member and the proxy stay set; clearing the group and the flag is enough to
    // make IsJoined false and stop publishing.
    group = nullptr;
    joined = 0;
    memberIndex = -1;
    if (proxy) {
        proxy->member = RtWeakPtr<CaMember>();
        proxy->RefreshSpacePeriod();
    }
}

void CaMembership::PublishSetpoint(const TimedAxisState& s) {
    if (IsJoined() && host) host->PublishMember(*this, s, false);
}

void CaMembership::Republish(const TimedAxisState& s) {
    if (IsJoined() && host) host->PublishMember(*this, s, true);
}

HRESULT ActivateTrack(AxisRefProxy& proxy, CaMembership& membership, StateHistoryStore& history,
                      MotionModeManager& manager, ILegacyNcPosition* position, int32_t trackId) {
    // The caller's reference of the transformation is released in every case.
    struct Held {
        ILegacyNcPosition* p;
        ~Held() {
            if (p) p->Release();
        }
    } held{position};
    TimedAxisState last{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};
    if (history.Own().Count() > 0) last = history.Own().Newest();
    // Checked before Detach, so an axis without a usable position keeps its present link.
    if (!std::isfinite(last.position)) return kHrNoValidPosition;
    proxy.Detach();
    const TimedAxisState setpoint{last.velocity, last.acceleration, last.position, last.spaceId, last.time};
    if (trackId != 0) {
        if (!position) return kHrSpaceUnknown;
        RtSharedPtr<TrackSpaceLink> link = MakeSharedInPlace<TrackSpaceLink>(trackId, position);
        // One link serves as the axis and as the length provider, whereas a reference track fills
        // the modulo provider. ActivateTrackHandler uses this difference to refuse mixing the two
        // kinds.
        proxy.axis = link;
        proxy.lengthProvider = link;
        proxy.RefreshSpacePeriod();
        membership.Republish(setpoint);
    }
    proxy.UpdateState(history, last);
    const RtSharedPtr<AxisMotionMode> m = manager.CurrentOrStandstill();
    const HRESULT r = m ? m->SyncSetpoint(setpoint) : S_OK_;
    // The manager takes the setpoint over only when the current mode accepted it; having no mode
    // counts as accepted.
    if (!Failed(r)) manager.SetLastSetpoint(setpoint);
    return r;
}

namespace {

TimedAxisState NewestOwn(StateHistoryStore& history) {
    TimedAxisState last{kNoValueMarker, kNoValueMarker, kNoValueMarker, kNoSpace, kNoTimeNs};
    if (history.Own().Count() > 0) last = history.Own().Newest();
    return last;
}

TimedAxisState SetpointOf(const TimedAxisState& s) { return {s.velocity, s.acceleration, s.position, s.spaceId, s.time}; }

HRESULT FromAnswer(HRESULT answer) {
    // Positive answers above 1 are error ids and get the runtime facility, for example 5 becomes
    // 0x98110005. 0 and 1 are success, and negative codes pass unchanged.
    if (answer > 1) return Hr(0x98110000u | (static_cast<uint32_t>(answer) & 0xFFFFu));
    return answer < 0 ? answer : S_OK_;
}

}  // namespace

HRESULT ActivateReferenceTrack(AxisRefProxy& proxy, CaMembership& membership, StateHistoryStore& history,
                               MotionModeManager& manager, IAxis* track, const TrackTargetReference& target,
                               double positionOffset) {
    uint32_t trackOid = 0;
    if (track) {
        void* face = nullptr;
        if (track->QueryInterface(kIidComponentObject, &face) != S_OK_ || !face) return kHrSpaceUnknown;
        auto* object = static_cast<IComponentObject*>(face);
        const HRESULT r = object->GetObjectId(&trackOid);
        // Released before the result is examined, so the queried reference is given back on
        // failure too.
        object->Release();
        if (Failed(r)) return r;
    }
    const TimedAxisState last = NewestOwn(history);
    if (!std::isfinite(last.position)) return kHrNoValidPosition;
    const TimedAxisState setpoint = SetpointOf(last);
    if (track) {
        ReferenceLinkResult built =
            BuildReferenceTrackLink(track, membership.referenceLink.Get(), target, setpoint, positionOffset);
        if (Failed(built.result)) return built.result;
        if (!built.link->IsValid()) return kHrSpaceNotBound;
        const RtSharedPtr<ReferenceTrackLink>& link = built.link;
        const int32_t space = link->GetSpaceId();
        if (IComponentObject* t = link->Target()) {
            // The target learns the new space id while the proxy is still on its old link; a
            // refusal here leaves the axis where it was.
            const HRESULT w = FromAnswer(t->SetObjPara(kPidTargetSpaceId, sizeof space, &space, 0));
            if (Failed(w)) return w;
        }
        proxy.Detach();
        proxy.axis = link;
        proxy.moduloProvider = link;
        membership.referenceLink = link;
        proxy.RefreshSpacePeriod();
        const HRESULT selected = proxy.SelectSpace(space);
        if (Failed(selected)) return selected;
        const CaSpaceConversion c = proxy.ConvertToSpace(StateOf(setpoint), space);
        // If the conversion fails, the setpoint is carried on unconverted in its old space. The
        // same value goes to the group and to the history, which keeps the two in agreement.
        const TimedAxisState converted = Failed(c.result) ? setpoint : WithState(c.state, setpoint.time);
        membership.Republish(converted);
        history.Record({converted.velocity, converted.acceleration, converted.position, converted.spaceId,
                        converted.time});
    } else {
        proxy.Detach();
        membership.referenceLink = RtSharedPtr<ReferenceTrackLink>();
        membership.Republish(setpoint);
        history.Record(last);
    }
    TimedAxisState newest = last;
    // Without a track the object id is 0. If no entry is found for the id, the manager restarts
    // from the setpoint read at the start.
    if (!history.Latest(static_cast<int32_t>(trackOid), newest)) newest = last;
    manager.ResetTo(1, SetpointOf(newest));
    return S_OK_;
}
