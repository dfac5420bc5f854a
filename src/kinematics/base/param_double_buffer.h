// Two parameter blocks of a transformation core: the front one is read by
// the cyclic computations, the back one is claimed, written, validated and
// swapped in by a writer. Readers never wait for writers and writers never
// wait for readers: a writer that cannot claim gives up.
//
// Block requirements (the buffer is generic so the chain's coupling buffer
// reuses it):
//   std::atomic<uint8_t> valid;       last validation passed
//   std::atomic<int32_t> useCount;    readers holding the block as front
//   void CopyEditableFrom(const Block&);  the class's copy blocks, field by field
//   int32_t ValidateTo();             the model check (< 0: failure)
#pragma once

#include "runtime/services/spin_lock.h"

#include <atomic>
#include <cstdint>

constexpr int32_t kParamEditNoBlock = static_cast<int32_t>(0x98110707u);
constexpr int32_t kParamEditBusy = static_cast<int32_t>(0x98110708u);
constexpr int32_t kParamNoValidModel = static_cast<int32_t>(0x98110712u);

template <class Block>
class ParamDoubleBuffer;

// The writer's claim; lives on the writer's stack. Releases the claim when
// it goes out of scope, whatever the commit returned.
template <class Block>
class ParamEditHandle {
public:
    ParamEditHandle(ParamDoubleBuffer<Block>& buffer, Block* block) : buffer_(buffer), block_(block) {}
    ~ParamEditHandle() { Release(); }
    ParamEditHandle(const ParamEditHandle&) = delete;
    ParamEditHandle& operator=(const ParamEditHandle&) = delete;

    Block* block() const { return block_; }
    int32_t Commit() { return buffer_.CommitParameterEdit(*this); }
    void Release() {
        if (block_ != nullptr) {
            buffer_.ReleaseClaim();
            block_ = nullptr;
        }
    }

private:
    friend class ParamDoubleBuffer<Block>;
    ParamDoubleBuffer<Block>& buffer_;
    Block* block_;
};

// A reader's pin on the active block.
template <class Block>
class ActiveModelGuard {
public:
    explicit ActiveModelGuard(ParamDoubleBuffer<Block>& buffer) : block_(buffer.PinFront()) {
        if (block_->valid.load(std::memory_order_acquire) == 0) {
            Unpin();
            result_ = kParamNoValidModel;
        }
    }
    ~ActiveModelGuard() { Unpin(); }
    ActiveModelGuard(const ActiveModelGuard&) = delete;
    ActiveModelGuard& operator=(const ActiveModelGuard&) = delete;

    // 0 when a valid block is pinned, else 0x98110712.
    int32_t result() const { return result_; }
    const Block* block() const { return block_; }
    const Block* operator->() const { return block_; }
    void Unpin() {
        if (block_ != nullptr) {
            block_->useCount.fetch_sub(1, std::memory_order_release);
            block_ = nullptr;
        }
    }

private:
    Block* block_;
    int32_t result_ = 0;
};

// A reader's pin on the front block whether or not it was validated (an
// owner that answers its parameters before activation reads through it).
template <class Block>
class FrontBlockGuard {
public:
    explicit FrontBlockGuard(ParamDoubleBuffer<Block>& buffer) : block_(buffer.PinFront()) {}
    ~FrontBlockGuard() { block_->useCount.fetch_sub(1, std::memory_order_release); }
    FrontBlockGuard(const FrontBlockGuard&) = delete;
    FrontBlockGuard& operator=(const FrontBlockGuard&) = delete;

    Block* block() const { return block_; }
    Block* operator->() const { return block_; }

private:
    Block* block_;
};

template <class Block>
class ParamDoubleBuffer {
public:
    ParamDoubleBuffer() : front_(&a_), back_(&b_) { InitializeSpinLock(lock_); }
    ~ParamDoubleBuffer() { DeleteSpinLock(lock_); }
    ParamDoubleBuffer(const ParamDoubleBuffer&) = delete;
    ParamDoubleBuffer& operator=(const ParamDoubleBuffer&) = delete;

    // Claims the back block when no writer holds it and no reader still
    // uses it, and fills it from the front block. The handle's block is
    // null when nothing could be claimed.
    ParamEditHandle<Block> BeginParameterEdit() {
        Block* claimed = nullptr;
        {
            RtSpinLockGuard guard(lock_);
            Block* back = back_.load(std::memory_order_relaxed);
            if (claimed_.load(std::memory_order_relaxed) == 0 &&
                back->useCount.load(std::memory_order_acquire) == 0) {
                claimed_.store(1, std::memory_order_relaxed);
                claimed = back;
            }
        }
        if (claimed != nullptr)
            claimed->CopyEditableFrom(*front_.load(std::memory_order_acquire));
        return ParamEditHandle<Block>(*this, claimed);
    }

    // Validates when the core is active and swaps the written block in.
    int32_t CommitParameterEdit(ParamEditHandle<Block>& handle) {
        Block* block = handle.block_;
        if (block == nullptr) return kParamEditNoBlock;
        bool validate;
        {
            RtSpinLockGuard guard(lock_);
            validate = validateOnCommit_ != 0;
        }
        if (validate) {
            const int32_t code = block->ValidateTo();
            block->valid.store(code >= 0 ? 1 : 0, std::memory_order_release);
            if (code < 0) return code;
        } else {
            // An old validation does not cover the values written since.
            block->valid.store(0, std::memory_order_release);
        }
        RtSpinLockGuard guard(lock_);
        Block* old = front_.load(std::memory_order_relaxed);
        front_.store(block, std::memory_order_release);
        back_.store(old, std::memory_order_relaxed);
        for (uint8_t* flag : notify_)
            if (flag != nullptr) *flag = 1;
        return 0;
    }

    // Activation (SAFEOP to OP): validates an unchanged copy of the front
    // block and swaps it in; from then on every commit validates.
    int32_t Activate() {
        {
            RtSpinLockGuard guard(lock_);
            if (validateOnCommit_ != 0 || claimed_.load(std::memory_order_relaxed) != 0)
                return kParamNoValidModel;
            validateOnCommit_ = 1;
        }
        ParamEditHandle<Block> edit = BeginParameterEdit();
        const int32_t code = edit.Commit();
        if (code < 0) {
            RtSpinLockGuard guard(lock_);
            validateOnCommit_ = 0;
        }
        return code;
    }

    // Deactivation (OP to SAFEOP): commits swap unvalidated again.
    void Deactivate() {
        RtSpinLockGuard guard(lock_);
        validateOnCommit_ = 0;
    }

    // Subscriber bytes set to 1 at every swap (index 0 or 1).
    void SetChangeNotification(int index, uint8_t* flag) {
        if (index < 0 || index > 1) return;
        RtSpinLockGuard guard(lock_);
        notify_[index] = flag;
    }

    bool validateOnCommit() {
        RtSpinLockGuard guard(lock_);
        return validateOnCommit_ != 0;
    }

    // For construction and teardown only (no concurrent users).
    Block& blockA() { return a_; }
    Block& blockB() { return b_; }
    const Block* front() const { return front_.load(std::memory_order_acquire); }

private:
    friend class ParamEditHandle<Block>;
    friend class ActiveModelGuard<Block>;
    friend class FrontBlockGuard<Block>;

    Block* PinFront() {
        RtSpinLockGuard guard(lock_);
        Block* block = front_.load(std::memory_order_acquire);
        block->useCount.fetch_add(1, std::memory_order_acq_rel);
        return block;
    }
    void ReleaseClaim() { claimed_.store(0, std::memory_order_release); }

    Block a_;
    Block b_;
    std::atomic<Block*> front_;
    std::atomic<Block*> back_;
    uint8_t* notify_[2] = {nullptr, nullptr};
    uint8_t validateOnCommit_ = 0;
    std::atomic<uint8_t> claimed_{0};
    RtSpinLock lock_{};
};
