// Ring of optional slots, sized once and reused: the storage's count is the
// ring size. Reading a slot that holds nothing raises 0xE8910006.
#pragma once

#include <cstdint>
#include <utility>

#include "runtime/services/fatal.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/containers/rt_vector.h"

template <class T>
class RtRing {
public:
    // Positions run from the oldest element; Count() is the end.
    class Iterator {
    public:
        Iterator(RtRing* ring, uint64_t position) : ring_(ring), position_(position) {}
        T& operator*() const { return ring_->At(position_); }
        T* operator->() const { return &ring_->At(position_); }
        Iterator& operator++() {
            ++position_;
            return *this;
        }
        bool operator==(const Iterator& other) const { return position_ == other.position_; }

    private:
        RtRing* ring_;
        uint64_t position_;
    };

    uint64_t Size() const { return storage_.Count(); }
    uint64_t Count() const { return count_; }
    uint64_t Head() const { return head_; }
    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == storage_.Count(); }

    // Grows the ring to n slots (never shrinks), the oldest element first.
    void SetSize(uint64_t n) {
        if (storage_.Count() >= n) return;
        RotateLeft(head_);
        storage_.Resize(n);
        head_ = 0;
    }

    // Appends; a full ring drops the entry and answers false.
    bool PushOrDrop(T entry) {
        if (Full()) return false;
        Slot(head_ + count_).Emplace(std::move(entry));
        ++count_;
        return true;
    }
    // Appends; a full ring replaces its oldest element. A ring without slots
    // keeps nothing.
    void PushOverwrite(T entry) {
        if (storage_.Count() == 0) return;
        if (!Full()) {
            PushOrDrop(std::move(entry));
            return;
        }
        Slot(head_).Emplace(std::move(entry));
        head_ = Wrap(head_ + 1);
    }

    // Takes the oldest element; an empty ring raises 0xE8910006.
    T Pop() {
        if (count_ == 0) RaiseFatal(kRaiseEmptyValue);
        RtOptional<T>& slot = Checked(head_);
        T value = std::move(slot.Value());
        slot.Reset();
        head_ = Wrap(head_ + 1);
        --count_;
        return value;
    }

    // The element at position i from the oldest (i < Count()).
    T& At(uint64_t i) { return Checked(head_ + i).Value(); }
    T& Front() { return At(0); }
    T& Back() { return At(count_ - 1); }

    Iterator begin() { return Iterator(this, 0); }
    Iterator end() { return Iterator(this, count_); }

private:
    uint64_t Wrap(uint64_t index) const { return index % storage_.Count(); }
    RtOptional<T>& Slot(uint64_t index) { return storage_[Wrap(index)]; }
    RtOptional<T>& Checked(uint64_t index) {
        if (storage_.Count() == 0) RaiseFatal(kRaiseEmptyValue);
        RtOptional<T>& slot = Slot(index);
        if (!slot.Engaged()) RaiseFatal(kRaiseEmptyValue);
        return slot;
    }

    // Three reversals: [0, k), [k, end), the whole range.
    void RotateLeft(uint64_t k) {
        Reverse(0, k);
        Reverse(k, storage_.Count());
        Reverse(0, storage_.Count());
    }
    void Reverse(uint64_t first, uint64_t last) {
        while (first + 1 < last) {
            --last;
            using std::swap;
            swap(storage_[first], storage_[last]);
            ++first;
        }
    }

    RtVector<RtOptional<T>> storage_;
    uint64_t head_ = 0;
    uint64_t count_ = 0;
};
