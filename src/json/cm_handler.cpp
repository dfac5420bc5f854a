#include "json/cm_handler.h"

#include <cstring>
#include <iterator>

#include "axis/requests/special_numbers.h"
#include "json/cm_path_commands.h"
#include "json/json_handler_support.h"
#include "runtime/component/data_area.h"
#include "runtime/util/no_value.h"

namespace {

constexpr char kGetInstance[] = "Orv.CM.getInstance";

struct CmCommandRow {
    const char* name;
    uint32_t type;  // 0: known but not built
    uint32_t feedbackKind, feedbackSize;
};
constexpr CmCommandRow kRows[] = {
    {"Orv.CM.Enable", kCmGroupEnable, 0, 0},
    {"Orv.CM.Disable", kCmGroupDisable, 0, 0},
    {"Orv.CM.Reset", kCmGroupReset, 1, 8},
    {"Orv.CM.AddAxis", kCmAddAxis, 1, 8},
    {"Orv.CM.UngroupAll", kCmUngroupAllAxes, 1, 8},
    {"Orv.CM.SetSetpointSource", kCmSetSetpointSource, 0, 0},
    {"Orv.CM.Halt", kCmGroupHalt, 1, 8},
    // A stop needs an input channel, which a JSON request does not carry.
    {"Orv.CM.Stop", 0, 0, 0},
    {"Orv.CM.MovePath", kCmMovePath, 1, 8},
    {"Orv.CM.GeoLineAbsolute", kCmMovePath, 1, 8},
};

struct TypeText {
    uint32_t type;
    const char* text;
};
constexpr TypeText kTypes[] = {
    {kCmGroupEnable, "Enable"},
    {kCmGroupDisable, "Disable"},
    {kCmGroupReset, "Reset"},
    {kCmSetSetpointSource, "SetSetpointSource"},
    {kCmMovePath, "MovePath"},
    {kCmGroupHalt, "Halt"},
    {kCmSetCoordinateTransform, "SetCoordinateTransformation"},
    {kCmTrackConveyorBelt, "TrackConveyorBelt"},
    {kCmGroupStop, "Stop"},
    {kCmDwellTime, "DwellTime"},
    {kCmBlocker, "Blocker"},
    {kCmMoveLinear, "MoveLinearAbsolute"},
    {kCmMoveCircular, "MoveCircularAbsolute"},
    {kCmMoveBlending, "MoveBlending"},
    {kCmRemoveAxis, "RemoveAxis"},
    {kCmUngroupAllAxes, "UngroupAllAxes"},
    {kCmAddAxis, "AddAxis"},
};

const char* TypeName(uint32_t type) {
    for (const TypeText& t : kTypes)
        if (t.type == type) return t.text;
    return nullptr;
}

constexpr const char* kSources[] = {"None", "Group", "MCS", "ACS"};

void Uint(JsonWriter& w, const char* key, uint32_t v) {
    JsonKey(w, key);
    w.Uint(v);
}
void Double(JsonWriter& w, const char* key, double v) {
    JsonKey(w, key);
    WriteSpecialDouble(w, v);
}
void Flag(JsonWriter& w, const char* key, bool v) {
    JsonKey(w, key);
    w.Bool(v);
}

// ---- getInstance ------------------------------------------------------------

HRESULT Tested(HRESULT status) { return status == 0 || status == 1 ? S_OK_ : status; }

const char* GroupTypeText(uint32_t type) {
    switch (type) {
        case 0: return "Invalid";
        case 1: return "CA";
        case 3: return "CM";
        default: return kUnknownValueText;
    }
}

// The group's reported states; the runtime's object-state texts are
// another enumeration and would misname every state above 2.
const char* ReportedStateText(uint16_t state) {
    static constexpr const char* kTexts[] = {"Invalid",  "Disabled",  "Standby",  "Moving",
                                             "Stopping", "ErrorStop", "Homing",   "NotReady",
                                             "Suspended", "FollowingMcs", "FollowingAcs"};
    return state < std::size(kTexts) ? kTexts[state] : kUnknownValueText;
}

// The block is read in place, field by field, as the group publishes it.
void WriteStatusBlock(JsonWriter& w, const uint8_t* b) {
    JsonKey(w, "mcToPlcStd");
    w.StartObject();
    JsonKey(w, "common");
    w.StartObject();
    JsonRecordDouble(w, "actOverrideFactor", b, 24);
    Uint(w, "groupAxesCount", JsonRecordAt<uint32_t>(b, 16));
    JsonKey(w, "groupErrorId");
    w.Int(JsonRecordAt<int32_t>(b, 12));
    JsonKey(w, "groupType");
    w.String(GroupTypeText(JsonRecordAt<uint32_t>(b, 4)));
    JsonKey(w, "status");
    w.StartObject();
    JsonKey(w, "groupState");
    w.String(ReportedStateText(JsonRecordAt<uint16_t>(b, 8)));
    const uint8_t flags = b[10];
    Flag(w, "isEnableRequested", flags & 1);
    Flag(w, "allAxesStanding", flags & 2);
    Flag(w, "inPosition", flags & 4);
    w.EndObject();
    w.EndObject();
    JsonRecordDouble(w, "pathVelo", b, 64);
    Uint(w, "invokeId", JsonRecordAt<uint32_t>(b, 72));
    Flag(w, "isInBlendingSegment", b[76] & 1);
    JsonRecordDouble(w, "remainingTimeActiveJob", b, 80);
    JsonRecordDouble(w, "remainingDistanceActiveJob", b, 88);
    Uint(w, "activeBlockerId", JsonRecordAt<uint32_t>(b, 96));
    JsonRecordDouble(w, "remainingTimeTrackingSync", b, 104);
    JsonRecordDouble(w, "remainingDistanceTrackingSync", b, 112);
    w.EndObject();
}

HRESULT StatusSection(JsonWriter& w, IServedObject* group, uint32_t objectId) {
    const uint8_t* block = nullptr;
    uint32_t length = sizeof block;
    const HRESULT hr = Tested(group->GetObjPara(kCmPidStatusAddress, &length, &block, 0));
    // Only an address the group delivered whole is read through.
    if (Succeeded(hr) && length == sizeof block && block) {
        WriteStatusBlock(w, block);
        return S_OK_;
    }
    // A group that keeps the address to itself still publishes the block as
    // its status data area: a copy counts when it names this very object.
    uint8_t copy[kCmStatusBlockSize] = {};
    length = sizeof copy;
    const HRESULT area = Tested(group->GetObjPara(DataAreaBytePid(kCmStatusAreaNumber, 0), &length, copy, 0));
    if (Failed(area) || length != sizeof copy || JsonRecordAt<uint32_t>(copy, 0) != objectId || objectId == 0)
        return kHrJsonBadField;
    WriteStatusBlock(w, copy);
    return S_OK_;
}

void ChartSection(JsonWriter& w, IServedObject* group) {
    uint32_t code = 0, length = sizeof code;
    const HRESULT hr = Tested(group->GetObjPara(kCmPidChartType, &length, &code, 0));
    JsonKey(w, "mcsChartType");
    w.String(Succeeded(hr) && length == sizeof code ? McsChartTypeText(code) : kUnknownValueText);
}

// A variable-sized parameter: its size asked first, then read into a buffer
// of at most `cap` bytes; the bytes delivered (0 when it is not answered).
uint32_t ReadVariable(IServedObject* group, uint32_t pid, uint8_t* buffer, uint32_t cap) {
    uint32_t size = 0;
    group->GetObjPara(pid, &size, nullptr, 0);
    if (size == 0) return 0;
    if (size > cap) size = cap;
    uint32_t length = size;
    if (Failed(Tested(group->GetObjPara(pid, &length, buffer, 0)))) return 0;
    return length < size ? length : size;
}

void AxisList(JsonWriter& w, const char* key, IServedObject* group, uint32_t pid, uint8_t* buffer) {
    const uint32_t n = ReadVariable(group, pid, buffer, 4 * kCmMaxListed) / 4;
    JsonKey(w, key);
    w.StartArray();
    for (uint32_t i = 0; i < n; ++i) {
        w.StartObject();
        Uint(w, "id", i);
        Uint(w, "oid", JsonRecordAt<uint32_t>(buffer, 4 * i));
        w.EndObject();
    }
    w.EndArray();
}

void SetpointList(JsonWriter& w, const char* key, IServedObject* group, uint32_t pid, uint8_t* buffer) {
    const uint32_t n = ReadVariable(group, pid, buffer, 32 * kCmMaxListed) / 32;
    JsonKey(w, key);
    w.StartArray();
    for (uint32_t i = 0; i < n; ++i) {
        w.StartObject();
        Uint(w, "id", i);
        JsonRecordDouble(w, "position", buffer, 32 * i);
        JsonRecordDouble(w, "velocity", buffer, 32 * i + 8);
        JsonRecordDouble(w, "acceleration", buffer, 32 * i + 16);
        JsonRecordDouble(w, "jerk", buffer, 32 * i + 24);
        w.EndObject();
    }
    w.EndArray();
}

void AxesSection(JsonWriter& w, IServedObject* group) {
    auto* buffer = static_cast<uint8_t*>(MemAllocOrRaise(32 * kCmMaxListed));
    MemBlockGuard guard(buffer);
    JsonKey(w, "cmAxes");
    w.StartObject();
    AxisList(w, "mcs", group, kCmPidMcsAxes, buffer);
    AxisList(w, "acs", group, kCmPidAcsAxes, buffer);
    AxisList(w, "aux", group, kCmPidAuxAxes, buffer);
    SetpointList(w, "mcsSetpoints", group, kCmPidMcsSetpoints, buffer);
    SetpointList(w, "acsSetpoints", group, kCmPidAcsSetpoints, buffer);
    SetpointList(w, "auxSetpoints", group, kCmPidAuxSetpoints, buffer);
    w.EndObject();
}

HRESULT GetInstance(JsonWriter& w, const JsonValue& data, IServedObject* group, uint32_t objectId) {
    if (!data.IsObject()) return kHrJsonBadField;
    HRESULT hr = S_OK_;
    if (JsonSwitch(data, "mcToPlcStd")) hr = StatusSection(w, group, objectId);
    if (JsonSwitch(data, "getMCSChartType")) ChartSection(w, group);
    if (JsonSwitch(data, "getAxes")) AxesSection(w, group);
    return hr;
}

// ---- commands -----------------------------------------------------------------

HRESULT BuildAddAxis(CmAddAxisPayload& p, const JsonValue& data) {
    if (!JsonU32(FindMember(data, "oid"), &p.oid)) return kHrJsonBadField;
    const JsonValue* ident = FindMember(data, "identInGroup");
    if (!ident || !ident->IsString()) return kHrJsonBadField;
    CoordinateId id{};
    const HRESULT hr = ParseCoordinateName(&id, ident->GetString(), ident->GetStringLength());
    if (Failed(hr)) return hr;
    p.ident = {id.kind, id.code};
    return S_OK_;
}

HRESULT BuildSource(CmSetpointSourcePayload& p, const JsonValue& data) {
    p.source = 1;
    const JsonValue* v = FindMember(data, "setpointSource");
    if (!v) return S_OK_;
    if (!v->IsString()) return kHrJsonBadField;
    for (uint16_t i = 0; i < 4; ++i)
        if (v->GetStringLength() == std::strlen(kSources[i]) && std::strcmp(v->GetString(), kSources[i]) == 0) {
            p.source = i;
            return S_OK_;
        }
    return kHrJsonBadField;
}

HRESULT BuildHalt(CmHaltPayload& p, const JsonValue& data) {
    HRESULT hr = ReadDoubleField(FindMember(data, "deceleration"), kDefaultMarker, &p.deceleration);
    if (Succeeded(hr)) hr = ReadDoubleField(FindMember(data, "jerk"), kDefaultMarker, &p.jerk);
    if (Succeeded(hr)) {
        const JsonValue* mode = FindMember(data, "bufferMode");
        if (mode) hr = ReadBufferMode(mode, &p.bufferMode);
    }
    return hr;
}

template <class T, class F>
JsonCommandRequest Make(const CmCommandRow& row, uint32_t objectId, F&& build) {
    auto* p = NewJsonPayload<T>(row.type);
    return JsonBuilt(p, build(*p), objectId, row.feedbackKind, row.feedbackSize);
}

// ---- descriptions ------------------------------------------------------------

template <class T>
bool Fits(const McCommandHeader* data, T* out) {
    if (data->size < sizeof(T)) return false;
    std::memcpy(static_cast<void*>(out), data, sizeof(T));
    return true;
}

void Ident(JsonWriter& w, const uint8_t* at) {
    JsonKey(w, "identInGroup");
    w.String(CmIdentInGroupText(JsonRecordAt<uint32_t>(at, 0), JsonRecordAt<uint32_t>(at, 4)));
}

void DescribeConveyor(JsonWriter& w, const uint8_t* p, uint32_t size) {
    if (size < 92) return;
    Uint(w, "conveyorBeltOid", JsonRecordAt<uint32_t>(p, 76));
    Uint(w, "coordinateTransformationOid", JsonRecordAt<uint32_t>(p, 8));
    // The values' count and offset are held to the payload's own size.
    const uint32_t n = JsonRecordAt<uint32_t>(p, 84), at = JsonRecordAt<uint32_t>(p, 88);
    JsonKey(w, "initialObjectPos");
    w.StartArray();
    if (at >= 8 && at <= size && n <= (size - at) / 8)
        for (uint32_t i = 0; i < n; ++i) WriteSpecialDouble(w, JsonRecordAt<double>(p, at + 8 * i));
    w.EndArray();
    double limits[4];
    std::memcpy(limits, p + 40, sizeof limits);
    WriteDynLimit(w, "dynLimit", limits);
    JsonRecordDouble(w, "masterRefPos", p, 16);
}

}  // namespace

const char* CmIdentInGroupText(uint32_t kind, uint32_t value) {
    static constexpr const char* kAcs[] = {"ACS_1", "ACS_2", "ACS_3", "ACS_4", "ACS_5", "ACS_6"};
    static constexpr const char* kAux[] = {"ADDAX_1", "ADDAX_2", "ADDAX_3", "ADDAX_4",
                                           "ADDAX_5", "ADDAX_6", "ADDAX_7", "ADDAX_8"};
    switch (kind) {
        case 1: {
            switch (value & 0xFFFF) {
                case 0x11: return "MCS_X";
                case 0x21: return "MCS_Y";
                case 0x31: return "MCS_Z";
                case 0x41: return "MCS_A1";
                case 0x42: return "MCS_A2";
                case 0x43: return "MCS_A3";
                case 0x44: return "MCS_A";
                case 0x51: return "MCS_B1";
                case 0x52: return "MCS_B2";
                case 0x53: return "MCS_B3";
                case 0x54: return "MCS_B";
                case 0x61: return "MCS_C1";
                case 0x62: return "MCS_C2";
                case 0x63: return "MCS_C3";
                case 0x64: return "MCS_C";
                default: return "MCS_Unknown";
            }
        }
        case 2: return value < 6 ? kAcs[value] : "ACS_Unknown";
        case 3: return value < 8 ? kAux[value] : "ADDAX_Unknown";
        default: return kUnknownValueText;
    }
}

bool CCmJsonHandler::MatchRequestName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kGetInstance);
}

bool CCmJsonHandler::IsKnownCommandType(const McCommandHeader* data) {
    return data && TypeName(data->type);
}

bool CCmJsonHandler::MatchCommandName(const char* name, size_t length) {
    for (const CmCommandRow& row : kRows)
        if (JsonNameEquals(name, length, row.name)) return true;
    return false;
}

HRESULT CCmJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer*) {
    if (Failed(request.result)) return request.result;
    if (!request.name || !JsonNameEquals(request.name, std::strlen(request.name), kGetInstance)) return S_OK_;
    if (!request.data || !request.object) return kHrJsonBadField;
    return GetInstance(w, *request.data, request.object, request.objectId);
}

JsonCommandRequest CCmJsonHandler::BuildCommand(const char* name, size_t length, const JsonValue& data,
                                                uint32_t objectId) {
    const CmCommandRow* row = nullptr;
    for (const CmCommandRow& r : kRows)
        if (!row && JsonNameEquals(name, length, r.name)) row = &r;
    if (!row) return JsonNotBuilt(objectId);
    auto plain = [](CmPlainPayload&) { return S_OK_; };
    switch (row->type) {
        case kCmGroupEnable:
        case kCmGroupDisable:
        case kCmGroupReset:
        case kCmUngroupAllAxes: return Make<CmPlainPayload>(*row, objectId, plain);
        case kCmAddAxis:
            return Make<CmAddAxisPayload>(*row, objectId, [&](CmAddAxisPayload& p) { return BuildAddAxis(p, data); });
        case kCmSetSetpointSource:
            return Make<CmSetpointSourcePayload>(*row, objectId,
                                                 [&](CmSetpointSourcePayload& p) { return BuildSource(p, data); });
        case kCmGroupHalt:
            return Make<CmHaltPayload>(*row, objectId, [&](CmHaltPayload& p) { return BuildHalt(p, data); });
        case kCmMovePath:
            return std::strcmp(row->name, "Orv.CM.MovePath") == 0 ? BuildMovePath(data, objectId) : BuildGeoLine(data, objectId);
        default: return JsonNotBuilt(objectId);
    }
}

void CCmJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    JsonKey(w, "commandType");
    const char* name = data ? TypeName(data->type) : nullptr;
    if (!name) {
        w.String("Unknown");
        return;
    }
    w.String(name);
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const uint32_t size = data->size;
    switch (data->type) {
        case kCmSetSetpointSource: {
            CmSetpointSourcePayload s;
            if (!Fits(data, &s)) return;
            JsonKey(w, "setpointSource");
            w.String(s.source < 4 ? kSources[s.source] : kUnknownValueText);
            return;
        }
        case kCmGroupHalt: {
            CmHaltPayload h;
            if (!Fits(data, &h)) return;
            Double(w, "deceleration", h.deceleration);
            Double(w, "jerk", h.jerk);
            WriteBufferMode(w, h.bufferMode);
            return;
        }
        case kCmGroupStop:
            if (size < 24) return;
            JsonRecordDouble(w, "deceleration", p, 8);
            JsonRecordDouble(w, "jerk", p, 16);
            return;
        case kCmSetCoordinateTransform:
            if (size >= 12) Uint(w, "coordinateTransformationOid", JsonRecordAt<uint32_t>(p, 8));
            return;
        case kCmTrackConveyorBelt: DescribeConveyor(w, p, size); return;
        case kCmRemoveAxis:
            if (size >= 16) Ident(w, p + 8);
            return;
        case kCmAddAxis:
            if (size < 24) return;
            Uint(w, "oid", JsonRecordAt<uint32_t>(p, 16));
            Ident(w, p + 8);
            return;
        case kCmMovePath:
        case kCmDwellTime:
        case kCmBlocker:
        case kCmMoveLinear:
        case kCmMoveCircular:
        case kCmMoveBlending: WritePathDescription(w, p, size); return;
        default: return;
    }
}
