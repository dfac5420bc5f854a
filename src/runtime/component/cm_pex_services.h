// Pex services shared by the object classes of the layer: the answer of a
// table of rows, and the finiteness check of input values.
#pragma once

#include <cstdint>

#include "runtime/component/component_interfaces.h"

inline constexpr HRESULT kHrNotFinite = Hr(0x98114C02u);

// 0x98114C02 when a value is infinite or NaN; count 0 passes.
HRESULT CheckFiniteValues(const double* values, uint64_t count);

// Rows of (m doubles, m doubles, e bytes).
class IRowTableSource {
public:
    virtual void RowTableShape(uint32_t* valuesPerVector, uint32_t* rows, uint32_t* extraBytes) = 0;
    // Writes the row in its packed layout (doubles unaligned).
    virtual HRESULT ReadTableRow(uint32_t row, uint8_t* out) = 0;

protected:
    ~IRowTableSource() = default;
};

// Answers every row of the source in one zeroed buffer; the first row
// error is returned unanswered. A table no answer can carry (above 4 GiB)
// is refused with 0x98110705 before anything is allocated; an allocation
// failure raises 0xE8910102. No rows: an answer without data.
HRESULT PexReadRowTable(IPexAnswerTarget* answer, const PexRequestHeader* header, IRowTableSource& source);
