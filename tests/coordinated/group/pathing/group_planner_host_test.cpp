// The planner host inside a group: planner selection, halts and stops on a
// running path, the override ramped to 0, and the coordinate transform a
// halt without tracking empties.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include "coordinated/group/pathing/path_test_support.h"

namespace {

using namespace path_test;

class PlannerHostInGroup : public ::testing::Test, public PathGroup {
protected:
    // A long line along x, running.
    void StartLongLine() {
        EnableXY();
        ASSERT_EQ(MovePath({Line({100, 0}, 5)}), 0);
        for (int i = 0; i < 60; ++i) DrivenCycle();
        ASSERT_EQ(Reported(), kReportedMoving);
        ASSERT_GT(Core().Setpoint(0).velocity, 1.0);
    }
    TestRequesterCommand* HaltCommand(double deceleration, double jerk) {
        TestRequesterCommand* c = Command(46, 32);
        c->SetPayload(GroupHaltPayload{deceleration, jerk, 0, {}});
        return c;
    }
    int RunWhileMoving(int limit = 5000) {
        int n = 0;
        while ((Reported() == kReportedMoving || Reported() == kReportedStopping) && n < limit) DrivenCycle(), ++n;
        return n;
    }
};

// The planner's storage (its pools of segments, position tables and jobs) is
// in place once the host is built: built on fresh pages, every page of the
// host is mapped before anything is planned, so that a group's first path
// takes no page fault in the preparation cycle. Its planner rebuilt in the
// same block keeps that.
TEST(PlannerHostStorage, EveryPageIsInPlaceOnceBuilt) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t bytes = (sizeof(GroupPlannerHost) + page - 1) / page * page;
    void* fresh = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(fresh, MAP_FAILED);
    const auto unmapped = [&] {
        std::vector<unsigned char> resident(bytes / page);
        EXPECT_EQ(mincore(fresh, bytes, resident.data()), 0);
        return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return !(r & 1); }));
    };
    ASSERT_EQ(unmapped(), bytes / page);
    auto* host = ::new (fresh) GroupPlannerHost(nullptr, nullptr);
    EXPECT_EQ(unmapped(), 0u) << "of " << bytes / page << " pages";
    EXPECT_EQ(host->SelectPlanner(kPlannerSuperposition), S_OK_);
    EXPECT_EQ(host->SelectPlanner(kPlannerBuffered), S_OK_);
    EXPECT_EQ(unmapped(), 0u);
    host->~GroupPlannerHost();
    munmap(fresh, bytes);
}

TEST_F(PlannerHostInGroup, PlannerSelection) {
    EnableXY();
    GroupPlannerHost& host = Core().Planner();
    EXPECT_EQ(uint32_t(host.SelectPlanner(2)), 0x9811070Bu);
    EXPECT_EQ(host.SelectPlanner(kPlannerSuperposition), S_OK_);
    EXPECT_FALSE(host.UsesDefaultPlanner());
    EXPECT_EQ(host.SelectPlanner(kPlannerSegmentBlend), S_OK_);
    EXPECT_TRUE(host.UsesDefaultPlanner());
    // The buffered planner from the group's selector, at the next enable.
    ASSERT_EQ(Simple(37), 0);
    const uint16_t buffered = kPlannerBuffered;
    ASSERT_EQ(Core().SetObjPara(kPidPlannerSelector, 2, &buffered), S_OK_);
    ASSERT_EQ(Simple(36), 0);
    EXPECT_FALSE(host.UsesDefaultPlanner());
    // A blend option needs the default planner; a plain line runs.
    EXPECT_EQ(uint32_t(MovePath({Line({1, 0}), BlendOption(), Line({1, 1})})), 0x9811819Cu);
    ASSERT_EQ(MovePath({Line({50, 0})}), 0);
    for (int i = 0; i < 20; ++i) DrivenCycle();
    ASSERT_EQ(Reported(), kReportedMoving);
    EXPECT_EQ(uint32_t(host.SelectPlanner(kPlannerSegmentBlend)), 0x98110712u);
    EXPECT_EQ(host.Selector(), kPlannerBuffered);
    RunWhileMoving();
    EXPECT_NEAR(Core().Setpoint(0).position, 50.0, 1e-9);
}

// The group's planner mode is the corner blend the default planner builds:
// the quintic by default, the septic or the N-coordinate segment when set
// while disabled.
TEST_F(PlannerHostInGroup, ThePlannerModeChoosesTheBlendSegment) {
    EnableXY();
    GroupPlannerHost& host = Core().Planner();
    EXPECT_EQ(host.BlendSegmentKind(), 256);
    for (uint16_t mode : {259, 258, 256}) {
        ASSERT_EQ(Simple(37), 0);
        ASSERT_EQ(Core().SetObjPara(kPidPlannerMode, 2, &mode), S_OK_);
        ASSERT_EQ(Simple(36), 0);
        EXPECT_EQ(host.BlendSegmentKind(), mode);
    }
}

// Selectors 1 and 0x2112 leave no default planner: a record with a blend
// element is refused whole, before its first move starts, and so is a blend
// option handed to the host directly.
TEST_F(PlannerHostInGroup, ABlendWithoutDefaultPlannerIsRefusedAndNothingMoves) {
    BindXY();
    for (const uint16_t selector : {kPlannerSuperposition, kPlannerBuffered}) {
        ASSERT_EQ(Core().SetObjPara(kPidPlannerSelector, 2, &selector), S_OK_);
        ASSERT_EQ(Simple(36), 0) << selector;
        GroupPlannerHost& host = Core().Planner();
        ASSERT_EQ(host.Selector(), selector);
        EXPECT_EQ(uint32_t(MovePath({Line({10, 0}), BlendOption(), Line({10, 10})})), 0x9811819Cu) << selector;
        const Element blend = BlendOption();
        PathElementRef element;
        element.data = blend.data();
        element.size = uint32_t(blend.size());
        EXPECT_EQ(uint32_t(host.AppendPathBlend(element, StatusRef{})), 0x9811819Cu) << selector;
        for (int i = 0; i < 100; ++i) DrivenCycle();
        EXPECT_EQ(Reported(), kReportedStandby) << selector;
        EXPECT_EQ(Core().Setpoint(0).position, 0.0) << selector;
        EXPECT_EQ(Core().Setpoint(1).position, 0.0) << selector;
        ASSERT_EQ(Simple(37), 0);
    }
}

TEST_F(PlannerHostInGroup, AHaltBrakesOnThePathToRest) {
    StartLongLine();
    TestRequesterCommand* halt = HaltCommand(1000, 10000);
    ASSERT_EQ(Mpt(halt), 0);
    RunWhileMoving();
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_EQ(Progress(halt), (std::pair<uint32_t, int32_t>{3, 0}));
    const double x = Core().Setpoint(0).position;
    EXPECT_GT(x, 0.0);
    EXPECT_LT(x, 100.0);
    EXPECT_EQ(Core().Setpoint(1).position, 0.0);
    EXPECT_EQ(Core().Setpoint(0).velocity, 0.0);
    // The group stays where it stopped.
    for (int i = 0; i < 20; ++i) DrivenCycle();
    EXPECT_EQ(Core().Setpoint(0).position, x);
}

TEST_F(PlannerHostInGroup, AStopHoldsStoppingUntilReleased) {
    StartLongLine();
    TestRequesterCommand* stop = Command(102, 24, 1, 1);
    const uint8_t held[8] = {1};
    stop->WriteUpdate(held, 8);
    ASSERT_EQ(Mpt(stop), 0);
    EXPECT_EQ(Reported(), kReportedStopping);
    // A second path command is refused while stopping.
    EXPECT_EQ(uint32_t(MovePath({Line({0, 0})})), 0x9811813Eu);
    for (int i = 0; i < 1000; ++i) DrivenCycle();
    EXPECT_EQ(Reported(), kReportedStopping);
    EXPECT_EQ(Core().Setpoint(0).velocity, 0.0);
    const uint8_t released[8] = {};
    stop->WriteUpdate(released, 8);
    DrivenCycle();
    EXPECT_EQ(Reported(), kReportedStandby);
}

// Every planner brakes a running line on a Stop and holds it until released.
TEST_F(PlannerHostInGroup, AStopBrakesOnEveryPlanner) {
    BindXY();
    for (const uint16_t selector : {kPlannerSegmentBlend, kPlannerSuperposition, kPlannerBuffered}) {
        ASSERT_EQ(Core().SetObjPara(kPidPlannerSelector, 2, &selector), S_OK_) << selector;
        ASSERT_EQ(Simple(36), 0) << selector;
        ASSERT_EQ(Core().Planner().Selector(), selector);
        const double x0 = Core().Setpoint(0).position;
        ASSERT_EQ(MovePath({Line({x0 + 100, 0}, 5)}), 0) << selector;
        TestRequesterCommand* path = last;
        for (int i = 0; i < 60; ++i) DrivenCycle();
        ASSERT_EQ(Reported(), kReportedMoving) << selector;
        ASSERT_GT(Core().Setpoint(0).velocity, 1.0) << selector;
        TestRequesterCommand* stop = Command(102, 24, 1, 1);
        const uint8_t held[8] = {1};
        stop->WriteUpdate(held, 8);
        ASSERT_EQ(Mpt(stop), 0) << selector;
        for (int i = 0; i < 1000; ++i) DrivenCycle();
        EXPECT_EQ(Reported(), kReportedStopping) << selector;
        EXPECT_EQ(Core().Setpoint(0).velocity, 0.0) << selector;
        EXPECT_LT(Core().Setpoint(0).position, x0 + 100) << selector;
        EXPECT_EQ(Core().Setpoint(1).position, 0.0) << selector;
        EXPECT_NE(Progress(path).first, uint32_t(kCommandDone)) << selector;
        const uint8_t released[8] = {};
        stop->WriteUpdate(released, 8);
        DrivenCycle();
        EXPECT_EQ(Reported(), kReportedStandby) << selector;
        EXPECT_EQ(Progress(stop), (std::pair<uint32_t, int32_t>{kCommandDone, 0})) << selector;
        ASSERT_EQ(Simple(37), 0) << selector;
    }
}

TEST_F(PlannerHostInGroup, OverrideZeroHoldsThePathAndReportsNoEnd) {
    StartLongLine();
    Core().Input().requestedOverride = 0.0;
    for (int i = 0; i < 2500; ++i) DrivenCycle();
    EXPECT_EQ(Core().Status().actualOverride, 0.0);
    EXPECT_EQ(Core().Setpoint(0).velocity, 0.0);
    EXPECT_EQ(Core().Status().remainingTime, std::numeric_limits<double>::max());
    const double x = Core().Setpoint(0).position;
    for (int i = 0; i < 10; ++i) DrivenCycle();
    EXPECT_EQ(Core().Setpoint(0).position, x);
    Core().Input().requestedOverride = 1.0;
    RunWhileMoving();
    EXPECT_NEAR(Core().Setpoint(0).position, 100.0, 1e-9);
}

TEST_F(PlannerHostInGroup, AHaltWithoutTrackingEmptiesTheTransform) {
    EnableXY();
    TestRequesterCommand* transform = Command(58, 16);
    ASSERT_EQ(Mpt(transform), 0);
    EXPECT_EQ(Progress(transform), (std::pair<uint32_t, int32_t>{3, 0}));
    EXPECT_TRUE(Core().Planner().CoordinateTransform());
    TestRequesterCommand* other = Command(58, 16);
    const uint32_t id = 0x05019999;
    std::memcpy(other->Payload(), &id, 4);
    EXPECT_EQ(uint32_t(Mpt(other)), 0x9811071Au);
    ASSERT_EQ(Mpt(HaltCommand(std::nan(""), std::nan(""))), 0);
    EXPECT_FALSE(Core().Planner().CoordinateTransform());
}

}  // namespace

namespace {

// A line blended into the one before it by superposition: (out, in).
Element SuperposedLine(std::vector<double> target, uint32_t id, double out, double in,
                       planning_test::Dynamics d = {100, 1000, 1000, 10000}) {
    MoveSpec s;
    s.id = id;
    s.dyn = d;
    s.targets = std::move(target);
    s.buffer = kPathBufferBlendingPrevious;
    s.transition = kTransitionCornerDistanceAdvanced;
    s.params = {out, in};
    return Bytes(planning_test::BuildElement(s));
}

// Selector 1 through the group and its fake axes: the setpoints are
// continuous (a velocity change of at most the acceleration over a cycle)
// and within the path speed, the gentle corner is rounded inside its
// window, and the path ends at rest on its target with the command Done.
TEST_F(PlannerHostInGroup, SuperposedCornersThroughTheGroup) {
    BindXY();
    const uint16_t superposition = kPlannerSuperposition;
    ASSERT_EQ(Core().SetObjPara(kPidPlannerSelector, 2, &superposition), S_OK_);
    ASSERT_EQ(Simple(36), 0);
    ASSERT_EQ(Core().Planner().Selector(), kPlannerSuperposition);
    ASSERT_EQ(MovePath({Line({10, 0}, 1), SuperposedLine({18, 5}, 2, 2, 2), SuperposedLine({18, 13}, 3, 1, 1)}), 0);
    const double dt = 1e-3;
    double previous[2] = {0, 0}, worstDv = 0, worstSpeed = 0, offLine = 0;
    int cycles = 0;
    for (; cycles < 20000; ++cycles) {
        DrivenCycle();
        const double p[2] = {Core().Setpoint(0).position, Core().Setpoint(1).position};
        const double v[2] = {Core().Setpoint(0).velocity, Core().Setpoint(1).velocity};
        worstDv = std::fmax(worstDv, std::hypot(v[0] - previous[0], v[1] - previous[1]));
        worstSpeed = std::fmax(worstSpeed, std::hypot(v[0], v[1]));
        previous[0] = v[0];
        previous[1] = v[1];
        // Off the first two lines only near the corner (10, 0) (the second
        // corner's window begins at 1 before (18, 5)).
        const double first = std::fabs(p[1]);
        const double second = std::fabs((p[0] - 10) * 5 - p[1] * 8) / std::hypot(8.0, 5.0);
        if (p[0] < 17 && std::fmin(first, second) > 1e-9) {
            offLine = std::fmax(offLine, std::fmin(first, second));
            EXPECT_LE(std::hypot(p[0] - 10, p[1]), 4 + 1e-9);
        }
        if (cycles > 50 && Reported() == kReportedStandby) break;
    }
    EXPECT_LE(worstDv, 1000 * dt + 1e-9);
    EXPECT_LE(worstSpeed, 100 + 1e-9);
    EXPECT_GT(offLine, 1e-3);
    EXPECT_NEAR(Core().Setpoint(0).position, 18, 1e-9);
    EXPECT_NEAR(Core().Setpoint(1).position, 13, 1e-9);
    EXPECT_EQ(Progress(last).first, uint32_t(kCommandDone));
}


// An XYZ group of three fake axes on superposed corners (0, 0, 0) -> (6, 0, 0)
// -> (6, 4, 3) -> (0, 4, 3). Run to its end, or halted during the second
// blend; the setpoints are held by finite differences to the bounds of a
// blend: the path speed within the moves' speed, each axis within its
// maximum dynamics, and the sum within both moves' boxes added (each move
// keeps its own box); a halt's stop keeps the halt's values as vectors.
class SuperposedXyzGroup : public PlannerHostInGroup {
protected:
    static constexpr double kDt = 1e-3;
    static constexpr double kAxisMaxima[4] = {200, 2000, 2000, 20000};
    // Both corners are right angles: braking at full acceleration would leave
    // the blend no room, so the moves brake at half of it.
    const planning_test::Dynamics dyn{2.0, 4.0, 2.0, 40.0};

    void EnableXyz() {
        ASSERT_EQ(ToOp(), S_OK_);
        const uint32_t xyz = kChartXYZ;
        ASSERT_EQ(Core().SetObjPara(kPidChartType, 4, &xyz), S_OK_);
        const uint16_t superposition = kPlannerSuperposition;
        ASSERT_EQ(Core().SetObjPara(kPidPlannerSelector, 2, &superposition), S_OK_);
        for (uint32_t i = 0; i < 3; ++i) {
            FakeMemberAxis& axis = AddFakeAxis(0x05020001 + i, "Axis");
            axis.link->defaults = {100, 1000, 1000, 10000};
            axis.link->maxima = {kAxisMaxima[0], kAxisMaxima[1], kAxisMaxima[2], kAxisMaxima[3]};
            axis.link->range = {-1000, 1000};
            ASSERT_EQ(AddAxis(axis.oid, 1, int32_t(512 + i)), 0);
        }
        ASSERT_EQ(Simple(36), 0);
        ASSERT_EQ(Core().Planner().Selector(), kPlannerSuperposition);
        ASSERT_EQ(MovePath({Line({6, 0, 0}, 1, dyn), SuperposedLine({6, 4, 3}, 2, 1, 1.5, dyn),
                            SuperposedLine({0, 4, 3}, 3, 1, 1.5, dyn)}),
                  0);
    }
    std::array<double, 3> Get(double AxisSetpointEntry::*field) {
        return {Core().Setpoint(0).*field, Core().Setpoint(1).*field, Core().Setpoint(2).*field};
    }
    static double Norm(const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
    }
    static double Largest(const std::array<double, 3>& x, const std::array<double, 3>& y) {
        return std::fmax(std::fabs(x[0] - y[0]), std::fmax(std::fabs(x[1] - y[1]), std::fabs(x[2] - y[2])));
    }
    // One cycle; the worst per-cycle changes so far.
    void Cycle() {
        const std::array<double, 3> v0 = Get(&AxisSetpointEntry::velocity), a0 = Get(&AxisSetpointEntry::acceleration);
        DrivenCycle();
        const std::array<double, 3> v1 = Get(&AxisSetpointEntry::velocity), a1 = Get(&AxisSetpointEntry::acceleration);
        worstDv = std::fmax(worstDv, Norm(v1, v0));
        worstDa = std::fmax(worstDa, Norm(a1, a0));
        worstSpeed = std::fmax(worstSpeed, Norm(v1, {0, 0, 0}));
        worstAxisDv = std::fmax(worstAxisDv, Largest(v1, v0));
        worstAxisDa = std::fmax(worstAxisDa, Largest(a1, a0));
    }
    void ExpectWithinLimits() {
        EXPECT_LE(worstSpeed, dyn.v + 1e-9);
        EXPECT_LE(worstAxisDv, kAxisMaxima[1] * kDt);
        EXPECT_LE(worstAxisDa, kAxisMaxima[3] * kDt);
        EXPECT_LE(worstDv, 2 * dyn.a * kDt + 1e-9);
        EXPECT_LE(worstDa, 2 * dyn.j * kDt * (1 + 1e-7));
    }
    // Distance from the polyline.
    static double OffPath(const std::array<double, 3>& p) {
        const std::array<double, 3> corners[4] = {{0, 0, 0}, {6, 0, 0}, {6, 4, 3}, {0, 4, 3}};
        double best = INFINITY;
        for (int k = 0; k < 3; ++k) {
            const std::array<double, 3>& a = corners[k];
            const std::array<double, 3> d = {corners[k + 1][0] - a[0], corners[k + 1][1] - a[1], corners[k + 1][2] - a[2]};
            const double u = std::clamp(((p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1] + (p[2] - a[2]) * d[2]) /
                                            (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                                        0.0, 1.0);
            best = std::fmin(best, Norm(p, {a[0] + u * d[0], a[1] + u * d[1], a[2] + u * d[2]}));
        }
        return best;
    }
    // Halted once the second blend has moved the setpoint off the path: one
    // stop along the superposed path keeps the halt's deceleration and jerk
    // per cycle, the blended move's command is Aborted, the halt Done at rest,
    // and nothing moves after it.
    void HaltAndRest(double deceleration, double jerk) {
        int i = 0;
        for (; i < 20000; ++i) {
            Cycle();
            const JobInfo& info = Core().Planner().ActiveJobInfo();
            if (info.blend && info.id == 2 && OffPath(Get(&AxisSetpointEntry::position)) > 1e-3) break;
        }
        ASSERT_LT(i, 20000);
        ExpectWithinLimits();
        TestRequesterCommand* halt = HaltCommand(deceleration, jerk);
        ASSERT_EQ(Mpt(halt), 0);
        // The stop from here on (its first cycle from the blend's last).
        Cycle();
        worstDv = worstDa = 0;
        for (i = 0; i < 20000 && Reported() != kReportedStandby; ++i) Cycle();
        ASSERT_EQ(Reported(), kReportedStandby);
        EXPECT_LE(worstDv, std::fmax(dyn.a, deceleration) * kDt + 1e-9);
        EXPECT_LE(worstDa, std::fmax(dyn.j, jerk) * kDt * (1 + 1e-7));
        ExpectWithinLimits();
        EXPECT_EQ(Progress(halt), (std::pair<uint32_t, int32_t>{kCommandDone, 0}));
        EXPECT_EQ(Progress(last).first, uint32_t(kCommandAborted));
        const std::array<double, 3> rest = Get(&AxisSetpointEntry::position);
        EXPECT_EQ(Norm(Get(&AxisSetpointEntry::velocity), {0, 0, 0}), 0.0);
        EXPECT_GT(Norm(rest, {0, 4, 3}), 1e-3);
        for (i = 0; i < 200; ++i) DrivenCycle();
        EXPECT_EQ(Get(&AxisSetpointEntry::position), rest);
    }
    double worstDv = 0, worstDa = 0, worstSpeed = 0, worstAxisDv = 0, worstAxisDa = 0;
};

TEST_F(SuperposedXyzGroup, CornersAreRoundedContinuousAndEndAtRestOnTheTarget) {
    ASSERT_NO_FATAL_FAILURE(EnableXyz());
    double rounded[2] = {0, 0};
    for (int i = 0; i < 20000 && !(i > 50 && Reported() == kReportedStandby); ++i) {
        Cycle();
        const std::array<double, 3> p = Get(&AxisSetpointEntry::position);
        const int corner = Norm(p, {6, 0, 0}) < Norm(p, {6, 4, 3}) ? 0 : 1;
        rounded[corner] = std::fmax(rounded[corner], OffPath(p));
    }
    ASSERT_EQ(Reported(), kReportedStandby);
    // Off the polyline near both corners, inside their windows.
    for (const double r : rounded) {
        EXPECT_GT(r, 1e-3);
        EXPECT_LT(r, 1.5);
    }
    ExpectWithinLimits();
    const std::array<double, 3> p = Get(&AxisSetpointEntry::position);
    EXPECT_LE(Norm(p, {0, 4, 3}), 1e-9);
    EXPECT_EQ(Norm(Get(&AxisSetpointEntry::velocity), {0, 0, 0}), 0.0);
    EXPECT_EQ(Progress(last), (std::pair<uint32_t, int32_t>{kCommandDone, 0}));
}

TEST_F(SuperposedXyzGroup, AHaltDuringTheSecondBlendRestsWithinTheHaltsLimits) {
    ASSERT_NO_FATAL_FAILURE(EnableXyz());
    ASSERT_NO_FATAL_FAILURE(HaltAndRest(dyn.d, dyn.j));
}

// The path's own acceleration as the halt's deceleration: stopping each move
// on its own path reached 4.27 and a jerk of 40 sqrt 2 here.
TEST_F(SuperposedXyzGroup, AHaltWithThePathsOwnValuesKeepsThem) {
    ASSERT_NO_FATAL_FAILURE(EnableXyz());
    ASSERT_NO_FATAL_FAILURE(HaltAndRest(dyn.a, dyn.j));
}

}  // namespace
