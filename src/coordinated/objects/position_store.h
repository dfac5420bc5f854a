// The store of a position container: a fixed-capacity list of entries, each
// two position vectors of n doubles and d user bytes, packed at the front
// and found by index. One spin lock serialises every operation, so a holder
// of the store in another task never sees an entry half written or shifted.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrPositionEntry = Hr(0x98118F3Cu);  // index not below the count, or list full

// Coordinates per position of a chart type code: its high byte, 1 to 6.
constexpr uint32_t PositionWidthOfChartType(uint32_t chartType) {
    const uint32_t n = chartType >> 8;
    return n < 1 ? 1 : n > 6 ? 6 : n;
}

// The container's parameter block, in this order.
struct PositionStoreParams {
    uint32_t word = 0;       // 0x05010108, kept and never read
    uint32_t chartType = 1;  // 0x0501007F
    uint32_t dataSize = 0;   // 0x05010020: d
    uint32_t capacity = 0;   // 0x05010021: c
};

// A store holds at most this many bytes of tables (2 c n doubles and c d
// bytes), reckoned in 64 bits: u32 parameters would otherwise wrap into
// undersized tables or ask for more than any allocator gives.
inline constexpr uint64_t kPositionStoreMaxBytes = uint64_t{64} << 20;

// The bytes of the three tables of a store with these parameters
// (UINT64_MAX for more).
uint64_t PositionStoreBytes(const PositionStoreParams& p);
constexpr uint64_t PositionRowBytes(uint32_t width, uint32_t dataSize) { return 16ull * width + dataSize; }

class CPositionStore {
public:
    // Tables sized and zeroed, count 0, change counter 1. The caller checks
    // the bound first; an allocation failure raises 0xE8910102.
    explicit CPositionStore(const PositionStoreParams& params);
    ~CPositionStore();
    CPositionStore(const CPositionStore&) = delete;
    CPositionStore& operator=(const CPositionStore&) = delete;

    const PositionStoreParams& Params() const { return params_; }
    uint32_t PositionWidth() const { return width_; }
    uint32_t DataSize() const { return params_.dataSize; }
    uint32_t Capacity() const { return params_.capacity; }
    // 16 n + d: an entry as Pex carries it.
    uint32_t RowBytes() const { return static_cast<uint32_t>(PositionRowBytes(width_, params_.dataSize)); }

    uint32_t Count() const;
    uint32_t ChangeCounter() const;
    // Null destinations are skipped.
    HRESULT GetEntry(uint32_t index, double* first, double* second, void* data) const;
    HRESULT AppendEntry(const double* first, const double* second, const void* data);
    // The entry as one packed row: n doubles, n doubles, d bytes, unaligned.
    HRESULT GetRow(uint32_t index, uint8_t* row) const;
    HRESULT AppendRow(const uint8_t* row);
    HRESULT RemoveEntry(uint32_t index);
    // A row read only while the change counter still has `expected`; else
    // 0x98110704 (the list changed since the counter was read).
    HRESULT GetRowUnchanged(uint32_t index, uint32_t expected, uint8_t* row) const;
    // Count and change counter read together.
    void Snapshot(uint32_t* count, uint32_t* changes) const;

private:
    HRESULT AppendBytes(const void* first, const void* second, const void* data);
    void CopyOut(uint32_t index, void* first, void* second, void* data) const;

    PositionStoreParams params_;
    uint32_t count_ = 0;
    uint32_t changes_ = 0;
    uint32_t width_;
    double* first_ = nullptr;
    double* second_ = nullptr;
    uint8_t* data_ = nullptr;
    mutable RtSpinLock lock_{};
};
