/*
 * Answers JSON requests for linear movers and turns their command requests into binary payloads. A
 * get request reads whole parameter records into preset byte buffers and writes members from fixed
 * offsets; a set request writes the parameters it finds and echoes them. For a command,
 * BuildCommand fills a payload and passes it on together with the parse result, and
 * WriteCommandDescription turns such a payload back into JSON. The handler keeps no state between
 * calls, so everything it needs comes in through its arguments.
 */
#include "json/linear_motion_handler.h"

#include "json/json_handler_support.h"
#include "json/ptp_handler.h"
#include "runtime/util/no_value.h"

namespace {

constexpr char kGetInstance[] = "QD6.LinearMotion.getInstance";
constexpr char kSetInstance[] = "QD6.LinearMotion.setInstance";
constexpr char kMoveToPosition[] = "QD6.LinearMotion.MoveToPosition";
constexpr char kEnable[] = "QD6.LinearMotion.Enable";
constexpr char kDisable[] = "QD6.LinearMotion.Disable";

// Reads a record the handler preset; an object that does not answer leaves
// the preset (the read's result is not looked at).
void Read(IServedObject* mover, uint32_t pid, void* record, uint32_t size) {
    // The call takes the size by pointer, so it gets a local copy; what it holds afterwards is not
    // used.
    uint32_t length = size;
    if (mover) mover->GetObjPara(pid, &length, record, 0);
}

void Uint(JsonWriter& w, const char* key, const uint8_t* r, size_t at) {
    JsonKey(w, key);
    w.Uint(JsonRecordAt<uint32_t>(r, at));
}

// The record starts as zeros, so without a mover the section still appears, with oid 0, both flags
// false and time stamp 0. The state is a 16-bit word at 4 with the two flag bytes right behind it
// at 6 and 7.
void WriteStandard(JsonWriter& w, IServedObject* mover) {
    uint8_t r[24] = {};
    Read(mover, kPidLinearStandard, r, sizeof r);
    JsonKey(w, "mcToPlcStd");
    w.StartObject();
    Uint(w, "oid", r, 0);
    JsonKey(w, "state");
    w.String(LinearMoverStateText(JsonRecordAt<uint16_t>(r, 4)));
    JsonKey(w, "isInControl");
    w.Bool(r[6] != 0);
    JsonKey(w, "hasError");
    w.Bool(r[7] != 0);
    JsonKey(w, "errorId");
    w.Int(JsonRecordAt<int32_t>(r, 8));
    JsonKey(w, "dcTimeStamp");
    w.Int64(JsonRecordAt<int64_t>(r, 16));
    w.EndObject();
}

void WriteSetValues(JsonWriter& w, IServedObject* mover) {
    uint8_t r[40] = {};
    // Covers the doubles at 8, 16 and 24, so a silent mover shows no value instead of a believable
    // position 0. The reference system at 32 is outside the preset and stays 0.
    JsonPresetNoValue(r, 8, 3);
    Read(mover, kPidLinearSetValues, r, sizeof r);
    JsonKey(w, "mcToPlcSet");
    w.StartObject();
    JsonRecordDouble(w, "position", r, 8);
    JsonRecordDouble(w, "velocity", r, 16);
    JsonRecordDouble(w, "acceleration", r, 24);
    Uint(w, "referenceSystem", r, 32);
    w.EndObject();
}

void WriteActValues(JsonWriter& w, IServedObject* mover) {
    uint8_t r[48] = {};
    // Four doubles here, 8 to 39, because the position lag at 32 belongs to them; this moves the
    // reference system to 40, against 32 in the set values.
    JsonPresetNoValue(r, 8, 4);
    Read(mover, kPidLinearActValues, r, sizeof r);
    JsonKey(w, "mcToPlcAct");
    w.StartObject();
    JsonRecordDouble(w, "position", r, 8);
    JsonRecordDouble(w, "velocity", r, 16);
    JsonRecordDouble(w, "acceleration", r, 24);
    Uint(w, "referenceSystem", r, 40);
    JsonRecordDouble(w, "positionLag", r, 32);
    w.EndObject();
}

void WriteOperatorInputs(JsonWriter& w, IServedObject* mover) {
    // Both flags start as 0, so a missing or silent mover is shown as not allowed to move in
    // either direction.
    uint8_t forward = 0, backward = 0;
    // No preset is given for the override: an unanswered one shows as no value.
    double override = kNoValueMarker;
    Read(mover, kPidLinearForward, &forward, 1);
    Read(mover, kPidLinearBackward, &backward, 1);
    Read(mover, kPidLinearVelocityOverride, &override, 8);
    JsonKey(w, "mcToUI");
    w.StartObject();
    JsonKey(w, "isForwardMovementAllowed");
    w.Bool(forward != 0);
    JsonKey(w, "isBackwardMovementAllowed");
    w.Bool(backward != 0);
    JsonKey(w, "velocityOverride");
    WriteSpecialDouble(w, override);
    w.EndObject();
}

// Each section is written only if its switch in data is on. An object that asks for no section is
// a success that adds nothing to the answer.
HRESULT GetInstance(JsonWriter& w, const JsonValue& data, IServedObject* mover) {
    if (!data.IsObject()) return kHrJsonBadField;
    if (JsonSwitch(data, "mcToPlcStd")) WriteStandard(w, mover);
    if (JsonSwitch(data, "mcToPlcSet")) WriteSetValues(w, mover);
    if (JsonSwitch(data, "mcToPlcAct")) WriteActValues(w, mover);
    if (JsonSwitch(data, "mcToUI")) WriteOperatorInputs(w, mover);
    return S_OK_;
}

// A missing "uiToMcStd" is a success without output. The shape checks come before the object is
// opened, so a failure never leaves a half-written one in the answer.
HRESULT SetInstance(JsonWriter& w, const JsonValue& data, IServedObject* mover) {
    if (!data.IsObject()) return kHrJsonBadField;
    const JsonValue* inputs = FindMember(data, "uiToMcStd");
    if (!inputs) return S_OK_;
    if (!inputs->IsObject()) return kHrJsonBadField;
    JsonKey(w, "uiToMcStd");
    w.StartObject();
    // What was sent is echoed, not a value read back.
    const struct {
        const char* key;
        uint32_t pid;
    } enables[] = {{"enablePositive", kPidLinearForward}, {"enableNegative", kPidLinearBackward}};
    for (const auto& e : enables) {
        const JsonValue* v = FindMember(*inputs, e.key);
        // A missing or non-boolean member is skipped, neither sent nor echoed, and the remaining
        // members are still handled.
        if (!v || !v->IsBool()) continue;
        const uint8_t byte = v->IsTrue() ? 1 : 0;
        if (mover) mover->SetObjPara(e.pid, 1, &byte, 0);
        JsonKey(w, e.key);
        w.Bool(byte != 0);
    }
    const JsonValue* v = FindMember(*inputs, "velocityOverride");
    // Only a JSON number is taken; a text is skipped like a missing member.
    if (v && v->IsNumber()) {
        const double value = v->GetDouble();
        if (mover) mover->SetObjPara(kPidLinearVelocityOverride, sizeof value, &value, 0);
        JsonKey(w, "velocityOverride");
        WriteSpecialDouble(w, value);
    }
    w.EndObject();
    return S_OK_;
}

// The target position and "dynLimit" are required; reference system, buffer mode and direction may
// be missing. A failure can leave the payload partly filled, so its content counts only together
// with a successful result.
HRESULT ReadMove(const JsonValue& data, LinearMovePayload& p) {
    if (!data.IsObject()) return kHrJsonBadField;
    p.targetPosition = kNoValueMarker;
    // Index 0 is the velocity, which starts as no value, while acceleration, deceleration and jerk
    // start as the default marker. These presets must stand before ReadDynLimit runs.
    p.limits[0] = kNoValueMarker;
    for (int i = 1; i < 4; ++i) p.limits[i] = kDefaultMarker;
    const JsonValue* target = FindMember(data, "targetPosition");
    if (!target) return kHrJsonBadField;
    HRESULT hr = ReadDoubleField(target, kNoValueMarker, &p.targetPosition);
    if (Failed(hr)) return hr;
    if (const JsonValue* ref = FindMember(data, "positionReferenceSystem"))
        if (!JsonU32(ref, &p.referenceSystem)) return kHrJsonBadField;
    const JsonValue* limits = FindMember(data, "dynLimit");
    if (!limits || !limits->IsObject()) return kHrJsonBadField;
    hr = ReadDynLimit(*limits, p.limits);
    if (Failed(hr)) return hr;
    if (const JsonValue* mode = FindMember(data, "bufferMode")) {
        hr = ReadBufferMode(mode, &p.bufferMode);
        if (Failed(hr)) return hr;
    }
    // hr is a success at this point, as every earlier failure has returned, so the result of the
    // whole read is what the direction makes of it.
    ReadDirection(data, &p.direction, &hr);
    return hr;
}

}  // namespace

// The axis states without Homing and Passive, and the mover's own two.
const char* LinearMoverStateText(uint16_t state) {
    // These cases must come before the axis texts: 3 is answered here as unknown and never reaches
    // PtpAxisStateText, while 5, for example, does.
    switch (state) {
        case 3:
        case 0xFFFF: return "Unknown value";
        case 100: return "NotInSystem";
        case 101: return "RemoteMirror";
        default: return PtpAxisStateText(state);
    }
}

bool CLinearMotionJsonHandler::MatchRequestName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kGetInstance) || JsonNameEquals(name, length, kSetInstance);
}

// Looks at the type alone; the size is tested where the payload is read.
bool CLinearMotionJsonHandler::IsKnownCommandType(const McCommandHeader* data) {
    return data && (data->type == kJsonLinearMoveToPosition || data->type == kJsonLinearEnable ||
                    data->type == kJsonLinearDisable);
}

bool CLinearMotionJsonHandler::MatchCommandName(const char* name, size_t length) {
    return JsonNameEquals(name, length, kMoveToPosition) || JsonNameEquals(name, length, kEnable) ||
           JsonNameEquals(name, length, kDisable);
}

HRESULT CLinearMotionJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer*) {
    // A request that could not be read is returned before its name, object or data is touched.
    // Past this point name and data are used without a null test.
    if (Failed(request.result)) return request.result;
    const size_t length = std::strlen(request.name);
    if (JsonNameEquals(request.name, length, kGetInstance)) return GetInstance(w, *request.data, request.object);
    if (JsonNameEquals(request.name, length, kSetInstance)) return SetInstance(w, *request.data, request.object);
    return S_OK_;
}

JsonCommandRequest CLinearMotionJsonHandler::BuildCommand(const char* name, size_t length, const JsonValue& data,
                                                          uint32_t objectId) {
    if (JsonNameEquals(name, length, kMoveToPosition)) {
        auto* p = NewJsonPayload<LinearMovePayload>(kJsonLinearMoveToPosition);
        // Feedback kind 1 with its 8 bytes. The payload exists before the data is parsed and goes
        // to JsonBuilt with the result, failed or not.
        return JsonBuilt(p, ReadMove(data, *p), objectId, 1, 8);
    }
    const bool enable = JsonNameEquals(name, length, kEnable);
    // The name is tested before the allocation, so an unknown one leaves no payload behind.
    if (!enable && !JsonNameEquals(name, length, kDisable)) return JsonNotBuilt(objectId);
    // Neither reads its data.
    auto* p = NewJsonPayload<LinearEnablePayload>(enable ? kJsonLinearEnable : kJsonLinearDisable);
    return JsonBuilt(p, S_OK_, objectId, 1, 8);
}

void CLinearMotionJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    // The key is already written here, so each branch below has to write exactly one value for it
    // first.
    JsonKey(w, "commandType");
    if (data && data->type == kJsonLinearMoveToPosition && data->size >= sizeof(LinearMovePayload)) {
        LinearMovePayload p;
        // Copies 64 bytes, which the size test above makes valid; a shorter move command ends up
        // as "Unknown".
        std::memcpy(&p, data, sizeof p);
        w.String("MoveToPosition");
        JsonKey(w, "targetPosition");
        WriteSpecialDouble(w, p.targetPosition);
        JsonKey(w, "positionReferenceSystem");
        w.Uint(p.referenceSystem);
        WriteDynLimit(w, "dynLimit", p.limits);
        WriteBufferMode(w, p.bufferMode);
        WriteDirection(w, p.direction);
    } else if (data && data->type == kJsonLinearEnable) {
        w.String("Enable");
    } else if (data && data->type == kJsonLinearDisable) {
        w.String("Disable");
    } else {
        w.String("Unknown");
    }
}
