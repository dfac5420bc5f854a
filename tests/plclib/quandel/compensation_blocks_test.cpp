// Quandel's blocks: the registration command against the fake axis, the
// conversion through fake compensation objects and through the mover
// blueprint of a loaded Movarin.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/component_walk.h"
#include "host/init_param_builder.h"
#include "kinematics/objects/ruk_track_objects.h"
#include "plclib/quandel/compensation_blocks.h"
#include "runtime/module/class_factory_table.h"
#include "support/axis_host.h"

namespace {

// The tests drive two function blocks by name through their inputs, an Execute edge and their
// outputs. The registration block is checked against a fake axis that holds its command until the
// test finishes it, so its outcome takes a second call. The conversion block looks up objects by
// id on the host's server and has its result after a single call. The last test skips the host and
// works on raw instance memory, so it depends on the block's byte layout.
constexpr uint32_t kCompensationA = 0x05020001, kCompensationB = 0x05020002, kNowhere = 0x05020003;

// The command stays in the fake axis until Finish, which is why the block can be seen Busy in
// between. Finding it in held also proves that its type, size and kinds matched the axis's rule,
// since a mismatch is completed at once and never held.
TEST(RegisterCompensationTest, SendsKindAndObjectAsGivenAndTakesTheAxisAnswer) {
    AxisHost libs;
    AxisReferenceMemory axis(kSlaveAxis);
    PlcBlock reg(libs, "MC_RegisterCompensation");
    reg.Link("Axis", axis);
    reg.Set<uint16_t>("RegistrationKind", 1);
    reg.Set<uint32_t>("Compensation", kCompensationA);
    reg.Call(true);
    ASSERT_EQ(libs.axis.held.size(), 1u);
    IMcCommand* c = libs.axis.Last();
    EXPECT_EQ(c->GetCommandData()->type, 0x1035u);
    EXPECT_EQ(c->GetCommandData()->size, 16u);
    // The 16-byte command carries the kind as a 16-bit word at 8 and the object id at 12.
    EXPECT_EQ(FakeAxis::DataAt<uint16_t>(c, 8), 1u);
    EXPECT_EQ(FakeAxis::DataAt<uint32_t>(c, 12), kCompensationA);
    EXPECT_EQ(c->GetFeedbackKind(), 1u);
    EXPECT_EQ(c->GetUpdateKind(), 0u);
    EXPECT_TRUE(reg.Flag("Busy"));
    // The axis names no such object: its answer is the ErrorID.
    libs.axis.Finish(int32_t(0x9811816Du));
    // Finish only writes the feedback and lets the command go; the block reports it on its next
    // call, with Execute still true.
    reg.Call(true);
    EXPECT_TRUE(reg.Flag("Error"));
    // ErrorID is the low word of the axis's answer: 0x9811816D becomes 0x816D.
    EXPECT_EQ(reg.ErrorId(), 0x816Du);
    EXPECT_FALSE(reg.Flag("Done"));
    // Any other kind passes unchanged; the axis says what it takes.
    reg.Call(false);
    // The call with Execute false comes first, so that the next true call is a new edge and sends
    // a second command.
    reg.Set<uint16_t>("RegistrationKind", 7);
    reg.Call(true);
    EXPECT_EQ(FakeAxis::DataAt<uint16_t>(libs.axis.Last(), 8), 7u);
    libs.axis.Finish();
    reg.Call(true);
    EXPECT_TRUE(reg.Flag("Done"));
}

// Both refusals show on the very call that raises Execute, and the axis holds no command
// afterwards.
TEST(RegisterCompensationTest, KindZeroAndAxisZeroFinishWithoutACommand) {
    AxisHost libs;
    AxisReferenceMemory axis(kSlaveAxis), none(0);
    PlcBlock reg(libs, "MC_RegisterCompensation");
    reg.Link("Axis", axis);
    reg.Call(true);  // kind 0 from init
    EXPECT_EQ(reg.ErrorId(), 0x8168u);
    EXPECT_TRUE(reg.Flag("Error"));
    EXPECT_TRUE(libs.axis.held.empty());
    // The axis id is left to the submission.
    reg.Call(false);
    reg.Link("Axis", none);
    reg.Set<uint16_t>("RegistrationKind", 1);
    reg.Call(true);
    EXPECT_EQ(reg.ErrorId(), 0x071Au);
    EXPECT_TRUE(libs.axis.held.empty());
}

// Both fakes write into one shared call list, so a test can check the order of conversions across
// the two objects.
class TransformTest : public ::testing::Test {
protected:
    TransformTest() {
        a.calls = b.calls = &calls;
        EXPECT_EQ(libs.host.server.AddHostObject(kCompensationA, &a), S_OK_);
        EXPECT_EQ(libs.host.server.AddHostObject(kCompensationB, &b), S_OK_);
    }
    // The server outlives a and b, because members are destroyed in reverse order and libs is
    // declared first. The ids must therefore be removed here. The zero counts then show that every
    // reference taken on the fakes was given back.
    ~TransformTest() override {
        (void)libs.host.server.RemoveHostObject(kCompensationA);
        (void)libs.host.server.RemoveHostObject(kCompensationB);
        EXPECT_EQ(a.refs, 0);
        EXPECT_EQ(b.refs, 0);
    }
    // One conversion at a fresh rising edge.
    double Convert(PlcBlock& t, uint32_t source, uint32_t target, double position) {
        // Drops Execute first, so the second call is an edge even when an earlier conversion left
        // it true.
        t.Call(false);
        t.Set<uint32_t>("SourceObjectId", source);
        t.Set<uint32_t>("TargetObjectId", target);
        t.Set<double>("Position", position);
        t.Call(true);
        return t.Get<double>("TransformedPosition");
    }

    AxisHost libs{"Quandel.kmx"};
    std::vector<std::string> calls;
    FakeCompensation a{"A", 10.0};
    FakeCompensation b{"B", 100.0};
};

TEST_F(TransformTest, ConvertsToFromAndBetweenObjects) {
    PlcBlock t(libs, "MC_TransformPosition");
    EXPECT_EQ(t.Get<double>("Position"), 1e302);
    // With only a target the offset is added, 5 + 10 = 15; with only a source it is taken away, 5
    // - 10 = -5.
    EXPECT_EQ(Convert(t, 0, kCompensationA, 5.0), 15.0);
    EXPECT_TRUE(t.Flag("Done"));
    EXPECT_EQ(Convert(t, kCompensationA, 0, 5.0), -5.0);
    EXPECT_TRUE(t.Flag("Done"));
    EXPECT_EQ(calls, (std::vector<std::string>{"to A", "from A"}));
    calls.clear();
    // Both set: out of the source's terms, then into the target's.
    EXPECT_EQ(Convert(t, kCompensationA, kCompensationB, 5.0), 95.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"from A", "to B"}));
    EXPECT_FALSE(t.Flag("Busy"));
    // The record the object is handed: tag 0, the position, Ignore at 40.
    EXPECT_EQ(a.lastIn.tag, 0u);
    EXPECT_EQ(a.lastIn.position, 5.0);
    // Compared as raw bits, because this pattern is a NaN and would not equal itself as a double.
    EXPECT_EQ(a.lastAt40, 0x7FF8000010BE5E10ull);
}

TEST_F(TransformTest, ExecuteHeldKeepsTheResultAndANewEdgeConvertsAgain) {
    PlcBlock t(libs, "MC_TransformPosition");
    ASSERT_EQ(Convert(t, 0, kCompensationA, 5.0), 15.0);
    // A changed input has no effect while Execute stays true; the 7.0 counts only at the next
    // edge, as 7 + 10 = 17.
    t.Set<double>("Position", 7.0);
    for (int i = 0; i < 3; ++i) t.Call(true);
    EXPECT_EQ(t.Get<double>("TransformedPosition"), 15.0);
    EXPECT_TRUE(t.Flag("Done"));
    EXPECT_EQ(calls.size(), 1u);
    t.Call(false);
    EXPECT_FALSE(t.Flag("Done"));
    // Dropping Execute clears the result back to 1e302, so a stale position can't be read as a new
    // one.
    EXPECT_EQ(t.Get<double>("TransformedPosition"), 1e302);
    t.Call(true);
    EXPECT_EQ(t.Get<double>("TransformedPosition"), 17.0);
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(TransformTest, OutcomesMapToTheOutputs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        uint32_t source, target;
        double position;
        HRESULT answer;  // of both conversions
        bool done;
        uint32_t errorId;
        double transformed;
    };
    // Failure codes reach ErrorID as their low word, so 0x98118F76 gives 0x8F76. A code of another
    // family, or one whose low word is 0, gives 0x4004 instead. Answers 0 and 1 both count as
    // success. Each failure leaves 1e302 in the output.
    const Case cases[] = {
        {"the same object", kCompensationA, kCompensationA, 5.0, 0, true, 0, 5.0},
        {"nothing to convert", 0, 0, -3.5, 0, true, 0, -3.5},
        {"Default", 0, kCompensationA, 1e300, 0, false, 0x8148, 1e302},
        {"Invalid", 0, 0, 1e302, 0, false, 0x8148, 1e302},
        {"the Default NaN marker", 0, 0, std::bit_cast<double>(0x7FF80000DEFA0110ull), 0, false, 0x8148, 1e302},
        {"a negative spelling passes", 0, kCompensationA, -1e300, 0, true, 0, -1e300 + 10.0},
        {"no such source", kNowhere, 0, 5.0, 0, false, 0x816D, 1e302},
        {"no such target", kCompensationA, kNowhere, 5.0, 0, false, 0x816D, 1e302},
        {"success answered 1", 0, kCompensationA, 5.0, 1, true, 0, 15.0},
        {"a plain code", 0, kCompensationA, 5.0, 0x10, false, 0x0010, 1e302},
        {"a motion code", kCompensationA, 0, 5.0, Hr(0x98118F76u), false, 0x8F76, 1e302},
        {"a foreign code", kCompensationA, kCompensationB, 5.0, Hr(0x80004005u), false, 0x4004, 1e302},
        {"a bare family code", 0, kCompensationA, 5.0, Hr(0x98110000u), false, 0x4004, 1e302},
        {"a NaN position passes", 0, 0, nan, 0, true, 0, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.result = b.result = c.answer;
        // A new block for each case, so no outputs carry over from the one before.
        PlcBlock t(libs, "MC_TransformPosition");
        const double out = Convert(t, c.source, c.target, c.position);
        EXPECT_EQ(t.Flag("Done"), c.done);
        EXPECT_EQ(t.Flag("Error"), !c.done);
        EXPECT_EQ(t.ErrorId(), c.errorId);
        // A NaN never compares equal, so the expected NaN needs its own check.
        if (std::isnan(c.transformed))
            EXPECT_TRUE(std::isnan(out));
        else
            EXPECT_EQ(out, c.transformed);
    }
    // An object without the interface is no compensation.
    a.answers = false;
    // With the conversion itself set to succeed, the error can only come from the refused
    // interface query. It is the same code as for an unknown id.
    a.result = 0;
    PlcBlock t(libs, "MC_TransformPosition");
    Convert(t, kCompensationA, 0, 1.0);
    EXPECT_EQ(t.ErrorId(), 0x816Du);
}

TEST_F(TransformTest, ANanMarkerResultShowsInItsPlcSpelling) {
    PlcBlock t(libs, "MC_TransformPosition");
    // The Invalid marker in, shifted by 0: the object hands it back.
    FakeCompensation zero{"zero", 0.0};
    // Borrows the id that other tests leave unregistered. The object is local, so it must be
    // removed from the server before the test returns.
    ASSERT_EQ(libs.host.server.AddHostObject(kNowhere, &zero), S_OK_);
    const double nanPosition = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(Convert(t, 0, kNowhere, nanPosition)));  // another NaN passes as it is
    zero.marker = std::bit_cast<double>(0x7FF800001CCA11D0ull);
    // The object answers with a marker NaN, which the block turns into 1e302 while still reporting
    // Done. The value alone therefore doesn't tell failure from success.
    EXPECT_EQ(Convert(t, 0, kNowhere, 1.0), 1e302);
    EXPECT_TRUE(t.Flag("Done"));
    (void)libs.host.server.RemoveHostObject(kNowhere);
    EXPECT_EQ(zero.refs, 0);
}

// Against a loaded Movarin's mover blueprint on a standard track of 2000.
TEST(TransformBlueprintTest, EqualsTheBlueprintAndReturnsThereAndBack) {
    constexpr uint32_t kConfigOid = 0x05010400, kTrackOid = 0x05010401, kMoverOid = 0x05010402;
    AxisHost libs{{"Movarin.kmx", "Quandel.kmx"}};
    libs.host.trace.SetEcho(false);
    IComponentObject* config = nullptr;
    IComponentObject* track = nullptr;
    IComponentObject* mover = nullptr;
    auto& server = libs.host.server;
    ASSERT_EQ(CreateComponentObject(server, ClassIdFrom(0x05010092), kConfigOid, 0, "Machine", &config), S_OK_);
    ASSERT_EQ(CreateComponentObject(server, ClassIdFrom(kRukStandardClass), kTrackOid, 0, "Track", &track), S_OK_);
    ASSERT_EQ(CreateComponentObject(server, ClassIdFrom(kRukMoverBlueprintClass), kMoverOid, kTrackOid, "Mover",
                                    &mover),
              S_OK_);
    InitParamListBuilder rail, lateral;
    rail.Add<double>(kPidRukTotalRailLength, 2000.0);
    lateral.Add<double>(0x05010024, 10.0);
    // Brought up from config to track to mover, with the mover created under the track's id; the
    // teardown at the end runs the other way.
    ASSERT_EQ(WalkComponentObject(server, config, kHostStateOp, nullptr), S_OK_);
    ASSERT_GE(WalkComponentObject(server, track, kHostStateOp, rail.List()), 0);
    ASSERT_GE(WalkComponentObject(server, mover, kHostStateOp, lateral.List()), 0);
    ILegacyNcPosition* nc = nullptr;
    ASSERT_EQ(mover->QueryInterface(kIidLegacyNcPosition, reinterpret_cast<void**>(&nc)), S_OK_);
    {
        // The inner scope ends the block's life before the interface is released and the objects
        // are taken down.
        PlcBlock t(libs, "MC_TransformPosition");
        auto convert = [&t](uint32_t source, uint32_t target, double position) {
            t.Call(false);
            t.Set<uint32_t>("SourceObjectId", source);
            t.Set<uint32_t>("TargetObjectId", target);
            t.Set<double>("Position", position);
            t.Call(true);
            EXPECT_TRUE(t.Flag("Done")) << t.ErrorId();
            return t.Get<double>("TransformedPosition");
        };
        for (double x : {100.0, 480.0, 700.0, 1250.0, 1900.0, -300.0}) {
            SCOPED_TRACE(x);
            const NcPositionRecord in = {0, x, 0.0, 0.0};
            NcPositionRecord direct{};
            ASSERT_EQ(nc->TrackToMover(&in, &direct), S_OK_);
            const double onMover = convert(0, kMoverOid, x);
            // Exact equality on purpose: the block must pass on the blueprint's own result without
            // any arithmetic of its own.
            EXPECT_EQ(onMover, direct.position);
            const double back = convert(kMoverOid, 0, onMover);
            // Positions are compared modulo the 2000 rail, so -300 may come back as 1700: the
            // difference of 2000 leaves a remainder of 0.
            EXPECT_NEAR(std::remainder(back - x, 2000.0), 0.0, 1e-9);
        }
    }
    nc->Release();
    for (IComponentObject* o : {mover, track, config}) {
        EXPECT_EQ(WalkComponentObject(server, o, kHostStateInit, nullptr), S_OK_);
        o->Release();
    }
}

// In-process, where no library has started: the lookup of a compensation
// object finds no object server and ends as an object not found.
TEST(TransformWithoutServerTest, NoObjectServerIsNoCompensation) {
    // Instance bytes used here: Execute at 8, source at 12, target at 16, position at 24, Done at
    // 32, Error at 34, ErrorID at 36 and the result at 40.
    alignas(8) uint8_t instance[56] = {};
    uint8_t* self = instance;
    alignas(8) uint8_t call[16] = {};
    // The call record starts with the pointer to the instance, which init and main both receive
    // through it.
    std::memcpy(call, &self, sizeof self);
    quandel::kMcTransformPosition.init(call);
    // Target only, source only and both, so each round has at least one object to look up. With
    // both ids zero there would be nothing to find and the conversion would succeed.
    for (const auto& [source, target] : {std::pair{0u, kCompensationA}, {kCompensationA, 0u},
                                         {kCompensationA, kCompensationB}}) {
        // A pass with Execute low makes the later 1 a fresh edge in every round.
        instance[8] = 0;
        quandel::kMcTransformPosition.main(call);
        std::memcpy(instance + 12, &source, 4);
        std::memcpy(instance + 16, &target, 4);
        const double position = 5.0;
        std::memcpy(instance + 24, &position, 8);
        instance[8] = 1;
        quandel::kMcTransformPosition.main(call);
        uint32_t errorId = 0;
        double transformed = 0.0;
        std::memcpy(&errorId, instance + 36, 4);
        std::memcpy(&transformed, instance + 40, 8);
        EXPECT_EQ(errorId, 0x816Du);
        EXPECT_EQ(instance[34], 1);  // Error
        EXPECT_EQ(instance[32], 0);  // Done
        EXPECT_EQ(transformed, 1e302);
    }
}

}  // namespace
