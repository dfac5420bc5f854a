/*
 * Runs AxisRefProxy against one real member and the fake linear providers, and checks what reaches
 * the member's input, the entry status and the state history. The fixture creates the member,
 * hands it to the proxy and clears the input's change flags, so a later Changed() reports only
 * what the test itself caused. From there the tests pass setpoints and settings through the proxy,
 * or attach providers and follow the space selection, conversions and periods that result. Attach
 * order matters, because a newly attached provider pushes the one before it into the previous
 * slot, which conversions can still use.
 */
#include "collision/axis/axis_ref_proxy.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "collision/axis/fake_providers.h"
#include "collision/axis/setpoint_filter.h"

namespace {

using namespace axis_proxy_test;

// Symmetric limits of 2, 4 and 20, tagged with the given space, which is the common space 0 by
// default.
CaDynamicLimits Limits(int32_t space = 0) { return {-2.0, 2.0, -4.0, 4.0, -20.0, 20.0, space}; }

// The member starts with a gap of 3.0 and its limits in space 0. The constructor ends with
// Settle(), so the writes made while creating the member do not count as changes. The test keeps
// its own handle m, which keeps the member alive while a test runs.
struct ProxyFixture : ::testing::Test {
    ProxyFixture() : m(CreateCollisionMember(3.0, Limits(), 0, 1'000'000)) {
        proxy.member = m;
        Settle();
    }
    // Takes the member's changes so that the next write shows.
    void Settle() {
        RtSpinLockGuard hold(m->input->lock);
        m->input->changed = 0;
    }
    // Reads the flags under the input's lock without clearing them, so a second call gives the
    // same answer until Settle() runs.
    bool Changed() {
        RtSpinLockGuard hold(m->input->lock);
        return m->input->changed != 0;
    }
    RtSharedPtr<CaMember> m;
    AxisRefProxy proxy;
};

TEST_F(ProxyFixture, GuardingLeavesInactiveAndGoneMembersAlone) {
    proxy.filter->correction = 0.5;
    proxy.filter->correctionSpaceId = 0;
    TaggedState s{0.2, 0.0, 1.0, 0};
    const TaggedState reference{0.0, 0.0, 0.9, 0};
    PublishMemberActive(*m, false);
    EXPECT_FALSE(proxy.ComputeGuardedSetpoint(reference, s, nullptr, kCaDirectionForward));
    EXPECT_EQ(s.position, 1.0);
    PublishMemberActive(*m, true);
    // The same call now takes effect: 1.0 plus the correction of 0.5 gives 1.5. The refused call
    // before it must have left both the setpoint and the correction as they were, or this sum
    // would differ.
    EXPECT_TRUE(proxy.ComputeGuardedSetpoint(reference, s, nullptr, kCaDirectionForward));
    EXPECT_DOUBLE_EQ(s.position, 1.5);
    // Gone: nothing at all.
    AxisRefProxy orphan;
    {
        // brief is the only owning handle and ends with this block. The assignment to
        // orphan.member does not keep the member alive, so the proxy is left referring to a member
        // that is gone.
        RtSharedPtr<CaMember> brief = CreateCollisionMember(3.0, Limits(), 0, 1);
        orphan.member = brief;
    }
    orphan.filter->correction = 0.5;
    TaggedState t{0.2, 0.0, 1.0, 0};
    EXPECT_FALSE(orphan.ComputeGuardedSetpoint(reference, t, nullptr, kCaDirectionForward));
    EXPECT_EQ(t.position, 1.0);
}

TEST_F(ProxyFixture, LimitsArePublishedOnlyWhenTheyChange) {
    TaggedState s{0.0, 0.0, 1.0, 0};
    const CaDynamicLimits same = Limits();
    // These limits equal the ones the member was created with, so the proxy must find no
    // difference and leave the change flags at 0.
    proxy.ComputeGuardedSetpoint(s, s, &same, kCaDirectionNone);
    EXPECT_FALSE(Changed());
    const CaDynamicLimits wider{-3.0, 3.0, -4.0, 4.0, -20.0, 20.0, 0};
    proxy.ComputeGuardedSetpoint(s, s, &wider, kCaDirectionNone);
    EXPECT_TRUE(Changed());
    EXPECT_EQ(m->input->config.limits.velocityMax, 3.0);
}

TEST_F(ProxyFixture, HeldShortWhileGuardingForwardOnlyGuardsBothWays) {
    PublishMemberState(*m, 3);
    // Free range 0 to 10 with the member standing at 10, that is, on its upper limit. The limits
    // count only while engaged is set.
    proxy.filter->freeLimitsSlot->limits = {0.0, 10.0, 10.0, 0, 0};
    proxy.filter->freeLimitsSlot->engaged = 1;
    TaggedState s{0.3, 0.0, 10.2, 0};
    // The setpoint asks for 10.2 and is put back to 10.0, short of what was commanded. That
    // shortfall is what turns state code 3 into 2.
    EXPECT_TRUE(proxy.ComputeGuardedSetpoint({0.0, 0.0, 10.0, 0}, s, nullptr, kCaDirectionForward));
    EXPECT_EQ(s.position, 10.0);
    EXPECT_EQ(m->input->stateCode, 2);
    // Held where it was asked to be (not short of it): the code stays.
    PublishMemberState(*m, 3);
    // The member still stands on the limit of 10, so this forward setpoint is held as well and the
    // call returns true. It stays at the requested 9.9, though, so there is no shortfall and code
    // 3 survives.
    TaggedState at{0.3, 0.0, 9.9, 0};
    EXPECT_TRUE(proxy.ComputeGuardedSetpoint({0.0, 0.0, 9.8, 0}, at, nullptr, kCaDirectionForward));
    EXPECT_EQ(m->input->stateCode, 3);
}

TEST_F(ProxyFixture, MemberSettingsInOrder) {
    CaMemberSettings s;
    s.hasGap = true;
    s.gap = 4.5;
    s.hasGapModeRequest = true;
    s.gapModeRequest = 1;
    s.hasStateRequest = true;
    s.stateRequest = 7;
    // The call is not all or nothing: settings are applied in order, and a refusal leaves the
    // earlier ones in place. The second argument is the space in which the gap is given.
    EXPECT_EQ(proxy.JoinCollisionMember(s, 5), Hr(0x98118181u));
    // Gap and mode were written before the state request was refused.
    EXPECT_EQ(m->input->config.gap, 4.5);
    EXPECT_EQ(m->input->config.gapSpaceId, 5);
    EXPECT_EQ(m->input->config.gapMode.GetKind(), kGapKindFast1D);
    // State request 0 ends as state code 3 and request 1, further down, as code 2. The request
    // numbers are not the codes the member stores.
    s.stateRequest = 0;
    EXPECT_EQ(proxy.JoinCollisionMember(s, 5), S_OK_);
    EXPECT_EQ(m->input->stateCode, 3);
    s.stateRequest = 1;
    s.gapModeRequest = 0;
    EXPECT_EQ(proxy.JoinCollisionMember(s, 5), S_OK_);
    EXPECT_EQ(m->input->stateCode, 2);
    EXPECT_EQ(m->input->config.gapMode.GetKind(), kGapKindStandard1D);
    // Fast1D already held: nothing is written.
    s = {};
    s.hasGapModeRequest = true;
    s.gapModeRequest = 1;
    // This call moves the member from Standard1D to Fast1D and so sets the change flags. Settle()
    // clears them, and the identical second call must then leave them clear.
    proxy.JoinCollisionMember(s, 0);
    Settle();
    proxy.JoinCollisionMember(s, 0);
    EXPECT_FALSE(Changed());
    // A gone member takes only a deactivation.
    AxisRefProxy orphan;
    CaMemberSettings off;
    off.hasActive = true;
    off.activeValue = false;
    // The gap comes along with the deactivation and does not turn the result into an error,
    // although there is no member left to take it.
    off.hasGap = true;
    EXPECT_EQ(orphan.JoinCollisionMember(off, 0), S_OK_);
    off.activeValue = true;
    EXPECT_EQ(orphan.JoinCollisionMember(off, 0), Hr(0x98118181u));
    EXPECT_EQ(orphan.JoinCollisionMember({}, 0), Hr(0x98118181u));
}

TEST_F(ProxyFixture, RepublishingRestartsTheInputInTheModuloSpace) {
    // Own space 6 with the same scale and origin as space 0, secondary space 8, period 360.
    RtSharedPtr<FakeModulo> modulo = MakeShared<FakeModulo>(6, 1.0, 0.0, 8, 360.0);
    proxy.AttachModuloProvider(modulo);
    proxy.filter->correction = 0.25;
    proxy.filter->correctionSpaceId = 3;
    proxy.filter->freeLimitsSlot->engaged = 1;
    // Everything tied to the old space is reset: the correction and its space go to 0 and the free
    // limits are disengaged, so the filter cannot apply values from before the switch. Limits and
    // gap are then published again under space 6.
    proxy.RepublishMember();
    EXPECT_EQ(proxy.filter->correction, 0.0);
    EXPECT_EQ(proxy.filter->correctionSpaceId, 0u);
    EXPECT_EQ(proxy.filter->freeLimitsSlot->engaged, 0);
    EXPECT_EQ(m->input->config.limits.spaceId, 6);
    EXPECT_EQ(m->input->config.limits.velocityMax, 2.0);  // re-tagged, not converted
    EXPECT_EQ(m->input->config.gap, 3.0);
    EXPECT_EQ(m->input->config.gapSpaceId, 6);
    // Attaching selected the modulo space; leaving it republishes in 0.
    EXPECT_EQ(proxy.selectedSpace, 6);
    proxy.Detach();
    EXPECT_EQ(proxy.selectedSpace, 0);
    EXPECT_EQ(m->input->config.gapSpaceId, 0);
}

TEST_F(ProxyFixture, ConversionsFallBackToThePreviousProviders) {
    // The maps used below: space 6 is 2 * common + 1 and space 4 is 0.5 * common. Position 3 in
    // space 0 is therefore 7 in space 6 and 1.5 in space 4.
    RtSharedPtr<FakeModulo> first = MakeShared<FakeModulo>(6, 2.0, 1.0, 8, 360.0);
    RtSharedPtr<FakeAxis> second = MakeShared<FakeAxis>(4, 0.5, 0.0);
    proxy.AttachModuloProvider(first);
    const CaSpaceConversion into = proxy.ConvertToSpace({1.0, 0.5, 3.0, 0}, 6);
    ASSERT_EQ(into.result, S_OK_);
    EXPECT_EQ(into.state.position, 7.0);
    EXPECT_EQ(into.state.velocity, 2.0);
    EXPECT_EQ(into.state.spaceId, 6);
    // The secondary conversion reaches a space the provider is not.
    const CaSpaceConversion secondary = proxy.ConvertToSpace({0.0, 0.0, 3.0, 0}, 8);
    ASSERT_EQ(secondary.result, S_OK_);
    EXPECT_EQ(secondary.state.position, 103.0);
    first->secondary = false;
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 0}, 8).result, kHrSpaceUnknown);
    first->secondary = true;

    // Attaching the plain axis moves the modulo provider into both previous slots, as axis and as
    // modulo provider, and leaves the current modulo slot empty.
    proxy.AttachAxis(second);
    EXPECT_EQ(proxy.previousAxis.Get(), static_cast<PositionSpace*>(first.Get()));
    EXPECT_EQ(proxy.previousModuloProvider.Get(), first.Get());
    EXPECT_FALSE(proxy.moduloProvider);
    // A value of the space just left still converts, through the previous one.
    const CaSpaceConversion back = proxy.ConvertToSpace({2.0, 0.0, 7.0, 6}, 0);
    ASSERT_EQ(back.result, S_OK_);
    EXPECT_EQ(back.state.position, 3.0);
    EXPECT_EQ(back.state.velocity, 1.0);
    // From the old space into the new one, through the common space.
    const CaSpaceConversion across = proxy.ConvertToSpace({2.0, 0.0, 7.0, 6}, 4);
    ASSERT_EQ(across.result, S_OK_);
    EXPECT_EQ(across.state.position, 1.5);
    EXPECT_EQ(across.state.spaceId, 4);
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 0}, 6).state.position, 7.0);
    // Secondary only through a provider that is its own modulo provider.
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 0}, 8).state.position, 103.0);
    // Nothing knows the space: the last provider's code.
    second->failing = true;
    first->failing = true;
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 4}, 0).result, kHrSpaceNotBound);
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 0}, 4).result, kHrSpaceUnknown);
    // The same space touches no provider.
    const int calls = first->calls + second->calls;
    // Succeeds although both fakes are still set to fail, and the unchanged call counters show
    // that neither was asked.
    EXPECT_EQ(proxy.ConvertToSpace({0.0, 0.0, 3.0, 4}, 4).result, S_OK_);
    EXPECT_EQ(first->calls + second->calls, calls);
}

TEST_F(ProxyFixture, SpacesAndPeriods) {
    const CaSpacePeriod zero = proxy.FindSpacePeriod(0);
    EXPECT_EQ(zero.result, S_OK_);
    EXPECT_EQ(zero.period, 0u);
    EXPECT_EQ(proxy.FindSpacePeriod(6).result, Hr(0x98118148u));
    EXPECT_EQ(proxy.SelectSpace(0), S_OK_);
    EXPECT_EQ(proxy.SelectSpace(6), kHrSpaceUnknown);
    RtSharedPtr<FakeModulo> modulo = MakeShared<FakeModulo>(6, 1.0, 0.0, 8, 360.0);
    proxy.AttachModuloProvider(modulo);
    // The period travels as the bit pattern of a double in an unsigned integer, so it must be
    // bit-cast and not converted. Space 0 without a period compares equal to 0u because 0.0 has
    // all bits clear.
    EXPECT_EQ(std::bit_cast<double>(proxy.FindSpacePeriod(6).period), 360.0);
    // A refused selection leaves the current one alone, so space 6 stays selected.
    EXPECT_EQ(proxy.SelectSpace(5), kHrSpaceUnknown);
    EXPECT_EQ(proxy.selectedSpace, 6);
    // The fake still reports 360 as its period. With isModulo off, a refresh must record 0 for the
    // space instead of that number.
    modulo->isModulo = false;
    proxy.RefreshSpacePeriod();
    EXPECT_EQ(std::bit_cast<double>(proxy.FindSpacePeriod(6).period), 0.0);
    // A length provider converts the common period.
    proxy.StorePeriod(0, 100.0);
    RtSharedPtr<FakeLength> length = MakeShared<FakeLength>(9, 2.0, 0.0);
    proxy.AttachLengthProvider(length);
    // The common period of 100 stored above, scaled by the provider's factor of 2.
    EXPECT_EQ(std::bit_cast<double>(proxy.FindSpacePeriod(9).period), 200.0);
    length->lengthFails = true;
    // A successful conversion would now give 100. The failed one must keep the old 200 and not
    // store a value that was never written.
    proxy.StorePeriod(0, 50.0);
    proxy.RefreshSpacePeriod();
    EXPECT_EQ(std::bit_cast<double>(proxy.FindSpacePeriod(9).period), 200.0);  // kept
}

TEST_F(ProxyFixture, StatesGoIntoTheHistoryOfBothSpaces) {
    StateHistoryStore history;
    RtSharedPtr<FakeAxis> axis = MakeShared<FakeAxis>(4, 2.0, 1.0);
    proxy.AttachAxis(axis);
    // The fields are velocity, acceleration, position, space and time. The axis map 2 * common + 1
    // gives position 7 and velocity 1 in space 4, and both entries come from this one call.
    proxy.UpdateState(history, {0.5, 0.0, 3.0, 0, 1000});
    TimedAxisState own{}, common{};
    ASSERT_TRUE(history.Latest(4, own));
    EXPECT_EQ(own.position, 7.0);
    EXPECT_EQ(own.velocity, 1.0);
    EXPECT_EQ(own.time, 1000);
    ASSERT_TRUE(history.Latest(0, common));
    EXPECT_EQ(common.position, 3.0);
    // The axis cannot convert: space 0 only.
    axis->failing = true;
    // The failed conversion must not cost the common entry: space 0 still advances to time 2000.
    proxy.UpdateState(history, {0.5, 0.0, 3.5, 0, 2000});
    ASSERT_TRUE(history.Latest(0, common));
    EXPECT_EQ(common.time, 2000);
    EXPECT_EQ(history.Own().Count(), 2u);
}

TEST_F(ProxyFixture, ReleaseDropsEverything) {
    RtSharedPtr<FakeModulo> modulo = MakeShared<FakeModulo>(6, 1.0, 0.0, 8, 360.0);
    proxy.AttachModuloProvider(modulo);
    proxy.Release();
    EXPECT_FALSE(proxy.axis);
    EXPECT_FALSE(proxy.previousAxis);
    EXPECT_FALSE(proxy.previousModuloProvider);
    EXPECT_FALSE(proxy.filter);
    EXPECT_FALSE(proxy.LockMember());
    // Only the local handle is left. The count would be higher if the proxy still held the
    // provider in any current or previous slot.
    EXPECT_EQ(modulo.UseCount(), 1u);
}

}  // namespace
