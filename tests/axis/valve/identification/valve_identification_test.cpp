#include "axis/valve/identification/valve_identification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "axis/support/hydraulic_axis.h"
#include "ortelia/ortelia.h"
#include "runtime/services/memory.h"

namespace {

constexpr int64_t kIdentCycle = 2000000;  // 2 ms

struct RecordingSink final : CharacterizationEventSink {
    std::vector<int> events;
    std::vector<uint32_t> runs;
    void LinearizationEnabled() override { events.push_back(1); }
    void LinearizationDisabled() override { events.push_back(2); }
    void MeasurementStarted() override { events.push_back(5); }
    void MeasurementFinished() override { events.push_back(6); }
    void NewRun(uint32_t d) override {
        events.push_back(7);
        runs.push_back(d);
    }
    void MeasurementAccepted() override { events.push_back(8); }
    void CurveCopied() override { events.push_back(9); }
};

struct IdentOptions {
    double start = 500.0;
    double recovery = 0.2;
    double settling = 0.1;
    double stepsize = 0.2;
    double outputLimit = 0.9;
    double actualLimit = 1000.0;
    double noise = 1.0;
    uint16_t option = kValveOptionDefault;
    uint32_t strategy = 0;
};

// A valve characterisation's objects around the simulated axis.
struct IdentRig {
    static constexpr double kReference = 300.0;

    explicit IdentRig(const IdentOptions& o)
        : curve(MakeValveCurveTable()), factory(20.0), sim(kReference, o.start) {
        curve->endValue = kReference;
        sim.noise = o.noise;
        sim.curve = &object;
        encoder.mode = 1;
        block.Active().positionLimitEnforcementEnabled = true;
        guards.SetLinearization(MemNew<ValveLinearizationGuard>(&logger, &object));
        guards.SetDeadTime(MemNew<DeadTimeCompensationGuard>(&logger, &encoder, 0x01030013u));
        guards.SetPositionLimitEnforcement(MemNew<PositionLimitEnforcementGuard>(&logger, &block));
        guards.SetPositionController(MemNew<PositionControllerEnableGuard>(&logger, &controller));
        guards.Linearization()->Disable();
        guards.DeadTime()->SetNone();
        guards.PositionLimitEnforcement()->SetFalse();
        guards.PositionController()->Disable();
        const LimitSet limits{o.outputLimit * kReference, 3000.0, 3000.0, 60000.0};
        stepper = MakeOutputStepper(o.option, &logger, curve, &adjuster, o.stepsize, kReference);
        generator = std::make_unique<CharacterizationMotionGenerator>(&logger, limits, 0.0, 1000.0, o.strategy,
                                                                      PositionWindowStopPlanner(kReference), curve,
                                                                      kReference, &adjuster);
        const ValveIdentificationSetup setup{0.0, 1000.0, o.settling, o.recovery, kReference, o.actualLimit,
                                             -o.actualLimit, limits};
        job = std::make_unique<ValveIdentification>(
            setup, ValveIdentificationParts{&logger, &guards, curve, &factory, stepper, &adjuster, generator.get(), &sink},
            true);
        job->Start(0.0, 0.0);
    }
    ~IdentRig() {
        job.reset();
        generator.reset();
        FreeOutputStepper(stepper);
        FreeValveCurveTable(curve);
    }

    CharacterizationStepResult Cycle() {
        const CharacterizationStepResult r = job->Step(sim.time, sim.State());
        sim.Step(r.time == kValveNoTime ? 0.0 : r.velocity, kIdentCycle);
        return r;
    }
    // Cycles until the job finishes (false when it does not in time).
    bool RunToEnd(int cycles, bool* linearizedInStopOnly = nullptr) {
        for (int i = 0; i < cycles; ++i) {
            const CharacterizationStepResult r = Cycle();
            if (linearizedInStopOnly && (job->CurrentStep() == kStepStop) != object.enabled) *linearizedInStopOnly = false;
            if (r.finished) return true;
        }
        return false;
    }
    std::vector<ValveCurvePair> Points() {
        RtVector<ValveCurvePair> all;
        CollectValveCurvePoints(*curve, all);
        return std::vector<ValveCurvePair>(all.Data(), all.Data() + all.Count());
    }
    std::vector<double> IdleVelocities() const {
        std::vector<double> v;
        for (const auto& e : logger.entries) {
            double x = 0.0;
            if (std::sscanf(e.text.c_str(), "MC_ValveCharacterization: Idle move to position limit (velocity: %lf)", &x) == 1)
                v.push_back(x);
        }
        return v;
    }

    CapturingLogger logger;
    HydraulicCurveObject object;
    HydraulicPositionController controller;
    HydraulicEncoder encoder;
    AxisParameterBlock block;
    KyComParameterGuardSet guards;
    RecordingSink sink;
    ValveCurveTable* curve;
    MonotonicPointAdjuster adjuster;
    MeasurementFactory factory;
    OutputStepper* stepper = nullptr;
    std::unique_ptr<CharacterizationMotionGenerator> generator;
    std::unique_ptr<ValveIdentification> job;
    HydraulicAxisSim sim;
};

void ExpectOnTrueCurve(const std::vector<ValveCurvePair>& points, double stepsize, double lastKey) {
    std::vector<double> positive, negative;
    for (const ValveCurvePair& p : points) {
        if (p.linear > 1e-9) positive.push_back(p.linear);
        if (p.linear < -1e-9) negative.insert(negative.begin(), p.linear);
        if (std::fabs(p.linear) > 1e-9) {
            const double truth = HydraulicValve::Velocity(p.linear);
            // Noise of 1.0 averaged over at least a second, and the lag.
            EXPECT_NEAR(p.nonlinear, truth, 0.005 * std::fabs(truth) + 0.5) << "key " << p.linear;
        }
    }
    for (const std::vector<double>* side : {&positive, &negative}) {
        ASSERT_FALSE(side->empty());
        for (size_t i = 0; i < side->size(); ++i)
            EXPECT_NEAR(std::fabs((*side)[i]), std::fmin(stepsize * double(i + 1), 1.0), 1e-9);
        EXPECT_NEAR(std::fabs(side->back()), lastKey, 1e-9);
    }
}

TEST(ValveIdentificationMachine, IdentifiesTheTrueCurveWithEitherStrategy) {
    // Stepsize 0.2 up to the output limit 0.9 gives keys 0.2 to 0.8 a side;
    // 0.3 up to 1.0 gives 0.3, 0.6, 0.9 and the clamped 1.0.
    const struct {
        uint32_t strategy;
        double stepsize;
        double outputLimit;
        double lastKey;
    } cases[] = {{0, 0.2, 0.9, 0.8}, {1, 0.3, 1.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strategy);
        IdentOptions o;
        o.strategy = c.strategy;
        o.stepsize = c.stepsize;
        o.outputLimit = c.outputLimit;
        o.start = 700.0;  // upper half (the noise moves an axis at rest)
        IdentRig rig(o);
        bool linearizedInStopOnly = true;
        ASSERT_TRUE(rig.RunToEnd(150000, &linearizedInStopOnly));
        EXPECT_EQ(rig.job->CurrentStep(), kStepDone);
        EXPECT_EQ(rig.job->ErrorCode(), 0);
        EXPECT_TRUE(linearizedInStopOnly);
        ExpectOnTrueCurve(rig.Points(), c.stepsize, c.lastKey);
        // The object holds the identified curve; the guards saw nothing odd.
        EXPECT_EQ(CountValveCurvePoints(*rig.object.table), CountValveCurvePoints(*rig.curve));
        EXPECT_TRUE(rig.guards.AllUnchanged());
        for (double v : rig.IdleVelocities()) EXPECT_GE(std::fabs(v), 0.3 * IdentRig::kReference - 1e-9);
        EXPECT_FALSE(rig.IdleVelocities().empty());
        // The first run from the upper half goes negative.
        ASSERT_FALSE(rig.sink.runs.empty());
        EXPECT_EQ(rig.sink.runs.front(), 2u);
        // Every window position stayed inside the travel window, up to the lag.
        EXPECT_GE(rig.sim.position, -5.0);
        EXPECT_LE(rig.sim.position, 1005.0);
        rig.job->Abort({false, 0});  // ignored once done
        EXPECT_EQ(rig.job->ErrorCode(), 0);
    }
}

TEST(ValveIdentificationMachine, AWholeIdentificationAllocatesNothing) {
    IdentOptions o;
    o.start = 300.0;
    IdentRig rig(o);
    const int64_t before = OrteliaGetMemStats().allocations;
    int cycles = 0;
    bool finished = false;
    for (; cycles < 150000 && !finished; ++cycles) {
        const CharacterizationStepResult r = rig.job->Step(rig.sim.time, rig.sim.State());
        finished = r.finished != 0;
        rig.sim.Step(r.velocity, kIdentCycle);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations - before, 0);
    EXPECT_TRUE(finished);
}

TEST(ValveIdentificationMachine, FirstRunDirectionFollowsTheStartPosition) {
    const struct {
        double start;
        uint32_t direction;
    } cases[] = {{800.0, 2}, {500.0, 2}, {499.0, 1}, {100.0, 1}};
    for (const auto& c : cases) {
        IdentOptions o;
        o.start = c.start;
        o.recovery = 0.0;
        IdentRig rig(o);
        rig.Cycle();
        ASSERT_EQ(rig.sink.runs.size(), 1u) << c.start;
        EXPECT_EQ(rig.sink.runs[0], c.direction) << c.start;
    }
}

TEST(ValveIdentificationMachine, RecoveryTimeDelaysTheFirstPoint) {
    for (double recovery : {0.0, 1.0}) {
        IdentOptions o;
        o.recovery = recovery;
        IdentRig rig(o);
        const int64_t t0 = rig.sim.time;
        int64_t plannedAt = -1;
        for (int i = 0; i < 1000 && plannedAt < 0; ++i) {
            const int64_t t = rig.sim.time;
            const CharacterizationStepResult r = rig.Cycle();
            if (i == 0) {
                EXPECT_EQ(r.finished, 0u);
            }
            if (rig.generator->TargetVelocity() != 0.0) plannedAt = t;
        }
        ASSERT_GE(plannedAt, 0);
        if (recovery == 0.0) {
            EXPECT_EQ(plannedAt, t0);
        } else {
            EXPECT_GE(plannedAt - t0, 1000000000);
            EXPECT_LT(plannedAt - t0, 1000000000 + 2 * kIdentCycle);
        }
    }
}

TEST(ValveIdentificationMachine, PauseOnlyWhileWaitingAndHoldsTheWait) {
    IdentOptions o;
    o.recovery = 0.2;
    IdentRig rig(o);
    int guard = 0;
    while (rig.job->CurrentStep() != kStepMeasure && guard++ < 20000) rig.Cycle();
    ASSERT_EQ(rig.job->CurrentStep(), kStepMeasure);
    EXPECT_FALSE(rig.job->CanPause());
    EXPECT_FALSE(rig.job->Pause());
    while (rig.job->CurrentStep() != kStepWaitAfterStop && guard++ < 40000) rig.Cycle();
    ASSERT_EQ(rig.job->CurrentStep(), kStepWaitAfterStop);
    EXPECT_TRUE(rig.job->Pause());
    for (int i = 0; i < 1000; ++i) {  // 2 s, far past the recovery time
        rig.Cycle();
        ASSERT_EQ(rig.job->CurrentStep(), kStepWaitAfterStop);
        ASSERT_EQ(rig.generator->TargetVelocity(), 0.0);
    }
    EXPECT_TRUE(rig.job->Continue());
    EXPECT_FALSE(rig.job->Continue());
    for (int i = 0; i < 300 && rig.job->CurrentStep() == kStepWaitAfterStop; ++i) rig.Cycle();
    EXPECT_NE(rig.job->CurrentStep(), kStepWaitAfterStop);
    EXPECT_NE(rig.generator->TargetVelocity(), 0.0);
}

TEST(ValveIdentificationMachine, AnActualVelocityLimitCompletesItsSide) {
    IdentOptions o;
    o.actualLimit = 100.0;  // reached at key 0.4 on either side
    o.noise = 0.0;
    IdentRig rig(o);
    ASSERT_TRUE(rig.RunToEnd(150000));
    EXPECT_EQ(rig.job->CurrentStep(), kStepDone);
    const std::vector<ValveCurvePair> points = rig.Points();
    EXPECT_NEAR(points.back().linear, 0.4, 1e-9);   // 120 >= 100
    EXPECT_NEAR(points.front().linear, -0.6, 1e-9); // -90 short of it, -130 beyond
}

TEST(ValveIdentificationMachine, CopiedOptionMeasuresOneSideWithIdleMovesTheOtherWay) {
    IdentOptions o;
    o.option = kValveOptionCopyToPositive;
    o.start = 100.0;  // the first run goes positive: an idle move
    IdentRig rig(o);
    ASSERT_TRUE(rig.RunToEnd(150000));
    EXPECT_EQ(rig.job->CurrentStep(), kStepDone);
    const std::vector<double> idle = rig.IdleVelocities();
    ASSERT_FALSE(idle.empty());
    EXPECT_DOUBLE_EQ(idle.front(), 0.3 * IdentRig::kReference);  // empty side: at least 0.3
    for (const ValveCurvePair& p : rig.Points()) {
        if (p.linear > 1e-9) {
            EXPECT_NEAR(p.nonlinear, -HydraulicValve::Velocity(-p.linear), 0.02 * 240.0 + 1.0);
        }
    }
}

TEST(ValveIdentificationMachine, AChangedSettingAbortsAndKeepsItsCodeThroughAFailure) {
    IdentOptions o;
    IdentRig rig(o);
    for (int i = 0; i < 800; ++i) rig.Cycle();
    ASSERT_NE(rig.job->CurrentStep(), kStepDone);
    rig.object.enabled = true;  // by hand
    ASSERT_FALSE(rig.guards.AllUnchanged());
    rig.object.enabled = false;
    rig.job->Abort({true, 2});
    EXPECT_EQ(rig.job->ErrorCode(), kHrValveParameterChanged);
    // A failing cycle while stopping: no setpoint from an unset time.
    ValveActualState broken = rig.sim.State();
    broken.time = kValveNoTime;
    CharacterizationStepResult r = rig.job->Step(rig.sim.time, broken);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.errorCode, kHrValveParameterChanged);
    ASSERT_TRUE(rig.RunToEnd(20000));
    EXPECT_EQ(rig.job->CurrentStep(), kStepError);
    EXPECT_EQ(rig.job->ErrorCode(), kHrValveParameterChanged);
    EXPECT_EQ(rig.generator->TargetVelocity(), 0.0);
    EXPECT_TRUE(rig.generator->AtStandstill());
    int messages = 0;
    for (const auto& e : rig.logger.entries)
        if (e.text == "MC_ValveCharacterization: Aborting characterization (reason: unexpected change of a KyCom "
                      "parameter).")
            ++messages;
    EXPECT_EQ(messages, 1);
}

}  // namespace
