// What an environment knows of its own frame (cycle time, id, name), its two
// configured id lists, its stator records and its neighbour-system manager;
// the mover and stator read-parameters.
#pragma once

#include <cstdint>

#include "planar/environment/devices/neighbor_manager.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_string.h"
#include "runtime/containers/rt_vector.h"

inline constexpr uint32_t kParamMoverRecords = 0x05030181;
inline constexpr uint32_t kParamStatorRecords = 0x050301D2;

struct MoverRecord {
    uint32_t moverId;
    uint16_t state;
    uint16_t motionMode;
    uint8_t moving;
    uint8_t standby;
    uint16_t reserved;
};
static_assert(sizeof(MoverRecord) == 12);

#pragma pack(push, 2)
struct StatorSummaryRecord {
    uint16_t number;
    uint16_t reserved;
    uint32_t objectId;
    uint32_t word1;
    uint16_t word2;
    uint32_t word3;
    uint16_t word4;
};
#pragma pack(pop)
static_assert(sizeof(StatorSummaryRecord) == 20);

// An entry of the data object's optional list.
class IEnvironmentListEntry {
public:
    virtual ~IEnvironmentListEntry() = default;
};
using EnvironmentEntryList = RtVector<RtSharedPtr<IEnvironmentListEntry>>;

class PlanarEnvironmentData {
public:
    PlanarEnvironmentData(RtSharedPtr<IPartEnvironment> model, McLogger* logger);

    // 0x05030181 (one record per mover of the manager, in its order) and
    // 0x050301D2; others 0x98110703. Copied under the data object's spin lock.
    int32_t GetParameter(uint32_t id, uint32_t& length, void* buffer);
    // 0x98110706 for an address of no neighbour system (out 0).
    int32_t IsNeighborSystemReady(const NuxAddress& address, uint8_t& out);
    // Engaged: the content becomes a copy of the list (entries assigned in
    // place, surplus released); not engaged: engaged with a copy.
    void SetOptionalList(const EnvironmentEntryList& list);
    const RtOptional<EnvironmentEntryList>& OptionalList() const { return optionalList_; }

    uint64_t cycleTime = 0;
    // The processing unit's status face, set at SAFEOP to OP.
    RtSharedPtr<IProcessingUnitStatus> unitStatus;
    uint32_t environmentId = 0;
    RtString name;
    RtVector<uint32_t> list238;    // 0x05030238
    RtVector<uint32_t> list23A;    // 0x0503023A
    NeighborSystemManager& Manager() { return *manager_; }
    const RtSharedPtr<NeighborSystemManager>& ManagerHandle() const { return manager_; }
    RtSpinLock& Lock() { return lock_; }

private:
    int32_t PutMoverRecords(uint32_t& length, void* buffer);

    RtOptional<EnvironmentEntryList> optionalList_;
    RtVector<StatorSummaryRecord> stators_;
    RtSharedPtr<NeighborSystemManager> manager_;
    RtSpinLock lock_{};
};
