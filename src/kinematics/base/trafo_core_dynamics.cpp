#include "kinematics/base/trafo_core_dynamics.h"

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
    if (std::fabs(body.m) > kTrafoMassThreshold) centre = (1.0 / body.m) * Vec3{body.hx, body.hy, body.hz};
    const Vec3 world = Rotate(link.pose.R, centre) + link.pose.t;
    potential += kTrafoEnergyScale * (-body.m * Dot(gravity, world));
}
