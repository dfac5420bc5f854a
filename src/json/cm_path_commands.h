// The path half of the group handler: MovePath and GeoLineAbsolute built
// from JSON, and the descriptions of the path command types.
#pragma once

#include <cstdint>

#include "json/json_request_core.h"

inline constexpr uint32_t kCmMovePathCapacity = 1024;
inline constexpr uint32_t kCmGeoLineCapacity = 256;
// At most this many elements of "path" are looked at.
inline constexpr uint32_t kCmMaxPathElements = 256;

inline constexpr HRESULT kHrCmNoEndPos = Hr(0x98118196u);
inline constexpr HRESULT kHrCmNoTransition = Hr(0x9811814Eu);
inline constexpr HRESULT kHrCmNoRoom = Hr(0x9811007Au);

// A transition mode a segment gives none of: None.
inline constexpr uint16_t kCmTransitionNone = 0x1000;

// A MovePath payload being built: its bytes, capacity and the next free byte
// (its total size).
struct CmPathBuffer {
    uint8_t* bytes;
    uint32_t capacity;
};

HRESULT AppendLine(const JsonValue& segment, CmPathBuffer& path);
HRESULT AppendCircle(const JsonValue& segment, CmPathBuffer& path);

JsonCommandRequest BuildMovePath(const JsonValue& data, uint32_t objectId);
JsonCommandRequest BuildGeoLine(const JsonValue& data, uint32_t objectId);

// Types 45, 103, 107, 109, 110, 111, after their "commandType"; `size` is the
// bytes that may be read, at most the payload's own size word.
void WritePathDescription(JsonWriter& w, const uint8_t* payload, uint32_t size);
