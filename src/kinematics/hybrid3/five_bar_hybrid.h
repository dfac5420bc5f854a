// The hybrid five-bar with a rotary Tcp axis (the XYC chart): two rotary
// drives at (-d, 0) and (+d, 0) move a platform that does not turn in the
// x-y plane through a five-bar, and the third axis turns the tool about z.
// The Tcp is [I | P] [Rz(c) | o] with P the platform centre and o the Tcp
// offset (x, -y, z), so the Tcp lies on the axis of c and o does not turn.
// The forward takes the platform hanging below the elbows, the inverse both
// elbows outwards. Passive joints: elbow 1, platform joint 1, elbow 2,
// platform joint 2. Links 1 to 7 are not computed.
#pragma once

#include "kinematics/kernels/five_bar.h"
#include "kinematics/models/five_bar_hybrid_model.h"
#include "kinematics/parallel3/parallel_family.h"

#include <cstdint>

inline constexpr int32_t kHybrid2CCMissingInput = static_cast<int32_t>(0x98118FB3u);
// Drive positions whose platform point would not hang at or below both
// elbows, or whose elbows are crossed.
inline constexpr int32_t kHybrid2CCElbowsCrossed = static_cast<int32_t>(0x98114C02u);

struct KyH3D_2CC : KyParallelFamily {
    using Model = CFiveBarHybridModel;
    static constexpr uint32_t kClassId = 0x0501009A;
    static constexpr uint32_t kDofCount = 3;
    static constexpr uint32_t kMcsChartType = 770;
    static constexpr uint32_t kInternalJointCount = 4;
    // Base, the three DOFs and four passive joints, the Tcp.
    static constexpr uint32_t kLinkFrameCount = 9;
    static constexpr int32_t kMissingInput = kHybrid2CCMissingInput;

    static const uint16_t* DofCodes();
    static const uint16_t* InternalJointCodes();

    // The elbows' pre-check on the drive positions (0x98114C02, nothing
    // computed; a NaN passes it), then the closure of the highest order
    // asked for times the Tcp axis, composed order by order: the orders not
    // asked stay zero. The passive joints into the context.
    static int32_t Forward(const Model& m, CalcContext& context);
    // The Tcp within L1 + L2 of both drives (0x98118159 on a NaN too), then
    // c = the angle about z with the angular rates about z, the flange
    // Tcp * [Rz(c) | o]^-1 and both arms. Nothing is written on a failure.
    static int32_t Inverse(const Model& m, CalcContext& context);

    static FiveBarArms ArmsOf(const Model& m) {
        return {m.innerArmLength, m.outerArmLength, m.jointDisplacement, m.tcpDistance};
    }
    // [Rz(c) | o] with the rates of c.
    static void OffsetState(const Model& m, const CoordinateJet& c, FrameState& out);
    // The passive joints at the drive positions q[0], q[1] and the Tcp pose
    // (the flange is the Tcp less the offset). Always 0.
    static int32_t ComputePassiveJoints(const Model& m, const double* q, const Frame3x4& tcp, double* out);

    static RtSharedPtr<CTrafoCoreBase> CreateCore() { return MakeShared<CTrafoCore<KyH3D_2CC>>(); }
};

// Compiled once, in objects/rows/four_axis_parallel_rows.cpp: a unit that names the core links that copy.
extern template class CTrafoCoreDynamics<KyH3D_2CC>;
extern template class CTrafoCore<KyH3D_2CC>;
