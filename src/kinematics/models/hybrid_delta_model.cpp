/*
 * Adapts the rotary delta model to a machine with three equal arms and a separate tool axis.
 * Single class parameters are checked by ParameterCheck and spread over the per-arm arrays by
 * DerivedValues, which also turns the tool axis offset with the arm layout. ClassStepAfterBase
 * then splits the tool body from the delta's last link and adds the node's masses, and GetLinkBody
 * serves the result. A changed parameter takes effect in the arrays only once DerivedValues has
 * run again.
 */
#include "kinematics/models/hybrid_delta_model.h"

#include "kinematics/base/trafo_core_base.h"
#include "runtime/component/parameter_bindings.h"

#include <cmath>
#include <cstring>

CHybridDeltaModel::CHybridDeltaModel() {
    armAzimuth[0] = 0.0;
    armAzimuth[1] = 120.0;
    armAzimuth[2] = 240.0;
    std::memset(&toolLinkBody, 0, sizeof(toolLinkBody));
}

int32_t CHybridDeltaModel::ParameterCheck(const char** message) {
    struct Test {
        bool ok;
        const char* text;
    };
    // Written as "passes" so that NaN fails each.
    const Test tests[] = {
        {innerArmLength > 0.0, "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Inner arm length must be > 0!"},
        {outerArmLength > 0.0, "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Outer arm length must be > 0!"},
        {jointDisplacementLength >= 0.0,
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Joint displacement must not be negative!"},
        {tcpDistanceLength >= 0.0, "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Tcp distance must not be negative!"},
        {upperHookLength >= 0.0,
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Upper hook length must not be negative!"},
        {lowerHookLength >= 0.0,
         "Invalid parameter in KyH4D_3CC (OID: 0x%08x)! Lower hook length must not be negative!"},
    };
    // Array order decides which message is reported when several lengths fail. The two arm lengths
    // must be positive; the other four may be zero.
    for (const Test& t : tests) {
        if (t.ok) continue;
        if (message != nullptr) *message = t.text;
        return kTrafoInvalidParameter;
    }
    return 0;
}

int32_t CHybridDeltaModel::DerivedValues() {
    for (int i = 0; i < 3; ++i) {
        innerLength[i] = innerArmLength;
        outerLength[i] = outerArmLength;
        upperHook[i] = upperHookLength;
        lowerHook[i] = lowerHookLength;
        tcpDistance[i] = tcpDistanceLength;
        jointDisplacement[i][0] = jointDisplacementLength;
        jointDisplacement[i][1] = 0.0;
        jointDisplacement[i][2] = 0.0;
        // Entry 0 is the source for all three arms, so values set in entries 1 and 2 are
        // overwritten.
        innerMass[i] = innerMass[0];
        outerMass[i] = outerMass[0];
    }
    DeriveArmFrames();
    const double a = armAngleOffset * kDeltaDegToRad;
    const double s = std::sin(a), c = std::cos(a);
    const Vec3& o = rotaryAxisOffset;
    // A rotation about z that leaves z alone: an angle of 90 degrees takes (10, 0, 5) to (0, 10,
    // 5). The result goes to a separate member, so repeated calls start from the unturned offset
    // and do not add up.
    turnedAxisOffset = {c * o.x - s * o.y, s * o.x + c * o.y, o.z};
    return 0;
}

void CHybridDeltaModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidHybridInner, FieldOffset(origin, &innerArmLength), 0);
    RegisterArrayParam8(table, kPidHybridOuter, FieldOffset(origin, &outerArmLength), 0);
    RegisterArrayParam8(table, kPidHybridJoint, FieldOffset(origin, &jointDisplacementLength), 0);
    RegisterArrayParam8(table, kPidHybridTcp, FieldOffset(origin, &tcpDistanceLength), 0);
    RegisterArrayParam8(table, kPidHybridUpperHook, FieldOffset(origin, &upperHookLength), 0);
    RegisterArrayParam8(table, kPidHybridLowerHook, FieldOffset(origin, &lowerHookLength), 0);
    // The three offset ids are not consecutive (0x26, 0x28 and 0x29 at the end), so a loop over a
    // first id plus i would bind the wrong ones.
    RegisterArrayParam8(table, kPidHybridAxisOffsetX, FieldOffset(origin, &rotaryAxisOffset.x), 0);
    RegisterArrayParam8(table, kPidHybridAxisOffsetY, FieldOffset(origin, &rotaryAxisOffset.y), 0);
    RegisterArrayParam8(table, kPidHybridAxisOffsetZ, FieldOffset(origin, &rotaryAxisOffset.z), 0);
    RegisterArrayParam8(table, kPidDeltaArmAngleOffset, FieldOffset(origin, &armAngleOffset), 0);
}

int32_t CHybridDeltaModel::ClassStepAfterBase(CTrafoCoreBase* node) {
    namespace d = delta_model;
    ComputeLinkBodies();
    // The delta puts the tool body on link 15; here that link carries the
    // tool axis and the tool is link 16.
    toolLinkBody = linkBodies[kDeltaLinkCount - 1];
    // Cleared after the copy, or the tool mass would count on both links. Both steps precede the
    // node's masses, which would otherwise move from link 15 to link 16 with the tool.
    std::memset(&linkBodies[kDeltaLinkCount - 1], 0, sizeof(RigidBodyRecord));
    SpatialInertia sums[kTrafoMaxLinks] = {};
    if (node != nullptr) node->GatherLinkMasses(sums, kTrafoMaxLinks);
    for (uint32_t k = 0; k < kDeltaLinkCount; ++k) d::AddRecord(linkBodies[k], sums[k]);
    // The tool link lies outside the linkBodies array, so its node masses are added separately,
    // from the entry just past the delta's links.
    d::AddRecord(toolLinkBody, sums[kDeltaLinkCount]);
    return 0;
}

RigidBodyRecord CHybridDeltaModel::GetLinkBody(uint32_t link) const {
    if (link < kDeltaLinkCount) return linkBodies[link];
    if (link == kDeltaLinkCount) return toolLinkBody;
    // Indices beyond the tool link read as a body without mass.
    RigidBodyRecord zero;
    std::memset(&zero, 0, sizeof(zero));
    return zero;
}
