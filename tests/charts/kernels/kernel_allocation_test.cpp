// The kernels run in every conversion cycle: none of them may allocate.
#include <gtest/gtest.h>

#include "charts/kernels/euler_to_rotation.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/jets_to_frame.h"
#include "charts/kernels/joint_steps.h"
#include "charts/kernels/scalar_jets.h"
#include "ortelia/ortelia.h"

namespace {
namespace kernel_allocation_test {

// Compares the allocation counter around 2000 passes through a sample of each kernel kind, so even
// one allocation on the first call is noticed.
TEST(ChartKernels, ManyCallsAllocateNothing) {
    FrameState frame = {kIdentityFrame, {{0.1, 0.2, 0.3}, {0.3, -0.1, 0.2}}, {{0.2, 0, 0}, {0, 0.1, 0}}, {}};
    StackedJets6 jets;
    // Taken after the locals exist, so that just the loop is measured.
    const OrteliaMemStats before = OrteliaGetMemStats();
    double sink = 0.0;
    for (int n = 0; n < 2000; ++n) {
        // A new rate each pass gives the kernels changing input; the rest of the frame carries
        // over from the pass before.
        frame.vel.w.x = 1e-4 * n;
        ConvertFrameToMcsJets_CBA(frame, jets);
        ConvertMcsJetsToFramePosToJerk_CBA(jets.Block(0), jets.Block(1), jets.Block(2), jets.Block(3), frame);
        ConvertFrameToMcsJets_CBC(frame, jets);
        ConvertMcsJetsToFrameVelToJerk_BCA(jets, frame);
        RotationState rs = kIdentityRotationState;
        ConvertEulerToRotationPosToJerk_ACA(jets.v + 3, jets.v + 9, jets.v + 15, jets.v + 21, rs);
        ApplyRotationAboutXPosToJerk(rs, {0.1, 0.2, 0.3, 0.4});
        double out[4];
        Atan2JetPosToJerk(out, jets.v, jets.v + 1);
        sink += out[3] + rs.zeta.x;
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
    // The volatile store makes the summed results observable, so the optimizer cannot discard the
    // calls as unused work.
    volatile double keep = sink;
    (void)keep;
}

}  // namespace kernel_allocation_test
}  // namespace
