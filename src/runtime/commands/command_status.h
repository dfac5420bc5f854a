// Command status: the progress of one motion command as status slots (a
// state and an error id each) and the listeners that fire once when the
// command ends. The executing task writes the slots; readers on other tasks
// read the 32-bit fields as they stand (LoadState, LoadErrorId).
//
// The rules every command relies on: Done is final, Aborted can only become
// Invalid, and the first non-zero error id is the one that stays.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_inline_vector.h"

enum CommandState : int32_t {
    kCommandInvalid = -1,
    kCommandInit = 0,
    kCommandReady = 1,
    kCommandActive = 2,
    kCommandDone = 3,
    kCommandAborted = 4,
};

// "Invalid", "Init", "Ready", "Active", "Done", "Aborted"; "Invalid" for any
// value outside the table.
const char* CommandStateName(int32_t state);

// A class may append information fields behind these two.
struct StatusSlot {
    int32_t state;
    int32_t errorId;  // 0: no error
};

// Lock-free reads for requesters on other tasks.
inline int32_t LoadState(const StatusSlot& slot) {
    return std::atomic_ref<const int32_t>(slot.state).load(std::memory_order_acquire);
}
inline int32_t LoadErrorId(const StatusSlot& slot) {
    return std::atomic_ref<const int32_t>(slot.errorId).load(std::memory_order_acquire);
}

struct ListenerEntry {
    RtCallable<void()> callback;
    uint8_t armedForDone;
    uint8_t armedForAborted;
};

class CommandStatus {
public:
    static constexpr uint64_t kInlineListeners = 2;
    using ListenerArray = RtInlineVector<ListenerEntry, kInlineListeners>;

    CommandStatus(const CommandStatus&) = delete;
    CommandStatus& operator=(const CommandStatus&) = delete;
    virtual ~CommandStatus() = default;

    // Per class; not used here.
    virtual uint32_t ClassFlag() const { return 0; }
    // After each change while notifyHook is set; composite statuses fold
    // their sub-slots into the primary slot here.
    virtual void OnStatusChanged() {}
    // Called by users after they changed a slot's information fields.
    virtual void OnInfoChanged() {}
    // The primary slot or one of the class's sub-slots; null for an index
    // the class does not have.
    virtual StatusSlot* GetStatusSlot(uint32_t index) = 0;

    // Ends the command (or one part of it) as Done; the same as
    // SetState(Done, errorId, index).
    void Complete(int32_t errorId, uint32_t index);
    // Moves a slot to another state where the transition rules allow it;
    // errorId fills an empty error id either way.
    void SetState(int32_t state, int32_t errorId, uint32_t index);
    // Fires the listeners armed for the primary slot's state (Done or
    // Aborted); each fires at most once.
    void NotifyListeners();

    const StatusSlot& Primary() const { return *primary_; }
    int32_t PrimaryState() const { return LoadState(*primary_); }
    int32_t PrimaryErrorId() const { return LoadErrorId(*primary_); }
    ListenerArray& Listeners() { return listeners_; }
    bool NotifyHook() const { return notifyHook_ != 0; }

protected:
    // `primary` lives in the derived object and starts in Init with no
    // error; derived classes pass notifyHook 1.
    CommandStatus(StatusSlot* primary, bool notifyHook);

private:
    void Change(StatusSlot& slot, int32_t state);

    StatusSlot* primary_;
    uint8_t notifyHook_;
    ListenerArray listeners_;
};

// Appends a listener armed for Done and for Aborted. A full array grows to
// max(capacity + capacity / 2, count + 1); 0xE8910102 is raised when that
// allocation fails.
void AddListener(CommandStatus& status, RtCallable<void()> callback);

// A status with the primary slot alone.
class BasicCommandStatus final : public CommandStatus {
public:
    BasicCommandStatus() : CommandStatus(&slot_, true) {}
    StatusSlot* GetStatusSlot(uint32_t index) override { return index == 0 ? &slot_ : nullptr; }

private:
    StatusSlot slot_{kCommandInit, 0};
};
