/*
 * Describes the motion and track activation blocks as constant data and turns each description
 * into a function block. A layout says where inputs and outputs lie in the PLC instance, a fill
 * function copies the inputs into the payload of the axis command, and a spec ties both to the
 * command type, defaults, check and gap update. The checks run the same fill on a local record, so
 * they judge what would be submitted. Instance offsets and payload offsets are separate
 * numberings, and the record size given to a check has to match the one in its spec.
 */
#include "plclib/brisko/ca_blocks.h"

#include <bit>

#include "plclib/brisko/brisko_ids.h"
#include "plclib/brisko/ca_checks.h"
#include "plclib/brisko/ca_values.h"
#include "plclib/common/plc_block.h"
#include "plclib/common/plc_markers.h"

namespace brisko {

namespace {

using namespace plclib;

// The axis's command types.
constexpr uint32_t kCmdHaltCa = 0x1009;
constexpr uint32_t kCmdAxisRegistration = 0x1035;
constexpr uint32_t kCmdMoveAbsoluteCa = 0x1089;
constexpr uint32_t kCmdGearInPosCa = 0x1095;
constexpr uint32_t kCmdMoveRelativeCa = 0x10A1;

// First payload field of the registration command that FillActivateTrack builds.
constexpr uint16_t kRegistrationTrack = 2;

// Position of the axis reference in every block here but MC_GearInPosCA, where offset 8 holds the
// master and the slave follows at 16.
constexpr uint32_t kAxisAt = 8;

// Floating-point inputs go through this one conversion, both when a payload is filled and when a
// running command's gap is updated, so the two paths cannot disagree on a value.
double Nc(const PlcInstance& in, uint32_t at) { return PlcValueToNc(in.Get<double>(at)); }

// The checks run on the payload the block would submit to the axis its
// reference at `Target` names: the host's rows run the same table on theirs.
template <void (*Fill)(const PlcInstance&, uint8_t*), const CaCheckTable& Table, uint32_t Size,
          uint32_t Target = kAxisAt>
uint32_t CheckPayload(const PlcInstance& in) {
    // Starts zeroed, so bytes that no fill writes, such as those between a 2-byte field and the
    // next 8-byte one, have a fixed value during the checks. Size counts the header too.
    alignas(8) uint8_t record[Size] = {};
    Fill(in, record + sizeof(McCommandHeader));
    // Target is the offset of the reference whose axis the checks are run for; it matters only to
    // a block whose commanded axis is not at kAxisAt.
    return RunCaChecks(Table, record, Size, AxisObjectId(AxisReferenceId(in.PointerAt(Target))));
}

// ---- MC_HaltCA ------------------------------------------------------------------

struct HaltLayout {
    // Byte offsets in the PLC instance. They have to follow the block's declaration in the PLC
    // library, since inputs are read by offset alone and a shifted one would silently read its
    // neighbour.
    static constexpr uint32_t kDeceleration = 24, kJerk = 32, kGap = 40, kCaOption1 = 48, kCaOption3 = 52;
};
// The slots take 16 bytes each, so four of them from 80 end at 144, where slotIndex stands. The
// other layouts keep the same rule, which ties slots, slotCount and slotIndex together.
constexpr CommandLayout kHaltLayout = {.size = 160, .reference = kAxisAt, .execute = 16, .done = 56, .busy = 57,
                                       .active = 58, .aborted = 59, .error = 60, .errorId = 64, .state = 68,
                                       .previous = 72, .slots = 80, .slotCount = 4, .slotIndex = 144};
constexpr InputDefault kHaltDefaults[] = {
    {HaltLayout::kDeceleration, kPlcDefault}, {HaltLayout::kJerk, kPlcDefault}, {HaltLayout::kGap, kPlcDefault}};

// The last field, the gap at 64, is 8 bytes wide and ends at 72, the size used by both CheckHalt
// and kHaltSpec. A field added here has to raise both.
void FillHalt(const PlcInstance& in, uint8_t* payload) {
    using L = HaltLayout;
    // The block has no input for this field, so a fixed marker fills it.
    PutPayload(payload, 8, kMaximumMarker);
    PutPayload(payload, 16, Nc(in, L::kDeceleration));  // acceleration and deceleration alike
    PutPayload(payload, 24, Nc(in, L::kDeceleration));
    PutPayload(payload, 32, Nc(in, L::kJerk));
    PutPayload(payload, 40, uint16_t(0));  // aborting
    // The payload takes option 3 before option 1, the reverse of their order in the instance.
    PutPayload(payload, 48, in.Get<uint32_t>(L::kCaOption3));
    PutPayload(payload, 56, in.Get<uint32_t>(L::kCaOption1));
    PutPayload(payload, 64, Nc(in, L::kGap));
}
constexpr auto CheckHalt = &CheckPayload<&FillHalt, kHaltCaChecks, 72>;

// ---- MC_MoveAbsoluteCA, MC_MoveRelativeCA ---------------------------------------

// Both moves share their inputs up to the options; the absolute one adds
// `Direction` and `Turns`, and its outputs stand 4 bytes later.
struct MoveLayout {
    // kDirection and kTurns hold for the absolute move only. In the relative block offset 88 is
    // already the Done output, so reading kTurns there would pick up output flags.
    static constexpr uint32_t kContinuousUpdate = 17, kTarget = 24, kVelocity = 32, kAcceleration = 40,
                              kDeceleration = 48, kJerk = 56, kGap = 64, kBufferMode = 72, kDirection = 74,
                              kCaOption1 = 76, kCaOption2 = 80, kCaOption3 = 84, kTurns = 88;
};
constexpr CommandLayout kMoveAbsoluteLayout = {
    .size = 192, .reference = kAxisAt, .execute = 16, .done = 92, .busy = 93, .active = 94, .aborted = 95,
    .error = 96, .errorId = 100, .state = 104, .previous = 108, .slots = 112, .slotCount = 4, .slotIndex = 176};
// The slots start at 112 as in the absolute block, although the outputs end 4 bytes earlier; the
// bytes from 108 to 112 are left unused.
constexpr CommandLayout kMoveRelativeLayout = {
    .size = 192, .reference = kAxisAt, .execute = 16, .done = 88, .busy = 89, .active = 90, .aborted = 91,
    .error = 92, .errorId = 96, .state = 100, .previous = 104, .slots = 112, .slotCount = 4, .slotIndex = 176};
// Target and velocity start as the invalid marker, not 0, because 0 is a real position and could
// not be told from an input that was never set. Both moves can share the table since their offsets
// agree up to the gap.
constexpr InputDefault kMoveDefaults[] = {
    {MoveLayout::kTarget, kPlcInvalid},       {MoveLayout::kVelocity, kPlcInvalid},
    {MoveLayout::kAcceleration, kPlcDefault}, {MoveLayout::kDeceleration, kPlcDefault},
    {MoveLayout::kJerk, kPlcDefault},         {MoveLayout::kGap, kPlcDefault}};

// Target and dynamics: the part both payloads begin with.
void FillMoveHead(const PlcInstance& in, uint8_t* payload) {
    using L = MoveLayout;
    PutPayload(payload, 8, Nc(in, L::kTarget));
    PutPayload(payload, 16, Nc(in, L::kVelocity));
    PutPayload(payload, 24, Nc(in, L::kAcceleration));
    PutPayload(payload, 32, Nc(in, L::kDeceleration));
    PutPayload(payload, 40, Nc(in, L::kJerk));
    // The shared head ends here; the two payloads differ from offset 56 on.
    PutPayload(payload, 48, in.Get<uint16_t>(L::kBufferMode));
}
// Turns takes offset 56 and moves option 2 to 60, where the relative payload has option 3. With
// the direction added as well, the gap lands at 80 and the record ends at 88.
void FillMoveAbsolute(const PlcInstance& in, uint8_t* payload) {
    using L = MoveLayout;
    FillMoveHead(in, payload);
    PutPayload(payload, 56, in.Get<uint32_t>(L::kTurns));
    PutPayload(payload, 60, in.Get<uint32_t>(L::kCaOption2));
    PutPayload(payload, 64, in.Get<uint16_t>(L::kDirection));
    PutPayload(payload, 68, in.Get<uint32_t>(L::kCaOption3));
    PutPayload(payload, 72, in.Get<uint32_t>(L::kCaOption1));
    PutPayload(payload, 80, Nc(in, L::kGap));
}
// Without turns and direction the three options follow the head directly, the gap lands at 72 and
// the record ends at 80.
void FillMoveRelative(const PlcInstance& in, uint8_t* payload) {
    using L = MoveLayout;
    FillMoveHead(in, payload);
    PutPayload(payload, 56, in.Get<uint32_t>(L::kCaOption2));
    PutPayload(payload, 60, in.Get<uint32_t>(L::kCaOption3));
    PutPayload(payload, 64, in.Get<uint32_t>(L::kCaOption1));
    PutPayload(payload, 72, Nc(in, L::kGap));
}
// The sizes 88 and 80 have to equal those in the Shape of the two move specs; the check would
// otherwise see a record of another length than the one submitted.
constexpr auto CheckMoveAbsolute = &CheckPayload<&FillMoveAbsolute, kMoveAbsoluteCaChecks, 88>;
constexpr auto CheckMoveRelative = &CheckPayload<&FillMoveRelative, kMoveRelativeCaChecks, 80>;

// While `ContinuousUpdate` holds, the gap in force follows the input; it is
// not checked again.
template <uint32_t ContinuousUpdate, uint32_t Gap>
bool GapUpdate(const PlcInstance& in, uint64_t* value) {
    // Without the flag, value is left untouched, so the caller may use it only after true. When
    // set, it carries the bit pattern of the double, not a rounded number: a gap of 1.0 becomes
    // 0x3FF0000000000000.
    if (!in.Flag(ContinuousUpdate)) return false;
    *value = std::bit_cast<uint64_t>(Nc(in, Gap));
    // True is returned for an unchanged gap as well; nothing here compares it with the previous
    // one.
    return true;
}

// ---- MC_GearInPosCA --------------------------------------------------------------

struct GearLayout {
    // The flags come in two pairs, 160 and 161, then 176 and 177, with the 8-byte option value at
    // 168 between them.
    static constexpr uint32_t kMaster = 8, kSlave = 16, kContinuousUpdate = 25, kRatioNumerator = 32,
                              kRatioDenominator = 40, kMasterSyncPosition = 48, kSlaveSyncPosition = 56,
                              kSyncMode = 64, kSyncDirection = 66, kMasterStartDistance = 72, kVelocity = 80,
                              kAcceleration = 88, kDeceleration = 96, kJerk = 104, kGap = 112, kBufferMode = 120,
                              kVelocityAfterSync = 128, kAccelerationAfterSync = 136,
                              kDecelerationAfterSync = 144, kJerkAfterSync = 152, kOptionFlag1 = 160,
                              kOptionFlag2 = 161, kOptionValue = 168, kOptionFlag3 = 176, kOptionFlag4 = 177,
                              kCaOption1 = 180, kCaOption2 = 184, kCaOption3 = 188, kOptionMode = 192;
};
// The slave is the target; there is no `Done`.
constexpr CommandLayout kGearLayout = {.size = 304, .reference = GearLayout::kSlave, .execute = 24,
                                       .done = kNoField, .busy = 202, .active = 203, .aborted = 204, .error = 205,
                                       .errorId = 208, .state = 212, .previous = 216, .slots = 224,
                                       .slotCount = 4, .slotIndex = 288, .inSync = 201, .startSync = 200};
// The third number is the width in bytes of an input that is not a double: 2 for the denominator
// and the sync mode, 1 for the flags. An untouched ratio is therefore 1 to 1. Inputs without an
// entry, kOptionFlag4 among them, get no default from this table.
constexpr InputDefault kGearDefaults[] = {
    {GearLayout::kRatioNumerator, 1.0},
    {GearLayout::kRatioDenominator, 1, 2},
    {GearLayout::kMasterSyncPosition, kPlcInvalid},
    {GearLayout::kSlaveSyncPosition, kPlcInvalid},
    {GearLayout::kSyncMode, 1, 2},
    {GearLayout::kMasterStartDistance, kPlcIgnore},
    {GearLayout::kVelocity, kPlcInvalid},
    {GearLayout::kAcceleration, kPlcDefault},
    {GearLayout::kDeceleration, kPlcDefault},
    {GearLayout::kJerk, kPlcDefault},
    {GearLayout::kGap, kPlcDefault},
    {GearLayout::kVelocityAfterSync, kPlcDefault},
    {GearLayout::kAccelerationAfterSync, kPlcDefault},
    {GearLayout::kDecelerationAfterSync, kPlcDefault},
    {GearLayout::kJerkAfterSync, kPlcDefault},
    {GearLayout::kOptionFlag1, 1, 1},
    {GearLayout::kOptionFlag2, 1, 1},
    {GearLayout::kOptionValue, kPlcIgnore},
    {GearLayout::kOptionFlag3, 1, 1},
};

uint32_t MasterId(const PlcInstance& in) { return AxisReferenceId(in.PointerAt(GearLayout::kMaster)); }

// Declared ahead because CheckGear names it as a template argument.
void FillGear(const PlcInstance& in, uint8_t* payload);
// The master needs its own test because CheckPayload resolves only the target reference, here the
// slave. It comes before the fill, which would otherwise build the master's object id from 0.
uint32_t CheckGear(const PlcInstance& in) {
    // The frame refused a slave id 0 already.
    if (MasterId(in) == 0) return kErrorIdNoObject;
    // The target is passed explicitly, since the default offset 8 would run the checks for the
    // master's axis.
    return CheckPayload<&FillGear, kGearInPosCaChecks, 192, GearLayout::kSlave>(in);
}
void FillGear(const PlcInstance& in, uint8_t* payload) {
    using L = GearLayout;
    // The master travels inside the payload as an object id, while the slave is not written here,
    // being the axis the command goes to.
    PutPayload(payload, 8, AxisObjectId(MasterId(in)));
    PutPayload(payload, 16, Nc(in, L::kRatioNumerator));
    // The denominator is a 16-bit integer in the PLC but a double in the payload, so 2 becomes
    // 2.0. It is cast directly and not passed through Nc, which reads 8 bytes.
    PutPayload(payload, 24, double(in.Get<uint16_t>(L::kRatioDenominator)));
    PutPayload(payload, 32, Nc(in, L::kVelocity));
    PutPayload(payload, 40, Nc(in, L::kAcceleration));
    PutPayload(payload, 48, Nc(in, L::kDeceleration));
    PutPayload(payload, 56, Nc(in, L::kJerk));
    PutPayload(payload, 64, in.Get<uint16_t>(L::kBufferMode));
    PutPayload(payload, 72, Nc(in, L::kMasterSyncPosition));
    PutPayload(payload, 80, Nc(in, L::kSlaveSyncPosition));
    PutPayload(payload, 88, in.Get<uint32_t>(L::kCaOption2));
    PutPayload(payload, 92, in.Get<uint16_t>(L::kSyncDirection));
    PutPayload(payload, 96, Nc(in, L::kMasterStartDistance));
    PutPayload(payload, 104, in.Get<uint16_t>(L::kSyncMode));
    PutPayload(payload, 112, Nc(in, L::kVelocityAfterSync));
    PutPayload(payload, 120, Nc(in, L::kAccelerationAfterSync));
    PutPayload(payload, 128, Nc(in, L::kDecelerationAfterSync));
    PutPayload(payload, 136, Nc(in, L::kJerkAfterSync));
    const uint32_t flags[] = {L::kOptionFlag1, L::kOptionFlag2, L::kOptionFlag3, L::kOptionFlag4};
    // The flags lie apart in the instance but fill the four adjacent payload bytes 144 to 147, so
    // the array order decides which byte each one gets. Each is reduced to exactly 0 or 1.
    for (uint32_t i = 0; i < 4; ++i) PutPayload(payload, 144 + i, uint8_t(in.Flag(flags[i]) ? 1 : 0));
    PutPayload(payload, 152, Nc(in, L::kOptionValue));
    PutPayload(payload, 160, kIgnoreMarker);  // not an input: the axis ignores it
    PutPayload(payload, 168, in.Get<uint16_t>(L::kOptionMode));
    PutPayload(payload, 172, in.Get<uint32_t>(L::kCaOption3));
    PutPayload(payload, 176, in.Get<uint32_t>(L::kCaOption1));
    PutPayload(payload, 184, Nc(in, L::kGap));
}

// ---- MC_ActivateTrack --------------------------------------------------------------

constexpr uint32_t kTrackAt = 20;
// This block has no Active or Aborted output, hence kNoField. Only three slots are kept, so
// slotIndex stands at 40 + 3 * 16 = 88.
constexpr CommandLayout kActivateTrackLayout = {
    .size = 104, .reference = kAxisAt, .execute = 16, .done = 24, .busy = 25, .active = kNoField,
    .aborted = kNoField, .error = 26, .errorId = 28, .state = 32, .previous = 36, .slots = 40, .slotCount = 3,
    .slotIndex = 88};
// The track id at 12 is 4 bytes wide and ends at 16, the size given in kActivateTrackSpec.
void FillActivateTrack(const PlcInstance& in, uint8_t* payload) {
    PutPayload(payload, 8, kRegistrationTrack);
    PutPayload(payload, 12, in.Get<uint32_t>(kTrackAt));  // 0 allowed
}

// ---- the specs ---------------------------------------------------------------------

constexpr CommandShape Shape(uint32_t type, uint32_t size, uint32_t feedback, uint32_t channel) {
    // The last member of the shape is 0 for every block defined here.
    return {type, size, feedback, channel, 0};
}

// A halt has no ContinuousUpdate input, so it uses no channel and its gap stays as submitted. The
// default count is written by hand and has to follow kHaltDefaults.
constexpr CommandBlockSpec kHaltSpec = {
    .layout = kHaltLayout, .shape = Shape(kCmdHaltCa, 72, kFeedbackStatus, kChannelNone),
    .poll = PollForm::kStatusLong, .check = CheckHalt, .fill = &FillHalt, .holdsWhileExecute = false,
    .defaults = kHaltDefaults, .defaultCount = 3, .dataSize = nullptr, .target = TargetReference::kAxis};
// kChannelAxisValue and channelValue belong together: the shape asks for the channel and GapUpdate
// supplies its value.
constexpr CommandBlockSpec kMoveAbsoluteSpec = {
    .layout = kMoveAbsoluteLayout, .shape = Shape(kCmdMoveAbsoluteCa, 88, kFeedbackStatus, kChannelAxisValue),
    .poll = PollForm::kStatusLong, .check = CheckMoveAbsolute, .fill = &FillMoveAbsolute,
    .holdsWhileExecute = false, .defaults = kMoveDefaults, .defaultCount = 6, .dataSize = nullptr,
    .target = TargetReference::kAxis, .channelValue = &GapUpdate<MoveLayout::kContinuousUpdate, MoveLayout::kGap>};
constexpr CommandBlockSpec kMoveRelativeSpec = {
    .layout = kMoveRelativeLayout, .shape = Shape(kCmdMoveRelativeCa, 80, kFeedbackStatus, kChannelAxisValue),
    .poll = PollForm::kStatusLong, .check = CheckMoveRelative, .fill = &FillMoveRelative, .holdsWhileExecute = false,
    .defaults = kMoveDefaults, .defaultCount = 6, .dataSize = nullptr, .target = TargetReference::kAxis,
    .channelValue = &GapUpdate<MoveLayout::kContinuousUpdate, MoveLayout::kGap>};
// Polled as a coupling rather than by status: the layout has no Done and reports through its
// inSync and startSync outputs instead.
constexpr CommandBlockSpec kGearSpec = {
    .layout = kGearLayout, .shape = Shape(kCmdGearInPosCa, 192, kFeedbackCoupling, kChannelAxisValue),
    .poll = PollForm::kCoupling, .check = &CheckGear, .fill = &FillGear, .holdsWhileExecute = false,
    .defaults = kGearDefaults, .defaultCount = sizeof(kGearDefaults) / sizeof(kGearDefaults[0]),
    .dataSize = nullptr, .target = TargetReference::kAxis,
    .channelValue = &GapUpdate<GearLayout::kContinuousUpdate, GearLayout::kGap>};
// With no check function, the inputs reach the axis without a payload check here, and with no
// defaults the track id stays as the PLC program set it.
constexpr CommandBlockSpec kActivateTrackSpec = {
    .layout = kActivateTrackLayout, .shape = Shape(kCmdAxisRegistration, 16, kFeedbackStatus, kChannelNone),
    .poll = PollForm::kStatus, .check = nullptr, .fill = &FillActivateTrack, .holdsWhileExecute = false,
    .defaults = nullptr, .defaultCount = 0, .dataSize = nullptr, .target = TargetReference::kAxis};

}  // namespace

// The spec is a template argument, so each block gets its own main, init and exit functions. The
// name is pasted twice: HaltCA gives the object kMcHaltCA and the exported MC_HaltCA.
#define BRISKO_COMMAND_BLOCK(name, spec, stored)                                                            \
    const FunctionBlock kMc##name = {&stored, &kBriskoMask, &CommandBlockMain<spec>, &CommandBlockInit<spec>, \
                                     &CommandBlockExit<spec>, KV_FUNCTION_BLOCK_EXPORTS(MC_##name)}

// The module's function table refers to these objects by name, so a block added here is not
// offered by the library until it has an entry there too.
BRISKO_COMMAND_BLOCK(HaltCA, kHaltSpec, kHaltCaStored);
BRISKO_COMMAND_BLOCK(MoveAbsoluteCA, kMoveAbsoluteSpec, kMoveAbsoluteCaStored);
BRISKO_COMMAND_BLOCK(MoveRelativeCA, kMoveRelativeSpec, kMoveRelativeCaStored);
BRISKO_COMMAND_BLOCK(GearInPosCA, kGearSpec, kGearInPosCaStored);
BRISKO_COMMAND_BLOCK(ActivateTrack, kActivateTrackSpec, kActivateTrackStored);

}  // namespace brisko
