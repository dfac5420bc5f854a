// The shared inside of a planar group: one entry per coordinate-system id of
// the group's environment (each with its table of collision slots), the
// group's state node and the count of its members (environments, tracks and
// movers that joined it).
#pragma once

#include <atomic>
#include <cstdint>

#include "planar/common/planar_state_link.h"
#include "planar/common/planar_state_node.h"
#include "planar/common/recorded_sequences.h"
#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/tracks/track_core.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/services/spin_lock.h"

class PlanarEnvironmentModel;

inline constexpr int32_t kHrGroupRefused = int32_t(0x9811813Eu);
inline constexpr uint32_t kGroupCommandEnable = 4113;
inline constexpr uint32_t kGroupCommandDisable = 4114;
inline constexpr uint32_t kGroupCommandReset = 4116;

// The collision slots of one coordinate system inside the group. The
// enabled flag is written by the group's cyclic step and read by planners
// in other tasks.
struct GroupEntry {
    RtWeakPtr<GroupEntry> self;
    std::atomic<uint8_t> enabled{1};
    uint32_t frameId = 0;
    RtSharedPtr<ReservationTable> table;
};

RtSharedPtr<GroupEntry> MakeGroupEntry(uint32_t frameId, bool enabled);

struct GroupEntryInsert {
    RtSharedPtr<GroupEntry> entry;    // the present one when not inserted
    bool inserted = false;
};

class PlanarGroupCore final : public ITrackGroup {
public:
    static RtSharedPtr<PlanarGroupCore> Create(McLogger* logger);
    explicit PlanarGroupCore(McLogger* logger);
    ~PlanarGroupCore() override;
    PlanarGroupCore(const PlanarGroupCore&) = delete;
    PlanarGroupCore& operator=(const PlanarGroupCore&) = delete;

    RtSharedPtr<GroupEntry> FindEntry(uint32_t frameId);
    GroupEntryInsert InsertEntry(uint32_t frameId, const RtSharedPtr<GroupEntry>& entry);
    uint64_t EntryCount() const { return entries_.Count(); }
    // Gives every coordinate system of the model the entry of its id; new
    // ids get a new entry, enabled only while the group is Enabled.
    void AssignEntries(PlanarEnvironmentModel& model);
    template <class F>
    void ForEachEntry(F&& f) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) f(*it->Value());
    }

    PlanarStateNode& Node() { return node_; }
    uint32_t GroupId() const { return groupId_; }
    void SetGroupId(uint32_t id) { groupId_ = id; }

    // Under the core's spin lock.
    uint32_t MemberCount();
    void AddMember();
    void RemoveMember();

private:
    void SetAllEntries(uint8_t enabled);

    RtHashMap<uint32_t, RtSharedPtr<GroupEntry>> entries_;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    PlanarStateNode node_;
    uint32_t groupId_ = 0;
    uint32_t memberCount_ = 0;
    RtSpinLock lock_{};
    [[maybe_unused]] McLogger* logger_;    // taken for messages it does not write yet
};

// Enable, Disable and Reset of the group on its state node.
class GroupCommandExecutor final : public IPlanarCommandHandler {
public:
    GroupCommandExecutor(LogPrefixAdapter& logger, RtSharedPtr<PlanarGroupCore> core);
    // Other types: 0x98118143. A refused view: its code, nothing touched.
    void Execute(int32_t* result, const McCommandRequest& request) override;

private:
    LogPrefixAdapter& logger_;
    RtSharedPtr<PlanarGroupCore> core_;
};
