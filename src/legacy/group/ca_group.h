// The working parts of a built collision-avoidance group of legacy axes:
// the group with its error ring and cycle, the table of member axes, and
// the processor of the group commands. Most commands hand a group job to
// every member axis through its AxisGroupPort and follow the answers
// through a status with one slot per addressed axis; the requester sees
// the outcome through that status, the command's result only says whether
// it was accepted. Everything runs in the group's execution task.
#pragma once

#include <cstdint>

#include "coordinated/group/group_jobs.h"
#include "legacy/group/ca_group_state_machine.h"
#include "legacy/group/ca_rail_host.h"
#include "runtime/commands/command_queue.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/containers/rt_pointer_ring.h"
#include "runtime/containers/rt_vector.h"

class IObjectServer;
class CaGroupCore;

inline constexpr uint32_t kCaCommandEnable = 36;
inline constexpr uint32_t kCaCommandDisable = 37;
inline constexpr uint32_t kCaCommandForceError = 0x1071;
inline constexpr uint32_t kCaAddsPerCycle = 50;
inline constexpr uint32_t kCaInitialRecords = 25;

inline constexpr HRESULT kHrCaCommandNotSupported = Hr(0x98118143u);
inline constexpr HRESULT kHrCaNotReadyForUngroup = Hr(0x98118151u);
inline constexpr HRESULT kHrCaJoinRunning = Hr(0x98118194u);
inline constexpr HRESULT kHrCaOtherIdent = Hr(0x98114062u);
inline constexpr HRESULT kHrCaIdentHeld = Hr(0x98118141u);
inline constexpr HRESULT kHrCaForcedDefault = Hr(0x98118F34u);
inline constexpr uint32_t kCaNcTakeOverFailed = 0x98118167u;

enum CaRecordState : uint32_t {
    kCaRecordFree = 0,
    kCaRecordJoining = 1,
    kCaRecordMember = 2,
};

struct CaGroupAxisRecord {
    RtSharedPtr<AxisGroupPort> target;
    uint32_t slotIndex = 0xFFFFFFFFu;
    uint32_t axisOid = 0;
    IdentInGroup ident = kFreeIdent;
    uint32_t state = kCaRecordFree;
};

struct CaReservation {
    HRESULT result;
    bool isNew;
    uint32_t slot;
};

class CaGroupAxisTable {
public:
    explicit CaGroupAxisTable(IObjectServer* const* server);

    // The axis's record, reserved (joining) when new; the port comes from
    // the axis's IAxisAux.
    CaReservation ReserveSlot(uint32_t axisOid, const IdentInGroup& ident);
    void Release(uint32_t slot);
    uint64_t Count() const { return records_.Count(); }
    CaGroupAxisRecord& operator[](uint64_t i) { return records_[i]; }
    uint32_t OccupiedCount() const;

    uint32_t memberCount = 0;

private:
    IObjectServer* const* server_;
    RtVector<CaGroupAxisRecord> records_;
};

class CaGroup;
class CaGroupCommandProcessor;

// What outlives the processor in the listeners of its commands: a
// requester's status may finish after the group is gone.
struct CaProcessorLife {
    CaGroupCommandProcessor* processor;
};

struct CaStopWaiter {
    explicit CaStopWaiter(RtSharedPtr<GroupStopFlags> f, CompletionWatcher w)
        : flags(static_cast<RtSharedPtr<GroupStopFlags>&&>(f)), release(static_cast<CompletionWatcher&&>(w)) {}
    RtSharedPtr<GroupStopFlags> flags;
    CompletionWatcher release;
};

struct CaDeferredAdd {
    IMcCommand* command;  // one reference
    uint32_t tag;
};

class CaGroupCommandProcessor {
public:
    explicit CaGroupCommandProcessor(CaGroup& group);
    // Every running command ends Aborted.
    ~CaGroupCommandProcessor();
    CaGroupCommandProcessor(const CaGroupCommandProcessor&) = delete;
    CaGroupCommandProcessor& operator=(const CaGroupCommandProcessor&) = delete;

    HRESULT Execute(const McCommandRequest& request);
    HRESULT AddAxis(const McCommandRequest& request);
    void Update();
    void RemoveAxisAt(uint32_t slot);
    // The adds deferred to a later cycle, while fewer than 50 started in
    // this one.
    void StartDeferredAdds();
    uint64_t DeferredAdds() const { return deferredAdds_.Count(); }
    uint64_t ActiveCommands() const { return active_.Count(); }
    uint64_t StopWaiters() const { return stopWaiters_.Count(); }

    RtCallable<void(uint32_t)> removeMember;
    RtCallable<void()> clearRegistry;

private:
    void StartJoin(const RtSharedPtr<CommandStatus>& wrapper, uint32_t axisOid, const IdentInGroup& ident);
    HRESULT Reset(const McCommandRequest& request);
    HRESULT Halt(const McCommandRequest& request);
    HRESULT Stop(const McCommandRequest& request);
    HRESULT RemoveAxis(const McCommandRequest& request);
    HRESULT UngroupAll(const McCommandRequest& request);
    HRESULT ForceError(const McCommandRequest& request);
    // The job to every occupied record, sub-status 0, 1, 2, ...
    void FanOut(const RtSharedPtr<GroupJobTicket>& ticket);
    // A status with one slot per record FanOut addresses, its parent's slot 0.
    RtSharedPtr<MultiCommandStatus> MakeFanOutStatus(RtSharedPtr<CommandStatus> parent);

    CaGroup& group_;
    RtSharedPtr<CaProcessorLife> life_;
    RtVector<RtSharedPtr<CommandStatus>> active_;
    uint32_t addsThisCycle_ = 0;
    PointerRing<CaDeferredAdd> deferredAdds_;
    RtVector<RtSharedPtr<CaStopWaiter>> stopWaiters_;
};

class CaGroup final : public ICaGroupView, public ICommandQueueOwner {
public:
    CaGroup(CaGroupStatusArea* status, IObjectServer* const* server, CaRailHost* railHost, CaGroupCore* core);
    ~CaGroup() override;
    CaGroup(const CaGroup&) = delete;
    CaGroup& operator=(const CaGroup&) = delete;

    // ICaGroupView
    bool IsGroupOperational() override;
    uint32_t GetGroupOid() override { return status_->objectId; }
    // The error ring's owner: every record is accepted.
    bool IsEventIgnored(const QueueEvent&) override { return false; }
    void HandleEvent(const QueueEvent& record) override { OnError(record); }

    void OnError(const QueueEvent& record);
    void CyclicUpdate();
    // The object id for the ring and its dispatcher, the name for messages.
    void Identify(uint32_t objectId, const char* name);
    // A record of the group's own, activated at once.
    void PostError(HRESULT code);

    CaGroupStatusArea* Status() { return status_; }
    CaGroupStateMachine& StateMachine() { return fsm_; }
    CaGroupAxisTable& Table() { return table_; }
    CaGroupCommandProcessor& Processor() { return processor_; }
    CommandQueue& ErrorRing() { return errorRing_; }
    const RtSharedPtr<CouplingNode>& Dispatcher() const { return dispatcher_; }
    CaRailHost* RailHost() { return railHost_; }
    CaGroupCore* Core() { return core_; }
    int32_t errorId = 0;

private:
    CaGroupStatusArea* status_;
    const char* name_ = "";
    CaRailHost* railHost_;
    CaGroupCore* core_;
    CaGroupStateMachine fsm_;
    CommandQueue errorRing_;
    RtSharedPtr<CouplingNode> dispatcher_;
    CaGroupAxisTable table_;
    CaGroupCommandProcessor processor_;
    uint8_t alive_ = 0;
};
