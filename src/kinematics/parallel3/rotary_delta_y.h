// The rotary Y-delta: three rotary drives swing inner arms in vertical
// planes through the base z axis (arm 1 along azimuth 0, arms 2 and 3 about
// 180 degrees enclosing the enclosed angle); outer arms join the elbows to
// the corners of a platform that only translates (the XYZ chart). Arm
// angles in radians, positive downwards. The inverse takes the elbow-up root
// per arm; the forward intersects three spheres (the lower point) and, with
// hooks on arm 1, refines that by Newton steps on the inverse. Eleven
// passive joints (elbow and swing per arm, then the central stick chain).
// The kernels read only the delta record, so other rotary deltas call them.
#pragma once

#include "kinematics/models/hybrid_dynamics.h"
#include "kinematics/models/rotary_delta_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <array>
#include <cstdint>

inline constexpr int32_t kDeltaMissingInput = static_cast<int32_t>(0x98118F42u);
inline constexpr int32_t kDeltaNewtonSingular = static_cast<int32_t>(0x98118F82u);
inline constexpr int32_t kDeltaNotConverged = static_cast<int32_t>(0x98118F83u);
inline constexpr uint32_t kDeltaPassiveCount = 11;

// The class's part of a calculation context: the Newton state of the
// refinement (platform twists per unit arm rate, by arm) and the passive
// joint values of the last evaluation.
struct DeltaScratch {
    double columns[3][6];
    uint32_t iterations;
    double passive[kDeltaPassiveCount];
};
DeltaScratch& DeltaScratchOf(CalcContext& context);

struct KyP3D_3CdeltaY : KyParallelFamily {
    using Model = CDeltaYModel;
    static constexpr uint32_t kClassId = 0x05010142;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kDofWord = 11;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr bool kChartStaticFrames = true;
    static RtSharedPtr<CMcsChart> CreateChart(const Model* m, const Frame3x4& a, const Frame3x4& b) {
        return NewStaticFramesChart(kMcsChartType, m, a, b);
    }
    static constexpr uint32_t kInternalJointCount = kDeltaPassiveCount;
    static constexpr int32_t kMissingInput = kDeltaMissingInput;
    static constexpr size_t kContextSize = sizeof(CalcContext) + sizeof(DeltaScratch);

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();
    static bool HasDynamicsModel(const Model& m) { return m.HasDynamicsParameters(); }

    // The closure of the highest requested order into the mechanism frame
    // state (0x98118F7A without a common point), refined with arm 1's hooks
    // (or whenever `refine`); the passive joints into the context's joint
    // outputs.
    static int32_t Forward(const CDeltaModel& m, CalcContext& context) {
        return Forward(m, context, m.hookFlag[0] != 0);
    }
    static int32_t Forward(const CDeltaModel& m, CalcContext& context, bool refine);
    // A turned platform (|trace - 3| > 1e-12) or angular velocity and
    // acceleration with squares summing to >= 1e-8: 0x98118159; then the
    // arms of the highest requested order.
    static int32_t Inverse(const CDeltaModel& m, CalcContext& context);

    // Arm angles with `order` + 1 entries (0 position .. 3 jerk) of a
    // translating platform; the arms before a failing arm are written.
    // 0x98118159 out of reach, 0x98118156 for lengths not positive.
    static int32_t SolveInverseOrder(const CDeltaModel& m, const FrameState& platform, int order, CoordinateJet* dof);
    // Only the velocity entries of the arm jets.
    static int32_t SolveInverseRates(const CDeltaModel& m, const FrameState& platform, CoordinateJet* dof);
    // The three-sphere closure of `order` into platform jets (x, y, z).
    static int32_t ClosureOrder(const CDeltaModel& m, const CoordinateJet* dof, int order, CoordinateJet* xyz);
    // Newton steps on the inverse from F's pose until the arm residual's
    // squares fall below the request's tolerance; 0x98118F83 at the
    // iteration limit. The DOF jets are restored whatever the result; on
    // success F's twists are the platform's at the arm rates.
    static int32_t SolveForwardIterative(const CDeltaModel& m, CoordinateJet* dof, FrameState& f, int order,
                                         CalcContext& context);
    // The arm angles at F's pose into `dof` and the platform twist per unit
    // rate of each arm into the scratch; 0x98118F82 for a singular rate
    // matrix.
    static int32_t NewtonStep(const CDeltaModel& m, const Frame3x4& pose, CoordinateJet* dof, DeltaScratch& scratch);
    // Elbow and swing angles per arm, then the stick chain's azimuth,
    // elevation, extension and their counter-rotations. Always 0.
    static int32_t ComputePassiveJoints(const CDeltaModel& m, const double* theta, const Vec3& q, double* out);
    // Local poses of link frames 1 .. 15 (parents: 0 for 1, 4, 7, 10, else
    // the frame before). Always 0.
    static int32_t ComputeLinkFrames(const CDeltaModel& m, const double* theta, const double* passive,
                                     Frame3x4* poses);

    // ---- link frames: a tree of arms 1-3 (inner arm, elbow, outer arm) and
    // the stick chain from the base to the platform ----
    static constexpr std::array<uint32_t, 4> kLinkFrameGroups = {3, 3, 3, 6};
    // The passive values as jets to jerk from the arm jets and the platform
    // state; at the base origin the five stick jets keep what they held.
    // Always 0.
    static int32_t ComputePassiveJointJets(const CDeltaModel& m, const CoordinateJet* theta,
                                           const FrameState& platform, CoordinateJet* passive);
    // Local states of link frames 1 .. 15 (parents as ComputeLinkFrames),
    // spatial twists to jerk in the parent's coordinates. Always 0.
    static int32_t ComputeLinkFrameStates(const CDeltaModel& m, const CoordinateJet* theta,
                                          const CoordinateJet* passive, FrameState* local);
    // Local link states 0 .. 15 at the arm jets and the platform state: the
    // base frame at rest, the frames, the tool on 15; the passive values
    // into the context's joint outputs. 0x98118F42 without jets or output.
    static int32_t InverseWithLinkFrames(const CDeltaModel& m, const CoordinateJet* theta,
                                         const FrameState& platform, FrameState* out, CalcContext& context);
    static void LinkFrames(const CDeltaModel& m, const CalcContext& context, Frame3x4* links);
    static void LinkStates(const CDeltaModel& m, const CalcContext& context, FrameState* links);

    // ---- dynamics: the links as an open tree (per arm its drive, elbow and
    // swing, then the stick's five joints, the tool on the stick's end) ----
    // The closure of `order` through the slot's XYZ chart into a platform
    // state, refined with arm 1's hooks (or whenever `refine`).
    static int32_t SolveForwardState(const CDeltaModel& m, CoordinateJet* dof, int order, FrameState& out,
                                     CalcContext& context) {
        return SolveForwardState(m, dof, order, out, context, m.hookFlag[0] != 0);
    }
    static int32_t SolveForwardState(const CDeltaModel& m, CoordinateJet* dof, int order, FrameState& out,
                                     CalcContext& context, bool refine);
    static constexpr std::array<TreeJoint, 14> kTreeJoints = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 2}, {1, 3}, {0, 2},
                                                              {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}}};
    using Dynamics = HybridDynamics<KyP3D_3CdeltaY, 3>;
    static constexpr bool kModelHoldsLinkBodies = true;
    // Local states of the sixteen links at the arms' jets (the platform and
    // the passive joints to acceleration from the forward).
    static int32_t EvaluateLinkFrames(const CDeltaModel& m, const CoordinateJet* theta, FrameState* local,
                                      CalcContext& context);
    // The passive joints' velocities for the arms' jets.
    static int32_t PassiveJointRates(const CDeltaModel& m, const CoordinateJet* theta, double* rates,
                                     CalcContext& context);
    static int32_t DynamicsTerms(const Model& m, CalcContext& c, double* forces);
    static int32_t ForwardDynamicsTerms(const Model& m, CalcContext& c, const double* forces, CoordinateJet* jets);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP3D_3CdeltaY>>(); }
};

// Compiled once, in objects/rows/delta_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP3D_3CdeltaY>;
extern template class CTrafoCore<KyP3D_3CdeltaY>;
