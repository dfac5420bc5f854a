/*
 * Brings member axes into the collision registry of a group. A state given by an axis is converted
 * into the space of its domain, unwrapped if that space is modulo, and then added, renewed or
 * reset in the registry. Overloads that take a TimedAxisState or a bare member id lock the mutex
 * themselves; those that take a CaStartState, and PrepareMember, expect the caller to hold it.
 * Preparing and registering belong under one lock, because the start position depends on what the
 * domain holds at that moment.
 */
#include "legacy/group/ca_rail_host.h"

#include <cmath>

namespace {
namespace ca_rail_host_detail {

TimedMotionState MotionOf(const CaStartState& s) { return {{s.velocity, s.acceleration, s.position, s.spaceId, s.time}, 0.0}; }

// A membership without a group yields 0, the id that also stands for the common rail space below.
uint32_t GroupOidOf(const CaMembership& m) { return m.group ? m.group->GetGroupOid() : 0u; }

}  // namespace ca_rail_host_detail
}  // namespace

using namespace ca_rail_host_detail;

// The holder is stored as a plain pointer and used without a check, so it must be non-null and
// outlive the host.
CaRailHost::CaRailHost(CaGroupParameterHolder* holder, bool activeGapEstablishing)
    : activeGapEstablishing_(activeGapEstablishing ? 1 : 0), holder_(holder) {}

// The mutex goes while registry_ still exists, since members are destroyed after this body. No
// lock on the host may be held or awaited by then.
CaRailHost::~CaRailHost() { mutex_.Destroy(); }

bool CaRailHost::IsRailLoop() {
    return holder_->WithCurrent([](CaGroupParameterSet& s) { return s.RailIsLoop(); });
}

double CaRailHost::GetRailLength() {
    return holder_->WithCurrent([](CaGroupParameterSet& s) { return s.RailLength(); });
}

CaGroupParameters CaRailHost::ReadParameters() {
    return holder_->WithCurrent([](CaGroupParameterSet& s) { return s.AxisView(); });
}

// Without a membership no conversion is possible, so the state must already be in the domain's
// space. The sign test comes before the cast: -1 would turn into id 4294967295.
void CaRailHost::PublishMember(int32_t memberIndex, const TimedAxisState& setpoint, bool) {
    if (memberIndex < 0) return;
    CaRegistryLock hold(*this);
    registry_.ResetMember(uint32_t(memberIndex), {setpoint, 0.0});
}

// Without the member and its proxy nothing can be registered.
HRESULT CaRailHost::RegisterMember(int32_t, const TimedAxisState&) { return kHrCaNotAMember; }

// Chooses domain id, loop flag and period from the axis's modulo provider, or domain 0 with the
// rail's own values without one. It runs for each prepared member, cyclic publications included,
// so AddDomain is asked again for domains that exist.
uint32_t CaRailHost::EnsureDomain(CaMembership& membership) {
    ICaModuloProvider* modulo = membership.proxy ? membership.proxy->moduloProvider.Get() : nullptr;
    uint32_t domainId = 0;
    bool loop;
    double period;
    double origin = 0.0;
    if (modulo) {
        domainId = static_cast<uint32_t>(modulo->GetSpaceId());
        const CaModuloSettings settings = modulo->ModuloSettings();
        origin = settings.origin;
        period = settings.period;
        loop = settings.isModulo;
    } else {
        loop = IsRailLoop();
        period = GetRailLength();
    }
    registry_.AddDomain(domainId, activeGapEstablishing_ != 0, loop, period, origin);
    return domainId;
}

// Computes the domain and the start state but does not add the member. On failure the start stays
// zeroed and must not be used; callers test the result first.
CaPreparedMember CaRailHost::PrepareMember(CaMembership& membership, const TimedAxisState& axisState) {
    CaPreparedMember out{S_OK_, 0, {}};
    if (!membership.proxy) {
        out.result = kHrCaNotAMember;
        return out;
    }
    AxisRefProxy& proxy = *membership.proxy;
    // Must come before FindDomain below, which looks for the domain this call adds.
    out.domainId = EnsureDomain(membership);
    ICaModuloProvider* modulo = proxy.moduloProvider.Get();
    const uint32_t group = GroupOidOf(membership);
    const int32_t space = modulo ? modulo->GetSpaceId() : int32_t(group);
    // The group's own space is addressed as 0. Without a provider in group 77, space is 77 and
    // target 0; with a provider in space 5, both are 5.
    const int32_t target = space == int32_t(group) ? 0 : space;
    const TaggedState given{axisState.velocity, axisState.acceleration, axisState.position, axisState.spaceId};
    const CaSpaceConversion converted = proxy.ConvertToSpace(given, target);
    if (Failed(converted.result)) {
        out.result = converted.result;
        return out;
    }
    double x = converted.state.position;
    if (modulo && modulo->ModuloSettings().isModulo) {
        // The same state is also converted into space 0, because the link's offset is the distance
        // between the two counts: a common position of 1250 with x at 250 gives an offset of 1000.
        const CaSpaceConversion common = proxy.ConvertToSpace(given, 0);
        if (Failed(common.result)) {
            out.result = common.result;
            return out;
        }
        // Without a block x keeps the converted position. The shared handle keeps the block alive
        // while its lock is held, and that lock is taken inside the host's mutex.
        if (RtSharedPtr<CaDomainBlock> block = registry_.FindDomain(static_cast<uint32_t>(space))) {
            RtSpinLockGuard lock(block->lock);
            x = block->domain.UnwrapModuloPosition(converted.state.position);
        }
        // The track link then counts the axis from x: an axis that joins
        // laps away from its neighbours keeps its place among them.
        if (ReferenceTrackLink* link = membership.referenceLink.Get();
            link && static_cast<ICaModuloProvider*>(link) == modulo)
            link->SetPositionOffset(common.state.position - x);
    }
    // The space id is the one the conversion reports, while the time is taken over from the given
    // state unchanged.
    out.start = {converted.state.velocity, converted.state.acceleration, x, converted.state.spaceId, axisState.time};
    return out;
}

// Needs the mutex held and a start from PrepareMember. Whatever AddMember answers other than
// kCaAddAdded is reported as kHrCaNotAMember, so the caller cannot tell the causes apart.
HRESULT CaRailHost::RegisterMember(CaMembership& membership, uint32_t domainId, const CaStartState& start) {
    if (!membership.proxy || membership.memberIndex < 0) return kHrCaNotAMember;
    RtSharedPtr<CSpaceGraph> graph = BuildAxisSpaceGraph(*membership.proxy, int32_t(domainId));
    const int32_t added = registry_.AddMember(uint32_t(membership.memberIndex), membership.member, domainId,
                                              MotionOf(start), membership.proxy->filter,
                                              static_cast<RtSharedPtr<CSpaceGraph>&&>(graph),
                                              static_cast<uint32_t>(membership.axisOid));
    return added == kCaAddAdded ? S_OK_ : kHrCaNotAMember;
}

// The graph is built before the old entry is removed, and the removal frees the id before
// AddMember uses it again. The mutex held by the caller hides the moment without an entry from
// other users of the registry.
void CaRailHost::RenewMember(CaMembership& membership, uint32_t domainId, const CaStartState& start) {
    if (!membership.proxy || membership.memberIndex < 0) return;
    RtSharedPtr<CSpaceGraph> graph = BuildAxisSpaceGraph(*membership.proxy, int32_t(domainId));
    const uint32_t id = uint32_t(membership.memberIndex);
    registry_.RemoveMember(id);
    registry_.AddMember(id, membership.member, domainId, MotionOf(start), membership.proxy->filter,
                        static_cast<RtSharedPtr<CSpaceGraph>&&>(graph), static_cast<uint32_t>(membership.axisOid));
}

// Takes no lock itself, so the callback may call RemoveMember, which locks the mutex. An unset
// callback means nothing is done.
void CaRailHost::RemoveAxisByOid(uint32_t ncAxisOid) {
    if (removeAxisByOid) removeAxisByOid(ncAxisOid);
}

// One lock spans both steps, so no other member can enter or leave the domain between the
// unwrapping and the registration.
HRESULT CaRailHost::RegisterMember(CaMembership& membership, const TimedAxisState& state) {
    CaRegistryLock hold(*this);
    const CaPreparedMember prepared = PrepareMember(membership, state);
    if (Failed(prepared.result)) return prepared.result;
    return RegisterMember(membership, prepared.domainId, prepared.start);
}

// A failed conversion leaves the registry entry as it was, with the state of an earlier cycle. A
// renewal rebuilds the entry with its space graph; the plain path replaces the motion state alone.
void CaRailHost::PublishMember(CaMembership& membership, const TimedAxisState& setpoint, bool renew) {
    if (membership.memberIndex < 0) return;
    CaRegistryLock hold(*this);
    const CaPreparedMember prepared = PrepareMember(membership, setpoint);
    if (Failed(prepared.result)) return;
    if (renew)
        RenewMember(membership, static_cast<uint32_t>(prepared.start.spaceId), prepared.start);
    else
        registry_.ResetMember(uint32_t(membership.memberIndex), MotionOf(prepared.start));
}

void CaRailHost::RemoveMember(uint32_t memberId) {
    CaRegistryLock hold(*this);
    registry_.RemoveMember(memberId);
}

void CaRailHost::ClearRegistry() {
    CaRegistryLock hold(*this);
    registry_.Clear();
}

// The mutex is held for the whole pass, so publications wait until it ends. The leading :: selects
// the free function; without it the name would find this method.
void CaRailHost::RunDomainPasses() {
    CaRegistryLock hold(*this);
    ::RunDomainPasses(registry_);
}
