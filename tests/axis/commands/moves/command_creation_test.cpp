/*
 * Exercises two steps of command creation: the storage MakePooled takes when a constructor raises,
 * and the limits ComputeTransitionLimits derives from a new command and the running one. The pool
 * test compares FreeCount and the heap's liveBlocks with values taken at its start, first with
 * pool blocks free and then with the pool used up. The limit tests pin an executor at standstill,
 * queue a DynamicsCommand and run one cycle, so that its dynamics are the current ones when the
 * limits are computed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "axis/commands/command_pool.h"
#include "axis/commands/moves/command_creation.h"
#include "axis/commands/moves/velocity_command.h"
#include "axis/support/command_fixtures.h"
#include "axis/support/test_axis.h"
#include "ortelia/ortelia.h"

namespace {
namespace command_creation_test_detail {

// Compared in the catch blocks, so a raise from anywhere else with another code does not pass for
// the constructor's.
constexpr uint32_t kConstructionCode = 0xE8910777u;

struct RaisingCommandPart {
    explicit RaisingCommandPart(bool raise) {
        if (raise) RaiseFatal(kConstructionCode);
    }
    // Eight doubles, 64 bytes. The part has to fit a pool block, because the test expects
    // kPoolBlockCount of them to bring FreeCount to 0.
    double payload[8] = {};
};

// Answers what the test sets as its dynamics.
class DynamicsCommand final : public AxisCommandBase {
public:
    explicit DynamicsCommand(const DynamicLimits& d) : AxisCommandBase(StatusRef{}), d_(d) {}
    AxisSetpointResult Evaluate(int64_t t) override {
        return AxisSetpointResult::Of(AxisSetpoint::Motion(0.0, 0.0, 0.0, t, 0.0), false);
    }
    HRESULT OnSetpointModified(const std::optional<AxisState5>&) override { return S_OK_; }
    int32_t GetKind() const override { return kKindMotion; }
    DynamicLimits GetDynamicLimits() const override { return d_; }

protected:
    HRESULT OnStart(const AxisState5&) override { return S_OK_; }

private:
    DynamicLimits d_;
};

}  // namespace command_creation_test_detail
}  // namespace

using command_creation_test_detail::DynamicsCommand;
using command_creation_test_detail::kConstructionCode;
using command_creation_test_detail::RaisingCommandPart;

TEST(CommandCreationPool, RaisingConstructorGivesTheBlockBack) {
    CommandPool pool;
    const uint32_t free = pool.FreeCount();
    // Taken after the pool is built, so heap blocks its construction may have needed are already
    // in the baseline.
    const int64_t blocks = OrteliaGetMemStats().liveBlocks;
    try {
        MakePooled<RaisingCommandPart>(pool, true);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kConstructionCode);
    }
    EXPECT_EQ(pool.FreeCount(), free);
    // The same from the heap once the pool is used up.
    std::vector<RtSharedPtr<RaisingCommandPart>> held;
    // Holding the pointers keeps the blocks occupied; a discarded result would free its block at
    // once and the pool would never run out.
    for (uint32_t i = 0; i < kPoolBlockCount; ++i) held.push_back(MakePooled<RaisingCommandPart>(pool, false));
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
    try {
        MakePooled<RaisingCommandPart>(pool, true);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, kConstructionCode);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
    {
        // The inner scope ends this pointer's life before the last count, so the one extra heap
        // block must be gone by then.
        RtSharedPtr<RaisingCommandPart> sixth = MakePooled<RaisingCommandPart>(pool, false);
        EXPECT_FALSE(pool.Owns(sixth.Get()));
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks + 1);
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, blocks);
    held.clear();
    EXPECT_EQ(pool.FreeCount(), free);
}

TEST(CommandCreationTransitionLimits, BufferModeAndLargerValues) {
    TestParameterProvider provider;
    CapturingLogger logger;
    TestSetpointSource source;
    AxisCommandExecutor executor(provider, logger, source);
    executor.ResizeQueue(4);
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    const DynamicLimits command{50.0, 100.0, 100.0, 1000.0};
    // Buffer mode 1 yields no transition limits, whereas mode 0 below does.
    EXPECT_FALSE(ComputeTransitionLimits(command, 1, executor, logger, provider).has_value());
    // At standstill the current dynamics are zeros.
    std::optional<DynamicLimits> t = ComputeTransitionLimits(command, 0, executor, logger, provider);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->acceleration, 100.0);
    // The larger value wins field by field: velocity 50 over 20, acceleration 250 over 100,
    // deceleration 100 over 80, jerk 3000 over 1000. Either command wins twice, so returning one
    // set whole would fail.
    RtSharedPtr<AxisCommand> running = MakeShared<DynamicsCommand>(DynamicLimits{20.0, 250.0, 80.0, 3000.0});
    ASSERT_EQ(executor.EnqueueCommand(running, 0), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(executor.CyclicUpdate(1'000'000, &out, &written), S_OK_);
    t = ComputeTransitionLimits(command, 0, executor, logger, provider);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->velocity, 50.0);
    EXPECT_EQ(t->acceleration, 250.0);
    EXPECT_EQ(t->deceleration, 100.0);
    EXPECT_EQ(t->jerk, 3000.0);
}

TEST(CommandCreationTransitionLimits, RefusedCurrentDynamicsAreFatal) {
    TestParameterProvider provider;
    CapturingLogger logger;
    TestSetpointSource source;
    AxisCommandExecutor executor(provider, logger, source);
    executor.ResizeQueue(4);
    executor.Pin(AxisSetpoint::Motion(0.0, 0.0, 0.0, 0, 0.0));
    // Comparisons with NaN are false, so a plain larger-of could hide it; the call must raise
    // instead.
    ASSERT_EQ(executor.EnqueueCommand(MakeShared<DynamicsCommand>(DynamicLimits{20.0, NAN, 80.0, 3000.0}), 0), S_OK_);
    AxisSetpoint out;
    bool written = false;
    ASSERT_EQ(executor.CyclicUpdate(1'000'000, &out, &written), S_OK_);
    try {
        ComputeTransitionLimits({50.0, 100.0, 100.0, 1000.0}, 0, executor, logger, provider);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0xE8810001u);
    }
}
