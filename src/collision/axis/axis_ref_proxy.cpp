/*
 * Ties an axis to its collision member and to the providers that convert between its position
 * spaces, with space 0 as the common space in the middle. Attaching a provider first detaches the
 * current one, which is kept as the previous provider so that values in its space can still be
 * converted. Then the period map is refreshed and, for a modulo provider, its space is selected.
 * Moving into or out of a modulo space publishes the member's limits and gap again. Setpoints are
 * filtered with a copy of the member's input taken under its lock.
 */
#include "collision/axis/axis_ref_proxy.h"

#include <bit>

#include "collision/axis/setpoint_filter.h"
#include "math/nearly_equal.h"

namespace {

constexpr double kSameSetpoint = 1e-12;
constexpr int32_t kStateForwardOnly = 3;
constexpr int32_t kStateBothDirections = 2;

bool SameState(const TaggedState& a, const TaggedState& b) {
    return a.spaceId == b.spaceId && IsNearlyEqual(a.position, b.position, kSameSetpoint, kSameSetpoint) &&
           IsNearlyEqual(a.velocity, b.velocity, kSameSetpoint, kSameSetpoint) &&
           IsNearlyEqual(a.acceleration, b.acceleration, kSameSetpoint, kSameSetpoint);
}

// Compares control blocks, because the handles differ in type and pointers to different bases of
// one object need not be equal. Two empty handles do not count as the same object.
template <class A, class B>
bool SameObject(const RtSharedPtr<A>& a, const RtSharedPtr<B>& b) {
    return a.Block() && a.Block() == b.Block();
}

// Adds one link for each direction between the hub and the provider's own space. The provider must
// not be empty, as its space id is read at once.
void AddProviderLinks(CSpaceGraph& graph, const RtSharedPtr<ICaLengthProvider>& provider, int32_t hub) {
    const RtSharedPtr<PositionSpace> space = provider;
    const int32_t own = provider->GetSpaceId();
    graph.AddLink(SpaceLink(space_links::ProviderInverseMapped(space)), hub, own);
    graph.AddLink(SpaceLink(space_links::ProviderForwardMapped(space)), own, hub);
}

}  // namespace

// Space 0 starts with zero bits, which read as the double 0.0, so looking up the common period
// succeeds before the first refresh.
AxisRefProxy::AxisRefProxy() : filter(CreateEntryStatus()) { periods.Insert(0u, 0u); }

AxisRefProxy::~AxisRefProxy() = default;

HRESULT AxisRefProxy::JoinCollisionMember(const CaMemberSettings& settings, int32_t gapSpaceId) {
    const RtSharedPtr<CaMember> m = LockMember();
    // With no member there is nothing to switch off, so settings that ask for inactive succeed and
    // all others are refused.
    if (!m) return settings.hasActive && !settings.activeValue ? S_OK_ : kHrCaMemberRefused;
    if (settings.hasActive) PublishMemberActive(*m, settings.activeValue);
    if (settings.hasGap) PublishMemberValue(*m, {settings.gap, gapSpaceId});
    if (settings.hasGapModeRequest) {
        if (settings.gapModeRequest == 0) {
            ResetMemberGapMode(*m);
        } else if (settings.gapModeRequest == 1) {
            CaMemberInput& in = *m->input;
            RtSpinLockGuard hold(in.lock);
            // Written only when the kind differs, so that repeating the request does not raise
            // changed again. Flag and mode are set under one lock, so a reader that takes it sees
            // both or neither.
            if (in.config.gapMode.GetKind() != kGapKindFast1D) {
                in.changed = 1;
                in.config.gapMode = CaGapCalculator(gap_calculators::Fast1D());
            }
        }
    }
    if (settings.hasStateRequest) {
        // An unknown state request is refused after active, gap and gap mode have been applied; a
        // refusal here does not mean that nothing changed.
        if (settings.stateRequest == 0)
            PublishMemberState(*m, kStateForwardOnly);
        else if (settings.stateRequest == 1)
            PublishMemberState(*m, kStateBothDirections);
        else
            return kHrCaMemberRefused;
    }
    return S_OK_;
}

// Returns true only when setpoint was replaced. Limits are published even while the member is
// inactive. The filter may be empty after Release, so it is touched only once a member has been
// locked.
bool AxisRefProxy::ComputeGuardedSetpoint(const TaggedState& reference, TaggedState& setpoint,
                                          const CaDynamicLimits* limits, int32_t direction) {
    const RtSharedPtr<CaMember> m = LockMember();
    if (!m) return false;
    if (limits) PublishMemberLimits(*m, *limits);
    bool active;
    int32_t stateCode;
    CaGapCalculator mode;
    {
        // One lock covers all three reads, so they belong together; it is released before the
        // filter runs.
        CaMemberInput& in = *m->input;
        RtSpinLockGuard hold(in.lock);
        active = in.active != 0;
        stateCode = in.stateCode;
        mode = in.config.gapMode;
    }
    TaggedState candidate = setpoint;
    if (active) {
        candidate = FilterMemberSetpoint(*filter, reference, setpoint, mode, stateCode, direction);
        // Held short of a forward target while guarding forward only: from
        // now on both directions are guarded.
        if (filter->limited && stateCode == kStateForwardOnly && setpoint.position > candidate.position)
            PublishMemberState(*m, kStateBothDirections);
    }
    // With code 3, a target of 10 and a limited result of 8, the state code becomes 2, setpoint
    // becomes 8 and the result is true. An inactive member leaves candidate equal to setpoint and
    // ends here.
    if (SameState(candidate, setpoint)) return false;
    setpoint = candidate;
    return true;
}

bool AxisRefProxy::FromCommon(PositionSpace* p, ICaModuloProvider* m, const RtSharedPtr<PositionSpace>& ph,
                              const RtSharedPtr<ICaModuloProvider>& mh, const TaggedState& value, int32_t target,
                              TaggedState& out) {
    if (!p) return false;
    if (p->GetSpaceId() == target && !Failed(p->FromAxisSpace(value, out))) return true;
    // The two handles can come from different attachments: after a modulo provider, then a plain
    // axis, then a detach, previousAxis is the plain axis while previousModuloProvider is still
    // the older one. The secondary conversion is used only when both are one object.
    if (m && SameObject(ph, mh) && m->SecondaryEnabled()) {
        TaggedState reached{};
        if (m->ConvertSecondary(value, reached) >= 0 && reached.spaceId == target) {
            out = reached;
            return true;
        }
    }
    return false;
}

// The current pair is asked before the previous one. On failure the caller gets its own value
// back, still tagged with its old space.
CaSpaceConversion AxisRefProxy::ConvertFromCommon(const TaggedState& value, int32_t target) const {
    TaggedState out{};
    if (FromCommon(axis.Get(), moduloProvider.Get(), axis, moduloProvider, value, target, out) ||
        FromCommon(previousAxis.Get(), previousModuloProvider.Get(), previousAxis, previousModuloProvider, value,
                   target, out))
        return {S_OK_, out};
    return {kHrSpaceUnknown, value};
}

CaSpaceConversion AxisRefProxy::ConvertToSpace(const TaggedState& value, int32_t target) const {
    if (value.spaceId == target) return {S_OK_, value};
    if (value.spaceId == 0) return ConvertFromCommon(value, target);
    CaSpaceConversion r{kHrSpaceUnknown, value};
    // The first provider that accepts the value decides the outcome; the previous axis is asked
    // only if the current one is absent or fails. If both fail, the last error is returned.
    for (PositionSpace* p : {axis.Get(), previousAxis.Get()}) {
        if (!p) continue;
        TaggedState common{};
        const HRESULT hr = p->ToAxisSpaceChecked(value, common);
        if (Failed(hr)) {
            r.result = hr;
            continue;
        }
        if (target == 0 || common.spaceId == target) return {S_OK_, common};
        // A provider maps out of its space into the common one only.
        if (common.spaceId != 0) return {kHrSpaceUnknown, value};
        return ConvertFromCommon(common, target);
    }
    return r;
}

// The period is handed out as the bit pattern of a double, so callers need a bit_cast and not a
// numeric conversion.
CaSpacePeriod AxisRefProxy::FindSpacePeriod(uint32_t spaceId) {
    const auto at = periods.Find(spaceId);
    if (!at.node) return {kHrCaNoPeriod, 0};
    return {S_OK_, at->Value()};
}

HRESULT AxisRefProxy::SelectSpace(int32_t spaceId) {
    // Besides the common space, only the attached axis's own space can be chosen, so a provider
    // must be stored in axis before its space is selected.
    if (spaceId != 0 && !(axis && axis->GetSpaceId() == spaceId)) return kHrSpaceUnknown;
    const int32_t old = selectedSpace;
    selectedSpace = spaceId;
    if (old == spaceId) return S_OK_;
    const bool toModulo = moduloProvider && moduloProvider->GetSpaceId() == spaceId;
    // Detach has already emptied moduloProvider when it selects space 0, so leaving a modulo space
    // is then recognised through the previous provider.
    const bool fromModulo = (moduloProvider && moduloProvider->GetSpaceId() == old) ||
                            (previousModuloProvider && previousModuloProvider->GetSpaceId() == old);
    if (toModulo || fromModulo) RepublishMember();
    return S_OK_;
}

void AxisRefProxy::RepublishMember() {
    const RtSharedPtr<CaMember> m = LockMember();
    if (!m) return;
    // The filter's correction and the engaged flag belong to the space being left, so they are
    // cleared before the limits and gap go out under the new tag.
    filter->correction = 0.0;
    filter->correctionSpaceId = 0;
    if (CaFreeLimitsSlot* f = filter->freeLimitsSlot.Get()) f->engaged = 0;
    CaDynamicLimits limits;
    double gap;
    {
        CaMemberInput& in = *m->input;
        RtSpinLockGuard hold(in.lock);
        limits = in.config.limits;
        gap = in.config.gap;
    }
    // Re-tagged, not converted: the values are already the modulo space's.
    const int32_t space = moduloProvider ? moduloProvider->GetSpaceId() : 0;
    limits.spaceId = space;
    PublishMemberLimits(*m, limits);
    PublishMemberValue(*m, {gap, space});
}

// An empty handle does not overwrite a saved one, so detaching twice in a row keeps the last
// provider. Each handle is saved on its own and may therefore be older than its neighbours.
void AxisRefProxy::SavePrevious() {
    if (axis) previousAxis = axis;
    if (moduloProvider) previousModuloProvider = moduloProvider;
    if (lengthProvider) previousLengthProvider = lengthProvider;
}

void AxisRefProxy::Detach() {
    // Saving has to come before the handles are cleared, and the selection after it, so that
    // RepublishMember finds no modulo provider and tags the values with space 0.
    SavePrevious();
    axis = RtSharedPtr<PositionSpace>();
    moduloProvider = RtSharedPtr<ICaModuloProvider>();
    lengthProvider = RtSharedPtr<ICaLengthProvider>();
    if (LockMember())
        SelectSpace(0);
    else
        selectedSpace = 0;
}

void AxisRefProxy::StorePeriod(uint32_t spaceId, double period) {
    const uint64_t bits = std::bit_cast<uint64_t>(period);
    auto at = periods.Find(spaceId);
    if (at.node)
        at->Value() = bits;
    else
        periods.Insert(spaceId, bits);
}

// The first source present wins: modulo provider, length provider, the member's default period,
// then 0.0 for space 0. Entries stored for other spaces stay in the map.
void AxisRefProxy::RefreshSpacePeriod() {
    if (moduloProvider) {
        const CaModuloSettings s = moduloProvider->ModuloSettings();
        // A modulo provider with modulo switched off stores 0.0, which also replaces a period
        // stored earlier for its space.
        StorePeriod(static_cast<uint32_t>(moduloProvider->GetSpaceId()), s.isModulo ? s.period : 0.0);
    } else if (lengthProvider) {
        // A missing common period counts as 0.0. If space 0 holds 360 and the provider converts
        // that to 36, then 36 is stored under the provider's own space.
        const CaSpacePeriod common = FindSpacePeriod(0);
        const double period = common.result == S_OK_ ? std::bit_cast<double>(common.period) : 0.0;
        double own = 0.0;
        // A period the provider cannot convert is not stored.
        if (lengthProvider->ConvertLength(period, own) >= 0)
            StorePeriod(static_cast<uint32_t>(lengthProvider->GetSpaceId()), own);
    } else if (LockMember()) {
        StorePeriod(static_cast<uint32_t>(defaultPeriod.spaceId), defaultPeriod.value);
    } else {
        StorePeriod(0, 0.0);
    }
}

void AxisRefProxy::UpdateState(StateHistoryStore& history, const TimedAxisState& state) {
    history.Record(state);
    if (!axis) return;
    const CaSpaceConversion c =
        ConvertToSpace({state.velocity, state.acceleration, state.position, state.spaceId}, axis->GetSpaceId());
    // The state has already been recorded as it came, so a failed conversion loses nothing. The
    // converted copy keeps the original time.
    if (c.result != S_OK_ || c.state.spaceId == 0) return;
    history.Record({c.state.velocity, c.state.acceleration, c.state.position, c.state.spaceId, state.time});
}

void AxisRefProxy::Release() {
    // Runs while member and filter are still there, because detaching may republish the member and
    // that writes to the filter.
    Detach();
    member.Reset();
    RefreshSpacePeriod();
    filter = RtSharedPtr<CaEntryStatus>();
    // Cleared last, since Detach has just saved the current providers into these handles.
    previousAxis = RtSharedPtr<PositionSpace>();
    previousModuloProvider = RtSharedPtr<ICaModuloProvider>();
    previousLengthProvider = RtSharedPtr<ICaLengthProvider>();
}

void AxisRefProxy::AttachAxis(const RtSharedPtr<PositionSpace>& provider) {
    Detach();
    axis = provider;
    RefreshSpacePeriod();
}

// The provider must not be empty. It is also stored as axis, which SelectSpace checks and the
// secondary conversion relies on; its period is stored before the selection republishes the
// member.
void AxisRefProxy::AttachModuloProvider(const RtSharedPtr<ICaModuloProvider>& provider) {
    Detach();
    axis = provider;
    moduloProvider = provider;
    RefreshSpacePeriod();
    SelectSpace(provider->GetSpaceId());
}

// The selected space stays at 0, where Detach left it; unlike a modulo provider, a length provider
// does not select its own space.
void AxisRefProxy::AttachLengthProvider(const RtSharedPtr<ICaLengthProvider>& provider) {
    Detach();
    axis = provider;
    lengthProvider = provider;
    RefreshSpacePeriod();
}

RtSharedPtr<CSpaceGraph> BuildAxisSpaceGraph(const AxisRefProxy& proxy, int32_t hub) {
    RtSharedPtr<CSpaceGraph> graph = MakeShared<CSpaceGraph>(hub);
    // Without a current length provider the graph holds no provider links, even if a previous one
    // is saved.
    if (!proxy.lengthProvider) return graph;
    AddProviderLinks(*graph, proxy.lengthProvider, hub);
    if (proxy.previousLengthProvider) {
        CSpaceGraph previous(hub);
        AddProviderLinks(previous, proxy.previousLengthProvider, hub);
        graph->Merge(previous);
    }
    return graph;
}
