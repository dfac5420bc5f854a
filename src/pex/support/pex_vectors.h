// The growable vectors of the type and symbol tables: module memory, and a
// failed allocation raises 0xE8910102 (the tables cannot do without it).
#pragma once

#include <cstdint>

class PexPointerVector {
public:
    PexPointerVector() = default;
    PexPointerVector(const PexPointerVector&) = delete;
    PexPointerVector& operator=(const PexPointerVector&) = delete;
    ~PexPointerVector();

    // Growing beyond the capacity takes max(2 x capacity, n); new elements
    // take `fill`. Shrinking only lowers the count.
    void Resize(uint32_t n, void* fill);
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    void*& operator[](uint32_t i) { return items_[i]; }

private:
    void** items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

class PexU32Vector {
public:
    PexU32Vector() = default;
    PexU32Vector(const PexU32Vector&) = delete;
    PexU32Vector& operator=(const PexU32Vector&) = delete;
    ~PexU32Vector();

    // When full the capacity becomes max(2 x capacity, count + 1).
    uint32_t& Append(uint32_t value);
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t operator[](uint32_t i) const { return items_[i]; }

private:
    uint32_t* items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
