// The rail of a collision-avoidance group: its settings from the group's
// parameters, the group's registry with the mutex that serialises it, and
// the steps through which a member axis registers its member in the
// rail's domain. A joining axis gets a pointer to the host in its join job.
#pragma once

#include <cstdint>

#include "collision/domains/registry.h"
#include "legacy/group/ca_group_parameters.h"
#include "runtime/services/mutex_handle.h"

inline constexpr HRESULT kHrCaNotAMember = Hr(0x98114040u);

// A member's start in its domain's space.
struct CaStartState {
    double velocity;
    double acceleration;
    double position;
    int32_t spaceId;
    int64_t time;  // ns
};

struct CaPreparedMember {
    HRESULT result;  // S_OK_ when `start` holds
    uint32_t domainId;
    CaStartState start;
};

class CaRailHost final : public ICaGroupHost {
public:
    CaRailHost(CaGroupParameterHolder* holder, bool activeGapEstablishing);
    // Destroys the mutex; the maps go with the registry.
    ~CaRailHost() override;
    CaRailHost(const CaRailHost&) = delete;
    CaRailHost& operator=(const CaRailHost&) = delete;

    bool IsRailLoop();
    double GetRailLength();

    // ICaGroupHost: the group's values for the axis, and the axis's three
    // publications, each under the mutex: the first registration (0 or the
    // failure), the setpoint of a cycle (the registry's reset of the member)
    // and a renewal (removed and added again). Failures of the last two are
    // not reported. By index alone only a registered member's reset, with
    // the state as given.
    CaGroupParameters ReadParameters() override;
    void PublishMember(int32_t memberIndex, const TimedAxisState& setpoint, bool renew) override;
    HRESULT RegisterMember(int32_t memberIndex, const TimedAxisState& setpoint) override;
    void PublishMember(CaMembership& membership, const TimedAxisState& setpoint, bool renew) override;
    HRESULT RegisterMember(CaMembership& membership, const TimedAxisState& setpoint) override;
    // A joined axis joined again: the group core drops the old entry
    // (CaGroupCore::RemoveAxisByOid, through removeAxisByOid).
    void RemoveAxisByOid(uint32_t ncAxisOid) override;
    RtCallable<void(uint32_t)> removeAxisByOid;

    // The caller holds the mutex from before PrepareMember until after
    // RegisterMember or RenewMember.
    CaPreparedMember PrepareMember(CaMembership& membership, const TimedAxisState& axisState);
    HRESULT RegisterMember(CaMembership& membership, uint32_t domainId, const CaStartState& start);
    void RenewMember(CaMembership& membership, uint32_t domainId, const CaStartState& start);


    // The group's own registry work, under the mutex.
    void RemoveMember(uint32_t memberId);
    void ClearRegistry();
    void RunDomainPasses();

    CaRegistry& Registry() { return registry_; }
    MutexHandle& Mutex() { return mutex_; }
    bool ActiveGapEstablishing() const { return activeGapEstablishing_ != 0; }

private:
    uint32_t EnsureDomain(CaMembership& membership);

    CaRegistry registry_;
    MutexHandle mutex_{};
    uint8_t activeGapEstablishing_;
    CaGroupParameterHolder* holder_;
};

// Holds a rail host's mutex for a scope.
class CaRegistryLock {
public:
    explicit CaRegistryLock(CaRailHost& host) : mutex_(host.Mutex()) { mutex_.Lock(); }
    ~CaRegistryLock() { mutex_.Unlock(); }
    CaRegistryLock(const CaRegistryLock&) = delete;
    CaRegistryLock& operator=(const CaRegistryLock&) = delete;

private:
    MutexHandle& mutex_;
};
