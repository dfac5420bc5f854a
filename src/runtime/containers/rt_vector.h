// The module's growable arrays. RtVector keeps its elements on the heap;
// RtInlineVector (rt_inline_vector.h) starts in inline storage. Both share the
// size-independent growth code of detail::RtVectorBase: storage only grows,
// growth is geometric, and every failed allocation raises 0xE8910102.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/containers/rt_relocatable.h"

namespace detail {

// n uninitialised slots from the module allocator; raises 0xE8910102 on
// failure, also when n x sizeof(T) does not fit a size.
template <class T>
T* AllocateSlots(uint64_t n) {
    if (n > SIZE_MAX / sizeof(T)) RaiseAllocationFailed();
    void* p = MemAlloc(static_cast<size_t>(n * sizeof(T)));
    if (!p) RaiseAllocationFailed();
    return static_cast<T*>(p);
}

// How an array grows when it runs out of slots: heap arrays double, inline
// arrays grow by half again.
enum class RtGrowth { Double, HalfAgain };

inline uint64_t GrownCapacity(RtGrowth rule, uint64_t capacity, uint64_t needed) {
    uint64_t grown;
    if (rule == RtGrowth::Double) {
        grown = capacity > UINT64_MAX / 2 ? needed : 2 * capacity;
    } else {
        grown = capacity > UINT64_MAX - capacity / 2 ? needed : capacity + capacity / 2;
    }
    return grown > needed ? grown : needed;
}

// Needed count of an append of k elements; an overflow can never be
// satisfied, so it is an allocation failure.
inline uint64_t NeededCount(uint64_t count, uint64_t k) {
    if (k > UINT64_MAX - count) RaiseAllocationFailed();
    return count + k;
}

inline bool PointsInto(const void* p, const void* first, const void* last) {
    auto a = reinterpret_cast<uintptr_t>(p);
    return a >= reinterpret_cast<uintptr_t>(first) && a < reinterpret_cast<uintptr_t>(last);
}

// Constructs n new elements at dst: value-initialised (zero for plain data,
// empty handles) without a value, else copies of it.
template <class T>
void ConstructTail(T* dst, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i) ::new (static_cast<void*>(dst + i)) T();
}

template <class T>
void ConstructTail(T* dst, uint64_t n, const T& value) {
    if constexpr (std::is_trivially_copyable_v<T>) {
        // The destination is fresh storage, so a local copy is all the
        // aliasing care a plain fill needs; the loop becomes a block fill.
        const T v = value;
        for (uint64_t i = 0; i < n; ++i) ::new (static_cast<void*>(dst + i)) T(v);
    } else {
        for (uint64_t i = 0; i < n; ++i) ::new (static_cast<void*>(dst + i)) T(value);
    }
}

// {items, count, capacity} and everything that does not depend on where the
// first buffer lives. `own` arguments name the inline storage of the derived
// array (0 for RtVector), an address only compared: that buffer is never
// freed.
template <class T>
class RtVectorBase {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    T* Data() { return items_; }
    const T* Data() const { return items_; }
    uint64_t Count() const { return count_; }
    uint64_t Capacity() const { return capacity_; }
    bool Empty() const { return count_ == 0; }

    // Unchecked, as the callers check their indices.
    T& operator[](uint64_t i) { return items_[i]; }
    const T& operator[](uint64_t i) const { return items_[i]; }
    T& Front() { return items_[0]; }
    const T& Front() const { return items_[0]; }
    T& Back() { return items_[count_ - 1]; }
    const T& Back() const { return items_[count_ - 1]; }

    T* begin() { return items_; }
    T* end() { return items_ + count_; }
    const T* begin() const { return items_; }
    const T* end() const { return items_ + count_; }

    // Destroys the elements from the last down to index n; keeps the buffer.
    void Truncate(uint64_t n) {
        while (count_ > n) {
            --count_;
            items_[count_].~T();
        }
    }
    void Clear() { Truncate(0); }

    // Every later element is move-assigned one slot down; the last slot is
    // destroyed. Returns position.
    T* Erase(T* position) {
        T* last = items_ + count_ - 1;
        for (T* p = position; p != last; ++p) *p = std::move(p[1]);
        last->~T();
        --count_;
        return position;
    }

protected:
    RtVectorBase() = default;
    RtVectorBase(T* items, uint64_t capacity) : items_(items), capacity_(capacity) {}
    ~RtVectorBase() = default;

    void FreeBuffer(uintptr_t own) {
        if (items_ && reinterpret_cast<uintptr_t>(items_) != own) MemFree(items_);
    }

    void Install(T* fresh, uint64_t capacity, uintptr_t own) {
        FreeBuffer(own);
        items_ = fresh;
        capacity_ = capacity;
    }

    void ReserveExact(uint64_t n, uintptr_t own) {
        if (capacity_ >= n) return;
        T* fresh = AllocateSlots<T>(n);
        RelocateElements(fresh, items_, count_);
        Install(fresh, n, own);
    }

    // The room ResizeGrowing to n would leave, the elements kept.
    void ReserveGrowing(uint64_t n, RtGrowth rule, uintptr_t own) {
        if (n > capacity_) ReserveExact(GrownCapacity(rule, capacity_, n), own);
    }

    template <class... Value>
    void ResizeGrowing(uint64_t n, RtGrowth rule, uintptr_t own, const Value&... value) {
        if (n <= count_) {
            Truncate(n);
            return;
        }
        if (n > capacity_) {
            uint64_t capacity = GrownCapacity(rule, capacity_, n);
            T* fresh = AllocateSlots<T>(capacity);
            // The copies come first: value may be one of our own elements.
            ConstructTail(fresh + count_, n - count_, value...);
            RelocateElements(fresh, items_, count_);
            Install(fresh, capacity, own);
        } else {
            ConstructTail(items_ + count_, n - count_, value...);
        }
        count_ = n;
    }

    template <class U>
    void PushBackGrowing(U&& value, RtGrowth rule, uintptr_t own) {
        if (count_ == capacity_) {
            uint64_t capacity = GrownCapacity(rule, capacity_, NeededCount(count_, 1));
            T* fresh = AllocateSlots<T>(capacity);
            // Constructed before the old elements move: value may be one of them.
            ::new (static_cast<void*>(fresh + count_)) T(std::forward<U>(value));
            RelocateElements(fresh, items_, count_);
            Install(fresh, capacity, own);
        } else {
            ::new (static_cast<void*>(items_ + count_)) T(std::forward<U>(value));
        }
        ++count_;
    }

    T* InsertRangeGrowing(T* position, const T* first, const T* last, RtGrowth rule, uintptr_t own) {
        static_assert(std::is_trivially_copyable_v<T>, "InsertRange is for plain elements");
        const uint64_t k = static_cast<uint64_t>(last - first);
        const uint64_t at = static_cast<uint64_t>(position - items_);
        if (k == 0) return position;
        const uint64_t tail = count_ - at;
        if (capacity_ - count_ < k) {
            uint64_t capacity = GrownCapacity(rule, capacity_, NeededCount(count_, k));
            T* fresh = AllocateSlots<T>(capacity);
            CopyBytes(fresh, items_, at);
            CopyBytes(fresh + at, first, k);
            CopyBytes(fresh + at + k, items_ + at, tail);
            Install(fresh, capacity, own);
        } else {
            std::memmove(static_cast<void*>(items_ + at + k), static_cast<const void*>(items_ + at),
                         tail * sizeof(T));
            if (PointsInto(first, items_, items_ + count_)) {
                // The range is part of this array: its piece before the
                // position stayed, its piece from the position on moved up by k.
                const T* split = first < position ? (last < position ? last : position) : first;
                const uint64_t before = static_cast<uint64_t>(split - first);
                CopyBytes(items_ + at, first, before);
                CopyBytes(items_ + at + before, split + k, k - before);
            } else {
                CopyBytes(items_ + at, first, k);
            }
        }
        count_ += k;
        return items_ + at;
    }

    // Copy of [first, last). With too little capacity either the new buffer is
    // filled before the old elements go (destroyFirst false) or the old
    // elements go first (destroyFirst true).
    void AssignRange(const T* first, const T* last, uintptr_t own, bool destroyFirst) {
        const uint64_t needed = static_cast<uint64_t>(last - first);
        if (capacity_ < needed) {
            if (destroyFirst) {
                Truncate(0);
                ReserveExact(needed, own);
                CopyConstruct(items_, first, needed);
            } else {
                T* fresh = AllocateSlots<T>(needed);
                CopyConstruct(fresh, first, needed);
                Truncate(0);
                Install(fresh, needed, own);
            }
            count_ = needed;
            return;
        }
        const uint64_t common = count_ < needed ? count_ : needed;
        for (uint64_t i = 0; i < common; ++i) items_[i] = first[i];
        if (needed > count_) {
            CopyConstruct(items_ + count_, first + count_, needed - count_);
            count_ = needed;
        } else {
            Truncate(needed);
        }
    }

    void Forget() {
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    static void CopyConstruct(T* dst, const T* src, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) ::new (static_cast<void*>(dst + i)) T(src[i]);
    }
    static void CopyBytes(T* dst, const T* src, uint64_t n) {
        if (n != 0) std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    }

    T* items_ = nullptr;
    uint64_t count_ = 0;
    uint64_t capacity_ = 0;
};

}  // namespace detail

// Heap array: {items, count, capacity}, null buffer while the capacity is 0.
template <class T>
class RtVector : public detail::RtVectorBase<T> {
    using Base = detail::RtVectorBase<T>;

public:
    RtVector() = default;
    // Takes the source's capacity, not just its count.
    RtVector(const RtVector& other) : Base() {
        if (other.capacity_ == 0) return;
        this->items_ = detail::AllocateSlots<T>(other.capacity_);
        this->capacity_ = other.capacity_;
        Base::CopyConstruct(this->items_, other.items_, other.count_);
        this->count_ = other.count_;
    }
    RtVector(RtVector&& other) noexcept {
        this->items_ = other.items_;
        this->count_ = other.count_;
        this->capacity_ = other.capacity_;
        other.Forget();
    }
    RtVector& operator=(const RtVector& other) {
        Assign(other);
        return *this;
    }
    RtVector& operator=(RtVector&& other) noexcept {
        if (this != &other) {
            Destroy();
            this->items_ = other.items_;
            this->count_ = other.count_;
            this->capacity_ = other.capacity_;
            other.Forget();
        }
        return *this;
    }
    ~RtVector() { Destroy(); }

    // Exactly n slots when the capacity is below n.
    void Reserve(uint64_t n) { this->ReserveExact(n, 0); }
    // The room Resize(n) would leave, in the same allocation: n elements
    // then appended are each written once rather than zeroed first.
    void ReserveAsResize(uint64_t n) { this->ReserveGrowing(n, detail::RtGrowth::Double, 0); }
    void Resize(uint64_t n) { this->ResizeGrowing(n, detail::RtGrowth::Double, 0); }
    // value may be an element of this array.
    void Resize(uint64_t n, const T& value) { this->ResizeGrowing(n, detail::RtGrowth::Double, 0, value); }
    void PushBack(const T& value) { this->PushBackGrowing(value, detail::RtGrowth::Double, 0); }
    void PushBack(T&& value) { this->PushBackGrowing(std::move(value), detail::RtGrowth::Double, 0); }
    // Plain elements only; [first, last) may lie inside this array.
    T* InsertRange(T* position, const T* first, const T* last) {
        return this->InsertRangeGrowing(position, first, last, detail::RtGrowth::Double, 0);
    }
    void Assign(const RtVector& other) {
        if (&other == this) return;
        Assign(other.begin(), other.end());
    }
    // Exactly the needed count when the capacity is too small.
    void Assign(const T* first, const T* last) { this->AssignRange(first, last, 0, false); }

    // Destroys the elements from the first to the last and frees the buffer.
    void Destroy() {
        for (uint64_t i = 0; i < this->count_; ++i) this->items_[i].~T();
        this->FreeBuffer(0);
        this->Forget();
    }
};

template <class T>
struct RtRelocatable<RtVector<T>> : std::true_type {};
