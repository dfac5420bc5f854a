// The four-cable machine: a platform hanging on four cables from fixed
// anchors translates without turning (the XYZ chart); each axis winds one
// cable, so DOF i is the length |P - E_i| of cable i from its effective
// anchor E_i (models/cable_models) to the platform point P. The forward
// puts all four lengths into one closed form (the planes of spheres 0-2
// against sphere 3, then sphere 0) and takes its lower root, since the
// platform hangs below its anchors; its rates are that closed form's
// derivatives. The eight passive joints are each cable's azimuth and
// polar angle at its anchor.
#pragma once

#include "kinematics/models/cable_models.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

// No DOF jets for the forward, none to write for the inverse.
inline constexpr int32_t kCableMissingInput = static_cast<int32_t>(0x98118FACu);
// |B| or |B'| of the closed form at or below this share of the product of
// its two projected anchor differences: the layout fixes no point.
inline constexpr double kCableLayoutTolerance = 1e-12;

struct KyP4D_4L : KyParallelFamily {
    // Base, twelve links, the platform.
    static constexpr uint32_t kLinkFrameCount = 14;
    using Model = CCableRobotModel;
    static constexpr uint32_t kClassId = 0x05010080;
    static constexpr uint32_t kDofCount = kCableCount;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr int32_t kMissingInput = kCableMissingInput;
    static constexpr uint32_t kInternalJointCount = 2 * kCableCount;

    // Four cable lengths (0x72) and per cable the passive pair C, B.
    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();

    // The closed form up to the highest order asked for, then the passive
    // joints; 0x98118F7A (frame state kept) for a degenerate layout, a
    // negative or NaN discriminant, or a double root above position.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The translating-frame precondition (0x98118159), then every cable's
    // length jet and the passive joints.
    static int32_t Inverse(const Model& m, CalcContext& context);

    // The platform state of the four length jets (orders below `top`,
    // identity rotation); `out` is written only on success.
    static int32_t SolveForwardClosedForm(const Vec3* effective, const CoordinateJet* lengths, int top,
                                          FrameState& out);
    // |P - E_i| of the platform point jets (orders below `top`, the others
    // 0); a cable of length 0 keeps zero rates.
    static void InverseCableLengths(const Vec3* effective, const CoordinateJet* xyz, int top, CoordinateJet* lengths);
    // Azimuth and polar angle of P - E_i into out[2i], out[2i + 1]; both 0
    // for a cable of length 0, which has no direction.
    static void ComputeCablePassiveJoints(const Vec3* effective, const Vec3& p, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP4D_4L>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP4D_4L>;
extern template class CTrafoCore<KyP4D_4L>;
