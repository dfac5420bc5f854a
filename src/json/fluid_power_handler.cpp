#include "json/fluid_power_handler.h"

#include <cmath>

#include "json/json_handler_support.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/util/no_value.h"

namespace {

constexpr char kGetValveCurve[] = "QD6.FluidPower.getValveCurve";
constexpr char kSetValveCurve[] = "QD6.FluidPower.setValveCurve";
constexpr char kValveIdentification[] = "QD6.FluidPower.ValveIdentification";
constexpr char kValveCurveFileAccess[] = "QD6.FluidPower.ValveCurveFileAccess";
constexpr double kCurveEndBand = 0.999999999999;
constexpr const char* kStrategies[] = {"Default",        "Decompress",     "CopyToPositive",
                                       "CopyToNegative", "LinearPositive", "LinearNegative"};

bool CurveCallOk(HRESULT hr) { return hr == 0 || hr == 1; }

// Points in a buffer of module memory, each preset to no value.
struct PointBuffer {
    ValveCurvePair* points = nullptr;
    uint32_t count = 0;
    explicit PointBuffer(uint32_t n) : count(n) {
        if (!n) return;
        points = static_cast<ValveCurvePair*>(MemAllocOrRaise(sizeof(ValveCurvePair) * n));
        for (uint32_t i = 0; i < n; ++i) points[i] = {kNoValueMarker, kNoValueMarker};
    }
    ~PointBuffer() { MemFree(points); }
    PointBuffer(const PointBuffer&) = delete;
    PointBuffer& operator=(const PointBuffer&) = delete;
};

struct CurveRef {
    IValveCharacteristicCurve* curve = nullptr;
    CurveRef(IObjectServer* server, uint32_t oid) {
        void* p = nullptr;
        if (server && oid && Succeeded(server->GetObjectByOid(oid, kIidValveCharacteristicCurve, &p)))
            curve = static_cast<IValveCharacteristicCurve*>(p);
    }
    ~CurveRef() {
        if (curve) curve->Release();
    }
    CurveRef(const CurveRef&) = delete;
    CurveRef& operator=(const CurveRef&) = delete;
};

void WritePoint(JsonWriter& w, double spool, double velocity, bool extrapolated) {
    w.StartObject();
    JsonKey(w, "spoolPosition");
    WriteSpecialDouble(w, spool);
    JsonKey(w, "velocity");
    WriteSpecialDouble(w, velocity);
    JsonKey(w, "isExtrapolated");
    w.Bool(extrapolated);
    w.EndObject();
}

// The object elements of "points" in order (others skipped); a point value
// of another type or an unknown text fails, and so does a list longer than
// a curve holds.
HRESULT ReadPoints(const JsonValue& array, RtVector<ValveCurvePair>& out) {
    out.Clear();
    for (const JsonValue& e : array.GetArray()) {
        if (!e.IsObject()) continue;
        if (out.Count() >= kJsonValveCurveMaxPoints) return kHrJsonBadField;
        ValveCurvePair p{kNoValueMarker, kNoValueMarker};
        HRESULT hr = ReadDoubleField(FindMember(e, "spoolPosition"), kNoValueMarker, &p.linear);
        if (Succeeded(hr)) hr = ReadDoubleField(FindMember(e, "velocity"), kNoValueMarker, &p.nonlinear);
        if (Failed(hr)) return hr;
        out.PushBack(p);
    }
    return S_OK_;
}

// Count, then the points; the count is 0 when the curve cannot tell, and
// a count beyond what a curve holds is refused.
HRESULT ReadCurve(IValveCharacteristicCurve* curve, uint32_t* count, PointBuffer** points) {
    *count = 0;
    uint32_t n = 0;
    if (!CurveCallOk(curve->GetPointCount(&n))) n = 0;
    if (n > kJsonValveCurveMaxPoints) return kHrJsonBadField;
    *points = MemNew<PointBuffer>(n);
    if (n && !CurveCallOk(curve->GetPoints((*points)->points, n))) return kHrJsonBadField;
    *count = n;
    return S_OK_;
}

HRESULT WriteStoredCurve(JsonWriter& w, IValveCharacteristicCurve* curve, bool extrapolate) {
    uint32_t n = 0;
    PointBuffer* buffer = nullptr;
    HRESULT hr = ReadCurve(curve, &n, &buffer);
    if (Failed(hr)) {
        MemDelete(buffer);
        return hr;
    }
    const ValveCurvePair* p = buffer->points;
    JsonKey(w, "valveCharacteristicPoints");
    w.StartArray();
    // No ends are added to a curve without points.
    if (extrapolate && n && p[0].linear > -kCurveEndBand) {
        double v = kNoValueMarker;
        if (!CurveCallOk(curve->GetVelocityAt(&v, -1.0))) hr = kHrJsonBadField;
        else WritePoint(w, -1.0, v, true);
    }
    for (uint32_t i = 0; Succeeded(hr) && i < n; ++i) WritePoint(w, p[i].linear, p[i].nonlinear, false);
    if (Succeeded(hr) && extrapolate && n && p[n - 1].linear < kCurveEndBand) {
        double v = kNoValueMarker;
        if (!CurveCallOk(curve->GetVelocityAt(&v, 1.0))) hr = kHrJsonBadField;
        else WritePoint(w, 1.0, v, true);
    }
    w.EndArray();
    MemDelete(buffer);
    return hr;
}

// The points through a model of the request's own; no object is touched.
HRESULT WritePreview(JsonWriter& w, const JsonValue& array) {
    RtVector<ValveCurvePair> points;
    HRESULT hr = ReadPoints(array, points);
    if (Failed(hr)) return hr;
    ValveCurveTable* model = MakeValveCurveTable();
    const ValveCurveResult loaded = LoadValveCurvePoints(*model, points.Data(), static_cast<uint32_t>(points.Count()));
    if (!loaded.ok) {
        FreeValveCurveTable(model);
        return kHrJsonBadField;
    }
    CollectValveCurvePoints(*model, points);
    const size_t n = points.Count();
    JsonKey(w, "valveCharacteristicPoints");
    w.StartArray();
    if (n && points[0].linear > -1.0) WritePoint(w, -1.0, EvaluateValveCurve(*model, -1.0), true);
    for (size_t i = 0; i < n; ++i) WritePoint(w, points[i].linear, points[i].nonlinear, false);
    if (n && points[n - 1].linear < 1.0) WritePoint(w, 1.0, EvaluateValveCurve(*model, 1.0), true);
    w.EndArray();
    FreeValveCurveTable(model);
    return S_OK_;
}

HRESULT GetValveCurve(JsonWriter& w, const JsonValue& data, IObjectServer* server) {
    uint32_t oid = 0;
    if (!data.IsObject() || !JsonU32(FindMember(data, "oid"), &oid) || oid == 0) return kHrJsonBadField;
    if (JsonSwitch(data, "dataPoints")) {
        CurveRef ref(server, oid);
        if (!ref.curve) return kHrJsonBadField;
        const HRESULT hr = WriteStoredCurve(w, ref.curve, JsonSwitch(data, "fetchExtrapolatedPoints"));
        if (Failed(hr)) return hr;
    }
    const JsonValue* points = FindMember(data, "points");
    if (JsonSwitch(data, "preview") && points && points->IsArray()) return WritePreview(w, *points);
    return S_OK_;
}

HRESULT SetValveCurve(JsonWriter& w, const JsonValue& data, uint32_t objectId, IObjectServer* server) {
    if (!data.IsObject()) return kHrJsonBadField;
    const JsonValue* array = FindMember(data, "points");
    if (!array || !array->IsArray()) return S_OK_;
    RtVector<ValveCurvePair> points;
    if (Failed(ReadPoints(*array, points))) return kHrJsonBadField;
    CurveRef ref(server, objectId);
    if (!ref.curve || !CurveCallOk(ref.curve->SetPoints(points.Data(), static_cast<uint32_t>(points.Count()))))
        return kHrJsonBadField;
    // The curve as it holds the points now.
    return Failed(WriteStoredCurve(w, ref.curve, false)) ? kHrJsonBadField : S_OK_;
}

HRESULT RequiredDouble(const JsonValue& data, const char* key, double* out) {
    const JsonValue* v = FindMember(data, key);
    if (!v) return kHrJsonBadField;
    return ReadDoubleField(v, kNoValueMarker, out);
}

template <size_t N>
bool ExactCode(const JsonValue* v, const char* const (&texts)[N], uint16_t* code) {
    if (!v || !v->IsString()) return false;
    for (size_t i = 0; i < N; ++i) {
        if (v->GetStringLength() == std::strlen(texts[i]) && std::strcmp(v->GetString(), texts[i]) == 0) {
            *code = static_cast<uint16_t>(i);
            return true;
        }
    }
    return false;
}

HRESULT ReadIdentification(const JsonValue& data, JsonValveIdentCommand& c) {
    if (!data.IsObject()) return kHrJsonBadField;
    ValveIdentificationPayload& p = c.p;
    // Bytes 16 to 111 of the command hold no value until they are read.
    auto* bytes = reinterpret_cast<uint8_t*>(&c);
    for (size_t at = 16; at < 112; at += 8) std::memcpy(bytes + at, &kNoValueMarker, 8);
    for (int i = 0; i < 3; ++i) p.dynLimit[i] = kDefaultMarker;
    std::memcpy(&p.raw88, &kMaximumMarker, 8);
    std::memcpy(&p.raw96, &kDefaultMarker, 8);
    p.b104 = 0;
    std::memcpy(&p.raw152, &kNoValueMarker, 8);
    if (!JsonU32(FindMember(data, "axisOid"), &p.axisOid)) return kHrJsonBadField;
    HRESULT hr = RequiredDouble(data, "outputStepsize", &p.outputStepsize);
    if (Succeeded(hr)) hr = RequiredDouble(data, "positionLimitPositive", &p.positionLimitPositive);
    if (Succeeded(hr)) hr = RequiredDouble(data, "positionLimitNegative", &p.positionLimitNegative);
    if (Succeeded(hr) && !ExactCode(FindMember(data, "strategy"), kStrategies, &p.strategy)) hr = kHrJsonBadField;
    if (Succeeded(hr)) hr = RequiredDouble(data, "minDeltaPosition", &p.minDeltaPosition);
    if (Succeeded(hr)) hr = RequiredDouble(data, "recoveryTime", &p.recoveryTime);
    if (Succeeded(hr)) hr = RequiredDouble(data, "settlingTime", &p.settlingTime);
    if (Failed(hr)) return hr;
    if (const JsonValue* limits = FindMember(data, "dynLimit")) {
        if (!limits->IsObject()) return kHrJsonBadField;
        hr = ReadAccelerationLimits(*limits, p.dynLimit);
        if (Failed(hr)) return hr;
    }
    return RequiredDouble(data, "outputLimit", &p.outputLimit);
}

HRESULT ReadFileAccess(const JsonValue& data, JsonValveFileCommand& c) {
    static constexpr const char* kOperations[] = {"Read", "Write"};
    if (!data.IsObject() || !JsonU32(FindMember(data, "axisOid"), &c.p.axisOid)) return kHrJsonBadField;
    uint16_t operation = 0;
    if (!ExactCode(FindMember(data, "operation"), kOperations, &operation)) return kHrJsonBadField;
    c.p.operation = operation;
    const JsonValue* path = FindMember(data, "filePath");
    if (!path || !path->IsString()) return kHrJsonBadField;
    // At most 255 characters and the terminator; the store confines the path.
    const size_t n = path->GetStringLength() < 255 ? path->GetStringLength() : 255;
    std::memcpy(c.p.filePath, path->GetString(), n);
    c.p.filePath[n] = '\0';
    return S_OK_;
}

void Double(JsonWriter& w, const char* key, double v) {
    JsonKey(w, key);
    WriteSpecialDouble(w, v);
}

}  // namespace

bool CFluidPowerJsonHandler::MatchRequestName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kGetValveCurve) || JsonNameEquals(name, length, kSetValveCurve);
}

bool CFluidPowerJsonHandler::IsKnownCommandType(const McCommandHeader* data) {
    return data && (data->type == kJsonValveIdentification || data->type == kJsonValveCurveFileAccess);
}

bool CFluidPowerJsonHandler::MatchCommandName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kValveIdentification) || JsonNameEquals(name, length, kValveCurveFileAccess);
}

HRESULT CFluidPowerJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) {
    if (Failed(request.result)) return request.result;
    const size_t length = std::strlen(request.name);
    if (JsonNameEquals(request.name, length, kGetValveCurve)) return GetValveCurve(w, *request.data, server);
    if (JsonNameEquals(request.name, length, kSetValveCurve))
        return SetValveCurve(w, *request.data, request.objectId, server);
    return S_OK_;
}

JsonCommandRequest CFluidPowerJsonHandler::BuildCommand(const char* name, size_t length, const JsonValue& data,
                                                        uint32_t objectId) {
    if (JsonNameEquals(name, length, kValveIdentification)) {
        auto* c = NewJsonPayload<JsonValveIdentCommand>(kJsonValveIdentification);
        return JsonBuilt(c, ReadIdentification(data, *c), objectId, 0x108, 12, 3, 8);
    }
    if (JsonNameEquals(name, length, kValveCurveFileAccess)) {
        auto* c = NewJsonPayload<JsonValveFileCommand>(kJsonValveCurveFileAccess);
        return JsonBuilt(c, ReadFileAccess(data, *c), objectId, 1, 8);
    }
    return JsonNotBuilt(objectId);
}

void CFluidPowerJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    JsonKey(w, "commandType");
    if (data && data->type == kJsonValveIdentification && data->size >= sizeof(JsonValveIdentCommand)) {
        JsonValveIdentCommand c;
        std::memcpy(&c, data, sizeof c);
        w.String("ValveIdent");
        JsonKey(w, "axisOid");
        w.Uint(c.p.axisOid);
        Double(w, "outputStepsize", c.p.outputStepsize);
        Double(w, "positionLimitPositive", c.p.positionLimitPositive);
        Double(w, "positionLimitNegative", c.p.positionLimitNegative);
        JsonKey(w, "strategy");
        w.String(c.p.strategy < 6 ? kStrategies[c.p.strategy] : "Unknown value");
        Double(w, "minDeltaPosition", c.p.minDeltaPosition);
        Double(w, "recoveryTime", c.p.recoveryTime);
        Double(w, "settlingTime", c.p.settlingTime);
        Double(w, "outputLimit", c.p.outputLimit);
    } else if (data && data->type == kJsonValveCurveFileAccess && data->size >= sizeof(JsonValveFileCommand)) {
        JsonValveFileCommand c;
        std::memcpy(&c, data, sizeof c);
        w.String("ValveCurveDataAccess");
        JsonKey(w, "axisOid");
        w.Uint(c.p.axisOid);
        JsonKey(w, "operation");
        w.String(c.p.operation == 0 ? "Read" : c.p.operation == 1 ? "Write" : "Unknown value");
        JsonKey(w, "filePath");
        // Only inside the path field, terminated or not.
        w.String(c.p.filePath, static_cast<rapidjson::SizeType>(strnlen(c.p.filePath, sizeof c.p.filePath)));
    } else {
        w.String("Unknown");
    }
}
