/*
 * Gives Pex handlers a screen for input doubles and a way to answer a whole table at once. The
 * table is gathered in a temporary block that is freed after the answer call, so the target must
 * take what it needs before it returns.
 */
#include "runtime/component/cm_pex_services.h"

#include <cstring>

#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

HRESULT CheckFiniteValues(const double* values, uint64_t count) {
    constexpr uint64_t kExponent = 0x7FF0000000000000ull;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t bits;
        std::memcpy(&bits, values + i, sizeof bits);
        // Only infinities and NaNs have an exponent field of all ones.
        if ((bits & kExponent) == kExponent) return kHrNotFinite;
    }
    return S_OK_;
}

HRESULT PexReadRowTable(IPexAnswerTarget* answer, const PexRequestHeader* header, IRowTableSource& source) {
    if (!answer) return E_POINTER_;
    uint32_t m = 0, rows = 0, extra = 0;
    source.RowTableShape(&m, &rows, &extra);
    const uint64_t rowBytes = 16ull * m + extra;
    const uint64_t total = rowBytes * rows;
    // The row size is tested by itself because the product with the row count can wrap in 64 bits.
    // With m = 6 and 4 extra bytes a row takes 16 * 6 + 4 = 100 bytes.
    if (rows != 0 && (rowBytes > UINT32_MAX || total > UINT32_MAX)) return kHrWrongSize;
    if (rows == 0) return answer->PexReadWriteRes(header, S_OK_, 0, nullptr);
    auto* table = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(total)));
    if (!table) RaiseAllocationFailed();
    std::memset(table, 0, static_cast<size_t>(total));
    for (uint32_t i = 0; i < rows; ++i) {
        const HRESULT hr = source.ReadTableRow(i, table + rowBytes * i);
        if (Failed(hr)) {
            MemFree(table);
            return hr;
        }
    }
    const HRESULT hr = answer->PexReadWriteRes(header, S_OK_, static_cast<uint32_t>(total), table);
    MemFree(table);
    return hr;
}
