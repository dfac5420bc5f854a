/*
 * Checks the parameters of four three-axis machines with a translating platform, derives their
 * joint geometry and publishes their parameters by id. In the three models that derive values,
 * joint i sits at an azimuth of 120 degrees times i, with armOffset added for the two tripods. The
 * DerivedValues methods here report no failure of their own, so bad lengths have to be stopped by
 * ParameterCheck. The message texts keep an unfilled %08x for the object id.
 */
#include "kinematics/models/parallel_tripod_models.h"

#include "kinematics/base/trafo_core_base.h"
#include "charts/kernels/axis_turns.h"
#include "math/frames/frame_algebra.h"
#include "runtime/component/parameter_bindings.h"

#include <cmath>

int32_t CTriaglideModel::ParameterCheck(const char** message) {
    if (armLength > 0.0) return 0;
    if (message != nullptr) *message = "Invalid parameter in KyP3D_3Ztriaglide (OID: 0x%08x)! Arm length must be > 0!";
    return kTrafoInvalidParameter;
}

int32_t CTriaglideModel::DerivedValues() {
    // A platformRadius of 100 gives (100, 0), (-50, 86.6) and (-50, -86.6). The radius is not
    // checked, and 0 puts all three points into the TCP.
    for (int i = 0; i < 3; ++i) {
        const double theta = i * 120.0 * 0.017453292519943295;
        platformPoint[i] = {platformRadius * std::cos(theta), platformRadius * std::sin(theta), 0.0};
    }
    return 0;
}

void CTriaglideModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    const uint64_t rails = FieldOffset(origin, railPoint);
    // The three points are addressed as nine consecutive doubles, so this relies on Vec3 being x,
    // y, z without padding. Index 4 is the y of railPoint[1], under 0x05010024.
    for (uint32_t i = 0; i < 9; ++i) RegisterArrayParam8(table, kPidTriaglideRailPoint + i, rails, i);
    RegisterArrayParam8(table, kPidTriaglideArmLength, FieldOffset(origin, &armLength), 0);
    RegisterArrayParam8(table, kPidTriaglidePlatformRadius, FieldOffset(origin, &platformRadius), 0);
    RegisterArrayParam8(table, kPidTriaglideP2b, FieldOffset(origin, &p2b), 0);
}

int32_t CThreeLegsModel::ParameterCheck(const char** message) {
    // There is no length to test here, so the check only keeps NaN and infinities out; it stops at
    // the first bad point, and the message does not tell which one it was.
    for (const Vec3& b : basePoint)
        if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.z)) {
            if (message != nullptr)
                *message = "Invalid parameter in KyP3D_3L (OID: 0x%08x)! Leg base point must be finite!";
            return kTrafoInvalidParameter;
        }
    return 0;
}

void CThreeLegsModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Registers whole points rather than single coordinates: three entries, one id for each leg.
    RegisterParam24Range(table, FieldOffset(origin, basePoint), 3);
}

// The two angles are not tested, so a NaN in armTiltAngle or armOffset gets through to
// DerivedValues.
int32_t CRailTripodModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    // Written as the positive tests so that a NaN fails each of them.
    if (!(armLength > 0.0)) text = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! Arm length must be > 0!";
    else if (!(tcpSideLength >= 0.0))
        text = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! Tcp side length must not be negative!";
    else if (!(upperJointLength >= 0.0))
        text = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! Upper joint length must not be negative!";
    else if (!(lowerJointLength >= 0.0))
        text = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! Lower joint length must not be negative!";
    else if (!(hookOffset >= 0.0))
        text = "Invalid parameter in KyP3D_3Xtripod (OID: 0x%08x)! Hook offset must not be negative!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

int32_t CRailTripodModel::DerivedValues() {
    constexpr double kDeg = 0.01745329251994329;
    // The rails rise outwards for a positive armTiltAngle, while a right-handed turn about y
    // lowers the x axis, hence the minus sign.
    const double tilt = -armTiltAngle * kDeg;
    // The circumradius of an equilateral triangle is its side / sqrt 3: a side of 173.2 gives 100.
    const double radius = tcpSideLength / 1.732050807568877;
    for (int i = 0; i < 3; ++i) {
        const double phi = (120.0 * i + armOffset) * kDeg;
        // The order matters: the turn about z first brings the frame to the rail's azimuth, then
        // the tilt turns it about its own second axis. The platform joint uses the same phi, so it
        // lies in the azimuth of its rail.
        RotationAboutZ(armRotation[i], phi);
        RotateAxesAboutSecond(armRotation[i], &tilt);
        platformJoint[i] = {radius * std::cos(phi), radius * std::sin(phi), 0.0};
    }
    jointSum = lowerJointLength + upperJointLength;
    // Joint lengths of 20 and 30 give a sum of 50 and the flag 1; a sum up to 1e-8 counts as no
    // offset.
    hasJointOffset = jointSum > 1e-8 ? 1 : 0;
    return 0;
}

void CRailTripodModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidRailTripodArmLength, FieldOffset(origin, &armLength), 0);
    RegisterArrayParam8(table, kPidRailTripodTcpSide, FieldOffset(origin, &tcpSideLength), 0);
    // The lower joint length is reached as element 1 from upperJointLength, so the two fields must
    // stay adjacent and in this order. Their ids are not adjacent: the hook offset's lies between
    // them.
    const uint64_t joints = FieldOffset(origin, &upperJointLength);
    RegisterArrayParam8(table, kPidRailTripodUpperJoint, joints, 0);
    RegisterArrayParam8(table, kPidRailTripodLowerJoint, joints, 1);
    RegisterArrayParam8(table, kPidRailTripodHookOffset, FieldOffset(origin, &hookOffset), 0);
    RegisterArrayParam8(table, kPidRailTripodTilt, FieldOffset(origin, &armTiltAngle), 0);
    RegisterArrayParam8(table, kPidArmOffset, FieldOffset(origin, &armOffset), 0);
}

int32_t CTelescopicTripodModel::ParameterCheck(const char** message) {
    const char* text = nullptr;
    if (!(lowerRadius > 0.0)) text = "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Lower radius must be > 0!";
    else if (!(upperRadius > 0.0)) text = "Invalid parameter in KyP3D_3Ltripod (OID: 0x%08x)! Upper radius must be > 0!";
    if (text == nullptr) return 0;
    if (message != nullptr) *message = text;
    return kTrafoInvalidParameter;
}

int32_t CTelescopicTripodModel::DerivedValues() {
    constexpr double kDeg = 0.01745329251994329;
    for (int i = 0; i < 3; ++i) {
        const double theta = (120.0 * i + armOffset) * kDeg;
        const double c = std::cos(theta), s = std::sin(theta);
        upperPoint[i] = {upperRadius * c, upperRadius * s, 0.0};
        lowerPoint[i] = {lowerRadius * c, lowerRadius * s, 0.0};
        // The horizontal unit vector across the radial direction (c, s, 0), and so the normal of
        // the leg's swing plane. An azimuth of 0 gives (0, 1, 0).
        driveDirection[i] = {-s, c, 0.0};
    }
    // The inverse of the circumradius relation: an upperRadius of 100 gives a side of 173.2.
    upperSide = 1.7320508075688772 * upperRadius;
    return 0;
}

void CTelescopicTripodModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidTelescopicLowerRadius, FieldOffset(origin, &lowerRadius), 0);
    RegisterArrayParam8(table, kPidTelescopicUpperRadius, FieldOffset(origin, &upperRadius), 0);
    RegisterArrayParam8(table, kPidTelescopicP22, FieldOffset(origin, &p22), 0);
    RegisterArrayParam8(table, kPidArmOffset, FieldOffset(origin, &armOffset), 0);
}
