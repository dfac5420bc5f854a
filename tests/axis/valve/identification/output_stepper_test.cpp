#include "axis/valve/identification/output_stepper.h"

#include <gtest/gtest.h>

#include <cmath>

#include "axis/valve/identification/velocity_measurement.h"

namespace {

struct StepperCurve {
    StepperCurve() : curve(MakeValveCurveTable()) {}
    ~StepperCurve() { FreeValveCurveTable(curve); }
    ValveCurveTable* curve;
    MonotonicPointAdjuster adjuster;
};

const ValveMeasurementResult kGood{100.0, 2, true};

TEST(ValveOutputStepper, StepsToTheClampedEndAndCompletesWithTheLastPoint) {
    StepperCurve c;
    DefaultOutputStepper s(nullptr, c.curve, &c.adjuster, 0.3);
    const double expected[] = {0.3, 0.6, 0.9, 1.0};
    double velocity = 50.0;
    for (double e : expected) {
        EXPECT_FALSE(s.Complete(1).complete);
        OutputStepNext n = s.Next(1);
        ASSERT_TRUE(n.ok);
        EXPECT_DOUBLE_EQ(n.output, e);
        EXPECT_EQ(n.attempt, 1);
        s.ResetRunCounter();
        s.Next(1);  // the same output again: the second attempt
        s.ResetRunCounter();
        OutputStepAdd a = s.Add(1, {velocity, 2, true});
        ASSERT_TRUE(a.ok);
        EXPECT_DOUBLE_EQ(a.point.linear, e);
        velocity += 50.0;
    }
    EXPECT_TRUE(s.Complete(1).complete);
    EXPECT_EQ(s.Next(1).reason, 1u);
    // The negative side is untouched.
    EXPECT_FALSE(s.Complete(2).complete);
    EXPECT_DOUBLE_EQ(s.Next(2).output, -0.3);
}

TEST(ValveOutputStepper, RepeatsADiscardedOutputThreeTimesThenRefuses) {
    StepperCurve c;
    DefaultOutputStepper s(nullptr, c.curve, &c.adjuster, 0.25);
    for (uint16_t attempt = 1; attempt <= 3; ++attempt) {
        OutputStepNext n = s.Next(2);
        ASSERT_TRUE(n.ok);
        EXPECT_DOUBLE_EQ(n.output, -0.25);
        EXPECT_EQ(n.attempt, attempt);
        EXPECT_EQ(s.Add(2, {-10.0, 0, false}).reason, 2u);
        // The attempt counter is attempt - 1: complete from counter 2 on.
        EXPECT_EQ(s.Complete(2).complete, attempt >= 3);
    }
    OutputStepNext n = s.Next(2);
    EXPECT_FALSE(n.ok);
    EXPECT_EQ(n.reason, 2u);
}

TEST(ValveOutputStepper, RefusesBadDirectionsAndAddsWithoutAPendingPoint) {
    StepperCurve c;
    DefaultOutputStepper s(nullptr, c.curve, &c.adjuster, 0.25);
    EXPECT_EQ(s.Next(0).reason, 0u);
    EXPECT_EQ(s.Next(3).reason, 0u);
    EXPECT_EQ(s.Add(3, kGood).reason, 0u);
    EXPECT_EQ(s.Add(1, kGood).reason, 1u);
    EXPECT_FALSE(s.Complete(7).valid);
    s.Next(1);
    EXPECT_EQ(s.Add(2, kGood).reason, 1u);  // pending on the other side only
    EXPECT_TRUE(s.Add(1, kGood).ok);
    EXPECT_EQ(s.Add(1, kGood).reason, 1u);  // taken already
    s.MarkComplete(2);
    EXPECT_EQ(s.Next(2).reason, 1u);
    EXPECT_TRUE(s.Complete(2).complete);
}

TEST(ValveOutputStepper, ACutShortMeasurementCountsOnlyFirstInARun) {
    StepperCurve c;
    DefaultOutputStepper s(nullptr, c.curve, &c.adjuster, 0.2);
    s.Next(1);
    EXPECT_TRUE(s.Add(1, {40.0, 1, true}).ok);  // run counter 1
    s.Next(1);
    EXPECT_EQ(s.RunCounter(), 2);
    EXPECT_EQ(s.Add(1, {80.0, 1, true}).reason, 2u);
    EXPECT_TRUE(s.Add(1, {80.0, 2, true}).ok);
}

TEST(ValveOutputStepper, LiftsAVelocityThatIsNotAboveTheLast) {
    StepperCurve c;
    DefaultOutputStepper s(nullptr, c.curve, &c.adjuster, 0.3);
    s.Next(1);
    ASSERT_TRUE(s.Add(1, {90.0, 2, true}).ok);
    s.Next(1);
    OutputStepAdd a = s.Add(1, {85.0, 2, true});
    ASSERT_TRUE(a.ok);
    EXPECT_DOUBLE_EQ(a.point.linear, 0.6);
    EXPECT_DOUBLE_EQ(a.point.nonlinear, 90.0 + 1e-6);
    EXPECT_DOUBLE_EQ(GetValveCurveBoundary(*c.curve, kValveCurvePositive).nonlinear, 90.0 + 1e-6);
    // Negative side: lowered below the last.
    s.Next(2);
    ASSERT_TRUE(s.Add(2, {-50.0, 2, true}).ok);
    s.Next(2);
    a = s.Add(2, {-20.0, 2, true});
    ASSERT_TRUE(a.ok);
    EXPECT_DOUBLE_EQ(a.point.nonlinear, -50.0 - 1e-6);
}

TEST(ValveOutputStepper, AdjusterRefusesAKeyInsideTheSide) {
    StepperCurve c;
    ASSERT_TRUE(InsertValveCurvePointById(*c.curve, {60.0, 0.5}).ok);
    ValveCurvePair out{};
    EXPECT_FALSE(c.adjuster.Adjust({10.0, 0.3}, *c.curve, &out));
    ASSERT_TRUE(c.adjuster.Adjust({10.0, 0.5}, *c.curve, &out));  // at the end counts
    EXPECT_DOUBLE_EQ(out.nonlinear, 60.0 + 1e-6);
    ASSERT_TRUE(c.adjuster.Adjust({70.0, 0.7}, *c.curve, &out));  // above already
    EXPECT_DOUBLE_EQ(out.nonlinear, 70.0);
    ASSERT_TRUE(c.adjuster.Adjust({5.0, -0.1}, *c.curve, &out));  // empty side: the zero point
    EXPECT_DOUBLE_EQ(out.nonlinear, -1e-6);
}

struct MirrorCase {
    uint16_t option;
    double value;
    double key;
    double counterValue;
};

TEST(ValveOutputStepper, MirroredOptionsDeriveTheOtherSide) {
    const MirrorCase cases[] = {
        {kValveOptionCopyToPositive, -110.0, -0.4, 110.0},
        {kValveOptionLinearPositive, -110.0, -0.4, 120.0},
        {kValveOptionCopyToNegative, 95.0, 0.4, -95.0},
        {kValveOptionLinearNegative, 95.0, 0.4, -120.0},
    };
    for (const MirrorCase& k : cases) {
        SCOPED_TRACE(k.option);
        StepperCurve c;
        OutputStepper* s = MakeOutputStepper(k.option, nullptr, c.curve, &c.adjuster, 0.4, 300.0);
        ASSERT_NE(s, nullptr);
        const uint32_t own = k.key < 0 ? 2u : 1u;
        EXPECT_EQ(s->Next(3 - own).reason, 1u);
        OutputStepNext n = s->Next(own);
        ASSERT_TRUE(n.ok);
        EXPECT_DOUBLE_EQ(n.output, k.key);
        EXPECT_EQ(s->Add(3 - own, {k.value, 2, true}).reason, 0u);
        OutputStepAdd a = s->Add(own, {k.value, 2, true});
        ASSERT_TRUE(a.ok);
        EXPECT_DOUBLE_EQ(a.point.nonlinear, k.value);
        const ValveCurvePoint other = GetValveCurveBoundary(*c.curve, own == 2 ? kValveCurvePositive : kValveCurveNegative);
        EXPECT_DOUBLE_EQ(other.linear, -k.key);
        EXPECT_DOUBLE_EQ(other.nonlinear, k.counterValue);
        // Completion follows the measured side for either direction.
        s->MarkComplete(own);
        EXPECT_TRUE(s->Complete(3 - own).complete);
        FreeOutputStepper(s);
    }
    StepperCurve c;
    EXPECT_EQ(MakeOutputStepper(kValveOptionDecompress, nullptr, c.curve, &c.adjuster, 0.4, 300.0), nullptr);
}

TEST(ValveProvisionalPoint, InsertsOnlyBeyondTheSideAndRemovesById) {
    StepperCurve c;
    ASSERT_TRUE(InsertValveCurvePointById(*c.curve, {60.0, 0.5}).ok);
    ProvisionalPointHolder h(c.curve, &c.adjuster);
    uint32_t reason = 9;
    EXPECT_FALSE(h.Insert({1.0, 5e-7}, false, &reason));
    EXPECT_EQ(reason, 1u);
    EXPECT_FALSE(h.Insert({40.0, 0.4}, false, &reason));
    EXPECT_EQ(reason, 1u);
    EXPECT_FALSE(h.Insert({70.0, 0.5}, false, &reason));  // on the end is not beyond
    EXPECT_EQ(reason, 1u);
    ASSERT_TRUE(h.Insert({55.0, 0.6}, false, &reason));  // lifted over the last value
    EXPECT_DOUBLE_EQ(GetValveCurveBoundary(*c.curve, kValveCurvePositive).nonlinear, 60.0 + 1e-6);
    EXPECT_FALSE(h.Insert({80.0, 0.8}, false, &reason));
    EXPECT_EQ(reason, 0u);
    h.Remove();
    EXPECT_FALSE(h.Held());
    EXPECT_EQ(CountValveCurvePoints(*c.curve), 3u);  // negative end, zero, 0.5
    EXPECT_DOUBLE_EQ(GetValveCurveBoundary(*c.curve, kValveCurvePositive).linear, 0.5);
    ASSERT_TRUE(h.Insert({-30.0, -0.2}, false, &reason));  // an empty side takes any key
    h.Remove();
    EXPECT_DOUBLE_EQ(GetValveCurveBoundary(*c.curve, kValveCurveNegative).linear, 0.0);
}

TEST(ValveVelocityMeasurement, JudgesTravelAndDuration) {
    const double kVelocity = 20.0;  // travel 10 after 0.5 s
    MeasurementFactory factory(8.0);
    const ValveActualState start{kVelocity, 0.0, 100.0, 3000000000};
    VelocityMeasurement measurement = factory.Create(start);
    VelocityMeasurement* m = &measurement;
    ValveMeasurementResult r{};
    ASSERT_TRUE(m->Update(start, &r));  // first sample: its own velocity
    EXPECT_FALSE(r.met);
    EXPECT_DOUBLE_EQ(r.averageVelocity, kVelocity);
    struct Sample {
        double seconds;
        uint32_t code;
        bool met;
    };
    const Sample samples[] = {{0.2, 0, false}, {0.4, 1, true}, {0.999, 1, true}, {1.0, 2, true}};
    for (const Sample& s : samples) {
        const int64_t t = start.time + static_cast<int64_t>(std::llround(s.seconds * 1e9));
        ASSERT_TRUE(m->Update({kVelocity, 0.0, start.position + kVelocity * s.seconds, t}, &r));
        EXPECT_EQ(r.met, s.met) << s.seconds;
        EXPECT_EQ(r.code, s.code) << s.seconds;
        EXPECT_NEAR(r.averageVelocity, kVelocity, 1e-9);
        EXPECT_EQ(m->Complete(), s.code == 2);
    }
    EXPECT_FALSE(m->Update({kVelocity, 0.0, 1.0, kValveNoTime}, &r));
    EXPECT_FALSE(m->Update({NAN, 0.0, 1.0, start.time + 1}, &r));
}

TEST(ValveVelocityMeasurement, EndsAfterFiveSecondsWithoutTheTravel) {
    VelocityMeasurement m(50.0, {1.0, 0.0, -4.0, 0});
    ValveMeasurementResult r{};
    ASSERT_TRUE(m.Update({1.0, 0.0, -4.0 + 4.999, 4999000000}, &r));
    EXPECT_FALSE(r.met);
    EXPECT_FALSE(m.Complete());
    ASSERT_TRUE(m.Update({-1.0, 0.0, -4.0 - 5.0, 5000000000}, &r));
    EXPECT_TRUE(r.met);
    EXPECT_EQ(r.code, 2u);
    EXPECT_DOUBLE_EQ(r.averageVelocity, -1.0);
    EXPECT_TRUE(m.Complete());
    // The minimum travel within tolerance counts as reached.
    MeasurementStopCriteria criteria(8.0);
    EXPECT_TRUE(criteria.Judge(-8.0 + 1e-13, 100).met);
    EXPECT_FALSE(criteria.Judge(8.0 - 1e-9, 100).met);
}

}  // namespace
