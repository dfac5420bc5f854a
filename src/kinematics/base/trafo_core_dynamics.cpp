/*
 * Builds link frame chains for serial and branched machines, composes branch states down from the
 * base, and sums body inertias and energies. The tree functions share one numbering: frame 0 is
 * the base, and each group's frames follow consecutively from 1.
 */
#include "kinematics/base/trafo_core_dynamics.h"

#include "math/frames/frame_state.h"

RtSharedPtr<CLinkFrameChain> MakeTrafoLinkChain(uint32_t dofCount) {
    RtSharedPtr<CLinkFrameChain> chain = MakeShared<CLinkFrameChain>();
    chain->Init(dofCount);
    return chain;
}

RtSharedPtr<CLinkFrameChain> MakeTrafoLinkTree(const uint32_t* groups, uint32_t groupCount) {
    RtSharedPtr<CLinkFrameChain> chain = MakeShared<CLinkFrameChain>();
    for (uint32_t i = 0; i < groupCount; ++i) (void)chain->AppendFrames(groups[i]);
    return chain;
}

uint32_t TrafoLinkTreeParent(const uint32_t* groups, uint32_t groupCount, uint32_t frame) {
    uint32_t first = 1;
    // With groups {2, 3}, frame 4 moves `first` from 1 to 3 and gets parent 3, while frame 3 gets
    // the base.
    for (uint32_t i = 0; i < groupCount && first + groups[i] <= frame; ++i) first += groups[i];
    return frame == first ? 0 : frame - 1;
}

void ComposeTrafoLinkTree(const uint32_t* groups, uint32_t groupCount, const FrameState* local, FrameState* global) {
    uint32_t frame = 1;
    for (uint32_t i = 0; i < groupCount; ++i) {
        for (uint32_t k = 0; k < groups[i]; ++k, ++frame) {
            // The parent is already composed because frames ascend. `local` must not alias
            // `global`, since this copy would overwrite the local state before it is read.
            global[frame] = global[k == 0 ? 0 : frame - 1];
            PostMultiplyFrameState(global[frame], local[frame]);
        }
    }
}

SpatialInertia AddSpatialInertia(const SpatialInertia& a, const SpatialInertia& b) {
    return {a.Ixx + b.Ixx, a.Iyy + b.Iyy, a.Izz + b.Izz, a.Ixy + b.Ixy, a.Iyz + b.Iyz,
            a.Ixz + b.Ixz, a.hx + b.hx,   a.hy + b.hy,   a.hz + b.hz,   a.m + b.m};
}

void AddBodyEnergy(const SpatialInertia& body, const FrameState& link, const Vec3& gravity, bool withPotential,
                   double& kinetic, double& potential) {
    // The twist in link coordinates, where the body's inertia is given.
    const Twist twist = InverseTransformTwist(link.pose, link.vel);
    const Twist momentum = MultiplySpatialInertiaTwist(body, twist);
    kinetic += 0.5 * kTrafoEnergyScale * (Dot(twist.v, momentum.v) + Dot(twist.w, momentum.w));
    if (!withPotential) return;
    Vec3 centre = {0.0, 0.0, 0.0};
    // The first moment is mass times centre, so a near-zero mass keeps the link origin instead of
    // dividing.
    if (std::fabs(body.m) > kTrafoMassThreshold) centre = (1.0 / body.m) * Vec3{body.hx, body.hy, body.hz};
    const Vec3 world = Rotate(link.pose.R, centre) + link.pose.t;
    // Zero potential lies at the origin of the link poses' coordinates.
    potential += kTrafoEnergyScale * (-body.m * Dot(gravity, world));
}
