// The model of the cardan hybrid: a platform tilted in a fixed cardan
// (R = Rx(alpha) Ry(beta) about the centre C) by two legs from base joints
// B1, B2 to platform joints p1, p2, and a linear axis moving the Tcp along
// the platform's z by s. Both solvers iterate on the class's part of the
// calculation context, written by the two closure evaluations here.
#pragma once

#include "kinematics/base/calc_context.h"
#include "kinematics/base/kin_model_base.h"

#include <cstdint>

inline constexpr uint32_t kPidLegBaseJoint1 = 0x05010020;  // 0x05010021, 0x05010022: B2, C
inline constexpr uint32_t kPidPlatformJoint1X = 0x05010023;
inline constexpr uint32_t kPidPlatformJoint2X = 0x05010024;
inline constexpr uint32_t kPidPlatformJoint1Y = 0x05010025;
inline constexpr uint32_t kPidPlatformJoint2Y = 0x05010026;
inline constexpr uint32_t kPidPlatformJointZ = 0x05010027;
inline constexpr uint32_t kPidTcpOffset = 0x05010028;

inline constexpr int32_t kHybrid2XZMissingInput = static_cast<int32_t>(0x98118FB2u);
inline constexpr int32_t kHybrid2XZSingularNewton = static_cast<int32_t>(0x98118F82u);
// Pivots and leg lengths at or below it count as zero.
inline constexpr double kHybrid2XZPivotTolerance = 1e-12;

class CHybrid2XZModel : public CKinModelBase {
public:
    // Every geometry value finite, else 0x98118156.
    int32_t ParameterCheck(const char** message) override;
    // p1 = (x1, y1, zj), p2 = (x2, y2, zj).
    int32_t DerivedValues() override;
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // The three points are one parameter range: kept in this order.
    Vec3 legBaseJoint1 = {0.0, 0.0, 0.0};
    Vec3 legBaseJoint2 = {0.0, 0.0, 0.0};
    Vec3 cardanCentre = {0.0, 0.0, 0.0};
    double platformJointX[2] = {0.0, 0.0};
    double platformJointY[2] = {0.0, 0.0};
    double platformJointZ = 0.0;
    Vec3 tcpOffset = {0.0, 0.0, 0.0};
    // Derived, in the platform frame (origin C).
    Vec3 platformJoint1 = {0.0, 0.0, 0.0};
    Vec3 platformJoint2 = {0.0, 0.0, 0.0};
};

// The class's part of every calculation context; zero-filled with it.
struct Hybrid2XZCalcState {
    CoordinateJet alpha;
    CoordinateJet beta;
    CoordinateJet extension;
    double legLength[2];
    RotationMatrix rotation;
    RotationMatrix rotationDalpha;
    RotationMatrix rotationDbeta;
    Vec3 platformJoint[2];        // P_i = C + R p_i
    Vec3 platformJointDalpha[2];
    Vec3 platformJointDbeta[2];
    Vec3 tcp;                     // f = R (tx, ty, e)
    Vec3 residual;                // target - f
    double jacobian[9];           // by rows
    double inverseJacobian[9];
    uint32_t iterations;
};
Hybrid2XZCalcState& Hybrid2XZStateOf(CalcContext& context);

// R, its partial derivatives, P_i with theirs and the leg lengths at the
// state's angles.
void EvaluateHybrid2XZLegGeometry(const CHybrid2XZModel& m, Hybrid2XZCalcState& state);
// The leg geometry and the residual norm of the commanded leg lengths
// (DOFs 1 and 2) into the iteration record. Always 0.
int32_t EvaluateHybrid2XZLegClosure(const CHybrid2XZModel& m, CalcContext& context);
// f, the residual to the platform frame state's position (its norm into the
// iteration record), J = d f / d(alpha, beta, s) and J^-1; 0x98118F82 when a
// pivot of J is at most 1e-12 (J^-1 is then not usable).
int32_t EvaluateHybrid2XZClosure(const CHybrid2XZModel& m, CalcContext& context);
// The 2 x 2 rows d L_i / d(alpha, beta) of the evaluated leg geometry, by
// rows; false when a leg is not longer than 1e-12 (no direction).
bool Hybrid2XZLegRows(const CHybrid2XZModel& m, const Hybrid2XZCalcState& state, double* rows);
