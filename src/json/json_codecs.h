// Readers and writers the JSON request kinds and the command-group handlers
// share, over RapidJSON. Readers report the first failure; writers add one
// member to the object open in the answer writer and cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "pex/json/json_text.h"
#include "runtime/interfaces/result_codes.h"

// RapidJSON takes its memory from the module allocator: the leak check sees
// every byte, and a failure raises 0xE8910102.
using JsonModuleAllocator = PexJsonAllocator;

using JsonDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<JsonModuleAllocator>, JsonModuleAllocator>;
using JsonValue = JsonDocument::ValueType;
using JsonBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonModuleAllocator>;
using JsonWriter = rapidjson::Writer<JsonBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonModuleAllocator>;

struct JsonDocumentDelete {
    void operator()(JsonDocument* doc) const;
};
using JsonDocumentPtr = std::unique_ptr<JsonDocument, JsonDocumentDelete>;

inline constexpr HRESULT kHrJsonBadField = Hr(0x98118148u);
inline constexpr HRESULT kHrJsonNotJson = Hr(0x98110706u);

// Bounds of a request text: beyond any of them it is refused like a text
// that is not JSON.
inline constexpr size_t kJsonMaxTextBytes = size_t{1} << 20;
inline constexpr uint32_t kJsonMaxDepth = 32;
inline constexpr uint32_t kJsonMaxElements = 1024;

// Depth, element counts and length, checked before the parser runs so that
// no text drives it past them; false when a bound is broken.
bool JsonTextWithinBounds(const char* text, size_t length);

// Skips a leading UTF-8 byte-order mark; null when the text breaks a bound,
// is not one JSON text or is not valid UTF-8.
JsonDocumentPtr ParseJson(const char* text, size_t length);

// The first member whose name equals `name` over its whole length, ASCII
// letters compared without case; null when there is none or `object` is
// not an object.
const JsonValue* FindMember(const JsonValue& object, const char* name);
bool JsonNameEquals(const char* a, size_t aLength, const char* b);

// An unsigned 32-bit number (an integer of the JSON text, not 5.5 or "5").
bool JsonU32(const JsonValue* value, uint32_t* out);

// Each element that is a 32-bit integer; the first that is not stops it
// with kHrJsonBadField. Not an array: no elements.
HRESULT ArrayInt32Values(const JsonValue& array, int32_t* out, size_t capacity, size_t* count);

// An enumeration's text and code. A text is compared exactly; the first
// text of a code is the one written, "Unknown value" for a code without one.
struct JsonNamed {
    const char* text;
    uint16_t code;
};

template <size_t N>
bool JsonCodeOf(const JsonNamed (&table)[N], const JsonValue& v, uint16_t* code) {
    if (!v.IsString()) return false;
    for (const JsonNamed& n : table) {
        if (v.GetStringLength() == std::strlen(n.text) && std::memcmp(v.GetString(), n.text, v.GetStringLength()) == 0) {
            *code = n.code;
            return true;
        }
    }
    return false;
}

template <size_t N>
const char* JsonTextOf(const JsonNamed (&table)[N], uint32_t code) {
    for (const JsonNamed& n : table)
        if (n.code == code) return n.text;
    return "Unknown value";
}

HRESULT ReadDoubleField(const JsonValue* member, double defaultValue, double* out);
void WriteSpecialDouble(JsonWriter& w, double value);

void WriteCommandState(JsonWriter& w, HRESULT error, int32_t state);
int32_t CommandErrorId(HRESULT error);

void WriteBufferMode(JsonWriter& w, uint16_t mode);
HRESULT ReadBufferMode(const JsonValue* value, uint16_t* mode);
void ReadDirection(const JsonValue& data, uint16_t* direction, HRESULT* result);
void WriteDirection(JsonWriter& w, uint16_t direction);
void ReadModuloMode(const JsonValue& data, const char* name, uint16_t* mode, bool required, HRESULT* result);
void WriteModuloMode(JsonWriter& w, const char* name, uint16_t mode);

// velocity, acceleration, deceleration, jerk.
void WriteDynLimit(JsonWriter& w, const char* name, const double limits[4]);
HRESULT ReadDynLimit(const JsonValue& object, double limits[4]);
HRESULT ReadAccelerationLimits(const JsonValue& object, double limits[3]);
