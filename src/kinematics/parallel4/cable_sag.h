// The four-cable machine with heavy cables: the geometry of KyP4D_4L
// (cable_robot.h), but each cable sags under its own weight. For a platform
// point P the Tcp weight is spread over the straight cable directions
// (least-norm tensions), then each cable is the catenary from its anchor to
// P whose anchor tension is its share; DOF i is that catenary's arc length.
// The forward inverts this by Gauss-Newton steps from KyP4D_4L's closed
// form. Positions only in both directions: the Jacobians answer empty and
// the inverse writes zero rates. Nothing is kept between calls.
#pragma once

#include "kinematics/models/cable_models.h"
#include "kinematics/parallel4/cable_robot.h"

#include <cstdint>

// A catenary, a tension distribution or a forward that cannot be solved.
inline constexpr int32_t kCableNoSolution = static_cast<int32_t>(0x98114C00u);
// A cable would have to push: the weight cannot hang from all four.
inline constexpr int32_t kCableSlack = static_cast<int32_t>(0x98118FACu);

// Gravity for the Tcp mass (mm/s^2) and for the cable's kg per metre
// (m/s^2 per mm of cable gives the same force per mm).
inline constexpr double kCableTcpGravity = 9806.65;
inline constexpr double kCableDensityGravity = 9.80665;
// Pivots of every inversion of the sag model.
inline constexpr double kCableSagPivotTolerance = 1e-9;
// The catenary's three residuals (mm, mm, force) and its Newton steps.
inline constexpr double kCatenaryTolerance = 1e-6;
inline constexpr uint32_t kCatenaryMaxSteps = 100;
// The forward's four length residuals (mm), its steps and the step of its
// difference quotients (mm).
inline constexpr double kCableSagForwardTolerance = 1e-6;
inline constexpr uint32_t kCableSagForwardMaxSteps = 100;
inline constexpr double kCableSagDifferenceStep = 1e-6;

struct KyP4D_4Lsag : KyParallelFamily {
    static constexpr uint32_t kLinkFrameCount = KyP4D_4L::kLinkFrameCount;
    using Model = CCableSagModel;
    static constexpr uint32_t kClassId = 0x0501015E;
    static constexpr uint32_t kDofCount = kCableCount;
    static constexpr uint32_t kMcsChartType = 768;
    static constexpr int32_t kMissingInput = kCableMissingInput;
    static constexpr uint32_t kInternalJointCount = KyP4D_4L::kInternalJointCount;
    static constexpr bool kNoJacobian = true;

    static const uint16_t* DofCodes() { return KyP4D_4L::DofCodes(); }
    // Declared as KyP4D_4L's; this class writes no values for them.
    static const uint16_t* InternalJointCodes() { return KyP4D_4L::InternalJointCodes(); }

    // SolveForwardWithSag for any order asked for; the pose unrotated and at
    // rest.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The translating-frame precondition (0x98118159), then
    // SolveInverseWithSag.
    static int32_t Inverse(const Model& m, CalcContext& context);

    // The straight cables at P: chord c_i = |E_i - P|, horizontal span h_i,
    // vertical offset z_i = P.z - E_i.z, and the tensions T_i = W (A+)_iz
    // with A the unit chords as columns.
    struct CableForces {
        double chord[kCableCount];
        double span[kCableCount];
        double offset[kCableCount];
        double tension[kCableCount];
    };
    // 0x98114C00 when the chords do not span space, 0x98118FAC at the first
    // tension not above 0 (NaN included).
    static int32_t DistributeCableForces(const Model& m, const Vec3& p, CableForces& out);

    // H (horizontal force at the anchor), V (its vertical part along the
    // cable) and the arc length L of a cable of weight w per mm.
    struct Catenary {
        double horizontal;
        double vertical;
        double length;
    };
    // Newton steps on (H, V, L) from `c` until the span, the offset and the
    // anchor tension T are met within 1e-6; false on NaN, a singular
    // Jacobian or 100 steps (`c` then holds the last step).
    static bool SolveCatenary(double w, double tension, double span, double offset, Catenary& c);

    // The cable lengths at P into q[i].pos (rates 0), cable by cable from the
    // straight cable; 0x98114C00 at the first cable whose catenary fails or
    // is not longer than its chord (the cables before it written).
    static int32_t SolveInverseWithSag(const Model& m, const Vec3& p, CoordinateJet* q);
    // P whose sag lengths meet the four positions of q within 1e-6, from the
    // closed form (else the origin); 0x98114C00 when a length at a trial
    // point fails, J^T J is singular or 100 steps do not meet them.
    static int32_t SolveForwardWithSag(const Model& m, const CoordinateJet* q, Vec3& p);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyP4D_4Lsag>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyP4D_4Lsag>;
extern template class CTrafoCore<KyP4D_4Lsag>;
