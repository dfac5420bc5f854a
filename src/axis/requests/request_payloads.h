// The payloads of the command requests (record offset 8 on), little-endian
// and naturally aligned as every requester writes them. Fields without a
// name travel through unchanged; the commands that read them define them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "axis/requests/axis_interfaces.h"

// The alignment fixes the place as well as the size: behind a smaller member a Raw8 starts at the
// next multiple of 8. In ImmediatePayload, b2 ends at 3 and raw8 still starts at 8.
struct Raw8 {
    alignas(8) uint8_t bytes[8];
};
struct Raw16 {
    alignas(8) uint8_t bytes[16];
};
// A request whose payload this layer does not read.
template <uint32_t N>
struct RawPayload {
    // The alignment also rounds the size up: N = 12 gives a sizeof of 16, so N and sizeof agree
    // only for multiples of 8.
    alignas(8) uint8_t bytes[N];
};

// {u32, f64}: the groups of the collision-avoidance records.
struct ValueGroup {
    uint32_t kind;
    // The double needs 8-byte alignment, so bytes 4 to 7 behind kind are padding and the group
    // takes 16 bytes, not 12.
    double value;
};
static_assert(sizeof(ValueGroup) == 16);

// The 32 bytes of dynLimit fill offsets 8 to 39 and bufferMode sits at 40; tail padding then
// rounds the size from 42 to 48.
struct MoveAbsolutePayload {
    double targetPosition;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};
// MoveJog: MoveVelocity's fields, then the longest time without a fresh
// jog word.
struct MoveJogPayload {
    double targetVelocity;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    // Spells out the gap between the end of bufferMode at 42 and the double at 48, which alignment
    // would leave there anyway.
    uint8_t reserved[6];
    double timeoutDuration;
};
static_assert(sizeof(MoveJogPayload) == 56);
struct MoveRelativePayload {
    double positionDistance;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};
struct MoveModuloPayload {
    double targetPosition;
    // Uses only bytes 8 to 11; dynLimit must start on a multiple of 8, so it moves to 16 and
    // bufferMode lands at 48 instead of MoveAbsolute's 40.
    int32_t additionalTurns;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t direction;
};
static_assert(offsetof(MoveModuloPayload, dynLimit) == 16 && offsetof(MoveModuloPayload, direction) == 50);

// The numbers in the member names are byte offsets in this payload. After u56 ends at 58, two
// padding bytes bring u60 to its place. Resizing an earlier member shifts the later ones, and the
// assertions below then stop the build.
struct MoveAbsoluteCaPayload {
    double targetPosition;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t pad42[3];
    uint32_t u48;
    uint32_t u52;
    uint16_t u56;
    uint32_t u60;
    ValueGroup group64;
};
static_assert(offsetof(MoveAbsoluteCaPayload, u48) == 48 && offsetof(MoveAbsoluteCaPayload, u60) == 60 &&
              offsetof(MoveAbsoluteCaPayload, group64) == 64);

// MC_HaltCA: the velocity the Maximum marker, the deceleration as
// acceleration too; the gap mode and gap at 48.
struct HaltCaPayload {
    // No target comes first, so the limits start at 0 and the members behind them lie 8 bytes
    // lower than in MoveRelativeCaPayload: u40 here, u48 there.
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t pad34[3];
    uint32_t u40;
    uint32_t u44;
    ValueGroup group48;
};
static_assert(offsetof(HaltCaPayload, u40) == 40 && offsetof(HaltCaPayload, group48) == 48 &&
              sizeof(HaltCaPayload) == 64);

struct MoveRelativeCaPayload {
    double distance;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t pad42[3];
    uint32_t u48;
    uint32_t u52;
    // Follows u52 directly, 8 bytes earlier than the group of MoveAbsoluteCaPayload, which has u56
    // and u60 in between; the two layouts are not interchangeable.
    ValueGroup group56;
};
static_assert(offsetof(MoveRelativeCaPayload, u48) == 48 && offsetof(MoveRelativeCaPayload, group56) == 56);

struct StopPayload {
    DynamicLimits dynLimit;
};
struct ObjectLinkPayload {
    uint16_t u0;
    uint32_t objectId;
};
struct HomePayload {
    double position;
};
struct Request176Payload {
    Raw16 head;
    // Six groups of 16 bytes behind the 16-byte head end at 16 + 96 = 112, where f112 starts.
    Raw16 groups[6];
    double f112;
};
static_assert(offsetof(Request176Payload, f112) == 112);
struct ImmediatePayload {
    uint16_t u0;
    uint8_t b2;
    Raw8 raw8;
    // The name gives the offset, 16; the value itself is 32 bits wide.
    uint32_t u16;
};
static_assert(offsetof(ImmediatePayload, raw8) == 8 && offsetof(ImmediatePayload, u16) == 16);
struct LimitMotionPayload {
    uint8_t b0;
    double values[6];
    Raw8 unread;
};
static_assert(offsetof(LimitMotionPayload, values) == 8);
struct TriggerErrorPayload {
    uint32_t errorCode;
    uint8_t flag;
};

struct GearInPayload {
    uint32_t masterAxisOid;
    uint32_t masterReferenceSystem;
    // The ratio travels as two doubles, while GearInRequest has a single gearRatio member.
    double gearRatioNumerator;
    double gearRatioDenominator;
    double acceleration;
    double deceleration;
    double jerk;
    uint16_t bufferMode;
    uint16_t reactionMasterError;
    uint16_t reactionSlaveError;
};
static_assert(offsetof(GearInPayload, bufferMode) == 48 && offsetof(GearInPayload, reactionSlaveError) == 52);

struct GearInPosPayload {
    uint32_t masterAxisOid;
    uint32_t masterReferenceSystem;
    double gearRatioNumerator;
    double gearRatioDenominator;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t reactionMasterError;
    uint16_t reactionSlaveError;
    // The three 16-bit members before it end at 62, so two padding bytes precede this double at
    // 64.
    double masterSyncPosition;
    double slaveSyncPosition;
    uint32_t slaveSyncPositionReferenceSystem;
    uint16_t slaveSyncPositionInterpretation;
    uint16_t syncDirection;
    int32_t additionalTurns;
};
static_assert(offsetof(GearInPosPayload, masterSyncPosition) == 64 && offsetof(GearInPosPayload, syncDirection) == 86 &&
              offsetof(GearInPosPayload, additionalTurns) == 88);

// Shares GearInPosPayload's layout up to offset 86. From 88 on the two differ: raw bytes stand
// here where the other has additionalTurns, so a change to the common part must be made in both.
struct GearInPosCaPayload {
    uint32_t masterAxisOid;
    uint32_t masterReferenceSystem;
    double gearRatioNumerator;
    double gearRatioDenominator;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
    uint16_t reactionMasterError;
    uint16_t reactionSlaveError;
    double masterSyncPosition;
    double slaveSyncPosition;
    uint32_t slaveSyncPositionReferenceSystem;
    uint16_t slaveSyncPositionInterpretation;
    uint16_t notTaken86;
    Raw8 raw88;
    uint16_t u96;
    double values104[4];
    uint8_t bytes136[4];
    Raw8 raw144;
    Raw8 raw152;
    uint16_t u160;
    uint32_t u164;
    ValueGroup group168;
};
static_assert(offsetof(GearInPosCaPayload, raw88) == 88 && offsetof(GearInPosCaPayload, values104) == 104 &&
              offsetof(GearInPosCaPayload, bytes136) == 136 && offsetof(GearInPosCaPayload, raw144) == 144 &&
              offsetof(GearInPosCaPayload, u160) == 160 && offsetof(GearInPosCaPayload, u164) == 164 &&
              offsetof(GearInPosCaPayload, group168) == 168);

struct PhasingPayload {
    uint32_t masterAxisOid;
    double f8;
    uint16_t mode;
    // The 16-bit mode ends at 18; six padding bytes follow, because the limits need a multiple of
    // 8.
    DynamicLimits dynLimit;
};
static_assert(offsetof(PhasingPayload, mode) == 16 && offsetof(PhasingPayload, dynLimit) == 24);

// Halt and MoveVelocity, read field by field.
struct MoveVelocityPayload {
    double targetVelocity;
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};
struct HaltPayload {
    DynamicLimits dynLimit;
    uint16_t bufferMode;
};

// The part every cam request begins with.
struct CamCommonPayload {
    uint16_t u0;
    Raw8 raw8;
    uint32_t camTableOid;
    uint32_t pad20;
    uint16_t u24;
    uint16_t u26;
};
static_assert(offsetof(CamCommonPayload, camTableOid) == 16 && offsetof(CamCommonPayload, u26) == 26);
struct CamWithMasterPayload {
    CamCommonPayload common;
    uint32_t masterAxisOid;
    uint32_t secondCamTableOid;
    Raw16 groups[3];
};
static_assert(offsetof(CamWithMasterPayload, masterAxisOid) == 32 && offsetof(CamWithMasterPayload, groups) == 40);
struct CamExchangePayload {
    CamWithMasterPayload cam;
    // The cam part is exactly 88 bytes, 40 plus three groups of 16, so these bytes follow without
    // a gap.
    Raw8 raw88;
};
struct CamScalingPayload {
    CamCommonPayload common;
    uint32_t camTableOid32;
    // Starts at 40 as in CamWithMasterPayload, though only one id precedes it: bytes 36 to 39 are
    // padding here and hold secondCamTableOid there.
    Raw16 groups[3];
};
static_assert(offsetof(CamScalingPayload, groups) == 40);
struct CamRemovePayload {
    CamCommonPayload common;
    uint32_t camTableOid32;
};
