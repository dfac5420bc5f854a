// The parallel machines without an order asked for: the forward runs no
// kernel, answers 0 and derives the machine and output frame states from the
// kinematic frame state the context holds; the inverse answers 0 and writes
// no DOF jet. The picker presets its forward (its own test holds that).
#include "kinematics/base/trafo_conformance.h"

#include <cstring>

namespace {
namespace parallel_orders_test_detail {

// Holds parallel machine cores to their behaviour when a request asks for no derivative order at
// all. The fixture configures and starts one core per traits class. StatesAt runs an ordinary
// position forward to get reference frame states, while NoOrderContext hands out a context with
// all orders zero. The tests plant known values in such a context, run it and look for what
// changed. Contexts are acquired from the core's DOF side and go back there through
// ReleaseContext.
template <class Traits>
class ParallelNoOrder : public ::testing::Test {
public:
    using Core = typename Traits::Core;

    void SetUp() override {
        Traits::Configure(core);
        ASSERT_EQ(core.Start(), 0);
    }

    // The kinematic and output frame states of a position forward at sample k.
    void StatesAt(int k, FrameState& kinematic, FrameState& output) {
        double q[16] = {};
        Traits::Sample(k, q);
        KinEvalRequest request = KinematicDefaultRequest();
        // Only the position order is asked for, which fits the DOF jets below with their zero
        // derivatives.
        request.orders[0] = 1;
        request.orders[1] = request.orders[2] = request.orders[3] = 0;
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        for (uint32_t i = 0; i < core.DofCount(); ++i) context->dofJets[i] = {q[i], 0.0, 0.0, 0.0};
        EXPECT_EQ(core.GetDofSide()->Forward(*context), 0);
        kinematic = context->mechanismFrameState;
        output = context->toolFrameState;
        core.GetDofSide()->ReleaseContext(context);
    }

    CalcContext* NoOrderContext() {
        KinEvalRequest request = KinematicDefaultRequest();
        for (uint8_t& o : request.orders) o = 0;
        return core.GetDofSide()->AcquireContext(request);
    }

    Core core;
};

using ParallelTemplateClasses =
    ::testing::Types<tcnf::TriangleTraits, tcnf::TriaglideTraits, tcnf::ThreeLegsTraits, tcnf::RailTripodTraits,
                     tcnf::TelescopicTripodTraits, tcnf::TwoWheelTraits, tcnf::DeltaYTraits<false>,
                     tcnf::DeltaYTraits<true>>;
TYPED_TEST_SUITE(ParallelNoOrder, ParallelTemplateClasses);

TYPED_TEST(ParallelNoOrder, ForwardKeepsTheKinematicStateAndDerivesTheOutput) {
    FrameState kinematic1, output1, kinematic0, output0;
    this->StatesAt(1, kinematic1, output1);
    this->StatesAt(0, kinematic0, output0);
    // The two samples must give different poses, or the test would pass even if the forward
    // recomputed the kinematic state from the DOFs.
    ASSERT_GT(trafo_test::MaxPoseDiff(kinematic0.pose, kinematic1.pose), 1e-6);
    double q[16] = {};
    TypeParam::Sample(0, q);
    CalcContext* context = this->NoOrderContext();
    ASSERT_NE(context, nullptr);
    for (uint32_t i = 0; i < this->core.DofCount(); ++i) context->dofJets[i] = {q[i], 0.0, 0.0, 0.0};
    // The DOFs belong to sample 0 but the planted state to sample 1. A forward that ran its kernel
    // would replace this state with that of sample 0.
    context->mechanismFrameState = kinematic1;
    EXPECT_EQ(this->core.GetDofSide()->Forward(*context), 0);
    EXPECT_LT(trafo_test::MaxFrameStateDiff(context->mechanismFrameState, kinematic1), 1e-12);
    // The output has to follow the planted state, so it is compared with sample 1 and not with the
    // DOFs' own sample.
    EXPECT_LT(trafo_test::MaxFrameStateDiff(context->toolFrameState, output1), 1e-9);
    this->core.GetDofSide()->ReleaseContext(context);
}

TYPED_TEST(ParallelNoOrder, InverseWritesNoJet) {
    FrameState kinematic, output;
    this->StatesAt(0, kinematic, output);
    CalcContext* context = this->NoOrderContext();
    ASSERT_NE(context, nullptr);
    // 7.0 is a marker in all four jet members. The exact comparison below then shows a write to
    // any one of them.
    for (uint32_t i = 0; i < this->core.DofCount(); ++i) context->dofJets[i] = {7.0, 7.0, 7.0, 7.0};
    context->toolFrameState = output;
    EXPECT_EQ(this->core.GetDofSide()->Inverse(*context), 0);
    for (uint32_t i = 0; i < this->core.DofCount(); ++i) {
        const CoordinateJet& j = context->dofJets[i];
        EXPECT_TRUE(j.pos == 7.0 && j.vel == 7.0 && j.acc == 7.0 && j.jerk == 7.0) << i;
    }
    this->core.GetDofSide()->ReleaseContext(context);
}

}  // namespace parallel_orders_test_detail
}  // namespace
