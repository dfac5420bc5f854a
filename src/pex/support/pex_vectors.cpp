#include "pex/support/pex_vectors.h"

#include <algorithm>
#include <cstring>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

template <class T>
T* Grow(T* items, uint32_t count, uint32_t capacity) {
    auto* fresh = static_cast<T*>(MemAlloc(sizeof(T) * capacity));
    if (!fresh) RaiseAllocationFailed();
    if (count) std::memcpy(fresh, items, sizeof(T) * count);
    MemFree(items);
    return fresh;
}

}  // namespace

PexPointerVector::~PexPointerVector() { MemFree(items_); }

void PexPointerVector::Resize(uint32_t n, void* fill) {
    if (n > capacity_) {
        uint32_t capacity = std::max(2 * capacity_, n);
        items_ = Grow(items_, count_, capacity);
        capacity_ = capacity;
    }
    for (uint32_t i = count_; i < n; ++i) items_[i] = fill;
    count_ = n;
}

PexU32Vector::~PexU32Vector() { MemFree(items_); }

uint32_t& PexU32Vector::Append(uint32_t value) {
    if (count_ == capacity_) {
        uint32_t capacity = std::max(2 * capacity_, count_ + 1);
        items_ = Grow(items_, count_, capacity);
        capacity_ = capacity;
    }
    items_[count_] = value;
    return items_[count_++];
}
