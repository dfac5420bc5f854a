// What a legacy axis holds of the collision avoidance: a weak handle on its
// member, the providers that convert its values between spaces (current and
// previous, so a value tagged with a space just left still converts), the
// status record its setpoint filter works on, and the loop period of each
// space. Everything runs in the axis's execution task.
#pragma once

#include <cstdint>

#include "axis/commands/companions/timed_states.h"
#include "collision/axis/axis_providers.h"
#include "collision/domains/entry_status.h"
#include "collision/members/member.h"
#include "runtime/containers/rt_hash_map.h"

// A gone member, or settings it cannot take.
inline constexpr HRESULT kHrCaMemberRefused = Hr(0x98118181u);
inline constexpr HRESULT kHrCaNoPeriod = Hr(0x98118148u);

// What a motion mode asks of its member; each value only when its flag is set.
struct CaMemberSettings {
    double gap = 0.0;
    bool hasGap = false;
    int32_t gapModeRequest = 0;  // 0 Standard1D, 1 Fast1D
    bool hasGapModeRequest = false;
    int32_t stateRequest = 0;  // 0 forward only (state 3), 1 both (state 2)
    bool hasStateRequest = false;
    bool activeValue = false;
    bool hasActive = false;
};

struct CaSpaceConversion {
    HRESULT result;  // S_OK_ when `state` holds the answer
    TaggedState state;
};

struct CaSpacePeriod {
    HRESULT result;
    uint64_t period;  // the bits of a double
};

class AxisRefProxy {
public:
    AxisRefProxy();
    virtual ~AxisRefProxy();
    AxisRefProxy(const AxisRefProxy&) = delete;
    AxisRefProxy& operator=(const AxisRefProxy&) = delete;

    // A gone member: 0 for settings that only deactivate, else 0x98118181.
    HRESULT JoinCollisionMember(const CaMemberSettings& settings, int32_t gapSpaceId);
    // Filters the candidate of an active member; true when it changed.
    bool ComputeGuardedSetpoint(const TaggedState& reference, TaggedState& setpoint, const CaDynamicLimits* limits,
                                int32_t direction);
    // Through the current providers, then the previous ones.
    CaSpaceConversion ConvertToSpace(const TaggedState& value, int32_t target) const;
    RtSharedPtr<CaMember> LockMember() const { return member.Lock(); }
    CaSpacePeriod FindSpacePeriod(uint32_t spaceId);
    HRESULT SelectSpace(int32_t spaceId);
    // Restarts the member's input in the modulo provider's space (0 without).
    void RepublishMember();
    void Detach();
    void SavePrevious();
    void RefreshSpacePeriod();
    // Into the history in space 0 and, where the axis has one, its own space.
    void UpdateState(StateHistoryStore& history, const TimedAxisState& state);
    void Release();
    // Insert or overwrite.
    void StorePeriod(uint32_t spaceId, double period);

    // The attach sequence of a track activation.
    void AttachAxis(const RtSharedPtr<PositionSpace>& provider);
    void AttachModuloProvider(const RtSharedPtr<ICaModuloProvider>& provider);
    void AttachLengthProvider(const RtSharedPtr<ICaLengthProvider>& provider);

    RtWeakPtr<CaMember> member;
    RtSharedPtr<PositionSpace> axis;
    RtSharedPtr<PositionSpace> previousAxis;
    RtSharedPtr<ICaModuloProvider> moduloProvider;
    RtSharedPtr<ICaModuloProvider> previousModuloProvider;
    RtSharedPtr<ICaLengthProvider> lengthProvider;
    RtSharedPtr<ICaLengthProvider> previousLengthProvider;
    RtSharedPtr<CaEntryStatus> filter;
    RtHashMap<uint32_t, uint64_t> periods;
    int32_t selectedSpace = 0;
    TaggedValue defaultPeriod{kNoValueMarker, kNoSpaceId};

private:
    // A value of the common space 0 into `target` through (p, m).
    static bool FromCommon(PositionSpace* p, ICaModuloProvider* m, const RtSharedPtr<PositionSpace>& ph,
                           const RtSharedPtr<ICaModuloProvider>& mh, const TaggedState& value, int32_t target,
                           TaggedState& out);
    CaSpaceConversion ConvertFromCommon(const TaggedState& value, int32_t target) const;
};

// The axis's links into the domain's space `hub`: none without a length
// provider; else hub <-> provider space through it, with the previous length
// provider's links merged in.
RtSharedPtr<CSpaceGraph> BuildAxisSpaceGraph(const AxisRefProxy& proxy, int32_t hub);
