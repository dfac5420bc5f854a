// Ring queue of pointers to pooled nodes: entries of up to 16 bytes (a
// shared handle, a command reference with a tag) live in the nodes of a
// PooledList; the ring keeps their order. The capacity is a power of two of
// at least 64 and one slot always stays empty.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/containers/rt_node_pool.h"
#include "runtime/containers/rt_vector.h"

namespace detail {

// Fewest usable slots of a ring that gets storage.
inline constexpr uint64_t kPointerRingMinimumSlots = 63;

// Smallest power of two c with c - 1 >= n; raises 0xE8910102 when it does
// not fit 64 bits.
inline uint64_t PointerRingCapacityFor(uint64_t n) {
    uint64_t c = 1;
    while (c - 1 < n) {
        if (c > UINT64_MAX / 2) RaiseAllocationFailed();
        c *= 2;
    }
    return c;
}

}  // namespace detail

template <class T>
class PointerRing {
    static_assert(sizeof(T) <= sizeof(PooledListNode::payload) && alignof(T) <= 8, "entry does not fit a node");

public:
    PointerRing() = default;
    explicit PointerRing(uint64_t n) { Init(n); }
    PointerRing(const PointerRing& other) {
        Init(other.Count());
        for (uint64_t i = 0; i < other.Count(); ++i) PushBack(other.At(i));
    }
    PointerRing(PointerRing&& other) noexcept { Swap(other); }
    PointerRing& operator=(const PointerRing& other) {
        if (&other != this) {
            PointerRing copy(other);
            Swap(copy);
        }
        return *this;
    }
    PointerRing& operator=(PointerRing&& other) noexcept {
        if (&other != this) {
            PointerRing taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }
    ~PointerRing() { Release(); }

    uint64_t Capacity() const { return capacity_; }
    uint64_t Count() const { return capacity_ ? (tail_ - head_) & (capacity_ - 1) : 0; }
    bool Empty() const { return head_ == tail_; }
    uint64_t Head() const { return head_; }

    // Fresh storage for n entries (none for n = 0); drops what was held.
    void Init(uint64_t n) {
        Release();
        if (n == 0) return;
        const uint64_t target = n > detail::kPointerRingMinimumSlots ? n : detail::kPointerRingMinimumSlots;
        capacity_ = detail::PointerRingCapacityFor(target);
        slots_ = detail::AllocateSlots<PooledListNode*>(capacity_);
        nodes_.Reserve(n);
    }

    // Room for n entries in all, keeping the entries oldest first.
    void Reserve(uint64_t n) {
        if (n == 0) return;
        const uint64_t target = slots_ || n > detail::kPointerRingMinimumSlots ? n : detail::kPointerRingMinimumSlots;
        if (capacity_ == 0 || capacity_ - 1 < target) {
            const uint64_t c = detail::PointerRingCapacityFor(target);
            PooledListNode** fresh = detail::AllocateSlots<PooledListNode*>(c);
            if (head_ <= tail_) {
                CopySlots(fresh + head_, slots_ + head_, tail_ - head_);
            } else {
                CopySlots(fresh, slots_, tail_);
                CopySlots(fresh + c - (capacity_ - head_), slots_ + head_, capacity_ - head_);
                head_ = c - (capacity_ - head_);
            }
            MemFree(slots_);
            slots_ = fresh;
            capacity_ = c;
        }
        nodes_.Reserve(n);
    }

    // Appends at the back, growing a full ring.
    void PushBack(T value) {
        if (capacity_ == 0 || Count() == capacity_ - 1) Reserve(detail::NeededCount(Count(), 1));
        PooledListNode* node = nodes_.AppendNode();
        ::new (static_cast<void*>(node->payload)) T(std::move(value));
        slots_[tail_] = node;
        tail_ = (tail_ + 1) & (capacity_ - 1);
    }

    // Takes the oldest entry; an empty ring raises 0xE8910006.
    T PopFront() {
        if (Empty()) RaiseFatal(kRaiseEmptyValue);
        PooledListNode* node = slots_[head_];
        T* entry = Entry(node);
        T value = std::move(*entry);
        entry->~T();
        nodes_.ReturnNode(node);
        head_ = (head_ + 1) & (capacity_ - 1);
        return value;
    }

    // The i-th oldest entry (unchecked).
    T& At(uint64_t i) { return *Entry(slots_[(head_ + i) & (capacity_ - 1)]); }
    const T& At(uint64_t i) const { return *Entry(slots_[(head_ + i) & (capacity_ - 1)]); }
    T& Front() { return At(0); }

    void Swap(PointerRing& other) {
        std::swap(head_, other.head_);
        std::swap(tail_, other.tail_);
        std::swap(capacity_, other.capacity_);
        std::swap(slots_, other.slots_);
        nodes_.Swap(other.nodes_);
    }

    // Destroys the entries oldest first and frees all storage.
    void Release() {
        while (!Empty()) {
            T* entry = Entry(slots_[head_]);
            entry->~T();
            head_ = (head_ + 1) & (capacity_ - 1);
        }
        MemFree(slots_);
        slots_ = nullptr;
        head_ = tail_ = capacity_ = 0;
        nodes_.Release();
    }

private:
    static T* Entry(PooledListNode* node) { return std::launder(reinterpret_cast<T*>(node->payload)); }
    static void CopySlots(PooledListNode** dst, PooledListNode* const* src, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) dst[i] = src[i];
    }

    uint64_t head_ = 0;
    uint64_t tail_ = 0;
    uint64_t capacity_ = 0;
    PooledListNode** slots_ = nullptr;
    PooledList nodes_;
};
