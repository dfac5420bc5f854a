// Reference counting of the host's own objects. The host owns them for its
// whole life; the count only tells whether the modules handed back every
// reference they took.
#pragma once

#include <atomic>
#include <cstdint>

class HostRefCount {
public:
    uint32_t Add() { return static_cast<uint32_t>(refs_.fetch_add(1, std::memory_order_relaxed) + 1); }
    uint32_t Drop() { return static_cast<uint32_t>(refs_.fetch_sub(1, std::memory_order_relaxed) - 1); }
    // References taken and not returned.
    int64_t Outstanding() const { return refs_.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> refs_{0};
};
