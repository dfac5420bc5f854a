// A parameter set read every cycle: the cyclic code reads the active buffer
// without blocking while a parameter write edits the other buffer, validates
// it and swaps the two in one short locked step. A buffer a reader still
// holds is never handed to an editor. Header-only (no module services beyond
// the spin lock), so the race program can build it on its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrNoEditBuffer = Hr(0x98110707u);
inline constexpr HRESULT kHrEditRefused = Hr(0x98110708u);

// What the set needs of one of its two buffers.
class ParameterBufferBase {
public:
    virtual ~ParameterBufferBase() = default;
    virtual HRESULT Validate() = 0;
    // The values BeginEdit carries over from the active buffer.
    virtual void CopyValuesFrom(const ParameterBufferBase& active) = 0;

    uint8_t valid = 0;
    std::atomic<uint32_t> inUse{0};
};

class DoubleBufferedParameterSet {
public:
    DoubleBufferedParameterSet(ParameterBufferBase& first, ParameterBufferBase& second)
        : active_(&first), edit_(&second) {
        InitializeSpinLock(lock_);
    }
    ~DoubleBufferedParameterSet() { DeleteSpinLock(lock_); }
    DoubleBufferedParameterSet(const DoubleBufferedParameterSet&) = delete;
    DoubleBufferedParameterSet& operator=(const DoubleBufferedParameterSet&) = delete;

    struct Editor {
        DoubleBufferedParameterSet* set = nullptr;
        ParameterBufferBase* buffer = nullptr;
    };

    // No buffer in the editor when an edit is open or a reader still holds
    // the edit buffer.
    Editor BeginEdit() {
        Editor editor{this, nullptr};
        {
            RtSpinLockGuard guard(lock_);
            if (editOpen || edit_->inUse.load(std::memory_order_acquire) != 0) return editor;
            editOpen = 1;
            editor.buffer = edit_;
        }
        editor.buffer->CopyValuesFrom(*active_);
        return editor;
    }

    HRESULT Commit(Editor& editor) {
        if (!editor.buffer) return kHrNoEditBuffer;
        if (validate) {
            const HRESULT hr = editor.buffer->Validate();
            editor.buffer->valid = hr >= 0;
            if (hr < 0) return hr;
        }
        {
            RtSpinLockGuard guard(lock_);
            ParameterBufferBase* previous = active_;
            active_ = editor.buffer;
            edit_ = previous;
            for (uint8_t* flag : consumerFlags) {
                if (flag) *flag = 1;
            }
            editor.buffer = edit_;
        }
        return S_OK_;
    }

    // Closes the edit after a commit or a failed write or commit.
    void EndEdit() {
        RtSpinLockGuard guard(lock_);
        editOpen = 0;
    }

    // Reader protocol: the active buffer, held until ReleaseActive.
    ParameterBufferBase* AcquireActive() {
        RtSpinLockGuard guard(lock_);
        active_->inUse.fetch_add(1, std::memory_order_acq_rel);
        return active_;
    }
    static void ReleaseActive(ParameterBufferBase* buffer) { buffer->inUse.fetch_sub(1, std::memory_order_acq_rel); }

    // Runs f under the set's lock: how a consumer takes and clears its
    // changed flag (and what a writer hands over with it).
    template <class F>
    void UnderLock(F&& f) {
        RtSpinLockGuard guard(lock_);
        f();
    }

    uint8_t* consumerFlags[2] = {nullptr, nullptr};
    uint8_t validate = 1;
    uint8_t editOpen = 0;

private:
    ParameterBufferBase* active_;
    ParameterBufferBase* edit_;
    RtSpinLock lock_{};
};

// Holds the active buffer of a set for a scope.
template <class Buffer>
class ParameterSetReader {
public:
    explicit ParameterSetReader(DoubleBufferedParameterSet& set) : buffer_(set.AcquireActive()) {}
    ~ParameterSetReader() { DoubleBufferedParameterSet::ReleaseActive(buffer_); }
    ParameterSetReader(const ParameterSetReader&) = delete;
    ParameterSetReader& operator=(const ParameterSetReader&) = delete;
    // Not const: the bindings' Value() is how values are reached.
    Buffer& operator*() const { return static_cast<Buffer&>(*buffer_); }
    Buffer* operator->() const { return static_cast<Buffer*>(buffer_); }

private:
    ParameterBufferBase* buffer_;
};
