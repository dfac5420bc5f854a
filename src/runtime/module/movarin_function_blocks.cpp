#include "runtime/module/movarin_function_blocks.h"

#include <cstring>

#include "runtime/interfaces/interfaces.h"
#include "runtime/module/module_references.h"
#include "runtime/module/plc_commands.h"
#include "runtime/objects/trigger_error.h"

namespace {

// Main ids. The last two are kept only in masked form: stored value XOR mask.
constexpr FunctionId kNotSupportedCommandId = {
    {0x6B, 0x1F, 0x4C, 0x02, 0xD8, 0x73, 0x45, 0x9E, 0xA1, 0x3B, 0x57, 0xC4, 0x0E, 0x92, 0x68, 0x2D}};
constexpr FunctionId kFailProcessCommandStored = {
    {0x91, 0xE4, 0x27, 0x5D, 0x0A, 0xB3, 0x6C, 0x18, 0xF5, 0x40, 0x8E, 0x23, 0x7A, 0xD1, 0x36, 0xC9}};
constexpr FunctionId kFailProcessCommandMask = {
    {0x2E, 0x77, 0x90, 0xA4, 0x13, 0x5B, 0xC8, 0x61, 0x0D, 0xF2, 0x39, 0x84, 0xE6, 0x1A, 0x4F, 0xB0}};
constexpr FunctionId kForceGroupErrorStored = {
    {0x47, 0xC2, 0x85, 0x3E, 0xB9, 0x10, 0xDA, 0x6F, 0x28, 0x9D, 0x54, 0xE1, 0x03, 0x7C, 0xAB, 0x16}};
constexpr FunctionId kForceGroupErrorMask = {
    {0xD5, 0x08, 0x6A, 0xF1, 0x44, 0x2C, 0x97, 0xB3, 0x5E, 0x61, 0xC0, 0x1D, 0x8A, 0xE7, 0x32, 0x79}};

// PLC-facing layout of one block's instance: byte offsets from its start.
// kAbsent marks an output the block does not have.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;
struct BlockLayout {
    uint32_t target, execute, done, busy, active, aborted, error, errorId, step, remembered, slot;
    uint32_t end;  // the end of the command slots, where the slot index stands
    uint32_t commandType;
    bool feedback;      // the test blocks poll feedback; the group block only the result
    bool axisNumbers;   // a target below 256 is an axis number
    uint32_t forcedErrorId;
};

// Slot 0 of the command slots: the object and its command interface.
struct CommandSlot {
    PlcCommandBase* object;
    IMcCommand* command;
};
static_assert(sizeof(CommandSlot) == 16);

constexpr uint32_t kTypeNotSupportedTest = 0xFFFD;
constexpr uint32_t kTypeFailProcessTest = 0xFFFE;
constexpr uint32_t kTypeTriggerError = kCommandTypeTriggerError;

constexpr BlockLayout kNotSupportedLayout = {8,  12, 20, 21, 22, 23, 24, 28, 32, 36, 40, 104,
                                             kTypeNotSupportedTest, true, true, kAbsent};
constexpr BlockLayout kFailProcessLayout = {8,  12, 13, 14, 15, 16, 17, 20, 24, 28, 32, 96,
                                            kTypeFailProcessTest, true, false, kAbsent};
constexpr BlockLayout kForceGroupErrorLayout = {8,  12, 20, 21, kAbsent, kAbsent, 22, 24, 28, 32, 40, 88,
                                                kTypeTriggerError, false, false, 16};

constexpr uint32_t kStepIdle = 0;
constexpr uint32_t kStepBusy = 1;
constexpr uint32_t kStepFinished = 2;

constexpr uint32_t kErrorIdZeroTarget = 0x8145;
constexpr uint32_t kErrorIdBadProgress = 0x8F51;
constexpr uint32_t kErrorIdCorruptStep = 0x712;
constexpr uint32_t kAxisObjectBase = 0x501000;
constexpr uint32_t kAxisNumberLimit = 256;

enum Progress : uint32_t { kProgressIdle = 0, kProgressQueued = 1, kProgressActive = 2, kProgressDone = 3,
                           kProgressAborted = 4 };

class Block {
public:
    Block(uint8_t* instance, const BlockLayout& layout) : p_(instance), l_(layout) {}

    // The PLC's BOOL is a byte it may have written any value into: read as
    // not zero, never as a C++ bool.
    bool Flag(uint32_t offset) const { return p_[offset] != 0; }
    void PutFlag(uint32_t offset, bool v) { p_[offset] = v ? 1 : 0; }
    uint32_t& Word(uint32_t offset) { return *reinterpret_cast<uint32_t*>(p_ + offset); }
    CommandSlot& Slot() { return *reinterpret_cast<CommandSlot*>(p_ + l_.slot); }
    void SetFlag(uint32_t offset, bool v) {
        if (offset != kAbsent) PutFlag(offset, v);
    }
    bool Has(uint32_t offset) const { return offset != kAbsent; }

    void ClearOutputs() {
        SetFlag(l_.done, false);
        SetFlag(l_.busy, false);
        SetFlag(l_.active, false);
        SetFlag(l_.aborted, false);
        SetFlag(l_.error, false);
        Word(l_.errorId) = 0;
    }
    bool Aborted() { return Has(l_.aborted) && Flag(l_.aborted); }
    // A negative outcome: never Done.
    void Fail(int32_t result) {
        SetFlag(l_.busy, false);
        Word(l_.errorId) = PlcErrorId(result);
        SetFlag(l_.error, true);
        SetFlag(l_.done, false);
    }
    void Succeed() {
        SetFlag(l_.busy, false);
        Word(l_.errorId) = 0;
        SetFlag(l_.error, false);
        SetFlag(l_.done, !Aborted());
    }
    void Corrupt(uint32_t errorId) {
        SetFlag(l_.done, false);
        SetFlag(l_.busy, false);
        Word(l_.errorId) = errorId;
        SetFlag(l_.error, true);
    }

    void Main();
    void Init() { std::memset(p_ + l_.target, 0, l_.end - l_.target); }
    void Exit() {
        CommandSlot& slot = Slot();
        if (slot.object) slot.object->Release();
        slot = {nullptr, nullptr};
    }

private:
    uint32_t Start();
    uint32_t Poll();
    void PrepareCommand();
    HRESULT Submit();

    uint8_t* p_;
    const BlockLayout& l_;
};

void Block::PrepareCommand() {
    CommandSlot& slot = Slot();
    if (slot.object && slot.object->RefCount() == 1) {
        if (l_.feedback)
            static_cast<CPlcFeedbackCommand*>(slot.object)->Reset();
        else
            static_cast<CPlcCommand*>(slot.object)->Reset();
        return;
    }
    if (slot.object) slot.object->Release();
    PlcCommandBase* fresh = nullptr;
    if (l_.feedback)
        fresh = CPlcFeedbackCommand::Create(l_.commandType);
    else
        fresh = CPlcCommand::Create(l_.commandType);
    slot = {fresh, fresh};
}

HRESULT Block::Submit() {
    uint32_t oid = Word(l_.target);
    if (l_.axisNumbers && oid < kAxisNumberLimit) oid = (oid | kAxisObjectBase) << 4;
    IObjectServer* server = DriverCheckServerRef();
    IMcCommand* command = Slot().command;
    if (!server || !command || oid == 0) return kHrInterfaceMissing;
    IMcCommandTarget* target = nullptr;
    const HRESULT hr = server->GetObjectByOid(oid, kIidMcCommandTarget, reinterpret_cast<void**>(&target));
    if (Failed(hr)) return hr;
    if (!target) return kHrInterfaceMissing;
    HRESULT code = S_OK_;
    command->AddRef();
    target->SubmitCommand(&code, command);
    command->Release();
    target->Release();
    return code;
}

uint32_t Block::Start() {
    const bool execute = Flag(l_.execute);
    if (!execute || Flag(l_.remembered)) {
        PutFlag(l_.remembered, execute);
        if (!execute) ClearOutputs();
        return kStepIdle;
    }
    PutFlag(l_.remembered, true);
    ClearOutputs();
    if (Word(l_.target) == 0) {
        Corrupt(kErrorIdZeroTarget);
        return kStepFinished;
    }
    PrepareCommand();
    if (!l_.feedback && Slot().object)
        static_cast<CPlcCommand*>(Slot().object)->SetValue(Word(l_.forcedErrorId), 0);
    const HRESULT hr = Submit();
    if (Failed(hr)) {
        Fail(hr);
        return kStepFinished;
    }
    SetFlag(l_.busy, true);
    return kStepBusy;
}

uint32_t Block::Poll() {
    CommandSlot& slot = Slot();
    if (!slot.command) return kStepBusy;
    int32_t result = kHrCommandStillPending;
    if (slot.object) {
        const int32_t state = slot.object->State();
        if (state == kCommandPending) return kStepBusy;
        result = MappedCommandResult(state);
    } else {
        HRESULT code = kHrCommandStillPending;
        slot.command->CommandGetResult(&code, &result);
        if (code != S_OK_) return kStepBusy;
    }
    if (result < 0) {
        Fail(result);
        return kStepFinished;
    }
    if (!l_.feedback) {
        Succeed();
        return kStepFinished;
    }
    McCommandFeedback record{};
    if (slot.object) {
        if (!static_cast<CPlcFeedbackCommand*>(slot.object)->TakeLatest(&record)) return kStepBusy;
    } else {
        HRESULT code = kHrCommandStillPending;
        slot.command->CommandReadFeedback(&code, &record, sizeof(record));
        if (code != S_OK_) return kStepBusy;
    }
    switch (record.progress) {
        case kProgressIdle:
        case kProgressQueued:
            return kStepBusy;
        case kProgressActive:
            SetFlag(l_.active, true);
            return kStepBusy;
        case kProgressAborted:
            SetFlag(l_.aborted, true);
            [[fallthrough]];
        case kProgressDone:
            SetFlag(l_.active, false);
            if (record.error < 0)
                Fail(record.error);
            else
                Succeed();
            return kStepFinished;
        default:
            Corrupt(kErrorIdBadProgress);
            return kStepFinished;
    }
}

void Block::Main() {
    uint32_t& step = Word(l_.step);
    for (;;) {
        if (step == kStepIdle) {
            step = Start();
            if (step != kStepBusy) return;
        }
        if (step == kStepBusy) {
            if (Flag(l_.execute) && !Flag(l_.remembered)) {
                // A new rising edge while busy starts over at once.
                PutFlag(l_.remembered, false);
                step = kStepIdle;
                continue;
            }
            PutFlag(l_.remembered, Flag(l_.execute));
            step = Poll();
            if (step == kStepBusy) return;
        } else if (step != kStepFinished) {
            Corrupt(kErrorIdCorruptStep);
            return;
        }
        // Finished: the outputs stand until Execute falls.
        if (!Flag(l_.execute) && Flag(l_.remembered)) {
            PutFlag(l_.remembered, false);
            ClearOutputs();
        } else {
            PutFlag(l_.remembered, Flag(l_.execute));
        }
        step = kStepIdle;
        return;
    }
}

// The PLC passes a record whose first field is the instance; init's record
// goes on with {init-retains, in-copy-code}, exit's with {in-copy-code}.
struct InitRecord {
    uint8_t* instance;
    uint8_t initRetains;
    uint8_t inCopyCode;
};
struct ExitRecord {
    uint8_t* instance;
    uint8_t inCopyCode;
};

template <const BlockLayout& L>
void BlockMain(void* record) {
    Block(*static_cast<uint8_t**>(record), L).Main();
}
template <const BlockLayout& L>
void BlockInit(void* record) {
    auto* r = static_cast<InitRecord*>(record);
    if (!r->inCopyCode) Block(r->instance, L).Init();
}
template <const BlockLayout& L>
void BlockExit(void* record) {
    auto* r = static_cast<ExitRecord*>(record);
    if (!r->inCopyCode) Block(r->instance, L).Exit();
}

void NotSupportedCommandMain(void* r) { BlockMain<kNotSupportedLayout>(r); }
void NotSupportedCommandInit(void* r) { BlockInit<kNotSupportedLayout>(r); }
void NotSupportedCommandExit(void* r) { BlockExit<kNotSupportedLayout>(r); }
void FailProcessCommandMain(void* r) { BlockMain<kFailProcessLayout>(r); }
void FailProcessCommandInit(void* r) { BlockInit<kFailProcessLayout>(r); }
void FailProcessCommandExit(void* r) { BlockExit<kFailProcessLayout>(r); }
void ForceGroupErrorMain(void* r) { BlockMain<kForceGroupErrorLayout>(r); }
void ForceGroupErrorInit(void* r) { BlockInit<kForceGroupErrorLayout>(r); }
void ForceGroupErrorExit(void* r) { BlockExit<kForceGroupErrorLayout>(r); }

}  // namespace

const FunctionBlock kZn5TestNotSupportedCommandBlock = {
    &kNotSupportedCommandId, nullptr, &NotSupportedCommandMain, &NotSupportedCommandInit, &NotSupportedCommandExit,
    KV_FUNCTION_BLOCK_EXPORTS(Zn5Test_NotSupportedCommand)};
const FunctionBlock kZn5TestFailProcessCommandBlock = {
    &kFailProcessCommandStored, &kFailProcessCommandMask, &FailProcessCommandMain, &FailProcessCommandInit,
    &FailProcessCommandExit, KV_FUNCTION_BLOCK_EXPORTS(Zn5Test_FailProcessCommand)};
const FunctionBlock kFbMcForceGroupErrorBlock = {
    &kForceGroupErrorStored, &kForceGroupErrorMask, &ForceGroupErrorMain, &ForceGroupErrorInit, &ForceGroupErrorExit,
    KV_FUNCTION_BLOCK_EXPORTS(FB_McForceGroupError)};
