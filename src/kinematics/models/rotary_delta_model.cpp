/*
 * Turns the parameters of three delta-robot variants into per-arm geometry and into one rigid-body
 * record per link. Each variant's DerivedValues first fills the shared per-arm arrays, copying the
 * values its arms have in common, and then calls DeriveArmFrames for the frames, platform offsets
 * and hook sums. ComputeLinkBodies reads the same arrays, so it needs them filled beforehand.
 * ClassStepAfterBase then adds the masses gathered from the node to those records.
 */
#include "kinematics/models/rotary_delta_model.h"

#include "kinematics/base/axis_link_binding.h"
#include "kinematics/base/trafo_core_base.h"
#include "math/frames/exp_map.h"
#include "runtime/component/parameter_bindings.h"

#include <cmath>
#include <cstring>

namespace {
namespace rotary_delta_model_detail {

using delta_model::AddRecord;

// A uniform rod of mass m about its centre, carried to the link origin that
// sits at -centre from it.
SpatialInertia Rod(double m, double length, const Vec3& centre, bool alongZ) {
    // A thin rod has no inertia about its own axis, so that entry stays 0: Ixx for a rod along x,
    // Izz for one along z.
    SpatialInertia body{};
    const double i = m * length * length / 12.0;
    body.Ixx = alongZ ? i : 0.0;
    body.Iyy = i;
    body.Izz = alongZ ? 0.0 : i;
    body.m = m;
    Frame3x4 f = kIdentityFrame;
    f.t = centre;
    // f first places the centre as seen from the link origin; inverted, it places the origin as
    // seen from the centre, where the body is described. With m = 3, L = 2 and the centre at x =
    // 1, Iyy goes from 1 to 4.
    InvertFrame(f);
    TransformSpatialInertia(body, f);
    return body;
}

}  // namespace rotary_delta_model_detail
}  // namespace

CDeltaModel::CDeltaModel() { std::memset(linkBodies, 0, sizeof(linkBodies)); }

int32_t CDeltaModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = rotary_delta_model_detail;
    // This must come before the gathered masses are added, because it clears the records. For the
    // same reason a repeated call does not add the masses twice.
    ComputeLinkBodies();
    // The rigid bodies on the links too, so the dynamics and the energies
    // see the same bodies.
    SpatialInertia sums[kTrafoMaxLinks] = {};
    // Without a node the sums stay zero and the records keep only the model's own bodies.
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    for (uint32_t k = 0; k < kDeltaLinkCount; ++k) d::AddRecord(linkBodies[k], sums[k]);
    return 0;
}

void CDeltaModel::ComputeLinkBodies() {
    namespace d = rotary_delta_model_detail;
    std::memset(linkBodies, 0, sizeof(linkBodies));
    d::AddRecord(linkBodies[0], baseRigidBody);
    d::AddRecord(linkBodies[15], toolRigidBody);
    // Each arm takes a block of three link numbers, the inner rod on the first and the outer rod
    // on the third: links 1 and 3, 4 and 6, 7 and 9.
    for (int k = 0; k < 3; ++k) {
        d::AddRecord(linkBodies[1 + 3 * k], d::Rod(innerMass[k], innerLength[k], {0.5 * innerLength[k], 0, 0}, false));
        d::AddRecord(linkBodies[3 + 3 * k], d::Rod(outerMass[k], outerLength[k], {0.5 * outerLength[k], 0, 0}, false));
    }
    // The shafts hang from their link origin along -z, so the centre lies at minus half the
    // length.
    d::AddRecord(linkBodies[11], d::Rod(shaftMass[0], shaftLength[0], {0, 0, -0.5 * shaftLength[0]}, true));
    d::AddRecord(linkBodies[12], d::Rod(shaftMass[1], shaftLength[1], {0, 0, -0.5 * shaftLength[1]}, true));
    // The platform counts as a thin disc whose radius is the mean of the three distances: m r^2 /
    // 4 about x and y, m r^2 / 2 about z. A mass of 2 and a radius of 0.1 give 0.005, 0.005 and
    // 0.01.
    const double rho = (tcpDistance[0] + tcpDistance[1] + tcpDistance[2]) / 3.0;
    const double m = platformMass;
    RigidBodyRecord& p = linkBodies[14];
    p.values[0] += 0.25 * m * rho * rho;
    p.values[1] += 0.25 * m * rho * rho;
    p.values[2] += 0.5 * m * rho * rho;
    p.values[9] += m;
}

RigidBodyRecord CDeltaModel::GetLinkBody(uint32_t link) const {
    // A link number beyond the table yields an all-zero record instead of a read past the array.
    if (link < kDeltaLinkCount) return linkBodies[link];
    RigidBodyRecord zero;
    std::memset(&zero, 0, sizeof(zero));
    return zero;
}

// Reads the azimuths, joint displacements, platform distances and hook lengths of all three arms,
// so these must be final before the call.
void CDeltaModel::DeriveArmFrames() {
    for (int i = 0; i < 3; ++i) {
        // The common offset turns the three arms together and leaves the angles between them
        // unchanged.
        const double a = (armAzimuth[i] + armAngleOffset) * kDeltaDegToRad;
        const double s = std::sin(a), c = std::cos(a);
        armSin[i] = s;
        armCos[i] = c;
        Frame3x4& f = armFrame[i];
        f = kIdentityFrame;
        f.R(0, 0) = c, f.R(1, 0) = s;
        f.R(0, 1) = -s, f.R(1, 1) = c;
        const double* j = jointDisplacement[i];
        // The displacement is given in the arm's own axes and turned with it. At 90 degrees (0.2,
        // 0, 0.1) becomes (0, 0.2, 0.1).
        f.t = {c * j[0] - s * j[1], s * j[0] + c * j[1], j[2]};
        tcpOffset[i] = {tcpDistance[i] * c, tcpDistance[i] * s, 0.0};
        hookSum[i] = upperHook[i] + lowerHook[i];
        // The comparison is strict: a sum equal to the threshold leaves the flag at 0.
        hookFlag[i] = hookSum[i] > kDeltaHookThreshold ? 1 : 0;
    }
}

CDeltaYModel::CDeltaYModel() {
    // These are the angles DerivedValues computes for an enclosed angle of 60 degrees.
    armAzimuth[1] = 150.0;
    armAzimuth[2] = 210.0;
}

int32_t CDeltaYModel::ParameterCheck(const char** message) {
    // NaN fails both comparisons and is refused. The upper limit of 180 puts the paired arms at 90
    // and 270 degrees, opposite each other.
    if (enclosedAngle > 0.0 && enclosedAngle <= 180.0) return 0;
    if (message != nullptr)
        *message = "Invalid parameter in P3D_3CdeltaY (OID: 0x%08x)! Enclosed angle must be > 0 and <= 180!";
    return kTrafoInvalidParameter;
}

int32_t CDeltaYModel::DerivedValues() {
    armAzimuth[0] = 0.0;
    // The pair lies symmetrically about 180 degrees, facing arm 0. An enclosed angle of 120 gives
    // azimuths of 120 and 240.
    armAzimuth[1] = 180.0 - 0.5 * enclosedAngle;
    armAzimuth[2] = 180.0 + 0.5 * enclosedAngle;
    // The third arm has no length, distance or mass parameters of its own; it mirrors the second.
    // Without these copies a changed parameter would reach only one arm of the pair.
    innerLength[2] = innerLength[1];
    outerLength[2] = outerLength[1];
    tcpDistance[2] = tcpDistance[1];
    for (int k = 0; k < 3; ++k) jointDisplacement[2][k] = jointDisplacement[1][k];
    innerMass[2] = innerMass[1];
    outerMass[2] = outerMass[1];
    for (int i = 1; i < 3; ++i) {
        upperHook[i] = upperHook[0];
        lowerHook[i] = lowerHook[0];
    }
    // Has to follow the copies, or arm 2 would get its frame and hook sum from old values.
    DeriveArmFrames();
    return 0;
}

void CDeltaYModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidDeltaInner1 + i, FieldOffset(origin, innerLength), i);
        RegisterArrayParam8(table, kPidDeltaOuter1 + i, FieldOffset(origin, outerLength), i);
        // The index counts through the 3 x 3 array row by row, so 3 * i is the x component of arm
        // i.
        RegisterArrayParam8(table, kPidDeltaJoint1 + i, FieldOffset(origin, jointDisplacement), 3 * i);
        RegisterArrayParam8(table, kPidDeltaTcp1 + i, FieldOffset(origin, tcpDistance), i);
        RegisterArrayParam8(table, kPidDeltaInnerMass1 + i, FieldOffset(origin, innerMass), i);
        RegisterArrayParam8(table, kPidDeltaOuterMass1 + i, FieldOffset(origin, outerMass), i);
    }
    RegisterArrayParam8(table, kPidDeltaUpperHook, FieldOffset(origin, upperHook), 0);
    RegisterArrayParam8(table, kPidDeltaLowerHook, FieldOffset(origin, lowerHook), 0);
    RegisterArrayParam8(table, kPidDeltaPlatformMass, FieldOffset(origin, &platformMass), 0);
    RegisterArrayParam8(table, kPidDeltaEnclosedAngle, FieldOffset(origin, &enclosedAngle), 0);
    RegisterArrayParam8(table, kPidDeltaArmAngleOffset, FieldOffset(origin, &armAngleOffset), 0);
    // Unlike the dimensions, the actuator links are registered for all three arms, since
    // PrepareCoupling binds a separate DOF to each.
    for (uint32_t i = 0; i < 3; ++i)
        RegisterArrayParam4(table, kPidDeltaActuatorLink1 + i, FieldOffset(origin, actuatorLink), i);
}

int32_t CDeltaYModel::PrepareCoupling(CTrafoCoreBase* node) { return BindDofsToAxisLinks(node, actuatorLink, 3); }

CDeltaEqualArmsModel::CDeltaEqualArmsModel() {
    armAzimuth[1] = 120.0;
    armAzimuth[2] = 240.0;
}

int32_t CDeltaEqualArmsModel::ParameterCheck(const char** message) {
    const char* failure = nullptr;
    // Only the first failing rule keeps its text, so the order of the calls decides what is
    // reported. Conditions are written as what must hold, so NaN fails them.
    const auto fail = [&](bool ok, const char* text) {
        if (failure == nullptr && !ok) failure = text;
    };
    fail(innerArmLength > 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Inner arm length must be > 0!");
    fail(outerArmLength > 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Outer arm length must be > 0!");
    fail(jointDisplacementParam >= 0.0,
         "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Joint displacement must not be negative!");
    fail(tcpDistanceParam >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Tcp distance must not be negative!");
    fail(upperHookLength >= 0.0,
         "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Upper hook length must not be negative!");
    fail(lowerHookLength >= 0.0,
         "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Lower hook length must not be negative!");
    // The outer chain must be longer than the inner one. An outer arm of 0.8 with a platform
    // distance of 0.05 and no hooks gives 0.85, which passes against 0.2 + 0.3 = 0.5.
    fail(upperHookLength + outerArmLength + lowerHookLength + tcpDistanceParam > jointDisplacementParam + innerArmLength,
         "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)!");
    fail(innerArmMass >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Inner arm mass must not be negative!");
    fail(outerArmMass >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Outer arm mass must not be negative!");
    fail(linkMass >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Link mass must not be negative!");
    fail(stickMass >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)! Stick mass must not be negative!");
    fail(stickBodyCentre >= 0.0 && stickBodyInertia >= 0.0, "Invalid parameter in P3D_3Cdelta (OID: 0x%08x)!");
    if (failure == nullptr) return 0;
    if (message != nullptr) *message = failure;
    return kTrafoInvalidParameter;
}

int32_t CDeltaEqualArmsModel::DerivedValues() {
    // One set of parameters is spread over the per-arm arrays so that the shared base methods can
    // work on them.
    for (int i = 0; i < 3; ++i) {
        innerMass[i] = innerArmMass;
        outerMass[i] = outerArmMass;
        innerLength[i] = innerArmLength;
        outerLength[i] = outerArmLength;
        upperHook[i] = upperHookLength;
        lowerHook[i] = lowerHookLength;
        jointDisplacement[i][0] = jointDisplacementParam;
        // Only the component along the arm's azimuth is adjustable here; y and z are reset on each
        // run.
        jointDisplacement[i][1] = jointDisplacement[i][2] = 0.0;
        tcpDistance[i] = tcpDistanceParam;
    }
    // The platform disc in ComputeLinkBodies gets its mass from the stick mass; the link mass goes
    // to tcpMassCopy below.
    platformMass = stickMass;
    armAzimuth[0] = 0.0;
    armAzimuth[1] = 120.0;
    armAzimuth[2] = 240.0;
    DeriveArmFrames();
    // hookSum is written by DeriveArmFrames, so this line must stay after that call.
    outerReach = outerArmLength + hookSum[0];
    // Either value above 1e-6 is enough to count the stick as a body.
    hasStickBody = (stickBodyInertia > 1e-6 || stickBodyMass > 1e-6) ? 1 : 0;
    tcpMassCopy[0] = tcpMassCopy[1] = linkMass;
    return 0;
}

void CDeltaEqualArmsModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    // Each of these fields is a single number, hence the fixed element 0.
    const auto add = [&](uint32_t pid, const double* field) { RegisterArrayParam8(table, pid, FieldOffset(origin, field), 0); };
    add(0x05010020, &innerArmLength);
    add(0x05010021, &outerArmLength);
    add(0x05010022, &jointDisplacementParam);
    add(0x05010023, &tcpDistanceParam);
    add(0x05010025, &upperHookLength);
    add(0x05010026, &lowerHookLength);
    add(kPidDeltaArmAngleOffset, &armAngleOffset);
    add(0x05010040, &innerArmMass);
    add(0x05010041, &outerArmMass);
    add(0x05010042, &linkMass);
    add(0x05010043, &stickMass);
    add(0x05010044, &stickBodyMass);
    add(0x05010024, &stickBodyCentre);
    add(0x05010050, &driveInertia);
    add(0x05010051, &stickBodyInertia);
    RegisterEmptyParam(table, 0x05010060);
    RegisterEmptyParam(table, 0x05010061);
    for (uint32_t i = 0; i < 3; ++i)
        RegisterArrayParam4(table, kPidDeltaActuatorLink1 + i, FieldOffset(origin, axisId), i);
}

int32_t CDeltaEqualArmsModel::PrepareCoupling(CTrafoCoreBase* node) { return BindDofsToAxisLinks(node, axisId, 3); }
CDeltaTModel::CDeltaTModel() {
    // Arms 0 and 2 face each other and arm 1 stands at right angles to both. DerivedValues does
    // not set these angles again.
    armAzimuth[0] = 90.0;
    armAzimuth[1] = 180.0;
    armAzimuth[2] = 270.0;
}

int32_t CDeltaTModel::DerivedValues() {
    // Here the third arm mirrors the first, not the second as in the Y variant, because arms 0 and
    // 2 form the pair.
    innerLength[2] = innerLength[0];
    outerLength[2] = outerLength[0];
    tcpDistance[2] = tcpDistance[0];
    innerMass[2] = innerMass[0];
    outerMass[2] = outerMass[0];
    // The copy is in the arm's own axes. With no angle offset, an x of 0.2 puts arm 0 at y = 0.2
    // and arm 2 at y = -0.2.
    for (int k = 0; k < 3; ++k) jointDisplacement[2][k] = jointDisplacement[0][k];
    for (int i = 1; i < 3; ++i) {
        upperHook[i] = upperHook[0];
        lowerHook[i] = lowerHook[0];
    }
    DeriveArmFrames();
    return 0;
}

void CDeltaTModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    for (uint32_t i = 0; i < 2; ++i) {
        RegisterArrayParam8(table, kPidDeltaTBarInner + i, FieldOffset(origin, innerLength), i);
        RegisterArrayParam8(table, kPidDeltaTBarOuter + i, FieldOffset(origin, outerLength), i);
        RegisterArrayParam8(table, kPidDeltaTBarJoint + i, FieldOffset(origin, jointDisplacement), 3 * i);
    }
    RegisterArrayParam8(table, kPidDeltaTUpperHook, FieldOffset(origin, upperHook), 0);
    RegisterArrayParam8(table, kPidDeltaTLowerHook, FieldOffset(origin, lowerHook), 0);
    // Element 5 is row 1, column 2: the z displacement of arm 1 alone.
    RegisterArrayParam8(table, kPidDeltaTStemHeight, FieldOffset(origin, jointDisplacement), 5);
    // Element 0 serves the pair, since DerivedValues copies it to arm 2; element 1 belongs to the
    // single arm.
    RegisterArrayParam8(table, kPidDeltaTBarTcp, FieldOffset(origin, tcpDistance), 0);
    RegisterArrayParam8(table, kPidDeltaTStemTcp, FieldOffset(origin, tcpDistance), 1);
    RegisterArrayParam8(table, kPidDeltaArmAngleOffset, FieldOffset(origin, &armAngleOffset), 0);
}
