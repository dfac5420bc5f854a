// The group's configuration: a double-buffered pair of parameter sets. A
// writer claims the back set, copies the active values into it, changes one
// value, validates the whole set once the group is operating and swaps the
// two; readers take the active set with its reader count raised, so a claim
// never copies into a set being read and a swap never pulls a set from under
// a reader. The values are plain data, so a copy is an assignment and
// nothing allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "coordinated/group/core/group_types.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kPidChartType = 0x05030200;
inline constexpr uint32_t kPidAdditionalAxes = 0x05030201;
inline constexpr uint32_t kPidTrafoId = 0x05030204;
inline constexpr uint32_t kPidTrackingLimitMode = 0x050300E3;
inline constexpr uint32_t kPidJobCapacity = 0x05030086;
inline constexpr uint32_t kPidCommandsPerCycle = 0x05030087;
inline constexpr uint32_t kPidPlannerSelector = 0x05030202;
inline constexpr uint32_t kPidRampTime = 0x050300A6;
inline constexpr uint32_t kPidPlannerMode = 0x05030203;
inline constexpr uint32_t kPidStartPlannerOption = 0x05030205;
inline constexpr uint32_t kPidBlendPlannerOption = 0x05030206;
inline constexpr uint32_t kPidPlannerFlag0 = 0x050300E4;
inline constexpr uint32_t kPidPlannerFlag1 = 0x050300EA;
inline constexpr uint32_t kPidPlannerFlag2 = 0x050300E5;
inline constexpr uint32_t kPidPlannerFlag3 = 0x050300EB;
inline constexpr uint32_t kPidPlannerFlag4 = 0x050300ED;
inline constexpr uint32_t kPidMcsAxes = 0x050300E7;
inline constexpr uint32_t kPidAuxAxes = 0x050300E8;
inline constexpr uint32_t kPidAcsAxes = 0x050300E9;
// Read-only values the core answers itself.
inline constexpr uint32_t kPidStatusAreaAddress = 0x050300E6;
inline constexpr uint32_t kPidJobList = 0x050300EC;
inline constexpr uint32_t kPidMcsSetpoints = 0x050300EE;
inline constexpr uint32_t kPidAuxSetpoints = 0x050300EF;
inline constexpr uint32_t kPidAcsSetpoints = 0x050300F0;

// The chart types (axis conventions) a group supports.
inline constexpr uint32_t kChartXY = 512;
inline constexpr uint32_t kChartXYZ = 768;
inline constexpr uint32_t kChartXYC = 770;
inline constexpr uint32_t kChartXYZC = 1024;
constexpr bool IsGroupChartType(uint32_t type) {
    return type == kChartXY || type == kChartXYZ || type == kChartXYC || type == kChartXYZC;
}

enum ConfiguredList : uint32_t {
    kListMcs = 0,
    kListAux = 1,
    kListAcs = 2,
};

struct ConfiguredAxisList {
    uint32_t count = 0;
    uint32_t ids[kMaxConfiguredAxes] = {};

    // New entries 0; at most kMaxConfiguredAxes.
    void Resize(uint32_t n);
};

struct GroupParameterValues {
    uint32_t chartType = kChartXY;
    uint32_t auxCount = 0;
    uint32_t trafoId = 0;
    uint32_t trackingLimitMode = 1;
    uint32_t jobCapacity = 1000;
    uint32_t commandsPerCycle = 3;
    uint16_t plannerSelector = 0;
    double rampTime = 2.0;
    uint16_t plannerMode = 256;
    uint32_t startPlannerOption = 1;
    uint32_t blendPlannerOption = 3;
    uint8_t plannerFlags[5] = {};
    ConfiguredAxisList lists[3];
};

struct GroupParameterSet {
    GroupParameterValues values;
    uint8_t valid = 0;
    std::atomic<int32_t> readers{0};
};

// What the parameters ask of the group.
class IGroupParameterOwner {
public:
    // The whole set's check, which may change it (the chart type of a
    // transformation, the lists' sizes).
    virtual HRESULT CheckGroupParameters(GroupParameterValues& values) = 0;
    virtual uint32_t BoundAxisCount() const = 0;
    virtual int32_t InternalState() const = 0;

protected:
    ~IGroupParameterOwner() = default;
};

class GroupParameters {
public:
    explicit GroupParameters(IGroupParameterOwner& owner);
    ~GroupParameters();
    GroupParameters(const GroupParameters&) = delete;
    GroupParameters& operator=(const GroupParameters&) = delete;

    bool Contains(uint32_t pid) const;
    // 0x98110703 unknown id; 0x98110706 null data with a length; 0x98110708
    // back set busy; 0x98110704 guard (an axis bound, the group enabled);
    // 0x98110712 an axis list while operating; 0x98110705 length; then the
    // check's error once operating. A failure leaves the active set as it
    // was.
    HRESULT Write(uint32_t pid, uint32_t length, const void* data);
    // The length becomes the bytes written, or the bytes needed (0x98110705).
    HRESULT Read(uint32_t pid, uint32_t* length, void* data);

    // The commit at SAFEOP to OP: 0x98110712 while a commit runs or the back
    // set is claimed; otherwise the commit flag is set and the whole set
    // validated and swapped in; a failure clears the flag again.
    HRESULT Commit();
    void ClearCommit() { commit_ = 0; }
    bool Committed() const { return commit_ != 0; }

    // The path of the axis commands, bypassing the guards: one list entry
    // (the list grows to hold it), or all lists zeroed, or the given
    // entries of each list zeroed; claimed, validated once operating and
    // swapped in.
    HRESULT SetConfiguredAxis(ConfiguredList list, uint32_t index, uint32_t axisId);
    HRESULT ZeroConfiguredAxes();
    HRESULT ClearConfiguredEntries(const ConfiguredAxisList (&failed)[3]);

    // The active set's values, copied with its reader count held.
    GroupParameterValues ActiveValues();
    // Reader access for a longer use: the active set with its count raised,
    // until EndRead.
    const GroupParameterSet& BeginRead();
    void EndRead(const GroupParameterSet& set);

private:
    template <class Change>
    HRESULT Modify(Change&& change);
    bool Claim();
    void Unclaim();
    HRESULT ValidateAndSwap();

    IGroupParameterOwner& owner_;
    GroupParameterSet sets_[2];
    GroupParameterSet* active_ = &sets_[0];
    GroupParameterSet* back_ = &sets_[1];
    uint8_t commit_ = 0;
    uint8_t claimed_ = 0;
    RtSpinLock lock_{};
};
