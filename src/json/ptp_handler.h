// The JSON API's handler for point-to-point and encoder axes: their feedback
// groups, listing with filters and the tool's inputs through the axes'
// parameters, and the sixteen commands with their history descriptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_request_core.h"

// The parameters the handler reads and writes of a point-to-point axis.
inline constexpr uint32_t kPtpPidPlcToMcStd = 0x0503C011;     // 24 bytes
inline constexpr uint32_t kPtpPidMcToPlcStd = 0x0503C012;     // 24
inline constexpr uint32_t kPtpPidMcToPlcSet = 0x0503C013;     // 40
inline constexpr uint32_t kPtpPidMcToPlcAct = 0x0503C014;     // 56
inline constexpr uint32_t kPtpPidMcToPlcLoad = 0x0503C016;    // 64
inline constexpr uint32_t kPtpPidMcToPlcModulo = 0x0503C019;  // 40
inline constexpr uint32_t kPtpPidFluidPower = 0x0503C00E;     // 80
inline constexpr uint32_t kPtpPidUiToMc = 0x05037997;         // 24
inline constexpr uint32_t kPtpPidPlcRunning = 0x05037998;     // u8
inline constexpr uint32_t kPtpPidCommissioning = 0x05037999;  // u8
inline constexpr uint32_t kPtpPidVelocityOverride = 0x05030231;  // f64
inline constexpr uint32_t kPtpPidLagPeakMin = 0x050301A1;     // f64
inline constexpr uint32_t kPtpPidLagPeakMax = 0x050301A2;     // f64
inline constexpr uint32_t kPtpPidResetLag = 0x050301A3;       // u8, written only
inline constexpr uint32_t kPtpPidDisablePlc = 0x05030171;     // u8
// Of an encoder axis.
inline constexpr uint32_t kEncoderPidMcToPlcStd = 0x0503C036;     // 24
inline constexpr uint32_t kEncoderPidMcToPlcAct = 0x0503C037;     // 32
inline constexpr uint32_t kEncoderPidMcToPlcModulo = 0x0503C038;  // 24

// At most this many axes per listing.
inline constexpr size_t kPtpMaxListedAxes = 1024;

// The command types.
inline constexpr uint32_t kPtpReset = 0x1013;
inline constexpr uint32_t kPtpTriggerError = 0x1071;
inline constexpr uint32_t kPtpHalt = 0x1094;
inline constexpr uint32_t kPtpStop = 0x100E;
inline constexpr uint32_t kPtpMoveAbsolute = 0x1088;
inline constexpr uint32_t kPtpMoveModulo = 0x10A2;
inline constexpr uint32_t kPtpMoveRelative = 0x10A0;
inline constexpr uint32_t kPtpMoveVelocity = 0x100F;
inline constexpr uint32_t kPtpMoveJog = 0x10A7;
inline constexpr uint32_t kPtpSetPosition = 0x1019;
inline constexpr uint32_t kPtpGearIn = 0x1098;
inline constexpr uint32_t kPtpGearInPos = 0x1093;
inline constexpr uint32_t kPtpReversingSequence = 0xAD;
inline constexpr uint32_t kPtpSetHomingState = 0xB4;

// One row of the command table: the name and what goes with the payload.
struct PtpCommandRow {
    const char* name;
    uint32_t type, size;
    uint32_t feedbackKind, feedbackSize;
    uint32_t channelKind, channelSize;
};
inline constexpr PtpCommandRow kPtpCommandRows[] = {
    {"QD6.Ptp.Reset", kPtpReset, 16, 1, 8, 0, 0},
    {"QD6.Ptp.TriggerError", kPtpTriggerError, 16, 0, 0, 0, 0},
    {"QD6.Ptp.Halt", kPtpHalt, 48, 1, 8, 0, 0},
    {"QD6.Ptp.Stop", kPtpStop, 40, 1, 8, 1, 8},
    {"QD6.Ptp.MoveAbsolute", kPtpMoveAbsolute, 56, 1, 8, 0, 0},
    {"QD6.Ptp.MoveModulo", kPtpMoveModulo, 64, 1, 8, 0, 0},
    {"QD6.Ptp.MoveRelative", kPtpMoveRelative, 56, 1, 8, 0, 0},
    {"QD6.Ptp.MoveVelocity", kPtpMoveVelocity, 56, 259, 12, 0, 0},
    {"QD6.Ptp.MoveJog", kPtpMoveJog, 64, 1, 8, 6, 1},
    {"QD6.Ptp.SetPosition", kPtpSetPosition, 32, 1, 8, 0, 0},
    {"QD6.Ptp.GearIn", kPtpGearIn, 64, 258, 12, 0, 0},
    {"QD6.Ptp.GearInPos", kPtpGearInPos, 104, 258, 12, 0, 0},
    {"QD6.Ptp.ReversingSequence", kPtpReversingSequence, 104, 1, 8, 0, 0},
    {"QD6.EncoderAxis.Reset", kPtpReset, 16, 1, 8, 0, 0},
    {"QD6.EncoderAxis.SetPosition", kPtpSetPosition, 32, 1, 8, 0, 0},
    {"QD6.EncoderAxis.SetHomingState", kPtpSetHomingState, 24, 1, 8, 0, 0},
};

// Payloads, little-endian, each with its 8-byte head.
struct PtpTriggerErrorPayload {
    McCommandHeader head;
    int32_t errorCode;
    uint8_t reserved[4];
};
static_assert(sizeof(PtpTriggerErrorPayload) == 16);

struct PtpResetPayload {
    McCommandHeader head;
    uint8_t reserved[8];
};
static_assert(sizeof(PtpResetPayload) == 16);

// Halt, and Stop without the buffer mode.
struct PtpHaltPayload {
    McCommandHeader head;
    double limits[4];  // velocity, acceleration, deceleration, jerk
    uint16_t bufferMode;
    uint8_t reserved[6];
};
static_assert(sizeof(PtpHaltPayload) == 48 && offsetof(PtpHaltPayload, bufferMode) == 40);

struct PtpStopPayload {
    McCommandHeader head;
    double limits[4];
};
static_assert(sizeof(PtpStopPayload) == 40);

// MoveAbsolute, MoveRelative (the distance first) and MoveVelocity (the
// target velocity first).
struct PtpMovePayload {
    McCommandHeader head;
    double target;
    double limits[4];
    uint16_t bufferMode;
    uint8_t reserved[6];
};
static_assert(sizeof(PtpMovePayload) == 56 && offsetof(PtpMovePayload, bufferMode) == 48);

struct PtpMoveJogPayload {
    McCommandHeader head;
    double targetVelocity;
    double limits[4];
    uint16_t bufferMode;
    uint8_t reserved[6];
    double timeoutDuration;
};
static_assert(sizeof(PtpMoveJogPayload) == 64 && offsetof(PtpMoveJogPayload, timeoutDuration) == 56);

struct PtpMoveModuloPayload {
    McCommandHeader head;
    double targetPosition;
    uint32_t additionalTurns;
    uint8_t reserved0[4];
    double limits[4];
    uint16_t bufferMode;
    uint16_t direction;
    uint8_t reserved1[4];
};
static_assert(sizeof(PtpMoveModuloPayload) == 64 && offsetof(PtpMoveModuloPayload, limits) == 24 &&
              offsetof(PtpMoveModuloPayload, direction) == 58);

struct PtpSetPositionPayload {
    McCommandHeader head;
    uint16_t mode;
    uint8_t reserved0[6];
    double positionOrDistance;
    uint8_t clearFollowingError;
    uint8_t reserved1[7];
};
static_assert(sizeof(PtpSetPositionPayload) == 32 && offsetof(PtpSetPositionPayload, clearFollowingError) == 24);

struct PtpSetHomingStatePayload {
    McCommandHeader head;
    double position;
    uint32_t mode;
    uint8_t reserved[4];
};
static_assert(sizeof(PtpSetHomingStatePayload) == 24);

struct PtpReversingPayload {
    McCommandHeader head;
    double workTargetPosition;
    double workLimits[4];
    double idleTimeInWork;
    double baseTargetPosition;
    double baseLimits[4];
    double idleTimeInBase;
};
static_assert(sizeof(PtpReversingPayload) == 104 && offsetof(PtpReversingPayload, baseLimits) == 64);

struct PtpGearInPayload {
    McCommandHeader head;
    uint32_t masterAxisOid;
    uint32_t masterReferenceSystem;
    double ratioNumerator;
    double ratioDenominator;
    double limits[3];  // acceleration, deceleration, jerk
    uint16_t bufferMode;
    uint16_t reactionMasterError;
    uint16_t reactionSlaveError;
    uint8_t reserved[2];
};
static_assert(sizeof(PtpGearInPayload) == 64 && offsetof(PtpGearInPayload, bufferMode) == 56);

struct PtpGearInPosPayload {
    McCommandHeader head;
    uint32_t masterAxisOid;
    uint32_t masterReferenceSystem;
    double ratioNumerator;
    double ratioDenominator;
    double limits[4];
    uint16_t bufferMode;
    uint16_t reactionMasterError;
    uint16_t reactionSlaveError;
    uint8_t reserved0[2];
    double masterSyncPosition;
    double slaveSyncPosition;
    uint32_t slaveSyncReferenceSystem;
    uint16_t slaveSyncInterpretation;
    uint16_t syncDirection;
    uint32_t additionalTurns;
    uint8_t reserved1[4];
};
static_assert(sizeof(PtpGearInPosPayload) == 104 && offsetof(PtpGearInPosPayload, masterSyncPosition) == 72 &&
              offsetof(PtpGearInPosPayload, syncDirection) == 94 && offsetof(PtpGearInPosPayload, additionalTurns) == 96);

// The text of an axis state code of the standard record.
const char* PtpAxisStateText(uint16_t state);

class CPtpJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader* data) override;
    bool MatchCommandName(const char* name, size_t length) override;
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
