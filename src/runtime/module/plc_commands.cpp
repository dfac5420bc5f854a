/*
 * Commands made here carry a request block to a target, keep its final result and, in the feedback
 * class, pass records back without a lock. Create hands out one reference; the target writes
 * feedback and completes the command once, and until then the result and feedback reads answer
 * pending. The result sits in an atomic state word, the feedback in three slots steered by one
 * atomic index word. Reset makes a command pending again for reuse.
 */
#include "runtime/module/plc_commands.h"

#include <cstring>

#include "runtime/services/memory.h"

uint32_t PlcCommandBase::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

HRESULT PlcCommandBase::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    if (iid == kIidComponentBase || iid == kIidMcCommand) {
        AddRef();
        *out = static_cast<IMcCommand*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return kHrInterfaceMissing;
}

uint32_t PlcCommandBase::Release() {
    // Acquire-release ordering lets the thread that drops the last reference see the other
    // holders' writes before it destroys the object. The storage came from MemAlloc with placement
    // new, so the destructor is called by hand.
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        this->~PlcCommandBase();
        MemFree(this);
    }
    return left;
}

void PlcCommandBase::CommandComplete(int32_t result) {
    // Only a first, final result is kept as given. Completing with the pending value, or a second
    // time, leaves kHrCommandMisused: 0 followed by another 0 ends as the misuse code.
    int32_t expected = kCommandPending;
    if (result != kCommandPending &&
        state_.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
        return;
    state_.store(kHrCommandMisused, std::memory_order_release);
}

void PlcCommandBase::CommandGetResult(HRESULT* code, int32_t* result) {
    const int32_t state = State();
    // While pending, result stays untouched, so callers must look at code first.
    if (state == kCommandPending) {
        *code = kHrCommandStillPending;
        return;
    }
    *code = S_OK_;
    *result = MappedCommandResult(state);
}

CPlcFeedbackCommand::CPlcFeedbackCommand(uint32_t type) {
    block_.head = {type, uint32_t(sizeof(block_))};
    std::memset(block_.data, 0, sizeof(block_.data));
}
static_assert(sizeof(McCommandHeader) + CPlcFeedbackCommand::kDataBytes == 264);

CPlcFeedbackCommand* CPlcFeedbackCommand::Create(uint32_t type) {
    void* p = MemAlloc(sizeof(CPlcFeedbackCommand));
    return p ? ::new (p) CPlcFeedbackCommand(type) : nullptr;
}

void CPlcFeedbackCommand::Reset() {
    std::memset(block_.data, 0, sizeof(block_.data));
    ResetState();
    uint16_t word = indexes_.load(std::memory_order_acquire);
    while (!indexes_.compare_exchange_weak(word, Word(LatestIndex(word), LatestIndex(word)),
                                           std::memory_order_acq_rel)) {
    }
}

bool CPlcFeedbackCommand::TakeLatest(McCommandFeedback* record) {
    uint16_t word = indexes_.load(std::memory_order_acquire);
    for (;;) {
        const uint8_t latest = LatestIndex(word);
        if (latest >= kNoRecord) return false;
        // The read index moves before the copy because the writer avoids the slot it names. If a
        // newer record is published in between, the exchange fails, reloads word and the loop
        // picks the newer slot.
        if (indexes_.compare_exchange_weak(word, Word(latest, latest), std::memory_order_acq_rel)) {
            *record = records_[latest];
            return true;
        }
    }
}

void CPlcFeedbackCommand::CommandReadFeedback(HRESULT* code, void* record, uint32_t size) {
    if (size != sizeof(McCommandFeedback) || !record) {
        *code = kHrCommandMisused;
        return;
    }
    McCommandFeedback taken;
    if (State() == kCommandPending || !TakeLatest(&taken)) {
        *code = kHrCommandStillPending;
        return;
    }
    const int32_t mapped = MappedCommandResult(State());
    // A failed command reports its mapped result instead of the record's content, though a record
    // must have been written to get this far.
    if (mapped < 0) taken = {3, mapped};
    std::memcpy(record, &taken, sizeof(taken));
    *code = S_OK_;
}

void CPlcFeedbackCommand::CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) {
    if (size != sizeof(McCommandFeedback) || !record) {
        *code = kHrCommandMisused;
        return;
    }
    const uint8_t latest = LatestIndex(indexes_.load(std::memory_order_acquire));
    if (State() == kCommandPending || latest >= kNoRecord) {
        *code = kHrCommandStillPending;
        return;
    }
    McCommandFeedback taken = records_[latest];
    const int32_t mapped = MappedCommandResult(State());
    if (mapped < 0) taken = {3, mapped};
    std::memcpy(record, &taken, sizeof(taken));
    *code = S_OK_;
}

void CPlcFeedbackCommand::CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) {
    if (size != sizeof(McCommandFeedback) || !record) {
        *code = kHrCommandMisused;
        return;
    }
    // The slot that is neither being read nor the latest.
    static constexpr uint8_t kFreeSlot[4] = {1, 2, 1, 0};
    uint16_t word = indexes_.load(std::memory_order_acquire);
    // With nothing written, 4 | 4 masked by 3 is 0 and gives slot 1; latest 2 with read 1 is 3 and
    // gives slot 0.
    const uint8_t slot = kFreeSlot[(LatestIndex(word) | ReadIndex(word)) & 3];
    std::memcpy(&records_[slot], record, sizeof(McCommandFeedback));
    // The reader may move its index meanwhile, but only to the latest slot, never to this one, so
    // a retry keeps the slot and takes over the new read index. This holds for one writer at a
    // time.
    while (!indexes_.compare_exchange_weak(word, Word(ReadIndex(word), slot), std::memory_order_acq_rel)) {
    }
    *code = S_OK_;
}

CPlcCommand::CPlcCommand(uint32_t type) {
    block_.head = {type, uint32_t(sizeof(block_))};
    block_.value = 0;
    block_.flag = 0;
    std::memset(block_.zero, 0, sizeof(block_.zero));
}

CPlcCommand* CPlcCommand::Create(uint32_t type) {
    void* p = MemAlloc(sizeof(CPlcCommand));
    return p ? ::new (p) CPlcCommand(type) : nullptr;
}

void CPlcCommand::Reset() {
    block_.value = 0;
    block_.flag = 0;
    ResetState();
}
