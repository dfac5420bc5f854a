/*
 * Holds a bounded list in three zeroed tables that are allocated once, at construction: two
 * position vectors per entry and an optional block of raw data, all addressed by the same index.
 * Entries 0 to count_ - 1 are valid and lie without gaps. One spin lock guards the tables, the
 * count and the change number. Each append or removal raises that number, so a reader going row by
 * row can notice it.
 */
#include "coordinated/objects/position_store.h"

#include <cstring>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {
namespace position_store_detail {

void* ZeroedTable(uint64_t bytes) {
    void* p = MemAlloc(static_cast<size_t>(bytes));
    if (!p) RaiseAllocationFailed();
    std::memset(p, 0, static_cast<size_t>(bytes));
    return p;
}

}  // namespace position_store_detail
}  // namespace

uint64_t PositionStoreBytes(const PositionStoreParams& p) {
    // Each part fits 64 bits (u32 by at most 96, u32 by u32); their sum
    // saturates instead of wrapping.
    const uint64_t c = p.capacity;
    // Each coordinate takes 16 bytes, a double in each of the two vectors. Capacity 1000, width 6
    // and 4 data bytes give 96000 + 4000 = 100000.
    const uint64_t positions = c * 16ull * PositionWidthOfChartType(p.chartType);
    const uint64_t data = c * p.dataSize;
    return data > UINT64_MAX - positions ? UINT64_MAX : positions + data;
}

CPositionStore::CPositionStore(const PositionStoreParams& params)
    : params_(params), width_(PositionWidthOfChartType(params.chartType)) {
    InitializeSpinLock(lock_);
    const uint64_t doubles = uint64_t{params.capacity} * width_ * sizeof(double);
    const uint64_t bytes = uint64_t{params.capacity} * params.dataSize;
    try {
        first_ = static_cast<double*>(position_store_detail::ZeroedTable(doubles));
        second_ = static_cast<double*>(position_store_detail::ZeroedTable(doubles));
        data_ = static_cast<uint8_t*>(position_store_detail::ZeroedTable(bytes));
    } catch (...) {
        // data_ needs no release, as its allocation is the last step that can throw. The
        // destructor does not run after a throwing constructor, so the lock must be deleted here
        // too.
        MemFree(second_);
        MemFree(first_);
        DeleteSpinLock(lock_);
        throw;
    }
    // A fresh store thus differs from the 0 that StoreRows holds before its snapshot.
    changes_ = 1;
}

CPositionStore::~CPositionStore() {
    MemFree(data_);
    MemFree(second_);
    MemFree(first_);
    DeleteSpinLock(lock_);
}

uint32_t CPositionStore::Count() const {
    RtSpinLockGuard guard(lock_);
    return count_;
}

uint32_t CPositionStore::ChangeCounter() const {
    RtSpinLockGuard guard(lock_);
    return changes_;
}

void CPositionStore::Snapshot(uint32_t* count, uint32_t* changes) const {
    RtSpinLockGuard guard(lock_);
    *count = count_;
    *changes = changes_;
}

// Callers must hold the lock and have checked the index. A null pointer leaves that part out.
void CPositionStore::CopyOut(uint32_t index, void* first, void* second, void* data) const {
    const size_t vector = size_t{width_} * sizeof(double);
    if (first) std::memcpy(first, first_ + size_t{index} * width_, vector);
    if (second) std::memcpy(second, second_ + size_t{index} * width_, vector);
    if (data && params_.dataSize) std::memcpy(data, data_ + size_t{index} * params_.dataSize, params_.dataSize);
}

HRESULT CPositionStore::GetEntry(uint32_t index, double* first, double* second, void* data) const {
    RtSpinLockGuard guard(lock_);
    if (index >= count_) return kHrPositionEntry;
    CopyOut(index, first, second, data);
    return S_OK_;
}

// A row is the first vector, the second vector, then the data: with width 6 and 4 data bytes they
// start at 0, 48 and 96.
HRESULT CPositionStore::GetRow(uint32_t index, uint8_t* row) const {
    const size_t vector = size_t{width_} * sizeof(double);
    RtSpinLockGuard guard(lock_);
    if (index >= count_) return kHrPositionEntry;
    CopyOut(index, row, row + vector, row + 2 * vector);
    return S_OK_;
}

HRESULT CPositionStore::GetRowUnchanged(uint32_t index, uint32_t expected, uint8_t* row) const {
    const size_t vector = size_t{width_} * sizeof(double);
    RtSpinLockGuard guard(lock_);
    // Tested before the index, because a removal may have put the index out of range; the reader
    // then learns to start over instead of getting an entry error.
    if (changes_ != expected) return kHrBusy;
    if (index >= count_) return kHrPositionEntry;
    CopyOut(index, row, row + vector, row + 2 * vector);
    return S_OK_;
}

HRESULT CPositionStore::AppendBytes(const void* first, const void* second, const void* data) {
    const size_t vector = size_t{width_} * sizeof(double);
    RtSpinLockGuard guard(lock_);
    // A full store refuses the entry, and capacity 0 refuses every one.
    if (count_ >= params_.capacity) return kHrPositionEntry;
    const size_t i = count_;
    std::memcpy(first_ + i * width_, first, vector);
    std::memcpy(second_ + i * width_, second, vector);
    if (params_.dataSize) std::memcpy(data_ + i * params_.dataSize, data, params_.dataSize);
    ++count_;
    ++changes_;
    return S_OK_;
}

HRESULT CPositionStore::AppendEntry(const double* first, const double* second, const void* data) {
    // Null data is accepted only when entries carry none.
    if (!first || !second || (!data && params_.dataSize)) return E_POINTER_;
    return AppendBytes(first, second, data);
}

HRESULT CPositionStore::AppendRow(const uint8_t* row) {
    if (!row) return E_POINTER_;
    const size_t vector = size_t{width_} * sizeof(double);
    return AppendBytes(row, row + vector, row + 2 * vector);
}

HRESULT CPositionStore::RemoveEntry(uint32_t index) {
    RtSpinLockGuard guard(lock_);
    if (index >= count_) return kHrPositionEntry;
    // The order is kept: with 5 entries, removing index 1 gives later = 3, and entries 2 to 4 move
    // to 1 to 3. Removing the last entry moves nothing. Source and target overlap, hence memmove.
    const size_t later = count_ - 1 - index;
    const size_t n = width_;
    std::memmove(first_ + size_t{index} * n, first_ + (size_t{index} + 1) * n, later * n * sizeof(double));
    std::memmove(second_ + size_t{index} * n, second_ + (size_t{index} + 1) * n, later * n * sizeof(double));
    const size_t d = params_.dataSize;
    if (d) std::memmove(data_ + index * d, data_ + (index + 1) * d, later * d);
    // The vacated last slot keeps its old bytes, but lies beyond count_ until the next append
    // overwrites it.
    --count_;
    ++changes_;
    return S_OK_;
}
