/*
 * Refuses arm lengths that are not positive and registers the parameters of the two-link arm. The
 * check is a free function that the virtual method merely forwards to, so it can also run on its
 * own. The arm model inherits that check, extends the table with its stored values and passes its
 * coupling on to the configuration.
 */
#include "kinematics/models/cc_component_model.h"

int32_t CheckCcComponentParameters(CCcComponentModel& model, const char** message) {
    // A NaN fails: the tests are written the positive way round.
    if (!(model.armLength[0] > 0.0)) {
        if (message != nullptr)
            *message = "Invalid parameter in CC-component (OID: 0x%08x)! Inner arm length (pid: 0x%x) must be > 0!";
        // Fills the message's second placeholder and is set even without a message pointer. The
        // inner arm is tested first, so lengths 0 and -1 report the inner id.
        model.checkMessageValue = kPidInnerArmLength;
        return kCcComponentInvalid;
    }
    if (!(model.armLength[1] > 0.0)) {
        if (message != nullptr)
            *message = "Invalid parameter in CC-component (OID: 0x%08x)! Outer arm length (pid: 0x%x) must be > 0!";
        model.checkMessageValue = kPidOuterArmLength;
        return kCcComponentInvalid;
    }
    return 0;
}

int32_t CCcComponentModel::ParameterCheck(const char** message) { return CheckCcComponentParameters(*this, message); }

void CCcComponentModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidInnerArmLength, FieldOffset(origin, armLength), 0);
    RegisterArrayParam8(table, kPidOuterArmLength, FieldOffset(origin, armLength), 1);
}

void CCcArmModel::BuildParamTable(FieldTable& table, const void* origin) const {
    CCcComponentModel::BuildParamTable(table, origin);
    RegisterArrayParam8(table, kPidCcArmP42, FieldOffset(origin, p42), 0);
    // Id and array index advance together: body 2 is id 0x05010052.
    for (uint32_t i = 0; i < 4; ++i) RegisterParam80(table, kPidCcArmBody0 + i, FieldOffset(origin, bodyParam), i);
    RegisterAxisCouplingParams(table, FieldOffset(origin, &coupling));
    RegisterArrayParam4(table, kPidCcArmP70, FieldOffset(origin, p70), 0);
    RegisterArrayParam4(table, kPidCcArmP70 + 1, FieldOffset(origin, p70), 1);
    // These ids are registered without a field offset, so no member of the model is tied to them
    // here.
    for (uint32_t pid : {0x05010040u, 0x05010041u, 0x05010072u, 0x05010081u, 0x05010082u})
        RegisterEmptyParam(table, pid);
}

int32_t CCcArmModel::PrepareCoupling(CTrafoCoreBase* node) { return ApplyAxisCoupling(coupling, node, 0, 1); }
