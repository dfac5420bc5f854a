#include "plclib/trelvan/group_blocks.h"

#include <cmath>

#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"
#include "plclib/trelvan/ident_in_group.h"
#include "plclib/trelvan/trelvan_ids.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/plc_library_module.h"

namespace trelvan {

namespace {

using namespace plclib;

// Group command types.
constexpr uint32_t kCmdGroupEnable = 36;
constexpr uint32_t kCmdGroupDisable = 37;
constexpr uint32_t kCmdGroupReset = 40;
constexpr uint32_t kCmdSetSetpointSource = 41;
constexpr uint32_t kCmdGroupHalt = 46;
constexpr uint32_t kCmdGroupStop = 102;
constexpr uint32_t kCmdRemoveAxis = 112;
constexpr uint32_t kCmdUngroupAllAxes = 113;
constexpr uint32_t kCmdAddAxis = 114;

constexpr uint32_t kErrorIdBadState = 0x0706;
constexpr uint32_t kErrorIdBadSize = 0x0705;
constexpr uint32_t kErrorIdNotCopied = 0x0704;

// Payload offsets below count from the start of the command data, the
// 8-byte head included, as the group reads them.

// ---- layouts ---------------------------------------------------------------

constexpr uint32_t kGroupRef = 8;

// Done, Busy, Error, ErrorID, three slots: the blocks without inputs.
constexpr CommandLayout kPlainLayout = {88, kGroupRef, 16, 17, 18, kNoField, kNoField, 19, 20, 24, 28, 32, 3, 80};
constexpr CommandLayout kSetpointSourceLayout = {96, kGroupRef, 16, 20, 21, kNoField, kNoField, 22, 24, 28, 32,
                                                 40, 3, 88};
constexpr CommandLayout kRemoveAxisLayout = {104, kGroupRef, 16, 32, 33, kNoField, kNoField, 34, 36, 40, 44, 48, 3,
                                             96};
constexpr CommandLayout kAddAxisLayout = {112, kGroupRef, 24, 40, 41, kNoField, kNoField, 42, 44, 48, 52, 56, 3,
                                          104};
// Halt and stop: the long output set and four slots.
constexpr CommandLayout kBrakeLayout = {136, kGroupRef, 16, 40, 41, 42, 43, 44, 48, 52, 56, 64, 4, 128};

constexpr uint32_t kSetpointSourceAt = 18;
constexpr uint32_t kRemoveIdentAt = 24;
constexpr uint32_t kAddAxisRefAt = 16;
constexpr uint32_t kAddIdentAt = 32;
constexpr uint32_t kDecelerationAt = 24;
constexpr uint32_t kJerkAt = 32;

constexpr InputDefault kBrakeDefaults[] = {{kDecelerationAt, kPlcDefault}, {kJerkAt, kPlcDefault}};

// ---- checks and payloads ---------------------------------------------------

uint32_t CheckRemoveIdent(const PlcInstance& in) {
    return in.Get<IdentInGroup>(kRemoveIdentAt).kind == kIdentUnset ? kErrorIdMember : 0;
}
void FillRemove(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, in.Get<IdentInGroup>(kRemoveIdentAt));
}

// The axis id as the axis reference holds it (0 for a null reference).
uint32_t AddAxisId(const PlcInstance& in) { return AxisReferenceId(in.PointerAt(kAddAxisRefAt)); }
uint32_t CheckAdd(const PlcInstance& in) {
    if (AddAxisId(in) == 0) return kErrorIdNoObject;
    return in.Get<IdentInGroup>(kAddIdentAt).kind == kIdentUnset ? kErrorIdMember : 0;
}
void FillAdd(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, in.Get<IdentInGroup>(kAddIdentAt));
    PutPayload(payload, 16, AxisObjectId(AddAxisId(in)));
}

void FillSetpointSource(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, in.Get<uint16_t>(kSetpointSourceAt));
}

constexpr double kMinDeceleration = 1.0;
constexpr double kMinJerk = 10.0;
// Markers and NaNs that are no marker pass: they compare false.
uint32_t CheckHalt(const PlcInstance& in) {
    const double dec = in.Get<double>(kDecelerationAt);
    const double jerk = in.Get<double>(kJerkAt);
    if (IsInvalidValue(dec) || dec < kMinDeceleration || IsInvalidValue(jerk) || jerk < kMinJerk)
        return kErrorIdDynamics;
    return 0;
}
void FillHalt(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, PlcValueToNc(in.Get<double>(kDecelerationAt)));
    PutPayload(payload, 16, PlcValueToNc(in.Get<double>(kJerkAt)));
    // The buffer mode at 24 stays 0: aborting.
}

// Zero or negative asks for the configured value.
double StopValue(double v) { return v <= 0.0 ? kDefaultMarker : PlcValueToNc(v); }
void FillStop(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, StopValue(in.Get<double>(kDecelerationAt)));
    PutPayload(payload, 16, StopValue(in.Get<double>(kJerkAt)));
}

constexpr CommandShape Shape(uint32_t type, uint32_t size, uint32_t feedback, uint32_t channel = kChannelNone,
                             uint64_t initial = 0) {
    return {type, size, feedback, channel, initial};
}
// The stop is held while the channel's value is TRUE; it starts held.
constexpr uint64_t kStopHeld = 1;

constexpr CommandBlockSpec kEnableSpec = {kPlainLayout, Shape(kCmdGroupEnable, 16, kFeedbackNone),
                                          PollForm::kResult, nullptr, nullptr, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kDisableSpec = {kPlainLayout, Shape(kCmdGroupDisable, 16, kFeedbackNone),
                                           PollForm::kResult, nullptr, nullptr, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kResetSpec = {kPlainLayout, Shape(kCmdGroupReset, 16, kFeedbackStatus),
                                         PollForm::kStatus, nullptr, nullptr, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kUngroupSpec = {kPlainLayout, Shape(kCmdUngroupAllAxes, 16, kFeedbackStatus),
                                           PollForm::kStatus, nullptr, nullptr, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kSetpointSourceSpec = {kSetpointSourceLayout,
                                                  Shape(kCmdSetSetpointSource, 16, kFeedbackNone),
                                                  PollForm::kResult, nullptr, &FillSetpointSource, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kRemoveSpec = {kRemoveAxisLayout, Shape(kCmdRemoveAxis, 16, kFeedbackStatus),
                                          PollForm::kStatus, &CheckRemoveIdent, &FillRemove, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kAddSpec = {kAddAxisLayout, Shape(kCmdAddAxis, 24, kFeedbackStatus), PollForm::kStatus,
                                       &CheckAdd, &FillAdd, false, nullptr, 0, nullptr};
constexpr CommandBlockSpec kHaltSpec = {kBrakeLayout, Shape(kCmdGroupHalt, 32, kFeedbackStatus),
                                        PollForm::kStatusLong, &CheckHalt, &FillHalt, false, kBrakeDefaults, 2, nullptr};
constexpr CommandBlockSpec kStopSpec = {kBrakeLayout,
                                        Shape(kCmdGroupStop, 24, kFeedbackStatus, kChannelValue, kStopHeld),
                                        PollForm::kStatusLong, nullptr, &FillStop, true, kBrakeDefaults, 2, nullptr};

// ---- level-triggered blocks ------------------------------------------------

// Each clears its outputs on every call and, while `Enable` is TRUE,
// recomputes them from the group reference.
constexpr uint32_t kEnableAt = 16;

// Whether the block goes on: `Enable` TRUE and the group linked; an
// unlinked group is reported with 0x8145.
bool EnabledOnLinkedGroup(PlcInstance& in, const GroupReference& group, uint32_t error, uint32_t errorId) {
    if (!in.Flag(kEnableAt)) return false;
    if (group.ObjectId() != 0) return true;
    in.SetFlag(error, true);
    in.Put<uint32_t>(errorId, kErrorIdNoObject);
    return false;
}

struct ReadErrorLayout {
    static constexpr uint32_t kValid = 17, kBusy = 18, kError = 19, kErrorId = 20, kGroupErrorId = 24, kSize = 32;
};
void ReadErrorMain(void* parameters) {
    using L = ReadErrorLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    for (uint32_t at : {L::kValid, L::kBusy, L::kError}) in.SetFlag(at, false);
    in.Put<uint32_t>(L::kErrorId, 0);
    in.Put<uint32_t>(L::kGroupErrorId, 0);
    const GroupReference group = GroupOf(in, kGroupRef);
    if (!EnabledOnLinkedGroup(in, group, L::kError, L::kErrorId)) return;
    in.SetFlag(L::kValid, true);
    in.Put<uint32_t>(L::kGroupErrorId, ReportedErrorId(group.ErrorId()));
}

struct ReadStatusLayout {
    static constexpr uint32_t kValid = 17, kMoving = 19, kHoming = 20, kErrorStop = 21, kNotReady = 22,
                              kStandby = 23, kStopping = 24, kDisabled = 25, kAllAxesStanding = 26,
                              kInPosition = 30, kError = 31, kErrorId = 32, kSize = 40;
};
void ReadStatusMain(void* parameters) {
    using L = ReadStatusLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    in.Zero(L::kValid, L::kErrorId + 4 - L::kValid);
    const GroupReference group = GroupOf(in, kGroupRef);
    if (!EnabledOnLinkedGroup(in, group, L::kError, L::kErrorId)) return;
    // Group states 1 to 7 each have their flag; 9 and 10 (following) none.
    static constexpr uint32_t kStateFlag[] = {kNoField,      L::kDisabled, L::kStandby,  L::kMoving,
                                              L::kStopping,  L::kErrorStop, L::kHoming, L::kNotReady};
    constexpr uint16_t kSuspended = 8, kFollowingMcs = 9, kFollowingAcs = 10;
    const uint16_t state = group.State();
    if (state >= 1 && state <= 7) {
        in.SetFlag(L::kValid, true);
        in.SetFlag(kStateFlag[state], true);
    } else if (state == kFollowingMcs || state == kFollowingAcs) {
        in.SetFlag(L::kValid, true);
    } else {
        static_assert(kSuspended == 8);
        in.SetFlag(L::kError, true);
        in.Put<uint32_t>(L::kErrorId, kErrorIdBadState);
    }
    in.SetFlag(L::kAllAxesStanding, (group.Flags() & kGroupFlagAllAxesStanding) != 0);
    in.SetFlag(L::kInPosition, (group.Flags() & kGroupFlagInPosition) != 0);
}

struct TrajectoryLayout {
    static constexpr uint32_t kValid = 17, kError = 18, kErrorId = 20, kCount = 24, kEntries = 32;
    static constexpr uint32_t kEntryBytes = 24, kEntryCount = 10;
    static constexpr uint32_t kSize = kEntries + kEntryBytes * kEntryCount;
};
constexpr uint32_t kParamTrajectoryInformation = 0x050300EC;
// A result of an object's parameter call as a result code.
constexpr int32_t AsResultCode(HRESULT r) { return r > 1 ? MappedCommandResult(r) : r; }

uint32_t ReadTrajectory(PlcInstance& in, uint32_t objectId) {
    using L = TrajectoryLayout;
    IObjectServer* server = PlcLibraryServer();
    if (!server) return PlcErrorId(kHrInterfaceMissing);
    IServedObject* group = nullptr;
    const HRESULT hr = server->GetObjectByOid(objectId, kIidServedObject, reinterpret_cast<void**>(&group));
    if (AsResultCode(hr) < 0 || !group) {
        if (group) group->Release();
        return PlcErrorId(AsResultCode(hr) < 0 ? AsResultCode(hr) : kHrInterfaceMissing);
    }
    constexpr uint32_t kCapacity = L::kEntryBytes * L::kEntryCount;
    uint32_t size = kCapacity;
    uint8_t* entries = in.Bytes(L::kEntries, kCapacity);
    uint32_t errorId = kErrorIdNotCopied;
    if (entries) {
        const int32_t r = AsResultCode(group->GetObjPara(kParamTrajectoryInformation, &size, entries, 0));
        if (r < 0)
            errorId = PlcErrorId(r);
        else if (size % L::kEntryBytes != 0 || size > kCapacity)  // more than the array holds: not ours
            errorId = kErrorIdBadSize;
        else {
            errorId = 0;
            in.Put<uint32_t>(L::kCount, size / L::kEntryBytes);
        }
    }
    group->Release();
    return errorId;
}
void ReadTrajectoryMain(void* parameters) {
    using L = TrajectoryLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    in.Zero(L::kValid, L::kSize - L::kValid);
    if (!in.Flag(kEnableAt)) return;
    const uint32_t objectId = GroupOf(in, kGroupRef).ObjectId();
    const uint32_t errorId = objectId == 0 ? kErrorIdNoObject : ReadTrajectory(in, objectId);
    in.Put<uint32_t>(L::kErrorId, errorId);
    in.SetFlag(L::kValid, errorId == 0);
    in.SetFlag(L::kError, errorId != 0);
}

struct OverrideLayout {
    static constexpr uint32_t kVelFactor = 24, kEnabled = 32, kBusy = 33, kError = 34, kErrorId = 36,
                              kActual = 40, kSize = 48;
};
constexpr double kOverrideMatch = 1e-6;
constexpr InputDefault kOverrideDefaults[] = {{OverrideLayout::kVelFactor, 1.0}, {OverrideLayout::kActual, 1.0}};
void SetOverrideMain(void* parameters) {
    using L = OverrideLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    for (uint32_t at : {L::kEnabled, L::kBusy, L::kError}) in.SetFlag(at, false);
    in.Put<uint32_t>(L::kErrorId, 0);
    in.Put<double>(L::kActual, 1.0);
    GroupReference group = GroupOf(in, kGroupRef);
    if (!EnabledOnLinkedGroup(in, group, L::kError, L::kErrorId)) return;
    const double factor = in.Get<double>(L::kVelFactor);
    // A NaN that is no marker passes: it compares false.
    if (IsPlcMarker(factor) || factor < 0.0 || factor > 1.0) {
        in.SetFlag(L::kError, true);
        in.Put<uint32_t>(L::kErrorId, kErrorIdValue);
        return;
    }
    group.SetOverride(PlcValueToNc(factor));
    const double actual = group.ActualOverride();
    in.Put<double>(L::kActual, actual);
    in.SetFlag(L::kBusy, true);
    in.SetFlag(L::kEnabled, std::fabs(factor - actual) < kOverrideMatch);
}

struct BlockerLayout {
    static constexpr uint32_t kValid = 17, kActive = 18, kBlockerId = 20, kSize = 24;
};
void ReadBlockerMain(void* parameters) {
    using L = BlockerLayout;
    PlcInstance in(CallInstance(parameters), L::kSize);
    in.SetFlag(L::kValid, false);
    in.SetFlag(L::kActive, false);
    in.Put<uint32_t>(L::kBlockerId, 0);
    const GroupReference group = GroupOf(in, kGroupRef);
    if (!in.Flag(kEnableAt) || group.ObjectId() == 0 || group.GroupType() != kGroupTypeCoordinated) return;
    const uint32_t blocker = group.ActiveBlocker();
    in.SetFlag(L::kValid, true);
    in.Put<uint32_t>(L::kBlockerId, blocker);
    in.SetFlag(L::kActive, blocker != 0);
}

template <uint32_t Size, const InputDefault* Defaults = nullptr, uint32_t Count = 0>
void LevelInit(void* parameters) {
    if (!InitIsOnlineChangeCopy(parameters)) InitFields(CallInstance(parameters), Size, Defaults, Count);
}
// No command slots: nothing to give back.
void LevelExit(void*) {}

}  // namespace

#define TRELVAN_COMMAND_BLOCK(name, spec, stored)                                                            \
    const FunctionBlock kMc##name = {&stored, &kTrelvanMask, &CommandBlockMain<spec>, &CommandBlockInit<spec>, \
                                   &CommandBlockExit<spec>, KV_FUNCTION_BLOCK_EXPORTS(MC_##name)}

TRELVAN_COMMAND_BLOCK(GroupEnable, kEnableSpec, kGroupEnableStored);
TRELVAN_COMMAND_BLOCK(GroupDisable, kDisableSpec, kGroupDisableStored);
TRELVAN_COMMAND_BLOCK(GroupReset, kResetSpec, kGroupResetStored);
TRELVAN_COMMAND_BLOCK(GroupHalt, kHaltSpec, kGroupHaltStored);
TRELVAN_COMMAND_BLOCK(GroupStop, kStopSpec, kGroupStopStored);
TRELVAN_COMMAND_BLOCK(AddAxisToGroup, kAddSpec, kAddAxisToGroupStored);
TRELVAN_COMMAND_BLOCK(RemoveAxisFromGroup, kRemoveSpec, kRemoveAxisFromGroupStored);
TRELVAN_COMMAND_BLOCK(UngroupAllAxes, kUngroupSpec, kUngroupAllAxesStored);
TRELVAN_COMMAND_BLOCK(GroupSetSetpointSource, kSetpointSourceSpec, kGroupSetSetpointSourceStored);

const FunctionBlock kMcGroupReadError = {&kGroupReadErrorStored, &kTrelvanMask, &ReadErrorMain,
                                         &LevelInit<ReadErrorLayout::kSize>, &LevelExit,
                                         KV_FUNCTION_BLOCK_EXPORTS(MC_GroupReadError)};
const FunctionBlock kMcGroupReadStatus = {&kGroupReadStatusStored, &kTrelvanMask, &ReadStatusMain,
                                          &LevelInit<ReadStatusLayout::kSize>, &LevelExit,
                                          KV_FUNCTION_BLOCK_EXPORTS(MC_GroupReadStatus)};
const FunctionBlock kMcGroupReadTrajectoryInformation = {
    &kGroupReadTrajectoryInformationStored, &kTrelvanMask, &ReadTrajectoryMain,
    &LevelInit<TrajectoryLayout::kSize>, &LevelExit, KV_FUNCTION_BLOCK_EXPORTS(MC_GroupReadTrajectoryInformation)};
const FunctionBlock kMcGroupSetOverride = {&kGroupSetOverrideStored, &kTrelvanMask, &SetOverrideMain,
                                           &LevelInit<OverrideLayout::kSize, kOverrideDefaults, 2>, &LevelExit,
                                           KV_FUNCTION_BLOCK_EXPORTS(MC_GroupSetOverride)};
const FunctionBlock kMcGroupReadBlockerStatus = {&kGroupReadBlockerStatusStored, &kTrelvanMask, &ReadBlockerMain,
                                                 &LevelInit<BlockerLayout::kSize>, &LevelExit,
                                                 KV_FUNCTION_BLOCK_EXPORTS(MC_GroupReadBlockerStatus)};

}  // namespace trelvan
