/*
 * Takes calculation contexts from a pool, returns them and checks what a reused one contains. A
 * holder refers to the current pool, but a context still in use keeps its own pool alive, so the
 * live pool count drops only after the last release. The counts are compared with a value read at
 * the start of the test, which keeps them independent of pools that exist elsewhere. The remaining
 * tests cover the needs derived from a request, the residual check and the default request.
 */
#include "kinematics/base/calc_context.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
namespace calc_context_test_detail {

// Compares bytes, so it is stricter than comparing values: a -0.0 would already count as
// different.
bool IsIdentityState(const FrameState& s) {
    const FrameState id = {kIdentityFrame, {}, {}, {}};
    return std::memcmp(&s, &id, sizeof(FrameState)) == 0;
}

}  // namespace calc_context_test_detail
}  // namespace

namespace cct = calc_context_test_detail;

TEST(CalcContextPoolTest, FourSlotsThenNullAndReuseZeroed) {
    CalcContextPoolHolder holder;
    const int32_t before = LiveCalcContextPools();
    // The size is per slot and includes the header; the extra 64 bytes are the area that is
    // dirtied and checked below.
    ResetCalcContextPool(holder, sizeof(CalcContext) + 64);
    EXPECT_EQ(LiveCalcContextPools(), before + 1);
    const KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* held[4];
    for (int i = 0; i < 4; ++i) {
        held[i] = AcquireCalcContext(holder, request);
        ASSERT_NE(held[i], nullptr);
        EXPECT_EQ(held[i]->slotIndex, i);
    }
    // An exhausted pool answers null; it neither grows nor waits.
    EXPECT_EQ(AcquireCalcContext(holder, request), nullptr);

    // Dirty slot 1, including the class area behind the header.
    held[1]->dofPositions[3] = 7.0;
    held[1]->toolFrameState.pose.t.x = 9.0;
    unsigned char* area = reinterpret_cast<unsigned char*>(held[1]) + sizeof(CalcContext);
    std::memset(area, 0xAB, 64);
    ReleaseCalcContext(held[1]);
    CalcContext* again = AcquireCalcContext(holder, request);
    // Slot 1 is the only free one, so it must come back. The byte checks below need this, because
    // area still points into that slot.
    ASSERT_EQ(again, held[1]);
    EXPECT_EQ(again->slotIndex, 1);
    EXPECT_EQ(again->dofPositions[3], 0.0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(area[i], 0) << i;
    // Clearing to zero is not enough for the frames, since an identity rotation has ones on its
    // diagonal.
    EXPECT_TRUE(cct::IsIdentityState(again->toolFrameState));
    EXPECT_TRUE(cct::IsIdentityState(again->localToolFrameState));
    EXPECT_TRUE(cct::IsIdentityState(again->mechanismFrameState));
    // The pointers have to lead back into the context's own storage after the clearing.
    EXPECT_EQ(again->configRecord, &again->ownConfigRecord);
    EXPECT_EQ(again->configRecord->kind, 5);
    EXPECT_EQ(again->dofJets, again->ownDofJets);
    EXPECT_EQ(again->globalLinkStatesEnd - again->globalLinkStates, kTrafoMaxLinks);
    // The request is kept by address, so it must outlive the context.
    EXPECT_EQ(again->request, &request);
    EXPECT_EQ(again->orderFlags[2], 1);
    EXPECT_EQ(again->orderFlags[3], 0);

    // held[1] and again are the same context, so this loop returns it once and again needs no
    // release of its own.
    for (CalcContext* c : held) ReleaseCalcContext(c);
    ReleaseCalcContext(nullptr);  // no effect
    ClearCalcContextPool(holder);
    EXPECT_EQ(LiveCalcContextPools(), before);
}

// The live count goes up by two while the old context is out: one pool is in the holder, the other
// is kept by the context. Releasing that context removes the replaced pool.
TEST(CalcContextPoolTest, ReplacedPoolLivesUntilRelease) {
    CalcContextPoolHolder holder;
    const int32_t before = LiveCalcContextPools();
    ResetCalcContextPool(holder, 0);
    const KinEvalRequest request = KinematicDefaultRequest();
    CalcContext* old = AcquireCalcContext(holder, request);
    ASSERT_NE(old, nullptr);
    ResetCalcContextPool(holder, 0);
    EXPECT_EQ(LiveCalcContextPools(), before + 2);
    old->dofPositions[0] = 1.0;  // still owned by the evaluation
    ReleaseCalcContext(old);
    EXPECT_EQ(LiveCalcContextPools(), before + 1);
    CalcContext* fresh = AcquireCalcContext(holder, request);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->slotIndex, 0);
    ReleaseCalcContext(fresh);
    ClearCalcContextPool(holder);
    EXPECT_EQ(LiveCalcContextPools(), before);
    // A cleared holder has no pool to take from and answers null.
    EXPECT_EQ(AcquireCalcContext(holder, request), nullptr);
}

// The expected columns show that torque, link frames, distances and Jacobians need the extended
// data as well as the state, while the two state flags need the state alone.
TEST(CalcContextPoolTest, RequestFlagsDeriveNeeds) {
    struct Case {
        const char* name;
        void (*set)(KinEvalRequest&);
        uint8_t needsState, needsExtended;
    };
    const Case cases[] = {
        {"none", [](KinEvalRequest&) {}, 0, 0},
        {"joint torque", [](KinEvalRequest& r) { r.jointTorque = 1; }, 1, 1},
        {"state", [](KinEvalRequest& r) { r.stateFlag = 1; }, 1, 0},
        {"state 2", [](KinEvalRequest& r) { r.stateFlag2 = 1; }, 1, 0},
        {"link frames", [](KinEvalRequest& r) { r.linkFrameFlag = 1; }, 1, 1},
        {"distance", [](KinEvalRequest& r) { r.distanceFlags[1] = 1; }, 1, 1},
        {"jacobian", [](KinEvalRequest& r) { r.jacobianFlags[0] = 1; }, 1, 1},
    };
    // One context serves all cases, so binding has to overwrite both needs. The "state" case
    // follows "joint torque" and would fail if needsExtended kept its 1.
    CalcContext c{};
    for (const Case& k : cases) {
        KinEvalRequest r = KinematicDefaultRequest();
        k.set(r);
        BindCalcContextRequest(c, r);
        EXPECT_EQ(c.needsState, k.needsState) << k.name;
        EXPECT_EQ(c.needsExtended, k.needsExtended) << k.name;
        EXPECT_EQ(c.torqueFlag, r.jointTorque) << k.name;
    }
}

// The sum of squares of the first n residuals is compared with the tolerance, without a square
// root. With no residuals the sum is 0, and a tolerance of 0 still fails, so the comparison is
// strictly less than.
TEST(CalcContextPoolTest, ResidualConvergence) {
    IterationState s{};
    s.tolerance = 1e-8;
    EXPECT_TRUE(CheckResidualConverged(s, 0));
    s.tolerance = 0.0;
    EXPECT_FALSE(CheckResidualConverged(s, 0));
    s.tolerance = -1.0;
    EXPECT_FALSE(CheckResidualConverged(s, 0));
    s.tolerance = 1e-8;
    s.residuals[0] = 3e-5;
    s.residuals[1] = 4e-5;  // sum of squares 2.5e-9
    EXPECT_TRUE(CheckResidualConverged(s, 2));
    EXPECT_EQ(s.converged, 1);
    s.residuals[1] = 1e-4;  // 1.09e-8
    EXPECT_FALSE(CheckResidualConverged(s, 2));
    // With one residual only 9e-10 counts; the large second entry is ignored.
    EXPECT_TRUE(CheckResidualConverged(s, 1));
}

// The other tests start from these defaults and change single fields, so a changed default can
// shift their results too.
TEST(CalcContextPoolTest, DefaultRequest) {
    const KinEvalRequest r = KinematicDefaultRequest();
    EXPECT_EQ(r.mode, 0u);
    EXPECT_EQ(r.writeBack, 1);
    EXPECT_EQ(r.iterationLimit, 50u);
    EXPECT_EQ(r.stepValue, 100.0);
    EXPECT_EQ(r.tolerance, 1e-8);
    EXPECT_EQ(r.flags[1], 1);
    EXPECT_EQ(r.referenceJets, nullptr);
}
