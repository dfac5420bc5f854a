// The common life of a command-submitting block: a rising `Execute` checks
// the inputs and submits one command to the object named by the block's
// group or axis reference; every later call polls it, in one of four forms; the
// outputs stand until `Execute` is FALSE; a new rising edge while busy
// starts a new command without aborting the old one. A finished command
// object is reused by the next rising edge whenever the block is its only
// holder, so a re-triggered block allocates nothing after its first
// submission. The blocks never raise, log or wait.
#pragma once

#include <cstdint>

#include "plclib/common/plc_command.h"
#include "plclib/common/plc_error_ids.h"
#include "plclib/common/plc_instance.h"

namespace plclib {

// Feedback statuses of a command (CommandStatus).
inline constexpr int32_t kStatusActive = 2;
inline constexpr int32_t kStatusDone = 3;
inline constexpr int32_t kStatusAborted = 4;

// Where a block keeps its fields; kNoField for an output it lacks.
struct CommandLayout {
    uint32_t size;       // the instance as declared
    uint32_t reference;  // pointer to the group reference
    uint32_t execute;
    uint32_t done, busy, active, aborted, error, errorId;
    uint32_t state;     // i32: 0 Idle, 1 Busy, 2 Finished
    uint32_t previous;  // `Execute` of the previous call
    uint32_t slots;     // command slots of 16 bytes: {object, interface}
    uint32_t slotCount;
    uint32_t slotIndex;  // u64, always 0
    // The coupling form's outputs from the feedback record.
    uint32_t inSync = kNoField, startSync = kNoField;
};

enum class PollForm : uint8_t {
    kResult,      // no feedback: the result alone
    kStatus,      // feedback, `Done`/`Busy`/`Error` outputs
    kStatusLong,  // feedback, with `Active` and `CommandAborted`
    // The long form without `Done`, waiting while the command is pending,
    // showing the record's in-sync and start-sync bytes.
    kCoupling,
    // The long form without `Done`, following the records while pending,
    // showing the record's in-sync byte, which a successful end keeps.
    kTracking,
};

// What the reference at `CommandLayout::reference` is, and so where the
// target's object id comes from.
enum class TargetReference : uint8_t {
    kGroup,  // a group reference: the object id at 128
    kAxis,   // an axis reference: the axis id at 168, 0 refused with 0x8145
    // The same, but an axis id 0 is left to the submission (0x071A).
    kAxisUnchecked,
};

// A field the init function presets (a Default or a plain value): an
// LREAL, or a DINT, UINT or BOOL of that value.
struct InputDefault {
    uint32_t offset;
    double value;
    uint8_t bytes = 8;
};

struct CommandBlockSpec {
    const CommandLayout& layout;
    CommandShape shape;
    PollForm poll;
    // The block's own checks at the rising edge: 0 or its ErrorID.
    uint32_t (*check)(const PlcInstance& instance);
    // Fills the zeroed payload from the inputs.
    void (*fill)(const PlcInstance& instance, uint8_t* payload);
    // The block publishes its `Execute` into the command's channel before
    // every poll and keeps the command while `Execute` holds after Done.
    bool holdsWhileExecute;
    const InputDefault* defaults;
    uint32_t defaultCount;
    // Set for a command whose data can grow: its size (head included) from
    // the inputs; the object is then the grown variant.
    uint32_t (*dataSize)(const PlcInstance& instance);
    TargetReference target = TargetReference::kGroup;
    // Asked before every poll: true with the value to publish into the
    // command's channel (a value equal to the last one written is not
    // published again).
    bool (*channelValue)(const PlcInstance& instance, uint64_t* value) = nullptr;
};

// The ErrorID of an error code an object reports (a group error, a record's
// status): 0 for none, the number of one of the runtime's motion codes
// (bits 16 to 28, whatever the severity bits above), else 0x4004. A bare
// family code without number would read as no error: 0x4004 too.
constexpr uint32_t ReportedErrorId(int32_t e) {
    if (e >= 0) return 0;
    const uint32_t code = uint32_t(e);
    const uint32_t number = code & 0xFFFFu;
    return (code & 0x1FFF0000u) == 0x18110000u && number != 0 ? number : kPlcErrorIdGeneral;
}

// Writes a payload field at its offset in the command data, as the target
// reads it (the 8-byte head counted).
template <class T>
void PutPayload(uint8_t* payload, uint32_t dataOffset, const T& v) {
    std::memcpy(payload + dataOffset - sizeof(McCommandHeader), &v, sizeof v);
}

// The block's group reference and the object id in it (0 when unlinked).
inline GroupReference GroupOf(const PlcInstance& instance, uint32_t referenceOffset) {
    return GroupReference(instance.PointerAt(referenceOffset));
}

class CommandBlock {
public:
    CommandBlock(uint8_t* instance, const CommandBlockSpec& spec)
        : in_(instance, spec.layout.size), spec_(spec), l_(spec.layout) {}

    void Cycle();
    void Init();
    void Exit();

private:
    struct Slot {
        CPlcCommand* object;
        IMcCommand* command;
    };
    Slot ReadSlot() const;
    void WriteSlot(const Slot& slot);

    int32_t Start();
    int32_t Poll();
    HRESULT Submit(uint32_t objectId);
    Slot PrepareSlot();
    uint32_t TargetObjectId() const;
    void PublishExecute(const Slot& slot);
    void PublishChannel(const Slot& slot);
    bool TakeRecord(const Slot& slot, int32_t record[4]);
    int32_t FinishLong(int32_t status, int32_t error);

    void ClearOutputs();
    void FinishWithResult(int32_t result);
    void Fail(uint32_t errorId);
    void EndSync();

    PlcInstance in_;
    const CommandBlockSpec& spec_;
    const CommandLayout& l_;
};

// Init and exit for blocks without command slots: every field cleared and
// the defaults set.
void InitFields(uint8_t* instance, uint32_t size, const InputDefault* defaults, uint32_t count);

// The PLC's call records: the instance first; init goes on with
// {InitRetains, OnlineChangeCopy} at 8, exit with {OnlineChangeCopy} at 8.
inline uint8_t* CallInstance(void* parameters) {
    return parameters ? *static_cast<uint8_t**>(parameters) : nullptr;
}
inline bool InitIsOnlineChangeCopy(void* parameters) { return parameters && static_cast<uint8_t*>(parameters)[9] != 0; }
inline bool ExitIsOnlineChangeCopy(void* parameters) { return parameters && static_cast<uint8_t*>(parameters)[8] != 0; }

// The three functions of a command block.
template <const CommandBlockSpec& S>
void CommandBlockMain(void* parameters) {
    CommandBlock(CallInstance(parameters), S).Cycle();
}
template <const CommandBlockSpec& S>
void CommandBlockInit(void* parameters) {
    if (!InitIsOnlineChangeCopy(parameters)) CommandBlock(CallInstance(parameters), S).Init();
}
template <const CommandBlockSpec& S>
void CommandBlockExit(void* parameters) {
    if (!ExitIsOnlineChangeCopy(parameters)) CommandBlock(CallInstance(parameters), S).Exit();
}

}  // namespace plclib
