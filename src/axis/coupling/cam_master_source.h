// The master of a slave's cam couplings as they see it: the master's
// setpoint state sampled once per cycle plus the phase shift that the
// phasing commands move as a jerk-limited profile in time. One source per
// master, shared by the couplings; the manager's list holds it weakly.
#pragma once

#include <cstdint>

#include "axis/coupling/coupling_status_outputs.h"
#include "axis/requests/axis_interfaces.h"
#include "profiles/directional/eleven_phase.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/interfaces/result_codes.h"

class McLogger;

inline constexpr HRESULT kHrCamInvalidSample = Hr(0x98118F37u);
inline constexpr HRESULT kHrCamBadParameter = Hr(0x98118148u);
inline constexpr HRESULT kHrNoActiveCoupling = Hr(0x98118169u);
inline constexpr HRESULT kHrPhaseShiftInvalid = Hr(0x98118196u);
inline constexpr HRESULT kHrPhaseVelocityInvalid = Hr(0x98118146u);
inline constexpr HRESULT kHrPhaseAccelerationInvalid = Hr(0x981181A9u);
inline constexpr HRESULT kHrPhaseDecelerationInvalid = Hr(0x981181AAu);
inline constexpr HRESULT kHrPhaseJerkInvalid = Hr(0x981181ABu);

struct MasterSample {
    double velocity;
    double acceleration;
    double position;
    int32_t status;  // 0 valid, -1 invalid
    int64_t time;
};
MasterSample InvalidMasterSample();

struct MasterSampleResult {
    HRESULT result;
    MasterSample sample;
};

enum PhasingKind : uint16_t {
    kPhasingAbsolute = 0,
    kPhasingRelative = 1,
    kPhasingHalt = 2,
};

struct PhasingCommandData {
    uint32_t masterId = 0;
    double phaseShift = 0;
    uint16_t kind = kPhasingAbsolute;
    double velocity = 0;
    double acceleration = 0;
    double deceleration = 0;
    double jerk = 0;
    RtSharedPtr<CommandStatus> status;
    uint32_t slot = 0;
};

class CamMasterSource {
public:
    CamMasterSource(RtSharedPtr<AxisObject> master, uint32_t masterId);
    ~CamMasterSource();
    CamMasterSource(const CamMasterSource&) = delete;
    CamMasterSource& operator=(const CamMasterSource&) = delete;

    HRESULT StartPhasing(uint16_t kind, double phaseShift, double velocity, double acceleration,
                         double deceleration, double jerk, const RtSharedPtr<CommandStatus>& status,
                         uint32_t slot);
    HRESULT Update(int64_t time);
    MasterSampleResult SampleAt(int64_t time);
    MotionState1D PhaseStateAt(int64_t time) const;
    void ReportPhasing();

    uint32_t MasterId() const { return masterId_; }
    const RtSharedPtr<AxisObject>& Master() const { return master_; }
    bool MasterHasError() const;
    const MasterSample& Current() const { return current_; }
    const MasterSample& Previous() const { return previous_; }
    const MotionState1D& PhaseState() const { return phaseState_; }
    bool PhasingActive() const { return active_ != 0; }
    const Profile& PhaseProfile() const { return phase_; }
    int64_t PhaseStartTime() const { return phaseStart_; }
    // Aborts the running phasing's command (a Done one stays Done).
    void AbortPhasingCommand();

private:
    ElevenPhaseProfile phase_;
    int64_t phaseStart_ = 0;
    RtSharedPtr<CommandStatus> phasingStatus_;
    uint32_t phasingSlot_ = 0;
    uint8_t relative_ = 0;
    uint8_t active_ = 0;
    ElevenPhaseProfile previousPhase_;
    int64_t previousStart_ = 0;
    uint8_t hasPrevious_ = 0;
    RtSharedPtr<AxisObject> master_;
    uint32_t masterId_;
    MasterSample current_;
    MasterSample previous_;
    MotionState1D phaseState_{0, 0, 0};
};

RtSharedPtr<CamMasterSource> MakeCamMasterSource(RtSharedPtr<AxisObject> master, uint32_t masterId);

class CamMasterSourceList {
public:
    // An empty reference is ignored.
    void Add(const RtWeakPtr<CamMasterSource>& source);
    RtSharedPtr<CamMasterSource> Find(uint32_t masterId) const;
    // Expired entries are dropped on the way; the first failure ends the walk.
    HRESULT UpdateAll(int64_t time);
    uint64_t Count() const { return sources_.Count(); }
    RtInlineVector<RtWeakPtr<CamMasterSource>, 10>& Entries() { return sources_; }

private:
    RtInlineVector<RtWeakPtr<CamMasterSource>, 10> sources_;
};

// "MC_PhasingAbsolute ", "MC_PhasingRelative ", "MC_PhasingHalt " or "".
const char* PhasingCommandName(uint16_t kind);
