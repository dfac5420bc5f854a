/*
 * Runs the state of an axis group as a lookup table: ProcessEvent finds a cell by current state
 * and event, and RunUpdate derives further steps from the states of the member axes. Both paths
 * compute the new state under lock_, store it in current_ and write code and enabled flag into the
 * status area. TransitionTo and Enter settle where a transition really ends, since entering
 * NotReady or Standby may lead on to the other. The member map has its own axesLock_, which is
 * taken inside lock_ and must be released before lock_ is requested.
 */
#include "legacy/group/ca_group_state_machine.h"

#include "runtime/module/instance_registry.h"

namespace {
namespace ca_group_fsm_detail {

using Kind = CaGroupStateMachine::Kind;

// Ignore and refuse both keep the state and differ in the result alone: S_OK_ against
// kHrCaEventRefused.
enum Action : uint8_t {
    kIgnore,
    kRefuse,
    kTo,         // TransitionTo(target)
    kAsDisable,  // the state's own Disable handler
    kSpecial,    // a rule of its own (see Handle)
};

// The target counts for kTo cells; in the others kDisabled is a filler that Handle does not read.
struct Cell {
    Action action;
    Kind target;
};

constexpr Cell I{kIgnore, Kind::kDisabled};
constexpr Cell R{kRefuse, Kind::kDisabled};
constexpr Cell D{kAsDisable, Kind::kDisabled};
constexpr Cell S{kSpecial, Kind::kDisabled};
constexpr Cell To(Kind k) { return {kTo, k}; }

// Rows by state kind, columns by event 1 to 11.
constexpr Cell kTable[7][11] = {
    // AddAxis RemAxis RemAll Enable Error Disable Move MoveDone Stop StopDone ResetDone
    {I, I, I, To(Kind::kNotReady), To(Kind::kErrorStopDisabled), I, R, R, R, R, I},                      // Disabled
    {I, I, I, R, I, I, R, R, R, R, S},                                                                   // ErrorStopDisabled
    {I, I, D, R, I, To(Kind::kErrorStopDisabled), R, R, R, R, S},                                        // ErrorStopEnabled
    {I, S, D, I, To(Kind::kErrorStopEnabled), To(Kind::kDisabled), I, To(Kind::kStandby), To(Kind::kStopping), R, I},  // Moving
    {I, I, To(Kind::kDisabled), To(Kind::kStandby), To(Kind::kErrorStopEnabled), To(Kind::kDisabled), R, R, R, R, I},  // NotReady
    {I, To(Kind::kNotReady), D, I, To(Kind::kErrorStopEnabled), To(Kind::kDisabled), S, I, To(Kind::kStopping), R, I}, // Standby
    {R, R, To(Kind::kDisabled), I, To(Kind::kErrorStopEnabled), To(Kind::kDisabled), R, R, I, To(Kind::kStandby), I},  // Stopping
};

// Indexed by event - 1. "None" (12) has a name here but no column in kTable, because Handle
// returns before the lookup.
constexpr const char* kEventNames[] = {"AddAxis", "RemAxis", "RemAllAxes", "Enable",   "Error",    "Disable",
                                       "Move",    "MoveDone", "Stop",      "StopDone", "ResetDone", "None"};

}  // namespace ca_group_fsm_detail
}  // namespace

using namespace ca_group_fsm_detail;

// Takes the published code, not a Kind. Both ErrorStop kinds publish 5, so they share one name.
const char* CaGroupStateName(uint16_t code) {
    switch (code) {
        case 0: return "Invalid";
        case 1: return "Disabled";
        case 2: return "Standby";
        case 3: return "Moving";
        case 4: return "Stopping";
        case 5: return "ErrorStop";
        case 6: return "Homing";
        case 7: return "NotReady";
        default: return "<Unknown FSM State>";
    }
}

const char* CaGroupEventName(uint16_t event) {
    // The lower bound matters too: event 0 would read index -1.
    if (event >= 1 && event <= 12) return kEventNames[event - 1];
    return "<Unknown Event>";
}

// The status area is written here and again from the destructor, so it must be non-null and
// outlive the machine. The constructor sets the state code alone; the enabled flag is first
// written by ProcessEvent or RunUpdate.
CaGroupStateMachine::CaGroupStateMachine(CaGroupStatusArea* status) : status_(status) {
    InitializeSpinLock(lock_);
    InitializeSpinLock(axesLock_);
    WriteCode(current_);
    TheZn5LibRegistry().counters[kLibCounterLegacyGroup].fetch_add(1, std::memory_order_relaxed);
}

// The order brings each state back to Disabled. From ErrorStopEnabled, removing the axes acts as
// Disable and gives ErrorStopDisabled, the explicit Disable is ignored, and ResetDone then leads
// to Disabled, because an emptied map has no member in error or resetting. The observer still
// hears these events, so it is dropped after them, and the locks go last.
CaGroupStateMachine::~CaGroupStateMachine() {
    TheZn5LibRegistry().counters[kLibCounterLegacyGroup].fetch_sub(1, std::memory_order_relaxed);
    RemoveAllAxes();
    ProcessEvent(kCaEventDisable);
    ProcessEvent(kCaEventResetDone);
    observer_ = Observer();
    DeleteSpinLock(axesLock_);
    DeleteSpinLock(lock_);
}

// Changes bit 0 and keeps the others: flags 3 become 2 when the group is disabled. Read and write
// are separate steps, so callers hold lock_.
void CaGroupStateMachine::WriteEnabled() {
    const uint16_t flags = status_->flags;
    status_->flags = IsEnabled() ? uint16_t(flags | kCaFlagEnabled) : uint16_t(flags & ~kCaFlagEnabled);
}

// An ignored or refused event also reaches the observer, with equal names before and after.
// Disable in ErrorStopEnabled looks the same, since both kinds are named "ErrorStop".
HRESULT CaGroupStateMachine::ProcessEvent(uint16_t event) {
    HRESULT result = S_OK_;
    uint16_t before;
    uint16_t after;
    {
        RtSpinLockGuard hold(lock_);
        before = StateCode();
        current_ = Handle(current_, event, result);
        WriteEnabled();
        after = StateCode();
    }
    // Called after lock_ is released, so an observer that calls back into the machine does not
    // wait for a lock its own thread holds. The names are string literals and stay valid after the
    // call.
    if (observer_) observer_(CaGroupEventName(event), CaGroupStateName(before), CaGroupStateName(after));
    return result;
}

// A known slot returns early: the stored port stays and no event is raised. The map lock ends
// before ProcessEvent takes lock_; holding it longer would reverse the order RunUpdate uses and
// could deadlock.
HRESULT CaGroupStateMachine::AddAxis(uint32_t slot, RtSharedPtr<AxisGroupPort> port) {
    {
        RtSpinLockGuard hold(axesLock_);
        if (axes_.Contains(slot)) return kHrCaUnknownEvent;
        axes_.Insert(slot, static_cast<RtSharedPtr<AxisGroupPort>&&>(port));
    }
    return ProcessEvent(kCaEventAddAxis);
}

// An unknown slot raises no event. In Standby a removal enters NotReady first, and Enter goes
// straight back to Standby if members remain and all of them stand still.
void CaGroupStateMachine::RemoveAxis(uint32_t slot) {
    {
        RtSpinLockGuard hold(axesLock_);
        auto at = axes_.Find(slot);
        if (at == axes_.End()) return;
        axes_.Erase(at);
    }
    ProcessEvent(kCaEventRemAxis);
}

// The map is emptied before the event, so the rules run by the event already see a group without
// members.
HRESULT CaGroupStateMachine::RemoveAllAxes() {
    {
        RtSpinLockGuard hold(axesLock_);
        axes_.Clear();
    }
    return ProcessEvent(kCaEventRemAllAxes);
}

bool CaGroupStateMachine::ContainsAxis(uint32_t slot) {
    RtSpinLockGuard hold(axesLock_);
    return axes_.Contains(slot);
}

uint64_t CaGroupStateMachine::AxisCount() {
    RtSpinLockGuard hold(axesLock_);
    return axes_.Count();
}

// Shares lock_ with ProcessEvent, so a command and the cyclic step cannot overlap. State changes
// made here are not passed to the observer.
HRESULT CaGroupStateMachine::RunUpdate() {
    HRESULT result = S_OK_;
    RtSpinLockGuard hold(lock_);
    current_ = Update(current_, result);
    WriteEnabled();
    return result;
}

// Condenses the member states into flags. An empty group yields allStandstill true and the rest
// false, which is why callers check the count separately. States 2 and 6 together give
// allStandstill false and anyMotion true. GetAxisState runs under axesLock_, so a port must not
// call back into the member functions from there.
CaGroupStateMachine::Aggregate CaGroupStateMachine::Collect() {
    Aggregate a;
    RtSpinLockGuard hold(axesLock_);
    for (auto& node : axes_) {
        AxisGroupPort* port = node.Value().Get();
        // A null port counts as undefined, which clears allStandstill and keeps a moving group
        // from being taken for finished.
        const uint16_t s = port ? port->GetAxisState() : uint16_t(kCaAxisUndefined);
        if (s == kCaAxisErrorStop) a.anyErrorStop = true;
        if (s != kCaAxisStandstill) a.allStandstill = false;
        if (s == kCaAxisDiscrete || s == kCaAxisContinuous || s == kCaAxisSynchronized) a.anyMotion = true;
        if (s == kCaAxisUndefined) a.anyUndefined = true;
        if (s == kCaAxisDisabled) a.anyDisabled = true;
        if (s == kCaAxisResetPending) a.anyResetPending = true;
    }
    return a;
}

bool CaGroupStateMachine::AnyMemberIn(uint16_t a, uint16_t b) {
    RtSpinLockGuard hold(axesLock_);
    for (auto& node : axes_) {
        AxisGroupPort* port = node.Value().Get();
        const uint16_t s = port ? port->GetAxisState() : uint16_t(kCaAxisUndefined);
        if (s == a || s == b) return true;
    }
    return false;
}

// Returns the next state and leaves storing it to the caller, who holds lock_. The result is the
// event's answer; a negative one goes with an unchanged state.
CaGroupStateMachine::Kind CaGroupStateMachine::Handle(Kind s, uint16_t event, HRESULT& result) {
    WriteCode(s);
    if (event == kCaEventNone) return s;
    if (event < 1 || event > 11) {
        result = kHrCaUnknownEvent;
        return s;
    }
    // The row is the Kind value, so the order of Kind, kTable and kCodes must stay the same. Stop
    // (9) in Moving (3) reads kTable[3][8], which leads to kStopping.
    const Cell cell = kTable[s][event - 1];
    switch (cell.action) {
        case kIgnore: result = S_OK_; return s;
        case kRefuse: result = kHrCaEventRefused; return s;
        case kTo: return TransitionTo(cell.target, result);
        // Recurses once at most, because the Disable column holds no kAsDisable cell.
        case kAsDisable: return Handle(s, kCaEventDisable, result);
        case kSpecial: break;
    }
    // Four cells are kSpecial: RemAxis in Moving, Move in Standby and ResetDone in the two
    // ErrorStop kinds. The event alone therefore tells the rules apart; a new special cell for one
    // of these events would need a check of the state as well.
    if (event == kCaEventRemAxis) {  // Moving
        uint64_t count;
        {
            RtSpinLockGuard hold(axesLock_);
            count = axes_.Count();
        }
        result = S_OK_;
        // Once the last member is gone the target is Standby, but Enter sends an empty group on to
        // NotReady.
        return count != 0 ? s : TransitionTo(kStandby, result);
    }
    if (event == kCaEventMove) {  // Standby
        const Kind moved = TransitionTo(kMoving, result);
        if (result < 0 || moved != kMoving) return moved;
        // The event is delivered again to the state just entered, where the table ignores it and
        // the result is S_OK_.
        return Handle(moved, kCaEventMove, result);
    }
    // ResetDone in ErrorStop: only once no member is still in error or
    // resetting.
    if (AnyMemberIn(kCaAxisErrorStop, kCaAxisResetPending)) {
        result = kHrCaResetPending;
        return s;
    }
    // With enable kept the target is Standby; a member still in Disabled makes Enter choose
    // NotReady instead.
    return TransitionTo(s == kErrorStopDisabled ? kDisabled : kStandby, result);
}

// The returned state may differ from the target, so callers must store the return value and not
// the state they asked for.
CaGroupStateMachine::Kind CaGroupStateMachine::TransitionTo(Kind target, HRESULT& result) {
    // No OnEnter refuses; it may only hand on to another state.
    const Kind entered = Enter(target, 0);
    result = S_OK_;
    WriteCode(entered);
    return entered;
}

// A state's OnEnter may hand on to another state; the rules cannot loop
// (NotReady goes on only when every member stands, Standby only when one
// does not or there is none), the depth bound keeps that certain.
CaGroupStateMachine::Kind CaGroupStateMachine::Enter(Kind target, int depth) {
    // Members are read afresh at each hand-on and may change state between two reads. At depth 5
    // the target is taken as it stands.
    if (depth > 4) return target;
    if (target == kNotReady) {
        bool empty;
        {
            RtSpinLockGuard hold(axesLock_);
            empty = axes_.Count() == 0;
        }
        // The count test is needed because an empty group also reports allStandstill; without it
        // NotReady and Standby would pass an empty group back and forth up to the depth bound.
        if (!empty && Collect().allStandstill) return Enter(kStandby, depth + 1);
        return kNotReady;
    }
    if (target == kStandby) {
        const Aggregate a = Collect();
        bool empty;
        {
            RtSpinLockGuard hold(axesLock_);
            empty = axes_.Count() == 0;
        }
        // Members in states 2 and 1 give NotReady. States 2 and 6 stay in Standby here, and the
        // next Update moves the group to Moving.
        if ((!a.allStandstill && a.anyDisabled) || empty) return Enter(kNotReady, depth + 1);
        return kStandby;
    }
    return target;
}

// Takes one step per cycle from a single snapshot of the members. The caller holds lock_ and
// stores the returned state.
CaGroupStateMachine::Kind CaGroupStateMachine::Update(Kind s, HRESULT& result) {
    result = S_OK_;
    Kind next = s;
    const Aggregate a = Collect();
    // Entering the error state succeeds, so Handle returns S_OK_; the fallback then carries the
    // cause to the caller. A failure from Handle itself takes precedence.
    auto error = [&](HRESULT fallback) {
        HRESULT r = S_OK_;
        next = Handle(s, kCaEventError, r);
        result = r < 0 ? r : fallback;
    };
    switch (s) {
        case kDisabled:
            if (a.anyErrorStop) error(kHrCaMemberError);
            break;
        case kErrorStopDisabled:
        // Member states do not lead out of an error; that takes a ResetDone event.
        case kErrorStopEnabled: break;
        case kMoving:
            // A disabled member is an error during motion, whereas in Standby it merely takes the
            // group back to NotReady. An undefined member holds the group in Moving, since it may
            // still be under way.
            if (a.anyDisabled)
                error(kHrCaMemberDisabled);
            else if (!a.anyMotion && !a.anyUndefined)
                next = TransitionTo(kStandby, result);
            break;
        case kNotReady:
            if (a.anyErrorStop) {
                error(kHrCaMemberError);
            } else if (!a.anyDisabled && !a.anyResetPending) {
                bool empty;
                {
                    RtSpinLockGuard hold(axesLock_);
                    empty = axes_.Count() == 0;
                }
                // Enable takes NotReady to Standby even if a member is moving: with states 2 and 6
                // this cycle ends in Standby and the next one in Moving.
                if (!empty) next = Handle(s, kCaEventEnable, result);
            }
            break;
        case kStandby:
            if (a.allStandstill) break;
            if (a.anyDisabled)
                next = TransitionTo(kNotReady, result);
            else if (a.anyMotion || a.anyUndefined)
                next = TransitionTo(kMoving, result);
            break;
        case kStopping:
            // The members do not end the stop here; StopDone does.
            if (a.anyDisabled) error(kHrCaMemberDisabled);
            break;
    }
    // Written even without a change, so the status area is refreshed in each cycle.
    WriteCode(next);
    return next;
}
