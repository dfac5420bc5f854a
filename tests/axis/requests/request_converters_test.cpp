/*
 * Runs the request converters against fake requester commands and checks what they leave in the
 * typed records. A test writes a payload into a command, wraps the command in a QueuedRequest and
 * converts it, then compares the record's fields, its status and its update reader with what went
 * in. Feedback that the status sends lands in the command's feedback list, where a test can read
 * it back by offset. The command's reference count is the shared thread: it starts at 1, and a
 * status writer or update reader kept in a record adds one until the record goes.
 */
#include "axis/requests/request_converters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "axis/support/request_fixtures.h"

namespace {

// Four different values, two of them markers, so that a converter which swaps two limits or
// replaces a marker with an ordinary number changes the bytes.
DynamicLimits DistinctDynamics() { return {11.5, 12.5, kMaximumMarker, kNoValueMarker}; }

// Compares bytes because == is too loose for -0.0 against 0.0 and fails for a NaN even against
// itself. Both objects are compared over their full size.
void ExpectSameBits(const DynamicLimits& a, const DynamicLimits& b) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

// Consecutive bytes make a shifted or truncated copy visible: RawOf(8) holds 8 to 15. The cast
// wraps modulo 256, so a start above 248 would continue at 0.
Raw8 RawOf(uint8_t first) {
    Raw8 r{};
    for (uint8_t i = 0; i < 8; ++i) r.bytes[i] = uint8_t(first + i);
    return r;
}
Raw16 Raw16Of(uint8_t first) {
    Raw16 r{};
    for (uint8_t i = 0; i < 16; ++i) r.bytes[i] = uint8_t(first + i);
    return r;
}

// GoogleTest builds a fresh fixture for each test, so a changed context does not reach the next
// one. The fixture also outlives the local variables of the test body, which matters when the
// context refers to one of them.
class RequestConverterTest : public ::testing::Test {
protected:
    RequestWorld world;
};

TEST_F(RequestConverterTest, PositionMovesFillTheirChoice) {
    auto abs = MakeRequester(4232);
    abs->SetPayload(MoveAbsolutePayload{123.25, DistinctDynamics(), 18});
    PositionMoveRequest record;
    // The target starts with a different choice, so the conversion has to replace it; a converter
    // that set only the number would leave the modulo choice in place.
    record.target.SetModulo(ModuloTarget{1, 2, 3});
    ASSERT_EQ(ConvertPositionMove(QueuedRequest{abs.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 0);
    EXPECT_EQ(record.target.Which(), PositionTarget::kAbsolute);
    EXPECT_EQ(record.target.Value(), 123.25);
    ExpectSameBits(record.dynLimit, DistinctDynamics());
    EXPECT_EQ(record.bufferMode, 18);
    EXPECT_STREQ(record.blockName, "MC_MoveAbsolute");
    ASSERT_TRUE(bool(record.status.status));
    EXPECT_EQ(record.status.slot, 0u);

    auto rel = MakeRequester(4256);
    rel->SetPayload(MoveRelativePayload{-7.5, DistinctDynamics(), 1});
    PositionMoveRequest relative;
    ASSERT_EQ(ConvertPositionMove(QueuedRequest{rel.get()}, relative), S_OK_);
    EXPECT_EQ(relative.target.Which(), PositionTarget::kDistance);
    EXPECT_EQ(relative.target.Value(), -7.5);
    EXPECT_STREQ(relative.blockName, "MC_MoveRelative");

    auto mod = MakeRequester(4258);
    MoveModuloPayload mp{};
    mp.targetPosition = 90.0;
    mp.additionalTurns = -2;
    mp.dynLimit = DistinctDynamics();
    mp.bufferMode = 1;
    mp.direction = 3;
    mod->SetPayload(mp);
    PositionMoveRequest modulo;
    // Starts with a callable in the target. Selecting the modulo choice must drop it, which the
    // empty Function() further down confirms.
    modulo.target.SetFunction([] { return 1.0; });
    ASSERT_EQ(ConvertPositionMove(QueuedRequest{mod.get()}, modulo), S_OK_);
    EXPECT_EQ(modulo.target.Which(), PositionTarget::kModulo);
    EXPECT_FALSE(bool(modulo.target.Function()));
    EXPECT_EQ(modulo.target.Modulo().position, 90.0);
    EXPECT_EQ(modulo.target.Modulo().additionalTurns, -2);
    EXPECT_EQ(modulo.target.Modulo().direction, 3);
    ExpectSameBits(modulo.dynLimit, DistinctDynamics());
    EXPECT_STREQ(modulo.blockName, "MC_MoveModulo");
}

TEST_F(RequestConverterTest, PositionMoveRefusals) {
    // A refused request must leave the command's count at 1. The type is refused here although the
    // requester itself is well formed.
    auto halt = MakeRequester(4244);
    PositionMoveRequest record;
    EXPECT_EQ(ConvertPositionMove(QueuedRequest{halt.get()}, record), kHrCommandNotSupported);
    EXPECT_EQ(halt->refs, 1);
    // One byte more than the 56 used for this type elsewhere. The size has to match exactly, and
    // the refusal comes before a status is stored, so the record shared by both refusals still has
    // none.
    TestRequesterCommand short57(4232, 57, kFeedbackStatus, 8);
    EXPECT_EQ(ConvertPositionMove(QueuedRequest{&short57}, record), kHrRequestWrongSize);
    EXPECT_FALSE(bool(record.status.status));
    EXPECT_EQ(short57.refs, 1);
}

TEST_F(RequestConverterTest, StatusReportsToTheRequesterAndOwnsIt) {
    auto cmd = MakeRequester(4232);
    {
        PositionMoveRequest record;
        ASSERT_EQ(ConvertPositionMove(QueuedRequest{cmd.get()}, record), S_OK_);
        // The view is gone; the status's writer holds the one reference.
        EXPECT_EQ(cmd->refs, 2);
        // The code does not fit a positive int32_t; the cast keeps its bits and gives a negative
        // number, so ErrorOf is compared through the same cast.
        record.status.status->Complete(int32_t(0x98118151u), record.status.slot);
        ASSERT_EQ(cmd->feedback.size(), 1u);
        EXPECT_EQ(cmd->StateOf(0), kCommandDone);
        EXPECT_EQ(cmd->ErrorOf(0), int32_t(0x98118151u));
    }
    // Leaving the scope destroyed the record, then its status and the writer inside, which brings
    // the count from 2 back to 1.
    EXPECT_EQ(cmd->refs, 1);
}

TEST_F(RequestConverterTest, CollisionAvoidanceMovesTakeEveryField) {
    auto abs = MakeRequester(4233);
    MoveAbsoluteCaPayload a{};
    a.targetPosition = 5.5;
    a.dynLimit = DistinctDynamics();
    a.bufferMode = 18;
    // The numbers differ from field to field, so two neighbouring members read from each other's
    // place would fail the checks below.
    a.u48 = 48;
    a.u52 = 52;
    a.u56 = 56;
    a.u60 = 60;
    a.group64 = ValueGroup{64, -6.4};
    abs->SetPayload(a);
    MoveAbsoluteCaRequest ra;
    ASSERT_EQ(ConvertMoveAbsoluteCA(QueuedRequest{abs.get()}, ra), S_OK_);
    EXPECT_EQ(ra.commandType, 41);
    EXPECT_EQ(ra.targetPosition, 5.5);
    ExpectSameBits(ra.dynLimit, DistinctDynamics());
    EXPECT_EQ(ra.bufferMode, 18);
    EXPECT_EQ(ra.u48, 48u);
    EXPECT_EQ(ra.u52, 52u);
    EXPECT_EQ(ra.u56, 56);
    EXPECT_EQ(ra.u60, 60u);
    EXPECT_EQ(ra.group64.kind, 64u);
    EXPECT_EQ(ra.group64.value, -6.4);
    // Conversion attaches the reader but does not poll it, so no last value exists yet. A value
    // written to the command afterwards is still seen through the record's reader.
    EXPECT_FALSE(ra.update.last.Engaged());
    const double update = 77.0;
    abs->WriteUpdate(&update, sizeof update);
    auto read = ra.update.reader();
    ASSERT_TRUE(read.Engaged());
    EXPECT_EQ(read.Value(), 77.0);

    auto rel = MakeRequester(4257);
    MoveRelativeCaPayload r{};
    r.distance = -3.0;
    r.dynLimit = DistinctDynamics();
    r.bufferMode = 1;
    r.u48 = 480;
    r.u52 = 520;
    r.group56 = ValueGroup{56, 5.6};
    rel->SetPayload(r);
    MoveRelativeCaRequest rr;
    ASSERT_EQ(ConvertMoveRelativeCA(QueuedRequest{rel.get()}, rr), S_OK_);
    EXPECT_EQ(rr.commandType, 43);
    EXPECT_EQ(rr.distance, -3.0);
    EXPECT_EQ(rr.bufferMode, 1);
    EXPECT_EQ(rr.u48, 480u);
    EXPECT_EQ(rr.u52, 520u);
    EXPECT_EQ(rr.group56.value, 5.6);
    EXPECT_TRUE(bool(rr.update.reader));
}

TEST_F(RequestConverterTest, StopKeepsDynamicsAndSharedReader) {
    auto cmd = MakeRequester(4110);
    cmd->SetPayload(StopPayload{DistinctDynamics()});
    StopRequest record;
    ASSERT_EQ(ConvertStop(QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 3);
    ExpectSameBits(record.dynLimit, DistinctDynamics());
    ASSERT_TRUE(bool(record.update));
    EXPECT_TRUE(bool(record.update->reader));
    EXPECT_EQ(cmd->refs, 3);  // the status's writer and the shared reader
}

TEST_F(RequestConverterTest, ResetReadsNoPayload) {
    auto cmd = MakeRequester(4115);
    // Fills the start of the payload with junk. The conversion must succeed regardless and still
    // store a status.
    std::memset(cmd->Payload(), 0xA5, 8);
    ResetRequest record;
    ASSERT_EQ(ConvertResetRequest(QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 6);
    EXPECT_TRUE(bool(record.status.status));
}

// Covers the three outcomes of the look-up: a served object, no object requested, and an id that
// cannot be found. In the first case the record holds a reference of its own, taking the object
// from 1 to 2 until the record ends.
TEST_F(RequestConverterTest, ObjectLinkResolvesServedObjects) {
    auto linked = MakeRequester(4149);
    linked->SetPayload(ObjectLinkPayload{0x1234, kTestServedOid});
    {
        ObjectLinkRequest record;
        ASSERT_EQ(ConvertObjectLink(world.context, QueuedRequest{linked.get()}, record), S_OK_);
        EXPECT_EQ(record.commandType, 47);
        EXPECT_EQ(record.u0, 0x1234);
        EXPECT_EQ(record.link.oid, kTestServedOid);
        EXPECT_EQ(record.link.ref.Get(), static_cast<IServedObject*>(&world.served));
        EXPECT_EQ(world.served.refs, 2);
        EXPECT_FALSE(bool(record.shared));
    }
    EXPECT_EQ(world.served.refs, 1);

    auto none = MakeRequester(4149);
    // Object id 0 means no link: the conversion succeeds and the reference stays empty, unlike an
    // unknown id, which is an error.
    none->SetPayload(ObjectLinkPayload{1, 0});
    ObjectLinkRequest empty;
    ASSERT_EQ(ConvertObjectLink(world.context, QueuedRequest{none.get()}, empty), S_OK_);
    EXPECT_FALSE(bool(empty.link.ref));

    auto missing = MakeRequester(4149);
    missing->SetPayload(ObjectLinkPayload{1, kTestUnknownOid});
    ObjectLinkRequest failed;
    // This failure, unlike a wrong size, leaves a partly filled record: the status is present and
    // the link is not. A caller can therefore still report the error through that status.
    EXPECT_EQ(ConvertObjectLink(world.context, QueuedRequest{missing.get()}, failed), kHrObjectLinkNotFound);
    EXPECT_TRUE(bool(failed.status.status));  // stored before the look-up
    EXPECT_FALSE(bool(failed.link.ref));
}

TEST_F(RequestConverterTest, HomeKeepsPositionAndOwner) {
    FakeComponent owner;
    // Adopt takes over a reference without counting it, so the count is set to 2 by hand: one for
    // the test and one for the context. The record then makes it 3.
    world.context.owner.ref = InterfaceRef<IComponentBase>::Adopt(&owner);
    owner.refs = 2;  // the context's reference
    world.context.owner.value = 0x55;
    auto cmd = MakeRequester(183);
    cmd->SetPayload(HomePayload{-12.75});
    {
        HomeRequest record;
        ASSERT_EQ(ConvertHome(world.context, QueuedRequest{cmd.get()}, record), S_OK_);
        EXPECT_EQ(record.commandType, 26);
        EXPECT_EQ(record.position, -12.75);
        EXPECT_EQ(record.owner.ref.Get(), &owner);
        EXPECT_EQ(record.owner.value, 0x55u);
        EXPECT_EQ(owner.refs, 3);
    }
    EXPECT_EQ(owner.refs, 2);
    // Has to happen before the test body ends: owner is a local variable, while world belongs to
    // the fixture and is destroyed later, when its reference would point at a dead object.
    world.context.owner.ref.Reset();
    EXPECT_EQ(owner.refs, 1);
}

// Unlike the position moves, this conversion sends feedback itself: a 48-byte record in the init
// state with error 0, before any state change.
TEST_F(RequestConverterTest, Request176PushesItsFirstRecordAtOnce) {
    auto cmd = MakeRequester(176);
    Request176Payload p{};
    p.head = Raw16Of(1);
    // The groups start at 20, 36, 52, 68, 84 and 100, so their bytes run from 20 to 115 without a
    // repeat, and none collides with the head's 1 to 16. A group copied to the wrong index is
    // caught.
    for (int i = 0; i < 6; ++i) p.groups[i] = Raw16Of(uint8_t(20 + 16 * i));
    p.f112 = 112.5;
    cmd->SetPayload(p);
    Request176Record record;
    ASSERT_EQ(ConvertRequest176(QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 32);
    EXPECT_EQ(std::memcmp(&record.head, &p.head, 16), 0);
    EXPECT_EQ(std::memcmp(record.groups, p.groups, sizeof p.groups), 0);
    EXPECT_EQ(record.f112, 112.5);
    ASSERT_EQ(cmd->feedback.size(), 1u);
    ASSERT_EQ(cmd->feedback[0].size(), 48u);
    EXPECT_EQ(cmd->StateOf(0), kCommandInit);
    EXPECT_EQ(cmd->ErrorOf(0), 0);
    EXPECT_EQ(cmd->Field<uint32_t>(0, 8), 0u);
    // Read as an integer because this pattern is a NaN when taken as a double and would not equal
    // itself. MakeStatus176 alone starts with zeros here, so the marker is set during conversion.
    EXPECT_EQ(cmd->Field<uint64_t>(0, 16), 0x7FF800001CCA11D0ull);
    EXPECT_EQ(cmd->Field<uint64_t>(0, 24), 0u);
    EXPECT_EQ(cmd->Field<uint64_t>(0, 32), 0u);
    EXPECT_EQ(cmd->Field<uint64_t>(0, 40), 0u);
}

// Both types share one payload and one converter; the command type is given to the record's
// constructor. Conversion moves the status straight to active, so setting active again is no
// change and adds no feedback record.
TEST_F(RequestConverterTest, ImmediateRequestsReportActiveOnce) {
    for (uint32_t type : {192u, 193u}) {
        SCOPED_TRACE(type);
        auto cmd = MakeRequester(type);
        ImmediatePayload p{};
        p.u0 = 0xBEEF;
        p.b2 = 0x42;
        p.raw8 = RawOf(8);
        p.u16 = 0xCAFE;
        cmd->SetPayload(p);
        ImmediateRequest record(type == 192 ? kAxisCommandImmediate192 : kAxisCommandImmediate193);
        ASSERT_EQ(ConvertImmediateRequest(world.context, QueuedRequest{cmd.get()}, record), S_OK_);
        EXPECT_EQ(record.u0, 0xBEEF);
        EXPECT_EQ(record.b2, 0x42);
        EXPECT_EQ(std::memcmp(&record.raw8, &p.raw8, 8), 0);
        EXPECT_EQ(record.u16, 0xCAFEu);
        ASSERT_EQ(cmd->feedback.size(), 1u);
        EXPECT_EQ(cmd->StateOf(0), kCommandActive);
        record.status.status->SetState(kCommandActive, 0, 0);
        EXPECT_EQ(cmd->feedback.size(), 1u);
    }
    auto other = MakeRequester(4232);
    ImmediateRequest record(kAxisCommandImmediate192);
    EXPECT_EQ(ConvertImmediateRequest(world.context, QueuedRequest{other.get()}, record), kHrRequestWrongType);
}

TEST_F(RequestConverterTest, LimitMotionAndBodeplot) {
    auto lm = MakeRequester(4221);
    LimitMotionPayload p{};
    p.b0 = 3;
    // Gives 8.5, 16.5, 24.5, 32.5 and 40.5; the sixth value, 48.5, is then replaced by the marker,
    // which must arrive unaltered.
    for (int i = 0; i < 6; ++i) p.values[i] = 8.0 * (i + 1) + 0.5;
    p.values[5] = kIgnoreMarker;
    lm->SetPayload(p);
    LimitMotionRequest record;
    ASSERT_EQ(ConvertLimitMotion(QueuedRequest{lm.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 20);
    EXPECT_EQ(record.b0, 3);
    EXPECT_EQ(std::memcmp(record.values, p.values, sizeof p.values), 0);
    EXPECT_EQ(record.status.status->ClassFlag(), uint32_t(kStatusClassLimitMotion));
    const Raw16 update = Raw16Of(100);
    lm->WriteUpdate(&update, 16);
    auto read = record.update.reader();
    ASSERT_TRUE(read.Engaged());
    EXPECT_EQ(read.Value().bytes[15], 115);

    auto bode = MakeRequester(4230);
    bode->Payload()[0] = 0x21;
    BodeplotRequest br;
    {
        // The view gives access to the payload and holds its own reference to the command. Its
        // scope ends before the count is taken, leaving the test's reference plus the two named
        // below.
        BodeplotView view = UnpackBodeplot(QueuedRequest{bode.get()}, br);
        ASSERT_TRUE(view.Engaged());
        EXPECT_EQ(view.Payload().bytes[0], 0x21);
        EXPECT_TRUE(bool(br.status.status));
        EXPECT_TRUE(bool(br.update.reader));
    }
    EXPECT_EQ(bode->refs, 3);  // the status's writer and the slot's reader
    // Type and payload size are right here, but the command has no update channel. That gets its
    // own error code, and the record is left without a status.
    TestRequesterCommand wrong(4230, 16, kFeedbackStatus, 8, kUpdateNone, 0);
    BodeplotRequest untouched;
    EXPECT_EQ(UnpackBodeplot(QueuedRequest{&wrong}, untouched).Error(), kHrRequestWrongChannel);
    EXPECT_FALSE(bool(untouched.status.status));
}

// A move hands over the reader's reference rather than taking another: the count is 2, for the
// test and b, and a's reader is empty. The last value travels along.
TEST(RequestRecordSlots, UpdateSlotAssignmentMovesTheReader) {
    auto cmd = MakeRequester(4233);
    UpdateSlot<double> a;
    a.last.Emplace(4.0);
    a.reader = UpdateReader<double>(cmd.get(), 0);
    UpdateSlot<double> b;
    b = std::move(a);
    EXPECT_TRUE(b.last.Engaged());
    EXPECT_EQ(b.last.Value(), 4.0);
    EXPECT_TRUE(bool(b.reader));
    EXPECT_FALSE(bool(a.reader));
    EXPECT_EQ(cmd->refs, 2);
}

}  // namespace
