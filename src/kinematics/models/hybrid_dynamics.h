// Newton-Euler dynamics of a closed mechanism cut open into a tree: the
// link frames form branches from the base, every link but the base and the
// tool hangs on a tree joint that is either a driven axis or a passive
// joint. The open tree's recursions (those of SerialDynamics) give each tree
// joint's force; the passive joints follow the axes, so the axis forces are
// J^T times them, row i of J^T being the tree joints' rates for a unit rate
// of axis i (virtual work). Forward dynamics is the serial one's by unit
// columns. Nothing here allocates.
//
// Class requirements (beside SerialDynamics's Model, kMissingInput, DofCodes):
//   static constexpr std::array<uint32_t, K> kLinkFrameGroups;  the branches
//   static constexpr std::array<TreeJoint, T> kTreeJoints;      joint of link t + 1
//   static const uint16_t* InternalJointCodes();                the passive codes
//   static int32_t EvaluateLinkFrames(const Model&, const CoordinateJet*, FrameState* local, CalcContext&);
//       local states of every link (link 0 relative to the base state)
//   static int32_t PassiveJointRates(const Model&, const CoordinateJet*, double* rates, CalcContext&);
//       the passive joints' velocities for the axes' jets
// optional: EvaluateForwardState as for SerialDynamics.
#pragma once

#include "kinematics/models/serial_dynamics.h"

#include <array>
#include <cstdint>

// A tree joint: a driven axis (kind 0) or a passive joint (kind 1), by index.
struct TreeJoint {
    uint8_t kind;
    uint8_t index;
};
inline constexpr uint8_t kTreeJointAxis = 0;
inline constexpr uint8_t kTreeJointPassive = 1;

// The passive joints of the hybrid deltas: per arm the elbow (B) and the
// swing (C), then the central stick's C, B, Z, B, C.
const uint16_t* MakeDofCodeList11();

template <class Class, uint32_t N>
class HybridDynamics {
public:
    using Model = typename Class::Model;
    static constexpr uint32_t kLinks = [] {
        uint32_t n = 1;
        for (uint32_t g : Class::kLinkFrameGroups) n += g;
        return n;
    }();
    static constexpr uint32_t kTreeJoints = static_cast<uint32_t>(Class::kTreeJoints.size());
    static_assert(kTreeJoints + 2 == kLinks, "one tree joint per link between base and tool");
    static_assert(kLinks <= 32, "a context holds at most 32 links");
    static constexpr std::array<uint8_t, kLinks> kParents =
        BranchLinkParents<kLinks>(Class::kLinkFrameGroups);

    static void LinkStateRecursion(const Model& model, const FrameState& base, CalcContext& ctx) {
        TreeLinkStates(model, kParents.data(), kLinks, base, ctx);
    }

    static int32_t EvaluateLinks(const Model& model, const CoordinateJet* jets, const FrameState& base,
                                 CalcContext& ctx) {
        const int32_t r = Class::EvaluateLinkFrames(model, jets, ctx.localLinkStates, ctx);
        if (r < 0) return r;
        LinkStateRecursion(model, base, ctx);
        return r;
    }

    // The wrenches of the tree and the force of each tree joint: the
    // component of its link's wrench its DOF code selects.
    static void LinkWrenchRecursion(const Model& model, const Twist& external, Twist* wrenches, double* jointForces,
                                    CalcContext& ctx) {
        TreeLinkWrenches(model, kParents.data(), kLinks, external, wrenches, ctx);
        for (uint32_t t = 0; t < kTreeJoints; ++t) jointForces[t] = JointForceComponent(TreeJointCode(t), wrenches[t + 1]);
    }

    // The axis forces J^T (tree joint forces), J^T by unit rates of each
    // axis at the jets' positions; the first failure of the rates is the
    // result (the forces are then zeros).
    static int32_t ProjectJointForces(const Model& model, const CoordinateJet* jets, const Twist& external,
                                      double* forces, CalcContext& ctx) {
        Twist wrenches[kLinks];
        double tree[kTreeJoints];
        LinkWrenchRecursion(model, external, wrenches, tree, ctx);
        for (uint32_t i = 0; i < N; ++i) forces[i] = 0.0;
        double rows[N][kTreeJoints];
        for (uint32_t i = 0; i < N; ++i) {
            const int32_t code = TreeJointRates(model, jets, i, rows[i], ctx);
            if (code < 0) return code;
        }
        const uint16_t* codes = Class::DofCodes();
        for (uint32_t i = 0; i < N; ++i) {
            double s = 0.0;
            for (uint32_t t = 0; t < kTreeJoints; ++t) s += rows[i][t] * tree[t];
            forces[i] = s * DofForceFactor(codes[i]);
        }
        return 0;
    }

    // The tree joints' rates for a unit rate of axis `axis` at the jets'
    // positions.
    static int32_t TreeJointRates(const Model& model, const CoordinateJet* jets, uint32_t axis, double* rates,
                                  CalcContext& ctx) {
        CoordinateJet unit[N];
        for (uint32_t k = 0; k < N; ++k) unit[k] = {jets[k].pos, k == axis ? 1.0 : 0.0, 0.0, 0.0};
        double passive[kPassiveCapacity] = {};
        const int32_t code = Class::PassiveJointRates(model, unit, passive, ctx);
        if (code < 0) return code;
        for (uint32_t t = 0; t < kTreeJoints; ++t) {
            const TreeJoint j = Class::kTreeJoints[t];
            rates[t] = j.kind == kTreeJointAxis ? unit[j.index].vel : passive[j.index];
        }
        return 0;
    }

    static int32_t InverseDynamics(const Model& model, const CoordinateJet* jets, double* forces,
                                   const Twist& external, CalcContext& ctx) {
        return InverseDynamicsThrough<Class, HybridDynamics>(
            model, jets, forces, ctx, [&] { return ProjectJointForces(model, jets, external, forces, ctx); });
    }

    static int32_t ForwardDynamics(const Model& model, const double* targets, CoordinateJet* jets,
                                   const Twist& external, CalcContext& ctx) {
        return ForwardDynamicsByUnitColumns<Class, HybridDynamics, N>(model, targets, jets, external, ctx);
    }

private:
    static constexpr uint32_t kPassiveCapacity = kTreeJoints;
    static uint16_t TreeJointCode(uint32_t t) {
        const TreeJoint j = Class::kTreeJoints[t];
        return j.kind == kTreeJointAxis ? Class::DofCodes()[j.index] : Class::InternalJointCodes()[j.index];
    }
};
