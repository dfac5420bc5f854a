// Array with inline storage for N elements: allocation-free while it holds N
// or fewer, then on the heap. Grows by half again (RtVector doubles).
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"

template <class T, uint64_t N>
class RtInlineVector : public detail::RtVectorBase<T> {
    static_assert(N > 0, "an inline vector needs inline storage");
    using Base = detail::RtVectorBase<T>;
    static constexpr detail::RtGrowth kGrowth = detail::RtGrowth::HalfAgain;

public:
    static constexpr uint64_t kInlineCapacity = N;

    RtInlineVector() : Base(Inline(), N) {}
    RtInlineVector(const RtInlineVector& other) : RtInlineVector() { Assign(other.begin(), other.end()); }
    RtInlineVector(RtInlineVector&& other) noexcept : RtInlineVector() { Swap(other); }
    RtInlineVector& operator=(const RtInlineVector& other) {
        if (&other != this) Assign(other.begin(), other.end());
        return *this;
    }
    RtInlineVector& operator=(RtInlineVector&& other) noexcept {
        if (&other != this) {
            Destroy();
            Swap(other);
        }
        return *this;
    }
    ~RtInlineVector() { Destroy(); }

    bool IsInline() const { return this->items_ == Inline(); }

    // Exactly n slots when the capacity is below n.
    void Reserve(uint64_t n) { this->ReserveExact(n, Own()); }
    // The room Resize(n) would leave, in the same allocation.
    void ReserveAsResize(uint64_t n) { this->ReserveGrowing(n, kGrowth, Own()); }
    void Resize(uint64_t n) { this->ResizeGrowing(n, kGrowth, Own()); }
    void Resize(uint64_t n, const T& value) { this->ResizeGrowing(n, kGrowth, Own(), value); }
    void PushBack(const T& value) { this->PushBackGrowing(value, kGrowth, Own()); }
    void PushBack(T&& value) { this->PushBackGrowing(std::move(value), kGrowth, Own()); }
    T* InsertRange(T* position, const T* first, const T* last) {
        return this->InsertRangeGrowing(position, first, last, kGrowth, Own());
    }
    // With too little capacity the old elements go first, then exactly the
    // needed count is reserved.
    void Assign(const T* first, const T* last) { this->AssignRange(first, last, Own(), true); }

    void Swap(RtInlineVector& other) {
        if (&other == this) return;
        const bool mineInline = IsInline();
        const bool otherInline = other.IsInline();
        if (!mineInline && !otherInline) {
            std::swap(this->items_, other.items_);
            std::swap(this->count_, other.count_);
            std::swap(this->capacity_, other.capacity_);
        } else if (mineInline != otherInline) {
            RtInlineVector& small = mineInline ? *this : other;
            RtInlineVector& large = mineInline ? other : *this;
            detail::RelocateElements(large.Inline(), small.Inline(), small.count_);
            small.items_ = large.items_;
            small.capacity_ = large.capacity_;
            large.items_ = large.Inline();
            large.capacity_ = N;
            std::swap(small.count_, large.count_);
        } else {
            RtInlineVector& longer = this->count_ >= other.count_ ? *this : other;
            RtInlineVector& shorter = this->count_ >= other.count_ ? other : *this;
            using std::swap;
            for (uint64_t i = 0; i < shorter.count_; ++i) swap(longer.items_[i], shorter.items_[i]);
            detail::RelocateElements(shorter.items_ + shorter.count_, longer.items_ + shorter.count_,
                                     longer.count_ - shorter.count_);
            std::swap(this->count_, other.count_);
        }
    }

    // Releases the elements from the last to the first, frees a heap buffer
    // and starts over in the inline storage.
    void Destroy() {
        this->Truncate(0);
        this->FreeBuffer(Own());
        this->items_ = Inline();
        this->capacity_ = N;
    }

private:
    uintptr_t Own() const { return reinterpret_cast<uintptr_t>(inline_); }
    T* Inline() { return reinterpret_cast<T*>(inline_); }
    const T* Inline() const { return reinterpret_cast<const T*>(inline_); }

    alignas(T) unsigned char inline_[N * sizeof(T)];
};

// Coordinate values of a motion state: twelve inline, more on the heap.
using AxisValueVector = RtInlineVector<double, 12>;
