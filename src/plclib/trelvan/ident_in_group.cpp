#include "plclib/trelvan/ident_in_group.h"

#include <cstring>

#include "plclib/trelvan/trelvan_ids.h"

namespace trelvan {

namespace {

constexpr uint32_t kResultOffset = 8;
// MCS indices 1 to 6 name the type codes 512 to 517.
constexpr uint32_t kMcsTypeBeforeFirst = 511;
constexpr int32_t kMcsIndexCount = 6;

template <class Input>
Input ReadInput(const void* parameters) {
    Input v;
    std::memcpy(&v, parameters, sizeof v);
    return v;
}
void WriteResult(void* parameters, uint32_t kind, uint32_t value) {
    const IdentInGroup r{kind, value};
    std::memcpy(static_cast<uint8_t*>(parameters) + kResultOffset, &r, sizeof r);
}

// Counted from 1; the subtraction wraps in 32 bits (0 gives 0xFFFFFFFF).
void AcsIndex(void* p) {
    if (p) WriteResult(p, kIdentAxis, uint32_t(ReadInput<int32_t>(p)) - 1u);
}
void McsIndex(void* p) {
    if (!p) return;
    const int32_t index = ReadInput<int32_t>(p);
    WriteResult(p, kIdentMachine, index >= 1 && index <= kMcsIndexCount ? kMcsTypeBeforeFirst + uint32_t(index) : 0);
}
void McsAxisType(void* p) {
    if (p) WriteResult(p, kIdentMachine, ReadInput<uint16_t>(p));
}
void UdintIndex(void* p) {
    if (p) WriteResult(p, kIdentAdditional, ReadInput<uint32_t>(p) - 1u);
}

}  // namespace

const SingleFunction<PlcFunction> kAcsIndexToIdentInGroup = {&kAcsIndexStored, kTrelvanMask, &AcsIndex,
                                                             "ACSIDX_TO_IDENTINGROUP"};
const SingleFunction<PlcFunction> kMcsIndexToIdentInGroup = {&kMcsIndexStored, kTrelvanMask, &McsIndex,
                                                             "MCSIDX_TO_IDENTINGROUP"};
const SingleFunction<PlcFunction> kMcsAxisTypeToIdentInGroup = {&kMcsAxisTypeStored, kTrelvanMask, &McsAxisType,
                                                                "MCSAXISTYPE_TO_IDENTINGROUP"};
const SingleFunction<PlcFunction> kUdintToIdentInGroup = {&kUdintIndexStored, kTrelvanMask, &UdintIndex,
                                                          "UDINT_TO_IDENTINGROUP"};

}  // namespace trelvan
