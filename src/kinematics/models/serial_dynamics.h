// Recursive Newton-Euler dynamics of a serial chain of N driven joints
// (N = 1 .. 6), generic over the class: joint forces for a joint motion
// (InverseDynamics) and joint accelerations for joint forces
// (ForwardDynamics). Gravity is an acceleration of the base; an optional
// external wrench acts on the tool link. Everything runs on fixed storage:
// nothing here allocates.
//
// Class requirements:
//   using Model = ...;           GetLinkBody(k), parentNode, GetParentFrameState
//   static const uint16_t* DofCodes();                        N codes
//   static int32_t EvaluateLinkFrames(const Model&, const CoordinateJet*, FrameState* local);
//       local states of links 0 .. N + 1 (pose, velocity, acceleration of
//       each link relative to the one before)
//   static int32_t EvaluateForwardState(const Model&, CalcContext&);
//       the class's forward on context.dofJets into context.toolFrameState
// optional:
//   static double JointForce(const Model&, uint32_t joint, const Twist& wrench);
//       the force joint k takes up of the wrench its link transmits (in the
//       link's coordinates), else the DOF code's component
//   static double JointForce(const Model&, uint32_t joint, const Twist& wrench, const CalcContext&);
//       the same for classes whose projection depends on the context's DOF jets
#pragma once

#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_model_base.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/geometry_types.h"

#include <array>
#include <bit>
#include <cstdint>

inline constexpr int32_t kSerialDynamicsSingular = static_cast<int32_t>(0x98118120u);
inline constexpr double kSerialDynamicsPivotTolerance = 1e-12;

// Joint-force factor of a DOF code: 0.001 linear, 1e-6 rotary, else 1.
double DofForceFactor(uint16_t code);
// The wrench component a joint of the code takes up (force x .. torque z);
// 0 for any other code.
double JointForceComponent(uint16_t code, const Twist& wrench);
// I a + v x* (I v) of a body about the link origin in link coordinates.
Twist BodyInertialWrench(const SpatialInertia& body, const Twist& v, const Twist& a);
// A square n x n matrix (by rows) transposed in place.
void TransposeSquareInPlace(double* matrix, uint32_t n);
// B := A^-1 (n x n by rows, A reduced); false for a pivot not above the tolerance.
bool InvertSquareMatrix(double* a, double* b, uint32_t n);

// The link frames as a tree: the parent of every link but the base (0), each
// parent before its children. A serial chain hangs every link on the one
// before; a tree of branches from the base chains each branch's frames.
template <uint32_t L>
constexpr std::array<uint8_t, L> SerialLinkParents() {
    std::array<uint8_t, L> parent{};
    for (uint32_t k = 1; k < L; ++k) parent[k] = static_cast<uint8_t>(k - 1);
    return parent;
}
template <uint32_t L, size_t K>
constexpr std::array<uint8_t, L> BranchLinkParents(const std::array<uint32_t, K>& groups) {
    std::array<uint8_t, L> parent{};
    uint32_t k = 1;
    for (uint32_t g : groups)
        for (uint32_t j = 0; j < g; ++j, ++k) parent[k] = static_cast<uint8_t>(j == 0 ? 0 : k - 1);
    return parent;
}

// Global link states from the base state through the local ones (link 0's
// relative to the base state); the tool state is the last link's with the
// parent's motion when the model has one.
void TreeLinkStates(const CKinModelBase& model, const uint8_t* parent, uint32_t links, const FrameState& base,
                    CalcContext& ctx);
// The inertial wrench of the moving parent's base body (its link 0) riding
// with the link state `s` (world), in the frame of `s`; zero without a parent.
Twist ComputeParentPointMotion(const CKinModelBase& model, const FrameState& s);
// The wrench every link transmits to its parent, in its own coordinates
// (the body's inertial wrench plus its children's; on the last link the
// external wrench, with a moving parent that wrench at the parent's frame
// and the parent's base body); the base reaction from link 0's.
void TreeLinkWrenches(const CKinModelBase& model, const uint8_t* parent, uint32_t links, const Twist& external,
                      Twist* wrenches, CalcContext& ctx);

// Accelerations M^-1 (targets - bias) into the jets, M by unit columns of
// the dynamics' inverse with velocities and gravity cleared (so each column
// is tau(e_i) - tau(0)); 0x98118120 with the jets unchanged when M cannot be
// inverted. The caller's request is never written: the unit passes run on
// a copy without gravity. The class's forward at the context runs before
// each pass when it has one.
template <class Class, class Dynamics, uint32_t N>
int32_t ForwardDynamicsByUnitColumns(const typename Class::Model& model, const double* targets, CoordinateJet* jets,
                                     const Twist& external, CalcContext& ctx) {
    if (targets == nullptr || jets == nullptr) return Class::kMissingInput;
    const auto pass = [&](CoordinateJet* q, double* forces, const Twist& wrench) {
        if constexpr (requires { Class::EvaluateForwardState(model, ctx); }) {
            const int32_t code = Class::EvaluateForwardState(model, ctx);
            if (code < 0) return code;
        }
        return Dynamics::InverseDynamics(model, q, forces, wrench, ctx);
    };
    CoordinateJet* const entryJets = ctx.dofJets;
    const KinEvalRequest* const entryRequest = ctx.request;
    CoordinateJet q[N];
    for (uint32_t i = 0; i < N; ++i) q[i] = {jets[i].pos, jets[i].vel, 0.0, 0.0};
    double bias[N] = {};
    ctx.dofJets = q;
    int32_t code = pass(q, bias, external);
    if (code < 0)
        for (uint32_t i = 0; i < N; ++i) bias[i] = 0.0;
    double residual[N];
    for (uint32_t i = 0; i < N; ++i) residual[i] = targets[i] - bias[i];

    KinEvalRequest still = entryRequest != nullptr ? *entryRequest : KinematicDefaultRequest();
    still.flags[1] = 0;
    ctx.request = &still;
    for (uint32_t i = 0; i < N; ++i) q[i].vel = 0.0;
    double a[N * N] = {};
    const Twist none = {};
    for (uint32_t i = 0; i < N && code >= 0; ++i) {
        q[i].acc = 1.0;
        double column[N] = {};
        code = pass(q, column, none);
        if (code >= 0)
            for (uint32_t j = 0; j < N; ++j) a[i * N + j] = column[j];
        q[i].acc = 0.0;
    }
    ctx.request = entryRequest;
    ctx.dofJets = entryJets;
    TransposeSquareInPlace(a, N);
    double inverse[N * N] = {};
    if (!InvertSquareMatrix(a, inverse, N)) return kSerialDynamicsSingular;
    for (uint32_t i = 0; i < N; ++i) {
        double s = 0.0;
        for (uint32_t j = 0; j < N; ++j) s += inverse[i * N + j] * residual[j];
        jets[i].acc = s;
    }
    return code;
}

// The base state of an inverse: at rest, accelerating at minus gravity with
// the request's gravity flag.
FrameState DynamicsBaseState(const CalcContext& ctx);

// An inverse: the link pass from the base state, then the projection; the
// class's missing-input code without jets, forces or link states.
template <class Class, class Dynamics, class Project>
int32_t InverseDynamicsThrough(const typename Class::Model& model, const CoordinateJet* jets, const double* forces,
                               CalcContext& ctx, Project project) {
    if (jets == nullptr || forces == nullptr || ctx.localLinkStates == nullptr || ctx.globalLinkStates == nullptr)
        return Class::kMissingInput;
    const int32_t r = Dynamics::EvaluateLinks(model, jets, DynamicsBaseState(ctx), ctx);
    if (r < 0) return r;
    return project();
}

template <class Class, uint32_t N>
class SerialDynamics {
public:
    static_assert(N >= 1 && N <= 6, "one to six joints");
    using Model = typename Class::Model;
    static constexpr uint32_t kLinks = N + 2;
    static constexpr std::array<uint8_t, kLinks> kParents = SerialLinkParents<kLinks>();

    // Global link states from the base state through the local states;
    // the tool state gets the parent's motion when the model has one.
    static void LinkStateRecursion(const Model& model, const FrameState& base, CalcContext& ctx) {
        TreeLinkStates(model, kParents.data(), kLinks, base, ctx);
    }

    static int32_t EvaluateLinks(const Model& model, const CoordinateJet* jets, const FrameState& base,
                                 CalcContext& ctx) {
        const int32_t r = Class::EvaluateLinkFrames(model, jets, ctx.localLinkStates);
        if (r < 0) return r;
        if (ctx.globalLinkStates == nullptr) return r;
        LinkStateRecursion(model, base, ctx);
        return r;
    }

    // Wrenches from the tool link down to the base; joint force k - 1 from
    // the wrench link k transmits, the base reaction from link 0's.
    static void LinkWrenchRecursion(const Model& model, const Twist& external, Twist* wrenches, double* forces,
                                    CalcContext& ctx) {
        TreeLinkWrenches(model, kParents.data(), kLinks, external, wrenches, ctx);
        const uint16_t* codes = Class::DofCodes();
        for (uint32_t i = 1; i <= N; ++i) {
            const Twist& f = wrenches[i];
            if constexpr (requires { Class::JointForce(model, i - 1, f, ctx); })
                forces[i - 1] = Class::JointForce(model, i - 1, f, ctx);
            else if constexpr (requires { Class::JointForce(model, i - 1, f); })
                forces[i - 1] = Class::JointForce(model, i - 1, f);
            else
                forces[i - 1] = JointForceComponent(codes[i - 1], f);
        }
    }

    static int32_t ProjectJointForces(const Model& model, const Twist& external, double* forces, CalcContext& ctx) {
        Twist wrenches[kLinks] = {};
        for (uint32_t i = 0; i < N; ++i) forces[i] = 0.0;
        LinkWrenchRecursion(model, external, wrenches, forces, ctx);
        const uint16_t* codes = Class::DofCodes();
        for (uint32_t i = 0; i < N; ++i) forces[i] *= DofForceFactor(codes[i]);
        return 0;
    }

    // Forces for the jets' positions, velocities and accelerations; with the
    // request's gravity flag the base accelerates at minus gravity.
    static int32_t InverseDynamics(const Model& model, const CoordinateJet* jets, double* forces,
                                   const Twist& external, CalcContext& ctx) {
        return InverseDynamicsThrough<Class, SerialDynamics>(
            model, jets, forces, ctx, [&] { return ProjectJointForces(model, external, forces, ctx); });
    }

    static int32_t ForwardDynamics(const Model& model, const double* targets, CoordinateJet* jets,
                                   const Twist& external, CalcContext& ctx) {
        return ForwardDynamicsByUnitColumns<Class, SerialDynamics, N>(model, targets, jets, external, ctx);
    }
};
