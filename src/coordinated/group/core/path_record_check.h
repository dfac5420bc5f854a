// The structural check of a MovePath record: every item inside the record,
// and in each move, blend, dwell, blocker and transform element its fields
// and lists inside the element. Nothing is handed over unless it passes.
#pragma once

#include <cstdint>

#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrPathRecordSize = Hr(0x98118FE3u);
inline constexpr HRESULT kHrPathElementBad = Hr(0x98118148u);
inline constexpr HRESULT kHrMovePathEmpty = Hr(0x9811814Cu);
inline constexpr HRESULT kHrBlendNotFollowed = Hr(0x9811819Cu);
inline constexpr HRESULT kHrTransformNotFound = Hr(0x9811071Au);

// `items`: the bytes after the record's 16-byte head.
HRESULT CheckPathRecord(const uint8_t* items, uint32_t bytes, uint32_t count);
