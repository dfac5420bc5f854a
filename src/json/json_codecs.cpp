#include "json/json_codecs.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include <rapidjson/memorystream.h>

#include "axis/requests/special_numbers.h"
#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr JsonNamed kDirections[] = {{"ShortestDistance", 0}, {"PositiveDirection", 1}, {"NegativeDirection", 2}};
constexpr JsonNamed kModuloModes[] = {{"Absolute", 0},
                                  {"ModuloPositiveDirection", 1},
                                  {"ModuloShortestDistance", 2},
                                  {"ModuloNegativeDirection", 3}};
constexpr JsonNamed kBufferModes[] = {{"mcAborting", 0},         {"Aborting", 0},         {"mcBuffered", 1},
                                  {"Buffered", 1},           {"mcBlendingLow", 18},   {"BlendingLow", 18},
                                  {"mcBlendingPrevious", 19}, {"BlendingPrevious", 19}, {"mcBlendingNext", 20},
                                  {"BlendingNext", 20},      {"mcBlendingHigh", 21},  {"BlendingHigh", 21}};

void Key(JsonWriter& w, const char* name) { w.Key(name, static_cast<rapidjson::SizeType>(std::strlen(name))); }

void ReadNamed(const JsonValue* member, uint16_t* code, HRESULT* result, bool (*read)(const JsonValue&, uint16_t*)) {
    uint16_t c = 0;
    if (!read(*member, &c)) {
        *result = kHrJsonBadField;
        return;
    }
    *code = c;
    *result = S_OK_;
}

}  // namespace

void JsonDocumentDelete::operator()(JsonDocument* doc) const { MemDelete(doc); }

bool JsonTextWithinBounds(const char* text, size_t length) {
    if (length > kJsonMaxTextBytes) return false;
    // Commas per open container: the elements beyond the first.
    uint32_t commas[kJsonMaxDepth + 1] = {};
    uint32_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (depth == kJsonMaxDepth) return false;
                commas[++depth] = 0;
                break;
            case ']':
            case '}':
                if (depth > 0) --depth;
                break;
            case ',':
                if (depth > 0 && ++commas[depth] >= kJsonMaxElements) return false;
                break;
            default: break;
        }
    }
    return true;
}

JsonDocumentPtr ParseJson(const char* text, size_t length) {
    if (!text) return nullptr;
    // A byte-order mark, or the start of one: each byte only after the one
    // before it, so a stray 0xBB or 0xBF stays and is refused.
    static constexpr unsigned char kMark[3] = {0xEF, 0xBB, 0xBF};
    size_t skip = 0;
    while (skip < 3 && skip < length && static_cast<unsigned char>(text[skip]) == kMark[skip]) ++skip;
    text += skip;
    length -= skip;
    if (!JsonTextWithinBounds(text, length)) return nullptr;
    JsonDocumentPtr doc(MemNew<JsonDocument>());
    // The bare memory stream: the parser's encoded stream would skip the
    // same bytes again.
    rapidjson::MemoryStream stream(text, length);
    doc->ParseStream<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                     rapidjson::kParseFullPrecisionFlag>(stream);
    if (doc->HasParseError()) return nullptr;
    return doc;
}

bool JsonNameEquals(const char* a, size_t aLength, const char* b) {
    const size_t bLength = std::strlen(b);
    if (aLength != bLength) return false;
    for (size_t i = 0; i < aLength; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

const JsonValue* FindMember(const JsonValue& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (m->name.IsString() && JsonNameEquals(m->name.GetString(), m->name.GetStringLength(), name))
            return &m->value;
    }
    return nullptr;
}

bool JsonU32(const JsonValue* value, uint32_t* out) {
    if (!value || !value->IsUint()) return false;
    *out = value->GetUint();
    return true;
}

HRESULT ArrayInt32Values(const JsonValue& array, int32_t* out, size_t capacity, size_t* count) {
    *count = 0;
    if (!array.IsArray()) return S_OK_;
    for (const JsonValue& e : array.GetArray()) {
        if (!e.IsInt() || *count >= capacity) return kHrJsonBadField;
        out[(*count)++] = e.GetInt();
    }
    return S_OK_;
}

HRESULT ReadDoubleField(const JsonValue* member, double defaultValue, double* out) {
    if (!member) {
        *out = defaultValue;
        return S_OK_;
    }
    if (member->IsNumber()) {
        *out = member->GetDouble();
        return S_OK_;
    }
    if (member->IsString()) {
        double v = 0.0;
        if (Failed(ParseSpecialNumber(&v, member->GetString(), member->GetStringLength()))) return kHrJsonBadField;
        *out = v;
        return S_OK_;
    }
    return kHrJsonBadField;
}

void WriteSpecialDouble(JsonWriter& w, double value) {
    if (std::isfinite(value)) {
        w.Double(value);
        return;
    }
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const char* text = "Invalid number";
    switch (bits) {
        case kIgnoreBits: text = "#Ignore"; break;
        case kDefaultBits: text = "#Default"; break;
        case kDefaultNegativeBits: text = "#DefaultNegative"; break;
        case kMaximumBits: text = "#Maximum"; break;
        case kMaximumNegativeBits: text = "#MaximumNegative"; break;
        case 0x7FF8000000000000ull: text = "#NaN"; break;
        case 0x7FF0000000000000ull: text = "#Infinity"; break;
        case 0xFFF0000000000000ull: text = "#NegativeInfinity"; break;
        default: break;
    }
    w.String(text);
}

int32_t CommandErrorId(HRESULT error) {
    if (error >= 0) return 0;
    const uint32_t e = static_cast<uint32_t>(error);
    if ((e >> 16) == 0x9811u) return static_cast<int32_t>(e & 0xFFFFu);
    return 0x4004;
}

void WriteCommandState(JsonWriter& w, HRESULT error, int32_t state) {
    static constexpr const char* kStates[] = {"Invalid", "Init", "Ready", "Active", "Done", "Aborted"};
    Key(w, "state");
    w.String(state >= -1 && state <= 4 ? kStates[state + 1] : kUnknownValueText);
    Key(w, "errorId");
    w.Int(CommandErrorId(error));
}

void WriteBufferMode(JsonWriter& w, uint16_t mode) {
    Key(w, "bufferMode");
    w.String(BufferModeText(mode));
}

HRESULT ReadBufferMode(const JsonValue* value, uint16_t* mode) {
    if (!value || !JsonCodeOf(kBufferModes, *value, mode)) return kHrJsonBadField;
    return S_OK_;
}

void ReadDirection(const JsonValue& data, uint16_t* direction, HRESULT* result) {
    if (Failed(*result)) return;
    const JsonValue* m = FindMember(data, "direction");
    if (!m) return;
    ReadNamed(m, direction, result, [](const JsonValue& v, uint16_t* c) { return JsonCodeOf(kDirections, v, c); });
}

void WriteDirection(JsonWriter& w, uint16_t direction) {
    Key(w, "direction");
    w.String(JsonTextOf(kDirections, direction));
}

void ReadModuloMode(const JsonValue& data, const char* name, uint16_t* mode, bool required, HRESULT* result) {
    if (Failed(*result)) return;
    const JsonValue* m = FindMember(data, name);
    if (!m) {
        if (required) *result = kHrJsonBadField;
        return;
    }
    ReadNamed(m, mode, result, [](const JsonValue& v, uint16_t* c) { return JsonCodeOf(kModuloModes, v, c); });
}

void WriteModuloMode(JsonWriter& w, const char* name, uint16_t mode) {
    Key(w, name);
    w.String(JsonTextOf(kModuloModes, mode));
}

void WriteDynLimit(JsonWriter& w, const char* name, const double limits[4]) {
    static constexpr const char* kKeys[] = {"velocity", "acceleration", "deceleration", "jerk"};
    Key(w, name);
    w.StartObject();
    for (int i = 0; i < 4; ++i) {
        Key(w, kKeys[i]);
        WriteSpecialDouble(w, limits[i]);
    }
    w.EndObject();
}

HRESULT ReadDynLimit(const JsonValue& object, double limits[4]) {
    HRESULT hr = ReadDoubleField(FindMember(object, "velocity"), kNoValueMarker, &limits[0]);
    if (Failed(hr)) return hr;
    return ReadAccelerationLimits(object, limits + 1);
}

HRESULT ReadAccelerationLimits(const JsonValue& object, double limits[3]) {
    static constexpr const char* kKeys[] = {"acceleration", "deceleration", "jerk"};
    for (int i = 0; i < 3; ++i) {
        const HRESULT hr = ReadDoubleField(FindMember(object, kKeys[i]), kDefaultMarker, &limits[i]);
        if (Failed(hr)) return hr;
    }
    return S_OK_;
}
