// The override ramp composed with the path on an XY group of two axes (maxima
// 200 / 2000 / 2000 / 20000): over a table of ramp times, override steps and
// moves every axis keeps its maxima, judged by differences of the velocity
// setpoints, and every MovePath ends Done at its target; where the nominal
// ramp keeps them its duration stands.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "coordinated/group/core/group_parameters.h"
#include "coordinated/group/pathing/path_test_support.h"

namespace {

using namespace path_test;

constexpr double kMaxVelocity = 200, kMaxAcceleration = 2000, kMaxJerk = 20000;
constexpr double kCycle = 1e-3;

// A change of the requested override at `ms` after the MovePath.
struct OverrideStep {
    int ms;
    double value;
};

struct RampCase {
    double rampTime;
    double startOverride;
    std::vector<OverrideStep> steps;
    bool atMaxima;
    uint16_t selector;
    // The corners blended at distance 2 (0x1003): rounded by a blend segment
    // under selector 0, superposed under 1.
    bool blended = false;
};

struct Worst {
    double velocity = 0, acceleration = 0, jerk = 0;
};

// One group per run.
class RampWorld : public PathGroup {
public:
    void Enable(double rampTime, uint16_t selector) {
        BindXY();
        ASSERT_EQ(group->SetObjPara(kPidRampTime, 8, &rampTime, 0), S_OK_);
        ASSERT_EQ(group->SetObjPara(0x05030202, 2, &selector, 0), S_OK_);
        ASSERT_EQ(Simple(36), 0);
    }
    void SetOverride(double v) { Core().Input().requestedOverride = v; }

    // The example's path (two lines, a half circle) at its own dynamics or at
    // the axes' maxima, run with the override steps: the worst axis values by
    // differences; the command ends Done at the path's end.
    Worst Run(const RampCase& c, const std::string& name) {
        Enable(c.rampTime, c.selector);
        const planning_test::Dynamics d =
            c.atMaxima ? planning_test::Dynamics{200, 2000, 2000, 20000} : planning_test::Dynamics{100, 1000, 1000, 10000};
        MoveSpec arc;
        arc.type = kElementCircular;
        arc.circleMode = 0x2001;
        arc.arcKind = 0x3001;
        arc.targets = {0, 10};
        arc.aux = {5, 10};
        arc.dyn = d;
        arc.id = 3;
        SetOverride(c.startOverride);
        DrivenCycle();
        MoveSpec second;
        second.id = 2;
        second.dyn = d;
        second.targets = {10, 10};
        if (c.blended)
            for (MoveSpec* m : {&second, &arc}) {
                m->buffer = kPathBufferBlendingPrevious;
                m->transition = kTransitionCornerDistance;
                m->params = {2};
            }
        EXPECT_EQ(MovePath({Line({10, 0}, 1, d), Bytes(planning_test::BuildElement(second)),
                            Bytes(planning_test::BuildElement(arc))}),
                  0)
            << name;
        TestRequesterCommand* move = last;
        Worst w;
        double v0[2] = {0, 0}, a0[2] = {0, 0};
        for (int ms = 0; ms < 30000; ++ms) {
            for (const OverrideStep& s : c.steps)
                if (s.ms == ms) SetOverride(s.value);
            DrivenCycle();
            for (int i = 0; i < 2; ++i) {
                const double v = Core().Setpoint(i).velocity;
                const double a = (v - v0[i]) / kCycle;
                if (ms > 0) w.jerk = std::fmax(w.jerk, std::fabs(a - a0[i]) / kCycle);
                w.acceleration = std::fmax(w.acceleration, std::fabs(a));
                w.velocity = std::fmax(w.velocity, std::fabs(v));
                v0[i] = v;
                a0[i] = a;
            }
            if (Progress(move).first == kCommandDone && v0[0] == 0 && v0[1] == 0) break;
        }
        EXPECT_EQ(Progress(move).first, uint32_t(kCommandDone)) << name;
        EXPECT_EQ(Progress(move).second, 0) << name;
        EXPECT_NEAR(Core().Setpoint(0).position, 0.0, 1e-9) << name;
        EXPECT_NEAR(Core().Setpoint(1).position, 10.0, 1e-9) << name;
        return w;
    }
};

TEST(OverrideRampLimits, EveryAxisKeepsItsMaximaOverRampTimesStepsAndMoves) {
    struct Script {
        const char* name;
        double start;
        std::vector<OverrideStep> steps;
    };
    // Steps 60, 150 and 300 ms after the MovePath: the first line
    // accelerating, cruising or braking.
    std::vector<Script> scripts;
    for (int at : {60, 150, 300}) {
        scripts.push_back({"1 to 0.3", 1.0, {{at, 0.3}}});
        scripts.push_back({"0 and back after 50 ms", 1.0, {{at, 0.0}, {at + 50, 1.0}}});
        scripts.push_back({"0 and back after 150 ms", 1.0, {{at, 0.0}, {at + 150, 1.0}}});
        scripts.push_back({"0.3 to 1", 0.3, {{at, 1.0}}});
    }
    for (double rampTime : {0.05, 0.2, 1.0, 2.0})
        for (const Script& s : scripts)
            for (bool atMaxima : {false, true})
                for (uint16_t selector : {uint16_t(0), uint16_t(1), uint16_t(0x2112)})
                    for (bool blended : {false, true}) {
                    // Buffered moves only under 0x2112.
                    if (blended && selector == 0x2112) continue;
                    const std::string name = std::string(s.name) + " at " + std::to_string(s.steps[0].ms) +
                                             " ms, ramp " + std::to_string(rampTime) +
                                             (atMaxima ? ", moves at the maxima" : "") + ", selector " +
                                             std::to_string(selector) + (blended ? ", blended" : "");
                    RampWorld world;
                    const Worst w = world.Run({rampTime, s.start, s.steps, atMaxima, selector, blended}, name);
                    EXPECT_LE(w.velocity, kMaxVelocity * 1.01) << name;
                    EXPECT_LE(w.acceleration, kMaxAcceleration * 1.01) << name;
                    EXPECT_LE(w.jerk, kMaxJerk * 1.01) << name;
                }
}

// A slow line leaves the ramp all the room it needs: the nominal duration
// stands (from a settled rate 1 to 0.4: 0.6 of the ramp time), under each
// planner.
TEST(OverrideRampLimits, AnUnconstrainedRampKeepsItsNominalDuration) {
    for (double rampTime : {0.05, 0.2, 1.0, 2.0}) {
        for (uint16_t selector : {uint16_t(0), uint16_t(1), uint16_t(0x2112)}) {
            RampWorld world;
            world.Enable(rampTime, selector);
            world.DrivenCycle();
            ASSERT_EQ(world.MovePath({Line({30, 0}, 1, {5, 50, 50, 500})}), 0);
            for (int i = 0; i < 500; ++i) world.DrivenCycle();
            world.SetOverride(0.4);
            world.DrivenCycle();
            const OverrideRamp& r = world.Core().Planner().Ramp();
            EXPECT_EQ(r.currentRate, 0.4) << rampTime << " " << selector;
            EXPECT_NEAR(r.endTime - r.startTime, 0.6 * rampTime, 1e-12) << rampTime << " " << selector;
        }
    }
}

}  // namespace
