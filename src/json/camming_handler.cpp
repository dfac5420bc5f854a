/*
 * Answers two JSON requests on cam tables, one that reads and one that writes. HandleRequest picks
 * the path by name, and each section that needs a stored table fetches it by object id through a
 * Ref that lasts for that section. The read path writes its output straight into the JsonWriter
 * section by section, while the write path parses points from the request and passes them to the
 * table. Stored tables and the preview curve share one sampler, and both paths share one point
 * parser. Failures inside either path reach the caller as kHrJsonBadField.
 */
#include "json/camming_handler.h"

#include <bit>
#include <cmath>

#include "axis/cam/cam_table.h"
#include "json/json_handler_support.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/util/no_value.h"

namespace {

constexpr char kGetCamTable[] = "QD6.Camming.getCamTable";
constexpr char kSetCamTable[] = "QD6.Camming.setCamTable";
// The index is the number kept in CamPoint::FunctionType, for reading and writing alike, so the
// order is fixed: "Polynom5" is 3. The bound 12 in ReadJsonCamPoint and WritePointInfo must follow
// the length of this list.
constexpr const char* kFunctionTypes[] = {"Undefined",     "Linear",       "Polynom3",    "Polynom5",
                                          "Polynom7",      "Sinusoid",     "SinusoidCombi", "BestSinusoid",
                                          "ModSinusoid",   "HarmonicCombi", "AccTrapezoid", "CubicSpline"};
// The index is the continuity code, so "C2" is 2, which is also the default.
constexpr const char* kContinuities[] = {"C0", "C1", "C2", "C3"};
constexpr uint16_t kDefaultContinuity = 2;
constexpr uint64_t kPlainNaNBits = 0x7FF8000000000000ull;

// Stricter than a plain success test: 0 and 1 pass, but another positive code such as 2 counts as
// a failure.
bool TableCallOk(HRESULT hr) { return hr == 0 || hr == 1; }

// Holds one interface reference for a scope and releases it at the end. p stays null for a null
// server, oid 0 or a failed lookup, so users test it first. iid must be the id of T, because the
// void pointer is cast without a check. Copying is deleted since two owners would release the same
// reference twice.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref(IObjectServer* server, uint32_t oid, const Guid& iid) {
        void* out = nullptr;
        if (server && oid && Succeeded(server->GetObjectByOid(oid, iid, &out))) p = static_cast<T*>(out);
    }
    ~Ref() {
        if (p) p->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

void Double(JsonWriter& w, const char* key, double v) {
    JsonKey(w, key);
    WriteSpecialDouble(w, v);
}

// Samples of the curve from first to last master: the step is a hundredth
// of the range, the count bounded; a range that is not finite or falls
// gives none, one without width a single sample.
template <class Evaluate>
HRESULT WriteSamples(JsonWriter& w, double first, double last, Evaluate evaluate) {
    // Key and array are opened before the range is checked, so an unusable range shows as an empty
    // array, not a missing member.
    JsonKey(w, "dataPoints");
    w.StartArray();
    HRESULT hr = S_OK_;
    if (std::isfinite(first) && std::isfinite(last) && last >= first) {
        // For a range of 0 to 360 the step is 3.6, and k = 0 to 100 gives 101 samples with both
        // ends included.
        const double step = (last - first) / 100.0;
        for (uint32_t k = 0; k < kJsonCamSamples; ++k) {
            // Counted from the first master, never past the last: a sum of
            // steps would drift beyond the table's end by rounding.
            double x = first + k * step;
            // A last sample that rounding lifts slightly above the end is pulled back onto it
            // instead of being dropped.
            if (x > last + 1e-6) break;
            if (x > last) x = last;
            // Preset for each sample, so an output that evaluate leaves alone appears as no value
            // and not as the previous sample's number.
            double y = kNoValueMarker, v = kNoValueMarker, a = kNoValueMarker, j = kNoValueMarker;
            hr = evaluate(x, &y, &v, &a, &j);
            // Leaves before the object is opened, so a failed sample adds nothing and the array
            // below is still closed properly.
            if (!TableCallOk(hr)) break;
            w.StartObject();
            Double(w, "x", x);
            Double(w, "y", y);
            Double(w, "v", v);
            Double(w, "a", a);
            Double(w, "j", j);
            w.EndObject();
            if (step == 0.0) break;
        }
    }
    w.EndArray();
    return TableCallOk(hr) ? S_OK_ : kHrJsonBadField;
}

// A missing member means the default, but a member that is no string or names no known continuity
// is an error. An unknown "functionType", by contrast, falls back to 0.
HRESULT ReadContinuity(const JsonValue& data, uint16_t* code) {
    *code = kDefaultContinuity;
    const JsonValue* v = FindMember(data, "continuity");
    if (!v) return S_OK_;
    if (!v->IsString()) return kHrJsonBadField;
    for (uint16_t i = 0; i < 4; ++i) {
        if (JsonNameEquals(v->GetString(), v->GetStringLength(), kContinuities[i])) {
            *code = i;
            return S_OK_;
        }
    }
    return kHrJsonBadField;
}

// "pointsInfo" with "periodic" and "continuity", checked before anything is
// read; every object element a point with its inflection point.
HRESULT ReadPointList(const JsonValue& data, RtVector<CamPoint>& points, bool* periodic, uint16_t* continuity) {
    const JsonValue* list = FindMember(data, "pointsInfo");
    const JsonValue* p = FindMember(data, "periodic");
    if (!list || !list->IsArray() || (p && !p->IsBool())) return kHrJsonBadField;
    HRESULT hr = ReadContinuity(data, continuity);
    if (Failed(hr)) return hr;
    *periodic = p && p->IsTrue();
    for (const JsonValue& e : list->GetArray()) {
        // Elements that are not objects are skipped without an error and do not count towards the
        // limit.
        if (!e.IsObject()) continue;
        // Tested before the append: a list of exactly kJsonCamMaxPoints objects is accepted, and
        // one more fails the whole list.
        if (points.Count() >= kJsonCamMaxPoints) return kHrJsonBadField;
        CamPoint point = JsonCamPointPreset();
        hr = ReadJsonCamPoint(e, true, &point);
        if (Failed(hr)) return hr;
        points.PushBack(point);
    }
    return S_OK_;
}

HRESULT WriteMeta(JsonWriter& w, IObjectServer* server, uint32_t oid) {
    Ref<IServedObject> object(server, oid, kIidServedObject);
    if (!object.p) return kHrJsonBadField;
    char name[120] = {};
    if (Failed(object.p->GetObjectName(name, sizeof name))) return kHrJsonBadField;
    // Guarantees a terminator for the writer even if the name filled the buffer; at most 119
    // characters go out.
    name[sizeof name - 1] = '\0';
    JsonKey(w, "name");
    w.String(name);
    JsonKey(w, "oid");
    w.Uint(oid);
    return S_OK_;
}

// Clears info first, so valid stays 0 unless the table sets it. With checked false the result code
// is ignored and that flag alone decides.
bool ValidInfo(IJsonCamTable* table, CamTableInfo* info, bool checked) {
    *info = {0, {}, 0, kNoValueMarker, kNoValueMarker};
    const HRESULT hr = table->GetInfo(info);
    return (!checked || TableCallOk(hr)) && info->valid != 0;
}

void WritePointInfo(JsonWriter& w, const CamPoint& p) {
    w.StartObject();
    JsonKey(w, "functionType");
    // The unsigned cast lets one comparison cover both ends: -1 becomes 65535 and is written as
    // "Unknown value".
    const uint16_t type = static_cast<uint16_t>(p.FunctionType);
    w.String(type < 12 ? kFunctionTypes[type] : "Unknown value");
    const struct {
        const char* key;
        double value;
    } values[] = {{"x", p.MasterPosition},      {"y", p.SlavePosition}, {"dy", p.SlaveVelocity},
                  {"ddy", p.SlaveAcceleration}, {"dddy", p.SlaveJerk}};
    for (const auto& v : values) {
        JsonKey(w, v.key);
        WriteCamPointValue(w, v.value);
    }
    JsonKey(w, "ignore");
    w.Bool(p.Ignore != 0);
    Double(w, "inflectionPoint", p.SymmetryFactor);
    w.EndObject();
}

HRESULT WriteDataPoints(JsonWriter& w, IJsonCamTable* table) {
    CamTableInfo info;
    if (!ValidInfo(table, &info, true) || info.pointCount > kJsonCamMaxPoints) return kHrJsonBadField;
    RtVector<CamPoint> points;
    points.Reserve(info.pointCount);
    // GetPoints writes through Data(), so the elements must exist beforehand; Reserve only
    // provides capacity. An empty table skips that call, and its samples are still attempted.
    for (uint32_t i = 0; i < info.pointCount; ++i) points.PushBack(JsonCamPointPreset());
    if (info.pointCount && !TableCallOk(table->GetPoints(points.Data(), info.pointCount, 0, 0))) return kHrJsonBadField;
    HRESULT hr = WriteSamples(w, info.firstMaster, info.lastMaster, [&](double x, double* y, double* v, double* a,
                                                                        double* j) { return table->Evaluate(x, y, v, a, j); });
    if (Failed(hr)) return hr;
    JsonKey(w, "camTablePointsInfo");
    w.StartArray();
    for (size_t i = 0; i < points.Count(); ++i) WritePointInfo(w, points[i]);
    w.EndArray();
    return S_OK_;
}

// s must point to at least five values in the order of kKeys.
void WriteState(JsonWriter& w, const char* key, const double* s) {
    static constexpr const char* kKeys[] = {"x", "y", "dy", "ddy", "dddy"};
    JsonKey(w, key);
    w.StartObject();
    for (int i = 0; i < 5; ++i) Double(w, kKeys[i], s[i]);
    w.EndObject();
}

HRESULT WriteCharacteristics(JsonWriter& w, IJsonCamTable* table) {
    CamTableInfo info;
    if (!ValidInfo(table, &info, false)) return kHrJsonBadField;
    CamTableCharacteristics c{};
    c.scale = 1.0;
    // Start and end values that the table does not fill in are then reported as no value instead
    // of 0.
    for (int i = 0; i < 5; ++i) c.start[i] = c.end[i] = kNoValueMarker;
    // Called before the key is written, so a failure here leaves no half-open object behind.
    if (!TableCallOk(table->GetCharacteristics(1.0, &c))) return kHrJsonBadField;
    JsonKey(w, "camTableCharacteristics");
    w.StartObject();
    WriteState(w, "start", c.start);
    WriteState(w, "end", c.end);
    JsonKey(w, "numberOfPoints");
    w.Uint(c.pointCount);
    JsonKey(w, "valid");
    w.Bool(c.valid != 0);
    JsonKey(w, "periodic");
    w.Bool(c.periodic != 0);
    JsonKey(w, "continuity");
    w.String(c.continuity < 4 ? kContinuities[c.continuity] : "Unknown value");
    w.EndObject();
    return S_OK_;
}

HRESULT WritePreview(JsonWriter& w, const JsonValue& data) {
    RtVector<CamPoint> points;
    bool periodic = false;
    uint16_t continuity = kDefaultContinuity;
    HRESULT hr = ReadPointList(data, points, &periodic, &continuity);
    if (Failed(hr)) return hr;
    // A table of the request's own; its messages go nowhere.
    CamCurveBuffer* preview = MemNew<CamCurveBuffer>(nullptr);
    // points is declared before preview and outlives it, so the buffer passed in stays valid for
    // as long as the curve is used.
    hr = preview->Build(CamPointSet{points.Data(), static_cast<uint32_t>(points.Count())}, periodic, continuity);
    // The range and the samples are asked for only after a successful build; after a failed one no
    // "dataPoints" key is written.
    if (Succeeded(hr)) {
        double first = 0.0, last = 0.0;
        preview->FrontRange(&first, &last);
        hr = WriteSamples(w, first, last, [&](double x, double* y, double* v, double* a, double* j) {
            return preview->Evaluate(x, y, v, a, j);
        });
    }
    // Both outcomes of the build come through here, so an early return added above would leak the
    // curve.
    MemDelete(preview);
    return Failed(hr) ? kHrJsonBadField : S_OK_;
}

// The sections run in the order of this code, whatever their order in the request. A nonzero oid
// is required even when only the preview is asked for, though the preview does not use it.
HRESULT GetCamTable(JsonWriter& w, const JsonValue& data, IObjectServer* server) {
    uint32_t oid = 0;
    if (!data.IsObject() || !JsonU32(FindMember(data, "oid"), &oid) || oid == 0) return kHrJsonBadField;
    // A failing section ends the request; what came before stays written.
    if (JsonSwitch(data, "meta") && Failed(WriteMeta(w, server, oid))) return kHrJsonBadField;
    if (JsonSwitch(data, "dataPoints")) {
        Ref<IJsonCamTable> table(server, oid, kIidJsonCamTable);
        if (!table.p || Failed(WriteDataPoints(w, table.p))) return kHrJsonBadField;
    }
    if (JsonSwitch(data, "camTableCharacteristics")) {
        Ref<IJsonCamTable> table(server, oid, kIidJsonCamTable);
        if (!table.p || Failed(WriteCharacteristics(w, table.p))) return kHrJsonBadField;
    }
    if (JsonSwitch(data, "preview") && Failed(WritePreview(w, data))) return kHrJsonBadField;
    return S_OK_;
}

// Changes one stored point without reading it first: members absent from "pointInfo" are passed on
// as the preset's markers, not as the table's current values. "inflectionPoint" is not read here,
// so SymmetryFactor keeps its marker. The index counts from 0; with five points, 4 is the last one
// accepted.
HRESULT SetOnePoint(const JsonValue& point, IJsonCamTable* table) {
    uint32_t index = 0;
    if (!point.IsObject() || !JsonU32(FindMember(point, "pointIndex"), &index)) return kHrJsonBadField;
    CamPoint p = JsonCamPointPreset();
    const JsonValue* info = FindMember(point, "pointInfo");
    if (info && info->IsObject() && Failed(ReadJsonCamPoint(*info, false, &p))) return kHrJsonBadField;
    CamTableInfo tableInfo{0, {}, 0, kNoValueMarker, kNoValueMarker};
    // An index beyond the table is refused before the table is touched.
    if (!table || !TableCallOk(table->GetInfo(&tableInfo)) || index >= tableInfo.pointCount) return kHrJsonBadField;
    return TableCallOk(table->ModifyPoints(&p, 1, index)) ? S_OK_ : kHrJsonBadField;
}

// Applies "point" first and "pointsInfo" second, each optional, and succeeds without doing
// anything when both are absent. There is no rollback: if the list fails, the single point already
// changed stays changed. The table comes from the request's objectId, not from an "oid" member as
// in GetCamTable.
HRESULT SetCamTable(const JsonValue& data, uint32_t objectId, IObjectServer* server) {
    if (!data.IsObject()) return kHrJsonBadField;
    const JsonValue* point = FindMember(data, "point");
    if (point) {
        Ref<IJsonCamTable> table(server, objectId, kIidJsonCamTable);
        if (Failed(SetOnePoint(*point, table.p))) return kHrJsonBadField;
    }
    if (FindMember(data, "pointsInfo")) {
        RtVector<CamPoint> points;
        bool periodic = false;
        uint16_t continuity = kDefaultContinuity;
        // The whole list is parsed before the table is fetched, so a malformed entry cannot cause
        // a partial replacement.
        if (Failed(ReadPointList(data, points, &periodic, &continuity))) return kHrJsonBadField;
        Ref<IJsonCamTable> table(server, objectId, kIidJsonCamTable);
        if (!table.p ||
            !TableCallOk(table.p->SetPoints(points.Data(), static_cast<uint32_t>(points.Count()), periodic, continuity)))
            return kHrJsonBadField;
    }
    return S_OK_;
}

}  // namespace

// Markers instead of zeros keep an absent member distinct from a real 0. The two positions start
// as no value, the derivatives and the symmetry factor as ignore.
CamPoint JsonCamPointPreset() {
    CamPoint p{};
    p.FunctionType = 0;
    p.MasterPosition = kNoValueMarker;
    p.SlavePosition = kNoValueMarker;
    p.SlaveVelocity = kIgnoreMarker;
    p.SlaveAcceleration = kIgnoreMarker;
    p.SlaveJerk = kIgnoreMarker;
    p.SymmetryFactor = kIgnoreMarker;
    p.Ignore = 0;
    return p;
}

// Overwrites only what the object supplies, so the caller must pass a preset point. On failure the
// fields read so far remain changed; the callers here then discard the point.
HRESULT ReadJsonCamPoint(const JsonValue& object, bool inflection, CamPoint* point) {
    if (const JsonValue* type = FindMember(object, "functionType"); type && type->IsString()) {
        // A string that matches no name thus ends as "Undefined", while a missing or non-string
        // member leaves the caller's value alone.
        point->FunctionType = 0;
        for (int16_t i = 0; i < 12; ++i) {
            if (type->GetStringLength() == std::strlen(kFunctionTypes[i]) &&
                std::strcmp(type->GetString(), kFunctionTypes[i]) == 0)
                point->FunctionType = i;
        }
    }
    const struct {
        const char* key;
        double* value;
    } values[] = {{"x", &point->MasterPosition},      {"y", &point->SlavePosition}, {"dy", &point->SlaveVelocity},
                  {"ddy", &point->SlaveAcceleration}, {"dddy", &point->SlaveJerk}};
    for (const auto& v : values) {
        const HRESULT hr = ReadDoubleField(FindMember(object, v.key), *v.value, v.value);
        if (Failed(hr)) return hr;
    }
    if (const JsonValue* ignore = FindMember(object, "ignore"); ignore && ignore->IsBool())
        point->Ignore = ignore->IsTrue() ? 1 : 0;
    if (inflection) {
        if (const JsonValue* f = FindMember(object, "inflectionPoint"); f && f->IsNumber())
            point->SymmetryFactor = f->GetDouble();
    }
    return S_OK_;
}

void WriteCamPointValue(JsonWriter& w, double value) {
    // A NaN never equals anything with ==, itself included, so such patterns can be recognised
    // only by their bits. The second test in each branch catches the marker's PLC number.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const char* text = nullptr;
    if (bits == kIgnoreBits || value == kPlcIgnore) text = "#Ignore";
    else if (bits == kInvalidBits || value == kPlcInvalid) text = "#Invalid";
    else if (bits == kDefaultBits || value == kPlcDefault) text = "#Default";
    else if (bits == kMaximumBits || value == kPlcMaximum) text = "#Maximum";
    else if (bits == kPlainNaNBits) text = "NaN";
    // Marker texts take precedence over the finite test, otherwise a PLC number would go out as an
    // ordinary value. Infinities and other NaNs become null, as JSON has no number for them.
    if (text) w.String(text);
    else if (std::isfinite(value)) w.Double(value);
    else w.Null();
}

bool CCammingJsonHandler::MatchRequestName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kGetCamTable) || JsonNameEquals(name, length, kSetCamTable);
}

// The parse result is checked before name and data are used. A name that matches neither request
// returns S_OK_ with nothing written.
HRESULT CCammingJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) {
    if (Failed(request.result)) return request.result;
    const size_t length = std::strlen(request.name);
    if (JsonNameEquals(request.name, length, kGetCamTable)) return GetCamTable(w, *request.data, server);
    if (JsonNameEquals(request.name, length, kSetCamTable)) return SetCamTable(*request.data, request.objectId, server);
    return S_OK_;
}

// This handler recognises no command names or types, so the answer is the same not-built request
// for any input.
JsonCommandRequest CCammingJsonHandler::BuildCommand(const char*, size_t, const JsonValue&, uint32_t objectId) {
    return JsonNotBuilt(objectId);
}

// The header is not read, so the description is the same whatever is passed, null included.
void CCammingJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader*) {
    JsonKey(w, "commandType");
    w.String("Unknown");
}
