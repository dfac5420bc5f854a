#include "json/ptp_handler.h"

#include "json/json_handler_support.h"
#include "runtime/util/no_value.h"

namespace {

constexpr char kGetInstance[] = "QD6.Ptp.getInstance";
constexpr char kGetInstances[] = "QD6.Ptp.getInstances";
constexpr char kSetInstance[] = "QD6.Ptp.setInstance";
constexpr char kGetSupported[] = "QD6.Ptp.getSupportedCommands";
constexpr char kEncoderGetInstance[] = "QD6.EncoderAxis.getInstance";
constexpr char kEncoderGetInstances[] = "QD6.EncoderAxis.getInstances";
constexpr char kEncoderGetSupported[] = "QD6.EncoderAxis.getSupportedCommands";
constexpr const char* kRequestNames[] = {kGetInstance,        kGetInstances,        kSetInstance,        kGetSupported,
                                         kEncoderGetInstance, kEncoderGetInstances, kEncoderGetSupported};
// The first eleven rows of the command table; gearing is taken but not listed.
constexpr const char* kSupported[] = {"QD6.Ptp.Reset",        "QD6.Ptp.TriggerError", "QD6.Ptp.Halt",
                                      "QD6.Ptp.Stop",         "QD6.Ptp.MoveAbsolute", "QD6.Ptp.MoveModulo",
                                      "QD6.Ptp.MoveRelative", "QD6.Ptp.MoveVelocity", "QD6.Ptp.MoveJog",
                                      "QD6.Ptp.SetPosition",  "QD6.Ptp.ReversingSequence"};
constexpr const char* kEncoderSupported[] = {"QD6.EncoderAxis.Reset", "QD6.EncoderAxis.SetPosition",
                                             "QD6.EncoderAxis.SetHomingState"};

constexpr double kJogTimeout = 0.3;

// ---- parameter reads --------------------------------------------------------

// 0 and 1 are success; a plain Pex status above 1 gets the facility.
HRESULT Tested(HRESULT status) {
    if (status == 0 || status == 1) return S_OK_;
    if (status > 1) return Hr(static_cast<uint32_t>(status) | 0x98110000u);
    return status;
}

HRESULT Read(IServedObject* axis, uint32_t pid, void* record, uint32_t size) {
    uint32_t length = size;
    return Tested(axis->GetObjPara(pid, &length, record, 0));
}

// A one-byte parameter read into a zero byte; an answer of another size
// counts as not filled.
uint8_t Byte(IServedObject* axis, uint32_t pid, HRESULT* status = nullptr) {
    uint8_t b = 0;
    uint32_t length = 1;
    const HRESULT hr = Tested(axis->GetObjPara(pid, &length, &b, 0));
    if (status) *status = hr;
    return length == 1 ? b : 0;
}

void Flag(JsonWriter& w, const char* key, uint8_t value) {
    JsonKey(w, key);
    w.Bool(value != 0);
}

void Uint(JsonWriter& w, const char* key, uint32_t value) {
    JsonKey(w, key);
    w.Uint(value);
}

void Int64(JsonWriter& w, const char* key, const uint8_t* r, size_t at) {
    JsonKey(w, key);
    w.Int64(JsonRecordAt<int64_t>(r, at));
}

// {"value", "derivative"} of a triple of doubles.
void ValuePair(JsonWriter& w, const char* key, const uint8_t* r, size_t at) {
    JsonKey(w, key);
    w.StartObject();
    JsonRecordDouble(w, "value", r, at);
    JsonRecordDouble(w, "derivative", r, at + 8);
    w.EndObject();
}

const char* LoadTypeText(uint32_t type) {
    static constexpr const char* kTexts[] = {"None",      "Torque",    "Force",
                                             "PressureA", "PressureB", "DirectVelocityOutput"};
    return type < 6 ? kTexts[type] : "Unknown value";
}

// ---- records read whole ---------------------------------------------------------

// How a field of a record is written.
enum class Form : uint8_t { Double, Flag, Uint, Int64, Pair, AxisState, LoadType };
struct FieldRow {
    const char* key;
    uint8_t at;
    Form form;
};
// A record with its doubles preset to no value (bit i: the double at 8 i),
// read without its status looked at.
struct RecordRow {
    uint32_t pid;
    uint8_t size;
    uint16_t noValue;
    const FieldRow* fields;
    uint8_t count;
};

constexpr FieldRow kStdFields[] = {{"axisOid", 0, Form::Uint},        {"axisState", 4, Form::AxisState},
                                   {"isInControl", 6, Form::Flag},    {"hasError", 7, Form::Flag},
                                   {"errorId", 8, Form::Uint},        {"isPositionValid", 12, Form::Flag},
                                   {"dcTimeStamp", 16, Form::Int64}};
constexpr FieldRow kSetFields[] = {
    {"position", 8, Form::Double}, {"velocity", 16, Form::Double}, {"acceleration", 24, Form::Double}};
constexpr FieldRow kActFields[] = {{"position", 8, Form::Double},      {"velocity", 16, Form::Double},
                                   {"acceleration", 24, Form::Double}, {"positionLag", 32, Form::Double},
                                   {"torque", 40, Form::Double}};
constexpr FieldRow kLoadFields[] = {
    {"isInLoadMode", 1, Form::Flag}, {"loadType", 8, Form::LoadType}, {"set", 16, Form::Pair}, {"act", 40, Form::Pair}};
constexpr FieldRow kModuloFields[] = {{"actPosition", 24, Form::Double},
                                      {"setPosition", 8, Form::Double},
                                      {"actTurns", 32, Form::Int64},
                                      {"setTurns", 16, Form::Int64}};
constexpr FieldRow kFluidFields[] = {
    {"actPressureA", 8, Form::Pair}, {"actPressureB", 32, Form::Pair}, {"actForce", 56, Form::Pair}};
constexpr FieldRow kEncoderStdFields[] = {{"axisOid", 0, Form::Uint},
                                          {"hasError", 4, Form::Flag},
                                          {"errorId", 8, Form::Uint},
                                          {"isPositionValid", 5, Form::Flag},
                                          {"dcTimeStamp", 16, Form::Int64}};
constexpr FieldRow kEncoderActFields[] = {
    {"position", 8, Form::Double}, {"velocity", 16, Form::Double}, {"acceleration", 24, Form::Double}};
constexpr FieldRow kEncoderModuloFields[] = {{"actPosition", 8, Form::Double}, {"actTurns", 16, Form::Int64}};

template <size_t N>
constexpr RecordRow Record(uint32_t pid, uint8_t size, uint16_t noValue, const FieldRow (&fields)[N]) {
    return {pid, size, noValue, fields, static_cast<uint8_t>(N)};
}
constexpr RecordRow kStd = Record(kPtpPidMcToPlcStd, 24, 0, kStdFields);
constexpr RecordRow kSet = Record(kPtpPidMcToPlcSet, 40, 0b1110, kSetFields);
constexpr RecordRow kAct = Record(kPtpPidMcToPlcAct, 56, 0b111110, kActFields);
constexpr RecordRow kLoad = Record(kPtpPidMcToPlcLoad, 64, 0b11111100, kLoadFields);
constexpr RecordRow kModulo = Record(kPtpPidMcToPlcModulo, 40, 0b1010, kModuloFields);
constexpr RecordRow kFluid = Record(kPtpPidFluidPower, 80, 0b1111111110, kFluidFields);
constexpr RecordRow kEncoderStd = Record(kEncoderPidMcToPlcStd, 24, 0, kEncoderStdFields);
constexpr RecordRow kEncoderAct = Record(kEncoderPidMcToPlcAct, 32, 0b1110, kEncoderActFields);
constexpr RecordRow kEncoderModulo = Record(kEncoderPidMcToPlcModulo, 24, 0b10, kEncoderModuloFields);
constexpr size_t kLargestRecord = 80;

void WriteRecord(JsonWriter& w, const char* key, IServedObject* axis, const RecordRow& record) {
    uint8_t r[kLargestRecord] = {};
    for (size_t i = 0; 8 * i + 8 <= record.size; ++i)
        if (record.noValue & (1u << i)) JsonPresetNoValue(r, 8 * i, 1);
    Read(axis, record.pid, r, record.size);
    JsonKey(w, key);
    w.StartObject();
    for (size_t i = 0; i < record.count; ++i) {
        const FieldRow& f = record.fields[i];
        switch (f.form) {
            case Form::Double: JsonRecordDouble(w, f.key, r, f.at); break;
            case Form::Flag: Flag(w, f.key, r[f.at]); break;
            case Form::Uint: Uint(w, f.key, JsonRecordAt<uint32_t>(r, f.at)); break;
            case Form::Int64: Int64(w, f.key, r, f.at); break;
            case Form::Pair: ValuePair(w, f.key, r, f.at); break;
            case Form::AxisState:
                JsonKey(w, f.key);
                w.String(PtpAxisStateText(JsonRecordAt<uint16_t>(r, f.at)));
                break;
            case Form::LoadType:
                JsonKey(w, f.key);
                w.String(LoadTypeText(JsonRecordAt<uint32_t>(r, f.at)));
                break;
        }
    }
    w.EndObject();
}

// ---- groups that test their reads ------------------------------------------------

// The velocity override (1.0 unless the axis answers) when its read
// succeeds, then the group's end; the read's status.
HRESULT EndWithOverride(JsonWriter& w, const char* key, IServedObject* axis) {
    double override = 1.0;
    const HRESULT hr = Read(axis, kPtpPidVelocityOverride, &override, sizeof override);
    if (Succeeded(hr)) {
        JsonKey(w, key);
        WriteSpecialDouble(w, override);
    }
    w.EndObject();
    return hr;
}

HRESULT PlcToMcStd(JsonWriter& w, const char* key, IServedObject* axis) {
    uint8_t plc[24] = {}, ui[24] = {};
    Read(axis, kPtpPidPlcToMcStd, plc, sizeof plc);
    const HRESULT uiStatus = Read(axis, kPtpPidUiToMc, ui, sizeof ui);
    if (Failed(uiStatus)) return uiStatus;
    JsonKey(w, key);
    w.StartObject();
    Flag(w, "enable", plc[0]);
    Flag(w, "enablePositive", plc[1]);
    Flag(w, "enableNegative", plc[2]);
    return EndWithOverride(w, "velocityOverride", axis);
}

HRESULT UiToMc(JsonWriter& w, const char* key, IServedObject* axis) {
    JsonKey(w, key);
    w.StartObject();
    Flag(w, "commissioningEnabled", Byte(axis, kPtpPidCommissioning));
    Flag(w, "plcRunning", Byte(axis, kPtpPidPlcRunning));
    uint8_t ui[24] = {};
    if (Failed(Read(axis, kPtpPidUiToMc, ui, sizeof ui))) {
        w.EndObject();
        return kHrJsonBadField;
    }
    Flag(w, "enablePositive", ui[1]);
    Flag(w, "enableNegative", ui[2]);
    return EndWithOverride(w, "uiVelocityOverride", axis);
}

HRESULT McToUi(JsonWriter& w, const char* key, IServedObject* axis) {
    // An axis that does not fill them shows no value.
    double peak[2] = {kNoValueMarker, kNoValueMarker};
    Read(axis, kPtpPidLagPeakMin, &peak[0], 8);
    Read(axis, kPtpPidLagPeakMax, &peak[1], 8);
    JsonKey(w, key);
    w.StartObject();
    JsonKey(w, "lagDistancePeakHoldMin");
    WriteSpecialDouble(w, peak[0]);
    JsonKey(w, "lagDistancePeakHoldMax");
    WriteSpecialDouble(w, peak[1]);
    HRESULT hr = S_OK_;
    Flag(w, "disablePlcCdt", Byte(axis, kPtpPidDisablePlc, &hr));
    w.EndObject();
    return hr;
}

// A group: a record read whole, or one of the three above that can fail.
// Each writes its own key: a failing "plcToMcStd" leaves even that out.
struct GroupRow {
    const char* name;
    const RecordRow* record;
    HRESULT (*write)(JsonWriter& w, const char* key, IServedObject* axis);
};
constexpr GroupRow kGroups[] = {
    {"mcToPlcStd", &kStd, nullptr},       {"mcToPlcSet", &kSet, nullptr},
    {"mcToPlcAct", &kAct, nullptr},       {"mcToPlcLoad", &kLoad, nullptr},
    {"mcToPlcModulo", &kModulo, nullptr}, {"plcToMcStd", nullptr, &PlcToMcStd},
    {"uiToMc", nullptr, &UiToMc},         {"mcToUI", nullptr, &McToUi},
    {"mcToPlcFluidPower", &kFluid, nullptr},
};
constexpr GroupRow kEncoderGroups[] = {
    {"mcToPlcStd", &kEncoderStd, nullptr}, {"mcToPlcAct", &kEncoderAct, nullptr}, {"mcToPlcModulo", &kEncoderModulo, nullptr}};

// The groups selected, or all; a failing group ends it.
template <size_t N>
HRESULT WriteGroups(JsonWriter& w, const GroupRow (&groups)[N], const JsonValue* select, IServedObject* axis) {
    for (const GroupRow& g : groups) {
        if (select && !JsonSwitch(*select, g.name)) continue;
        if (g.record) WriteRecord(w, g.name, axis, *g.record);
        else if (Failed(g.write(w, g.name, axis))) return kHrJsonBadField;
    }
    return S_OK_;
}

// ---- requests --------------------------------------------------------------------

bool MatchesAxisFilters(const JsonValue& filters, IServedObject* axis) {
    for (const JsonValue& f : filters.GetArray()) {
        const JsonValue& id = *FindMember(f, "id");
        const bool wanted = FindMember(f, "value")->IsTrue();
        if (JsonTextIs(id, "enabled")) {
            uint8_t plc[24] = {};
            Read(axis, kPtpPidPlcToMcStd, plc, sizeof plc);
            const bool enabled = plc[0] != 0 || Byte(axis, kPtpPidCommissioning) != 0;
            if (enabled != wanted) return false;
        } else if (JsonTextIs(id, "error")) {
            uint8_t r[24] = {};
            Read(axis, kPtpPidMcToPlcStd, r, sizeof r);
            if ((r[7] != 0) != wanted) return false;
        }
    }
    return true;
}

HRESULT GetInstance(JsonWriter& w, const JsonValue& data, IServedObject* axis) {
    if (!data.IsObject()) return kHrJsonBadField;
    return WriteGroups(w, kGroups, &data, axis);
}

// Lists each axis of `ids` that passes the filters (none: every one).
HRESULT ListAxes(JsonWriter& w, const char* key, const JsonValue& ids, const JsonValue* filters,
                 IObjectServer* server, bool encoders) {
    JsonKey(w, key);
    w.StartArray();
    HRESULT hr = S_OK_;
    for (const JsonValue& e : ids.GetArray()) {
        const uint32_t oid = e.GetUint();
        JsonServedRef ref(server, oid);
        if (!ref.object) {
            hr = kHrJsonBadField;
            break;
        }
        if (filters && !MatchesAxisFilters(*filters, ref.object)) continue;
        w.StartObject();
        Uint(w, "oid", oid);
        JsonKey(w, "data");
        w.StartObject();
        hr = encoders ? WriteGroups(w, kEncoderGroups, nullptr, ref.object) : WriteGroups(w, kGroups, nullptr, ref.object);
        w.EndObject();
        w.EndObject();
        if (Failed(hr)) break;
    }
    w.EndArray();
    return hr;
}

HRESULT GetInstances(JsonWriter& w, const JsonValue& data, IObjectServer* server) {
    const JsonValue* axes = FindMember(data, "axes");
    const JsonValue* filters = FindMember(data, "filters");
    // Everything checked before anything is written.
    if (!JsonIdList(axes, kPtpMaxListedAxes) || !JsonFilterList(filters)) return kHrJsonBadField;
    return ListAxes(w, "axes", *axes, filters, server, false);
}

// One byte of the tool's record set, written back and read again.
void SetUiByte(JsonWriter& w, const JsonValue& inputs, IServedObject* axis, const char* key, size_t at,
               const char* echo) {
    const JsonValue* v = FindMember(inputs, key);
    if (!v || !v->IsBool()) return;
    const uint8_t wanted = v->IsTrue() ? 1 : 0;
    uint8_t ui[24] = {};
    Read(axis, kPtpPidUiToMc, ui, sizeof ui);
    ui[at] = wanted;
    axis->SetObjPara(kPtpPidUiToMc, sizeof ui, ui, 0);
    uint8_t back[24] = {};
    Read(axis, kPtpPidUiToMc, back, sizeof back);
    if (back[at] == wanted) Flag(w, echo, wanted);
}

HRESULT SetInstance(JsonWriter& w, const JsonValue& data, IServedObject* axis) {
    if (!data.IsObject()) return kHrJsonBadField;
    const JsonValue* inputs = FindMember(data, "uiToMcStd");
    if (!inputs) return S_OK_;
    if (!inputs->IsObject()) return kHrJsonBadField;
    JsonKey(w, "uiToMcStd");
    w.StartObject();
    SetUiByte(w, *inputs, axis, "enableCommissioning", 0, "commissioningEnabled");
    SetUiByte(w, *inputs, axis, "enablePositive", 1, "enablePositive");
    SetUiByte(w, *inputs, axis, "enableNegative", 2, "enableNegative");
    const JsonValue* v = FindMember(*inputs, "velocityOverride");
    if (v && v->IsNumber()) {
        const double value = v->GetDouble();
        axis->SetObjPara(kPtpPidVelocityOverride, sizeof value, &value, 0);
        JsonKey(w, "velocityOverride");
        WriteSpecialDouble(w, value);
    }
    if ((v = FindMember(*inputs, "resetLag"))) {
        const uint8_t b = v->IsTrue() ? 1 : 0;
        axis->SetObjPara(kPtpPidResetLag, 1, &b, 0);
        Flag(w, "resetLag", b);
    }
    if ((v = FindMember(*inputs, "disablePlc"))) {
        const uint8_t b = v->IsTrue() ? 1 : 0;
        axis->SetObjPara(kPtpPidDisablePlc, 1, &b, 0);
        Flag(w, "disablePlc", Byte(axis, kPtpPidDisablePlc));
    }
    w.EndObject();
    return S_OK_;
}

void SupportedCommands(JsonWriter& w, const char* const* names, size_t count) {
    JsonKey(w, "supportedCommands");
    w.StartArray();
    for (size_t i = 0; i < count; ++i) w.String(names[i]);
    w.EndArray();
}

HRESULT GetEncoderInstance(JsonWriter& w, const JsonValue& data, IServedObject* axis) {
    if (!data.IsObject()) return kHrJsonBadField;
    return WriteGroups(w, kEncoderGroups, &data, axis);
}

HRESULT GetEncoderInstances(JsonWriter& w, const JsonValue& data, IObjectServer* server) {
    const JsonValue* ids = FindMember(data, "encoderAxes");
    if (!JsonIdList(ids, kPtpMaxListedAxes)) return kHrJsonBadField;
    return ListAxes(w, "encoderAxes", *ids, nullptr, server, true);
}

// ---- command fields -----------------------------------------------------------

struct TextCode {
    const char* text;
    uint32_t code;
};
constexpr TextCode kSetPositionModes[] = {{"Invalid", 0}, {"Absolute", 1}, {"Relative", 2}, {"None", 3}};
constexpr TextCode kHomingModes[] = {{"ForceIsHomed", 0},           {"ForceIsPositionValid", 0},
                                     {"ResetIsHomed", 1},           {"ResetIsPositionValid", 1},
                                     {"ForceIsHomedAtPosition", 2}, {"DirectSetPosition", 2}};
constexpr TextCode kMasterReactions[] = {{"TriggerSlaveError", 0}, {"KeepCouplingWithSetValues", 1}};
constexpr TextCode kSlaveReactions[] = {{"TriggerMasterError", 0}, {"NoReaction", 1}};
constexpr TextCode kSyncDirections[] = {
    {"Invalid", 0}, {"Positive", 1}, {"Negative", 2}, {"Both", 3}, {"TowardsSlaveSyncPosition", 4}};

template <size_t N>
const char* TextOf(const TextCode (&table)[N], uint32_t code) {
    for (const TextCode& t : table)
        if (t.code == code) return t.text;
    return "Unknown value";
}

// The fields of "data" read in order; the first failure stays and ends the
// reading.
struct Fields {
    const JsonValue& data;
    HRESULT hr = S_OK_;

    const JsonValue* Find(const char* key, bool required) {
        if (Failed(hr)) return nullptr;
        const JsonValue* v = FindMember(data, key);
        if (!v && required) hr = kHrJsonBadField;
        return v;
    }
    void Number(const char* key, bool required, double* out) {
        if (const JsonValue* v = Find(key, required)) hr = ReadDoubleField(v, *out, out);
    }
    void Unsigned(const char* key, bool required, uint32_t* out) {
        if (const JsonValue* v = Find(key, required))
            if (!JsonU32(v, out)) hr = kHrJsonBadField;
    }
    void Integer(const char* key, bool required, int32_t* out) {
        const JsonValue* v = Find(key, required);
        if (!v) return;
        if (v->IsInt()) *out = v->GetInt();
        else hr = kHrJsonBadField;
    }
    void Boolean(const char* key, bool required, uint8_t* out) {
        const JsonValue* v = Find(key, required);
        if (!v) return;
        if (v->IsBool()) *out = v->IsTrue() ? 1 : 0;
        else hr = kHrJsonBadField;
    }
    template <class T, size_t N>
    void Text(const char* key, bool required, const TextCode (&table)[N], T* out) {
        const JsonValue* v = Find(key, required);
        if (!v) return;
        for (const TextCode& t : table)
            if (JsonTextIs(*v, t.text)) {
                *out = static_cast<T>(t.code);
                return;
            }
        hr = kHrJsonBadField;
    }
    // Present: all four from it; `three` fills acceleration, deceleration
    // and jerk only.
    void Limits(const char* key, bool required, double* limits, bool three = false) {
        const JsonValue* v = Find(key, required);
        if (!v) return;
        if (!v->IsObject()) hr = kHrJsonBadField;
        else hr = three ? ReadAccelerationLimits(*v, limits) : ReadDynLimit(*v, limits);
    }
    void Buffer(uint16_t* mode) {
        if (const JsonValue* v = Find("bufferMode", false)) hr = ReadBufferMode(v, mode);
    }
};

void PresetLimits(double* limits, double velocity) {
    limits[0] = velocity;
    limits[1] = limits[2] = limits[3] = kDefaultMarker;
}

template <class T>
HRESULT Build(T& p, const JsonValue& data);

template <>
HRESULT Build(PtpTriggerErrorPayload& p, const JsonValue& data) {
    Fields f{data};
    f.Integer("errorCode", true, &p.errorCode);
    return f.hr;
}

template <>
HRESULT Build(PtpHaltPayload& p, const JsonValue& data) {
    PresetLimits(p.limits, kMaximumMarker);
    Fields f{data};
    f.Limits("dynLimit", false, p.limits);
    f.Buffer(&p.bufferMode);
    return f.hr;
}

template <>
HRESULT Build(PtpStopPayload& p, const JsonValue& data) {
    PresetLimits(p.limits, kMaximumMarker);
    Fields f{data};
    f.Limits("dynLimit", false, p.limits);
    return f.hr;
}

// MoveAbsolute and MoveRelative: the target and the required limits.
HRESULT BuildPositionMove(PtpMovePayload& p, const JsonValue& data, const char* targetKey, double targetInitial) {
    p.target = targetInitial;
    PresetLimits(p.limits, kNoValueMarker);
    Fields f{data};
    f.Number(targetKey, true, &p.target);
    f.Limits("dynLimit", true, p.limits);
    f.Buffer(&p.bufferMode);
    return f.hr;
}

template <>
HRESULT Build(PtpMoveModuloPayload& p, const JsonValue& data) {
    PresetLimits(p.limits, kNoValueMarker);
    Fields f{data};
    f.Number("targetPosition", true, &p.targetPosition);
    f.Unsigned("additionalTurns", false, &p.additionalTurns);
    f.Limits("dynLimit", true, p.limits);
    f.Buffer(&p.bufferMode);
    ReadDirection(data, &p.direction, &f.hr);
    return f.hr;
}

// MoveVelocity and MoveJog: the target velocity is the only velocity.
HRESULT BuildVelocity(double& target, double* limits, uint16_t& bufferMode, Fields& f) {
    target = kNoValueMarker;
    PresetLimits(limits, kMaximumMarker);
    f.Number("targetVelocity", true, &target);
    f.Limits("dynLimit", false, limits);
    limits[0] = kMaximumMarker;
    f.Buffer(&bufferMode);
    return f.hr;
}

template <>
HRESULT Build(PtpMovePayload& p, const JsonValue& data) {
    Fields f{data};
    return BuildVelocity(p.target, p.limits, p.bufferMode, f);
}

template <>
HRESULT Build(PtpMoveJogPayload& p, const JsonValue& data) {
    Fields f{data};
    BuildVelocity(p.targetVelocity, p.limits, p.bufferMode, f);
    p.timeoutDuration = kJogTimeout;
    f.Number("timeoutDuration", false, &p.timeoutDuration);
    return f.hr;
}

template <>
HRESULT Build(PtpSetPositionPayload& p, const JsonValue& data) {
    p.mode = 1;
    p.positionOrDistance = kNoValueMarker;
    Fields f{data};
    f.Text("mode", true, kSetPositionModes, &p.mode);
    f.Boolean("clearFollowingError", true, &p.clearFollowingError);
    f.Number("positionOrDistance", true, &p.positionOrDistance);
    return f.hr;
}

template <>
HRESULT Build(PtpSetHomingStatePayload& p, const JsonValue& data) {
    Fields f{data};
    f.Number("position", false, &p.position);
    f.Text("mode", true, kHomingModes, &p.mode);
    return f.hr;
}

template <>
HRESULT Build(PtpReversingPayload& p, const JsonValue& data) {
    p.workTargetPosition = p.idleTimeInWork = p.baseTargetPosition = p.idleTimeInBase = kNoValueMarker;
    PresetLimits(p.workLimits, kNoValueMarker);
    PresetLimits(p.baseLimits, kNoValueMarker);
    Fields f{data};
    f.Limits("workDynLimit", true, p.workLimits);
    f.Number("workTargetPosition", true, &p.workTargetPosition);
    f.Number("idleTimeInWork", true, &p.idleTimeInWork);
    f.Limits("baseDynLimit", true, p.baseLimits);
    f.Number("baseTargetPosition", true, &p.baseTargetPosition);
    f.Number("idleTimeInBase", true, &p.idleTimeInBase);
    return f.hr;
}

// What GearIn and GearInPos share, in their read order.
template <class T>
void ReadGearing(T& p, Fields& f, bool three) {
    p.ratioNumerator = p.ratioDenominator = 1.0;
    f.Limits("dynLimit", false, p.limits, three);
    f.Buffer(&p.bufferMode);
    f.Number("gearRatioDenominator", true, &p.ratioDenominator);
    f.Number("gearRatioNumerator", true, &p.ratioNumerator);
    f.Unsigned("masterAxisOid", true, &p.masterAxisOid);
    f.Unsigned("masterReferenceSystem", false, &p.masterReferenceSystem);
    f.Text("reactionMasterError", false, kMasterReactions, &p.reactionMasterError);
    f.Text("reactionSlaveError", false, kSlaveReactions, &p.reactionSlaveError);
}

template <>
HRESULT Build(PtpGearInPayload& p, const JsonValue& data) {
    p.limits[0] = p.limits[1] = p.limits[2] = kDefaultMarker;
    Fields f{data};
    ReadGearing(p, f, true);
    return f.hr;
}

template <>
HRESULT Build(PtpGearInPosPayload& p, const JsonValue& data) {
    PresetLimits(p.limits, kMaximumMarker);
    p.masterSyncPosition = p.slaveSyncPosition = kNoValueMarker;
    p.syncDirection = 4;
    Fields f{data};
    ReadGearing(p, f, false);
    f.Text("syncDirection", true, kSyncDirections, &p.syncDirection);
    f.Number("masterSyncPosition", true, &p.masterSyncPosition);
    f.Number("slaveSyncPosition", true, &p.slaveSyncPosition);
    f.Unsigned("slaveSyncPositionReferenceSystem", true, &p.slaveSyncReferenceSystem);
    ReadModuloMode(data, "slaveSyncPositionInterpretation", &p.slaveSyncInterpretation, true, &f.hr);
    f.Unsigned("additionalTurns", true, &p.additionalTurns);
    return f.hr;
}

template <class T, class F>
JsonCommandRequest Make(const PtpCommandRow& row, uint32_t objectId, F&& build) {
    static_assert(sizeof(T) <= 104);
    auto* p = NewJsonPayload<T>(row.type);
    return JsonBuilt(p, build(*p), objectId, row.feedbackKind, row.feedbackSize, row.channelKind, row.channelSize);
}

// ---- descriptions ------------------------------------------------------------

void Number(JsonWriter& w, const char* key, double value) {
    JsonKey(w, key);
    WriteSpecialDouble(w, value);
}

// Some of the four limits, by index.
void PartialLimits(JsonWriter& w, const double* four, int from) {
    static constexpr const char* kKeys[] = {"velocity", "acceleration", "deceleration", "jerk"};
    JsonKey(w, "dynLimit");
    w.StartObject();
    for (int i = from; i < 4; ++i) Number(w, kKeys[i], four[i]);
    w.EndObject();
}

template <class T>
bool Fits(const McCommandHeader* data, uint32_t type, T* out) {
    if (data->type != type || data->size < sizeof(T)) return false;
    std::memcpy(static_cast<void*>(out), data, sizeof(T));
    return true;
}

void DescribeGearing(JsonWriter& w, uint32_t master, uint32_t reference, double numerator, double denominator,
                     uint16_t masterReaction, uint16_t slaveReaction, uint16_t bufferMode) {
    WriteBufferMode(w, bufferMode);
    Number(w, "gearRatioDenominator", denominator);
    Number(w, "gearRatioNumerator", numerator);
    Uint(w, "masterAxisOid", master);
    Uint(w, "masterReferenceSystem", reference);
    JsonKey(w, "reactionMasterError");
    w.String(TextOf(kMasterReactions, masterReaction));
    JsonKey(w, "reactionSlaveError");
    w.String(TextOf(kSlaveReactions, slaveReaction));
}

}  // namespace

const char* PtpAxisStateText(uint16_t state) {
    switch (state) {
        case 0: return "Invalid";
        case 1: return "Disabled";
        case 2: return "Standstill";
        case 3: return "Homing";
        case 4: return "ErrorStop";
        case 5: return "Stopping";
        case 6: return "DiscreteMotion";
        case 7: return "ContinuousMotion";
        case 8: return "SynchronizedMotion";
        case 10: return "ResetPending";
        case 11: return "Enabling";
        case 12: return "Disabling";
        case 13: return "NotReady";
        case 0xFFFF: return "Passive";
        default: return "Unknown value";
    }
}

bool CPtpJsonHandler::MatchRequestName(const char* name, size_t length) {
    for (const char* n : kRequestNames)
        if (JsonNameEquals(name, length, n)) return true;
    return false;
}

bool CPtpJsonHandler::IsKnownCommandType(const McCommandHeader* data) {
    if (!data) return false;
    // The encoder's SetHomingState is not described.
    for (const PtpCommandRow& row : kPtpCommandRows)
        if (row.type == data->type && row.type != kPtpSetHomingState) return true;
    return false;
}

bool CPtpJsonHandler::MatchCommandName(const char* name, size_t length) {
    for (const PtpCommandRow& row : kPtpCommandRows)
        if (JsonNameEquals(name, length, row.name)) return true;
    return false;
}

HRESULT CPtpJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) {
    if (Failed(request.result)) return request.result;
    if (!request.data || !request.object) return kHrJsonBadField;
    const JsonValue& data = *request.data;
    const size_t length = std::strlen(request.name);
    auto is = [&](const char* n) { return JsonNameEquals(request.name, length, n); };
    if (is(kGetInstance)) return GetInstance(w, data, request.object);
    if (is(kGetInstances)) return GetInstances(w, data, server);
    if (is(kSetInstance)) return SetInstance(w, data, request.object);
    if (is(kGetSupported)) {
        SupportedCommands(w, kSupported, std::size(kSupported));
        return S_OK_;
    }
    if (is(kEncoderGetInstance)) return GetEncoderInstance(w, data, request.object);
    if (is(kEncoderGetInstances)) return GetEncoderInstances(w, data, server);
    if (is(kEncoderGetSupported)) {
        SupportedCommands(w, kEncoderSupported, std::size(kEncoderSupported));
        return S_OK_;
    }
    return kHrJsonBadField;
}

JsonCommandRequest CPtpJsonHandler::BuildCommand(const char* name, size_t length, const JsonValue& data,
                                                 uint32_t objectId) {
    const PtpCommandRow* row = nullptr;
    for (const PtpCommandRow& r : kPtpCommandRows)
        if (!row && JsonNameEquals(name, length, r.name)) row = &r;
    if (!row) return JsonNotBuilt(objectId);
    auto build = [&](auto& p) { return Build(p, data); };
    switch (row->type) {
        case kPtpReset: return Make<PtpResetPayload>(*row, objectId, [](auto&) { return S_OK_; });
        case kPtpTriggerError: return Make<PtpTriggerErrorPayload>(*row, objectId, build);
        case kPtpHalt: return Make<PtpHaltPayload>(*row, objectId, build);
        case kPtpStop: return Make<PtpStopPayload>(*row, objectId, build);
        case kPtpMoveAbsolute:
            return Make<PtpMovePayload>(*row, objectId, [&](PtpMovePayload& p) {
                return BuildPositionMove(p, data, "targetPosition", kNoValueMarker);
            });
        case kPtpMoveRelative:
            return Make<PtpMovePayload>(*row, objectId, [&](PtpMovePayload& p) {
                return BuildPositionMove(p, data, "positionDistance", 0.0);
            });
        case kPtpMoveModulo: return Make<PtpMoveModuloPayload>(*row, objectId, build);
        case kPtpMoveVelocity: return Make<PtpMovePayload>(*row, objectId, build);
        case kPtpMoveJog: return Make<PtpMoveJogPayload>(*row, objectId, build);
        case kPtpSetPosition: return Make<PtpSetPositionPayload>(*row, objectId, build);
        case kPtpSetHomingState: return Make<PtpSetHomingStatePayload>(*row, objectId, build);
        case kPtpReversingSequence: return Make<PtpReversingPayload>(*row, objectId, build);
        case kPtpGearIn: return Make<PtpGearInPayload>(*row, objectId, build);
        case kPtpGearInPos: return Make<PtpGearInPosPayload>(*row, objectId, build);
        default: return JsonNotBuilt(objectId);
    }
}

void CPtpJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    JsonKey(w, "commandType");
    if (!data) {
        w.String("Unknown");
        return;
    }
    PtpResetPayload reset;
    PtpTriggerErrorPayload error;
    PtpHaltPayload halt;
    PtpStopPayload stop;
    PtpMovePayload move;
    PtpMoveModuloPayload modulo;
    PtpMoveJogPayload jog;
    PtpSetPositionPayload set;
    PtpReversingPayload rev;
    PtpGearInPayload gear;
    PtpGearInPosPayload pos;
    if (Fits(data, kPtpReset, &reset)) {
        w.String("Reset");
    } else if (Fits(data, kPtpTriggerError, &error)) {
        w.String("TriggerError");
        JsonKey(w, "errorCode");
        w.Int(error.errorCode);
    } else if (Fits(data, kPtpHalt, &halt)) {
        w.String("Halt");
        PartialLimits(w, halt.limits, 2);
        WriteBufferMode(w, halt.bufferMode);
    } else if (Fits(data, kPtpStop, &stop)) {
        w.String("Stop");
        PartialLimits(w, stop.limits, 2);
    } else if (Fits(data, kPtpMoveAbsolute, &move) || Fits(data, kPtpMoveRelative, &move)) {
        const bool absolute = data->type == kPtpMoveAbsolute;
        w.String(absolute ? "MoveAbsolute" : "MoveRelative");
        Number(w, absolute ? "targetPosition" : "positionDistance", move.target);
        WriteDynLimit(w, "dynLimit", move.limits);
        WriteBufferMode(w, move.bufferMode);
    } else if (Fits(data, kPtpMoveModulo, &modulo)) {
        w.String("MoveModulo");
        Number(w, "targetPosition", modulo.targetPosition);
        Uint(w, "additionalTurns", modulo.additionalTurns);
        WriteDynLimit(w, "dynLimit", modulo.limits);
        WriteBufferMode(w, modulo.bufferMode);
        WriteDirection(w, modulo.direction);
    } else if (Fits(data, kPtpMoveVelocity, &move)) {
        w.String("MoveVelocity");
        Number(w, "targetVelocity", move.target);
        PartialLimits(w, move.limits, 1);
        WriteBufferMode(w, move.bufferMode);
    } else if (Fits(data, kPtpMoveJog, &jog)) {
        w.String("MoveJog");
        Number(w, "targetVelocity", jog.targetVelocity);
        PartialLimits(w, jog.limits, 1);
        WriteBufferMode(w, jog.bufferMode);
        Number(w, "timeoutDuration", jog.timeoutDuration);
    } else if (Fits(data, kPtpSetPosition, &set)) {
        w.String("SetPosition");
        JsonKey(w, "mode");
        w.String(TextOf(kSetPositionModes, set.mode));
        Flag(w, "clearFollowingError", set.clearFollowingError);
        Number(w, "positionOrDistance", set.positionOrDistance);
    } else if (Fits(data, kPtpReversingSequence, &rev)) {
        w.String("ReversingSequence");
        WriteDynLimit(w, "workDynLimit", rev.workLimits);
        Number(w, "workTargetPosition", rev.workTargetPosition);
        Number(w, "idleTimeInWork", rev.idleTimeInWork);
        WriteDynLimit(w, "baseDynLimit", rev.baseLimits);
        Number(w, "baseTargetPosition", rev.baseTargetPosition);
        Number(w, "idleTimeInBase", rev.idleTimeInBase);
    } else if (Fits(data, kPtpGearIn, &gear)) {
        w.String("GearIn");
        // The three limits stand where the four's last three would.
        const double four[4] = {kNoValueMarker, gear.limits[0], gear.limits[1], gear.limits[2]};
        PartialLimits(w, four, 1);
        DescribeGearing(w, gear.masterAxisOid, gear.masterReferenceSystem, gear.ratioNumerator,
                        gear.ratioDenominator, gear.reactionMasterError, gear.reactionSlaveError, gear.bufferMode);
    } else if (Fits(data, kPtpGearInPos, &pos)) {
        w.String("GearInPos");
        WriteDynLimit(w, "dynLimit", pos.limits);
        DescribeGearing(w, pos.masterAxisOid, pos.masterReferenceSystem, pos.ratioNumerator, pos.ratioDenominator,
                        pos.reactionMasterError, pos.reactionSlaveError, pos.bufferMode);
        JsonKey(w, "syncDirection");
        w.String(TextOf(kSyncDirections, pos.syncDirection));
        Number(w, "masterSyncPosition", pos.masterSyncPosition);
        Number(w, "slaveSyncPosition", pos.slaveSyncPosition);
        WriteModuloMode(w, "slaveSyncPositionInterpretation", pos.slaveSyncInterpretation);
        Uint(w, "slaveSyncPositionReferenceSystem", pos.slaveSyncReferenceSystem);
        Uint(w, "additionalTurns", pos.additionalTurns);
    } else {
        w.String("Unknown");
    }
}
