#include "json/planar_handler.h"

#include <algorithm>
#include <cstring>

#include "axis/requests/special_numbers.h"
#include "json/json_handler_support.h"
#include "json/planar_commands.h"
#include "runtime/interfaces/guid.h"

namespace {

constexpr char kGetInstance[] = "Orv.PlanarMotion.getInstance";
constexpr char kGetInstances[] = "Orv.PlanarMotion.getInstances";
constexpr char kGetTrack[] = "Orv.PlanarMotion.getTrack";
constexpr char kGetGroup[] = "Orv.PlanarMotion.getGroup";
constexpr char kGetEnvironment[] = "Orv.PlanarMotion.getEnvironment";
constexpr char kGetSupportedCommands[] = "Orv.PlanarMotion.getSupportedCommands";

constexpr JsonNamed kCoordinateModes[] = {{"Invalid", 0}, {"Independent", 1}, {"Dependent", 2}, {"External", 3}};
constexpr JsonNamed kSequencerStates[] = {{"Idle", 0}, {"Recording", 1}, {"Active", 2}};
constexpr JsonNamed kTrackModes[] = {
    {"Invalid", 0}, {"Uninitialized", 201}, {"Standing", 202}, {"Configuring", 203}, {"Moving", 204}};

// A read whose result is not looked at: an object that does not answer
// leaves what the caller preset (zero where nothing is given).
template <class T>
T Value(IServedObject* object, uint32_t pid) {
    T v{};
    JsonReadRecord(object, pid, &v, sizeof v);
    return v;
}

void Uint(JsonWriter& w, const char* key, uint32_t v) {
    JsonKey(w, key);
    w.Uint(v);
}

void Text(JsonWriter& w, const char* key, const char* text) {
    JsonKey(w, key);
    w.String(text);
}

void Xyzabc(JsonWriter& w, const char* key, const uint8_t* r, size_t at) {
    static constexpr const char* kKeys[] = {"x", "y", "z", "a", "b", "c"};
    JsonKey(w, key);
    w.StartObject();
    for (int i = 0; i < 6; ++i) JsonRecordDouble(w, kKeys[i], r, at + 8 * i);
    w.EndObject();
}

// ---- the mover's sections ---------------------------------------------------

// oid and groupOid 0, state 1, commandMode 101, errorCode 0.
void PresetStandard(uint8_t (&r)[20]) {
    std::memset(r, 0, sizeof r);
    const uint16_t state = 1, commandMode = 101;
    std::memcpy(r + 8, &state, 2);
    std::memcpy(r + 10, &commandMode, 2);
}

void WriteStandard(JsonWriter& w, IServedObject* mover) {
    uint8_t r[20] = {};
    PresetStandard(r);
    JsonReadRecord(mover, kPlanarPidStandard, r, sizeof r);
    JsonKey(w, "mcToPlcStd");
    w.StartObject();
    Uint(w, "oid", JsonRecordAt<uint32_t>(r, 0));
    Uint(w, "groupOid", JsonRecordAt<uint32_t>(r, 4));
    Text(w, "state", GroupStateText(JsonRecordAt<uint16_t>(r, 8)));
    JsonKey(w, "commandMode");
    w.Int(JsonRecordAt<uint16_t>(r, 10));
    JsonKey(w, "errorCode");
    w.Int(JsonRecordAt<int32_t>(r, 16));
    static constexpr const char* kBusy[] = {"busyMover", "busyXYC", "busyX", "busyY",
                                            "busyZ",     "busyA",   "busyB", "busyC"};
    for (int bit = 0; bit < 8; ++bit) {
        JsonKey(w, kBusy[bit]);
        w.Bool((r[12] >> bit) & 1u);
    }
    w.EndObject();
}

void WriteSetValues(JsonWriter& w, IServedObject* mover) {
    uint8_t r[160] = {};
    JsonReadRecord(mover, kPlanarPidSetValues, r, sizeof r);
    JsonKey(w, "mcToPlcSet");
    w.StartObject();
    Xyzabc(w, "setPos", r, 0);
    Xyzabc(w, "setVelo", r, 48);
    Xyzabc(w, "setAcc", r, 96);
    Uint(w, "physicalAreaId", JsonRecordAt<uint32_t>(r, 152));
    w.EndObject();
}

void WriteActValues(JsonWriter& w, IServedObject* mover) {
    uint8_t r[112] = {};
    JsonReadRecord(mover, kPlanarPidActValues, r, sizeof r);
    JsonKey(w, "mcToPlcAct");
    w.StartObject();
    Xyzabc(w, "actPos", r, 0);
    Xyzabc(w, "actVelo", r, 48);
    Uint(w, "physicalAreaId", JsonRecordAt<uint32_t>(r, 104));
    w.EndObject();
}

void WriteCoordinateModes(JsonWriter& w, IServedObject* mover) {
    uint16_t modes[5] = {2, 1, 1, 1, 2};
    JsonReadRecord(mover, kPlanarPidCoordModes, modes, sizeof modes);
    static constexpr const char* kKeys[] = {"xyCoordinateMode", "zCoordinateMode", "aCoordinateMode",
                                            "bCoordinateMode", "cCoordinateMode"};
    JsonKey(w, "mcToPlcCoordMode");
    w.StartObject();
    for (int i = 0; i < 5; ++i) Text(w, kKeys[i], JsonTextOf(kCoordinateModes, modes[i]));
    w.EndObject();
}

void WriteTrackValues(JsonWriter& w, IServedObject* mover) {
    uint8_t r[40] = {};
    for (int i = 0; i < 4; ++i) std::memcpy(r + 8 * i, &kPlcInvalid, 8);
    std::memset(r + 32, 0xFF, 4);
    JsonReadRecord(mover, kPlanarPidTrackValues, r, sizeof r);
    JsonKey(w, "mcToPlcTrack");
    w.StartObject();
    JsonRecordDouble(w, "setPos", r, 0);
    JsonRecordDouble(w, "setVelo", r, 8);
    JsonRecordDouble(w, "setAcc", r, 16);
    JsonRecordDouble(w, "setJerk", r, 24);
    Uint(w, "trackOid", JsonRecordAt<uint32_t>(r, 32));
    w.EndObject();
}

void WriteSequencer(JsonWriter& w, IServedObject* object) {
    JsonKey(w, "sequencerInfo");
    w.StartObject();
    Text(w, "state", JsonTextOf(kSequencerStates, Value<uint16_t>(object, kPlanarPidSequencerState)));
    JsonKey(w, "index");
    w.Uint64(Value<uint64_t>(object, kPlanarPidSequencerIndex));
    w.EndObject();
}

void WriteSetpointMode(JsonWriter& w, IServedObject* mover) {
    JsonKey(w, "externalSetpointGenerationMode");
    w.Int(Value<uint16_t>(mover, kPlanarPidSetpointMode));
}

struct Section {
    const char* key;
    void (*write)(JsonWriter&, IServedObject*);
};
constexpr Section kInstanceSections[] = {{"mcToPlcStd", WriteStandard},
                                         {"mcToPlcSet", WriteSetValues},
                                         {"mcToPlcAct", WriteActValues},
                                         {"mcToPlcCoordMode", WriteCoordinateModes},
                                         {"mcToPlcTrack", WriteTrackValues},
                                         {"sequencerInfo", WriteSequencer},
                                         {"externalSetpointGenerationMode", WriteSetpointMode}};
// What getInstances lists of every mover.
constexpr Section kListedSections[] = {{"mcToPlcStd", WriteStandard},
                                       {"mcToPlcAct", WriteActValues},
                                       {"mcToPlcSet", WriteSetValues},
                                       {"mcToPlcCoordMode", WriteCoordinateModes},
                                       {"mcToPlcTrack", WriteTrackValues},
                                       {"sequencerInfo", WriteSequencer}};

// ---- variable-sized parameters ----------------------------------------------

// The bytes of a variable-sized parameter: its size asked first, then read
// into a zeroed buffer of whole records within the bound.
class VariableParameter {
public:
    VariableParameter(IServedObject* object, uint32_t pid, uint32_t recordSize) {
        if (!object) return;
        uint32_t needed = 0;
        const HRESULT hr = object->GetObjPara(pid, &needed, nullptr, 0);
        if (Failed(hr) && hr != kHrPlanarNeedSize) return;
        needed = std::min(needed, kPlanarMaxParameterBytes);
        needed -= needed % recordSize;
        if (needed == 0) return;
        bytes_ = static_cast<uint8_t*>(MemAllocOrRaise(needed));
        std::memset(bytes_, 0, needed);
        uint32_t filled = needed;
        const HRESULT read = object->GetObjPara(pid, &filled, bytes_, 0);
        size_ = needed;
        filled_ = Failed(read) ? 0 : std::min(filled, needed);
    }
    ~VariableParameter() { MemFree(bytes_); }
    VariableParameter(const VariableParameter&) = delete;
    VariableParameter& operator=(const VariableParameter&) = delete;

    const uint8_t* Bytes() const { return bytes_; }
    // The whole buffer, zero where the object gave nothing.
    uint32_t Size() const { return size_; }
    // Only what the object reported it filled.
    uint32_t Filled() const { return filled_; }

private:
    uint8_t* bytes_ = nullptr;
    uint32_t size_ = 0, filled_ = 0;
};

// Records that begin with an object id, listed with their index.
void WriteIdList(JsonWriter& w, const char* key, const VariableParameter& list, uint32_t recordSize,
                 const char* idKey) {
    JsonKey(w, key);
    w.StartArray();
    for (uint32_t i = 0; i < list.Size() / recordSize; ++i) {
        w.StartObject();
        Uint(w, "id", i);
        Uint(w, idKey, JsonRecordAt<uint32_t>(list.Bytes(), size_t{recordSize} * i));
        w.EndObject();
    }
    w.EndArray();
}

// ---- requests ---------------------------------------------------------------

HRESULT GetInstance(JsonWriter& w, const JsonValue& data, IServedObject* mover) {
    if (!data.IsObject()) return kHrJsonBadField;
    for (const Section& s : kInstanceSections)
        if (JsonSwitch(data, s.key)) s.write(w, mover);
    return S_OK_;
}

bool PassesFilters(const JsonValue& filters, IServedObject* mover) {
    for (const JsonValue& f : filters.GetArray()) {
        const JsonValue& id = *FindMember(f, "id");
        const bool wanted = FindMember(f, "value")->IsTrue();
        if (JsonTextIs(id, "enabled")) {
            if ((Value<uint16_t>(mover, kPlanarPidObjectState) == 3) != wanted) return false;
        } else if (JsonTextIs(id, "error")) {
            uint8_t r[20];
            PresetStandard(r);
            JsonReadRecord(mover, kPlanarPidStandard, r, sizeof r);
            if ((JsonRecordAt<int32_t>(r, 16) != 0) != wanted) return false;
        }
    }
    return true;
}

HRESULT GetInstances(JsonWriter& w, const JsonValue& data, IObjectServer* server) {
    const JsonValue* movers = FindMember(data, "movers");
    const JsonValue* filters = FindMember(data, "filters");
    // Everything checked before anything is written.
    if (!JsonIdList(movers, kPlanarMaxListedMovers) || !JsonFilterList(filters)) return kHrJsonBadField;
    JsonKey(w, "movers");
    w.StartArray();
    HRESULT hr = S_OK_;
    for (const JsonValue& e : movers->GetArray()) {
        const uint32_t oid = e.GetUint();
        JsonServedRef ref(server, oid);
        if (!ref.object) {
            hr = kHrJsonBadField;
            break;
        }
        if (!PassesFilters(*filters, ref.object)) continue;
        w.StartObject();
        Uint(w, "oid", oid);
        JsonKey(w, "data");
        w.StartObject();
        for (const Section& s : kListedSections) s.write(w, ref.object);
        w.EndObject();
        w.EndObject();
    }
    w.EndArray();
    return hr;
}

// The geometry stream's element kinds: the type id, its doubles, and which
// of start, end and centre it writes.
struct GeometryKind {
    Guid type;
    uint32_t doubles;
};
constexpr GeometryKind kGeometryKinds[] = {
    {{0x9E820E67, 0x264A, 0x4170, {0x95, 0x8A, 0x0B, 0x26, 0xCA, 0x5C, 0x91, 0xFA}}, 3},
    {{0xB48A64D8, 0x464F, 0x4B39, {0x87, 0x08, 0xC8, 0x2C, 0x11, 0x47, 0xC8, 0xB6}}, 6},
    {{0xC3BAEC31, 0x7F05, 0x4B2F, {0xA9, 0xAE, 0xF0, 0xD8, 0x87, 0x2E, 0xE5, 0x57}}, 9},
};

void WritePoint(JsonWriter& w, const char* key, const uint8_t* r, bool withC) {
    JsonKey(w, key);
    w.StartObject();
    JsonRecordDouble(w, "x", r, 0);
    JsonRecordDouble(w, "y", r, 8);
    if (withC) JsonRecordDouble(w, "c", r, 16);
    w.EndObject();
}

// Walks the elements inside `size` bytes; 0x98110706 at the first that is
// cut short or of an unknown kind.
HRESULT WriteGeometry(JsonWriter& w, const uint8_t* bytes, uint32_t size) {
    uint32_t at = 0;
    while (at < size) {
        if (size - at < sizeof(Guid)) return kHrPlanarBadGeometry;
        Guid type;
        std::memcpy(&type, bytes + at, sizeof type);
        const GeometryKind* kind = nullptr;
        for (const GeometryKind& k : kGeometryKinds)
            if (k.type == type) kind = &k;
        at += sizeof(Guid);
        if (!kind || size - at < 8 * kind->doubles) return kHrPlanarBadGeometry;
        const uint8_t* r = bytes + at;
        w.StartObject();
        WritePoint(w, "Start", r, true);
        if (kind->doubles >= 6) WritePoint(w, "End", r + 24, true);
        if (kind->doubles >= 9) WritePoint(w, "Center", r + 48, false);
        w.EndObject();
        at += 8 * kind->doubles;
    }
    return S_OK_;
}

HRESULT GetTrack(JsonWriter& w, const JsonValue& data, IServedObject* track) {
    if (!data.IsObject()) return kHrJsonBadField;
    // Only the exact keys count, whatever their values.
    if (JsonHasExactMember(data, "mcToPlcStd")) {
        JsonKey(w, "mcToPlcStd");
        w.StartObject();
        Text(w, "state", GroupStateText(Value<uint16_t>(track, kPlanarPidObjectState)));
        Uint(w, "groupOid", Value<uint32_t>(track, kPlanarPidTrackGroup));
        Text(w, "operationMode", JsonTextOf(kTrackModes, Value<uint16_t>(track, kPlanarPidTrackMode)));
        Uint(w, "moverCountOnTrack", Value<uint32_t>(track, kPlanarPidTrackMovers));
        Uint(w, "movingMoverCount", Value<uint32_t>(track, kPlanarPidTrackMoving));
        w.EndObject();
    }
    if (JsonHasExactMember(data, "moverOids")) {
        WriteIdList(w, "moverOids", VariableParameter(track, kPlanarPidTrackMoverIds, 4), 4, "oid");
    }
    HRESULT hr = S_OK_;
    if (JsonHasExactMember(data, "geoInfo")) {
        VariableParameter geometry(track, kPlanarPidTrackGeometry, 1);
        JsonKey(w, "geoInfo");
        w.StartArray();
        if (Failed(WriteGeometry(w, geometry.Bytes(), geometry.Filled()))) hr = kHrJsonBadField;
        w.EndArray();
    }
    return hr;
}

HRESULT GetGroup(JsonWriter& w, const JsonValue& data, IServedObject* group) {
    if (!data.IsObject()) return kHrJsonBadField;
    if (!JsonSwitch(data, "mcToPlcStd")) return S_OK_;
    JsonKey(w, "mcToPlcStd");
    w.StartObject();
    Text(w, "state", GroupStateText(Value<uint16_t>(group, kPlanarPidObjectState)));
    Uint(w, "groupObjectCount", Value<uint32_t>(group, kPlanarPidGroupCount));
    w.EndObject();
    return S_OK_;
}

HRESULT GetEnvironment(JsonWriter& w, const JsonValue& data, IServedObject* environment) {
    if (!data.IsObject()) return kHrJsonBadField;
    if (JsonSwitch(data, "segments")) {
        VariableParameter segments(environment, kPlanarPidSegments, 40);
        JsonKey(w, "segment");
        w.StartArray();
        for (uint32_t i = 0; i < segments.Size() / 40; ++i) {
            const uint8_t* r = segments.Bytes() + 40 * i;
            w.StartObject();
            Uint(w, "id", i);
            JsonRecordDouble(w, "x", r, 0);
            JsonRecordDouble(w, "y", r, 8);
            JsonRecordDouble(w, "c", r, 16);
            JsonRecordDouble(w, "length", r, 32);
            Uint(w, "refSys", JsonRecordAt<uint32_t>(r, 24));
            w.EndObject();
        }
        w.EndArray();
    }
    if (JsonSwitch(data, "movers")) {
        WriteIdList(w, "movers", VariableParameter(environment, kPlanarPidEnvironmentMovers, 12), 12, "objectId");
    }
    return S_OK_;
}

void GetSupportedCommands(JsonWriter& w) {
    JsonKey(w, "supportedCommands");
    w.StartArray();
    for (size_t i = 0; i < kPlanarListedCommands; ++i) w.String(kPlanarCommandRows[i].name);
    w.EndArray();
}

}  // namespace

bool CPlanarMotionJsonHandler::MatchRequestName(const char* name, size_t length) {
    for (const char* n : {kGetInstance, kGetInstances, kGetTrack, kGetGroup, kGetEnvironment, kGetSupportedCommands})
        if (JsonNameEquals(name, length, n)) return true;
    return false;
}

bool CPlanarMotionJsonHandler::IsKnownCommandType(const McCommandHeader* data) {
    return data && data->type != kPlanarAddToGroup && data->type != kPlanarRemoveFromGroup &&
           FindPlanarCommandType(data->type) != nullptr;
}

bool CPlanarMotionJsonHandler::MatchCommandName(const char* name, size_t length) {
    return FindPlanarCommand(name, length) != nullptr;
}

HRESULT CPlanarMotionJsonHandler::HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) {
    if (Failed(request.result)) return request.result;
    const size_t length = std::strlen(request.name);
    const JsonValue& data = *request.data;
    if (JsonNameEquals(request.name, length, kGetInstance)) return GetInstance(w, data, request.object);
    if (JsonNameEquals(request.name, length, kGetInstances)) return GetInstances(w, data, server);
    if (JsonNameEquals(request.name, length, kGetTrack)) return GetTrack(w, data, request.object);
    if (JsonNameEquals(request.name, length, kGetGroup)) return GetGroup(w, data, request.object);
    if (JsonNameEquals(request.name, length, kGetEnvironment)) return GetEnvironment(w, data, request.object);
    if (JsonNameEquals(request.name, length, kGetSupportedCommands)) GetSupportedCommands(w);
    return S_OK_;
}

JsonCommandRequest CPlanarMotionJsonHandler::BuildCommand(const char* name, size_t length, const JsonValue& data,
                                                          uint32_t objectId) {
    const PlanarCommandRow* row = FindPlanarCommand(name, length);
    if (!row) return JsonNotBuilt(objectId);
    return BuildPlanarCommand(*row, data, objectId);
}

void CPlanarMotionJsonHandler::WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    WritePlanarCommandDescription(w, data);
}
