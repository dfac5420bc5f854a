/*
 * Checks how a cam coupling turns a master's motion into a slave contribution, how the coupling
 * list sums those contributions, and what the manager does on abort and in a steady cycle. A
 * coupling maps the master position through offset and scaling to a table coordinate, evaluates
 * the cam there and scales the result again for the slave. RunCycle drives the list, and the sums
 * are read back from the manager. Times must not run backwards, so the tests advance them by hand.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ortelia/ortelia.h"

#include "axis/coupling/coupling_fixtures.h"

namespace {

constexpr int64_t kCycle = 1'000'000;  // 1 ms

// Master offset 10 and scaling 2 put position 14 at x = (14 - 10) / 2 = 2. The slave side
// multiplies by 3 and adds 1: position 3 * 5 + 1 = 16. By the chain rule the velocity is 3 * 1.5 *
// 4 / 2 = 9 and the acceleration 3 * 0.25 * (4 / 2)^2 = 3, since the master does not accelerate.
TEST(CamCouplingEvaluation, ScalesMasterAndSlave) {
    // y(x) = 5 + 1.5 (x - 2) + 0.125 (x - 2)^2: at x = 2, y = 5, y' = 1.5, y'' = 0.25.
    PolyCamTable table(-100, 100, false, {5 - 3 + 0.5, 1.5 - 0.5, 0.125, 0});
    CouplingRig rig;
    auto master = rig.NewMaster();
    auto source = rig.Source(master, 7);
    auto c = CouplingRig::Coupling(source, table, 1, {}, Scaling(1, 10, 2, 1, 1, 3));
    const CamEvaluation e = c->Evaluate(MasterSample{4, 0, 14, 0, 0});
    ASSERT_EQ(e.result, S_OK_);
    EXPECT_DOUBLE_EQ(e.state.velocity, 9);
    EXPECT_DOUBLE_EQ(e.state.acceleration, 3);
    EXPECT_DOUBLE_EQ(e.state.position, 16);
    // The same motion with a negative status, the fourth field, must be refused.
    EXPECT_EQ(c->Evaluate(MasterSample{4, 0, 14, -1, 0}).result, kHrCamInvalidSample);
}

TEST(CamCouplingEvaluation, OffsetModesSetTheCoupling) {
    PolyCamTable table = MakeIdentityTable(false);
    CouplingRig rig;
    auto source = rig.Source(rig.NewMaster(), 7);
    struct Case {
        int16_t mode;
        double offset, scaling;
    } cases[] = {{0, 0, 1}, {1, 4, 2}, {2, 4, 2}, {3, 0, 2}};
    // The cases pass the same 4 and 2, so the mode alone decides what is used: mode 0 drops both
    // and falls back to offset 0 and scaling 1, mode 3 drops only the offset.
    for (const Case& k : cases) {
        auto c = CouplingRig::Coupling(source, table, 1, {}, Scaling(k.mode, 4, 2, k.mode, 4, 2));
        EXPECT_EQ(c->masterOffset, k.offset);
        EXPECT_EQ(c->masterScaling, k.scaling);
        EXPECT_EQ(c->slaveOffset, k.offset);
        EXPECT_EQ(c->slaveScaling, k.scaling);
    }
}

// The contribution's velocity and acceleration are the time derivatives of
// its position: central differences over accelerating master motions.
TEST(CamCouplingEvaluation, DerivativesMatchFiniteDifferences) {
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 40; ++trial) {
        const bool periodic = trial % 2 == 0;
        PolyCamTable table(0, 10, periodic, {u(rng), u(rng), u(rng), 0.1 * u(rng)});
        CouplingRig rig;
        auto master = rig.NewMaster();
        master->p0 = 3 + u(rng);
        master->v0 = 2 * u(rng);
        master->a0 = u(rng);
        master->j = u(rng);
        auto source = rig.Source(master, 7);
        // The magnitude stays at 0.5 or more because the master scaling is a divisor. The sign
        // changes every two trials and periodicity every trial, so four trials cover both table
        // kinds with both signs.
        const double ms = (trial % 4 < 2 ? 1 : -1) * (0.5 + std::fabs(u(rng)));
        auto c = CouplingRig::Coupling(source, table, 1, {}, Scaling(1, u(rng), ms, 1, u(rng), 2 * u(rng)));
        const int64_t t = 500'000'000;
        const int64_t h = 10'000;  // 10 us
        // Asks the master directly, so the differences measure the coupling alone and not the
        // source's extrapolation.
        auto at = [&](int64_t time) {
            const AxisStateSample m = master->GetStateAtTime(time, 0);
            return c->Evaluate(MasterSample{m.velocity, m.acceleration, m.position, 0, time}).state;
        };
        // Stay away from the fold of a periodic table.
        const double x = table.Fold((master->GetStateAtTime(t, 0).position - c->masterOffset) / c->masterScaling);
        // With random coefficients the table's values at 0 and 10 generally differ, so a
        // difference taken across the fold would measure that jump.
        if (periodic && (x < 0.1 || x > 9.9)) continue;
        const CamSlaveState mid = at(t), lo = at(t - h), hi = at(t + h);
        const double dt = double(h) / 1e9;
        EXPECT_NEAR(mid.velocity, (hi.position - lo.position) / (2 * dt), 1e-6 * (1 + std::fabs(mid.velocity)));
        EXPECT_NEAR(mid.acceleration, (hi.velocity - lo.velocity) / (2 * dt),
                    1e-5 * (1 + std::fabs(mid.acceleration)));
    }
}

TEST(CamCouplingEvaluation, MasterCoordinateFoldsIntoThePeriod) {
    PolyCamTable periodic = MakeIdentityTable(true);
    PolyCamTable plain = MakeIdentityTable(false);
    CouplingRig rig;
    auto source = rig.Source(rig.NewMaster(), 7);
    auto p = CouplingRig::Coupling(source, periodic, 1, {}, Scaling(1, 1, 2, 0, 0, 1));
    auto q = CouplingRig::Coupling(source, plain, 2, {}, Scaling(1, 1, 2, 0, 0, 1));
    // (48 - 1) / 2 = 23.5 folds to 3.5 with a period of 10. (-4 - 1) / 2 = -2.5 must wrap upwards
    // to 7.5, not stay negative as a plain remainder would.
    EXPECT_DOUBLE_EQ(p->MasterCoordinate(1 + 2 * 23.5), 3.5);
    EXPECT_DOUBLE_EQ(p->MasterCoordinate(1 - 2 * 2.5), 7.5);
    EXPECT_DOUBLE_EQ(q->MasterCoordinate(1 + 2 * 23.5), 23.5);
}

TEST(CamCouplingList, TwoMastersSum) {
    PolyCamTable a = MakeIdentityTable(false);
    PolyCamTable b(0, 100, false, {1, 0, 0.5, 0});
    CouplingRig rig;
    auto m1 = rig.NewMaster();
    auto m2 = rig.NewMaster();
    m1->v0 = 2;
    m2->p0 = 1;
    m2->v0 = 1;
    auto s1 = rig.Source(m1, 1);
    auto s2 = rig.Source(m2, 2);
    CamCouplingList& list = rig.manager.Couplings();
    ASSERT_TRUE(list.Add(CouplingRig::Coupling(s1, a, 11, {}, Scaling(1, 0, 2, 1, 3, 2))));
    // Mode 0 on the master side ignores the two fives, so x is the master position itself, 3 and
    // not (3 - 5) / 5.
    ASSERT_TRUE(list.Add(CouplingRig::Coupling(s2, b, 12, {}, Scaling(0, 5, 5, 1, -1, 3))));
    const int64_t t = 2'000'000'000;
    ASSERT_EQ(rig.manager.RunCycle(t), S_OK_);
    // m1 at 4 (v 2): x = 2, y = 2 -> 2*2 + 3 = 7, v = 1*(2/2)*2 = 2.
    // m2 at 3 (v 1): x = 3, y = 1 + 4.5 -> 5.5*3 - 1 = 15.5, v = 3*1*3 = 9, a = 1*1*3 = 3.
    EXPECT_DOUBLE_EQ(rig.manager.Summed().position, 7 + 15.5);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().velocity, 2 + 9);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().acceleration, 3);
    EXPECT_EQ(rig.manager.SummedTime(), t);
}

TEST(CamCouplingList, AddRemoveAndTime) {
    PolyCamTable a = MakeIdentityTable(false);
    PolyCamTable unused = MakeIdentityTable(false);
    CouplingRig rig;
    auto master = rig.NewMaster();
    master->p0 = 2;
    auto source = rig.Source(master, 1);
    CamCouplingList& list = rig.manager.Couplings();
    EXPECT_FALSE(list.Remove(&unused));  // empty list
    EXPECT_FALSE(list.Remove(nullptr));
    auto status = NewCouplingStatus();
    ASSERT_TRUE(list.Add(CouplingRig::Coupling(source, a, 11, status)));
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    EXPECT_EQ(ReadInSync(status.Get()), 1);
    auto other = NewCouplingStatus();
    // Id 11 is already in the list, so this coupling is refused even though its table differs.
    EXPECT_FALSE(list.Add(CouplingRig::Coupling(source, unused, 11, other)));
    EXPECT_EQ(list.Count(), 1u);
    // Remove goes by the table's address: unused has the same contents as a, but no coupling in
    // the list uses it.
    EXPECT_FALSE(list.Remove(&unused));
    EXPECT_EQ(list.Count(), 1u);

    ASSERT_EQ(rig.manager.RunCycle(kCycle), S_OK_);
    ASSERT_EQ(rig.manager.RunCycle(kCycle), S_OK_);  // the same time again
    EXPECT_EQ(list.Update(kCycle - 1), kHrCamBadParameter);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().position, 2);

    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(status->PrimaryState(), kCommandAborted);
    EXPECT_EQ(ReadInSync(status.Get()), 0);
    // If the removed coupling were still evaluated, the sum would become 9. With an empty list the
    // cycle keeps the last position and only moves the time forward.
    master->p0 = 9;
    ASSERT_EQ(rig.manager.RunCycle(2 * kCycle), S_OK_);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().position, 2);  // kept
    EXPECT_EQ(rig.manager.SummedTime(), 2 * kCycle);
    EXPECT_TRUE(rig.manager.Idle());
}

TEST(CamCouplingList, InvalidMasterSampleFailsTheWholeUpdate) {
    PolyCamTable a = MakeIdentityTable(false);
    PolyCamTable b = MakeIdentityTable(false);
    CouplingRig rig;
    auto m1 = rig.NewMaster();
    auto m2 = rig.NewMaster();
    m1->p0 = 1;
    m2->p0 = 2;
    CamCouplingList& list = rig.manager.Couplings();
    list.Add(CouplingRig::Coupling(rig.Source(m1, 1), a, 11, {}));
    list.Add(CouplingRig::Coupling(rig.Source(m2, 2), b, 12, {}));
    ASSERT_EQ(rig.manager.RunCycle(kCycle), S_OK_);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().position, 3);
    m1->p0 = 5;
    m2->ok = false;  // invalid, error code 0
    // The first master is valid and already at 5, so a sum written while it is being built would
    // show here. The old 3 must remain until a whole update succeeds.
    EXPECT_EQ(list.Update(2 * kCycle), kHrCamInvalidSample);
    EXPECT_DOUBLE_EQ(list.Sums().position, 3);
    EXPECT_EQ(rig.manager.RunCycle(3 * kCycle), kHrCamInvalidSample);
    EXPECT_DOUBLE_EQ(rig.manager.Summed().position, 3);
    m2->error = Hr(0x98118F99u);
    EXPECT_EQ(rig.manager.RunCycle(4 * kCycle), Hr(0x98118F99u));
}

TEST(CamCouplingManagerAbort, EndsPhasingsActivationsAndCouplings) {
    PolyCamTable a = MakeIdentityTable(false);
    PolyCamTable b = MakeIdentityTable(false);
    CouplingRig rig;
    auto master = rig.NewMaster();
    auto source = rig.Source(master, 1);
    auto running = NewCouplingStatus();
    ASSERT_EQ(rig.CamIn(CouplingRig::Command(kCamImmediate, 0, &a, 11, running), CouplingRig::Coupling(source, a, 11, running)), S_OK_);
    ASSERT_EQ(rig.manager.RunCycle(kCycle), S_OK_);
    auto pending = NewCouplingStatus();
    // The master itself rests at 0, far from position 50, so this activation is still waiting when
    // the abort comes.
    ASSERT_EQ(rig.CamAdd(CouplingRig::Command(kCamAtMasterPosition, 50, &b, 12, pending),
                         CouplingRig::Coupling(source, b, 12, pending)),
              S_OK_);
    EXPECT_EQ(pending->PrimaryState(), kCommandReady);
    auto phasing = NewPhasingStatus();
    // A shift of 100 with the limits at 10 takes far longer than the single cycle below, so the
    // phasing is still active at the abort.
    PhasingCommandData p;
    p.masterId = 1;
    p.phaseShift = 100;
    p.kind = kPhasingRelative;
    p.velocity = p.acceleration = p.deceleration = p.jerk = 10;
    p.status = phasing;
    ASSERT_EQ(rig.manager.StartPhasing(p), S_OK_);
    ASSERT_EQ(rig.manager.RunCycle(2 * kCycle), S_OK_);
    EXPECT_EQ(phasing->PrimaryState(), kCommandActive);

    rig.manager.Abort(S_OK_);
    EXPECT_EQ(phasing->PrimaryState(), kCommandAborted);
    EXPECT_EQ(pending->PrimaryState(), kCommandAborted);
    EXPECT_EQ(running->PrimaryState(), kCommandAborted);
    EXPECT_EQ(ReadInSync(running.Get()), 0);
    EXPECT_EQ(rig.manager.Couplings().Count(), 1u);  // the lists stay
    EXPECT_EQ(rig.manager.Activations().Count(), 1u);
}

TEST(CamCouplingManagerAbort, NegativeResultCompletesWithIt) {
    PolyCamTable a = MakeIdentityTable(false);
    CouplingRig rig;
    auto source = rig.Source(rig.NewMaster(), 1);
    auto running = NewCouplingStatus();
    rig.manager.Couplings().Add(CouplingRig::Coupling(source, a, 11, running));
    // The top bit is set, so the HRESULT is negative and counts as a failure: the command ends as
    // Done with this code as its error id, not as Aborted.
    rig.manager.Abort(Hr(0x98118F10u));
    EXPECT_EQ(running->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(running->PrimaryErrorId()), 0x98118F10u);
}

}  // namespace

namespace {

TEST(CamCouplingManagerCycle, AllocatesNothing) {
    std::vector<PolyCamTable> tables;
    tables.reserve(20);
    for (int i = 0; i < 20; ++i) tables.emplace_back(0, 10, i % 2 == 0, std::array<double, 4>{0, 1, 0.1, 0});
    CouplingRig rig;
    RtSharedPtr<ScriptedMaster> masters[3];
    RtSharedPtr<CamMasterSource> sources[3];
    for (int m = 0; m < 3; ++m) {
        masters[m] = rig.NewMaster();
        masters[m]->v0 = 1 + m;
        sources[m] = rig.Source(masters[m], uint32_t(m + 1));
    }
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    for (int i = 0; i < 10; ++i) {
        statuses.push_back(NewCouplingStatus());
        rig.manager.Couplings().Add(CouplingRig::Coupling(sources[i % 3], tables[i], uint32_t(100 + i), statuses.back()));
    }
    for (int i = 10; i < 20; ++i) {
        statuses.push_back(NewCouplingStatus());
        // The trigger at 1e9 stays out of reach: the fastest master moves at 3 per second and
        // covers about 0.3 in the 101 ms simulated. The ten activations therefore keep waiting
        // through the measured cycles.
        CamCommandData c = CouplingRig::Command(kCamAtMasterPosition, 1e9, &tables[i], uint32_t(100 + i), statuses.back());
        // Activation i refers to the running coupling i - 10: for i = 10 that is table 0 with id
        // 100, added in the first loop.
        c.referenceObject = CamObjectInput{&tables[i - 10], uint32_t(90 + i)};
        ASSERT_EQ(rig.CamAdd(c, CouplingRig::Coupling(sources[i % 3], tables[i], uint32_t(100 + i), statuses.back())),
                  S_OK_);
    }
    int64_t t = kCycle;
    // One cycle runs before the counter is read, so the setup and anything allocated once in the
    // first cycle are not counted.
    ASSERT_EQ(rig.manager.RunCycle(t), S_OK_);
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int k = 0; k < 100; ++k) ASSERT_EQ(rig.manager.RunCycle(t += kCycle), S_OK_);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(rig.manager.Activations().Count(), 10u);
    EXPECT_EQ(rig.manager.Couplings().Count(), 10u);
}

}  // namespace
