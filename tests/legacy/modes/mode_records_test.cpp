// The rules every mode shares: start-offset rounding, the command status a
// mode reports into, maximum markers, the live gap value, limit boxes, the
// forwarding status and the watch conditions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "legacy/modes/mode_test_support.h"

namespace {

using namespace legacy_modes_test;

// The ties decide this test: offsets of 0.5, 2.5 and -2.5 ns must give 1, 3 and -3, where
// truncation and rounding to even would both give 0, 2 and -2.
TEST(ModeRecords, StartOffsetRoundsHalvesAwayFromZero) {
    const struct {
        double offset;
        int64_t ns;
    } cases[] = {{0.4e-9, 0}, {0.5e-9, 1}, {2.5e-9, 3}, {-0.5e-9, -1}, {-2.5e-9, -3}, {0.0, 0}, {1.5e-3, 1'500'000}};
    for (const auto& c : cases) {
        EXPECT_EQ(StartInstantNs(kT0, c.offset), kT0 + c.ns) << c.offset;
        // The mode's own start instant follows the same rule.
        ScriptedMode m(RtSharedPtr<CommandStatus>{});
        // The offset is in seconds and counts from the time stamp of the start state, so 2.5e-9 on
        // a state at kT0 starts the mode at kT0 + 3.
        ASSERT_EQ(m.Activate({At(0.0, kT0), c.offset}), S_OK_);
        EXPECT_EQ(m.StartInstant(), kT0 + c.ns);
    }
    // Neither value has an int64_t counterpart and a bare cast would be undefined, so NaN counts
    // as no offset and a huge offset saturates.
    EXPECT_EQ(OffsetToNs(NAN), 0);
    EXPECT_EQ(OffsetToNs(1e300), INT64_MAX);
}

TEST(ModeRecords, ModeReportsIntoItsCommandStatus) {
    // Abort(0) and Abort(1) end as Aborted, a negative code as Done with it.
    for (int32_t code : {0, 1, static_cast<int32_t>(0x98118190u)}) {
        RtSharedPtr<CommandStatus> s = NewStatus();
        ScriptedMode m(s);
        EXPECT_EQ(s->PrimaryState(), kCommandReady);
        m.Activate({At(0.0, kT0), 0.0});
        EXPECT_EQ(s->PrimaryState(), kCommandActive);
        m.Abort(code);
        EXPECT_EQ(s->PrimaryState(), code < 0 ? kCommandDone : kCommandAborted) << code;
        // Only a negative code is kept as the error; Abort(1) reads back as 0, just like Abort(0).
        EXPECT_EQ(s->PrimaryErrorId(), code < 0 ? code : 0);
    }
    // A failed activation ends the command with its error; Done stays Done.
    RtSharedPtr<CommandStatus> s = NewStatus();
    ScriptedMode m(s);
    m.activation = Hr(0x98118182u);
    EXPECT_EQ(m.Activate({At(0.0, kT0), 0.0}), Hr(0x98118182u));
    EXPECT_EQ(s->PrimaryState(), kCommandDone);
    m.Abort(1);
    EXPECT_EQ(s->PrimaryState(), kCommandDone);
    // An evaluation that ends sets Done in the same call.
    RtSharedPtr<CommandStatus> e = NewStatus();
    ScriptedMode ending(e);
    // The default script keeps running, so it is replaced by one that ends at its first
    // evaluation, one cycle after the start.
    ending.script = [](int64_t t) { return ModeEvaluation::Ended(At(1.0, t), 0.0); };
    ending.Activate({At(0.0, kT0), 0.0});
    EXPECT_TRUE(ending.Evaluate(kT0 + kCycle).IsEnded());
    EXPECT_EQ(e->PrimaryState(), kCommandDone);
    EXPECT_EQ(e->PrimaryErrorId(), 0);
    // Without a status nothing is touched.
    ScriptedMode bare(RtSharedPtr<CommandStatus>{});
    // These calls pass by returning at all: each must cope with the empty status pointer.
    // ScriptedMode does not override SyncSetpoint, so the refusal below is the base class's
    // answer.
    bare.Activate({At(0.0, kT0), 0.0});
    bare.Abort(-5);
    EXPECT_EQ(bare.SyncSetpoint(At(0.0, kT0)), kHrModeSyncNotSupported);
}

TEST(ModeRecords, MaximumMarkers) {
    const double nan = std::bit_cast<double>(0x7FF8000000000001ull);
    const struct {
        double value;
        double expected;
    } cases[] = {{1e303, 2.5},
                 {-1e303, -2.5},
                 {kMaximumMarker, 2.5},
                 {std::bit_cast<double>(0x7FF80000FFFFFFFEull), -2.5},
                 {3.0, 3.0},
                 {INFINITY, INFINITY},
                 {1e302, 1e302}};
    // The limit for finite values lies above 1e302 and no higher than 1e303. The sign of a marker
    // is kept, so -1e303 becomes -2.5, while infinity is an ordinary value and passes through.
    for (const auto& c : cases) EXPECT_EQ(ResolveMaximumMarker(c.value, 2.5), c.expected) << c.value;
    // NaN never compares equal to itself, so the bits are compared. One NaN pattern in the table
    // resolves to -2.5, but this one differs in its payload and must come back untouched.
    EXPECT_EQ(std::bit_cast<uint64_t>(ResolveMaximumMarker(nan, 2.5)), std::bit_cast<uint64_t>(nan));
    EXPECT_EQ(std::bit_cast<uint64_t>(ResolveMaximumMarker(kDefaultMarker, 2.5)), kDefaultBits);
}

// Answers 7.5, which no scripted reading uses, so a 7.5 from the signal can only have come from
// here.
class FixedFallback final : public IValueFallback {
public:
    RtOptional<double> Read() override {
        RtOptional<double> v;
        v.Emplace(7.5);
        return v;
    }
};

TEST(ModeRecords, ValueSignalAnswersChangesAndFallsBack) {
    SignalReading next{2.0, true};
    bool nothingNew = false;
    ValueSignal s;
    // Both callbacks capture by reference, so assigning next or nothingNew steers the signal
    // without binding it again.
    s.reader.unchanged = [&] { return nothingNew; };
    s.reader.read = [&] { return next; };
    s.fallback = MakeSharedInPlace<FixedFallback>();
    EXPECT_EQ(s.ReadChange().Value(), 2.0);
    EXPECT_FALSE(s.ReadChange().Engaged());  // unchanged value
    next = {kDefaultMarker, true};
    EXPECT_EQ(s.ReadChange().Value(), 7.5);
    next = {1e300, true};
    // The previous answer was 7.5 as well, yet this one is delivered: a change is judged by the
    // reading, not by the value it resolves to.
    EXPECT_EQ(s.ReadChange().Value(), 7.5);
    next = {INFINITY, true};
    EXPECT_EQ(s.ReadChange().Value(), INFINITY);
    next = {3.0, false};
    EXPECT_FALSE(s.ReadChange().Engaged());  // not valid
    next = {4.0, true};
    nothingNew = true;
    EXPECT_FALSE(s.ReadChange().Engaged());
    nothingNew = false;
    // The same 4.0 was held back one call earlier. A suppressed reading must not be remembered as
    // delivered, or this one would count as unchanged and be lost.
    EXPECT_EQ(s.ReadChange().Value(), 4.0);
    ValueSignal none;
    EXPECT_FALSE(none.ReadChange().Engaged());

    // The override takes finite non-negative values into settings that carry
    // an active value.
    CaMemberSettings settings = Inactive();
    next = {5.0, true};
    // Inactive() sets hasActive but leaves activeValue false; the presence of the value is enough
    // for the override to apply.
    EXPECT_TRUE(ApplyGapOverride(s, settings));
    EXPECT_TRUE(settings.hasGap);
    EXPECT_EQ(settings.gap, 5.0);
    next = {-1.0, true};
    // True does not mean that the gap was taken: -1.0 is refused and the 5.0 from before stays.
    EXPECT_TRUE(ApplyGapOverride(s, settings));
    EXPECT_EQ(settings.gap, 5.0);
}

// Acceleration 2 and deceleration 3 differ on purpose, so that a swap shows. The box stores
// deceleration as a negative minimum, giving -3 to 2; with the second argument true the range is
// mirrored to -2 to 3.
TEST(ModeRecords, LimitBoxesRoundTrip) {
    const DynamicsLimits l{10.0, 2.0, 3.0, 40.0, 7};
    const CaDynamicLimits f = BoxFromLimits(l);
    EXPECT_EQ(f.accelerationMin, -3.0);
    EXPECT_EQ(f.accelerationMax, 2.0);
    const CaDynamicLimits n = BoxFromLimits(l, true);
    EXPECT_EQ(n.accelerationMin, -2.0);
    EXPECT_EQ(n.accelerationMax, 3.0);
    const DynamicsLimits back = LimitsFromBox(f);
    EXPECT_EQ(back.velocity, 10.0);
    EXPECT_EQ(back.acceleration, 2.0);
    EXPECT_EQ(back.deceleration, 3.0);
    EXPECT_EQ(back.jerk, 40.0);
    EXPECT_EQ(back.spaceId, 7);
}

TEST(ModeRecords, ForwardingStatusMirrorsIntoTheParentSlot) {
    // Error: Done with it; a later success does not change the parent.
    {
        RtSharedPtr<CommandStatus> parent = NewStatus();
        RtSharedPtr<ForwardingCommandStatus> child = MakeForwardingCommandStatus(parent, 0);
        child->SetState(kCommandActive, 0, 0);
        EXPECT_EQ(parent->PrimaryState(), kCommandActive);
        child->Complete(static_cast<int32_t>(0x98118190u), 0);
        EXPECT_EQ(parent->PrimaryState(), kCommandDone);
        EXPECT_EQ(parent->PrimaryErrorId(), static_cast<int32_t>(0x98118190u));
        child->SetState(kCommandActive, 0, 0);
        EXPECT_EQ(parent->PrimaryErrorId(), static_cast<int32_t>(0x98118190u));
        // The child itself ignores the late Active, so the parent is shielded by the child's own
        // Done state.
        EXPECT_EQ(child->PrimaryState(), kCommandDone);
    }
    // Aborted, then Invalid without error, both forwarded.
    {
        RtSharedPtr<CommandStatus> parent = NewStatus();
        RtSharedPtr<ForwardingCommandStatus> child = MakeForwardingCommandStatus(parent, 0);
        int fired = 0;
        AddListener(*child, [&] { ++fired; });
        child->SetState(kCommandActive, 0, 0);
        child->SetState(kCommandAborted, 0, 0);
        EXPECT_EQ(parent->PrimaryState(), kCommandAborted);
        // The count covers both changes so far, Active and Aborted, which together notify the
        // listener once.
        EXPECT_EQ(fired, 1);
        child->SetState(kCommandInvalid, 0, 0);
        EXPECT_EQ(child->PrimaryState(), kCommandInvalid);
        EXPECT_EQ(parent->PrimaryState(), kCommandInvalid);
    }
    // A forwarding status can be made without a parent; callers must still expect null from a slot
    // lookup.
    EXPECT_EQ(MakeForwardingCommandStatus({}, 0)->GetStatusSlot(1), nullptr);
}

TEST(ModeRecords, WatchConditionsShareTheLatch) {
    uint64_t reading = 1;
    bool engaged = true;
    int reads = 0;
    // The watch takes a nonzero reading as still pending and an engaged zero as finished; the
    // counter shows whether the source was asked at all.
    RtSharedPtr<ConditionWatch> watch = MakeSharedInPlace<ConditionWatch>(RtCallable<RtOptional<uint64_t>()>([&] {
        ++reads;
        RtOptional<uint64_t> r;
        if (engaged) r.Emplace(reading);
        return r;
    }));
    RtCallable<bool()> pending;
    EmplaceWatchPendingCondition(pending, watch);
    const WatchPendingCondition copy{watch};
    const WatchFinishedCondition finished{watch};
    EXPECT_TRUE(pending());
    EXPECT_FALSE(finished());
    engaged = false;
    reading = 0;
    EXPECT_TRUE(copy());  // an empty reading does not latch
    engaged = true;
    // The zero is read through the copy, yet pending and finished change with it, because the
    // latch lives in the watch they share and not in the conditions.
    EXPECT_FALSE(copy());  // the first false reading latches the shared watch
    EXPECT_FALSE(pending());
    EXPECT_TRUE(finished());
    const int before = reads;
    reading = 1;
    EXPECT_FALSE(pending());
    EXPECT_EQ(reads, before);  // finished: never read again
    // The four owners are watch itself, the condition stored in pending, copy and finished.
    EXPECT_EQ(watch.UseCount(), 4u);
}

}  // namespace
