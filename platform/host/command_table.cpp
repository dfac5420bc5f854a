#include "host/command_table.h"

#include <cstring>
#include <string_view>

#include "axis/requests/special_numbers.h"

namespace {
namespace command_table_detail {

using K = HostFieldKind;

// Record layouts of the point-to-point axis commands; the feedback record
// is {state, error id} (8 bytes) or, for MoveVelocity, with the in-velocity
// flag (12 bytes); MC_Stop offers an 8-byte update channel, MoveJog the
// one-byte channel of its button (the configuration never presses it, so a
// jog runs until its time-out).
constexpr HostCommandSpec kHostCommandSpecs[] = {
    {"MoveAbsolute", 0x1088, 56, 1, 8, 0, 0, kDefaultMarker,
     {{"targetPosition", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}}},
    {"MoveRelative", 0x10A0, 56, 1, 8, 0, 0, kDefaultMarker,
     {{"positionDistance", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}}},
    {"MoveModulo", 0x10A2, 64, 1, 8, 0, 0, kDefaultMarker,
     {{"targetPosition", 8, K::Number, true}, {"additionalTurns", 16, K::Integer32, false},
      {"dynLimit", 24, K::DynLimit, false}, {"bufferMode", 56, K::BufferMode, false},
      {"direction", 58, K::Unsigned16, false}}},
    {"MoveVelocity", 0x100F, 56, 0x103, 12, 0, 0, kMaximumMarker,
     {{"targetVelocity", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}}},
    {"MoveJog", 0x10A7, 64, 1, 8, 6, 1, kMaximumMarker,
     {{"targetVelocity", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}, {"timeoutDuration", 56, K::Number, false, true, 0.3}}},
    {"Halt", 0x1094, 48, 1, 8, 0, 0, kMaximumMarker,
     {{"dynLimit", 8, K::DynLimit, false}, {"bufferMode", 40, K::BufferMode, false}}},
    {"Stop", 0x100E, 40, 1, 8, 1, 8, kMaximumMarker, {{"dynLimit", 8, K::DynLimit, false}}},
    // Both wait at rest behind what the queue holds: a dwell for its time
    // (Buffered only), a wait until the actual position has kept within the
    // tolerance for the wait duration; its feedback 12 bytes.
    {"DwellTime", 0x1087, 24, 1, 8, 0, 0, kDefaultMarker,
     {{"dwellTime", 8, K::Number, true}, {"bufferMode", 16, K::BufferMode, true}}},
    {"WaitForStableActualPosition", 0xAE, 32, 0x106, 12, 0, 0, kDefaultMarker,
     {{"positionTolerance", 8, K::Number, true}, {"waitDuration", 16, K::Number, true},
      {"timeoutDuration", 24, K::Number, false, true, kIgnoreMarker}}},
    // A Home approaches the drive's touch probe as the axis's configuration
    // says and gives the latched position the home position.
    {"Home", 0xB7, 16, 1, 8, 0, 0, kDefaultMarker, {{"position", 8, K::Number, true}}},
    // Load control ramps the drive's load (feedback 12 bytes, the in-load
    // flag at 8) while the axis's limit motion watches its position; the
    // limit motion (its limiting flag at 8) offers its 16-byte input channel
    // and the Bode plot its one-byte trigger, which the configuration never
    // writes: the hold lasts until an aborting command.
    {"LoadControl", 4178, 40, 0x104, 12, 0, 0, kDefaultMarker,
     {{"load", 8, K::Number, true}, {"loadRamp", 16, K::Number, true}, {"bufferMode", 24, K::BufferMode, false},
      {"loadRampDerivative", 32, K::Number, false, true, kIgnoreMarker}}},
    {"LimitMotion", 4221, 72, 0x105, 12, 4, 16, kDefaultMarker,
     {{"enable", 8, K::Flag, false, true, 1.0}, {"minimalPosition", 16, K::Number, false, true, kIgnoreMarker},
      {"maximalPosition", 24, K::Number, false, true, kIgnoreMarker}, {"dynLimit", 32, K::DynLimit, false}}},
    {"Bodeplot", 4230, 16, 1, 8, 5, 1, kDefaultMarker, {{"bufferMode", 8, K::BufferMode, false}}},
    // A planar environment's commands: the record is the header and 8
    // bytes (AddStator 16); the feedback {state, error id, detail word,
    // detail value} (20 bytes).
    {"AddStator", 4150, 24, 0x301, 20, 0, 0, 0.0,
     {{"lowerX", 8, K::Number, true}, {"lowerY", 16, K::Number, true}}},
    {"Clear", 4151, 16, 0x301, 20, 0, 0, 0.0, {}},
    {"CreateBoundary", 4155, 16, 0x301, 20, 0, 0, 0.0, {}},
    {"ActivatePosition", 4156, 16, 0x301, 20, 0, 0, 0.0,
     {{"positionIndex", 8, K::Unsigned32, true}, {"part", 12, K::ObjectOid, true}}},
    {"AllowEnable", 4161, 16, 0x301, 20, 0, 0, 0.0, {{"part", 8, K::Unsigned32, true}}},
    {"ForceEnable", 4164, 16, 0x301, 20, 0, 0, 0.0, {{"part", 8, K::Unsigned32, true}}},
    {"ForceDisable", 4186, 16, 0x301, 20, 0, 0, 0.0, {{"part", 8, K::Unsigned32, true}}},
    {"PartReset", 4187, 16, 0x301, 20, 0, 0, 0.0, {{"part", 8, K::Unsigned32, true}}},
    // The environment's neighbour systems, by Nux address.
    {"InitializeNeighborSystem", 4210, 16, 0x301, 20, 0, 0, 0.0, {{"address", 8, K::NuxAddress, true}}},
    {"DetectMoversNeighborSystem", 4211, 16, 0x301, 20, 0, 0, 0.0, {{"address", 8, K::NuxAddress, true}}},
    {"EnableNeighborSystem", 4191, 16, 0x301, 20, 0, 0, 0.0, {{"address", 8, K::NuxAddress, true}}},
    {"DisableNeighborSystem", 4222, 16, 0x301, 20, 0, 0, 0.0, {{"address", 8, K::NuxAddress, true}}},
    {"ResetNeighborSystem", 4197, 16, 0x301, 20, 0, 0, 0.0, {{"address", 8, K::NuxAddress, true}}},
    // A planar mover's commands; the feedback as the environment's. A
    // "dynamics" object becomes a path limit behind the record.
    // The same three serve a planar group and a track (an Enable, Disable
    // or Reset of the planar state node).
    {"MoverEnable", 4113, 16, 0x301, 20, 0, 0, 0.0, {}},
    {"MoverDisable", 4114, 16, 0x301, 20, 0, 0, 0.0, {}},
    {"MoverReset", 4116, 16, 0x301, 20, 0, 0, 0.0, {}},
    // A mover, track or environment joins a planar group (its object id at
    // 8; 12 to 15 not read) and leaves it (8 to 15 not read).
    {"AddToGroup", 4107, 16, 0x301, 20, 0, 0, 0.0, {{"group", 8, K::ObjectOid, true}}},
    {"RemoveFromGroup", 4108, 16, 0x301, 20, 0, 0, 0.0, {}},
    {"SetPosition", 4117, 40, 0x301, 20, 0, 0, 0.0,
     {{"x", 8, K::Number, true}, {"y", 16, K::Number, true}, {"c", 24, K::Number, false, true, 0.0},
      {"part", 32, K::Unsigned32, false}}},
    {"MoveToPosition", 4167, 56, 0x301, 20, 0, 0, 0.0,
     {{"x", 8, K::Number, true}, {"y", 16, K::Number, true}, {"c", 24, K::Number, false, true, 0.0},
      {"part", 32, K::Unsigned32, false}, {"dynamics", 36, K::Dynamics, false},
      {"useOrientation", 48, K::Flag, false}}},
    {"MoverHalt", 4173, 16, 0x301, 20, 0, 0, 0.0, {{"dynamics", 8, K::Dynamics, false}}},
    {"MoveX", 4201, 32, 0x301, 20, 0, 0, 0.0,
     {{"value", 8, K::Number, true}, {"mode", 16, K::Unsigned16, false, true, 1.0},
      {"dynamics", 20, K::Dynamics, false}, {"refSys", 24, K::Unsigned32, false}}},
    {"MoveY", 4202, 32, 0x301, 20, 0, 0, 0.0,
     {{"value", 8, K::Number, true}, {"mode", 16, K::Unsigned16, false, true, 1.0},
      {"dynamics", 20, K::Dynamics, false}, {"refSys", 24, K::Unsigned32, false}}},
    {"MoveC", 4206, 32, 0x301, 20, 0, 0, 0.0,
     {{"value", 8, K::Number, true}, {"mode", 16, K::Unsigned16, false, true, 1.0},
      {"dynamics", 20, K::Dynamics, false}, {"direction", 24, K::Unsigned16, false, true, 2.0},
      {"turns", 28, K::Integer32, false}}},
    // A planar mover on tracks: the limits ("limits", V, A, D, J) are
    // #Default where not given, a gap not given is #Default.
    {"JoinTrack", 4162, 32, 0x301, 20, 0, 0, 0.0,
     {{"track", 8, K::ObjectOid, true}, {"dynamics", 12, K::Dynamics, false}, {"useOrientation", 24, K::Flag, false}}},
    {"LeaveTrack", 4163, 56, 0x301, 20, 0, 0, 0.0,
     {{"x", 8, K::Number, true}, {"y", 16, K::Number, true}, {"c", 24, K::Number, false, true, 0.0},
      {"part", 32, K::Unsigned32, false}, {"dynamics", 36, K::Dynamics, false},
      {"useOrientation", 48, K::Flag, false}}},
    {"MoveOnTrack", 4212, 88, 0x301, 20, 0, 0, kDefaultMarker,
     {{"targetPosition", 8, K::Number, true}, {"gap", 16, K::Number, false, true, kDefaultMarker},
      {"direction", 24, K::Unsigned16, false}, {"turns", 28, K::Integer32, false},
      {"modTol", 32, K::Number, false, true, 0.0}, {"limits", 40, K::DynLimit, false},
      {"track", 76, K::ObjectOidOrNone, false}, {"dynMode", 80, K::Unsigned16, false, true, 1.0},
      {"gapMode", 82, K::Unsigned16, false, true, 1.0}}},
    {"MoveOnTrackVelocity", 4207, 72, 0x301, 20, 0, 0, kDefaultMarker,
     {{"velocity", 8, K::Number, true}, {"gap", 16, K::Number, false, true, kDefaultMarker},
      {"limits", 24, K::DynLimit, false}, {"track", 60, K::ObjectOidOrNone, false},
      {"dynMode", 64, K::Unsigned16, false, true, 1.0}, {"gapMode", 66, K::Unsigned16, false, true, 1.0}}},
    {"HaltOnTrack", 4208, 40, 0x301, 20, 0, 0, kDefaultMarker, {{"limits", 8, K::DynLimit, false}}},
    // Up to three tracks of the slave's path (0: its current track).
    {"GearInPosOnTrackWithMasterMover", 4176, 148, 0x302, 24, 0, 0, kDefaultMarker,
     {{"master", 8, K::Oid, true}, {"masterTrack", 12, K::Unsigned32, false}, {"followMover", 16, K::Flag, false},
      {"limits", 40, K::DynLimit, false}, {"gap", 72, K::Number, false, true, kDefaultMarker},
      {"syncTolDist", 80, K::Number, false, true, 0.5}, {"masterSyncPosition", 88, K::Number, true},
      {"slaveSyncPosition", 96, K::Number, true}, {"slaveTrack", 104, K::Unsigned32, false},
      {"allowedSlaveSyncDir", 128, K::Unsigned16, false, true, 3.0}, {"trackCount", 132, K::Unsigned32, false},
      {"tracks", 136, K::Unsigned32x3, false}}},
    // The mover's position on its route then drives as an axis: the axis
    // commands (MoveAbsolute, Halt ...) sent to the mover move it.
    {"StartAxisSetpointGeneration", 4259, 64, 0x301, 20, 0, 0, kDefaultMarker,
     {{"gap", 8, K::Number, false, true, kDefaultMarker}, {"limits", 16, K::DynLimit, false},
      {"track", 52, K::Unsigned32, false}, {"gapMode", 56, K::Unsigned16, false, true, 1.0}}},
    // The master an axis of the configuration; up to three path tracks.
    {"GearInPosOnTrack", 4185, 124, 0x302, 24, 0, 0, kDefaultMarker,
     {{"masterAxis", 8, K::Oid, true}, {"limits", 16, K::DynLimit, false},
      {"gap", 48, K::Number, false, true, kDefaultMarker}, {"syncTolDist", 56, K::Number, false, true, 0.5},
      {"masterSyncPosition", 64, K::Number, true}, {"slaveSyncPosition", 72, K::Number, true},
      {"slaveTrack", 80, K::Unsigned32, false}, {"allowedSlaveSyncDir", 104, K::Unsigned16, false, true, 3.0},
      {"trackCount", 108, K::Unsigned32, false}, {"tracks", 112, K::Unsigned32x3, false}}},
    // Out through a track connection (its object id) to the neighbouring system.
    {"LeaveSystemAt", 4198, 64, 0x301, 20, 0, 0, kDefaultMarker,
     {{"gap", 8, K::Number, false, true, kDefaultMarker}, {"limits", 16, K::DynLimit, false},
      {"connection", 52, K::Oid, true}, {"dynMode", 56, K::Unsigned16, false, true, 1.0},
      {"gapMode", 58, K::Unsigned16, false, true, 1.0}}},
    {"AdoptTrackOrientation", 4181, 24, 0x301, 20, 0, 0, 0.0,
     {{"direction", 8, K::Unsigned16, false, true, 2.0}, {"turns", 12, K::Integer32, false},
      {"dynamics", 16, K::Dynamics, false}}},
    // The coordinated-motion group's commands (sent to the group object).
    {"GroupEnable", 36, 16, 0, 0, 0, 0, kDefaultMarker, {}},
    {"GroupDisable", 37, 16, 0, 0, 0, 0, kDefaultMarker, {}},
    {"GroupReset", 40, 16, 1, 8, 0, 0, kDefaultMarker, {}},
    {"AddAxisToGroup", 114, 24, 1, 8, 0, 0, kDefaultMarker,
     {{"kind", 8, K::Integer32, true}, {"value", 12, K::Integer32, true}, {"axis", 16, K::ObjectOid, true}}},
    {"SetSetpointSource", 41, 16, 0, 0, 0, 0, kDefaultMarker, {{"source", 8, K::Unsigned16, true}}},
    {"GroupHalt", 46, 32, 1, 8, 0, 0, kDefaultMarker,
     {{"deceleration", 8, K::Number, false, true, kDefaultMarker}, {"jerk", 16, K::Number, false, true, kDefaultMarker},
      {"bufferMode", 24, K::BufferMode, false}}},
    {"GroupStop", 102, 24, 1, 8, 1, 8, kDefaultMarker,
     {{"deceleration", 8, K::Number, false, true, kDefaultMarker}, {"jerk", 16, K::Number, false, true, kDefaultMarker}}},
    // The record is the path's; size and fields come from the elements.
    {"MovePath", 45, 16, 1, 8, 0, 0, kDefaultMarker, {}},
    // Tracking: the 12-byte progress record {state, error id, in-sync};
    // transformation 0 ends tracking.
    {"TrackConveyorBelt", 100, 96, 0x201, 12, 0, 0, kDefaultMarker,
     {{"coordinateTransformation", 8, K::Unsigned32, true}, {"masterRefPos", 16, K::Number, false, true, 0.0},
      {"dynLimit", 40, K::DynLimit, false}, {"conveyorBelt", 76, K::Unsigned32, false},
      {"offsetMode", 80, K::Unsigned16, false}, {"initialObjectPos", 84, K::NumberList, false}}},
    {"TrackGroup3D", 115, 96, 0x201, 12, 0, 0, kDefaultMarker,
     {{"transformation", 8, K::Unsigned32, true}, {"masters", 12, K::Unsigned32x3, false},
      {"referencePositions", 24, K::Number3, false}, {"dynLimit", 48, K::DynLimit, false},
      {"offsetMode", 80, K::Unsigned16, false}, {"initialObjectPos", 84, K::NumberList, false}}},
    // A legacy axis's commands: the moves, halt and gear-in with collision
    // avoidance offer the gap's update channel (f64); the gear-in's feedback
    // carries the in-sync word (12 bytes). A gap not given is #Default; the
    // gear-in's fields not given are what the PLC block sends by default
    // (sync mode 1, the first three option flags on, #Default after sync).
    // They stand in for the PLC blocks, whose checks they run first.
    {"MoveAbsoluteCA", 0x1089, 88, 1, 8, 2, 8, kDefaultMarker,
     {{"targetPosition", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}, {"turns", 56, K::Unsigned32, false},
      {"direction", 64, K::Unsigned16, false}, {"gap", 80, K::Number, false, true, kDefaultMarker}},
     &brisko::kMoveAbsoluteCaChecks},
    {"MoveRelativeCA", 0x10A1, 80, 1, 8, 2, 8, kDefaultMarker,
     {{"positionDistance", 8, K::Number, true}, {"dynLimit", 16, K::DynLimit, false},
      {"bufferMode", 48, K::BufferMode, false}, {"gap", 72, K::Number, false, true, kDefaultMarker}},
     &brisko::kMoveRelativeCaChecks},
    {"HaltCA", 0x1009, 72, 1, 8, 0, 0, kMaximumMarker,
     {{"dynLimit", 8, K::DynLimit, false}, {"bufferMode", 40, K::BufferMode, false},
      {"gap", 64, K::Number, false, true, kDefaultMarker}},
     &brisko::kHaltCaChecks},
    {"GearInPosCA", 0x1095, 192, 0x102, 12, 2, 8, kDefaultMarker,
     {{"master", 8, K::Oid, true}, {"ratioNumerator", 16, K::Number, false, true, 1.0},
      {"ratioDenominator", 24, K::Number, false, true, 1.0}, {"dynLimit", 32, K::DynLimit, false},
      {"bufferMode", 64, K::BufferMode, false}, {"masterSyncPosition", 72, K::Number, true},
      {"slaveSyncPosition", 80, K::Number, true}, {"syncDirection", 92, K::Unsigned16, false},
      {"masterStartDistance", 96, K::Number, false, true, kIgnoreMarker},
      {"syncMode", 104, K::Unsigned16, false, true, 1.0}, {"dynLimitAfterSync", 112, K::DynLimit, false},
      {"optionFlag1", 144, K::Flag, false, true, 1.0}, {"optionFlag2", 145, K::Flag, false, true, 1.0},
      {"optionFlag3", 146, K::Flag, false, true, 1.0}, {"optionFlag4", 147, K::Flag, false},
      {"optionValue", 152, K::Number, false, true, kIgnoreMarker}, {"optionMode", 168, K::Unsigned16, false},
      {"gap", 184, K::Number, false, true, kDefaultMarker}},
     &brisko::kGearInPosCaChecks},
    // Registration 2: a track; track 0 takes none.
    {"ActivateTrack", 0x1035, 16, 1, 8, 0, 0, kDefaultMarker,
     {{"registration", 8, K::Unsigned16, false, true, 2.0}, {"track", 12, K::Oid, false}}},
    {"Reset", 0x1013, 16, 1, 8, 0, 0, kDefaultMarker, {}},
    {"TriggerError", 0x1071, 16, 0, 0, 0, 0, kDefaultMarker, {{"errorCode", 8, K::Unsigned32, true}}},
    // The collision-avoidance group's own rows (it takes the group rows
    // above as they stand): leaving by ident, ungrouping, a forced error.
    {"RemoveAxisFromGroup", 112, 16, 1, 8, 0, 0, kDefaultMarker,
     {{"kind", 8, K::Integer32, true}, {"value", 12, K::Integer32, true}}},
    {"UngroupAllAxes", 113, 16, 1, 8, 0, 0, kDefaultMarker, {}},
    {"ForceGroupError", 0x1071, 16, 0, 0, 0, 0, kDefaultMarker, {{"errorValue", 8, K::Unsigned32, true}}},
};

constexpr uint32_t kBufferModes[] = {0, 1, 18, 19, 20, 21};

}  // namespace command_table_detail
}  // namespace

const HostCommandSpec* HostCommandSpecs(size_t* count) {
    using command_table_detail::kHostCommandSpecs;
    if (count) *count = sizeof kHostCommandSpecs / sizeof kHostCommandSpecs[0];
    return kHostCommandSpecs;
}

const HostCommandSpec* FindHostCommand(const char* name, size_t length) {
    size_t count = 0;
    const HostCommandSpec* specs = HostCommandSpecs(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::string_view(specs[i].name) == std::string_view(name, length)) return &specs[i];
    return nullptr;
}

uint32_t HostCommandBlockCheck(const HostCommandSpec& spec, const uint8_t* record, size_t size, uint32_t target) {
    return spec.blockChecks ? brisko::RunCaChecks(*spec.blockChecks, record, size, target) : 0;
}

bool HostBufferMode(const char* name, size_t length, uint16_t* mode) {
    for (uint32_t m : command_table_detail::kBufferModes) {
        if (std::string_view(BufferModeText(m)) == std::string_view(name, length)) {
            *mode = static_cast<uint16_t>(m);
            return true;
        }
    }
    return false;
}
