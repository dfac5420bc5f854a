#include "runtime/objects/message_sender.h"

#include <cstring>
#include <new>

#include "runtime/services/memory.h"

MessageSourceDescriptor* MessageSourceDescriptor::Create() {
    void* p = MemAlloc(sizeof(MessageSourceDescriptor));
    return p ? ::new (p) MessageSourceDescriptor() : nullptr;
}

MessageSourceDescriptor::~MessageSourceDescriptor() {
    MemFree(entries_);
    MemFree(data_);
}

uint32_t MessageSourceDescriptor::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t MessageSourceDescriptor::Release() {
    const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        this->~MessageSourceDescriptor();
        MemFree(this);
    }
    return left;
}

HRESULT MessageSourceDescriptor::QueryInterface(const Guid& iid, void** out) {
    if (!out) return E_POINTER_;
    if (iid == kIidComponentBase || iid == kIidMotionBaseAux) {
        AddRef();
        *out = static_cast<IMotionBaseAux*>(this);
        return S_OK_;
    }
    *out = nullptr;
    return kHrInterfaceMissing;
}

uint32_t MessageSourceDescriptor::TotalSize() {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].key != 0) sum += entries_[i].size;
    return sum;
}

HRESULT MessageSourceDescriptor::SetSourceEntry(uint32_t key, const void* bytes, uint32_t size) {
    if (size != 0 && !bytes) return E_POINTER_;
    int64_t found = -1;
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].key == key) found = i;
    const uint32_t sum = TotalSize();

    if (found >= 0 && entries_[found].size == size) {
        if (size) std::memcpy(data_ + entries_[found].offset, bytes, size);
        return S_OK_;
    }
    if (found >= 0) {
        // Rebuilt in table order with the changed entry's new bytes.
        const uint32_t total = sum - (entries_[found].key ? entries_[found].size : 0) + size;
        // Entries with key 0 are not counted in the total but keep their bytes.
        uint32_t bytesNeeded = size;
        for (uint32_t i = 0; i < count_; ++i)
            if (int64_t(i) != found) bytesNeeded += entries_[i].size;
        auto* fresh = static_cast<uint8_t*>(MemAlloc(bytesNeeded));
        if (!fresh) return E_OUTOFMEMORY_;
        uint32_t at = 0;
        for (uint32_t i = 0; i < count_; ++i) {
            SourceEntry& e = entries_[i];
            const bool changed = int64_t(i) == found;
            const uint32_t n = changed ? size : e.size;
            if (n) std::memcpy(fresh + at, changed ? bytes : data_ + e.offset, n);
            e.offset = at;
            e.size = n;
            at += n;
        }
        MemFree(data_);
        data_ = fresh;
        dataCapacity_ = bytesNeeded;
        total_ = total;
        return S_OK_;
    }

    const uint32_t total = sum + (key ? size : 0);
    const uint32_t offset = count_ ? entries_[count_ - 1].offset + entries_[count_ - 1].size : 0;
    const uint32_t needed = offset + size > total ? offset + size : total;
    if (needed > dataCapacity_) {
        auto* grown = static_cast<uint8_t*>(MemAlloc(needed));
        if (!grown) return E_OUTOFMEMORY_;
        if (data_) std::memcpy(grown, data_, dataCapacity_);
        MemFree(data_);
        data_ = grown;
        dataCapacity_ = needed;
    }
    if (count_ == capacity_) {
        const uint32_t capacity = capacity_ ? capacity_ * 2 : 4;
        auto* table = static_cast<SourceEntry*>(MemAlloc(capacity * sizeof(SourceEntry)));
        if (!table) return E_OUTOFMEMORY_;
        if (entries_) std::memcpy(table, entries_, count_ * sizeof(SourceEntry));
        MemFree(entries_);
        entries_ = table;
        capacity_ = capacity;
    }
    entries_[count_++] = {key, offset, size};
    if (size) std::memcpy(data_ + offset, bytes, size);
    total_ = total;
    return S_OK_;
}

McMessageSender::~McMessageSender() {
    for (Slot& s : slots_)
        if (s.message) s.message->Release();
}

HRESULT McMessageSender::BeginMessage(uint32_t* slot, uint64_t value, uint32_t value2, uint32_t severity) {
    IRuntimeObject70* service = *service_;
    if (!service) return kHrInterfaceMissing;
    if (!slot) return E_POINTER_;
    if (severity > kMessageSeverityMax) severity = kMessageSeverityMax;

    // Bounded: a slot that is never given back must not hang the caller.
    uint32_t taken = kSlotCount;
    for (uint32_t attempt = 0; attempt < kSlotTries && taken == kSlotCount; ++attempt) {
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            uint32_t expected = 0;
            if (slots_[i].busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
                taken = i;
                break;
            }
        }
    }
    if (taken == kSlotCount) return kHrBusy;
    *slot = taken;

    Slot& s = slots_[taken];
    if (s.message) {
        s.message->Release();
        s.message = nullptr;
    }
    const HRESULT hr = service->CreateMessage(value, value2, severity, *source_, &s.message);
    if (Failed(hr)) ReleaseMessage(taken);
    return hr;
}

HRESULT McMessageSender::SendMessage(uint32_t slot) {
    if (slot >= kSlotCount) return kHrInvalidArgument;
    IServiceMessage* message = slots_[slot].message;
    const HRESULT hr = message ? message->Send(0) : kHrInterfaceMissing;
    ReleaseMessage(slot);
    return hr;
}

void McMessageSender::ReleaseMessage(uint32_t slot) {
    if (slot >= kSlotCount) return;
    Slot& s = slots_[slot];
    if (s.message) {
        s.message->Release();
        s.message = nullptr;
    }
    s.busy.exchange(0, std::memory_order_acq_rel);
}

void McMessageSender::Add(uint32_t slot, uint32_t type, const void* data, uint32_t size) {
    if (slot >= kSlotCount) return;
    IServiceMessage* message = slots_[slot].message;
    if (!message) return;
    IMessageArguments* arguments = nullptr;
    if (Failed(message->GetArguments(&arguments)) || !arguments) return;
    arguments->AddArgument(type, data, size);
    arguments->Release();
}

HRESULT McMessageSender::AddU32(uint32_t slot, uint32_t value) {
    Add(slot, kArgU32, &value, sizeof(value));
    return S_OK_;
}

HRESULT McMessageSender::AddI32(uint32_t slot, int32_t value) {
    Add(slot, kArgI32, &value, sizeof(value));
    return S_OK_;
}

HRESULT McMessageSender::AddFloat(uint32_t slot, float value) {
    Add(slot, kArgFloat, &value, sizeof(value));
    return S_OK_;
}

HRESULT McMessageSender::AddDouble(uint32_t slot, double value) {
    Add(slot, kArgDouble, &value, sizeof(value));
    return S_OK_;
}

HRESULT McMessageSender::AddString(uint32_t slot, const char* text) {
    if (!text) text = "";
    Add(slot, kArgString, text, uint32_t(std::strlen(text) + 1));
    return S_OK_;
}

HRESULT McMessageSender::AddBlob(uint32_t slot, const void* bytes, uint32_t length) {
    if (length && !bytes) return S_OK_;
    // {u32 length, bytes}; small blobs stay on the stack.
    constexpr uint32_t kInline = 256;
    uint8_t local[kInline + sizeof(uint32_t)];
    const uint64_t size = uint64_t(length) + sizeof(uint32_t);
    if (size > UINT32_MAX) return S_OK_;
    uint8_t* block = size <= sizeof(local) ? local : static_cast<uint8_t*>(MemAlloc(size));
    if (!block) return S_OK_;
    std::memcpy(block, &length, sizeof(length));
    if (length) std::memcpy(block + sizeof(length), bytes, length);
    Add(slot, kArgBlob, block, uint32_t(size));
    if (block != local) MemFree(block);
    return S_OK_;
}
