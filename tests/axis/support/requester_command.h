// A requester's command as the axis command layer sees it: any record,
// feedback and update channels of given kinds and sizes, every feedback
// record kept, the newest update with its changed flag, and an observable
// reference count.
#pragma once

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/commands/command_interfaces.h"

// The test fills the payload and the update channel; the command layer reads them through
// GetCommandData and ReadUpdate, and answers through CommandWriteFeedback and CommandComplete.
// Feedback records are appended, so the whole sequence can be examined afterwards by index.
// `mutex_` is held while a feedback record is added and while the update channel is read or
// written; the record itself, `refs`, `completed` and the feedback getters take no lock.
class TestRequesterCommand final : public IMcCommand {
public:
    // A record of `size` bytes (the header's size field says `size` too).
    TestRequesterCommand(uint32_t type, uint32_t size, uint32_t feedbackKind, uint32_t feedbackSize,
                         uint32_t updateKind = 0, uint32_t updateSize = 0)
        : storage_((size + 7) / 8 + 1, 0),
          feedbackKind_(feedbackKind),
          feedbackSize_(feedbackSize),
          updateKind_(updateKind),
          update_(updateSize, 0) {
        Header()->type = type;
        Header()->size = size;
    }

    McCommandHeader* Header() { return reinterpret_cast<McCommandHeader*>(storage_.data()); }
    // `size` covers the header as well, so the payload has `size` minus the header's bytes.
    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(storage_.data()) + sizeof(McCommandHeader); }
    template <class P>
    void SetPayload(const P& p) {
        std::memcpy(Payload(), &p, sizeof p);
    }

    // What the requester writes into its update channel.
    void WriteUpdate(const void* data, uint32_t size) {
        std::lock_guard<std::mutex> lock(mutex_);
        // A longer write is cut to the channel's size. A shorter one replaces only the leading
        // bytes: 4 bytes into an 8-byte channel leave the last 4 as they were.
        std::memcpy(update_.data(), data, size < update_.size() ? size : update_.size());
        updateWritten_ = true;
    }

    int refs = 1;
    std::vector<std::vector<uint8_t>> feedback;  // every record written
    uint32_t rejectedWrites = 0;
    int32_t completed = kCommandPending;

    uint32_t AddRef() override { return uint32_t(++refs); }
    // Only counts; reaching zero deletes nothing. The object belongs to whoever created it, so a
    // test can still read `refs` after the last release.
    uint32_t Release() override { return uint32_t(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidMcCommand || iid == kIidComponentBase) {
            // A successful query hands the caller a reference that it must release.
            AddRef();
            *out = static_cast<IMcCommand*>(this);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    McCommandHeader* GetCommandData() override { return Header(); }
    // Stores the result and notifies nobody; a second call overwrites the first.
    void CommandComplete(int32_t result) override { completed = result; }
    void CommandGetResult(HRESULT* code, int32_t* result) override {
        *code = S_OK_;
        *result = completed;
    }
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The size must match exactly, and a requester without feedback refuses even a zero-byte
        // write. Refused records are counted but not kept.
        if (size != feedbackSize_ || feedbackSize_ == 0) {
            ++rejectedWrites;
            *code = kHrWrongSize;
            return;
        }
        const auto* bytes = static_cast<const uint8_t*>(record);
        feedback.emplace_back(bytes, bytes + size);
        *code = S_OK_;
    }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }
    uint32_t GetUpdateKind() override { return updateKind_; }
    void ReadUpdate(HRESULT* code, bool* changed, void* data, uint32_t size) override {
        std::lock_guard<std::mutex> lock(mutex_);
        *changed = false;
        // A wrong size leaves the written flag set, so the next read of the right size still
        // reports the change.
        if (size != update_.size() || update_.empty()) {
            *code = kHrWrongSize;
            return;
        }
        std::memcpy(data, update_.data(), size);
        *changed = updateWritten_;
        // Reading consumes the change: after one write, the first read reports true and the second
        // false with the same data. Two writes before a read show up as one change carrying the
        // newest bytes.
        updateWritten_ = false;
        *code = S_OK_;
    }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = kHrCommandMisused; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = kHrCommandMisused; }

    // The state and error id of a kept feedback record.
    int32_t StateOf(size_t i) const { return Field<int32_t>(i, 0); }
    // The error id follows the 4-byte state, so a record needs at least 8 bytes for this.
    int32_t ErrorOf(size_t i) const { return Field<int32_t>(i, 4); }
    template <class T>
    T Field(size_t i, size_t offset) const {
        T v{};
        // at() throws for a missing record, but `offset` plus the value's size must lie within the
        // record. Copying avoids relying on the bytes being aligned for T.
        std::memcpy(&v, feedback.at(i).data() + offset, sizeof v);
        return v;
    }

private:
    // Words of 64 bits keep the header 8-byte aligned. The size is rounded up and one spare word
    // added: a 20-byte record takes 3 + 1 words, 32 bytes.
    std::vector<uint64_t> storage_;
    uint32_t feedbackKind_;
    uint32_t feedbackSize_;
    uint32_t updateKind_;
    std::vector<uint8_t> update_;
    bool updateWritten_ = false;
    std::mutex mutex_;
};
