// The parameters of a collision-avoidance group of legacy axes: two sets
// of values with their bindings, double-buffered. Writes go to the shadow
// set and are swapped in whole; once the group is active every swap is
// validated first, so the set the group and its axes read is always one
// that passed.
#pragma once

#include <atomic>
#include <cstdint>

#include "kinematics/base/param_double_buffer.h"
#include "legacy/axis/ca_membership.h"
#include "runtime/component/parameter_bindings.h"

class McLogger;

inline constexpr uint32_t kPidCaRailLength = 0x05030060u;
inline constexpr uint32_t kPidCaRailIsLoop = 0x05030066u;
inline constexpr uint32_t kPidCaDefaultGap = 0x05094015u;
inline constexpr uint32_t kPidCaDefaultGapAlias = 0x05030062u;
inline constexpr uint32_t kPidCaDefaultVelocity = 0x05093009u;
inline constexpr uint32_t kPidCaDefaultVelocityAlias = 0x05030030u;
inline constexpr uint32_t kPidCaDefaultAcceleration = 0x0509300Au;
inline constexpr uint32_t kPidCaDefaultAccelerationAlias = 0x05030031u;
inline constexpr uint32_t kPidCaDefaultDeceleration = 0x0509300Bu;
inline constexpr uint32_t kPidCaDefaultDecelerationAlias = 0x05030032u;
inline constexpr uint32_t kPidCaDefaultJerk = 0x05030033u;
inline constexpr uint32_t kPidCaGapControl = 0x050300A7u;
inline constexpr uint32_t kPidCaGapControlAlias = 0x05094021u;
inline constexpr uint32_t kPidCaGapControlMode = 0x050300A0u;
inline constexpr uint32_t kPidCaGapControlSecond = 0x0503009Cu;
inline constexpr uint32_t kPidCaStandbyGapControl = 0x050300A1u;
inline constexpr uint32_t kPidCaDynamicsAfterSync = 0x05030124u;
inline constexpr uint32_t kPidCaActiveGapEstablishing = 0x05030136u;

inline constexpr HRESULT kHrCaParameterInvalid = Hr(0x98118148u);
inline constexpr HRESULT kHrCaVelocityTooLow = Hr(0x98118146u);
inline constexpr HRESULT kHrCaDynamicsTooLow = Hr(0x98118140u);

// The wire form of 0x050300A7 and 0x05094021.
struct GapControlRecord {
    int32_t mode;    // "Gap Control Mode": 1 or 2
    int32_t second;  // not checked
    uint8_t standbyGapControl;
    uint8_t padding[3];
};
static_assert(sizeof(GapControlRecord) == 12);

// What the sets ask of the group they belong to.
class ICaParameterOwner {
public:
    virtual bool IsGroupBuilt() = 0;
    // "Rail Length" and "Rail Is Loop" stay as they are while the built group
    // is enabled or has a member.
    virtual bool IsRailLocked() = 0;
    virtual McLogger* ParameterLogger() = 0;
    virtual const char* ParameterOwnerName() = 0;
    virtual uint32_t ParameterOwnerId() = 0;

protected:
    ~ICaParameterOwner() = default;
};

// One set: every value, its binding, and the id map over the bindings.
class CaGroupParameterSet {
public:
    CaGroupParameterSet();
    CaGroupParameterSet(const CaGroupParameterSet&) = delete;
    CaGroupParameterSet& operator=(const CaGroupParameterSet&) = delete;

    // The double buffer's block requirements.
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    void CopyEditableFrom(const CaGroupParameterSet& other);
    int32_t ValidateTo();

    void SetOwner(ICaParameterOwner* owner) { owner_ = owner; }
    ParameterMap& Map() { return map_; }

    double RailLength() { return railLength_.Value(); }
    bool RailIsLoop() { return railIsLoop_.Value() != 0; }
    bool ActiveGapEstablishing() { return activeGapEstablishing_.Value() != 0; }
    // The values as a member axis reads them.
    CaGroupParameters AxisView();

private:
    ICaParameterOwner* owner_ = nullptr;
    double velocity_ = 150.0;
    double acceleration_ = 1000.0;
    double deceleration_ = 1000.0;
    double jerk_ = 10000.0;
    CheckedHeldParam<double> railLength_{3000.0};
    CheckedHeldParam<uint8_t> railIsLoop_{uint8_t(1)};
    HeldParam<double> defaultGap_{100.0};
    ReferencedParam<double> defaultGapAlias_{&defaultGap_.Value()};
    ReferencedParam<double> velocityA_{&velocity_};
    ReferencedParam<double> velocityB_{&velocity_};
    ReferencedParam<double> accelerationA_{&acceleration_};
    ReferencedParam<double> accelerationB_{&acceleration_};
    ReferencedParam<double> decelerationA_{&deceleration_};
    ReferencedParam<double> decelerationB_{&deceleration_};
    ReferencedParam<double> jerkBinding_{&jerk_};
    HeldParam<GapControlRecord> gapControl_{GapControlRecord{1, 2, 0, {0, 0, 0}}};
    ReferencedParam<GapControlRecord> gapControlAlias_{&gapControl_.Value()};
    ReferencedParam<int32_t> gapMode_{&gapControl_.Value().mode};
    ReferencedParam<int32_t> gapSecond_{&gapControl_.Value().second};
    ReferencedParam<uint8_t> standbyGapControl_{&gapControl_.Value().standbyGapControl};
    HeldParam<int32_t> dynamicsAfterSync_{0};
    OwnerGuardedByteParam activeGapEstablishing_{uint8_t(0)};
    ParameterMap map_;
};

// The two sets; `active` is the buffer's validate-on-commit, `editing` its
// claim.
class CaGroupParameterHolder {
public:
    explicit CaGroupParameterHolder(ICaParameterOwner* owner);
    CaGroupParameterHolder(const CaGroupParameterHolder&) = delete;
    CaGroupParameterHolder& operator=(const CaGroupParameterHolder&) = delete;

    bool Holds(uint32_t pid) { return buffer_.blockA().Map().Contains(pid); }
    // 0x98110703 for an id the group does not hold.
    HRESULT Read(uint32_t pid, void* data, uint32_t* length);
    // Copy, write, validate when active, swap. 0x98110708 while another edit
    // runs or a reader still holds the shadow set.
    HRESULT Write(uint32_t pid, const void* data, uint32_t length);
    // SAFEOP to OP: 0x98110712 when already active or being edited; a
    // failed validation leaves the parameters inactive.
    HRESULT Activate() { return buffer_.Activate(); }
    void Deactivate() { buffer_.Deactivate(); }
    bool IsActive() { return buffer_.validateOnCommit(); }

    // Reads of the current set, pinned by its reader count.
    template <class F>
    auto WithCurrent(F&& f) {
        FrontBlockGuard<CaGroupParameterSet> pin(buffer_);
        return f(*pin.block());
    }

private:
    ParamDoubleBuffer<CaGroupParameterSet> buffer_;
};
