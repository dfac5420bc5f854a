#include "planar/common/replay_command.h"

#include "runtime/services/memory.h"

ReplayCommand::ReplayCommand(IMcCommand* held) : held_(held) { held_->AddRef(); }

ReplayCommand::~ReplayCommand() { held_->Release(); }

void ReplayCommand::Rearm() {
    result_.store(kCommandPending, std::memory_order_relaxed);
    feedback_.Reset();
}

uint32_t ReplayCommand::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t ReplayCommand::Release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) MemDelete(this);
    return left;
}

HRESULT ReplayCommand::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIidComponentBase || iid == kIidMcCommand) {
        AddRef();
        *out = static_cast<IMcCommand*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return kHrInterfaceMissing;
}

void ReplayCommand::CommandComplete(int32_t result) {
    int32_t expected = kCommandPending;
    if (result == kCommandPending || !result_.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
        result_.store(kHrCommandMisused, std::memory_order_release);
}

void ReplayCommand::CommandGetResult(HRESULT* code, int32_t* result) {
    const int32_t r = result_.load(std::memory_order_acquire);
    if (r == kCommandPending) {
        *code = kHrCommandStillPending;
        return;
    }
    *code = S_OK_;
    *result = MotionCode(r);
}

void ReplayCommand::CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) {
    if (size != kCommandFeedbackSize || !record) {
        *code = kHrCommandMisused;
        return;
    }
    CommandFeedbackRecord r;
    std::memcpy(&r, record, sizeof r);
    feedback_.Write(r);
    *code = S_OK_;
}

void ReplayCommand::Deliver(HRESULT* code, void* record, uint32_t size, bool claim) {
    if (size != kCommandFeedbackSize || !record) {
        *code = kHrCommandMisused;
        return;
    }
    const int32_t result = result_.load(std::memory_order_acquire);
    CommandFeedbackRecord r;
    if (result == kCommandPending || !(claim ? feedback_.Read(&r) : feedback_.Peek(&r))) {
        *code = kHrCommandStillPending;
        return;
    }
    if (result < 0) {
        r.state = kCommandDone;
        r.errorId = result;
    }
    std::memcpy(record, &r, sizeof r);
    *code = S_OK_;
}

void ReplayCommand::CommandReadFeedback(HRESULT* code, void* record, uint32_t size) { Deliver(code, record, size, true); }

void ReplayCommand::CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) { Deliver(code, record, size, false); }
