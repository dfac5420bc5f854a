/*
 * Holds constant tables that map the field names of PLC blocks to byte offsets and types, and
 * finds entries in them by name. Each field table is tied to an instance size and an element count
 * in kBlocks; FindPlcBlock picks a block there and FindPlcField then searches that block's fields.
 * HostPlcProgram takes instance sizes and output offsets from here, so a changed number moves what
 * it reads. Nothing is derived from a C++ struct: offsets and sizes are literals that have to be
 * kept in step by hand.
 */
#include "host/plc_declarations.h"

#include <cstring>

namespace {

using T = PlcFieldType;

// Width in bytes by type. The default of 8 covers the 64-bit number, the double, the pointer and
// the group ident, which is two 32-bit halves. kBytes would land there too, so an array has to
// state its own length.
constexpr uint32_t Bytes(T t) {
    switch (t) {
        case T::kBool: return 1;
        case T::kU16: return 2;
        case T::kU32:
        case T::kI32: return 4;
        default: return 8;
    }
}
// A byte count of 0 stands for the width of the type, so a kBool gets 1, while the slot array
// passes 16 * count explicitly.
constexpr PlcFieldDeclaration F(const char* name, uint32_t offset, T type, uint32_t bytes = 0) {
    return {name, offset, type, bytes ? bytes : Bytes(type)};
}

// The internal part every command block ends with: state, previous
// Execute, the command slots and the slot index.
#define KV_PLC_COMMAND_TAIL(state, previous, slots, count, index)                                          \
    F("State", state, T::kI32), F("PreviousExecute", previous, T::kBool), F("Slot0Object", slots, T::kPointer), \
        F("Slot0Command", slots + 8, T::kPointer), F("Slots", slots, T::kBytes, 16 * count),                   \
        F("SlotIndex", index, T::kU64)

// Shared by enable, disable, reset and ungroup. The tail shows how the literals depend on each
// other: three slots of 16 bytes from 32 end at 80, where SlotIndex stands, and its 8 bytes end at
// 88, the size in kBlocks. Slot0Object and Slot0Command name the two halves of the first slot, so
// they overlap Slots.
constexpr PlcFieldDeclaration kPlain[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool), F("Done", 17, T::kBool), F("Busy", 18, T::kBool),
    F("Error", 19, T::kBool),       F("ErrorID", 20, T::kU32),  KV_PLC_COMMAND_TAIL(24, 28, 32, 3, 80)};
constexpr PlcFieldDeclaration kSetpointSource[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool), F("SetpointSource", 18, T::kU16),
    F("Done", 20, T::kBool),        F("Busy", 21, T::kBool),    F("Error", 22, T::kBool),
    F("ErrorID", 24, T::kU32),      KV_PLC_COMMAND_TAIL(28, 32, 40, 3, 88)};
constexpr PlcFieldDeclaration kRemoveAxis[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool), F("IdentInGroup", 24, T::kIdentInGroup),
    F("Done", 32, T::kBool),        F("Busy", 33, T::kBool),    F("Error", 34, T::kBool),
    F("ErrorID", 36, T::kU32),      KV_PLC_COMMAND_TAIL(40, 44, 48, 3, 96)};
// The Axis pointer at 16 puts Execute and the fields after it 8 bytes later than in kRemoveAxis,
// which makes the size 112 instead of 104.
constexpr PlcFieldDeclaration kAddAxis[] = {
    F("AxesGroup", 8, T::kPointer), F("Axis", 16, T::kPointer), F("Execute", 24, T::kBool),
    F("IdentInGroup", 32, T::kIdentInGroup), F("Done", 40, T::kBool), F("Busy", 41, T::kBool),
    F("Error", 42, T::kBool), F("ErrorID", 44, T::kU32), KV_PLC_COMMAND_TAIL(48, 52, 56, 3, 104)};
// Used for both halt and stop. In these tables a command block with Active and CommandAborted has
// four slots, one without them three. Here the slots take 64 bytes from 64, so SlotIndex is at 128
// and the size is 136.
constexpr PlcFieldDeclaration kBrake[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool),      F("Deceleration", 24, T::kF64),
    F("Jerk", 32, T::kF64),         F("Done", 40, T::kBool),         F("Busy", 41, T::kBool),
    F("Active", 42, T::kBool),      F("CommandAborted", 43, T::kBool), F("Error", 44, T::kBool),
    F("ErrorID", 48, T::kU32),      KV_PLC_COMMAND_TAIL(52, 56, 64, 4, 128)};

// Has Enable and Valid instead of Execute and Done, and no command tail. GroupErrorID ends at 28;
// the size of 32 rounds that up to a multiple of 8.
constexpr PlcFieldDeclaration kReadError[] = {
    F("AxesGroup", 8, T::kPointer), F("Enable", 16, T::kBool), F("Valid", 17, T::kBool), F("Busy", 18, T::kBool),
    F("Error", 19, T::kBool),       F("ErrorID", 20, T::kU32), F("GroupErrorID", 24, T::kU32)};
// The one-byte fields fill 16 to 31 without a gap, the three reserved ones included, so ErrorID
// starts at 32.
constexpr PlcFieldDeclaration kReadStatus[] = {
    F("AxesGroup", 8, T::kPointer),     F("Enable", 16, T::kBool),         F("Valid", 17, T::kBool),
    F("Busy", 18, T::kBool),            F("GroupMoving", 19, T::kBool),    F("GroupHoming", 20, T::kBool),
    F("GroupErrorStop", 21, T::kBool),  F("GroupNotReady", 22, T::kBool),  F("GroupStandby", 23, T::kBool),
    F("GroupStopping", 24, T::kBool),   F("GroupDisabled", 25, T::kBool),  F("AllAxesStanding", 26, T::kBool),
    F("Reserved27", 27, T::kBool),      F("Reserved28", 28, T::kBool),     F("Reserved29", 29, T::kBool),
    F("InPosition", 30, T::kBool),      F("Error", 31, T::kBool),          F("ErrorID", 32, T::kU32)};
// Entries is the one array declared outside the tail macro: 240 bytes from 32 end at 272, the
// block's size.
constexpr PlcFieldDeclaration kReadTrajectory[] = {
    F("AxesGroup", 8, T::kPointer), F("Enable", 16, T::kBool),          F("Valid", 17, T::kBool),
    F("Error", 18, T::kBool),       F("ErrorID", 20, T::kU32),          F("NumberOfEntries", 24, T::kU32),
    F("Entries", 32, T::kBytes, 240)};
constexpr PlcFieldDeclaration kSetOverride[] = {
    F("AxesGroup", 8, T::kPointer), F("Enable", 16, T::kBool), F("VelFactor", 24, T::kF64),
    F("Enabled", 32, T::kBool),     F("Busy", 33, T::kBool),   F("Error", 34, T::kBool),
    F("ErrorID", 36, T::kU32),      F("ActualVelFactor", 40, T::kF64)};
// BlockerId is an output here, whereas kReleaseBlocker and kBlockerPreparation take it as an
// input. The host tells the cases apart by BlockerActive, which no other table has.
constexpr PlcFieldDeclaration kReadBlocker[] = {F("AxesGroup", 8, T::kPointer), F("Enable", 16, T::kBool),
                                                F("Valid", 17, T::kBool), F("BlockerActive", 18, T::kBool),
                                                F("BlockerId", 20, T::kU32)};

// The path blocks: the path buffer's administrator, the preparation blocks
// (no Execute, one entry per call) and the blocks that run a path.
constexpr PlcFieldDeclaration kPathDataRef[] = {
    F("NumberOfEntries", 8, T::kU32), F("UsedSize", 12, T::kU32), F("Buffer", 16, T::kPointer),
    F("BufferSize", 24, T::kU32),     F("WritePosition", 32, T::kPointer), F("LastResult", 40, T::kI32)};
// Serves the linear and the direct move alike. The two 16-bit modes share 64 to 67, and the
// pointer after them has to wait for the next multiple of 8, at 72.
constexpr PlcFieldDeclaration kMoveLinearPreparation[] = {
    F("PathData", 8, T::kPointer),        F("Position", 16, T::kPointer),     F("PositionCount", 24, T::kU32),
    F("Velocity", 32, T::kF64),           F("Acceleration", 40, T::kF64),     F("Deceleration", 48, T::kF64),
    F("Jerk", 56, T::kF64),               F("BufferMode", 64, T::kU16),       F("TransitionMode", 66, T::kU16),
    F("TransitionParameters", 72, T::kPointer), F("TransitionParameterCount", 80, T::kU32),
    F("InvokeId", 84, T::kU32),           F("ExtraDataSource", 88, T::kPointer), F("Error", 96, T::kBool),
    F("ErrorID", 100, T::kU32)};
constexpr PlcFieldDeclaration kMoveCircularPreparation[] = {
    F("PathData", 8, T::kPointer),       F("CircleMode", 16, T::kU16),      F("AuxPoint", 24, T::kPointer),
    F("AuxPointCount", 32, T::kU32),     F("EndPoint", 40, T::kPointer),    F("EndPointCount", 48, T::kU32),
    F("PathChoice", 52, T::kU16),        F("Velocity", 56, T::kF64),        F("Acceleration", 64, T::kF64),
    F("Deceleration", 72, T::kF64),      F("Jerk", 80, T::kF64),            F("BufferMode", 88, T::kU16),
    F("TransitionMode", 90, T::kU16),    F("TransitionParameters", 96, T::kPointer),
    F("TransitionParameterCount", 104, T::kU32), F("InvokeId", 108, T::kU32),
    F("ExtraDataSource", 112, T::kPointer), F("Error", 120, T::kBool),    F("ErrorID", 124, T::kU32)};
// Has no target position, so Velocity follows PathData directly; from there on the fields come in
// the order of kMoveLinearPreparation, each 16 bytes earlier.
constexpr PlcFieldDeclaration kMoveBlendingPreparation[] = {
    F("PathData", 8, T::kPointer),     F("Velocity", 16, T::kF64),       F("Acceleration", 24, T::kF64),
    F("Deceleration", 32, T::kF64),    F("Jerk", 40, T::kF64),           F("BufferMode", 48, T::kU16),
    F("TransitionMode", 50, T::kU16),  F("TransitionParameters", 56, T::kPointer),
    F("TransitionParameterCount", 64, T::kU32), F("InvokeId", 68, T::kU32),
    F("ExtraDataSource", 72, T::kPointer), F("Error", 80, T::kBool),     F("ErrorID", 84, T::kU32)};
constexpr PlcFieldDeclaration kDwellTimePreparation[] = {
    F("PathData", 8, T::kPointer), F("DwellTime", 16, T::kU32), F("BufferMode", 20, T::kU16),
    F("InvokeId", 24, T::kU32),    F("Error", 28, T::kBool),    F("ErrorID", 32, T::kU32)};
// The same offsets as kDwellTimePreparation, but the value at 16 has another name, and fields are
// looked up by name.
constexpr PlcFieldDeclaration kBlockerPreparation[] = {
    F("PathData", 8, T::kPointer), F("BlockerId", 16, T::kU32), F("BufferMode", 20, T::kU16),
    F("InvokeId", 24, T::kU32),    F("Error", 28, T::kBool),    F("ErrorID", 32, T::kU32)};
// Unlike the other preparation tables it has neither BufferMode nor InvokeId, so a lookup of those
// names returns null.
constexpr PlcFieldDeclaration kSetCoordinateTransformPreparation[] = {
    F("PathData", 8, T::kPointer), F("CoordinateTransformOid", 16, T::kU32), F("Error", 20, T::kBool),
    F("ErrorID", 24, T::kU32)};
// PreviousExecute uses just byte 40, but the slots hold pointers and so start at 48; 48 + 4 * 16 =
// 112 for SlotIndex.
constexpr PlcFieldDeclaration kMovePath[] = {
    F("AxesGroup", 8, T::kPointer), F("PathData", 16, T::kPointer), F("Execute", 24, T::kBool),
    F("Done", 25, T::kBool),        F("Busy", 26, T::kBool),        F("Active", 27, T::kBool),
    F("CommandAborted", 28, T::kBool), F("Error", 29, T::kBool),    F("ErrorID", 32, T::kU32),
    KV_PLC_COMMAND_TAIL(36, 40, 48, 4, 112)};
constexpr PlcFieldDeclaration kReleaseBlocker[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool), F("BlockerId", 20, T::kU32),
    F("Done", 24, T::kBool),        F("Busy", 25, T::kBool),    F("Error", 26, T::kBool),
    F("ErrorID", 28, T::kU32),      KV_PLC_COMMAND_TAIL(32, 36, 40, 3, 88)};
constexpr PlcFieldDeclaration kSetCoordinateTransform[] = {
    F("AxesGroup", 8, T::kPointer), F("Execute", 16, T::kBool),       F("CoordinateTransformOid", 20, T::kU32),
    F("Done", 24, T::kBool),        F("Busy", 25, T::kBool),          F("Active", 26, T::kBool),
    F("CommandAborted", 27, T::kBool), F("Error", 28, T::kBool),      F("ErrorID", 32, T::kU32),
    KV_PLC_COMMAND_TAIL(36, 40, 48, 4, 112)};
// InSync stands where other command tables have Done, so a search for Done finds nothing here and
// its trace column stays empty.
constexpr PlcFieldDeclaration kTrackConveyorBelt[] = {
    F("AxesGroup", 8, T::kPointer),        F("ConveyorBelt", 16, T::kPointer),
    F("Execute", 24, T::kBool),            F("CoordinateTransformOid", 28, T::kU32),
    F("InitialObjectPosition", 32, T::kPointer), F("InitialObjectPositionCount", 40, T::kU32),
    F("MasterRefPos", 48, T::kF64),        F("Velocity", 56, T::kF64),
    F("Acceleration", 64, T::kF64),        F("Deceleration", 72, T::kF64),
    F("Jerk", 80, T::kF64),                F("AdditionalParameter", 88, T::kU16),
    F("InSync", 90, T::kBool),             F("Busy", 91, T::kBool),
    F("Active", 92, T::kBool),             F("CommandAborted", 93, T::kBool),
    F("Error", 94, T::kBool),              F("ErrorID", 96, T::kU32),
    KV_PLC_COMMAND_TAIL(100, 104, 112, 4, 176)};
// There are no command slots, so PreviousExecute is listed on its own at 34 and not through the
// tail macro. Of the outputs the host prints, this block has just Error and ErrorID.
constexpr PlcFieldDeclaration kCalcTrafo[] = {
    F("AxesGroup", 8, T::kPointer),      F("ConfigurationIn", 16, T::kPointer), F("ConfigurationOut", 24, T::kPointer),
    F("Execute", 32, T::kBool),          F("Forward", 33, T::kBool),            F("PreviousExecute", 34, T::kBool),
    F("CoordinatesIn", 40, T::kPointer), F("CoordinatesInCount", 48, T::kU32),  F("CoordinatesOut", 56, T::kPointer),
    F("CoordinatesOutCount", 64, T::kU32), F("Error", 68, T::kBool),            F("ErrorID", 72, T::kU32)};

// Brisko's: blocks on an axis reference.
constexpr PlcFieldDeclaration kHaltCa[] = {
    F("Axis", 8, T::kPointer),      F("Execute", 16, T::kBool),        F("Deceleration", 24, T::kF64),
    F("Jerk", 32, T::kF64),         F("Gap", 40, T::kF64),             F("CaOption1", 48, T::kU32),
    F("CaOption3", 52, T::kU32),    F("Done", 56, T::kBool),           F("Busy", 57, T::kBool),
    F("Active", 58, T::kBool),      F("CommandAborted", 59, T::kBool), F("Error", 60, T::kBool),
    F("ErrorID", 64, T::kU32),      KV_PLC_COMMAND_TAIL(68, 72, 80, 4, 144)};
// SlotIndex ends at 184 while kBlocks gives 192: the last 8 bytes have no name in this table, so
// the size can't be worked out from the last field.
constexpr PlcFieldDeclaration kMoveAbsoluteCa[] = {
    F("Axis", 8, T::kPointer),          F("Execute", 16, T::kBool),      F("ContinuousUpdate", 17, T::kBool),
    F("Position", 24, T::kF64),         F("Velocity", 32, T::kF64),      F("Acceleration", 40, T::kF64),
    F("Deceleration", 48, T::kF64),     F("Jerk", 56, T::kF64),          F("Gap", 64, T::kF64),
    F("BufferMode", 72, T::kU16),       F("Direction", 74, T::kU16),     F("CaOption1", 76, T::kU32),
    F("CaOption2", 80, T::kU32),        F("CaOption3", 84, T::kU32),     F("Turns", 88, T::kU32),
    F("Done", 92, T::kBool),            F("Busy", 93, T::kBool),         F("Active", 94, T::kBool),
    F("CommandAborted", 95, T::kBool),  F("Error", 96, T::kBool),        F("ErrorID", 100, T::kU32),
    KV_PLC_COMMAND_TAIL(104, 108, 112, 4, 176)};
// Distance takes the place of Position at offset 24. Without Direction and Turns the outputs start
// at 88 instead of 92, yet the slots are at 112 in both tables because of their 8-byte alignment.
constexpr PlcFieldDeclaration kMoveRelativeCa[] = {
    F("Axis", 8, T::kPointer),          F("Execute", 16, T::kBool),      F("ContinuousUpdate", 17, T::kBool),
    F("Distance", 24, T::kF64),         F("Velocity", 32, T::kF64),      F("Acceleration", 40, T::kF64),
    F("Deceleration", 48, T::kF64),     F("Jerk", 56, T::kF64),          F("Gap", 64, T::kF64),
    F("BufferMode", 72, T::kU16),       F("CaOption1", 76, T::kU32),     F("CaOption2", 80, T::kU32),
    F("CaOption3", 84, T::kU32),        F("Done", 88, T::kBool),         F("Busy", 89, T::kBool),
    F("Active", 90, T::kBool),          F("CommandAborted", 91, T::kBool), F("Error", 92, T::kBool),
    F("ErrorID", 96, T::kU32),          KV_PLC_COMMAND_TAIL(100, 104, 112, 4, 176)};
// RatioDenominator is a 16-bit number beside a double numerator, so 42 to 47 stay unused.
// StartSync and InSync come before Busy and there is no Done. Four slots from 224 end at 288,
// where SlotIndex stands.
constexpr PlcFieldDeclaration kGearInPosCa[] = {
    F("Master", 8, T::kPointer),                F("Slave", 16, T::kPointer),
    F("Execute", 24, T::kBool),                 F("ContinuousUpdate", 25, T::kBool),
    F("RatioNumerator", 32, T::kF64),           F("RatioDenominator", 40, T::kU16),
    F("MasterSyncPosition", 48, T::kF64),       F("SlaveSyncPosition", 56, T::kF64),
    F("SyncMode", 64, T::kU16),                 F("SyncDirection", 66, T::kU16),
    F("MasterStartDistance", 72, T::kF64),      F("Velocity", 80, T::kF64),
    F("Acceleration", 88, T::kF64),             F("Deceleration", 96, T::kF64),
    F("Jerk", 104, T::kF64),                    F("Gap", 112, T::kF64),
    F("BufferMode", 120, T::kU16),              F("VelocityAfterSync", 128, T::kF64),
    F("AccelerationAfterSync", 136, T::kF64),   F("DecelerationAfterSync", 144, T::kF64),
    F("JerkAfterSync", 152, T::kF64),           F("OptionFlag1", 160, T::kBool),
    F("OptionFlag2", 161, T::kBool),            F("OptionValue", 168, T::kF64),
    F("OptionFlag3", 176, T::kBool),            F("OptionFlag4", 177, T::kBool),
    F("CaOption1", 180, T::kU32),               F("CaOption2", 184, T::kU32),
    F("CaOption3", 188, T::kU32),               F("OptionMode", 192, T::kU16),
    F("StartSync", 200, T::kBool),              F("InSync", 201, T::kBool),
    F("Busy", 202, T::kBool),                   F("Active", 203, T::kBool),
    F("CommandAborted", 204, T::kBool),         F("Error", 205, T::kBool),
    F("ErrorID", 208, T::kU32),                 KV_PLC_COMMAND_TAIL(212, 216, 224, 4, 288)};
constexpr PlcFieldDeclaration kActivateTrack[] = {
    F("Axis", 8, T::kPointer), F("Execute", 16, T::kBool), F("Track", 20, T::kU32),   F("Done", 24, T::kBool),
    F("Busy", 25, T::kBool),   F("Error", 26, T::kBool),   F("ErrorID", 28, T::kU32), KV_PLC_COMMAND_TAIL(32, 36, 40, 3, 88)};
// TrackId1 and TrackId2 are signed, so the host prints a value of -1 as -1 and not in hexadecimal.
constexpr PlcFieldDeclaration kReadTrackPosition[] = {
    F("Axis", 8, T::kPointer),          F("Enable", 16, T::kBool),       F("Valid", 17, T::kBool),
    F("Busy", 18, T::kBool),            F("TrackPosition1", 24, T::kF64), F("TrackId1", 32, T::kI32),
    F("TrackPosition2", 40, T::kF64),   F("TrackId2", 48, T::kI32),      F("Error", 52, T::kBool),
    F("ErrorID", 56, T::kU32),          F("HeldAxis", 64, T::kPointer)};

// Quandel's.
constexpr PlcFieldDeclaration kRegisterCompensation[] = {
    F("Axis", 8, T::kPointer),   F("Execute", 16, T::kBool), F("RegistrationKind", 18, T::kU16),
    F("Compensation", 20, T::kU32), F("Done", 24, T::kBool), F("Busy", 25, T::kBool),
    F("Error", 26, T::kBool),    F("ErrorID", 28, T::kU32),  KV_PLC_COMMAND_TAIL(32, 36, 40, 3, 88)};
// No group or axis pointer: Execute takes offset 8, the first one after the runtime's own bytes.
// PreviousExecute ends at 49 and the size is rounded up to 56.
constexpr PlcFieldDeclaration kTransformPosition[] = {
    F("Execute", 8, T::kBool),  F("SourceObjectId", 12, T::kU32), F("TargetObjectId", 16, T::kU32),
    F("Position", 24, T::kF64), F("Done", 32, T::kBool),          F("Busy", 33, T::kBool),
    F("Error", 34, T::kBool),   F("ErrorID", 36, T::kU32),        F("TransformedPosition", 40, T::kF64),
    F("PreviousExecute", 48, T::kBool)};

// The element count comes from sizeof, so fields must be the array itself; a pointer would compile
// and give a wrong count. For kReadError the result is 7.
#define KV_PLC_BLOCK(name, size, fields) {name, size, fields, sizeof(fields) / sizeof(fields[0])}

// The names also form the export names, such as MC_MovePath__main, so they must match the
// libraries' spelling. The size is handed over when an instance is created; each is a multiple of
// 8 and reaches at least to the end of the last field.
constexpr PlcBlockDeclaration kBlocks[] = {
    KV_PLC_BLOCK("MC_GroupEnable", 88, kPlain),
    KV_PLC_BLOCK("MC_GroupDisable", 88, kPlain),
    KV_PLC_BLOCK("MC_GroupReset", 88, kPlain),
    KV_PLC_BLOCK("MC_GroupHalt", 136, kBrake),
    KV_PLC_BLOCK("MC_GroupStop", 136, kBrake),
    KV_PLC_BLOCK("MC_AddAxisToGroup", 112, kAddAxis),
    KV_PLC_BLOCK("MC_RemoveAxisFromGroup", 104, kRemoveAxis),
    KV_PLC_BLOCK("MC_UngroupAllAxes", 88, kPlain),
    KV_PLC_BLOCK("MC_GroupReadError", 32, kReadError),
    KV_PLC_BLOCK("MC_GroupReadStatus", 40, kReadStatus),
    KV_PLC_BLOCK("MC_GroupReadTrajectoryInformation", 272, kReadTrajectory),
    KV_PLC_BLOCK("MC_GroupSetOverride", 48, kSetOverride),
    KV_PLC_BLOCK("MC_GroupSetSetpointSource", 96, kSetpointSource),
    KV_PLC_BLOCK("MC_SetCoordinateTransform", 120, kSetCoordinateTransform),
    KV_PLC_BLOCK("MC_SetCoordinateTransformPreparation", 32, kSetCoordinateTransformPreparation),
    KV_PLC_BLOCK("MC_TrackConveyorBelt", 184, kTrackConveyorBelt),
    KV_PLC_BLOCK("MC_CalcTrafo", 80, kCalcTrafo),
    KV_PLC_BLOCK("MC_DwellTimePreparation", 40, kDwellTimePreparation),
    KV_PLC_BLOCK("MC_BlockerPreparation", 40, kBlockerPreparation),
    KV_PLC_BLOCK("MC_ReleaseBlocker", 96, kReleaseBlocker),
    KV_PLC_BLOCK("MC_GroupReadBlockerStatus", 24, kReadBlocker),
    KV_PLC_BLOCK("MC_PATH_DATA_REF", 48, kPathDataRef),
    KV_PLC_BLOCK("MC_MovePath", 120, kMovePath),
    KV_PLC_BLOCK("MC_MoveLinearAbsolutePreparation", 104, kMoveLinearPreparation),
    KV_PLC_BLOCK("MC_MoveDirectPreparation", 104, kMoveLinearPreparation),
    KV_PLC_BLOCK("MC_MoveCircularAbsolutePreparation", 128, kMoveCircularPreparation),
    KV_PLC_BLOCK("MC_MoveBlendingPreparation", 88, kMoveBlendingPreparation),
    KV_PLC_BLOCK("MC_HaltCA", 160, kHaltCa),
    KV_PLC_BLOCK("MC_MoveAbsoluteCA", 192, kMoveAbsoluteCa),
    KV_PLC_BLOCK("MC_MoveRelativeCA", 192, kMoveRelativeCa),
    KV_PLC_BLOCK("MC_GearInPosCA", 304, kGearInPosCa),
    KV_PLC_BLOCK("MC_ActivateTrack", 104, kActivateTrack),
    KV_PLC_BLOCK("MC_ReadTrackPosition", 72, kReadTrackPosition),
    KV_PLC_BLOCK("MC_RegisterCompensation", 104, kRegisterCompensation),
    KV_PLC_BLOCK("MC_TransformPosition", 56, kTransformPosition),
};

}  // namespace

// Writes through count unconditionally, so it must not be null. The array has no end marker; the
// count is its only bound.
const PlcBlockDeclaration* PlcBlockDeclarations(size_t* count) {
    *count = sizeof(kBlocks) / sizeof(kBlocks[0]);
    return kBlocks;
}

// Compares case-sensitively from the top and takes the first match, so a second entry of the same
// name would never be found.
const PlcBlockDeclaration* FindPlcBlock(const char* name) {
    for (const auto& b : kBlocks)
        if (name && std::strcmp(b.name, name) == 0) return &b;
    return nullptr;
}

// Null is a normal answer: the host tries its whole list of output names on each block and keeps
// those that exist. The pointer leads into the static table, so it can be stored.
const PlcFieldDeclaration* FindPlcField(const PlcBlockDeclaration& block, const char* field) {
    for (size_t i = 0; i < block.fieldCount; ++i)
        if (field && std::strcmp(block.fields[i].name, field) == 0) return &block.fields[i];
    return nullptr;
}
