// The command object the PLC libraries' blocks submit: the command data
// Movarin reads, the stored result, and, by variant, a status feedback from
// the NC to the block and an input channel from the block to the NC. Both
// are triple buffers over one 32-bit index word that neither side ever
// waits on. Counted; the last Release frees it through the module
// allocator. The completion and result rules are those of every PLC command
// (`PlcCommandBase`).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "runtime/module/plc_commands.h"

namespace plclib {

inline constexpr uint32_t kFeedbackNone = 0;
inline constexpr uint32_t kFeedbackStatus = 1;       // {i32 status, i32 error id}
inline constexpr uint32_t kFeedbackStatusWide = 513;  // the same and 4 bytes more
// The coupling record an axis writes: the status, then its in-sync and
// start-sync bytes; 12 bytes as the wide one, under the axis's kind.
inline constexpr uint32_t kFeedbackCoupling = 258;
inline constexpr uint32_t kChannelNone = 0;
inline constexpr uint32_t kChannelValue = 1;      // one 8-byte value, to a group
inline constexpr uint32_t kChannelAxisValue = 2;  // the same, under the axis's kind

// What a block creates: type and size of the data (head included), the two
// kinds, and the value the channel's slots start with.
struct CommandShape {
    uint32_t type;
    uint32_t size;
    uint32_t feedbackKind;
    uint32_t channelKind;
    uint64_t channelInitial;

    bool operator==(const CommandShape&) const = default;
};

uint32_t FeedbackRecordBytes(uint32_t feedbackKind);

// One writer, one reader. Index 4 stands for "none". The writer fills the
// slot that is neither held by the reader nor the latest, then publishes it;
// the reader claims the latest and copies it.
template <uint32_t Bytes>
class TripleSlots {
public:
    static constexpr uint8_t kNone = 4;

    void Reset(const void* initial) {
        for (auto& s : slots_) std::memcpy(s, initial, Bytes);
        word_.store(Word(kNone, kNone), std::memory_order_release);
    }
    void Publish(const void* value, uint32_t bytes) {
        static constexpr uint8_t kFree[4] = {1, 2, 1, 0};
        uint32_t word = word_.load(std::memory_order_acquire);
        const uint8_t slot = kFree[(Reader(word) | Latest(word)) & 3];
        std::memcpy(slots_[slot], value, bytes);
        while (!word_.compare_exchange_weak(word, Word(Reader(word), slot), std::memory_order_acq_rel)) {
        }
    }
    // False when nothing is published.
    bool Take(void* out, uint32_t bytes) {
        uint32_t word = word_.load(std::memory_order_acquire);
        for (;;) {
            const uint8_t latest = Latest(word);
            if (latest >= kNone) return false;
            if (word_.compare_exchange_weak(word, Word(latest, latest), std::memory_order_acq_rel)) {
                std::memcpy(out, slots_[latest], bytes);
                return true;
            }
        }
    }
    bool Fresh() const {
        const uint32_t word = word_.load(std::memory_order_acquire);
        return Latest(word) < kNone && Latest(word) != Reader(word);
    }
    bool Published() const { return Latest(word_.load(std::memory_order_acquire)) < kNone; }
    // The latest slot without claiming it (slot 0, the initial value, when
    // none is published).
    void Peek(void* out, uint32_t bytes) const { std::memcpy(out, slots_[LatestOrFirst()], bytes); }
    // The slot the reader holds (slot 0 when it holds none).
    void Held(void* out, uint32_t bytes) const {
        const uint8_t r = Reader(word_.load(std::memory_order_acquire));
        std::memcpy(out, slots_[r < kNone ? r : 0], bytes);
    }

private:
    static uint8_t Reader(uint32_t w) { return uint8_t(w & 0xFF); }
    static uint8_t Latest(uint32_t w) { return uint8_t((w >> 8) & 0xFF); }
    static uint32_t Word(uint8_t reader, uint8_t latest) { return uint32_t(reader) | uint32_t(latest) << 8; }
    uint8_t LatestOrFirst() const {
        const uint8_t l = Latest(word_.load(std::memory_order_acquire));
        return l < kNone ? l : 0;
    }

    std::atomic<uint32_t> word_{Word(kNone, kNone)};
    uint8_t slots_[3][Bytes] = {};
};

class CPlcCommand final : public PlcCommandBase {
public:
    static constexpr uint32_t kFeedbackSlotBytes = 16;
    static constexpr uint32_t kChannelBytes = 8;

    // Null when memory is short or the shape is not one of the variants
    // (size below the head, unknown kind). The caller holds the one
    // reference; data zeroed but for the head, pending.
    static CPlcCommand* Create(const CommandShape& shape);
    // The variant whose data can grow (a path, a conveyor's): the data, of
    // `size` bytes to begin with, stands in a block of its own.
    static CPlcCommand* CreateGrown(const CommandShape& shape, uint32_t size);

    // The shape it was created with (a grown object's size is its first).
    const CommandShape& Shape() const { return shape_; }
    bool Grown() const { return grown_; }
    uint8_t* Payload() { return reinterpret_cast<uint8_t*>(data_) + sizeof(McCommandHeader); }
    uint32_t PayloadBytes() const { return size_ - uint32_t(sizeof(McCommandHeader)); }

    // Ready for the next submission by its only holder: payload zeroed,
    // pending, feedback and channel back to none published.
    void Reuse();
    // The data's new size, head included, payload zeroed. A grown object's
    // block grows as needed; false (nothing changed) when memory is short,
    // the size is below the head, or a fixed object would have to grow.
    bool Resize(uint32_t size);

    // The block's side of the feedback: the latest record, claimed; false
    // when none is published.
    bool TakeFeedbackRecord(void* record);
    // The block's side of the channel (size 8, value non-null, else
    // 0x98118FF0); a value equal to the last one written is not published
    // again.
    void WriteChannel(HRESULT* code, const void* value, uint32_t size) override;
    void PeekChannel(HRESULT* code, void* value, uint32_t size) override;

    McCommandHeader* GetCommandData() override { return data_; }
    uint32_t GetFeedbackKind() override { return shape_.feedbackKind; }
    void CommandReadFeedback(HRESULT* code, void* record, uint32_t size) override;
    void CommandWriteFeedback(HRESULT* code, const void* record, uint32_t size) override;
    void CommandPeekFeedback(HRESULT* code, void* record, uint32_t size) override;
    uint32_t GetUpdateKind() override { return shape_.channelKind; }
    // The NC's side of the channel: `changed` tells whether the block
    // published since the last take; then the latest value is claimed. An
    // unchanged channel hands over the value held (the initial one before
    // any take).
    void ReadUpdate(HRESULT* code, bool* changed, void* value, uint32_t size) override;

private:
    ~CPlcCommand() override;  // through Release only
    CPlcCommand(const CommandShape& shape, McCommandHeader* data, uint32_t size, bool grown);
    bool FeedbackSize(uint32_t size) const {
        return shape_.feedbackKind != kFeedbackNone && size == FeedbackRecordBytes(shape_.feedbackKind);
    }
    // What a reader gets once the command failed: {Done, the result}.
    void FailedRecord(void* record, uint32_t size);

    CommandShape shape_;
    McCommandHeader* data_;  // just behind the object, or a block of its own when grown
    uint32_t size_;
    uint32_t capacity_;
    bool grown_;
    TripleSlots<kFeedbackSlotBytes> feedback_;
    TripleSlots<kChannelBytes> channel_;
    uint64_t lastWritten_ = 0;
    bool written_ = false;
};

}  // namespace plclib
