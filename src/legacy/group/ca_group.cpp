/*
 * Runs a group of axes: its commands, its member table, its errors and its cycle. Execute picks a
 * handler by command type; most handlers wrap the requester's feedback in a status, attach a
 * listener with the follow-up work and submit a job to one port or, through FanOut, to every
 * occupied record. The statuses that follow those jobs sit in an active list which Update polls
 * and thins out. Listeners reach the processor through a shared life record, since they can
 * outlive it. The latched errorId ties OnError, Reset and the published status together.
 */
#include "legacy/group/ca_group.h"

#include <utility>

#include "axis/requests/axis_interfaces.h"
#include "axis/requests/request_status.h"
#include "coordinated/group/commands/composite_statuses.h"
#include "runtime/component/component_object.h"

namespace {
namespace ca_group_detail {

// The code a forced error posts: 0x98118F34 for 0 and 1, a negative value
// as it is, else the value in the motion family.
HRESULT ForcedCode(uint32_t value) {
    if (value < 2) return kHrCaForcedDefault;
    if (int32_t(value) < 0) return int32_t(value);
    // For example 5 becomes 0x98110005, while 0x98118143 is already negative as a signed number
    // and was returned above.
    return int32_t(value | 0x98110000u);
}

// A positive answer above 1 stands for a 0x9811xxxx code.
HRESULT FromAnswer(int32_t answer) {
    // 0x8151 becomes 0x98118151. The answers 0 and 1 both count as success, and a negative answer
    // passes through unchanged.
    if (answer > 1) return Hr(0x98110000u | (uint32_t(answer) & 0xFFFFu));
    return answer < 0 ? answer : S_OK_;
}

RtSharedPtr<AxisGroupPort> FetchGroupPort(IObjectServer* server, uint32_t oid, HRESULT& result) {
    RtSharedPtr<AxisGroupPort> port;
    void* face = nullptr;
    result = server ? FromAnswer(server->GetObjectByOid(oid, kIidAxisAux, &face)) : kHrCaNotAMember;
    if (Failed(result) || !face) {
        // A face delivered together with a failure still carries a reference, which is given back
        // here.
        if (face) static_cast<IComponentBase*>(face)->Release();
        result = kHrCaNotAMember;
        return port;
    }
    auto* aux = static_cast<IAxisAux*>(face);
    result = FromAnswer(aux->GetAxisGroupPort(&port));
    // The aux face is needed just for the query; from here on the shared port pointer is what the
    // table keeps.
    aux->Release();
    if (Failed(result) || !port) {
        // Whatever the cause, the caller sees an empty port together with kHrCaNotAMember, so
        // testing the result is enough.
        port.Reset();
        result = kHrCaNotAMember;
    }
    return port;
}

void EndDone(CommandStatus& status) { status.SetState(kCommandDone, 0, 0); }

}  // namespace ca_group_detail
}  // namespace

using namespace ca_group_detail;

// ---- axis table ---------------------------------------------------------------

CaGroupAxisTable::CaGroupAxisTable(IObjectServer* const* server) : server_(server) {
    records_.Resize(kCaInitialRecords);
}

// Counts joining records as well as members, so it can be larger than memberCount.
uint32_t CaGroupAxisTable::OccupiedCount() const {
    uint32_t n = 0;
    for (const CaGroupAxisRecord& r : records_)
        if (r.state != kCaRecordFree) ++n;
    return n;
}

// Reserves a record in two passes. The first looks through the whole table for the axis or the
// ident, because a duplicate may sit behind a free record; the second takes the lowest free slot.
// A repeated request for a member with the same ident succeeds with isNew false and its existing
// slot.
CaReservation CaGroupAxisTable::ReserveSlot(uint32_t axisOid, const IdentInGroup& ident) {
    for (const CaGroupAxisRecord& r : records_) {
        if (r.state == kCaRecordFree) continue;
        if (r.axisOid == axisOid) {
            if (!SameIdent(r.ident, ident)) return {kHrCaOtherIdent, false, 0};
            if (r.state == kCaRecordJoining) return {kHrCaJoinRunning, false, 0};
            return {S_OK_, false, r.slotIndex};
        }
        // Another axis already holds this ident; idents are unique among the occupied records.
        if (SameIdent(r.ident, ident)) return {kHrCaIdentHeld, false, 0};
    }
    uint64_t slot = records_.Count();
    for (uint64_t i = 0; i < records_.Count(); ++i) {
        if (records_[i].state == kCaRecordFree) {
            slot = i;
            break;
        }
    }
    // A full table doubles: with 25 occupied records slot is 25, and the table grows to 50. The
    // record reference below is taken after this step, because growing may move the records.
    if (slot == records_.Count()) records_.Resize(records_.Count() * 2);
    HRESULT hr = S_OK_;
    // The server is read through the outer pointer at each reservation, so it may be set after the
    // table was built.
    RtSharedPtr<AxisGroupPort> port = FetchGroupPort(server_ ? *server_ : nullptr, axisOid, hr);
    // Nothing has been written to the record yet, so a failed fetch leaves the slot free.
    if (Failed(hr)) return {hr, false, 0};
    CaGroupAxisRecord& r = records_[slot];
    r.target = std::move(port);
    r.slotIndex = uint32_t(slot);
    r.axisOid = axisOid;
    r.ident = ident;
    r.state = kCaRecordJoining;
    return {S_OK_, true, uint32_t(slot)};
}

void CaGroupAxisTable::Release(uint32_t slot) {
    if (slot >= records_.Count()) return;
    CaGroupAxisRecord& r = records_[slot];
    // Joining records were not counted yet, so just a member lowers the count. Releasing a free
    // slot again leaves the count as it is.
    if (r.state == kCaRecordMember && memberCount > 0) --memberCount;
    r.target.Reset();
    r.axisOid = 0;
    r.ident = kFreeIdent;
    r.slotIndex = 0xFFFFFFFFu;
    r.state = kCaRecordFree;
}

// ---- command processor ------------------------------------------------------------

CaGroupCommandProcessor::CaGroupCommandProcessor(CaGroup& group)
    : group_(group), life_(MakeSharedInPlace<CaProcessorLife>(CaProcessorLife{this})), deferredAdds_(64) {}

CaGroupCommandProcessor::~CaGroupCommandProcessor() {
    // The listeners find no processor from here on; the requesters learn
    // that their commands ended.
    life_->processor = nullptr;
    // The life record is cleared first, so a listener set off by these aborts finds no processor
    // and does not touch the group.
    for (RtSharedPtr<CommandStatus>& s : active_) s->SetState(kCommandAborted, 0, 0);
    active_.Clear();
    stopWaiters_.Clear();
    while (!deferredAdds_.Empty()) {
        CaDeferredAdd entry = deferredAdds_.PopFront();
        // Gives back the reference AddAxis took when it deferred the command.
        entry.command->Release();
    }
}

HRESULT CaGroupCommandProcessor::Execute(const McCommandRequest& request) {
    const McCommandHeader* header = request.command ? request.command->GetCommandData() : nullptr;
    if (!header) return kHrCaCommandNotSupported;
    switch (header->type) {
        case kCaCommandEnable: return group_.StateMachine().ProcessEvent(kCaEventEnable);
        case kCaCommandDisable:
            // The aborted statuses stay in the list here; the next Update removes them.
            for (RtSharedPtr<CommandStatus>& s : active_) s->SetState(kCommandAborted, 0, 0);
            return group_.StateMachine().ProcessEvent(kCaEventDisable);
        case kGroupCommandReset: return Reset(request);
        case kGroupCommandHalt: return Halt(request);
        case kGroupCommandStop: return Stop(request);
        case kGroupCommandRemoveAxis: return RemoveAxis(request);
        case kGroupCommandUngroupAll: return UngroupAll(request);
        case kGroupCommandAddAxis: return AddAxis(request);
        case kCaCommandForceError: return ForceError(request);
        default: return kHrCaCommandNotSupported;
    }
}

HRESULT CaGroupCommandProcessor::ForceError(const McCommandRequest& request) {
    OptionalRequest<TriggerErrorPayload> view = UnpackRequest4209(request);
    if (!view.Engaged()) return view.Error();
    group_.PostError(ForcedCode(view.Payload().errorCode));
    return S_OK_;
}

HRESULT CaGroupCommandProcessor::AddAxis(const McCommandRequest& request) {
    OptionalRequest<GroupAddAxisPayload> view = UnpackRequest114(request);
    if (!view.Engaged()) return view.Error();
    // The request is unpacked before this test, so one that cannot be unpacked is refused at once
    // instead of being queued. With 60 adds in one cycle, 50 start and 10 are deferred, each
    // holding a reference to its command. A deferred add is reported as accepted.
    if (addsThisCycle_ >= kCaAddsPerCycle) {
        request.command->AddRef();
        deferredAdds_.PushBack(CaDeferredAdd{request.command, request.tag});
        return S_OK_;
    }
    ++addsThisCycle_;
    const GroupAddAxisPayload p = view.Payload();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.feedback));
    StartJoin(wrapper, p.axisOid, p.ident);
    return S_OK_;
}

void CaGroupCommandProcessor::StartDeferredAdds() {
    // Update sets the count back to 0, so the full budget is there after it. Since the budget is
    // tested before each pop, AddAxis does not defer the same entry again.
    while (!deferredAdds_.Empty() && addsThisCycle_ < kCaAddsPerCycle) {
        CaDeferredAdd entry = deferredAdds_.PopFront();
        const McCommandHeader* header = entry.command->GetCommandData();
        if (header && header->type == kGroupCommandAddAxis) AddAxis(McCommandRequest{entry.command, entry.tag});
        entry.command->Release();
    }
}

// Reserves a slot, then sends the axis a join job. The record stays in the joining state until the
// listener on the wrapper sees the outcome, and becomes a member or is freed there.
void CaGroupCommandProcessor::StartJoin(const RtSharedPtr<CommandStatus>& wrapper, uint32_t axisOid,
                                        const IdentInGroup& ident) {
    CaGroupAxisTable& table = group_.Table();
    const CaReservation reserved = table.ReserveSlot(axisOid, ident);
    if (Failed(reserved.result)) {
        wrapper->Complete(reserved.result, 0);
        return;
    }
    // The axis is already a member under this ident, so the command is done without a job.
    if (!reserved.isNew) {
        EndDone(*wrapper);
        return;
    }
    const uint32_t slot = reserved.slot;
    RtSharedPtr<ForwardingCommandStatus> child = MakeForwardingCommandStatus(wrapper, 0);
    active_.PushBack(child);
    // The wrapper carries the child's error once it ends.
    CommandStatus* w = wrapper.Get();
    // The wrapper is captured as a plain pointer, because a shared one inside its own listener
    // would form a reference cycle. The processor is looked up through the life record, as the
    // group may be gone by then.
    AddListener(*wrapper, [life = life_, w, slot]() {
        CaGroupCommandProcessor* p = life->processor;
        if (!p) return;
        if (w->PrimaryErrorId() < 0) {
            // A failed join frees the slot, so the axis and the ident can be used again.
            p->RemoveAxisAt(slot);
            return;
        }
        CaGroupAxisTable& t = p->group_.Table();
        // The slot number was captured when the join began. If the record is no longer joining, it
        // is left alone and not counted.
        if (slot >= t.Count() || t[slot].state != kCaRecordJoining) return;
        t[slot].state = kCaRecordMember;
        ++t.memberCount;
        p->group_.StateMachine().AddAxis(slot, t[slot].target);
    });
    RtSharedPtr<GroupJoinPayload> join = MakeJoinPayload();
    join->group = &group_;
    join->railHost = group_.RailHost();
    join->host = group_.RailHost();
    join->groupCore = group_.Core();
    join->slotIndex = slot;
    join->errorDispatcher = group_.Dispatcher();
    // A group in ErrorStop passes its error along with the join job, under its own object id and
    // the next sequence number of the error ring.
    if (group_.Status()->state == kCaStateErrorStop) {
        const uint32_t oid = group_.GetGroupOid();
        join->error.Emplace(QueueEvent{uint32_t(kHrCaMemberError), uint32_t(kHrCaMemberError), oid,
                                       group_.ErrorRing().NextSequence(), oid, 1});
    }
    RtSharedPtr<GroupJobTicket> ticket = MakeGroupJobTicket(join, child);
    if (AxisGroupPort* port = table[slot].target.Get()) port->SubmitGroupJob(ticket, 0);
}

HRESULT CaGroupCommandProcessor::RemoveAxis(const McCommandRequest& request) {
    OptionalRequest<IdentInGroup> view = UnpackRequest112(request);
    if (!view.Engaged()) return view.Error();
    const IdentInGroup ident = view.Payload();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.feedback));
    CaGroupAxisTable& table = group_.Table();
    uint64_t found = table.Count();
    for (uint64_t i = 0; i < table.Count(); ++i) {
        if (table[i].state != kCaRecordFree && SameIdent(table[i].ident, ident)) {
            found = i;
            break;
        }
    }
    // Removing an ident that no record holds counts as done.
    if (found == table.Count()) {
        EndDone(*wrapper);
        return S_OK_;
    }
    const uint32_t slot = uint32_t(found);
    RtSharedPtr<ForwardingCommandStatus> child = MakeForwardingCommandStatus(wrapper, 0);
    active_.PushBack(child);
    CommandStatus* w = wrapper.Get();
    AddListener(*wrapper, [life = life_, w, slot]() {
        // The record is released after the axis has left without error. If leaving fails, the axis
        // keeps its slot and its place in the group.
        if (CaGroupCommandProcessor* p = life->processor; p && w->PrimaryErrorId() >= 0) p->RemoveAxisAt(slot);
    });
    RtSharedPtr<GroupJobTicket> ticket = MakeGroupJobTicket(MakeLeavePayload(0), child);
    if (AxisGroupPort* port = table[slot].target.Get()) port->SubmitGroupJob(ticket, 0);
    return S_OK_;
}

HRESULT CaGroupCommandProcessor::UngroupAll(const McCommandRequest& request) {
    CaGroupAxisTable& table = group_.Table();
    if (group_.Status()->state == kCaStateStopping) return kHrCaEventRefused;
    for (uint64_t i = 0; i < table.Count(); ++i) {
        AxisGroupPort* port = table[i].target.Get();
        // One axis that is not ready refuses the whole command before any job goes out, so the
        // group is not left half dissolved. Joining records are tested too.
        if (table[i].state != kCaRecordFree && (!port || !port->IsReadyForGroup())) return kHrCaNotReadyForUngroup;
    }
    OptionalRequest<Raw8> view = UnpackRequest113(request);
    if (!view.Engaged()) return view.Error();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.feedback));
    // Without members there is no leave job to wait for; the group is disabled and the command
    // ends here.
    if (table.memberCount == 0) {
        group_.StateMachine().ProcessEvent(kCaEventDisable);
        EndDone(*wrapper);
        return S_OK_;
    }
    CommandStatus* w = wrapper.Get();
    AddListener(*wrapper, [life = life_, w]() {
        CaGroupCommandProcessor* p = life->processor;
        // After an error in any leave job that reaches the wrapper, the table and the state
        // machine keep their axes.
        if (!p || w->PrimaryErrorId() < 0) return;
        p->group_.StateMachine().RemoveAllAxes();
        CaGroupAxisTable& t = p->group_.Table();
        for (uint64_t i = 0; i < t.Count(); ++i) t.Release(uint32_t(i));
        if (p->clearRegistry) p->clearRegistry();
    });
    RtSharedPtr<MultiCommandStatus> status = MakeFanOutStatus(wrapper);
    FanOut(MakeGroupJobTicket(MakeLeavePayload(1), status));
    return S_OK_;
}

HRESULT CaGroupCommandProcessor::Reset(const McCommandRequest& request) {
    const bool inErrorStop = group_.Status()->state == kCaStateErrorStop;
    OptionalRequest<Raw8> view = UnpackRequest40(request);
    if (!view.Engaged()) return view.Error();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.feedback));
    if (group_.Table().memberCount == 0) {
        if (inErrorStop) {
            group_.StateMachine().ProcessEvent(kCaEventResetDone);
            group_.errorId = 0;
        }
        EndDone(*wrapper);
        return S_OK_;
    }
    HRESULT made = S_OK_;
    // This status stands between the axes and the requester. The wrapper must not end with the
    // last axis answer, because the group's own state change still has to follow and may fail.
    RtSharedPtr<CommandStatus> all = TryMakeCommandStatus(&made);
    if (!all) RaiseAllocationFailed();
    CommandStatus* s = all.Get();
    // The requester's wrapper is held by a shared pointer here, since this listener is what
    // finishes it; the status itself is held as a plain pointer to avoid a cycle.
    AddListener(*all, [life = life_, s, wrapper]() {
        CaGroupCommandProcessor* p = life->processor;
        // Tested before the processor, so an axis error is reported even when the group no longer
        // exists.
        if (s->PrimaryErrorId() < 0) {
            wrapper->Complete(s->PrimaryErrorId(), 0);
            return;
        }
        if (!p) {
            wrapper->SetState(kCommandAborted, 0, 0);
            return;
        }
        const HRESULT r = p->group_.StateMachine().ProcessEvent(kCaEventResetDone);
        if (Failed(r)) {
            wrapper->Complete(r, 0);
        } else if (p->group_.Status()->state == kCaStateErrorStop) {
            wrapper->Complete(kHrCaMemberError, 0);
        } else {
            // Setting the id to 0 also reopens OnError, which ignores records while the id is
            // negative.
            p->group_.errorId = 0;
            EndDone(*wrapper);
        }
    });
    RtSharedPtr<MultiCommandStatus> status = MakeFanOutStatus(all);
    FanOut(MakeGroupJobTicket(MakeResetPayload(), status));
    return S_OK_;
}

HRESULT CaGroupCommandProcessor::Halt(const McCommandRequest& request) {
    if (group_.Table().memberCount == 0) return kHrCaEventRefused;
    RtSharedPtr<int32_t> halted = MakeHaltFlag();
    OptionalRequest<GroupHaltPayload> view = UnpackRequest46(request);
    if (!view.Engaged()) return view.Error();
    const GroupHaltPayload p = view.Payload();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.feedback));
    // The halt job reads this flag through its callable. It turns 1 when the requester's status
    // ends, and the shared pointer keeps it alive for both sides.
    AddListener(*wrapper, [halted]() { *halted = 1; });
    RtSharedPtr<MultiCommandStatus> status = MakeFanOutStatus(wrapper);
    RtSharedPtr<GroupJobPayload> payload =
        MakeHaltPayload(p.deceleration, p.jerk, RtCallable<int32_t()>([halted]() { return *halted; }));
    FanOut(MakeGroupJobTicket(std::move(payload), status));
    return S_OK_;
}

HRESULT CaGroupCommandProcessor::Stop(const McCommandRequest& request) {
    if (const HRESULT hr = group_.StateMachine().ProcessEvent(kCaEventStop); Failed(hr)) return hr;
    GroupStopRequest view = UnpackRequest102(request);
    if (!view.request.Engaged()) return view.request.Error();
    const GroupStopPayload p = view.request.Payload();
    RtSharedPtr<CommandStatus> wrapper = ConstructRequestStatus(std::move(view.request.feedback));
    RtSharedPtr<GroupStopFlags> flags = MakeStopFlags();
    // The waiter holds the group in Stopping until Update has seen both flags. Several stop
    // commands each add their own waiter.
    stopWaiters_.PushBack(MakeSharedInPlace<CaStopWaiter>(flags, std::move(view.watcher)));
    // Attached before MakeFanOutStatus, which ends the wrapper at once when no record is occupied;
    // the flag is then set through this listener too.
    AddListener(*wrapper, [flags]() { flags->commandFinished = 1; });
    RtSharedPtr<MultiCommandStatus> status = MakeFanOutStatus(wrapper);
    RtSharedPtr<GroupJobPayload> payload = MakeStopPayload(
        p.deceleration, p.jerk,
        RtCallable<bool()>([flags]() { return flags->commandFinished != 0 && flags->released != 0; }),
        RtCallable<bool()>([flags]() { return flags->released == 0; }));
    FanOut(MakeGroupJobTicket(std::move(payload), status));
    return S_OK_;
}

RtSharedPtr<MultiCommandStatus> CaGroupCommandProcessor::MakeFanOutStatus(RtSharedPtr<CommandStatus> parent) {
    // One slot per addressed record, joining ones included, so that no
    // sub-status index lies beyond the status.
    const uint32_t n = group_.Table().OccupiedCount();
    RtSharedPtr<MultiCommandStatus> status = TryMakeMultiCommandStatus(n);
    // Read before the move below empties parent.
    CommandStatus* p = parent.Get();
    status->SetParentStatus(std::move(parent));
    active_.PushBack(status);
    // Nobody would ever finish a status without slots.
    if (n == 0) EndDone(*p);
    return status;
}

// Numbers the jobs by occupied record, not by slot: with slots 0, 2 and 5 occupied the sub-status
// indices are 0, 1 and 2. A record without a port still uses up an index, in step with
// OccupiedCount.
void CaGroupCommandProcessor::FanOut(const RtSharedPtr<GroupJobTicket>& ticket) {
    CaGroupAxisTable& table = group_.Table();
    uint32_t index = 0;
    for (uint64_t i = 0; i < table.Count(); ++i) {
        if (table[i].state == kCaRecordFree) continue;
        if (AxisGroupPort* port = table[i].target.Get()) port->SubmitGroupJob(ticket, index);
        ++index;
    }
}

void CaGroupCommandProcessor::RemoveAxisAt(uint32_t slot) {
    CaGroupStateMachine& fsm = group_.StateMachine();
    // An axis whose join failed was not handed to the state machine yet, so it is asked first.
    if (fsm.ContainsAxis(slot)) fsm.RemoveAxis(slot);
    group_.Table().Release(slot);
    if (removeMember) removeMember(slot);
}

// Polls the running commands, then settles a pending stop. Listeners may have changed the group's
// state during the polling, so the state is read after it.
void CaGroupCommandProcessor::Update() {
    addsThisCycle_ = 0;
    for (uint64_t i = 0; i < active_.Count();) {
        CommandStatus& s = *active_[i];
        s.OnStatusChanged();
        const int32_t state = s.PrimaryState();
        if (state == kCommandDone || state == kCommandAborted) {
            // The last entry fills the gap and i stays put, so the moved status is polled in this
            // same pass. The test avoids moving an entry onto itself.
            if (i + 1 != active_.Count()) active_[i] = std::move(active_.Back());
            active_.Truncate(active_.Count() - 1);
        } else {
            ++i;
        }
    }
    // Once the group is out of Stopping, by whatever event, waiters left over from a stop have no
    // purpose.
    if (group_.Status()->state != kCaStateStopping) {
        stopWaiters_.Clear();
        return;
    }
    for (RtSharedPtr<CaStopWaiter>& w : stopWaiters_) {
        GroupStopFlags& f = *w->flags;
        // The release is latched: once seen as ended, the watcher is not asked again.
        if (f.released == 0) f.released = w->release.Ended() ? 1 : 0;
        // The first unfinished waiter ends the pass, so StopDone is sent when every waiter has
        // both flags set. With no waiters the loop is skipped and StopDone goes out at once.
        if (f.commandFinished == 0 || f.released == 0) return;
    }
    group_.StateMachine().ProcessEvent(kCaEventStopDone);
    stopWaiters_.Clear();
}


// ---- group ------------------------------------------------------------------------

CaGroup::CaGroup(CaGroupStatusArea* status, IObjectServer* const* server, CaRailHost* railHost, CaGroupCore* core)
    : status_(status),
      railHost_(railHost),
      core_(core),
      fsm_(status),
      errorRing_(this),
      dispatcher_(CreateCouplingNode(errorRing_.Registry())),
      table_(server),
      processor_(*this) {
    fsm_.SetObserver([](const char*, const char*, const char*) {});
    // Without a rail host both callables stay empty, which is why the processor tests them before
    // each call.
    if (railHost_) {
        processor_.removeMember = [host = railHost_](uint32_t slot) { host->RemoveMember(slot); };
        processor_.clearRegistry = [host = railHost_]() { host->ClearRegistry(); };
    }
}

// Empties the table and the state machine first. The processor is a member and is destroyed after
// this body, so it aborts its remaining commands when no axis is left in the table.
CaGroup::~CaGroup() {
    alive_ = 0;
    for (uint64_t i = 0; i < table_.Count(); ++i) table_.Release(uint32_t(i));
    fsm_.RemoveAllAxes();
    fsm_.ProcessEvent(kCaEventDisable);
    fsm_.ProcessEvent(kCaEventResetDone);
    // The status area is not owned by the group, so its object id is cleared for whoever goes on
    // reading it.
    status_->objectId = 0;
}

void CaGroup::Identify(uint32_t objectId, const char* name) {
    errorRing_.SetId(objectId);
    // The pointer is stored, not the text, so the string must live as long as the group uses it.
    name_ = name ? name : "";
    alive_ = 1;
}

bool CaGroup::IsGroupOperational() {
    const uint16_t s = status_->state;
    // Any state but these three counts, so a group in Stopping is still operational.
    return s != kCaStateDisabled && s != kCaStateErrorStop && s != kCaStateNotReady;
}

void CaGroup::PostError(HRESULT code) { errorRing_.RaiseEvent(uint32_t(code), uint32_t(code), 1); }

void CaGroup::OnError(const QueueEvent& record) {
    // The first error is latched: while errorId is negative, later records change neither the id
    // nor the state. Reset clears it.
    if (errorId < 0) return;
    fsm_.ProcessEvent(kCaEventError);
    // The group's own errors keep their code. An error from elsewhere becomes kHrCaMemberError,
    // except 0x98118167, which is kept as it is.
    if (record.originId == status_->objectId)
        errorId = int32_t(record.code);
    else
        errorId = record.code == kCaNcTakeOverFailed ? int32_t(record.code) : kHrCaMemberError;
}

// The order matters: commands and their listeners run first, then incoming errors, then the state
// machine. The status area is written last, so it shows what this cycle changed.
void CaGroup::CyclicUpdate() {
    processor_.Update();
    errorRing_.DrainIncoming();
    if (const HRESULT r = fsm_.RunUpdate(); Failed(r)) PostError(r);
    bool atRest = true;
    for (uint64_t i = 0; i < table_.Count() && atRest; ++i) {
        if (table_[i].state == kCaRecordFree) continue;
        AxisGroupPort* port = table_[i].target.Get();
        // An occupied record without a port counts as moving, and joining axes are asked as well.
        // An empty table counts as at rest.
        atRest = port && port->IsAtRest();
    }
    // Changes this one bit and keeps the other flags.
    status_->flags = atRest ? uint16_t(status_->flags | kCaFlagAllAtRest) : uint16_t(status_->flags & ~kCaFlagAllAtRest);
    status_->errorId = errorId;
    status_->memberCount = table_.memberCount;
}
