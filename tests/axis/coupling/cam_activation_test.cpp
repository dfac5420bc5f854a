/*
 * Checks when a cam activation triggers and what the couplings give afterwards. The trigger tests
 * drive one record by hand: the master source is updated, the record is polled with the same time,
 * and the trigger time it finds is compared with a crossing worked out independently. The fixture
 * tests go through the manager: a command is submitted, waits as ready and takes effect in a later
 * cycle, where statuses and summed position show the result. The fixture's master starts at 2 and
 * runs at 3 units per second, so a 1 ms cycle moves it by 0.003.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "axis/coupling/coupling_fixtures.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Exact crossing time in ns, halves away from zero.
int64_t ExactNs(long double seconds) { return std::llroundl(seconds * 1e9L); }

// Polls a kind-2 record on a reference coupling until it triggers.
TEST(CamActivationTrigger, InterpolatedTimeIsTheExactCrossing) {
    // The fixed seed repeats the same trials on each run, so a trial number in a failure can be
    // reproduced.
    std::mt19937 rng(20240611);
    std::uniform_real_distribution<double> u(0, 1);
    const int64_t cycles[] = {250'000, 1'000'000, 2'000'000, 4'000'000};
    int checked = 0;
    for (int trial = 0; trial < 200; ++trial) {
        // Mode, periodicity and cycle time vary at different rates so that they mix. Trial 7, for
        // example, has mode 3, a periodic table and a cycle of 1 ms.
        const int16_t mode = int16_t(1 + trial % 5);
        const bool periodic = trial % 3 != 0;
        const int64_t cycle = cycles[(trial / 5) % 4];
        PolyCamTable table(0, 10, periodic, {0, 1, 0, 0});
        PolyCamTable added = MakeIdentityTable(false);
        CouplingRig rig;
        auto master = rig.NewMaster();
        double v = 0.5 + 19.5 * u(rng);
        // A mode bound to one direction needs a master moving that way or it would not trigger;
        // the other modes run backwards in about three of ten trials. The speed is at least 0.5,
        // so v can be divided by.
        if (mode == kCamAtMasterPositionNegative || (mode != kCamAtMasterPositionPositive && u(rng) < 0.3)) v = -v;
        const double ms = 0.5 + 1.5 * u(rng);
        const double mo = 20 * u(rng) - 10;
        const double x0 = 0.5 + 9 * u(rng);  // cam coordinate at t = 0
        master->p0 = mo + ms * x0;
        master->v0 = v;
        auto source = rig.Source(master, 1);
        auto reference = CouplingRig::Coupling(source, table, 11, {}, Scaling(1, mo, ms, 0, 0, 1));

        double position = 0;
        long double crossing = 0;  // master position at the crossing
        if (mode == kCamAtCycleEnd) {
            // The end that is met depends on the direction: 10 when moving forwards, 0 when moving
            // backwards.
            crossing = (long double)mo + (long double)ms * (v > 0 ? 10.0L : 0.0L);
        } else if (mode == kCamAtCamMasterPosition) {
            position = 10 * u(rng);
            double target = position;
            // A position already behind the start is met one period later: from x0 = 6 forwards,
            // position 4 is crossed at 14, and from x0 = 3 backwards at -6.
            if (v > 0 && position <= x0) target += 10;
            if (v < 0 && position >= x0) target -= 10;
            if (!periodic && target != position) continue;  // never reached
            crossing = (long double)mo + (long double)ms * target;
        } else {
            // Lies 0.02 to 0.22 s of travel ahead of the start, on the side the master moves to.
            position = master->p0 + v * (0.02 + 0.2 * u(rng));
            crossing = position;
        }
        const long double tStar = (crossing - (long double)master->p0) / (long double)v;
        // Leaves out crossings in the first 3 ms and those after 3 s; the polling below covers 4
        // s.
        if (tStar < 0.003L || tStar > 3.0L) continue;
        if (!periodic && mode == kCamAtCamMasterPosition && (position <= 0 || position >= 10)) continue;

        // The record gets the reference as a weak pointer, so the local variable has to keep that
        // coupling alive during the polling.
        CamActivation record(&rig.logger, kCamActivationAdd, CamScalingData{}, mode, position, {},
                             RtWeakPtr<CamCoupling>(reference), {}, CouplingRig::Coupling(source, added, 12, {}));
        int64_t t = 0;
        for (; t <= 4'000'000'000 && !record.triggered; t += cycle) {
            // The source is updated first, or the poll would see the master of the cycle before.
            ASSERT_EQ(source->Update(t), S_OK_);
            ASSERT_EQ(record.Poll(t), S_OK_) << trial;
        }
        ASSERT_TRUE(record.triggered) << trial;
        EXPECT_EQ(record.triggerTime, ExactNs(tStar)) << "trial " << trial << " mode " << mode << " v " << v;
        // The loop adds one more cycle after the trigger, so the poll that noticed it ran at t -
        // cycle and the one before at t - 2 * cycle. The crossing must lie between the two.
        EXPECT_LE(record.triggerTime, t - cycle);
        EXPECT_GE(record.triggerTime, t - 2 * cycle);
        ++checked;
    }
    // Trials without a usable crossing are skipped above, so this makes sure that more than half
    // of the 200 were really compared.
    EXPECT_GT(checked, 100);
}

TEST(CamActivationTrigger, DirectionAndStandingMaster) {
    PolyCamTable table = MakeIdentityTable(false);
    PolyCamTable added = MakeIdentityTable(false);
    // In the last case the master moves 5e-11 per cycle, from 2e-11 below 5 at 1 ms to 3e-11 above
    // it at 2 ms. Interpolation would give 1.4 ms, but the step is too small to divide by, so the
    // time of the earlier sample is taken.
    struct Case {
        int16_t mode;
        double p0, v;
        bool triggers;
        int64_t at;  // trigger time when it does
    } cases[] = {
        {kCamAtMasterPosition, 5 + 5e-13, 0, true, kMs},          // within 1e-12 at the first poll
        {kCamAtMasterPositionPositive, 5, 0, false, 0},           // standing on it
        {kCamAtMasterPositionPositive, 6, -1, false, 0},          // passing backwards
        {kCamAtMasterPositionNegative, 4, 1, false, 0},           // passing forwards
        {kCamAtMasterPositionNegative, 7, -1000, true, 2 * kMs},  // at 5 exactly at t = 2 ms
        {kCamAtMasterPosition, 5 - 7e-11, 5e-8, true, kMs},       // |u - e| <= 1e-10: the previous sample
    };
    for (const Case& k : cases) {
        CouplingRig rig;
        auto master = rig.NewMaster();
        master->p0 = k.p0;
        master->v0 = k.v;
        auto source = rig.Source(master, 1);
        auto reference = CouplingRig::Coupling(source, table, 11, {});
        CamActivation record(&rig.logger, kCamActivationAdd, CamScalingData{}, k.mode, 5.0, {},
                             RtWeakPtr<CamCoupling>(reference), {}, CouplingRig::Coupling(source, added, 12, {}));
        // The first poll has no earlier sample to interpolate from, so a trigger there comes from
        // being close enough to the position.
        for (int64_t t = kMs; t <= 4 * kMs && !record.triggered; t += kMs) {
            source->Update(t);
            record.Poll(t);
        }
        EXPECT_EQ(bool(record.triggered), k.triggers) << k.mode << " " << k.p0;
        if (k.triggers) {
            EXPECT_EQ(record.triggerTime, k.at) << k.mode << " " << k.p0;
        }
    }
    // The arguments are two times, the positions at those times and the position sought, as in 0 +
    // 0.75 / 8 * 4 = 0.375 ns below. Times that run back from 10 to 5 give no result.
    EXPECT_EQ(InterpolateTriggerTime(10, 5, 0, 1, 0.5), kCamNoTime);
    EXPECT_EQ(InterpolateTriggerTime(0, 4, 0, 8, 0.75), 0);  // 0.375 ns
    EXPECT_EQ(InterpolateTriggerTime(0, 4, 0, 8, 1), 1);     // 0.5 ns: away from zero
    EXPECT_EQ(InterpolateTriggerTime(0, 4, 0, 8, -1), -1);
}

// Coefficients start with the constant term. The ranges of a and b are both 10 long but start at 0
// and -5, so changing from one to the other without a jump needs new offsets.
struct CamRunFixture : ::testing::Test {
    PolyCamTable a{0, 10, true, {0, 0, 1, 0}};        // y = x^2
    PolyCamTable b{-5, 5, false, {1, 2, 0.5, 0.01}};  // a cubic
    PolyCamTable c = MakeIdentityTable(false);
    CouplingRig rig;
    RtSharedPtr<ScriptedMaster> master = rig.NewMaster();
    RtSharedPtr<CamMasterSource> source = rig.Source(master, 1);
    int64_t now = 0;

    void SetUp() override {
        master->p0 = 2;
        master->v0 = 3;
    }
    // Advances the time first, so afterwards now is the time of the cycle just run and
    // MasterAt(now) the master position it used.
    HRESULT Cycle() { return rig.manager.RunCycle(now += kMs); }
    RtSharedPtr<CommandStatus> Running(PolyCamTable& table, uint32_t id, const CamScalingData& s = {}) {
        auto status = NewCouplingStatus();
        EXPECT_EQ(rig.CamAdd(CouplingRig::Command(kCamImmediate, 0, &table, id, status, s),
                             CouplingRig::Coupling(source, table, id, status, s)),
                  S_OK_);
        EXPECT_EQ(Cycle(), S_OK_);
        return status;
    }
    double MasterAt(int64_t t) const { return master->p0 + master->v0 * double(t) / 1e9; }
};

TEST_F(CamRunFixture, ImmediateCamInAbortsEveryEarlierCoupling) {
    auto first = Running(a, 11);
    auto second = Running(c, 13);
    EXPECT_EQ(first->PrimaryState(), kCommandActive);
    auto status = NewCouplingStatus();
    ASSERT_EQ(rig.CamIn(CouplingRig::Command(kCamImmediate, 0, &b, 12, status),
                        CouplingRig::Coupling(source, b, 12, status)),
              S_OK_);
    // Unlike an add, CamIn replaces what is active: within this cycle both earlier commands end as
    // aborted and lose their in-sync flag.
    ASSERT_EQ(Cycle(), S_OK_);
    for (auto* s : {&first, &second}) {
        EXPECT_EQ((*s)->PrimaryState(), kCommandAborted);
        EXPECT_EQ(ReadInSync(s->Get()), 0);
    }
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    EXPECT_EQ(ReadInSync(status.Get()), 1);
    ASSERT_EQ(rig.manager.Couplings().Count(), 1u);
    EXPECT_EQ(rig.manager.Couplings()[0]->CamId(), 12u);
    EXPECT_TRUE(rig.manager.Activations().Empty());
}

TEST_F(CamRunFixture, CamAddWithSlaveAutoOffsetAddsNoJump) {
    Running(a, 11);
    auto status = NewCouplingStatus();
    const CamScalingData s = Scaling(0, 0, 1, 3, 0, 2);
    ASSERT_EQ(rig.CamAdd(CouplingRig::Command(kCamImmediate, 0, &b, 12, status, s),
                         CouplingRig::Coupling(source, b, 12, status, s)),
              S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(rig.manager.Couplings().Count(), 2u);
    // Slave mode 3 picks the offset that makes the new contribution 0 at activation, so the sum is
    // still that of table a alone. At 2 ms the master is at 2.006 and the sum is 2.006² =
    // 4.024036.
    const double x = a.Fold(MasterAt(now));
    EXPECT_NEAR(rig.manager.Summed().position, x * x, 1e-12);

    // Triggered between samples: the added contribution is 0 at the trigger.
    auto third = NewCouplingStatus();
    CamCommandData cmd = CouplingRig::Command(kCamAtMasterPosition, MasterAt(now) + 0.0047, &c, 13, third, s);
    // Two couplings are active, so the one to wait on must be named. The position lies 0.0047
    // ahead, about 1.57 cycles, and is therefore crossed between two samples.
    cmd.referenceObject = CamObjectInput{&a, 11};
    ASSERT_EQ(rig.CamAdd(cmd, CouplingRig::Coupling(source, c, 13, third, s)), S_OK_);
    for (int i = 0; i < 5 && third->PrimaryState() == kCommandReady; ++i) ASSERT_EQ(Cycle(), S_OK_);
    ASSERT_EQ(third->PrimaryState(), kCommandActive);
    // The master passes 2.0107 after 0.0107 / 3 s, rounded to 3566667 ns. The contribution is 0 at
    // this time and not at the later cycle that noticed the crossing, when the master has already
    // moved on.
    const int64_t trigger = ExactNs((long double)(cmd.activationPosition - master->p0) / master->v0);
    auto added = rig.manager.FindCoupling(13);
    ASSERT_TRUE(added);
    EXPECT_NEAR(added->EvaluateAt(trigger).state.position, 0, 1e-9);
}

TEST_F(CamRunFixture, CamInWithMasterAndSlaveAutoOffsetContinuesTheCoupling) {
    auto old = Running(a, 11, Scaling(1, 0.5, 2, 1, 4, 1.5));
    const double before = rig.manager.Summed().position;
    ASSERT_TRUE(std::isfinite(before));
    auto status = NewCouplingStatus();
    const CamScalingData s = Scaling(3, 0, 0.5, 3, 0, 2);
    ASSERT_EQ(rig.CamIn(CouplingRig::Command(kCamImmediate, 0, &b, 12, status, s),
                        CouplingRig::Coupling(source, b, 12, status, s)),
              S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(old->PrimaryState(), kCommandAborted);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    // The old coupling's contribution at this cycle, by hand.
    const double xOld = a.Fold((MasterAt(now) - 0.5) / 2);
    // The new coupling continues from where the old one would be in this cycle, not from its last
    // output: x = (2.006 - 0.5) / 2 = 0.753 gives 0.753² * 1.5 + 4 = 4.8505135.
    EXPECT_NEAR(rig.manager.Summed().position, xOld * xOld * 1.5 + 4, 1e-9);
    // The new table starts at the old one's fraction of its range.
    auto fresh = rig.manager.FindCoupling(12);
    // An xOld of 0.753 is 7.53 % of the old range, so the new table starts at -5 + 0.753 = -4.247.
    // With a factor of 0.5 that makes the master offset 4.1295.
    const double xNew = (MasterAt(now) - fresh->masterOffset) / fresh->masterScaling;
    EXPECT_NEAR((xNew + 5) / 10, xOld / 10, 1e-12);
}

TEST_F(CamRunFixture, CamExchangeWithAutoOffsetsContinuesTheOldCoupling) {
    auto old = Running(a, 11, Scaling(1, 0.5, 2, 1, 4, 1.5));
    auto status = NewCouplingStatus();
    const CamScalingData s = Scaling(3, 0, 0.5, 3, 0, 2);
    CamCommandData cmd = CouplingRig::Command(kCamImmediate, 0, &b, 12, status, s);
    // An exchange names the coupling it replaces, and the automatic offsets are taken from that
    // one.
    cmd.removeTable = CamObjectInput{&a, 11};
    ASSERT_EQ(rig.CamExchange(cmd, CouplingRig::Coupling(source, b, 12, status, s)), S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(old->PrimaryState(), kCommandAborted);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    const double xOld = a.Fold((MasterAt(now) - 0.5) / 2);
    EXPECT_NEAR(rig.manager.Summed().position, xOld * xOld * 1.5 + 4, 1e-9);
    auto fresh = rig.manager.FindCoupling(12);
    ASSERT_TRUE(fresh);
    // Both ranges are 10 long, so an equal fraction is an equal distance from the start, which is
    // -5 for the new table.
    EXPECT_NEAR((MasterAt(now) - fresh->masterOffset) / fresh->masterScaling, -5 + xOld, 1e-12);
}

TEST_F(CamRunFixture, CamExchangeAfterRemoveInTheSameCycleFails) {
    auto running = Running(a, 11);
    auto remove = NewCouplingStatus();
    ASSERT_EQ(rig.CamRemove(CouplingRig::Command(kCamImmediate, 0, &a, 11, remove)), S_OK_);
    auto exchange = NewCouplingStatus();
    CamCommandData cmd = CouplingRig::Command(kCamImmediate, 0, &b, 12, exchange);
    cmd.removeTable = CamObjectInput{&a, 11};
    // Accepted because table 11 is still active at this point. The removal submitted before it is
    // carried out first in the cycle and takes the table away.
    ASSERT_EQ(rig.CamExchange(cmd, CouplingRig::Coupling(source, b, 12, exchange)), S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(remove->PrimaryState(), kCommandDone);
    EXPECT_EQ(remove->PrimaryErrorId(), 0);
    EXPECT_EQ(running->PrimaryState(), kCommandAborted);
    EXPECT_EQ(exchange->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(exchange->PrimaryErrorId()), 0x9811814Eu);
    EXPECT_EQ(rig.logger.entries.back().text,
              "MC_CamExchange failed during activation. Cam table to be removed is no longer in use (error ID: "
              "0x9811814e).");
    // The failed exchange must not leave its new table behind, so after the removal nothing is
    // coupled.
    EXPECT_TRUE(rig.manager.Couplings().Empty());
}

TEST_F(CamRunFixture, ExchangeScalingAndOrderOfTriggers) {
    auto running = Running(a, 11);
    // Two records on the master position: submitted late-first, activated in
    // the order of their crossings within one cycle.
    const double p = MasterAt(now);
    auto scale = NewCouplingStatus();
    // At 0.003 per cycle the rescaling at p + 0.0054 falls due after 1.8 cycles and the exchange
    // at p + 0.0042 after 1.4. Both lie between the samples of the next two cycles, so one cycle
    // finds them together.
    CamCommandData s = CouplingRig::Command(kCamAtMasterPosition, p + 0.003 + 0.0024, &a, 11, scale,
                                            Scaling(1, 0, 1, 1, 7, 1));
    ASSERT_EQ(rig.CamScaling(s), S_OK_);
    auto exchange = NewCouplingStatus();
    CamCommandData x = CouplingRig::Command(kCamAtMasterPosition, p + 0.003 + 0.0012, &b, 12, exchange);
    x.removeTable = CamObjectInput{&a, 11};
    ASSERT_EQ(rig.CamExchange(x, CouplingRig::Coupling(source, b, 12, exchange)), S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);  // the first samples
    EXPECT_EQ(exchange->PrimaryState(), kCommandReady);
    ASSERT_EQ(Cycle(), S_OK_);
    // The exchange came first, so the rescaling found its table gone.
    EXPECT_EQ(exchange->PrimaryState(), kCommandActive);
    EXPECT_EQ(running->PrimaryState(), kCommandAborted);
    EXPECT_EQ(scale->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(scale->PrimaryErrorId()), 0x9811814Eu);
    EXPECT_EQ(rig.logger.entries.back().text,
              "MC_CamScaling failed during activation. Cam table is no longer in use (error ID: 0x9811814e).");

    auto rescale = NewCouplingStatus();
    ASSERT_EQ(rig.CamScaling(CouplingRig::Command(kCamImmediate, 0, &b, 12, rescale, Scaling(1, 0.25, 1, 1, 7, 1))),
              S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    // A rescaling is done as soon as it has been applied, whereas a command that brings in a
    // coupling stays active with it.
    EXPECT_EQ(rescale->PrimaryState(), kCommandDone);
    EXPECT_EQ(rescale->PrimaryErrorId(), 0);
    EXPECT_EQ(rig.manager.Couplings()[0]->slaveOffset, 7);
    EXPECT_EQ(rig.manager.Couplings()[0]->masterOffset, 0.25);
}

TEST_F(CamRunFixture, LostReferenceFailsTheRecord) {
    Running(a, 11);
    Running(c, 13);
    auto status = NewCouplingStatus();
    // The position 1e6 is out of reach in this test, so the record can end only by losing its
    // reference.
    CamCommandData cmd = CouplingRig::Command(kCamAtMasterPosition, 1e6, &b, 12, status);
    cmd.referenceObject = CamObjectInput{&c, 13};
    ASSERT_EQ(rig.CamAdd(cmd, CouplingRig::Coupling(source, b, 12, status)), S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandReady);
    auto remove = NewCouplingStatus();
    ASSERT_EQ(rig.CamRemove(CouplingRig::Command(kCamImmediate, 0, &c, 13, remove)), S_OK_);
    ASSERT_EQ(Cycle(), S_OK_);  // removed in this cycle's activation
    // One more cycle polls the waiting record after its weak reference has become empty; it then
    // ends with an error and is dropped instead of waiting on.
    ASSERT_EQ(Cycle(), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(status->PrimaryErrorId()), 0x9811814Eu);
    EXPECT_EQ(rig.logger.entries.back().text,
              "MC_CamAdd failed during activation. Cam table on which activation depended is no longer in use (error "
              "ID: 0x9811814e).");
    EXPECT_TRUE(rig.manager.Activations().Empty());
}

}  // namespace
