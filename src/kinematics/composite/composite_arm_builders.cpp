/*
 * Turns a recognised run of joints into a started arm core. The two adapters check the joint
 * count, flatten the run's offsets into an array of three values per joint, and pass it to the
 * matching builder, which creates a core and writes its model through separate edits. The shared
 * last step sets the base and tool frames and then starts the core, so the whole geometry is
 * written before the start.
 */
#include "kinematics/composite/composite_arm_builders.h"

#include "math/frames/frame_algebra.h"

namespace {
namespace composite_arm_builders_detail {

// One edit in the calling order of the protocol; a claim that fails
// writes nothing.
template <class Class, class Write>
void Edit(CTrafoCore<Class>& core, Write write) {
    // Nothing is returned, so a failed edit does not stop the caller's later ones.
    auto handle = core.parameters().BeginParameterEdit();
    if (handle.block() == nullptr) return;
    write(handle.block()->model);
    const int32_t code = handle.Commit();
    handle.Release();
    if (code >= 0) (void)core.ApplyActiveModel();
}

// The builder's link values from the run's: joint i to i + 1 is the run's
// offset i + 1; the arm ends at its last joint.
template <uint32_t Joints>
void RunToLinkValues(const ArmBuildInput& input, double* values) {
    // With five joints, values[3..5] take links[2] and values[12..14] are zero. links[0] is left
    // out here because StartOnRun puts it into the base.
    for (uint32_t i = 0; i < Joints; ++i) {
        const Vec3 l = i + 1 < Joints ? input.links[i + 1] : Vec3{0.0, 0.0, 0.0};
        values[3 * i] = l.x;
        values[3 * i + 1] = l.y;
        values[3 * i + 2] = l.z;
    }
}

// Base frame (with the run's first offset) and tool frame, then the start.
template <class Class>
RtSharedPtr<CTrafoCoreBase> StartOnRun(const RtSharedPtr<CTrafoCore<Class>>& core, const ArmBuildInput& input) {
    if (!core) return {};
    Frame3x4 base = input.base;
    // The rotation part is the identity, so the offset shifts the base origin without turning the
    // frame.
    PostMultiplyFrame(base, Frame3x4{kIdentityFrame.R, input.links[0]});
    if (core->SetBaseFrame(base) < 0) return {};
    Frame3x4 tool = input.tool;
    Edit(*core, [&](typename Class::Model& m) { FrameToChartCoords6(m.toolCoords, tool); });
    if (core->Start() < 0) return {};
    return core;
}

}  // namespace composite_arm_builders_detail
}  // namespace

RtSharedPtr<CTrafoCore<KyS5D_CBBBC>> BuildCompositeArmCBBBC(const double* e, const uint8_t* directions) {
    namespace d = composite_arm_builders_detail;
    RtSharedPtr<CTrafoCore<KyS5D_CBBBC>> core = KyS5D_CBBBC::CreateCore();
    // Null input still yields the new core, with none of the edits below made.
    if (!core || e == nullptr || directions == nullptr) return core;
    using M = CKyS5dCbbbcModel;
    // + 0.0 turns a height of -0.0 into +0.0.
    d::Edit(*core, [&](M& m) { m.baseOffset = {0.0, 0.0, e[2] + 0.0}; });
    d::Edit(*core, [&](M& m) { m.innerArmLength = e[5]; });
    d::Edit(*core, [&](M& m) { m.outerArmLength = e[8]; });
    d::Edit(*core, [&](M& m) { m.wristLength = e[11]; });
    d::Edit(*core, [&](M& m) { m.shoulderOffset = e[0]; });
    // The y offsets after joints 0 to 3 merge into one value: 10, -4, 0 and 2 give 8.
    d::Edit(*core, [&](M& m) { m.lateralOffset = ((e[4] + e[1]) + e[7]) + e[10]; });
    d::Edit(*core, [&](M& m) {
        for (uint32_t i = 0; i < kCbbbcJointCount; ++i) m.jointSign[i] = directions[i] != 0 ? 1 : 0;
    });
    return core;
}

RtSharedPtr<CTrafoCore<Ky_CBBCB>> BuildCompositeArmCBBCB(const double* e, const uint8_t* directions) {
    namespace d = composite_arm_builders_detail;
    RtSharedPtr<CTrafoCore<Ky_CBBCB>> core = Ky_CBBCB::CreateCore();
    if (!core || e == nullptr || directions == nullptr) return core;
    using M = CKyCbbcbModel;
    d::Edit(*core, [&](M& m) { m.baseOffset = {0.0, 0.0, e[2] + 0.0}; });
    d::Edit(*core, [&](M& m) { m.armLength1 = e[5]; });
    // The z offsets after joints 2 and 3 form one length: 300 and 200 give 500.
    d::Edit(*core, [&](M& m) { m.armLength2 = e[11] + e[8]; });
    d::Edit(*core, [&](M& m) { m.armLength3 = e[14]; });
    d::Edit(*core, [&](M& m) { m.shoulderOffset = e[0]; });
    d::Edit(*core, [&](M& m) { m.lateralOffset = (e[4] + e[1]) + e[7]; });
    // The chain's offsets are plain vectors; the arm applies this one along -x.
    d::Edit(*core, [&](M& m) { m.elbowOffset = -e[6]; });
    // Only the y offsets after joints 3 and 4 count here; those after joints 0 to 2 are in
    // lateralOffset.
    d::Edit(*core, [&](M& m) { m.wristLateralOffset = e[13] + e[10]; });
    d::Edit(*core, [&](M& m) {
        for (uint32_t i = 0; i < kCbbcbJointCount; ++i) m.jointSign[i] = directions[i] != 0 ? 1 : 0;
    });
    return core;
}

RtSharedPtr<CTrafoCoreBase> BuildCbbbcArm(const ArmBuildInput& input) {
    namespace d = composite_arm_builders_detail;
    // RunToLinkValues reads links[1] to links[4] whatever the run's length, so the count must
    // match first.
    if (input.jointCount != kCbbbcJointCount) return {};
    double values[kCbbbcLinkValues];
    d::RunToLinkValues<kCbbbcJointCount>(input, values);
    return d::StartOnRun(BuildCompositeArmCBBBC(values, input.directions), input);
}

RtSharedPtr<CTrafoCoreBase> BuildCbbcbArm(const ArmBuildInput& input) {
    namespace d = composite_arm_builders_detail;
    if (input.jointCount != kCbbcbJointCount) return {};
    const CbbcbSolvers& s = GetCbbcbSolvers();
    // Tested before a core is created; the first forward entry and the numeric solver stand for
    // the whole table.
    if (s.forward[0] == nullptr || s.solveNumeric == nullptr) return {};
    double values[kCbbcbLinkValues];
    d::RunToLinkValues<kCbbcbJointCount>(input, values);
    return d::StartOnRun(BuildCompositeArmCBBCB(values, input.directions), input);
}
