#include "json/cm_path_commands.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "json/cm_handler.h"
#include "json/json_handler_support.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "runtime/util/no_value.h"

namespace {

struct CodeText {
    uint16_t code;
    const char* text;
};
constexpr CodeText kTransitionModes[] = {{0x1000, "None"},           {0x1001, "StartVelocity"},
                                         {0x1002, "ConstantVelocity"}, {0x1003, "CornerDistance"},
                                         {0x1004, "CornerDeviation"},  {0x100A, "CornerDistanceAdvanced"}};
constexpr CodeText kCircleModes[] = {{0, "Invalid"}, {0x2000, "Border"}, {0x2001, "Center"}, {0x2002, "Radius"}};
constexpr CodeText kPathChoices[] = {
    {0x3000, "Clockwise"}, {0x3001, "Counterclockwise"}, {0x3002, "ShortSegment"}, {0x3003, "LongSegment"}};

template <size_t N>
const char* TextOf(const CodeText (&table)[N], uint16_t code) {
    for (const CodeText& t : table)
        if (t.code == code) return t.text;
    return "Unknown value";
}

// An enumeration text, compared exactly; the circle's "Invalid" is no input.
template <size_t N>
HRESULT ReadCode(const JsonValue& data, const char* key, const CodeText (&table)[N], uint8_t* at) {
    const JsonValue* v = FindMember(data, key);
    if (!v) return S_OK_;
    if (!v->IsString()) return kHrJsonBadField;
    for (const CodeText& t : table)
        if (t.code != 0 && v->GetStringLength() == std::strlen(t.text) && std::strcmp(v->GetString(), t.text) == 0) {
            std::memcpy(at, &t.code, 2);
            return S_OK_;
        }
    return kHrJsonBadField;
}

HRESULT ReadFlag(const JsonValue& data, const char* key, uint8_t* at) {
    const JsonValue* v = FindMember(data, key);
    if (!v) return S_OK_;
    if (!v->IsBool()) return kHrJsonBadField;
    *at = v->IsTrue() ? 1 : 0;
    return S_OK_;
}

HRESULT ReadInvokeId(const JsonValue& data, uint8_t* at) {
    const JsonValue* v = FindMember(data, "invokeId");
    if (!v) return S_OK_;
    uint32_t id = 0;
    if (!JsonU32(v, &id)) return kHrJsonBadField;
    std::memcpy(at, &id, 4);
    return S_OK_;
}

HRESULT ReadBuffer(const JsonValue& data, uint8_t* at) {
    const JsonValue* v = FindMember(data, "bufferMode");
    if (!v) return S_OK_;
    uint16_t mode = 0;
    const HRESULT hr = ReadBufferMode(v, &mode);
    if (Succeeded(hr)) std::memcpy(at, &mode, 2);
    return hr;
}

HRESULT ReadLimits(const JsonValue& data, uint8_t* at) {
    const JsonValue* v = FindMember(data, "dynLimit");
    if (!v) return S_OK_;
    if (!v->IsObject()) return kHrJsonBadField;
    double limits[4] = {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
    std::memcpy(limits, at, sizeof limits);
    const HRESULT hr = ReadDynLimit(*v, limits);
    if (Succeeded(hr)) std::memcpy(at, limits, sizeof limits);
    return hr;
}

// A non-empty array of numbers: its length, or the code when absent, empty
// or not an array; an element that is not a number is a bad field.
HRESULT Coordinates(const JsonValue& data, const char* key, HRESULT missing, const JsonValue** out, uint32_t* n) {
    const JsonValue* v = FindMember(data, key);
    if (!v || !v->IsArray() || v->Empty()) return missing;
    for (const JsonValue& e : v->GetArray())
        if (!e.IsNumber()) return kHrJsonBadField;
    *out = v;
    *n = v->Size();
    return S_OK_;
}

void PutCount(uint8_t* sub, uint32_t at, uint32_t count, uint32_t offset) {
    std::memcpy(sub + at, &count, 4);
    std::memcpy(sub + at + 4, &offset, 4);
}

void PutValues(uint8_t* sub, uint32_t offset, const JsonValue& array) {
    uint32_t i = 0;
    for (const JsonValue& e : array.GetArray()) {
        const double d = e.GetDouble();
        std::memcpy(sub + offset + 8 * i++, &d, 8);
    }
}

uint32_t TotalSize(const CmPathBuffer& path) { return JsonRecordAt<uint32_t>(path.bytes, 4); }

// Room for `size` more bytes: the new sub-command counted in the header.
uint8_t* Reserve(CmPathBuffer& path, uint32_t type, uint32_t size) {
    const uint32_t total = TotalSize(path);
    if (total > path.capacity || path.capacity - total < size) return nullptr;
    uint8_t* sub = path.bytes + total;
    std::memset(sub, 0, size);
    const uint32_t count = JsonRecordAt<uint32_t>(path.bytes, 8) + 1, grown = total + size;
    std::memcpy(path.bytes + 4, &grown, 4);
    std::memcpy(path.bytes + 8, &count, 4);
    std::memcpy(sub, &type, 4);
    std::memcpy(sub + 4, &size, 4);
    return sub;
}

// The common head's defaults and its optional members up to the limits.
void PresetHead(uint8_t* sub) {
    for (int i = 0; i < 4; ++i) std::memcpy(sub + 16 + 8 * i, &kDefaultMarker, 8);
    std::memcpy(sub + 50, &kCmTransitionNone, 2);
}

HRESULT ReadHeadFlags(const JsonValue& s, uint8_t* sub) {
    HRESULT hr = ReadCode(s, "transitionMode", kTransitionModes, sub + 50);
    if (Succeeded(hr)) hr = ReadFlag(s, "targetPosIsAcs", sub + 12);
    if (Succeeded(hr)) hr = ReadFlag(s, "pathInAcs", sub + 13);
    return hr;
}

HRESULT ReadHeadTail(const JsonValue& s, uint8_t* sub) {
    HRESULT hr = ReadLimits(s, sub + 16);
    if (Succeeded(hr)) hr = ReadBuffer(s, sub + 48);
    if (Succeeded(hr)) hr = ReadInvokeId(s, sub + 8);
    return hr;
}

HRESULT AppendDwell(const JsonValue& s, CmPathBuffer& path) {
    uint8_t* sub = Reserve(path, kCmDwellTime, 32);
    if (!sub) return kHrCmNoRoom;
    double dwell = 0.0;
    HRESULT hr = ReadDoubleField(FindMember(s, "dwellTime"), 0.0, &dwell);
    if (Failed(hr)) return hr;
    std::memcpy(sub + 16, &dwell, 8);
    hr = ReadBuffer(s, sub + 24);
    if (Succeeded(hr)) hr = ReadInvokeId(s, sub + 8);
    return hr;
}

uint8_t* NewPath(uint32_t capacity) {
    auto* bytes = static_cast<uint8_t*>(MemAllocOrRaise(capacity));
    std::memset(bytes, 0, capacity);
    const uint32_t head[2] = {kCmMovePath, 16};
    std::memcpy(bytes, head, 8);
    return bytes;
}

struct PathHead {
    McCommandHeader head;
};

JsonCommandRequest Finish(uint8_t* bytes, HRESULT hr, uint32_t objectId) {
    return JsonBuilt(reinterpret_cast<PathHead*>(bytes), hr, objectId, 1, 8);
}

// ---- descriptions ---------------------------------------------------------

void Uint(JsonWriter& w, const char* key, uint32_t v) {
    JsonKey(w, key);
    w.Uint(v);
}

// `n` doubles at `offset`, only when they lie inside `size`.
void Values(JsonWriter& w, const char* key, const uint8_t* p, uint32_t size, uint32_t n, uint32_t offset) {
    JsonKey(w, key);
    w.StartArray();
    if (offset >= 8 && offset <= size && n <= (size - offset) / 8)
        for (uint32_t i = 0; i < n; ++i) WriteSpecialDouble(w, JsonRecordAt<double>(p, offset + 8 * i));
    w.EndArray();
}

const char* ConstraintTypeText(int32_t kind) {
    static constexpr const char* kTexts[] = {"Container", "Coordinates", "PathXY", "PathXYZ", "CartesianXY",
                                             "CartesianXYZ"};
    return kind >= 1 && kind <= 6 ? kTexts[kind - 1] : "Unknown";
}

// The descriptor's kind, when the factory takes it; its members are not
// described.
void Constraints(JsonWriter& w, const uint8_t* p, uint32_t size) {
    const uint32_t at = JsonRecordAt<uint32_t>(p, 52);
    JsonKey(w, "dynamicConstraints");
    w.StartObject();
    if (at >= 64 && at < size) {
        const DynLimitResult made = CreateDynLimit(p + at, size - at);
        if (Succeeded(made.hr) && made.limit) {
            JsonKey(w, "constraintType");
            w.String(ConstraintTypeText(made.limit->GetKind()));
        }
    }
    w.EndObject();
}

void DescribeMoving(JsonWriter& w, const uint8_t* p, uint32_t size, uint32_t type) {
    if (size < 64) return;
    Uint(w, "invokeId", JsonRecordAt<uint32_t>(p, 8));
    double limits[4];
    std::memcpy(limits, p + 16, sizeof limits);
    WriteDynLimit(w, "dynLimit", limits);
    WriteBufferMode(w, JsonRecordAt<uint16_t>(p, 48));
    JsonKey(w, "transitionMode");
    w.String(TextOf(kTransitionModes, JsonRecordAt<uint16_t>(p, 50)));
    Values(w, "transitionParameters", p, size, JsonRecordAt<uint32_t>(p, 56), JsonRecordAt<uint32_t>(p, 60));
    Constraints(w, p, size);
    if (type == kCmMoveLinear && size >= 72) {
        Values(w, "endPosition", p, size, JsonRecordAt<uint32_t>(p, 64), JsonRecordAt<uint32_t>(p, 68));
    } else if (type == kCmMoveCircular && size >= 88) {
        JsonKey(w, "circleMode");
        w.String(TextOf(kCircleModes, JsonRecordAt<uint16_t>(p, 64)));
        JsonKey(w, "pathChoice");
        w.String(TextOf(kPathChoices, JsonRecordAt<uint16_t>(p, 66)));
        Values(w, "endPosition", p, size, JsonRecordAt<uint32_t>(p, 68), JsonRecordAt<uint32_t>(p, 72));
        Values(w, "auxPoint", p, size, JsonRecordAt<uint32_t>(p, 76), JsonRecordAt<uint32_t>(p, 80));
    }
}

const char* SubTypeText(uint32_t type) {
    switch (type) {
        case kCmDwellTime: return "DwellTime";
        case kCmBlocker: return "Blocker";
        case kCmMoveLinear: return "MoveLinearAbsolute";
        case kCmMoveCircular: return "MoveCircularAbsolute";
        case kCmMoveBlending: return "MoveBlending";
        case kCmSetCoordinateTransform: return "SetCoordinateTransformation";
        case kCmMovePath: return "MovePath";
        default: return nullptr;
    }
}

// The walk holds every sub-command inside the total size; a nested MovePath
// is named only.
void DescribePath(JsonWriter& w, const uint8_t* p, uint32_t size) {
    if (size < 16) return;
    Uint(w, "subCommandCount", JsonRecordAt<uint32_t>(p, 8));
    JsonKey(w, "subCommands");
    w.StartArray();
    uint32_t at = 16;
    while (at <= size && size - at >= 8) {
        const uint32_t type = JsonRecordAt<uint32_t>(p, at), sub = JsonRecordAt<uint32_t>(p, at + 4);
        if (sub < 8 || sub > size - at) break;
        w.StartObject();
        JsonKey(w, "commandType");
        const char* text = SubTypeText(type);
        w.String(text ? text : "Unknown");
        if (type == kCmSetCoordinateTransform) {
            if (sub >= 12) Uint(w, "coordinateTransformationOid", JsonRecordAt<uint32_t>(p, at + 8));
        } else if (text && type != kCmMovePath) {
            WritePathDescription(w, p + at, sub);
        }
        w.EndObject();
        at += sub;
    }
    w.EndArray();
}

}  // namespace

HRESULT AppendLine(const JsonValue& s, CmPathBuffer& path) {
    const JsonValue *end = nullptr, *transition = nullptr;
    uint32_t nE = 0, nT = 0;
    HRESULT hr = Coordinates(s, "endPos", kHrCmNoEndPos, &end, &nE);
    if (Succeeded(hr)) hr = Coordinates(s, "transition", kHrCmNoTransition, &transition, &nT);
    if (Failed(hr)) return hr;
    if (nE + nT > path.capacity / 8) return kHrCmNoRoom;
    uint8_t* sub = Reserve(path, kCmMoveLinear, 72 + 8 * (nE + nT));
    if (!sub) return kHrCmNoRoom;
    PresetHead(sub);
    PutCount(sub, 56, nT, 72 + 8 * nE);
    PutCount(sub, 64, nE, 72);
    PutValues(sub, 72, *end);
    PutValues(sub, 72 + 8 * nE, *transition);
    hr = ReadHeadFlags(s, sub);
    if (Succeeded(hr)) hr = ReadHeadTail(s, sub);
    return hr;
}

HRESULT AppendCircle(const JsonValue& s, CmPathBuffer& path) {
    const JsonValue *end = nullptr, *aux = nullptr, *transition = nullptr;
    uint32_t nE = 0, nA = 0, nT = 0;
    HRESULT hr = Coordinates(s, "endPos", kHrCmNoEndPos, &end, &nE);
    if (Succeeded(hr)) hr = Coordinates(s, "auxPoint", kHrCmNoEndPos, &aux, &nA);
    if (Succeeded(hr)) hr = Coordinates(s, "transition", kHrCmNoTransition, &transition, &nT);
    if (Failed(hr)) return hr;
    if (nE + nA + nT > path.capacity / 8) return kHrCmNoRoom;
    uint8_t* sub = Reserve(path, kCmMoveCircular, 88 + 8 * (nE + nA + nT));
    if (!sub) return kHrCmNoRoom;
    PresetHead(sub);
    PutCount(sub, 56, nT, 88 + 8 * (nE + nA));
    PutCount(sub, 68, nE, 88);
    PutCount(sub, 76, nA, 88 + 8 * nE);
    PutValues(sub, 88, *end);
    PutValues(sub, 88 + 8 * nE, *aux);
    PutValues(sub, 88 + 8 * (nE + nA), *transition);
    hr = ReadHeadFlags(s, sub);
    if (Succeeded(hr)) hr = ReadCode(s, "circleMode", kCircleModes, sub + 64);
    if (Succeeded(hr)) hr = ReadCode(s, "pathChoice", kPathChoices, sub + 66);
    if (Succeeded(hr)) hr = ReadHeadTail(s, sub);
    return hr;
}

JsonCommandRequest BuildMovePath(const JsonValue& data, uint32_t objectId) {
    const JsonValue* list = FindMember(data, "path");
    if (!list || !list->IsArray() || list->Empty() || list->Size() > kCmMaxPathElements)
        return JsonNotBuilt(objectId);
    CmPathBuffer path{NewPath(kCmMovePathCapacity), kCmMovePathCapacity};
    HRESULT hr = S_OK_;
    for (const JsonValue& e : list->GetArray()) {
        if (!e.IsObject()) continue;
        const JsonValue* segment = FindMember(e, "pathSegment");
        if (!segment) continue;
        if (!segment->IsString()) {
            hr = kHrJsonBadField;
            break;
        }
        const char* name = segment->GetString();
        const size_t length = segment->GetStringLength();
        if (JsonNameEquals(name, length, "MoveLinearAbsolute")) hr = AppendLine(e, path);
        else if (JsonNameEquals(name, length, "MoveCircularAbsolute")) hr = AppendCircle(e, path);
        else if (JsonNameEquals(name, length, "DwellTime")) hr = AppendDwell(e, path);
        if (Failed(hr)) break;
    }
    return Finish(path.bytes, hr, objectId);
}

JsonCommandRequest BuildGeoLine(const JsonValue& data, uint32_t objectId) {
    CmPathBuffer path{NewPath(kCmGeoLineCapacity), kCmGeoLineCapacity};
    const HRESULT hr = data.IsObject() ? AppendLine(data, path) : kHrJsonBadField;
    return Finish(path.bytes, hr, objectId);
}

void WritePathDescription(JsonWriter& w, const uint8_t* p, uint32_t size) {
    const uint32_t type = JsonRecordAt<uint32_t>(p, 0);
    switch (type) {
        case kCmMovePath: DescribePath(w, p, size); return;
        case kCmDwellTime:
            if (size < 32) return;
            Uint(w, "invokeId", JsonRecordAt<uint32_t>(p, 8));
            WriteBufferMode(w, JsonRecordAt<uint16_t>(p, 24));
            JsonRecordDouble(w, "dwellTime", p, 16);
            return;
        case kCmBlocker:
            if (size < 20) return;
            Uint(w, "invokeId", JsonRecordAt<uint32_t>(p, 8));
            WriteBufferMode(w, JsonRecordAt<uint16_t>(p, 18));
            Uint(w, "blockerId", JsonRecordAt<uint32_t>(p, 12));
            JsonKey(w, "mode");
            w.String(p[16] == 0 ? "ReleaseBlocker" : "AddBlocker");
            return;
        case kCmMoveLinear:
        case kCmMoveCircular:
        case kCmMoveBlending: DescribeMoving(w, p, size, type); return;
        default: return;
    }
}
