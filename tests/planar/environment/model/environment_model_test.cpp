/*
 * Checks how the environment model adds parts, tiles them and places them on shared coordinate
 * systems, and how positions, states and paths are carried between the frames that result. Each
 * test builds its own model, so nothing passes from one test to the next. The set-up order is to
 * add a part, lay its tiles, give it an entry on a coordinate system and then activate that entry.
 * Entry 0 is the part's own coordinate system and entry 1 the first one added; ActivatePosition
 * takes the entry index first, then the part id. Signed error codes are cast to uint32_t to
 * compare with the hex constants.
 */
#include <gtest/gtest.h>

#include <random>

#include "geometry/2d/paths/test_paths_2d.h"
#include "model_test_support.h"

namespace {

using namespace model_test;

TEST(EnvironmentModel, PartsAndCoordinateSystems) {
    Model m;
    EXPECT_EQ(m.model->PartCount(), 1u);
    EXPECT_EQ(m.model->CoordinateSystemCount(), 1u);
    ASSERT_TRUE(m.Part(0));
    EXPECT_FALSE(m.Part(0)->Movable());
    EXPECT_EQ(m.model->StatorCount(), 0u);

    // The first pass replaces the default part 0 instead of adding to it, so both counts stay 1.
    // The second pass repeats a known id, which succeeds and changes nothing.
    for (int i = 0; i < 2; ++i) {
        CommandRef c = Plain();
        m.model->AddPart(5, c);
        EXPECT_EQ(StateOf(c), kCommandDone);
        EXPECT_EQ(ErrorOf(c), 0);
        EXPECT_EQ(m.model->PartCount(), 1u);
        EXPECT_EQ(m.model->CoordinateSystemCount(), 1u);
        EXPECT_TRUE(m.Part(5));
        EXPECT_FALSE(m.Part(0));
        EXPECT_TRUE(m.model->FindCoordinateSystem(5));
    }
    // Part 7 brings its own coordinate system 7, which part 5 may not be placed on. Below, the
    // rule is tried the other way round: 100 comes into being as a coordinate system and can then
    // no longer become a part.
    CommandRef seven = Plain();
    m.model->AddPart(7, seven);
    EXPECT_EQ(uint32_t(m.Position(5, 7, 0, 0)), 0x98118198u);
    // An id known only as a coordinate system is no part.
    EXPECT_EQ(m.Position(5, 100, 0, 0), 0);
    CommandRef asPart = Plain();
    m.model->AddPart(100, asPart);
    EXPECT_EQ(uint32_t(ErrorOf(asPart)), 0x98118198u);

    EXPECT_EQ(uint32_t(m.Tile(9, 0, 0)), 0x98118192u);
    EXPECT_EQ(m.model->StatorCount(), 0u);
    EXPECT_EQ(m.Tile(5, 0, 0), 0);
    EXPECT_EQ(m.model->StatorCount(), 1u);
    EXPECT_EQ(uint32_t(m.model->FindPartByOid(9).code), 0x98118192u);
}

TEST(EnvironmentModel, Parameters) {
    Model m;
    for (uint32_t id : {1u, 2u, 3u}) m.model->AddPart(id, CommandRef());
    m.model->CyclicUpdate();
    uint8_t buffer[200];
    // length goes in as the buffer size and comes back as the size needed, also on refusal: 3
    // parts of 40 bytes each make 120, so 100 is too short.
    uint32_t length = 100;
    EXPECT_EQ(uint32_t(m.model->GetParameter(kParamPartStatus, length, buffer)), 0x98110705u);
    EXPECT_EQ(length, 120u);
    length = sizeof buffer;
    ASSERT_EQ(m.model->GetParameter(kParamPartStatus, length, buffer), 0);
    EXPECT_EQ(length, 120u);
    uint32_t ids = 0;
    for (int i = 0; i < 3; ++i) {
        PartStatus st;
        // Copied out because a byte buffer promises no alignment for PartStatus.
        std::memcpy(&st, buffer + 40 * i, sizeof st);
        ids |= 1u << st.objectId;
        EXPECT_EQ(st.state, kPlanarDisabled);
        EXPECT_EQ(st.frameId, st.objectId);
    }
    // The order of the records is left open: ids 1, 2 and 3 set bits 2 + 4 + 8 = 0xE, and a
    // repeated id would leave one of them unset.
    EXPECT_EQ(ids, 0xEu);

    // The parameter is in seconds, the stored time-out in whole nanoseconds: 0.25 becomes
    // 250000000.
    const double quarter = 0.25;
    ASSERT_EQ(m.model->SetParameter(kParamPartTimeout, 8, &quarter), 0);
    m.model->ForEachPart([](const RtSharedPtr<PlanarPart>& p) { EXPECT_EQ(p->Timeout(), 250000000); });
    double back = 0;
    length = 8;
    ASSERT_EQ(m.model->GetParameter(kParamPartTimeout, length, &back), 0);
    EXPECT_EQ(back, 0.25);
    // Negative, not a number, and too large for a 64-bit nanosecond count. Each is refused and the
    // earlier time-out stays.
    for (double bad : {-1.0, std::nan(""), 1e300}) {
        EXPECT_EQ(uint32_t(m.model->SetParameter(kParamPartTimeout, 8, &bad)), 0x9811070Bu);
    }
    EXPECT_EQ(m.model->PartTimeout(), 250000000);
    // A part added later takes the model's time-out.
    m.model->AddPart(4, CommandRef());
    EXPECT_EQ(m.Part(4)->Timeout(), 250000000);
    length = 8;
    EXPECT_EQ(uint32_t(m.model->GetParameter(0x05030001, length, buffer)), 0x98110703u);
}

// Two parts standing on coordinate system 100.
struct TwoParts : Model {
    // ax and bx are the x offsets of the parts' frames on system 100. A tile is 240 square, so
    // with 100 and 340 part 1 covers x from 100 to 340 and part 2 from 340 to 580, touching
    // without overlap.
    TwoParts(double ax, double bx) {
        model->AddPart(1, CommandRef());
        model->AddPart(2, CommandRef());
        Tile(1, 0, 0);
        Tile(2, 0, 0);
        Position(1, 100, ax, 0);
        Position(2, 100, bx, 0);
        model->ActivatePosition(1, 1);
        model->ActivatePosition(1, 2);
    }
};

TEST(EnvironmentModel, FramesBetweenParts) {
    TwoParts m(100, 340);
    // The way leads over system 100: 10 + 100 = 110 there, then 110 - 340 = -230 in part 2's
    // frame.
    const FramePositionResult r = ConvertPositionBetweenParts(*m.model, {10, 20, 1}, 2);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.position.x, -230.0);
    EXPECT_EQ(r.position.y, 20.0);
    EXPECT_EQ(r.position.frameId, 2u);
    EXPECT_EQ(uint32_t(ConvertPositionBetweenParts(*m.model, {10, 20, 1}, 9).code), 0x98118192u);

    // Fixed parts on one coordinate system: a single frame, and frame 0 is
    // rewritten to it.
    EXPECT_FALSE(m.model->IsSingleStaticFrame());
    m.Part(1)->SetMayMove(false);
    m.Part(2)->SetMayMove(false);
    EXPECT_TRUE(m.model->IsSingleStaticFrame());
    // Read on system 100, x = 350 lies in part 2's stretch from 340 to 580. p is passed by
    // reference and its frame id is rewritten in place.
    PlanarPosition p{350, 100, 0};
    ModelPartLookup under = ResolvePartOfPosition(*m.model, p);
    ASSERT_TRUE(under.part);
    EXPECT_EQ(under.part->ObjectId(), 2u);
    EXPECT_EQ(p.frameId, 100u);

    MoverSetStateRecord s{};
    for (int i = 0; i < 6; ++i) s.position[i] = s.velocity[i] = s.acceleration[i] = double(i + 1);
    s.time = 77;
    s.partId = 2;
    const MoverSetStateRecord out = ConvertStateToActiveFrame(*m.model, s);
    EXPECT_EQ(out.position[0], 1.0 + 340);
    EXPECT_EQ(out.position[1], 2.0);
    // The entry only shifts x and y, so the other components and the rates carry over unchanged.
    // partId then holds the id of the coordinate system, no longer that of a part.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out.position[i], s.position[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out.velocity[i], s.velocity[i]);
    EXPECT_EQ(out.time, 77);
    EXPECT_EQ(out.partId, 100u);
}

TEST(EnvironmentModel, StateToActiveFrameAddsTheEntryOnly) {
    // The part has no tile and has not been fixed, yet the state converts: only the active entry's
    // offset counts, 1 + 240 and 2 + 480.
    Model m;
    m.model->AddPart(3, CommandRef());
    m.Position(3, 100, 240, 480);
    m.model->ActivatePosition(1, 3);
    MoverSetStateRecord s{};
    s.position[0] = 1;
    s.position[1] = 2;
    s.position[5] = 0.5;
    s.velocity[0] = 3;
    s.partId = 3;
    const MoverSetStateRecord out = ConvertStateToActiveFrame(*m.model, s);
    EXPECT_EQ(out.position[0], 241.0);
    EXPECT_EQ(out.position[1], 482.0);
    EXPECT_EQ(out.position[5], 0.5);
    EXPECT_EQ(out.velocity[0], 3.0);
    EXPECT_EQ(out.partId, 100u);
    // Unknown part: unchanged.
    s.partId = 9;
    EXPECT_EQ(ConvertStateToActiveFrame(*m.model, s).position[0], 1.0);
}

TEST(EnvironmentModel, FrameZeroNeedsASingleFrame) {
    Model m;
    m.model->AddPart(1, CommandRef());
    m.model->AddPart(2, CommandRef());
    m.Tile(1, 0, 0);
    m.Tile(2, 0, 0);
    EXPECT_FALSE(m.model->IsSingleStaticFrame());
    // Each part stands on its own coordinate system here, so frame 0 could mean either. The lookup
    // refuses and leaves the frame id at 0.
    PlanarPosition p{10, 10, 0};
    EXPECT_EQ(uint32_t(ResolvePartOfPosition(*m.model, p).code), 0x98118192u);
    EXPECT_EQ(p.frameId, 0u);
    EXPECT_EQ(uint32_t(m.Part(1)->CheckFrameId(p)), 0x98118192u);
    EXPECT_EQ(m.Part(1)->CheckFrameId({0, 0, 1}), 0);
}

// The default part held on after the first real part took its place: its
// coordinate system is gone, so every operation that needs it answers
// 0x98118F3A (no live coordinate system), the state operations false with
// the state unchanged; only the part's own frame needs none.
TEST(EnvironmentModel, APartWhoseCoordinateSystemIsGoneHasNoCommonFrame) {
    Model m;
    // This reference keeps the part alive once the model drops it; without it there would be
    // nothing left to ask.
    const RtSharedPtr<PlanarPart> old = m.Part(0);
    ASSERT_TRUE(old);
    m.model->AddPart(5, CommandRef());
    ASSERT_FALSE(m.Part(0));
    ASSERT_FALSE(old->ActivePosition());
    // Part 0's own frame is 0: the new part's frame and an unknown one.
    for (const uint32_t frame : {5u, 7u}) {
        SCOPED_TRACE(frame);
        const PlanarPosition p{10, 20, frame};
        EXPECT_EQ(uint32_t(old->CheckFrameId(p)), 0x98118F3Au);
        EXPECT_EQ(old->ConvertPositionToActiveFrame(p).code, 0x98118F3Au);
        EXPECT_EQ(old->ConvertPositionToPartFrame(p).code, 0x98118F3Au);
        double d = 0;
        EXPECT_EQ(uint32_t(old->DistanceToStators(p, d)), 0x98118F3Au);
        PlanarPosition state = p;
        EXPECT_FALSE(old->ConvertStateToFrame(state, 0));
        EXPECT_FALSE(old->TryConvertStateToPartFrame(state));
        EXPECT_EQ(state.x, 10.0);
        EXPECT_EQ(state.frameId, frame);
    }
    EXPECT_EQ(old->CheckFrameId({10, 20, 0}), 0) << "its own frame";
}

TEST(EnvironmentModel, PositionRoundTripsThroughTheActiveFrame) {
    // The fixed seed lets a failing round be repeated. Most points lie far off the 240 wide tiles,
    // which is fine: conversion does not ask whether the part covers the point.
    std::mt19937 rng(121);
    std::uniform_real_distribution<double> u(-5000, 5000);
    for (int round = 0; round < 50; ++round) {
        TwoParts m(u(rng), u(rng));
        const RtSharedPtr<PlanarPart> a = m.Part(1), b = m.Part(2);
        for (int i = 0; i < 20; ++i) {
            const PlanarPosition p{u(rng), u(rng), 1};
            const FramePositionResult act = a->ConvertPositionToActiveFrame(p);
            ASSERT_TRUE(act.Ok());
            EXPECT_EQ(act.position.frameId, 100u);
            const FramePositionResult back = a->ConvertPositionToPartFrame(act.position);
            ASSERT_TRUE(back.Ok());
            // The 1 + keeps the allowance from vanishing near x = 0, where an offset near 5000
            // still costs rounding: doubles there are about 9e-13 apart, so the sum is off by up
            // to half that.
            EXPECT_NEAR(back.position.x, p.x, 1e-12 * (1 + std::fabs(p.x)));
            EXPECT_NEAR(back.position.y, p.y, 1e-12 * (1 + std::fabs(p.y)));
            EXPECT_EQ(back.position.frameId, 1u);
            // Via the other part's frame and back.
            const FramePositionResult onB = b->ConvertPositionToPartFrame(p);
            ASSERT_TRUE(onB.Ok());
            const FramePositionResult again = a->ConvertPositionToPartFrame(onB.position);
            ASSERT_TRUE(again.Ok());
            EXPECT_NEAR(again.position.x, p.x, 1e-9);
            EXPECT_NEAR(again.position.y, p.y, 1e-9);
            // The same conversion done in place: part 1 takes the state to part 2's frame, then
            // back to its own.
            PlanarPosition state = p;
            ASSERT_TRUE(a->ConvertStateToFrame(state, 2));
            EXPECT_NEAR(state.x, onB.position.x, 1e-9);
            ASSERT_TRUE(a->ConvertStateToFrame(state, 1));
            EXPECT_NEAR(state.x, p.x, 1e-9);
        }
    }
}

}  // namespace

namespace {

using namespace model_test;

TEST(EnvironmentModel, ClearKeepsPartsAndDropsGeometry) {
    Model m;
    m.model->AddPart(1, CommandRef());
    m.Tile(1, 0, 0);
    m.Tile(1, 240, 0);
    m.Position(1, 100, 500, 0);
    m.model->ActivatePosition(1, 1);
    CommandRef c = Plain();
    m.model->Clear(c);
    EXPECT_EQ(StateOf(c), kCommandDone);
    EXPECT_EQ(m.model->StatorCount(), 0u);
    const RtSharedPtr<PlanarPart> p = m.Part(1);
    ASSERT_TRUE(p);
    // Of the two entries only the part's own is left, so the active index must fall back from 1 to
    // 0 or it would point past the end.
    EXPECT_EQ(p->Entries().Count(), 1u);
    EXPECT_EQ(p->ActiveIndex(), 0u);
    EXPECT_EQ(p->Stators().Count(), 0u);
    EXPECT_EQ(p->OutlineEdges().Count(), 0u);
    EXPECT_EQ(p->GetStatus().frameId, 1u);
    EXPECT_EQ(p->FrameOrigin().x, 0.0);
    // System 100 outlives the clearing but loses its part, which is connected to its own system 1
    // again.
    EXPECT_TRUE(m.model->FindCoordinateSystem(100));
    EXPECT_EQ(m.model->FindCoordinateSystem(100)->connectedParts.Count(), 0u);
    EXPECT_EQ(m.model->FindCoordinateSystem(1)->connectedParts.Count(), 1u);
}

TEST(EnvironmentModel, OffsetPathAndSplitOverTheCoordinateSystem) {
    Model m;
    m.model->AddPart(1, CommandRef());
    paths2dtest::LinePath* raw = nullptr;
    RtSharedPtr<IPathGeometry> line = paths2dtest::MakePath(raw, Vec2{10, 20}, Vec2{110, 20});
    CrossingPlan plan;
    // No stators: nothing to split.
    EXPECT_TRUE(m.Part(1)->SplitPathOverCoordinateSystem(line, plan));
    EXPECT_TRUE(plan.Empty());

    m.Tile(1, 0, 0);
    m.Position(1, 100, 300, 400);
    m.model->ActivatePosition(1, 1);
    // The offset is that of the active entry: the line from (10, 20) to (110, 20) now runs from
    // (310, 420) to (410, 420), with the angle kept.
    RtSharedPtr<IPathGeometry> moved = m.Part(1)->MakeOffsetPath(line);
    for (double u : {0.0, 0.3, 1.0}) {
        double a[3] = {}, b[3] = {};
        line->Evaluate(u, a, nullptr, nullptr, nullptr);
        moved->Evaluate(u, b, nullptr, nullptr, nullptr);
        EXPECT_NEAR(b[0], a[0] + 300, 1e-12);
        EXPECT_NEAR(b[1], a[1] + 400, 1e-12);
        EXPECT_NEAR(b[2], a[2], 1e-12);
    }
    // Inside the single part: no crossing, and the end lies on it.
    EXPECT_TRUE(m.Part(1)->SplitPathOverCoordinateSystem(line, plan));
    EXPECT_TRUE(plan.Empty());
    // Leaving the part: no part under the end.
    RtSharedPtr<IPathGeometry> out = paths2dtest::MakePath(raw, Vec2{10, 20}, Vec2{900, 20});
    // The end lands at 900 + 300 = 1200, far past 540.
    EXPECT_FALSE(m.Part(1)->SplitPathOverCoordinateSystem(out, plan));
}

}  // namespace

namespace {

using namespace model_test;

TEST(EnvironmentModel, BoundaryRecordsAreTheOutlineOfEachCoordinateSystem) {
    TwoParts m(100, 340);
    uint32_t count = 0, length = 4;
    // No records exist until CreateBoundary has run.
    ASSERT_EQ(m.model->GetParameter(kParamBoundaryCount, length, &count), 0);
    EXPECT_EQ(count, 0u);
    CommandRef c = Plain();
    m.model->CreateBoundary(c);
    EXPECT_EQ(StateOf(c), kCommandDone);
    ASSERT_EQ(m.model->GetParameter(kParamBoundaryCount, length, &count), 0);
    // Two touching tiles: a 480 x 240 outline of 6 pieces.
    ASSERT_EQ(count, 6u);
    BoundaryRecord records[6];
    length = 100;
    EXPECT_EQ(uint32_t(m.model->GetParameter(kParamBoundaryRecords, length, records)), 0x98110705u);
    EXPECT_EQ(length, 240u);
    // The refused call has left length at 6 * 40 = 240, which now passes as the buffer size.
    ASSERT_EQ(m.model->GetParameter(kParamBoundaryRecords, length, records), 0);
    double total = 0, minX = 1e9, maxX = -1e9;
    for (const BoundaryRecord& r : records) {
        EXPECT_EQ(r.regionId, 100u);
        total += r.length;
        minX = std::fmin(minX, r.x);
        maxX = std::fmax(maxX, r.x);
    }
    EXPECT_NEAR(total, 6 * 240.0, 1e-9);
    EXPECT_GE(minX, 100.0 - 1e-9);
    EXPECT_LE(maxX, 580.0 + 1e-9);
    m.model->Clear(CommandRef());
    // length still holds 240 from the records and is set back to the size of count.
    length = 4;
    ASSERT_EQ(m.model->GetParameter(kParamBoundaryCount, length, &count), 0);
    EXPECT_EQ(count, 0u);
}

}  // namespace
