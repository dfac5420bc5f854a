// A growable array of pointers with its own spin lock. The lock is held only
// while a slot is stored or the items, count and capacity are swapped;
// allocation and freeing happen outside it. Get and Remove take no lock:
// callers must not read, remove or clear while another thread changes the
// same array.
#pragma once

#include <cstdint>

#include "runtime/services/spin_lock.h"

class LockedPointerArray {
public:
    // Automatic growth: an eighth of the count, 4 at least, 1024 at most.
    static constexpr int32_t kAutoStep = 0;
    static constexpr int32_t kKeepStep = -1;

    void Init();
    void Destroy();

    // Sets the count; slots beyond the old count are zero. A step other than
    // -1 becomes the growth step. Count 0 frees the items. False when the
    // allocation failed; then nothing has changed.
    bool Resize(int32_t count, int32_t step);
    // Grows to index + 1 when needed (growth step kept), then sets the slot.
    bool SetGrow(int32_t index, void* pointer);
    // False for an index at or above the count.
    bool Set(int32_t index, void* pointer);
    void* Get(int32_t index) const { return index >= 0 && index < count_ ? items_[index] : nullptr; }
    // The slots behind index + n move down by n; nothing is zeroed.
    void Remove(int32_t index, int32_t n);

    int32_t Count() const { return count_; }
    int32_t Capacity() const { return capacity_; }
    int32_t Step() const { return step_; }

private:
    void** items_;
    int32_t count_;
    int32_t capacity_;
    int32_t step_;
    RtSpinLock lock_;
};
