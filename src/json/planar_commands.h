// The planar command payloads: one table of the 45 command names, each row
// with its type, fixed size, feedback kind, limit attachment and the fields
// it reads from "data" and describes in the history.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_request_core.h"

inline constexpr uint32_t kPlanarAddToGroup = 0x100B;
inline constexpr uint32_t kPlanarRemoveFromGroup = 0x100C;
inline constexpr uint32_t kPlanarEnable = 0x1011;
inline constexpr uint32_t kPlanarDisable = 0x1012;
inline constexpr uint32_t kPlanarReset = 0x1014;
inline constexpr uint32_t kPlanarTriggerError = 0x1016;
inline constexpr uint32_t kPlanarClearTrack = 0x1023;
inline constexpr uint32_t kPlanarCloseLoop = 0x1024;
inline constexpr uint32_t kPlanarAppendPoint = 0x1025;
inline constexpr uint32_t kPlanarAppendLine = 0x102B;
inline constexpr uint32_t kPlanarAppendCircle = 0x102C;
inline constexpr uint32_t kPlanarCreateBoundary = 0x103B;
inline constexpr uint32_t kPlanarStartFromTrack = 0x103E;
inline constexpr uint32_t kPlanarEndAtTrack = 0x103F;
inline constexpr uint32_t kPlanarJoinTrack = 0x1042;
inline constexpr uint32_t kPlanarLeaveTrack = 0x1043;
inline constexpr uint32_t kPlanarMoveToPosition = 0x1047;
inline constexpr uint32_t kPlanarHalt = 0x104D;
inline constexpr uint32_t kPlanarGearInPosOnTrackWithMasterMover = 0x1050;
inline constexpr uint32_t kPlanarLeaveSystemAt = 0x1066;
inline constexpr uint32_t kPlanarMoveX = 0x1069;  // to 0x106E for Y, Z, A, B, C
inline constexpr uint32_t kPlanarMoveC = 0x106E;
inline constexpr uint32_t kPlanarMoveOnTrackVelocity = 0x106F;
inline constexpr uint32_t kPlanarHaltOnTrack = 0x1070;
inline constexpr uint32_t kPlanarMoveOnTrack = 0x1074;
inline constexpr uint32_t kPlanarStartRecordingSequence = 0xAF;
inline constexpr uint32_t kPlanarInsertWaitInSequence = 0xB1;
inline constexpr uint32_t kPlanarStartRecordedSequence = 0xB2;
inline constexpr uint32_t kPlanarStopActiveSequence = 0xB5;

// Single-coordinate modes.
inline constexpr uint16_t kPlanarCoordinatePosition = 1;
inline constexpr uint16_t kPlanarCoordinateVelocity = 3;
inline constexpr uint16_t kPlanarCoordinateHalt = 4;

enum class PlanarFieldKind : uint8_t {
    kF64,
    kU16,  // only written with its initial value
    kU32,
    kI32,
    kU64,
    kBool,
    kDirection,    // the modulo direction spellings
    kGapMode,
    kDynamicMode,
    kLimits,        // four inline doubles; a malformed "dynLimit" refuses
    kLimitsLenient, // the same; what was read before a fault is kept
    kPosition,      // "targetPosition" {x, y, c}: three doubles
};

// A field of a payload: written with `initial` (its bits, at its kind's
// width) before anything is read; read from "data" only when it has a key.
struct PlanarField {
    const char* key;
    uint16_t at;
    PlanarFieldKind kind;
    bool required;
    uint64_t initial;
};

enum class PlanarAttachment : uint8_t {
    kNone,
    kPathLimits,   // a PathXY limit object at the fixed part's end
    kCoordinate,   // the target and mode of one coordinate, and its limit object
    kCoordinateHalt,  // the same without limits
};

struct PlanarCommandRow {
    const char* name;
    uint32_t type;
    uint16_t fixedSize;
    uint32_t feedbackKind;
    PlanarAttachment attachment;
    uint16_t limitsOffsetAt;  // where the limits offset is stored
    uint16_t dof;             // the coordinate's DOF code
    const PlanarField* fields;
    uint8_t fieldCount;
    const char* described;  // the description's "commandType"; null: "Unknown"
};

// The rows in the order getSupportedCommands lists them; the last one,
// LeaveSystemAt, is built but not listed.
extern const PlanarCommandRow kPlanarCommandRows[45];
inline constexpr size_t kPlanarListedCommands = 44;

// The feedback record size of a planar feedback kind.
uint32_t PlanarFeedbackSize(uint32_t kind);

const PlanarCommandRow* FindPlanarCommand(const char* name, size_t length);
// The first row of a type.
const PlanarCommandRow* FindPlanarCommandType(uint32_t type);

JsonCommandRequest BuildPlanarCommand(const PlanarCommandRow& row, const JsonValue& data, uint32_t objectId);
void WritePlanarCommandDescription(JsonWriter& w, const McCommandHeader* data);
