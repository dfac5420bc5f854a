// Track activation by a reference object: the reference link as the
// proxy's axis and modulo provider, the target learning its space id, the
// manager restarted from the track's newest setpoint, and leaving the track.
#include <gtest/gtest.h>

#include <cstring>

#include "axis/host_nc_axis.h"
#include "axis/support/test_axis.h"
#include "axis/support/track_fixtures.h"
#include "legacy/axis/ca_group_fakes.h"
#include "legacy/axis/command_handlers.h"
#include "legacy/modes/mode_test_support.h"

namespace {

using namespace legacy_modes_test;

// Doubles as the track's object id and as the space id that the tests expect in selectedSpace, in
// the target and in the published setpoint.
constexpr uint32_t kTrackOid = 0x01010010;

// Keeps just the newest published state and its renew flag, so an assertion on last describes the
// latest publication and not the first one.
class RecordingHost final : public ICaGroupHost {
public:
    CaGroupParameters ReadParameters() override { return {}; }
    void PublishMember(int32_t, const TimedAxisState& s, bool renew) override {
        last = s;
        renewed = renew;
    }
    TimedAxisState last{};
    bool renewed = false;
};

class OneGroup final : public ICaGroupView {
public:
    bool IsGroupOperational() override { return true; }
    uint32_t GetGroupOid() override { return 1; }
};

// Learns the space id of the link (parameter 0x03080209).
class TargetObject final : public legacy_axis_test::StubServedObject {
public:
    // Takes nothing but the four-byte space id. The value is stored before the scripted answer is
    // returned, so written changes even when answer is a failure; a failing test must not read it
    // as proof that the link was made.
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        if (pid != kPidTargetSpaceId || length != 4) return kHrUnknownParameter;
        std::memcpy(&written, data, 4);
        return answer;
    }
    int32_t written = 0;
    HRESULT answer = S_OK_;
};

struct ReferenceTrackFixture : ::testing::Test {
    // The axis answers the component-object query with the track, which is how passing &axis to
    // the activation reaches the track. The manager and the history both start at position 30.0 at
    // kT0, the history entry in space 0, so a 30.0 seen later in the track's space was carried
    // over from here.
    ReferenceTrackFixture()
        : track(kTrackOid, {100.0, 200.0, 150.0}, 0.0, 1, true), axis(kTrackOid), manager(&proxy, &dynamics) {
        axis.Answer(kIidComponentObject, static_cast<IComponentObject*>(&track));
        membership.proxy = proxy;
        membership.host = &host;
        membership.group = &group;
        membership.joined = 1;
        membership.memberIndex = 0;
        manager.Init(At(30.0, kT0), &membership);
        proxy->UpdateState(history, {0.0, 0.0, 30.0, 0, kT0});
    }
    // The link is cleared in the body, while target, track and axis still exist; the members
    // themselves go only afterwards, in reverse order of declaration.
    ~ReferenceTrackFixture() override {
        membership.referenceLink = {};
        proxy->Release();
    }

    TargetObject target;  // outlives the links that hold it
    TestTrackObject track;
    TestAxis axis;
    RtSharedPtr<AxisRefProxy> proxy = NewProxy();
    FakeDynamics dynamics;
    RecordingHost host;
    OneGroup group;
    CaMembership membership;
    StateHistoryStore history;
    MotionModeManager manager;
};

TEST_F(ReferenceTrackFixture, TheTrackBecomesTheModuloProvider) {
    // Queued before the activation so that its status shows whether the manager was restarted: a
    // restart has to abort it.
    RtSharedPtr<ScriptedMode> queued = MakeSharedInPlace<ScriptedMode>(NewStatus());
    ASSERT_EQ(manager.Enqueue(queued, kBufferAborting), S_OK_);
    ASSERT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, &axis, {{}, &target}, 0.0), S_OK_);
    ASSERT_TRUE(proxy->moduloProvider);
    // The link is compared through a cast to each interface, because the two base-class pointers
    // of one object need not hold the same address.
    EXPECT_EQ(proxy->moduloProvider.Get(), static_cast<ICaModuloProvider*>(membership.referenceLink.Get()));
    EXPECT_EQ(proxy->axis.Get(), static_cast<PositionSpace*>(membership.referenceLink.Get()));
    EXPECT_EQ(proxy->selectedSpace, static_cast<int32_t>(kTrackOid));
    const CaModuloSettings m = proxy->moduloProvider->ModuloSettings();
    // The period is the sum of the track's segment lengths: 100 + 200 + 150 = 450.
    EXPECT_EQ(m.period, 450.0);
    EXPECT_TRUE(m.isModulo);
    EXPECT_EQ(target.written, static_cast<int32_t>(kTrackOid));
    // Republished and recorded in the track's space.
    EXPECT_TRUE(host.renewed);
    EXPECT_EQ(host.last.spaceId, static_cast<int32_t>(kTrackOid));
    EXPECT_EQ(host.last.position, 30.0);
    // The manager restarts from there: the queued mode aborted with code 1.
    EXPECT_EQ(queued->status->PrimaryState(), kCommandAborted);
    // The last argument of the activation is 0.0, so the position stays 30.0 and no start offset
    // remains.
    EXPECT_EQ(manager.LastSetpoint().position, 30.0);
    EXPECT_EQ(manager.StartOffset(), 0.0);

    // A second activation copies the link's space; then the axis leaves.
    ASSERT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, &axis, {}, 0.0), S_OK_);
    // A null axis means leaving the track: provider and link are emptied, and the setpoint is
    // published once more, now in space 0.
    ASSERT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, nullptr, {}, 0.0), S_OK_);
    EXPECT_FALSE(proxy->moduloProvider);
    EXPECT_FALSE(membership.referenceLink);
    EXPECT_EQ(proxy->selectedSpace, 0);
    EXPECT_EQ(host.last.spaceId, 0);
}

TEST_F(ReferenceTrackFixture, FailuresLeaveTheAxisAsItWas) {
    // A negative answer of the target comes back unchanged as the result of the activation, and
    // the proxy gets no provider.
    target.answer = Hr(0x98110703u);
    EXPECT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, &axis, {{}, &target}, 0.0),
              Hr(0x98110703u));
    EXPECT_FALSE(proxy->moduloProvider);
    // Positive answers are turned into an error by adding them to 0x98110000, so 7 becomes
    // 0x98110007. The id query below follows the same rule: 5 becomes 0x98110005.
    target.answer = 7;  // a positive answer above 1
    EXPECT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, &axis, {{}, &target}, 0.0),
              Hr(0x98110007u));
    // A track that gives no id binds nothing.
    axis.idResult = 5;
    EXPECT_EQ(ActivateReferenceTrack(*proxy, membership, history, manager, &axis, {}, 0.0), Hr(0x98110005u));
    axis.idResult = 0;
    // Without a recorded state there is no setpoint to restart from. Target and id are valid or
    // absent here, so the empty history alone causes this error.
    StateHistoryStore empty;
    EXPECT_EQ(ActivateReferenceTrack(*proxy, membership, empty, manager, &axis, {}, 0.0), Hr(0x98118F34u));
    EXPECT_FALSE(proxy->moduloProvider);
}

// Runs the activation through the command dispatcher, where the outcome is read from the record's
// status and not from a return value.
TEST_F(ReferenceTrackFixture, MCActivateTrackSubKindTwoEndsDone) {
    AxisEventStateMachine fsm;
    LegacyCommandContext c;
    c.proxy = proxy;
    c.membership = &membership;
    c.history = &history;
    c.manager = &manager;
    c.fsm = &fsm;
    AxisCommandRecord r{};
    r.kind = kAxisCommandObjectLink;
    r.status = NewStatus();
    r.trackKind = 2;
    r.trackObject = &axis;
    DispatchAxisCommand(c, r);
    EXPECT_EQ(r.status->PrimaryErrorId(), 0);
    EXPECT_EQ(r.status->PrimaryState(), kCommandDone);
    EXPECT_TRUE(proxy->moduloProvider);
    // Any other sub-kind.
    r.status = NewStatus();
    r.trackKind = 3;
    proxy->moduloProvider = {};
    DispatchAxisCommand(c, r);
    EXPECT_EQ(r.status->PrimaryErrorId(), static_cast<int32_t>(0x98118168u));
}

}  // namespace
