/*
 * Rebuilds the list from empty, with a separately allocated descriptor per code that starts with a
 * zero jet and no global number.
 */
#include "kinematics/base/dof_descriptors.h"

void MakeDofDescriptors(RtVector<RtSharedPtr<DofDescriptor>>& out, const uint16_t* codes, uint32_t count) {
    out.Clear();
    out.Reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        RtSharedPtr<DofDescriptor> d = MakeShared<DofDescriptor>();
        InitMcsDofDescriptor(&d->chart, codes[i]);
        d->current = {0.0, 0.0, 0.0, 0.0};
        d->globalDofId = kDofNotNumbered;
        out.PushBack(d);
    }
}
