#include "json/json_command.h"

#include <cstring>

#include "runtime/services/memory.h"

bool CommandMailbox::Create(uint32_t size) {
    size_ = size;
    words_ = (size + 7) / 8;
    const size_t n = size_t{3} * words_;
    slots_ = static_cast<std::atomic<uint64_t>*>(MemAlloc(n * sizeof(std::atomic<uint64_t>)));
    if (!slots_) return false;
    for (size_t i = 0; i < n; ++i) ::new (&slots_[i]) std::atomic<uint64_t>(0);
    return true;
}

CommandMailbox::~CommandMailbox() { MemFree(slots_); }

void CommandMailbox::Copy(uint32_t slot, void* out) const {
    auto* bytes = static_cast<unsigned char*>(out);
    const std::atomic<uint64_t>* s = slots_ + size_t{SlotOf(slot)} * words_;
    for (uint32_t i = 0; i < words_; ++i) {
        const uint64_t w = s[i].load(std::memory_order_relaxed);
        const uint32_t n = (i + 1) * 8 <= size_ ? 8 : size_ - i * 8;
        std::memcpy(bytes + size_t{i} * 8, &w, n);
    }
}

void CommandMailbox::Publish(const void* record) {
    static constexpr uint32_t kFree[4] = {1, 2, 1, 0};
    uint32_t now = state_.load(std::memory_order_acquire);
    // Neither the reader's nor the latest slot: only the writer changes the
    // latest, and the reader only moves onto the latest.
    const uint32_t slot = kFree[(Reader(now) | Latest(now)) & 3];
    const auto* bytes = static_cast<const unsigned char*>(record);
    std::atomic<uint64_t>* s = slots_ + size_t{slot} * words_;
    for (uint32_t i = 0; i < words_; ++i) {
        uint64_t w = 0;
        const uint32_t n = (i + 1) * 8 <= size_ ? 8 : size_ - i * 8;
        std::memcpy(&w, bytes + size_t{i} * 8, n);
        s[i].store(w, std::memory_order_relaxed);
    }
    while (!state_.compare_exchange_weak(now, (now & ~0xFF00u) | (slot << 8), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    }
}

void CommandMailbox::Claim(void* record) {
    uint32_t now = state_.load(std::memory_order_acquire);
    while (!state_.compare_exchange_weak(now, (now & ~0xFFu) | Latest(now), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
    }
    Copy(Latest(now), record);
}

void CommandMailbox::Peek(void* record) const { Copy(Latest(state_.load(std::memory_order_acquire)), record); }

bool CommandMailbox::Changed() const {
    const uint32_t now = state_.load(std::memory_order_acquire);
    return Reader(now) != Latest(now);
}

CJsonCommand* CJsonCommand::Create(McCommandHeader* payload, uint32_t feedbackKind, uint32_t feedbackSize,
                                   uint32_t channelKind, uint32_t channelSize) {
    void* p = MemAlloc(sizeof(CJsonCommand));
    if (!p) {
        MemFree(payload);
        return nullptr;
    }
    auto* c = ::new (p) CJsonCommand();
    c->payload_ = payload;
    c->feedbackKind_ = feedbackKind;
    c->feedbackSize_ = feedbackSize;
    c->channelKind_ = channelKind;
    c->channelSize_ = channelSize;
    if ((feedbackSize && !c->feedback_.Create(feedbackSize)) || (channelSize && !c->channel_.Create(channelSize))) {
        MemDelete(c);
        return nullptr;
    }
    return c;
}

CJsonCommand::~CJsonCommand() { MemFree(payload_); }

HRESULT CJsonCommand::QueryInterface(const Guid& iid, void** out) {
    if (iid == kIidComponentBase || iid == kIidMcCommand) {
        AddRef();
        *out = static_cast<IMcCommand*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return kHrInterfaceMissing;
}

uint32_t CJsonCommand::Release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) MemDelete(this);
    return left;
}

void CJsonCommand::CommandComplete(int32_t result) {
    int32_t expected = kCommandPending;
    if (result == kCommandPending || !state_.compare_exchange_strong(expected, result, std::memory_order_acq_rel))
        state_.store(kHrCommandMisused, std::memory_order_release);
}

void CJsonCommand::CommandGetResult(HRESULT* code, int32_t* result) {
    const int32_t s = State();
    if (s == kCommandPending) {
        *code = kHrCommandStillPending;
        return;
    }
    *code = S_OK_;
    *result = JsonCommandResult(s);
}

void CJsonCommand::Feedback(HRESULT* code, void* record, uint32_t size, bool claim) {
    if (size != feedbackSize_ || !record) *code = kHrJsonWrongSize;
    else if (State() == kCommandPending) *code = kHrCommandStillPending;
    else if (!feedback_.Allocated()) *code = kHrCommandMisused;
    else {
        claim ? feedback_.Claim(record) : feedback_.Peek(record);
        *code = S_OK_;
    }
}

void CJsonCommand::CommandReadFeedback(HRESULT* code, void* record, uint32_t size) { Feedback(code, record, size, true); }
void CJsonCommand::CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) { Feedback(code, record, size, false); }

void CJsonCommand::CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) {
    if (size != feedbackSize_ || !record) {
        *code = kHrJsonWrongSize;
        return;
    }
    if (feedback_.Allocated()) feedback_.Publish(record);
    *code = S_OK_;
}

void CJsonCommand::ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) {
    if (size != channelSize_ || !data) {
        *code = kHrJsonWrongSize;
        return;
    }
    if (channel_.Allocated()) {
        *changed = channel_.Changed();
        if (*changed) channel_.Claim(data);
    }
    *code = S_OK_;
}

void CJsonCommand::WriteChannel(HRESULT* code, const void* value, uint32_t size) {
    if (size != channelSize_ || !value) {
        *code = kHrJsonWrongSize;
        return;
    }
    if (channel_.Allocated()) channel_.Publish(value);
    *code = S_OK_;
}

void CJsonCommand::PeekChannel(HRESULT* code, void* value, uint32_t size) {
    if (size != channelSize_ || !value) {
        *code = kHrJsonWrongSize;
        return;
    }
    if (channel_.Allocated()) channel_.Peek(value);
    *code = S_OK_;
}
