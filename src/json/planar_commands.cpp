/*
 * Builds planar motion commands from JSON and describes them again, both driven by one table. A
 * row holds the request name, type code, fixed payload size, feedback kind, the way limits are
 * attached and a list of fields with their byte offsets. FindPlanarCommand picks the row by name
 * and BuildPlanarCommand allocates, presets and fills the payload. WritePlanarCommandDescription
 * finds the row by type and walks the same field list in the other direction. Changing an offset
 * or a kind in a field list therefore changes the submitted bytes and the description together.
 */
#include "json/planar_commands.h"

#include <bit>
#include <cstring>

#include "json/json_handler_support.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/util/no_value.h"

namespace {

using K = PlanarFieldKind;
using A = PlanarAttachment;

// Presets are kept as 64-bit patterns so that doubles and integers share one member; 200.0 becomes
// 0x4069000000000000 and is copied bit by bit into the payload.
constexpr uint64_t kGapInitial = std::bit_cast<uint64_t>(200.0);

// An entry is the JSON key, the byte offset, the kind, whether a missing key fails the command,
// and the preset bits. Offsets begin at 8 because the type and size words come first.
constexpr PlanarField kTriggerError[] = {{"errorCode", 8, K::kI32, true, 0}};
constexpr PlanarField kAddToGroup[] = {{"groupOid", 8, K::kU32, true, 0}};
// MoveToPosition and LeaveTrack.
constexpr PlanarField kPathTarget[] = {{"targetPosition", 8, K::kPosition, false, 0},
                                       {"useOrientation", 48, K::kBool, false, 0}};
// The word at 12 is not listed: BuildPlanarCommand stores the offset of the appended limits there,
// as the row's limitsOffsetAt says.
constexpr PlanarField kJoinTrack[] = {{"trackOid", 8, K::kU32, true, 0}, {"useOrientation", 24, K::kBool, false, 0}};
// These follow the part common to all coordinates: target at 8, mode at 16, limits offset at 20.
constexpr PlanarField kCoordinateC[] = {{"direction", 24, K::kDirection, false, 0},
                                        {"additionalTurns", 28, K::kU32, false, 0}};
// The list order is the order of reading and of the described members, not of the offsets. The
// limits take 40 to 71, and the two modes share the word at 80.
constexpr PlanarField kMoveOnTrack[] = {
    {"targetPositionOnTrack", 8, K::kF64, true, 0}, {"direction", 24, K::kDirection, false, 0},
    {"gap", 16, K::kF64, false, kGapInitial},       {"gapMode", 82, K::kGapMode, false, 1},
    {"dynLimit", 40, K::kLimits, false, kDefaultBits}, {"trackOid", 76, K::kU32, false, 0},
    {"dynamicMode", 80, K::kDynamicMode, false, 1}};
// Has no direction and its limits start at 24, so everything behind them lies 16 bytes lower than
// in kMoveOnTrack, for example trackOid at 60 instead of 76.
constexpr PlanarField kMoveOnTrackVelocity[] = {
    {"targetVelocity", 8, K::kF64, true, 0},          {"gap", 16, K::kF64, false, kGapInitial},
    {"gapMode", 66, K::kGapMode, false, 1},           {"dynLimit", 24, K::kLimits, false, kDefaultBits},
    {"trackOid", 60, K::kU32, false, 0},              {"dynamicMode", 64, K::kDynamicMode, false, 1}};
// Lenient: a malformed "dynLimit" does not fail the halt. Limits read before the fault are used
// and the others keep the default.
constexpr PlanarField kHaltOnTrack[] = {{"dynLimit", 8, K::kLimitsLenient, false, kDefaultBits}};
// An entry without a key, like the last one, only carries a preset. WriteInitial stores it, while
// ReadField and DescribeField pass over it, so it can be neither requested nor seen.
constexpr PlanarField kLeaveSystemAt[] = {{"targetTrackConnectionOutOid", 52, K::kU32, true, 0},
                                          {"gap", 8, K::kF64, true, kGapInitial},
                                          {"gapMode", 58, K::kGapMode, false, 1},
                                          {"dynLimit", 16, K::kLimits, false, kDefaultBits},
                                          {nullptr, 56, K::kDynamicMode, false, 1}};
constexpr PlanarField kGearIn[] = {{"masterMoverOid", 8, K::kU32, true, 0},
                                   {"masterSyncPositionTrackOid", 12, K::kU32, false, 0},
                                   {"followMover", 16, K::kBool, false, 0},
                                   {"directionMasterSyncPosition", 18, K::kDirection, false, 0},
                                   {"additionalTurnsMasterSyncPosition", 20, K::kU32, false, 0},
                                   {"moduloToleranceMasterSyncPosition", 24, K::kF64, false, 0},
                                   // The mover's own gear-in values, never read from the request.
                                   {nullptr, 40, K::kLimits, false, kNoValueBits},
                                   {nullptr, 72, K::kF64, false, kGapInitial},
                                   {nullptr, 128, K::kU16, false, 1},
                                   {nullptr, 132, K::kU32, false, 1}};
constexpr PlanarField kAppendPoint[] = {{"pointX", 8, K::kF64, false, 0},
                                        {"pointY", 16, K::kF64, false, 0},
                                        {"pointC", 24, K::kF64, false, 0},
                                        {"pointRefSys", 32, K::kU32, false, 0}};
// AppendLine is the first eight.
constexpr PlanarField kAppendCircle[] = {
    {"startX", 8, K::kF64, false, 0},       {"startY", 16, K::kF64, false, 0},   {"startC", 24, K::kF64, false, 0},
    {"startRefSys", 32, K::kU32, false, 0}, {"endX", 40, K::kF64, false, 0},     {"endY", 48, K::kF64, false, 0},
    {"endC", 56, K::kF64, false, 0},        {"endRefSys", 64, K::kU32, false, 0}, {"centerX", 72, K::kF64, false, 0},
    {"centerY", 80, K::kF64, false, 0},     {"centerRefSys", 88, K::kU32, false, 0},
    {"clockwise", 92, K::kBool, false, 0}};
// Shared by StartFromTrack and EndAtTrack, so a change here alters both commands.
constexpr PlanarField kTrackLink[] = {{"trackOid", 8, K::kU32, false, 0},
                                      {"thisTrackPartPositionIndex", 12, K::kU32, false, 0},
                                      {"otherTrackPartPositionIndex", 16, K::kU32, false, 0},
                                      {"linkOnlyInSpecifiedPartPositions", 20, K::kBool, false, 0}};
constexpr PlanarField kInsertWait[] = {{"waitTime", 8, K::kF64, true, 0}};
// "lastIndex" is listed before "initialIndex" although it lies behind it in the payload, so it
// also comes first in the description.
constexpr PlanarField kStartRecorded[] = {{nullptr, 8, K::kU64, false, ~uint64_t{0}},  // the sequence being recorded
                                          {"rounds", 16, K::kU64, false, 0},
                                          {"lastIndex", 32, K::kU64, false, 0},
                                          {"initialIndex", 24, K::kU64, false, 0}};

// The length comes from the array type, so it cannot drift from the table. The count is kept in 8
// bits; the longest table has 12 entries.
template <size_t N>
constexpr uint8_t Count(const PlanarField (&)[N]) {
    return static_cast<uint8_t>(N);
}

// Expands to two initializers, the table pointer and its length.
#define KV_FIELDS(table) table, Count(table)
// No fields and no limits: the payload is the 8-byte header and 8 zero bytes.
#define KV_PLAIN(name, type, kind, described) \
    {"Orv.PlanarMotion." name, type, 16, kind, A::kNone, 0, 0, nullptr, 0, described}
// Makes two rows with the same type and layout. Which motion results is decided by the target
// found in the data, not by the name: "MoveX" with only "targetVelocity" is built as a velocity
// move.
#define KV_MOVE(axis, type, fixed, dof, fields, count)                                                    \
    {"Orv.PlanarMotion.Move" axis, type, fixed, 0x301, A::kCoordinate, 20, dof, fields, count, axis},     \
    {"Orv.PlanarMotion.MoveVelocity" axis, type, fixed, 0x301, A::kCoordinate, 20, dof, fields, count, axis}
// Uses the type of the matching move rows but attaches no limits, so the offset word at 20 stays
// 0. The mode becomes halt when the data has neither target.
#define KV_HALT(axis, type, fixed, fields, count) \
    {"Orv.PlanarMotion.Halt" axis, type, fixed, 0x301, A::kCoordinateHalt, 0, 0, fields, count, axis}

}  // namespace

// The bound is fixed: one row too many does not compile, but one too few leaves a zeroed row with
// a null name for the searches to meet. Row order matters as well, because a coordinate type
// occurs in three rows and the search by type returns the first, the move row. A null last member,
// as for AddToGroup, makes the description "Unknown". All fixed sizes are multiples of 8, so
// appended limits start on an 8-byte boundary.
const PlanarCommandRow kPlanarCommandRows[45] = {
    KV_PLAIN("Enable", kPlanarEnable, 0x301, "Enable"),
    KV_PLAIN("Disable", kPlanarDisable, 0x301, "Disable"),
    KV_PLAIN("Reset", kPlanarReset, 0x301, "Reset"),
    {"Orv.PlanarMotion.TriggerError", kPlanarTriggerError, 16, 0x301, A::kNone, 0, 0, KV_FIELDS(kTriggerError),
     "TriggerError"},
    {"Orv.PlanarMotion.AddToGroup", kPlanarAddToGroup, 16, 0x301, A::kNone, 0, 0, KV_FIELDS(kAddToGroup), nullptr},
    KV_PLAIN("RemoveFromGroup", kPlanarRemoveFromGroup, 0x301, nullptr),
    {"Orv.PlanarMotion.MoveToPosition", kPlanarMoveToPosition, 56, 0x301, A::kPathLimits, 36, 0,
     KV_FIELDS(kPathTarget), "MoveToPosition"},
    KV_MOVE("X", kPlanarMoveX, 32, 0x11, nullptr, 0),
    KV_MOVE("Y", kPlanarMoveX + 1, 32, 0x21, nullptr, 0),
    KV_MOVE("Z", kPlanarMoveX + 2, 24, 0x31, nullptr, 0),
    KV_MOVE("A", kPlanarMoveX + 3, 24, 0x41, nullptr, 0),
    KV_MOVE("B", kPlanarMoveX + 4, 24, 0x51, nullptr, 0),
    KV_MOVE("C", kPlanarMoveC, 32, 0x61, kCoordinateC, Count(kCoordinateC)),
    {"Orv.PlanarMotion.JoinTrack", kPlanarJoinTrack, 32, 0x301, A::kPathLimits, 12, 0, KV_FIELDS(kJoinTrack),
     "JoinTrack"},
    {"Orv.PlanarMotion.LeaveTrack", kPlanarLeaveTrack, 56, 0x301, A::kPathLimits, 36, 0, KV_FIELDS(kPathTarget),
     "LeaveTrack"},
    {"Orv.PlanarMotion.MoveOnTrack", kPlanarMoveOnTrack, 88, 0x301, A::kNone, 0, 0, KV_FIELDS(kMoveOnTrack),
     "MoveOnTrack"},
    {"Orv.PlanarMotion.MoveOnTrackVelocity", kPlanarMoveOnTrackVelocity, 72, 0x301, A::kNone, 0, 0,
     KV_FIELDS(kMoveOnTrackVelocity), "MoveOnTrackVelocity"},
    {"Orv.PlanarMotion.GearInPosOnTrackWithMasterMover", kPlanarGearInPosOnTrackWithMasterMover, 144, 0x302,
     A::kNone, 0, 0, KV_FIELDS(kGearIn), "GearInPosOnTrackWithMasterMover"},
    {"Orv.PlanarMotion.HaltOnTrack", kPlanarHaltOnTrack, 40, 0x301, A::kNone, 0, 0, KV_FIELDS(kHaltOnTrack),
     "HaltOnTrack"},
    KV_PLAIN("Halt", kPlanarHalt, 0x301, "Halt"),
    KV_HALT("X", kPlanarMoveX, 32, nullptr, 0),
    KV_HALT("Y", kPlanarMoveX + 1, 32, nullptr, 0),
    KV_HALT("Z", kPlanarMoveX + 2, 24, nullptr, 0),
    KV_HALT("A", kPlanarMoveX + 3, 24, nullptr, 0),
    KV_HALT("B", kPlanarMoveX + 4, 24, nullptr, 0),
    KV_HALT("C", kPlanarMoveC, 32, kCoordinateC, Count(kCoordinateC)),
    KV_PLAIN("StartRecordingSequence", kPlanarStartRecordingSequence, 1, "StartRecordingSequence"),
    {"Orv.PlanarMotion.StartRecordedSequence", kPlanarStartRecordedSequence, 40, 1, A::kNone, 0, 0,
     KV_FIELDS(kStartRecorded), "StartRecordedSequence"},
    {"Orv.PlanarMotion.InsertWaitInSequence", kPlanarInsertWaitInSequence, 16, 1, A::kNone, 0, 0,
     KV_FIELDS(kInsertWait), "InsertWaitInSequence"},
    KV_PLAIN("StopActiveSequence", kPlanarStopActiveSequence, 1, "StopActiveSequence"),
    KV_PLAIN("CreateBoundary", kPlanarCreateBoundary, 0x301, nullptr),
    {"Orv.PlanarMotion.AppendLine", kPlanarAppendLine, 72, 0x301, A::kNone, 0, 0, kAppendCircle, 8, "AppendLine"},
    {"Orv.PlanarMotion.AppendCircle", kPlanarAppendCircle, 96, 0x301, A::kNone, 0, 0, KV_FIELDS(kAppendCircle),
     "AppendCircle"},
    {"Orv.PlanarMotion.AppendPoint", kPlanarAppendPoint, 40, 0x301, A::kNone, 0, 0, KV_FIELDS(kAppendPoint),
     "AppendPoint"},
    KV_PLAIN("ClearTrack", kPlanarClearTrack, 0x301, "ClearTrack"),
    KV_PLAIN("CloseLoop", kPlanarCloseLoop, 0x301, "CloseLoop"),
    {"Orv.PlanarMotion.StartFromTrack", kPlanarStartFromTrack, 24, 0x301, A::kNone, 0, 0, KV_FIELDS(kTrackLink),
     "StartFromTrack"},
    {"Orv.PlanarMotion.EndAtTrack", kPlanarEndAtTrack, 24, 0x301, A::kNone, 0, 0, KV_FIELDS(kTrackLink),
     "EndAtTrack"},
    {"Orv.PlanarMotion.LeaveSystemAt", kPlanarLeaveSystemAt, 64, 0x301, A::kNone, 0, 0, KV_FIELDS(kLeaveSystemAt),
     "LeaveSystem"},
};

#undef KV_FIELDS
#undef KV_PLAIN
#undef KV_MOVE
#undef KV_HALT

namespace {

// Code 1 is also the preset in the field tables, so a request without "gapMode" gets
// "Standard_1D".
constexpr JsonNamed kGapModes[] = {{"Invalid", 0},           {"Standard_1D", 1},
                                   {"Fast_1D", 2},           {"Standard_2D_Geometries", 3},
                                   {"Fast_2D_Geometries", 4}, {"Standard_2D_Centers", 5}};
// The first text of a code is the one written.
constexpr JsonNamed kDynamicModes[] = {
    {"Invalid", 0}, {"None", 1}, {"fast", 1}, {"AccelerationLimitedVelocity", 2}, {"adaptive", 2}};

// The type of v sets how many bytes are written, so callers must pass the exact width of the
// field. The copy puts no alignment demand on the offset.
template <class T>
void Store(uint8_t* p, size_t at, T v) {
    std::memcpy(p + at, &v, sizeof v);
}

// Bytes a field's kind occupies; the limits and the position repeat one
// double.
size_t Width(PlanarFieldKind kind) {
    switch (kind) {
        case K::kF64:
        case K::kU64: return 8;
        case K::kU32:
        case K::kI32: return 4;
        case K::kBool: return 1;
        case K::kLimits:
        case K::kLimitsLenient: return 32;
        case K::kPosition: return 24;
        // Direction, gap mode, dynamic mode and the plain 16-bit kind. A new kind of another width
        // needs its own case, or its preset is cut to two bytes.
        default: return 2;
    }
}

void WriteInitial(const PlanarField& f, uint8_t* p) {
    // The payload is cleared before the presets are written, so a zero preset needs no store.
    if (f.initial == 0) return;
    const size_t width = Width(f.kind);
    if (width >= 8) {
        // Repeats the pattern over the whole field: a limits preset is stored four times, at f.at,
        // +8, +16 and +24.
        for (size_t i = 0; i < width; i += 8) std::memcpy(p + f.at + i, &f.initial, 8);
    } else {
        std::memcpy(p + f.at, &f.initial, width);  // little-endian: the low bytes
    }
}

// Four limits from a "dynLimit" object into `limits` (which holds their
// presets); the values read before a fault stay. Not an object: nothing read.
HRESULT ReadLimits(const JsonValue* member, double limits[4]) {
    // A missing "dynLimit" is a success, and the caller's presets stay as they are.
    if (!member) return S_OK_;
    if (!member->IsObject()) return kHrJsonBadField;
    return ReadDynLimit(*member, limits);
}

// All of x, y and c must be present and readable. They are stored one by one, so a missing c
// leaves x and y in the payload, but the command then carries the failure.
HRESULT ReadPosition(const JsonValue& position, uint8_t* p, size_t at) {
    if (!position.IsObject() || position.MemberCount() == 0) return kHrJsonBadField;
    static constexpr const char* kKeys[] = {"x", "y", "c"};
    for (int i = 0; i < 3; ++i) {
        const JsonValue* m = FindMember(position, kKeys[i]);
        double v = 0.0;
        if (!m || Failed(ReadDoubleField(m, 0.0, &v))) return kHrJsonBadField;
        Store(p, at + 8 * i, v);
    }
    return S_OK_;
}

// hr runs through all fields of a command: the first failure stays, and later calls return at
// once. A missing optional key leaves the preset that WriteInitial stored, so the presets must be
// in place before.
void ReadField(const JsonValue& data, const PlanarField& f, uint8_t* p, HRESULT* hr) {
    if (Failed(*hr) || !f.key) return;
    const JsonValue* m = FindMember(data, f.key);
    if (!m) {
        if (f.required) *hr = kHrJsonBadField;
        return;
    }
    bool ok = true;
    switch (f.kind) {
        case K::kF64: {
            double v = 0.0;
            ok = Succeeded(ReadDoubleField(m, 0.0, &v));
            if (ok) Store(p, f.at, v);
            break;
        }
        case K::kU32: {
            uint32_t v = 0;
            ok = JsonU32(m, &v);
            if (ok) Store(p, f.at, v);
            break;
        }
        case K::kI32:
            ok = m->IsInt();
            if (ok) Store(p, f.at, int32_t{m->GetInt()});
            break;
        case K::kU64:
            ok = m->IsUint64();
            if (ok) Store(p, f.at, uint64_t{m->GetUint64()});
            break;
        case K::kBool:
            ok = m->IsBool();
            if (ok) p[f.at] = m->IsTrue() ? 1 : 0;
            break;
        case K::kDirection: {
            uint16_t v = 0;
            // This helper looks up the key itself and reports through hr, so the case returns and
            // keeps the helper's code instead of ending in the common one below.
            ReadModuloMode(data, f.key, &v, false, hr);
            if (Succeeded(*hr)) Store(p, f.at, v);
            return;
        }
        case K::kGapMode:
        case K::kDynamicMode: {
            uint16_t v = 0;
            ok = f.kind == K::kGapMode ? JsonCodeOf(kGapModes, *m, &v) : JsonCodeOf(kDynamicModes, *m, &v);
            if (ok) Store(p, f.at, v);
            break;
        }
        case K::kLimits:
        case K::kLimitsLenient: {
            double limits[4];
            // Starts from the presets in the payload, so limits the request leaves out keep them.
            std::memcpy(limits, p + f.at, sizeof limits);
            // The read stands left of the "or" so that it also runs for the lenient kind, for
            // which only its failure is ignored. The values are stored back in either case.
            ok = Succeeded(ReadLimits(m, limits)) || f.kind == K::kLimitsLenient;
            std::memcpy(p + f.at, limits, sizeof limits);
            break;
        }
        case K::kPosition: ok = Succeeded(ReadPosition(*m, p, f.at)); break;
        // Only an entry without a key has this kind, and those have returned above. A keyed one
        // would be accepted without its value being stored.
        case K::kU16: break;
    }
    if (!ok) *hr = kHrJsonBadField;
}

void DescribeField(JsonWriter& w, const PlanarField& f, const uint8_t* p) {
    if (!f.key) return;
    // Directions and limits are handed over together with their key, so they must leave before the
    // key is written below.
    if (f.kind == K::kDirection) {
        WriteModuloMode(w, f.key, JsonRecordAt<uint16_t>(p, f.at));
        return;
    }
    if (f.kind == K::kLimits || f.kind == K::kLimitsLenient) {
        double limits[4];
        std::memcpy(limits, p + f.at, sizeof limits);
        WriteDynLimit(w, f.key, limits);
        return;
    }
    JsonKey(w, f.key);
    switch (f.kind) {
        case K::kF64: WriteSpecialDouble(w, JsonRecordAt<double>(p, f.at)); break;
        case K::kU32: w.Uint(JsonRecordAt<uint32_t>(p, f.at)); break;
        case K::kI32: w.Int(JsonRecordAt<int32_t>(p, f.at)); break;
        case K::kU64: w.Uint64(JsonRecordAt<uint64_t>(p, f.at)); break;
        case K::kBool: w.Bool(p[f.at] != 0); break;
        case K::kGapMode: w.String(JsonTextOf(kGapModes, JsonRecordAt<uint16_t>(p, f.at))); break;
        case K::kDynamicMode: w.String(JsonTextOf(kDynamicModes, JsonRecordAt<uint16_t>(p, f.at))); break;
        case K::kPosition:
            w.StartObject();
            JsonRecordDouble(w, "x", p, f.at);
            JsonRecordDouble(w, "y", p, f.at + 8);
            JsonRecordDouble(w, "c", p, f.at + 16);
            w.EndObject();
            break;
        // Keeps the key paired with a value for a kind that has no text of its own.
        default: w.Null(); break;
    }
}

// The coordinate's mode from which target is present (a case-sensitive
// test), its value found like any other key.
HRESULT ReadCoordinateTarget(const JsonValue& data, uint8_t* p) {
    // Starts as halt, which stays if neither target is present. If both are present the position
    // wins and the velocity is not looked at.
    uint16_t mode = kPlanarCoordinateHalt;
    const char* key = nullptr;
    if (JsonHasExactMember(data, "targetPosition")) {
        mode = kPlanarCoordinatePosition;
        key = "targetPosition";
    } else if (JsonHasExactMember(data, "targetVelocity")) {
        mode = kPlanarCoordinateVelocity;
        key = "targetVelocity";
    }
    Store(p, 16, mode);
    // A halt has no target; the double at 8 stays 0.
    if (!key) return S_OK_;
    double target = 0.0;
    if (Failed(ReadDoubleField(FindMember(data, key), 0.0, &target))) return kHrJsonBadField;
    Store(p, 8, target);
    return S_OK_;
}

// The three commands of a coordinate share one type, so the name is put together from the stored
// mode and the row's axis letter: velocity mode in the X row gives "MoveVelocityX".
void DescribeCoordinate(JsonWriter& w, const PlanarCommandRow& row, const uint8_t* p) {
    const uint16_t mode = JsonRecordAt<uint16_t>(p, 16);
    const char* prefix = mode == kPlanarCoordinatePosition   ? "Move"
                         : mode == kPlanarCoordinateVelocity ? "MoveVelocity"
                         : mode == kPlanarCoordinateHalt     ? "Halt"
                                                             : nullptr;
    // An unknown mode writes nothing at all, not even a command type.
    if (!prefix) return;
    // The longest name, "MoveVelocity" with one axis letter and the terminator, takes 14 of the 24
    // bytes. Longer prefixes or axis names have to stay within that.
    char name[24] = {};
    std::strcat(name, prefix);
    std::strcat(name, row.described);
    JsonKey(w, "commandType");
    w.String(name);
    if (mode != kPlanarCoordinateHalt) {
        JsonKey(w, mode == kPlanarCoordinatePosition ? "targetPosition" : "targetVelocity");
        WriteSpecialDouble(w, JsonRecordAt<double>(p, 8));
    }
    for (uint8_t i = 0; i < row.fieldCount; ++i) DescribeField(w, row.fields[i], p);
}

// Lets a payload whose size is known only at run time be passed to JsonBuilt as a struct with a
// head.
struct RawPayload {
    McCommandHeader head;
};

// Replaces the general result of JsonNotBuilt with the reason the limits could not be made.
JsonCommandRequest NotBuilt(HRESULT result, uint32_t objectId) {
    JsonCommandRequest r = JsonNotBuilt(objectId);
    r.result = result;
    return r;
}

// The limit object a row attaches, built from the request's "dynLimit";
// a malformed one is not reported.
HRESULT MakeLimit(const PlanarCommandRow& row, const JsonValue& data, RtSharedPtr<DynLimit>* limit) {
    double v[4] = {kDefaultMarker, kDefaultMarker, kDefaultMarker, kDefaultMarker};
    // The result is dropped on purpose of the rule above: limits read before a fault count, and
    // the rest stay at the default marker.
    ReadLimits(FindMember(data, "dynLimit"), v);
    const LimitSet set{v[0], v[1], v[2], v[3]};
    if (row.attachment == A::kPathLimits) {
        *limit = ConstructPathXYDynLimitFromLimitSet(set);
        return S_OK_;
    }
    *limit = ConstructCoordinatesDynLimit();
    // The new object gets one entry for the row's degree of freedom, for example 0x11 for X, and
    // the limits are then set in that entry.
    const CoordinateEntryResult r =
        static_cast<CoordinatesDynLimit&>(**limit).FindOrAdd({kCoordinateKindDof, row.dof});
    // A success without an entry also has to fail, since the entry is written through next.
    if (Failed(r.hr) || !r.entry) return Failed(r.hr) ? r.hr : kHrJsonBadField;
    r.entry->limits = set;
    return S_OK_;
}

}  // namespace

// The size must fit the kind, as both go into the request side by side. Kind 0x301, used by most
// rows, falls under the default of 20 bytes.
uint32_t PlanarFeedbackSize(uint32_t kind) {
    switch (kind) {
        case 1: return 8;
        case 0x302: return 24;
        default: return 20;
    }
}

const PlanarCommandRow* FindPlanarCommand(const char* name, size_t length) {
    for (const PlanarCommandRow& row : kPlanarCommandRows)
        if (JsonNameEquals(name, length, row.name)) return &row;
    return nullptr;
}

// Returns the first row of a type. For a coordinate that is the move row, even if the command was
// built from a velocity or halt row.
const PlanarCommandRow* FindPlanarCommandType(uint32_t type) {
    for (const PlanarCommandRow& row : kPlanarCommandRows)
        if (row.type == type) return &row;
    return nullptr;
}

JsonCommandRequest BuildPlanarCommand(const PlanarCommandRow& row, const JsonValue& data, uint32_t objectId) {
    if (!data.IsObject()) return JsonNotBuilt(objectId);
    // The limits are made before the payload because their descriptor decides its size, and
    // because a failure can then return with no payload to free.
    RtSharedPtr<DynLimit> limit;
    uint32_t attached = 0;
    if (row.attachment == A::kPathLimits || row.attachment == A::kCoordinate) {
        // A limit object that cannot be built fails this command, not the runtime.
        const HRESULT hr = MakeLimit(row, data, &limit);
        if (Failed(hr)) return NotBuilt(hr, objectId);
        // Rounds the descriptor up to a multiple of 8: 41 bytes become 48, and 40 stay 40.
        attached = (limit->GetDescriptorSize() + 7u) & ~7u;
    }
    const uint32_t size = row.fixedSize + attached;
    auto* bytes = static_cast<uint8_t*>(MemAllocOrRaise(size));
    // Needed for more than tidiness: zero presets, absent optional fields, and gaps between the
    // fields all rely on cleared bytes.
    std::memset(bytes, 0, size);
    auto* payload = reinterpret_cast<RawPayload*>(bytes);
    payload->head = {row.type, size};
    HRESULT hr = S_OK_;
    if (limit) {
        // The limits follow the fixed part directly, so their offset equals its size;
        // MoveToPosition stores 56 in the word at 36.
        Store(bytes, row.limitsOffsetAt, uint32_t{row.fixedSize});
        hr = limit->WriteDescriptor(bytes + row.fixedSize, attached);
    }
    // Must come before any field is read, because reading leaves absent fields alone and takes
    // limits from what is already there.
    for (uint8_t i = 0; i < row.fieldCount; ++i) WriteInitial(row.fields[i], bytes);
    // Runs only after a successful descriptor write, so that an earlier failure is not overwritten
    // by this result.
    if (Succeeded(hr) && (row.attachment == A::kCoordinate || row.attachment == A::kCoordinateHalt))
        hr = ReadCoordinateTarget(data, bytes);
    for (uint8_t i = 0; i < row.fieldCount; ++i) ReadField(data, row.fields[i], bytes, &hr);
    // The payload is handed over with hr even when a field failed; nothing is freed here.
    return JsonBuilt(payload, hr, objectId, row.feedbackKind, PlanarFeedbackSize(row.feedbackKind));
}

void WritePlanarCommandDescription(JsonWriter& w, const McCommandHeader* data) {
    // Null data and an unknown type both give a null row and end as "Unknown".
    const PlanarCommandRow* row = data ? FindPlanarCommandType(data->type) : nullptr;
    // Fields are read only inside the size word.
    if (!row || !row->described || data->size < row->fixedSize) {
        JsonKey(w, "commandType");
        w.String("Unknown");
        return;
    }
    // The size test covers the fixed part, in which all listed offsets lie. Limits appended behind
    // it are not described.
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    // Coordinates write their own command type, as the row's text is just the axis letter.
    if (row->attachment == A::kCoordinate || row->attachment == A::kCoordinateHalt) {
        DescribeCoordinate(w, *row, p);
        return;
    }
    JsonKey(w, "commandType");
    w.String(row->described);
    for (uint8_t i = 0; i < row->fieldCount; ++i) DescribeField(w, row->fields[i], p);
}
