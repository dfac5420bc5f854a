/*
 * Checks the source that stands between a master axis and its couplings: it keeps two samples of
 * the master, extrapolates between them and adds a phase shift that phasing commands move along a
 * profile. StartPhasing on the manager finds the source by master id and starts the motion; later
 * Update calls on the source carry it on and complete the status. The profile starts at the
 * source's latest sample, so the tests call Update before they start one. A newer phasing, a
 * master error or the end of the source also ends a running command.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "axis/coupling/coupling_fixtures.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// One limit serves for velocity, acceleration, deceleration and jerk, so a test can bound the
// motion by a single number. Id 3 must match the one given to rig.Source, or no source is found.
PhasingCommandData Phasing(uint16_t kind, double shift, RtSharedPtr<CommandStatus> status, double limit = 50) {
    PhasingCommandData p;
    p.masterId = 3;
    p.phaseShift = shift;
    p.kind = kind;
    p.velocity = p.acceleration = p.deceleration = p.jerk = limit;
    p.status = std::move(status);
    return p;
}

// Runs the source until the phasing command leaves Active (at most n cycles).
int64_t RunUntilSettled(CamMasterSource& s, const RtSharedPtr<CommandStatus>& status, int64_t t, int n = 100000) {
    // The cap keeps a phasing that does not settle from hanging the test; the status is then still
    // active and the caller's check fails. The returned time is that of the last update, so
    // callers can go on from there.
    for (int i = 0; i < n && status->PrimaryState() == kCommandActive; ++i) {
        t += kMs;
        EXPECT_EQ(s.Update(t), S_OK_);
    }
    return t;
}

TEST(CamMasterSourceSampling, ConstantJerkIsReproducedBetweenSamples) {
    CouplingRig rig;
    auto master = rig.NewMaster();
    master->p0 = 1.5;
    master->v0 = -2;
    master->a0 = 3;
    // Jerk makes the position cubic in time. Over 4 ms its share is up to 7 * 0.004^3 / 6, about
    // 7.5e-8, so leaving it out would miss the tolerance.
    master->j = 7;
    auto s = rig.Source(master, 3);
    ASSERT_EQ(s->Update(10 * kMs), S_OK_);
    ASSERT_EQ(s->Update(14 * kMs), S_OK_);
    for (int64_t t = 10 * kMs + 1; t < 14 * kMs; t += 333'333) {
        // Read anew in each pass, because the test itself asks the master for the true state
        // further down.
        const int queries = master->queries;
        const MasterSampleResult r = s->SampleAt(t);
        EXPECT_EQ(master->queries, queries);  // extrapolated, the master not asked
        ASSERT_EQ(r.result, S_OK_);
        const AxisStateSample truth = master->GetStateAtTime(t, 0);
        EXPECT_NEAR(r.sample.position, truth.position, 1e-12 * std::fabs(truth.position));
        EXPECT_NEAR(r.sample.velocity, truth.velocity, 1e-12 * std::fabs(truth.velocity));
        EXPECT_NEAR(r.sample.acceleration, truth.acceleration, 1e-12 * std::fabs(truth.acceleration));
        EXPECT_EQ(r.sample.time, t);
    }
    EXPECT_EQ(s->SampleAt(14 * kMs).sample.position, s->Current().position);
    EXPECT_EQ(s->SampleAt(10 * kMs).sample.position, s->Previous().position);
    // Outside the two samples the master is asked afresh.
    EXPECT_DOUBLE_EQ(s->SampleAt(20 * kMs).sample.position, master->GetStateAtTime(20 * kMs, 0).position);
    master->ok = false;
    master->error = Hr(0x98118F99u);
    // 30 ms lies outside the stored pair, so the master is asked and fails. Its own code is
    // returned, and status -1 with kCamNoTime keeps the sample from passing for a real one.
    const MasterSampleResult bad = s->SampleAt(30 * kMs);
    EXPECT_EQ(bad.result, Hr(0x98118F99u));
    EXPECT_EQ(bad.sample.status, -1);
    EXPECT_EQ(bad.sample.time, kCamNoTime);
}

TEST(CamMasterSourcePhasing, RelativeAddsToTheShiftInPlace) {
    CouplingRig rig;
    auto master = rig.NewMaster();
    master->v0 = 1;
    auto s = rig.Source(master, 3);
    ASSERT_EQ(s->Update(kMs), S_OK_);
    auto first = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingAbsolute, 5, first)), S_OK_);
    int64_t t = RunUntilSettled(*s, first, kMs);
    ASSERT_EQ(first->PrimaryState(), kCommandDone);
    EXPECT_DOUBLE_EQ(s->PhaseState().position, 5);

    auto second = NewPhasingStatus();
    // The target is 5 + 10 = 15, but the output counts from this command's own start and runs from
    // 0 to 10.
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingRelative, 10, second)), S_OK_);
    EXPECT_EQ(second->PrimaryState(), kCommandActive);
    EXPECT_EQ(ReadPhasingOutput(second.Get()), 0.0);
    t = RunUntilSettled(*s, second, t);
    EXPECT_EQ(second->PrimaryState(), kCommandDone);
    EXPECT_EQ(second->PrimaryErrorId(), 0);
    EXPECT_NEAR(ReadPhasingOutput(second.Get()), 10, 1e-12);
    EXPECT_EQ(s->PhaseProfile().GetEndPosition(), 15);
    // The shift persists, exactly the profile's end.
    ASSERT_EQ(s->Update(t + 50 * kMs), S_OK_);
    EXPECT_EQ(s->PhaseState().position, 15);
    EXPECT_DOUBLE_EQ(s->Current().position, double(t + 50 * kMs) / 1e9 + 15);
}

TEST(CamMasterSourcePhasing, AbsoluteToTheCurrentPhaseIsDoneAtOnce) {
    CouplingRig rig;
    auto s = rig.Source(rig.NewMaster(), 3);
    ASSERT_EQ(s->Update(kMs), S_OK_);
    auto status = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingAbsolute, 0, status)), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandActive);
    EXPECT_EQ(s->PhaseProfile().Count(), 0u);  // a plan without phase is still a plan
    // Starting leaves the command active even with no distance to travel; it is the next update
    // that completes it.
    ASSERT_EQ(s->Update(2 * kMs), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
}

TEST(CamMasterSourcePhasing, HaltWithInfiniteVelocityPlans) {
    CouplingRig rig;
    auto s = rig.Source(rig.NewMaster(), 3);
    ASSERT_EQ(s->Update(kMs), S_OK_);
    auto moving = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingRelative, 100, moving, 20)), S_OK_);
    int64_t t = kMs;
    // After 0.5 s under a jerk limit of 20 the velocity can be at most 0.5 * 20 * 0.5^2 = 2.5, so
    // the halt meets a phase that is moving but still far from 100.
    for (int i = 0; i < 500; ++i) s->Update(t += kMs);
    ASSERT_GT(s->PhaseState().velocity, 1);
    auto halt = NewPhasingStatus();
    PhasingCommandData h = Phasing(kPhasingHalt, NAN, halt, 20);
    h.velocity = INFINITY;
    ASSERT_EQ(rig.manager.StartPhasing(h), S_OK_);
    EXPECT_EQ(moving->PrimaryState(), kCommandAborted);
    // Unlike a relative phasing, a halt reports the phase itself and not the distance from its
    // start.
    EXPECT_EQ(ReadPhasingOutput(halt.Get()), s->PhaseState().position);
    t = RunUntilSettled(*s, halt, t);
    EXPECT_EQ(halt->PrimaryState(), kCommandDone);
    EXPECT_EQ(s->PhaseState().velocity, 0);
    EXPECT_LT(s->PhaseState().position, 100);
}

TEST(CamMasterSourcePhasing, SecondPhasingAbortsTheFirstAndKeepsItsPast) {
    CouplingRig rig;
    auto master = rig.NewMaster();
    auto s = rig.Source(master, 3);
    ASSERT_EQ(s->Update(kMs), S_OK_);
    auto first = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingRelative, 50, first, 10)), S_OK_);
    int64_t t = kMs;
    for (int i = 0; i < 300; ++i) s->Update(t += kMs);
    const int64_t firstStart = kMs;
    // The first profile's state at a past time, by its own formula.
    double p = 0, v = 0, a = 0, j = 0;
    // t is 301 ms here, so this is 201 ms, or 200 ms into the profile that started at 1 ms.
    const int64_t past = t - 100 * kMs;
    ASSERT_TRUE(s->PhaseProfile().EvaluateAtTime(double(past - firstStart) / 1e9, p, v, a, j));

    auto second = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingAbsolute, -20, second, 10)), S_OK_);
    EXPECT_EQ(first->PrimaryState(), kCommandAborted);
    EXPECT_EQ(second->PrimaryState(), kCommandActive);
    // Times before the switch must still be answered from the replaced profile. The comparison is
    // exact, so an approximation of the old motion would not do.
    const MotionState1D before = s->PhaseStateAt(past);
    EXPECT_EQ(before.position, p);
    EXPECT_EQ(before.velocity, v);
    EXPECT_EQ(s->PhaseStateAt(0).position, 0);  // before the replaced start: its start

    // The new motion stays within its limits and ends exactly at its shift.
    const Profile& profile = s->PhaseProfile();
    const ValueRange acc = profile.GetAccelerationRange();
    EXPECT_LE(acc.highest, 10 + 1e-9);
    EXPECT_GE(acc.lowest, -10 - 1e-9);
    // There is one record more than there are segments. The last one marks the end of the motion,
    // so its velocity is checked but not its jerk.
    for (uint32_t i = 0; i <= profile.Count(); ++i) {
        EXPECT_LE(std::fabs(profile.records[i].velocity), 10 + 1e-9);
        if (i < profile.Count()) {
            EXPECT_LE(std::fabs(profile.records[i].jerk), 10 + 1e-9);
        }
    }
    t = RunUntilSettled(*s, second, t);
    EXPECT_EQ(second->PrimaryState(), kCommandDone);
    // An absolute phasing reports the phase itself, so the output ends at -20 wherever the first
    // phasing had left the phase.
    EXPECT_NEAR(ReadPhasingOutput(second.Get()), -20, 1e-12);
    EXPECT_EQ(profile.GetEndPosition(), -20);
    s->Update(t + 10'000 * kMs);
    EXPECT_EQ(s->PhaseState().position, -20);
    EXPECT_EQ(s->PhaseState().velocity, 0);
}

TEST(CamMasterSourcePhasing, RefusedInputsCompleteTheCommand) {
    struct Case {
        uint16_t kind;
        double shift, v, a, d, j;
        HRESULT expected;
    } cases[] = {
        {kPhasingRelative, NAN, 1, 1, 1, 1, kHrPhaseShiftInvalid},
        {kPhasingAbsolute, INFINITY, 1, 1, 1, 1, kHrPhaseShiftInvalid},
        {kPhasingAbsolute, 1, 0, 1, 1, 1, kHrPhaseVelocityInvalid},
        {kPhasingAbsolute, 1, 1, -1, 1, 1, kHrPhaseAccelerationInvalid},
        {kPhasingAbsolute, 1, 1, 1, NAN, 1, kHrPhaseDecelerationInvalid},
        {kPhasingAbsolute, 1, 0, 0, 0, 0, kHrPhaseJerkInvalid},  // the last failing check
        {kPhasingHalt, NAN, NAN, 1, 1, 0, kHrPhaseJerkInvalid},
        {7, 1, 1, 1, 1, 1, kHrCamBadParameter},
    };
    // A new rig for each case keeps them independent. A refused input returns its code and also
    // completes the status with it, so a caller that only polls the status learns of it too.
    for (const Case& k : cases) {
        CouplingRig rig;
        auto s = rig.Source(rig.NewMaster(), 3);
        s->Update(kMs);
        auto status = NewPhasingStatus();
        PhasingCommandData p = Phasing(k.kind, k.shift, status);
        p.velocity = k.v;
        p.acceleration = k.a;
        p.deceleration = k.d;
        p.jerk = k.j;
        EXPECT_EQ(rig.manager.StartPhasing(p), k.expected);
        EXPECT_EQ(status->PrimaryState(), kCommandDone);
        EXPECT_EQ(status->PrimaryErrorId(), k.expected);
        EXPECT_FALSE(s->PhasingActive());
    }
}

TEST(CamMasterSourcePhasing, UncoupledMasterIsRefusedAndTheStatusLeftAlone) {
    CouplingRig rig;
    auto s = rig.Source(rig.NewMaster(), 3);
    auto status = NewPhasingStatus();
    PhasingCommandData p = Phasing(kPhasingRelative, 1, status);
    // No source has id 4. Unlike a refused input, this leaves the status in Init, so the refusal
    // shows only in the return value and the logged warning.
    p.masterId = 4;
    EXPECT_EQ(rig.manager.StartPhasing(p), kHrNoActiveCoupling);
    ASSERT_EQ(rig.logger.entries.size(), 1u);
    EXPECT_EQ(rig.logger.entries[0].type, kLogTypeWarning);
    EXPECT_EQ(rig.logger.entries[0].text,
              "MC_PhasingRelative  failed. No active coupling between the given master and slave axes (error ID: "
              "0x98118169).");
    EXPECT_EQ(status->PrimaryState(), kCommandInit);
    p.kind = 9;
    rig.manager.StartPhasing(p);
    // rfind from position 0 tests for a prefix: kind 9 has no name to print, so the text begins at
    // the space.
    EXPECT_EQ(rig.logger.entries[1].text.rfind(" failed. No active", 0), 0u);
}

TEST(CamMasterSourcePhasing, MasterErrorEndsThePhasing) {
    CouplingRig rig;
    auto master = rig.NewMaster();
    auto s = rig.Source(master, 3);
    s->Update(kMs);
    s->Update(2 * kMs);
    auto status = NewPhasingStatus();
    ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingRelative, 10, status)), S_OK_);
    master->ok = false;
    master->error = Hr(0x98118F77u);
    EXPECT_EQ(s->Update(3 * kMs), Hr(0x98118F77u));
    EXPECT_EQ(status->PrimaryState(), kCommandDone);
    EXPECT_EQ(uint32_t(status->PrimaryErrorId()), 0x98118F77u);
    EXPECT_EQ(s->Current().status, -1);
    // A successful third update would have moved the 2 ms sample into Previous. After the failed
    // one, Previous still holds the 1 ms sample.
    EXPECT_EQ(s->Previous().time, kMs);
}

TEST(CamMasterSourceList, UpdateAllDropsExpiredSources) {
    CouplingRig rig;
    auto m = rig.NewMaster();
    auto keep = rig.Source(m, 3);
    { auto gone = rig.Source(m, 4); }
    // The source with id 4 is already destroyed, yet its entry still counts, as the list does not
    // keep sources alive. Find must treat such an entry as missing until UpdateAll drops it.
    EXPECT_EQ(rig.manager.Sources().Count(), 2u);
    EXPECT_FALSE(rig.manager.Sources().Find(4));
    EXPECT_FALSE(rig.manager.Sources().Find(0));
    EXPECT_EQ(rig.manager.Sources().UpdateAll(kMs), S_OK_);
    EXPECT_EQ(rig.manager.Sources().Count(), 1u);
    EXPECT_EQ(rig.manager.Sources().Find(3).Get(), keep.Get());
}

TEST(CamMasterSourceList, DestroyedSourceAbortsItsPhasing) {
    CouplingRig rig;
    auto status = NewPhasingStatus();
    {
        auto s = rig.Source(rig.NewMaster(), 3);
        s->Update(kMs);
        // Leaving the block releases the source while its phasing is running. The status outlives
        // it and would stay active for good if the destruction did not abort it.
        ASSERT_EQ(rig.manager.StartPhasing(Phasing(kPhasingRelative, 10, status)), S_OK_);
    }
    EXPECT_EQ(status->PrimaryState(), kCommandAborted);
}

}  // namespace
