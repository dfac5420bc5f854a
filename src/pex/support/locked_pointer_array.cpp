#include "pex/support/locked_pointer_array.h"

#include <algorithm>
#include <cstring>

#include "runtime/services/memory.h"

namespace {

constexpr int32_t kMinAutoStep = 4;
constexpr int32_t kMaxAutoStep = 1024;

}  // namespace

void LockedPointerArray::Init() {
    items_ = nullptr;
    count_ = capacity_ = step_ = 0;
    InitializeSpinLock(lock_);
}

void LockedPointerArray::Destroy() {
    MemFree(items_);
    items_ = nullptr;
    count_ = capacity_ = 0;
    DeleteSpinLock(lock_);
}

bool LockedPointerArray::Resize(int32_t count, int32_t step) {
    if (step != kKeepStep) step_ = step;
    if (count < 0) return false;
    if (count == 0) {
        void** old;
        {
            RtSpinLockGuard guard(lock_);
            old = items_;
            items_ = nullptr;
            count_ = capacity_ = 0;
        }
        MemFree(old);
        return true;
    }
    if (count <= capacity_ && items_) {
        if (count > count_) std::memset(items_ + count_, 0, sizeof(void*) * static_cast<size_t>(count - count_));
        RtSpinLockGuard guard(lock_);
        count_ = count;
        return true;
    }
    int32_t capacity = count;
    if (items_) {
        int32_t grow = step_ != 0 ? step_ : std::clamp(count_ / 8, kMinAutoStep, kMaxAutoStep);
        capacity = std::max(count, capacity_ + grow);
    }
    auto* fresh = static_cast<void**>(MemAlloc(sizeof(void*) * static_cast<size_t>(capacity)));
    if (!fresh) return false;
    if (count_) std::memcpy(fresh, items_, sizeof(void*) * static_cast<size_t>(count_));
    std::memset(fresh + count_, 0, sizeof(void*) * static_cast<size_t>(capacity - count_));
    void** old;
    {
        RtSpinLockGuard guard(lock_);
        old = items_;
        items_ = fresh;
        count_ = count;
        capacity_ = capacity;
    }
    MemFree(old);
    return true;
}

bool LockedPointerArray::SetGrow(int32_t index, void* pointer) {
    if (index < 0) return false;
    if (index >= count_ && !Resize(index + 1, kKeepStep)) return false;
    RtSpinLockGuard guard(lock_);
    items_[index] = pointer;
    return true;
}

bool LockedPointerArray::Set(int32_t index, void* pointer) {
    if (index < 0 || index >= count_) return false;
    RtSpinLockGuard guard(lock_);
    items_[index] = pointer;
    return true;
}

void LockedPointerArray::Remove(int32_t index, int32_t n) {
    if (index < 0 || n <= 0 || index >= count_) return;
    n = std::min(n, count_ - index);
    int32_t tail = count_ - index - n;
    if (tail > 0) std::memmove(items_ + index, items_ + index + n, sizeof(void*) * static_cast<size_t>(tail));
    count_ -= n;
}
