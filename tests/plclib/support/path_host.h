// A PLC path for the path blocks: an `MC_PATH_DATA_REF` given a buffer of
// the test's through its init inputs, f64 arrays the blocks point at, and
// the path read back entry by entry.
#pragma once

#include <cstring>
#include <vector>

#include "support/trelvan_host.h"

// PLC memory the blocks may only write within: a guard of a known byte on
// both sides of the buffer.
class PathBuffer {
public:
    static constexpr uint32_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    explicit PathBuffer(uint32_t size) : size_(size), storage_((size + 2 * kGuard + 7) / 8 + 1) {
        std::memset(storage_.data(), kGuardByte, storage_.size() * 8);
    }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(storage_.data()) + kGuard; }
    uint32_t Size() const { return size_; }
    bool GuardsIntact() {
        const uint8_t* all = reinterpret_cast<const uint8_t*>(storage_.data());
        for (uint32_t i = 0; i < kGuard; ++i)
            if (all[i] != kGuardByte || all[kGuard + size_ + i] != kGuardByte) return false;
        return true;
    }
    template <class T>
    T At(uint32_t offset) const {
        T v;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(storage_.data()) + kGuard + offset, sizeof v);
        return v;
    }
    std::vector<uint8_t> Copy(uint32_t from, uint32_t bytes) const {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(storage_.data()) + kGuard + from;
        return {p, p + bytes};
    }

private:
    uint32_t size_;
    std::vector<uint64_t> storage_;
};

class PathHost : public TrelvanHost {
public:
    PlcBlock ref{*this, "MC_PATH_DATA_REF"};

    // The init function with the buffer and the size it is told.
    void Attach(uint8_t* buffer, uint32_t size) {
        struct {
            uint64_t buffer;
            uint32_t size, pad;
        } inputs{reinterpret_cast<uintptr_t>(buffer), size, 0};
        ref.Instance().Init(false, false, &inputs, sizeof inputs);
    }
    void Attach(PathBuffer& b) { Attach(b.Bytes(), b.Size()); }
    void LinkPath(PlcBlock& block) { block.Set<uint64_t>("PathData", reinterpret_cast<uintptr_t>(ref.Instance().Instance())); }
    // The method as the PLC runtime calls it, found by its export name.
    void ClearPath() { EXPECT_EQ(ref.Instance().CallMethod(IdOf("MC_PATH_DATA_REF__ClearPath")), S_OK_); }
    uint32_t Entries() {
        ref.Call();
        return ref.Get<uint32_t>("NumberOfEntries");
    }
    uint32_t Used() {
        ref.Call();
        return ref.Get<uint32_t>("UsedSize");
    }
    int32_t LastResult() const { return ref.Get<int32_t>("LastResult"); }
};

template <class T>
void SetArray(PlcBlock& block, const char* pointer, const char* count, const std::vector<T>& values) {
    block.Set<uint64_t>(pointer, values.empty() ? 0 : reinterpret_cast<uintptr_t>(values.data()));
    block.Set<uint32_t>(count, uint32_t(values.size()));
}
