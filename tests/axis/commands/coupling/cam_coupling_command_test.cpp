/*
 * Drives a cam coupling command directly, with no dispatcher or executor around it. Requests enter
 * through the command's manager and wait there as activations; Start comes next, and Evaluate,
 * called with rising times in nanoseconds, turns them into couplings and sums their cams into one
 * setpoint. The tests read the outcome from three places that have to agree: the returned
 * setpoint, the query and the status object of the request. A scripted master supplies position
 * and velocity, so the expected slave values can be computed by hand.
 */
#include "axis/commands/coupling/cam_coupling_command.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "axis/coupling/coupling_fixtures.h"
#include "ortelia/ortelia.h"
#include "runtime/util/no_value.h"

namespace {

constexpr int64_t kMs = 1000000;

// Compares bit patterns, because a NaN is unequal even to itself and == could not recognise a
// marker of that kind.
bool IsNoValue(double x) { return std::bit_cast<uint64_t>(x) == std::bit_cast<uint64_t>(kNoValueMarker); }

// Members are destroyed in reverse order, so the command goes first, while the pool and logger it
// was made with still exist.
struct CamCommandRig {
    CapturingLogger logger;
    CommandPool pool;
    RtSharedPtr<ScriptedMaster> master = MakeSharedInPlace<ScriptedMaster>();
    RtSharedPtr<CamCouplingCommand> command;

    // The command gets a local status of its own, separate from the statuses that the tests attach
    // to single couplings.
    CamCommandRig() {
        StatusRef s;
        s.status = MakeLocalCommandStatus();
        command = MakeCamCouplingCommand(pool, &logger, s);
    }

    CamCouplingRequest Request(PolyCamTable& table, uint32_t camId, RtSharedPtr<CommandStatus> status,
                               const CamScalingData& scaling = CamScalingData{}) {
        CamCouplingRequest r;
        r.master = RtSharedPtr<AxisObject>(master);
        r.masterId = 7;
        r.data.activationMode = kCamImmediate;
        r.data.status = std::move(status);
        r.data.camTable = CamObjectInput{&table, camId};
        r.data.scaling = scaling;
        return r;
    }
    // Only queues the coupling: its status reads ready until an Evaluate call activates it.
    HRESULT CamIn(PolyCamTable& table, uint32_t camId, RtSharedPtr<CommandStatus> status,
                  const CamScalingData& scaling = CamScalingData{}) {
        return command->Manager().AddCamIn(Request(table, camId, std::move(status), scaling), CouplingResult{});
    }
    HRESULT CamAdd(PolyCamTable& table, uint32_t camId, RtSharedPtr<CommandStatus> status) {
        return command->Manager().AddCamAdd(Request(table, camId, std::move(status)), CouplingResult{});
    }
};

// y = 1 + 0.5 x + 0.02 x^2 - 0.001 x^3 on [-100, 100].
constexpr std::array<double, 4> kCubic{1.0, 0.5, 0.02, -0.001};
// Horner form. At x = 4: ((-0.004 + 0.02) * 4 + 0.5) * 4 + 1 = 3.256.
double CubicY(double x) { return ((kCubic[3] * x + kCubic[2]) * x + kCubic[1]) * x + kCubic[0]; }
// The derivative of the same cubic. At x = 4: (-0.012 + 0.04) * 4 + 0.5 = 0.612.
double CubicDy(double x) { return (3 * kCubic[3] * x + 2 * kCubic[2]) * x + kCubic[1]; }

TEST(CamCouplingCommandCycle, SetpointAndReadOutFollowTheCamTable) {
    // The tables outlive the couplings that hold them.
    PolyCamTable table(-100, 100, false, kCubic);
    CamCommandRig rig;
    // The master starts at x = (4 - 2) / 0.5 = 4, where the slave belongs at 10 + 2 * 3.256 =
    // 16.512. After 50 cycles x is 4.3, still well inside the table.
    rig.master->p0 = 4.0;
    rig.master->v0 = 3.0;
    RtSharedPtr<CommandStatus> status = NewCouplingStatus();
    // Master: x = (p - 2) / 0.5; slave: 10 + 2 y(x).
    ASSERT_EQ(rig.CamIn(table, 0x44, status, Scaling(1, 2.0, 0.5, 1, 10.0, 2.0)), S_OK_);
    EXPECT_EQ(status->PrimaryState(), kCommandReady);
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    EXPECT_EQ(rig.command->GetKind(), kKindSynchronised);
    const DynamicLimits l = rig.command->GetDynamicLimits();
    // The expected pattern is a NaN, so comparing the doubles themselves would fail even when they
    // match.
    EXPECT_EQ(std::bit_cast<uint64_t>(l.jerk), 0x7FF80000FFFFFFFFull);
    const CamCouplingQuery& q = *rig.command->Query();
    // Start alone activates nothing; the request still counts as an activation here and becomes a
    // coupling in the first cycle.
    EXPECT_EQ(q.GetActivationCount(), 1u);
    for (int k = 1; k <= 50; ++k) {
        const int64_t t = k * kMs;
        const AxisSetpointResult r = rig.command->Evaluate(t);
        ASSERT_TRUE(r.ok) << k;
        EXPECT_FALSE(r.finished);
        const double mp = 4.0 + 3.0 * double(t) / 1e9;
        const double x = (mp - 2.0) / 0.5;
        EXPECT_NEAR(r.setpoint.values[2], 10.0 + 2.0 * CubicY(x), 1e-12);
        // Chain rule: slave scaling times the cam's slope times the master velocity over the
        // master scaling. At x = 4 that is 2 * 0.612 * 3 / 0.5 = 7.344.
        EXPECT_NEAR(r.setpoint.values[0], 2.0 * CubicDy(x) * 3.0 / 0.5, 1e-12);
        const CamCouplingInfo info = q.GetCouplingInfo(0x44);
        EXPECT_EQ(info.masterId, 7);
        EXPECT_EQ(info.camId, 0x44);
        EXPECT_NEAR(info.masterPosition, mp, 1e-12);
        EXPECT_NEAR(info.masterCoordinate, x, 1e-12);
        EXPECT_EQ(info.masterOffset, 2.0);
        EXPECT_EQ(info.masterScaling, 0.5);
        EXPECT_NEAR(info.slavePosition, 10.0 + 2.0 * CubicY(x), 1e-12);
        EXPECT_NEAR(info.slaveCoordinate, CubicY(x), 1e-12);
    }
    EXPECT_EQ(q.GetCouplingCount(), 1u);
    EXPECT_EQ(q.GetActivationCount(), 0u);
    EXPECT_TRUE(q.HasCoupling(0x44));
    EXPECT_FALSE(q.HasCoupling(0x45));
    // An unknown id gives an empty record, not an error, so callers have to look at the record or
    // ask HasCoupling first.
    EXPECT_EQ(q.GetCouplingInfo(0x45).camId, 0);
    EXPECT_EQ(rig.command->OnSetpointModified(std::nullopt), S_OK_);
    // A cam coupling follows its master and can't continue from a setpoint imposed from outside,
    // so a replacement state is refused while an empty one is accepted.
    EXPECT_EQ(rig.command->OnSetpointModified(AxisState5{}), Hr(0x98118F73u));
}

TEST(CamCouplingCommandCycle, SameTimeRunsTheManagerOnce) {
    PolyCamTable table = MakeIdentityTable(false);
    CamCommandRig rig;
    rig.master->v0 = 1.0;
    ASSERT_EQ(rig.CamIn(table, 1, NewCouplingStatus()), S_OK_);
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    ASSERT_TRUE(rig.command->Evaluate(kMs).ok);
    // Taken after the first Evaluate, so that queries made by Start and by that cycle don't count.
    const int queries = rig.master->queries;
    const AxisSetpointResult again = rig.command->Evaluate(kMs);
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(rig.master->queries, queries);
    ASSERT_TRUE(rig.command->Evaluate(2 * kMs).ok);
    // A later time has to read the master again. This also shows that the counter reacts, without
    // which the equality above would prove nothing.
    EXPECT_GT(rig.master->queries, queries);
}

TEST(CamCouplingCommandCycle, RemovingTheOnlyCouplingEndsItAtTheLastSum) {
    PolyCamTable table = MakeIdentityTable(false);
    CamCommandRig rig;
    rig.master->p0 = 2.0;
    rig.master->v0 = 2.0;
    ASSERT_EQ(rig.CamIn(table, 1, NewCouplingStatus()), S_OK_);
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    AxisSetpointResult r;
    for (int k = 1; k <= 5; ++k) r = rig.command->Evaluate(k * kMs);
    ASSERT_TRUE(r.ok);
    const double last = r.setpoint.values[2];
    CamCouplingManager& m = rig.command->Manager();
    CamCommandData remove;
    remove.status = NewCouplingStatus();
    remove.camTable = CamObjectInput{&table, 1};
    // Removal takes two steps, a check and the admission of its result. The coupling stays until
    // the next Evaluate carries the removal out.
    ASSERT_EQ(m.Admit(m.CheckCamRemove(remove), remove.status.Get()), S_OK_);
    const AxisSetpointResult end = rig.command->Evaluate(6 * kMs);
    ASSERT_TRUE(end.ok);
    EXPECT_TRUE(end.finished);
    // The final setpoint is at rest: velocity and acceleration are zero although the master still
    // moves, and only the position is kept.
    EXPECT_EQ(end.setpoint.values[0], 0.0);
    EXPECT_EQ(end.setpoint.values[1], 0.0);
    // At the manager's sum: where the removed cam had the slave.
    EXPECT_EQ(end.setpoint.values[2], m.Summed().position);
    // At 2 units/s the master covers 0.002 in one cycle, so the end position may lie that far from
    // the setpoint of the cycle before.
    EXPECT_NEAR(end.setpoint.values[2], last, 2.0 * 1e-3 + 1e-12);
    EXPECT_EQ(end.setpoint.time, 6 * kMs);
}

TEST(CamCouplingQueryRead, InfosFillEmptyRecordsAndIdZeroIsNeverACoupling) {
    PolyCamTable a = MakeIdentityTable(false), b = MakeIdentityTable(false);
    CamCommandRig rig;
    rig.master->v0 = 1.0;
    // Cam id 0 is accepted and the coupling runs, but empty records carry the same id. It is
    // therefore counted and listed below, while HasCoupling(0) stays false.
    ASSERT_EQ(rig.CamIn(a, 0, NewCouplingStatus()), S_OK_);
    ASSERT_EQ(rig.CamAdd(b, 9, NewCouplingStatus()), S_OK_);
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    const CamCouplingQuery& q = *rig.command->Query();
    // Pending: described in submission order, the rest empty.
    CamActivationInfo pending[3];
    // The return value is the number of records filled, not the size of the array.
    EXPECT_EQ(q.GetActivationInfos(pending, 3), 2u);
    EXPECT_EQ(pending[0].kind, uint32_t(kCamActivationIn));
    EXPECT_EQ(pending[1].kind, uint32_t(kCamActivationAdd));
    EXPECT_EQ(pending[1].camId, 9u);
    EXPECT_EQ(pending[2].kind, 0u);
    // The neutral scaling is 1, not 0, so an unused record still describes a usable scaling.
    EXPECT_EQ(pending[2].scaling.masterScaling, 1.0);
    EXPECT_EQ(pending[2].scaling.slaveScaling, 1.0);
    EXPECT_TRUE(IsNoValue(pending[2].position));
    ASSERT_TRUE(rig.command->Evaluate(kMs).ok);
    ASSERT_EQ(q.GetCouplingCount(), 2u);
    EXPECT_FALSE(q.HasCoupling(0));
    EXPECT_TRUE(q.HasCoupling(9));
    CamCouplingInfo infos[4];
    EXPECT_EQ(q.GetCouplingInfos(infos, 4), 2u);
    EXPECT_EQ(infos[0].camId, 0);
    EXPECT_EQ(infos[1].camId, 9);
    EXPECT_EQ(infos[1].masterId, 7);
    for (int i = 2; i < 4; ++i) {
        // With cam id 0 in use, camId can't tell an unused record from a real one; the master id
        // and the marker values can.
        EXPECT_EQ(infos[i].masterId, 0);
        EXPECT_EQ(infos[i].camId, 0);
        EXPECT_TRUE(IsNoValue(infos[i].masterPosition));
        EXPECT_TRUE(IsNoValue(infos[i].slaveScaling));
    }
    // Two couplings run, but the array size limits what is written and returned.
    EXPECT_EQ(q.GetCouplingInfos(infos, 1), 1u);
}

TEST(CamCouplingCommandCycle, AbortEndsEveryCouplingAndActivation) {
    PolyCamTable a = MakeIdentityTable(false), b = MakeIdentityTable(false);
    CamCommandRig rig;
    RtSharedPtr<CommandStatus> first = NewCouplingStatus(), second = NewCouplingStatus();
    ASSERT_EQ(rig.CamIn(a, 1, first), S_OK_);
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    ASSERT_TRUE(rig.command->Evaluate(kMs).ok);
    CamCouplingRequest later = rig.Request(b, 2, second);
    // No cycle follows this request, so it is still waiting when Abort comes. One running coupling
    // and one pending activation are thus both covered.
    later.data.activationMode = kCamAtMasterPosition;
    later.data.activationPosition = 1e6;
    ASSERT_EQ(rig.command->Manager().AddCamAdd(later, CouplingResult{}), S_OK_);
    rig.command->Abort(0);
    EXPECT_EQ(first->PrimaryState(), kCommandAborted);
    EXPECT_EQ(second->PrimaryState(), kCommandAborted);
}

TEST(CamCouplingCommandCycle, NoAllocationWithTenCouplingsAndTenPending) {
    std::vector<std::unique_ptr<PolyCamTable>> tables;
    // Held by pointer, so the addresses given to the requests stay valid while the vector grows.
    // The vector is declared before the rig and so outlives it.
    for (uint32_t i = 0; i < 20; ++i) tables.push_back(std::make_unique<PolyCamTable>(-1e6, 1e6, false, kCubic));
    CamCommandRig rig;
    rig.master->v0 = 1.0;
    std::vector<RtSharedPtr<CommandStatus>> statuses;
    for (uint32_t i = 0; i < 10; ++i) {
        statuses.push_back(NewCouplingStatus());
        ASSERT_EQ(rig.CamAdd(*tables[i], 100 + i, statuses.back()), S_OK_);
    }
    ASSERT_EQ(rig.command->Start(AxisState5{0, 0, 0, 0, 0}, {}), S_OK_);
    ASSERT_TRUE(rig.command->Evaluate(kMs).ok);
    for (uint32_t i = 10; i < 20; ++i) {
        statuses.push_back(NewCouplingStatus());
        CamCouplingRequest r = rig.Request(*tables[i], 100 + i, statuses.back());
        r.data.activationMode = kCamAtMasterPosition;
        // At 1 unit/s the master covers about half a unit during the test, so these ten stay
        // pending and are examined in every cycle.
        r.data.activationPosition = 1e5;
        r.data.referenceObject = CamObjectInput{tables[0].get(), 100};
        ASSERT_EQ(rig.command->Manager().AddCamAdd(r, CouplingResult{}), S_OK_);
    }
    // Read only after all requests are in, because setting them up may allocate. From here on the
    // cycles alone must leave the counter unchanged.
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int k = 2; k < 500; ++k) ASSERT_TRUE(rig.command->Evaluate(k * kMs).ok);
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    // Confirms that the measured cycles really carried the full load: ten running couplings and
    // ten that never activated.
    EXPECT_EQ(rig.command->Query()->GetCouplingCount(), 10u);
    EXPECT_EQ(rig.command->Query()->GetActivationCount(), 10u);
}

}  // namespace
