/*
 * Walks a byte block of parameter records and marks failure codes with a record's position. The
 * constructor takes the limits from the list header, and Next checks one record against them
 * before handing out a pointer into the block, so the block must outlive the records read from it.
 * A refused record leaves the index unmoved, so Position still names it.
 */
#include "runtime/component/init_parameter_list.h"

#include <cstring>

namespace {

constexpr uint32_t kOwnFamilyMask = 0xFFFFF000u;
constexpr uint32_t kOwnFamily = 0x98110000u;
constexpr uint32_t kMarkedRecords = 15;
constexpr uint32_t kMarkShift = 12;

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

InitParameterReader::InitParameterReader(const InitParameterList* list)
    : bytes_(reinterpret_cast<const uint8_t*>(list)) {
    if (!list) return;
    total_ = list->totalLength;
    count_ = list->recordCount;
    // A block shorter than its own header cannot be read at all.
    if (total_ < kInitListHeaderBytes) broken_ = true;
}

HRESULT InitParameterReader::Next(InitParameterRecord* record) {
    if (broken_) return kHrWrongSize;
    if (index_ >= count_) return S_NOTHING_DONE;
    if (offset_ + kInitRecordHeaderBytes > total_) {
        broken_ = true;
        return kHrWrongSize;
    }
    const uint8_t* head = bytes_ + offset_;
    const uint32_t length = ReadU32(head + 8);
    // The data must fit; the padding of the last record may be left out.
    if (offset_ + kInitRecordHeaderBytes + length > total_) {
        broken_ = true;
        return kHrWrongSize;
    }
    record->index = index_;
    record->flags = ReadU32(head);
    record->pid = ReadU32(head + 4);
    record->length = length;
    record->data = head + kInitRecordHeaderBytes;
    // The step includes padding: 5 data bytes take 12 + 8 = 20. When the last padding is left out,
    // offset_ ends beyond total_.
    offset_ += InitRecordSpan(length);
    ++index_;
    return S_OK_;
}

HRESULT MarkInitParameterFailure(HRESULT code, uint32_t index) {
    const uint32_t u = static_cast<uint32_t>(code);
    // The mask covers bits 12 to 15, so a marked code no longer matches and is not marked twice.
    // Index 2 turns 0x98110705 into 0x98113705; index 15 would carry into bit 16.
    if ((u & kOwnFamilyMask) != kOwnFamily || index >= kMarkedRecords) return code;
    return static_cast<HRESULT>(u | ((index + 1) << kMarkShift));
}
