#include "plclib/common/plc_block.h"

#include "runtime/module/plc_library_module.h"

namespace plclib {

namespace {

enum : int32_t { kIdle = 0, kBusy = 1, kFinished = 2 };

constexpr uint32_t kSlotBytes = 16;
constexpr HRESULT kHrUnexpectedStatus = Hr(0x98118F51u);

}  // namespace

CommandBlock::Slot CommandBlock::ReadSlot() const {
    return {reinterpret_cast<CPlcCommand*>(in_.Get<uintptr_t>(l_.slots)),
            reinterpret_cast<IMcCommand*>(in_.Get<uintptr_t>(l_.slots + 8))};
}

void CommandBlock::WriteSlot(const Slot& slot) {
    in_.Put<uintptr_t>(l_.slots, reinterpret_cast<uintptr_t>(slot.object));
    in_.Put<uintptr_t>(l_.slots + 8, reinterpret_cast<uintptr_t>(slot.command));
}

void CommandBlock::ClearOutputs() {
    for (uint32_t at : {l_.done, l_.busy, l_.active, l_.aborted, l_.error}) in_.SetFlag(at, false);
    in_.Put<uint32_t>(l_.errorId, 0);
    EndSync();
}

// A coupling that ends or never began is neither in sync nor starting.
void CommandBlock::EndSync() {
    in_.SetFlag(l_.inSync, false);
    in_.SetFlag(l_.startSync, false);
}

void CommandBlock::FinishWithResult(int32_t result) {
    const uint32_t id = PlcErrorId(result);
    EndSync();
    in_.SetFlag(l_.busy, false);
    in_.Put<uint32_t>(l_.errorId, id);
    in_.SetFlag(l_.error, id != 0);
    in_.SetFlag(l_.done, id == 0);
}

void CommandBlock::Fail(uint32_t errorId) {
    EndSync();
    in_.SetFlag(l_.done, false);
    in_.SetFlag(l_.busy, false);
    in_.Put<uint32_t>(l_.errorId, errorId);
    in_.SetFlag(l_.error, true);
}

void CommandBlock::Cycle() {
    int32_t state = in_.Get<int32_t>(l_.state);
    // Both live in PLC memory: anything else was written over.
    if (in_.Get<uint64_t>(l_.slotIndex) != 0 || state < kIdle || state > kFinished) {
        Fail(kErrorIdCorruptBlock);
        return;
    }
    for (;;) {
        if (state == kIdle) {
            state = Start();
            if (state != kBusy) break;
        }
        if (state == kBusy) {
            const bool execute = in_.Flag(l_.execute);
            if (execute && !in_.Flag(l_.previous)) {
                // Execute fell and rose again: the running command is left
                // to itself and a new one starts.
                state = kIdle;
                continue;
            }
            in_.SetFlag(l_.previous, execute);
            state = Poll();
            if (state == kBusy) break;
        }
        // Finished: the outputs stand until a call sees Execute FALSE.
        const bool execute = in_.Flag(l_.execute);
        if (!execute && in_.Flag(l_.previous)) ClearOutputs();
        in_.SetFlag(l_.previous, execute);
        state = kIdle;
        break;
    }
    in_.Put<int32_t>(l_.state, state);
}

int32_t CommandBlock::Start() {
    const bool execute = in_.Flag(l_.execute);
    if (!execute || in_.Flag(l_.previous)) {
        in_.SetFlag(l_.previous, execute);
        if (!execute) ClearOutputs();
        return kIdle;
    }
    in_.SetFlag(l_.previous, true);
    ClearOutputs();
    const uint32_t objectId = TargetObjectId();
    if (objectId == 0 && spec_.target != TargetReference::kAxisUnchecked) {
        Fail(kErrorIdNoObject);
        return kFinished;
    }
    if (const uint32_t refused = spec_.check ? spec_.check(in_) : 0) {
        Fail(refused);
        return kFinished;
    }
    const HRESULT hr = Submit(objectId);
    if (Failed(hr)) {
        FinishWithResult(hr);
        return kFinished;
    }
    in_.SetFlag(l_.busy, true);
    return kBusy;
}

CommandBlock::Slot CommandBlock::PrepareSlot() {
    Slot slot = ReadSlot();
    const bool grown = spec_.dataSize != nullptr;
    const uint32_t size = grown ? spec_.dataSize(in_) : spec_.shape.size;
    // Reused only as the variant this block submits: PLC memory may hold
    // what another block left.
    if (slot.object && slot.object->RefCount() == 1 && slot.object->Shape() == spec_.shape &&
        slot.object->Grown() == grown) {
        slot.object->Reuse();
        if (slot.object->Resize(size)) return slot;
    }
    if (slot.command) slot.command->Release();
    CPlcCommand* fresh = grown ? CPlcCommand::CreateGrown(spec_.shape, size) : CPlcCommand::Create(spec_.shape);
    slot = {fresh, fresh};
    WriteSlot(slot);
    return slot;
}

HRESULT CommandBlock::Submit(uint32_t objectId) {
    const Slot slot = PrepareSlot();
    if (slot.object && spec_.fill) spec_.fill(in_, slot.object->Payload());
    IObjectServer* server = PlcLibraryServer();
    if (!server || !slot.command || objectId == 0) return kHrInterfaceMissing;
    IMcCommandTarget* target = nullptr;
    const HRESULT hr = server->GetObjectByOid(objectId, kIidMcCommandTarget, reinterpret_cast<void**>(&target));
    if (Failed(hr)) {
        if (target) target->Release();
        return hr;
    }
    if (!target) return kHrInterfaceMissing;
    HRESULT code = S_OK_;
    slot.command->AddRef();
    target->SubmitCommand(&code, slot.command);
    slot.command->Release();
    target->Release();
    return code;
}

uint32_t CommandBlock::TargetObjectId() const {
    const uint8_t* reference = in_.PointerAt(l_.reference);
    if (spec_.target == TargetReference::kGroup) return GroupReference(reference).ObjectId();
    // Axis id 0 names no axis: no conversion makes it one.
    const uint32_t axisId = AxisReferenceId(reference);
    return axisId == 0 ? 0 : AxisObjectId(axisId);
}

void CommandBlock::PublishChannel(const Slot& slot) {
    uint64_t value = 0;
    if (!spec_.channelValue || !spec_.channelValue(in_, &value)) return;
    HRESULT code;
    // The own object skips a value it already published; the bare interface
    // is the command's own business.
    if (slot.object)
        slot.object->WriteChannel(&code, &value, sizeof value);
    else
        slot.command->WriteChannel(&code, &value, sizeof value);
}

void CommandBlock::PublishExecute(const Slot& slot) {
    // Only the own object has the block's side of the channel; the bare
    // interface offers none.
    if (!slot.object) return;
    const uint64_t value = in_.Flag(l_.execute) ? 1 : 0;
    HRESULT code;
    slot.object->WriteChannel(&code, &value, sizeof value);
}

bool CommandBlock::TakeRecord(const Slot& slot, int32_t record[4]) {
    if (slot.object) return slot.object->TakeFeedbackRecord(record);
    HRESULT code = kHrCommandStillPending;
    slot.command->CommandReadFeedback(&code, record, FeedbackRecordBytes(spec_.shape.feedbackKind));
    return code == S_OK_;
}

int32_t CommandBlock::FinishLong(int32_t status, int32_t error) {
    if (status == kStatusAborted) in_.SetFlag(l_.aborted, true);
    const uint32_t id = PlcErrorId(error);
    if (status == kStatusDone && spec_.holdsWhileExecute && id == 0 && in_.Flag(l_.execute)) {
        // The group stays stopped while Execute holds: Done and Active
        // show, and the block keeps polling and publishing.
        in_.SetFlag(l_.done, true);
        in_.SetFlag(l_.busy, false);
        in_.SetFlag(l_.active, true);
        return kBusy;
    }
    // A tracking that ended well may still be in sync; one that failed or
    // was aborted is not.
    if (spec_.poll != PollForm::kTracking || error < 0 || in_.Flag(l_.aborted)) EndSync();
    in_.SetFlag(l_.busy, false);
    in_.SetFlag(l_.active, false);
    in_.Put<uint32_t>(l_.errorId, id);
    in_.SetFlag(l_.error, id != 0);
    in_.SetFlag(l_.done, id == 0 && !in_.Flag(l_.aborted));
    return kFinished;
}

int32_t CommandBlock::Poll() {
    const Slot slot = ReadSlot();
    if (!slot.command) return kBusy;
    if (spec_.holdsWhileExecute) PublishExecute(slot);
    PublishChannel(slot);

    bool pending;
    int32_t result = 0;
    if (slot.object) {
        const int32_t state = slot.object->State();
        pending = state == kCommandPending;
        result = MappedCommandResult(state);
    } else {
        HRESULT code = kHrCommandStillPending;
        slot.command->CommandGetResult(&code, &result);
        pending = Failed(code);
    }
    if (spec_.poll == PollForm::kResult) {
        if (pending) return kBusy;
        FinishWithResult(result);
        return kFinished;
    }
    // Feedback forms: a failed command ends the block; a pending or
    // successful one is followed by its records (the coupling waits for
    // the result first).
    if (pending && spec_.poll == PollForm::kCoupling) return kBusy;
    if (!pending && result < 0) {
        if (spec_.poll == PollForm::kStatus) {
            FinishWithResult(result);
        } else {
            in_.SetFlag(l_.active, false);
            FinishWithResult(result);
            in_.SetFlag(l_.done, PlcErrorId(result) == 0 && !in_.Flag(l_.aborted));
        }
        return kFinished;
    }
    int32_t record[4] = {};
    if (!TakeRecord(slot, record)) return kBusy;
    const int32_t status = record[0];
    const int32_t error = record[1];
    if (spec_.poll == PollForm::kCoupling || spec_.poll == PollForm::kTracking) {
        const uint8_t* sync = reinterpret_cast<const uint8_t*>(record) + 8;
        in_.SetFlag(l_.inSync, sync[0] != 0);
        in_.SetFlag(l_.startSync, sync[1] != 0);
    }
    if (status == 0 || status == 1) return kBusy;
    if (spec_.poll == PollForm::kStatus) {
        FinishWithResult(status == kStatusDone ? error : kHrUnexpectedStatus);
        return kFinished;
    }
    if (status == kStatusActive) {
        in_.SetFlag(l_.active, true);
        return kBusy;
    }
    if (status == kStatusDone || status == kStatusAborted) return FinishLong(status, error);
    Fail(kErrorIdUnexpectedStatus);
    if (spec_.holdsWhileExecute) in_.SetFlag(l_.active, false);
    return kFinished;
}

void CommandBlock::Init() {
    InitFields(in_.Bytes(0, l_.size), l_.size, spec_.defaults, spec_.defaultCount);
}

void CommandBlock::Exit() {
    for (uint32_t k = 0; k < l_.slotCount; ++k) {
        const uint32_t at = l_.slots + k * kSlotBytes;
        if (auto* command = reinterpret_cast<IMcCommand*>(in_.Get<uintptr_t>(at + 8))) command->Release();
        in_.Zero(at, kSlotBytes);
    }
}

void InitFields(uint8_t* instance, uint32_t size, const InputDefault* defaults, uint32_t count) {
    // Bytes 0 to 7 are the PLC runtime's.
    constexpr uint32_t kFirstField = 8;
    PlcInstance in(instance, size);
    if (size > kFirstField) in.Zero(kFirstField, size - kFirstField);
    for (uint32_t i = 0; i < count; ++i) {
        const InputDefault& d = defaults[i];
        if (d.bytes == 4)
            in.Put<int32_t>(d.offset, int32_t(d.value));
        else if (d.bytes == 2)
            in.Put<uint16_t>(d.offset, uint16_t(d.value));
        else if (d.bytes == 1)
            in.SetFlag(d.offset, d.value != 0.0);
        else
            in.Put<double>(d.offset, d.value);
    }
}

}  // namespace plclib
