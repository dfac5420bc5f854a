/*
 * Prepares the mass properties and geometry of the single-axis transformations and of an oval
 * mover track. The class step writes the three link records, the parameter table exposes the raw
 * fields, and DerivedValues turns those into a tool offset, joint angles in radians or a lap
 * length, so it has to run again after a parameter changes. The track model uses fixed mover
 * masses and folds a travelled distance into one lap before deciding which section it lies on.
 */
#include "kinematics/models/single_axis_models.h"

#include "kinematics/base/trafo_core_dynamics.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {
namespace single_axis_models_detail {

RigidBodyRecord SumRecords(const RigidBodyRecord& a, const RigidBodyRecord& b) {
    return std::bit_cast<RigidBodyRecord>(
        AddSpatialInertia(std::bit_cast<SpatialInertia>(a), std::bit_cast<SpatialInertia>(b)));
}

}  // namespace single_axis_models_detail
}  // namespace

CSingleAxisModel::CSingleAxisModel(SingleAxisKind kind) : kind_(kind) {}

int32_t CSingleAxisModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = single_axis_models_detail;
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    // Assigning discards the records of an earlier call, so the base and tool bodies added below
    // are not counted twice. Without a node the sums stay zero.
    for (int i = 0; i < 3; ++i) linkBody[i] = std::bit_cast<RigidBodyRecord>(sums[i]);
    linkBody[0] = d::SumRecords(linkBody[0], baseRigidBody);
    linkBody[2] = d::SumRecords(linkBody[2], toolRigidBody);
    return 0;
}

int32_t CSingleAxisModel::DerivedValues() {
    // In the rotary kinds p[2] always lands along the rotation axis and p[0] and p[1] across it:
    // for kB, p = (1, 2, 3) gives (-2, 3, 1), with the 3 on y. HasDynamicsParameters relies on
    // this.
    switch (kind_) {
    case SingleAxisKind::kA:
        derived[0] = p[2], derived[1] = p[1], derived[2] = p[0];
        break;
    case SingleAxisKind::kB:
        derived[0] = -p[1], derived[1] = p[2], derived[2] = p[0];
        break;
    case SingleAxisKind::kC:
        derived[0] = p[0], derived[1] = -p[1], derived[2] = p[2];
        break;
    case SingleAxisKind::kZdh:
    case SingleAxisKind::kCdh:
        // Slot 0 is an input here, alpha in degrees as the table registers it, and must not be
        // overwritten; 90 in it gives about 1.5708 in slot 2.
        derived[1] = p[0] * kSingleAxisDegToRad;
        derived[2] = derived[0] * kSingleAxisDegToRad;
        break;
    default:
        break;
    }
    return 0;
}

bool CSingleAxisModel::HasDynamicsParameters() const {
    const double m1 = linkBody[1].values[9], m2 = linkBody[2].values[9];
    if (IsLinearSingleAxis(kind_)) return m2 > kSingleAxisMassThreshold || m1 > kSingleAxisMassThreshold;
    if (!IsRotarySingleAxis(kind_)) return false;
    if (linkBody[1].values[SingleAxisIndex(kind_)] > kSingleAxisMassThreshold) return true;
    // A mass on the axis has no lever arm, so with p = (0, 0, 50) the mass of link 2 does not
    // count.
    if (std::sqrt(p[0] * p[0] + p[1] * p[1]) > 0.0) return m2 > kSingleAxisMassThreshold;
    return false;
}

RigidBodyRecord CSingleAxisModel::GetLinkBody(uint32_t linkIndex) const {
    RigidBodyRecord out;
    std::memset(&out, 0, sizeof(out));
    if (linkIndex < 3) out = linkBody[linkIndex];
    return out;
}

void CSingleAxisModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    if (IsLinearSingleAxis(kind_)) {
        RegisterParam80(table, kPidSingleAxisLinkBody0, FieldOffset(origin, &linkBody[0]), 0);
    } else if (IsRotarySingleAxis(kind_)) {
        RegisterArrayParam8(table, kPidSingleAxisP20, FieldOffset(origin, p), 0);
        RegisterArrayParam8(table, kPidSingleAxisP21, FieldOffset(origin, p), 1);
        RegisterArrayParam8(table, kPidSingleAxisP22, FieldOffset(origin, p), 2);
    } else {
        // The DH kinds reuse the ids P20 and P21 for d and a, one slot further on than in the
        // rotary kinds, because p[0] holds theta.
        RegisterArrayParam8(table, kPidSingleAxisP20, FieldOffset(origin, p), 1);
        RegisterArrayParam8(table, kPidSingleAxisP21, FieldOffset(origin, p), 2);
        RegisterArrayParam8(table, kPidSingleAxisDhTheta, FieldOffset(origin, p), 0);
        RegisterArrayParam8(table, kPidSingleAxisDhAlpha, FieldOffset(origin, derived), 0);
    }
}

int32_t CRukCircularModel::ClassStepAfterBase(CTrafoCoreBase*) {
    std::memset(linkBody, 0, sizeof(linkBody));
    for (int i = 0; i < 3; ++i) linkBody[1].values[i] = kRukMoverInertia[i];
    linkBody[1].values[9] = kRukMoverMass;
    return 0;
}

int32_t CRukCircularModel::DerivedValues() {
    trackLength = (arcRadius * 3.14159265358979323846 + straightLength) * 2.0;
    return 0;
}

int32_t CRukCircularModel::ParameterCheck(const char** message) {
    if (straightLength >= 0.0) return 0;
    if (message != nullptr)
        *message = "Invalid parameter in S1D_RukCircular (OID: 0x%08x)! Total rail length must be > 1000!";
    return static_cast<int32_t>(0x98118156u);
}

void CRukCircularModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidRukStraightLength, FieldOffset(origin, &straightLength), 0);
}

double CRukCircularModel::LapPosition(double s) const {
    // fmod keeps the sign of s, hence the added lap below. DerivedValues must have run: a zero
    // track length makes this NaN.
    double h = std::fmod(s, trackLength);
    if (h < 0.0) h += trackLength;
    return h;
}

double CRukCircularModel::ArcWeight(double s) const {
    const double h = LapPosition(s);
    // With a straight of 1000 and radius 637, half a lap is about 3001.2 and a lap 6002.4. A
    // position of -500 folds to about 5502.4, past 4001.2, so it lies on the second arc and weighs
    // -1/637.
    const double halfLap = straightLength + 3.14159265358979323846 * arcRadius;
    if (h <= straightLength) return 0.0;
    if (h <= halfLap) return -1.0 / arcRadius;
    if (h <= halfLap + straightLength) return 0.0;
    return -1.0 / arcRadius;
}
