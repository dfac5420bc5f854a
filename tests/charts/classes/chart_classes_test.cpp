/*
 * Builds charts by numeric code through the factory and compares their answers with a hand-written
 * table and worked numbers. The table gives the expected coordinates, flags and adapter answers,
 * while the projection test instead walks the production class records and uses the frame-to-jet
 * kernels as its yardstick. Other tests follow angle selection, unit conversion, turn splitting
 * and preset angles on a few chosen codes. Memory behaviour is checked by taking allocator
 * statistics before the work and comparing them afterwards, so handles have to go out of scope
 * before the live counts are read.
 */
#include "charts/classes/chart_factory.h"

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "charts/classes/mcs_chart_classes.h"
#include "charts/kernels/frame_to_jets.h"
#include "math/geometry_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {
namespace chart_classes_test {

constexpr double kPi = std::numbers::pi;

// The chart classes written out by hand, apart from the class records: code, coordinates,
// capability flags, determines-all (2D point, 3D point, 2D frame).
const char* const kTableAB[] = {
    "512 X,Y 11111111 111",          "513 R,P 00110000 111",           "514 C1,X 00110000 001",
    "515 Z,C1 11111111 000",         "768 X,Y,Z 11111111 010",         "769 Z,B1,A2 11000000 000",
    "770 X,Y,C1 11110011 001",       "771 R,P,Z 00110000 010",         "772 R,T,P 00110000 010",
    "773 Y,Z,A1 11110011 001",       "1024 X,Y,Z,C1 11110011 000",     "1025 X,Y,Z,A1 11111011 000",
    "1026 X,Y,Z,B1 11100010 000",    "1027 R,Z,C1,B2 00100000 000",    "1028 X,Y,Z,C3 11110010 000",
    "1029 X,Y,Z,B1 11111011 000",    "1030 X,Y,Z,B1 11100010 000",     "1280 X,Y,Z,C1,B2 11111111 000",
    "1281 X,Y,Z,C1,B2 11111111 000", "1282 X,Y,Z,C1,B2 11111111 000",  "1283 X,Y,Z,C1,B2 11111111 000",
    "1284 X,Y,Z,C1,B2 11111111 000", "1285 X,Y,Z,C1,B2 11111111 000",  "1286 X,Y,Z,B1,C2 11111111 000",
    "1287 R,Z,C1,B2,C3 11111111 000", "1288 X,Y,Z,C1,A2 11111111 000", "1290 X,Y,Z,B1,C2 11111111 000",
    "1291 X,Y,Z,C1,A2 11111111 000", "1292 X,Y,Z,C1,A2 11111111 000",  "1293 X,Y,Z,C1,B2 11111111 000",
    "1294 X,Y,Z,B1,C2 11111111 000", "1536 X,Y,Z,A1,B2,C3 11000000 000", "1537 X,Y,Z,A1,B3,C2 11000000 000",
    "1538 X,Y,Z,A3,B1,C2 11000000 000", "1539 X,Y,Z,A2,B1,C3 11000000 000", "1540 X,Y,Z,A2,B3,C1 11000000 000",
    "1541 X,Y,Z,A3,B2,C1 11000000 000", "1542 X,Y,Z,A1,B2,A3 11000000 000", "1543 X,Y,Z,A1,C2,A3 11000000 000",
    "1544 X,Y,Z,B1,C2,B3 11000000 000", "1545 X,Y,Z,B1,A2,B3 11000000 000", "1546 X,Y,Z,C1,A2,C3 11000000 000",
    "1547 X,Y,Z,C1,B2,C3 11000000 000", "1552 X,Y,Z,A1,B2,C3 11000000 000", "1553 X,Y,Z,A1,C2,B3 11000000 000",
    "1554 X,Y,Z,B1,C2,A3 11000000 000", "1555 X,Y,Z,B1,A2,C3 11000000 000", "1556 X,Y,Z,C1,A2,B3 11000000 000",
    "1557 X,Y,Z,C1,B2,A3 11000000 000",
};

// Single letters come from the map; a letter with a digit is a base chosen by the letter plus the
// digit. "B2" gives 0x50 + 2 = 0x52 and "C1" gives 0x61. The fallback reads letters[1], so a name
// outside the map needs its digit.
uint16_t CodeOf(const std::string& letters) {
    static const std::map<std::string, uint16_t> fixed = {{"X", 0x11}, {"Y", 0x21}, {"Z", 0x31},
                                                          {"R", 0x71}, {"T", 0x81}, {"P", 0x91}};
    auto it = fixed.find(letters);
    if (it != fixed.end()) return it->second;
    const uint16_t kind = letters[0] == 'A' ? 0x40 : (letters[0] == 'B' ? 0x50 : 0x60);
    return static_cast<uint16_t>(kind + (letters[1] - '0'));
}

// Each row is parsed into code, coordinate list, flag string and adapter string, then held against
// a newly made chart. Because the expectations are typed by hand, a wrong class record can't
// confirm itself.
TEST(ChartClasses, EveryClassAnswersTablesAAndB) {
    int rows = 0;
    for (const char* row : kTableAB) {
        std::istringstream in(row);
        uint32_t code;
        std::string coordinates, flags, determines;
        in >> code >> coordinates >> flags >> determines;
        std::vector<uint16_t> codes;
        std::stringstream list(coordinates);
        // Splits at commas and keeps the order, since a coordinate's place in the row is its index
        // in the chart: for 514, C1 is index 0 and X is index 1.
        for (std::string item; std::getline(list, item, ',');) codes.push_back(CodeOf(item));

        RtSharedPtr<CMcsChart> chart = CreateMcsChart(code);
        // The assertion leaves the test at once, because the lines below dereference the chart.
        ASSERT_TRUE(chart.Get()) << code;
        ++rows;
        EXPECT_EQ(chart->GetChartType(), code);
        ASSERT_EQ(chart->GetDofCount(), codes.size()) << code;
        for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(chart->GetDofCode(uint32_t(i)), codes[i]) << code;
        // One index past the last coordinate has to answer 0 rather than a stale or neighbouring
        // code.
        EXPECT_EQ(chart->GetDofCode(uint32_t(codes.size())), 0u);
        const bool got[8] = {chart->GetCapabilityFlag0(), chart->GetCapabilityFlag1(), chart->GetCapabilityFlag2(),
                             chart->GetCapabilityFlag3(), chart->GetCapabilityFlag4(), chart->GetCapabilityFlag5(),
                             chart->GetCapabilityFlag6(), chart->GetCapabilityFlag7()};
        // The flag string is read from the left, so character 0 belongs to flag 0. For 514,
        // "00110000" expects only flags 2 and 3 to be set.
        for (int k = 0; k < 8; ++k) EXPECT_EQ(got[k], flags[k] == '1') << code << " flag " << k;
        EXPECT_EQ(chart->Point2DAdapter()->DeterminesAllCoordinates(), determines[0] == '1') << code;
        EXPECT_EQ(chart->PointAdapter()->DeterminesAllCoordinates(), determines[1] == '1') << code;
        EXPECT_EQ(chart->Frame2DAdapter()->DeterminesAllCoordinates(), determines[2] == '1') << code;
        // Table C's default: branch, kind word and the first two turns zero
        // (the charts with a derived angle read their branch from the pose;
        // the C-B head charts write their branch code alone).
        McsConfiguration c = MakeMcsConfiguration();
        // Nine is a marker that shows which entries the call writes: an entry still 9 afterwards
        // was left alone.
        c.turns[0] = c.turns[1] = c.turns[2] = 9;
        EXPECT_EQ(chart->GetConfigurationFromPose(&kIdentityFrame, &c), 0);
        // The range test relies on the head chart codes being consecutive between these two
        // constants.
        const bool head = code >= kMcsChartCBtoBA && code <= kMcsChartCBtoABi;
        const bool branched = head || code == kMcsChartXYZcB || code == kMcsChartXYZcBParam || code == kMcsChartXYZcBcC;
        // Only charts outside the branched group are held to 0 here; for the others both sides are
        // c.branch.
        EXPECT_EQ(c.branch, branched ? c.branch : 0) << code;
        EXPECT_EQ(c.kind, head ? kMcsConfigurationKind : 0) << code;
        EXPECT_EQ(c.turns[1], head ? 9 : 0) << code;
        EXPECT_EQ(c.turns[2], 9);
        // The reference starts invalid with one descriptor per coordinate.
        EXPECT_EQ(chart->Reference()->descriptors.Count(), codes.size());
        EXPECT_EQ(chart->Reference()->valid, 0);
    }
    // Ties the table to the class count, so adding a class without adding its row fails here.
    EXPECT_EQ(rows, kMcsChartClassCount);
}

TEST(ChartFactory, CodesWithoutClassGiveAnEmptyHandle) {
    const OrteliaMemStats start = OrteliaGetMemStats();
    // The codes sit beside valid ones or in gaps between them: 1289 lies between 1288 and 1290,
    // and 1548 and 1551 bound the gap after 1547.
    for (uint32_t code : {0u, 1u, 2u, 3u, 511u, 516u, 767u, 1289u, 1548u, 1551u, 1558u, 1792u, 1793u, 1794u})
        EXPECT_FALSE(CreateMcsChart(code).Get()) << code;
    // An unknown code has to be refused before anything is allocated, not allocated and then
    // released.
    EXPECT_EQ(OrteliaGetMemStats().allocations, start.allocations);
    // The creators for a given dimension also refuse codes that exist but belong elsewhere: 512
    // has two coordinates and 768 has three.
    EXPECT_FALSE(CreateMcsChart6D(512).Get());
    EXPECT_FALSE(CreateMcsChart2D(768).Get());
    RtSharedPtr<CMcsChart> xy = CreateMcsChart2D(512);
    ASSERT_TRUE(xy.Get());
    EXPECT_EQ(xy->GetDofCount(), 2u);
    EXPECT_STREQ(static_cast<CMcsTableChart*>(xy.Get())->Traits().className, "CMcsChart_XY");
}

TEST(ChartFactory, ChartsWithMembersStartEmptyAndFreeEverything) {
    const OrteliaMemStats start = OrteliaGetMemStats();
    {
        RtSharedPtr<CMcsChart> fp = CreateMcsChart(1294);
        ASSERT_TRUE(fp.Get());
        auto* chart = static_cast<CMcsFramedParameterChart*>(fp.Get());
        EXPECT_EQ(chart->left.present, 0);
        EXPECT_EQ(chart->right.present, 0);
        EXPECT_EQ(chart->parameters[2], 0.0);
        // A second handle to the same chart: the live counts below return to their start only if
        // the chart survives the first release and is freed by the last.
        RtSharedPtr<CMcsChart> second = fp;
        RtSharedPtr<CMcsChart> framed = CreateMcsChart(768);
        EXPECT_EQ(static_cast<CMcsFramedChart*>(framed.Get())->left.present, 0);
    }
    // Read after the inner scope closes, since the handles release their charts there.
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks);
    EXPECT_EQ(OrteliaGetMemStats().liveBytes, start.liveBytes);
}

// Creation is repeated with the failure moved one allocation further on until it completes. Each
// earlier attempt has to raise the allocation error and give back whatever it had already taken.
TEST(ChartFactory, EveryFailedAllocationRaisesAndLeaksNothing) {
    for (uint32_t code : {512u, 1294u, 1541u}) {
        const OrteliaMemStats start = OrteliaGetMemStats();
        int raised = 0;
        // The bound of 60 only stops a runaway loop; normally the loop ends at the first attempt
        // that finishes before reaching the failure.
        for (int skip = 0; skip < 60; ++skip) {
            OrteliaInjectAllocFailure(skip, 1);
            bool made = false;
            try {
                RtSharedPtr<CMcsChart> chart = CreateMcsChart(code);
                // Disarms the injection straight away, so a failure still pending can't strike a
                // later allocation.
                OrteliaInjectAllocFailure(0, 0);
                made = chart.Get() != nullptr;
                EXPECT_TRUE(made);
            } catch (const KyRaised& r) {
                OrteliaInjectAllocFailure(0, 0);
                EXPECT_EQ(r.code, kRaiseAllocationFailed);
                ++raised;
            }
            // Checked after the try block, when the chart of a successful attempt has been
            // destroyed as well.
            EXPECT_EQ(OrteliaGetMemStats().liveBlocks, start.liveBlocks) << code << " failure at " << skip;
            if (made) break;
        }
        EXPECT_GE(raised, 4) << code;
    }
}

TEST(ChartClasses, SelectionMovesOnlyTheListedAnglesByWholeTurns) {
    RtSharedPtr<CMcsChart> xyzc = CreateMcsChart(1024);
    const double reference[4] = {0.0, 0.0, 0.0, 3.0};
    double p[4] = {1.0, 2.0, 3.0, -3.0};
    EXPECT_EQ(xyzc->SelectPositionsNearReference(reference, p), 0);
    // From -3 one whole turn up gives 3.283, which is 0.283 from the reference 3; staying put
    // would leave a distance of 6.
    EXPECT_DOUBLE_EQ(p[3], 3.2831853071795862);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(p[2], 3.0);
    // The linear references are 9, far from the positions, to show that X, Y and Z are not pulled
    // towards them.
    const double zero[4] = {9.0, 9.0, 9.0, 0.0};
    double q[4] = {1.0, 2.0, 3.0, 7.0};
    xyzc->SelectPositionsNearReference(zero, q);
    EXPECT_DOUBLE_EQ(q[3], 0.7168146928204138);
    EXPECT_EQ(q[1], 2.0);

    RtSharedPtr<CMcsChart> cc = CreateMcsChart(1294);
    const CoordinateJet ref[5] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {10, 0, 0, 0}};
    // Against the reference 10, 0.5 moves by two turns to 13.066, a distance of 3.066; one turn
    // would give 6.783, a distance of 3.217. The Z value 7 stays although its reference is 0,
    // while the angle 7 becomes 0.717.
    CoordinateJet jets[5] = {{7, 1, 2, 3}, {7, 1, 2, 3}, {7, 1, 2, 3}, {7, 1, 2, 3}, {0.5, 4, 5, 6}};
    EXPECT_EQ(cc->SelectJetsNearReference(ref, jets), 0);
    EXPECT_EQ(jets[2].pos, 7.0);
    EXPECT_NEAR(jets[3].pos, 7.0 - 2 * kPi, 1e-15);
    EXPECT_NEAR(jets[4].pos, 0.5 + 4 * kPi, 1e-14);
    // A whole turn is a constant offset, so velocity, acceleration and jerk must come through
    // unchanged.
    EXPECT_EQ(jets[3].vel, 1.0);
    EXPECT_EQ(jets[4].jerk, 6.0);
    EXPECT_EQ(cc->SelectJetsNearReference(ref, nullptr), kHrMcsNullPointer);
}

TEST(ChartClasses, UnitTwists) {
    // The index counts within the chart's own coordinate list, while axis is the slot of the
    // six-component result that becomes 1. For 514, index 0 is C1 and gives slot 5, and index 1 is
    // X and gives slot 0.
    struct Case {
        uint32_t code, index;
        int axis;    // -1: refused
    } cases[] = {{1024, 3, 5}, {1024, 4, -1}, {1026, 0, -1}, {1026, 3, -1}, {1284, 2, 2}, {1284, 3, -1},
                 {514, 0, 5},  {514, 1, 0},   {769, 0, 2},   {769, 1, -1},  {769, 2, -1}, {1541, 5, 5},
                 {1541, 3, 3}, {512, 2, -1},  {773, 2, 3}};
    for (const Case& c : cases) {
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(c.code);
        // Filled with 7 so that a refused call can be seen to leave the output alone, and a
        // successful one to write all six slots, zeros included.
        double out[6] = {7, 7, 7, 7, 7, 7};
        const HRESULT hr = chart->GetDofUnitTwist(c.index, nullptr, out);
        if (c.axis < 0) {
            EXPECT_EQ(hr, kHrMcsIndexWithoutMeaning) << c.code << " " << c.index;
            EXPECT_EQ(out[0], 7.0);
            continue;
        }
        EXPECT_EQ(hr, 0);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(out[k], k == c.axis ? 1.0 : 0.0) << c.code << " " << c.index;
    }
}

FrameState RandomState(geotest::Rng& rng) {
    return {rng.Frame(), rng.TwistValue(), rng.TwistValue(), rng.TwistValue()};
}

// Compares bytes, which is stricter than comparing values: 0.0 and -0.0 count as different. That
// suits charts whose projection must not touch the state.
bool SameState(const FrameState& a, const FrameState& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// Walks the state as one run of 30 doubles: 9 for the rotation, 3 for the translation and 6 for
// each of three twists. It depends on the rotation coming first and on the members lying without
// gaps, so a layout change in FrameState has to be followed here.
double MaxDiffState(const FrameState& a, const FrameState& b) {
    const double* x = &a.pose.R.m[0];
    const double* y = &b.pose.R.m[0];
    double m = 0;
    for (int i = 0; i < 30; ++i) m = std::fmax(m, std::fabs(x[i] - y[i]));
    return m;
}

TEST(ChartClasses, ProjectionKeepsTheClassCoordinatesAndDropsTheRest) {
    geotest::Rng rng(3101);
    for (int i = 0; i < kMcsChartClassCount; ++i) {
        const McsChartClassTraits& t = kMcsChartClasses[i];
        RtSharedPtr<CMcsChart> chart = CreateMcsChart(t.type);
        for (int n = 0; n < 10; ++n) {
            const FrameState state = RandomState(rng);
            FrameState once = state;
            ASSERT_EQ(chart->ProjectFrameState(&once), 0);
            if (t.projection == McsProjectionRule::kUnchanged) {
                EXPECT_TRUE(SameState(once, state)) << t.className;
                continue;
            }
            // Projecting a second time must change nothing beyond rounding, whatever rule the
            // class uses.
            FrameState twice = once;
            chart->ProjectFrameState(&twice);
            EXPECT_LT(MaxDiffState(twice, once), 1e-10) << t.className;
            if (t.projection != McsProjectionRule::kKeep) continue;
            // The decomposition has to use the same angle sequence as the projection, because a
            // dropped angle is zero only in that sequence. CBA serves where none of the tests
            // below matches.
            void (*toJets)(const FrameState&, StackedJets6&) = ConvertFrameToMcsJets_CBA;
            if (t.projectionSequence == McsProjectionSequence::kBAC) toJets = ConvertFrameToMcsJets_BAC;
            if (t.projectionSequence == McsProjectionSequence::kABC) toJets = ConvertFrameToMcsJets_ABC;
            if (t.projectionSequence == McsProjectionSequence::kBCA) toJets = ConvertFrameToMcsJets_BCA;
            StackedJets6 before, after;
            toJets(state, before);
            toJets(once, after);
            for (int c = 0; c < 6; ++c)
                for (int k = 0; k < 4; ++k) {
                    // Values are stored by derivative order, six coordinates to an order, so the
                    // velocity of coordinate 5 is at 6 * 1 + 5 = 11. A mask of 7 would keep
                    // coordinates 0 to 2 and expect zero for the rest at all four orders.
                    const double want = ((t.keepMask >> c) & 1) ? before.v[6 * k + c] : 0.0;
                    EXPECT_NEAR(after.v[6 * k + c], want, 1e-9 * (1 + std::fabs(want)))
                        << t.className << " coordinate " << c << " order " << k;
                }
        }
    }
}

TEST(ChartClasses, ProjectionValues) {
    geotest::Rng rng(3102);
    FrameState s = RandomState(rng);
    s.pose.t = {3, 4, 5};
    RtSharedPtr<CMcsChart> cx = CreateMcsChart(514);
    cx->ProjectFrameState(&s);
    EXPECT_NEAR(s.pose.t.x, 3.0, 1e-14);
    EXPECT_NEAR(s.pose.t.z, 0.0, 1e-14);
    // The angle comes from the position, not from the old rotation: atan2(4, 3) is 0.9273, whose
    // sine is 0.8.
    EXPECT_NEAR(s.pose.R(1, 0), std::sin(0.9272952180016122), 1e-14);
    EXPECT_NEAR(s.pose.R(2, 2), 1.0, 1e-14);
    EXPECT_LT(geotest::MaxDiff(s.vel, Twist{}), 1e-14);
    EXPECT_LT(geotest::MaxDiff(s.jerk, Twist{}), 1e-14);

    FrameState m = RandomState(rng);
    // This is v + w x t, the velocity of the frame's origin, taken before the projection
    // overwrites the state. Once the angular part is zero, the projected linear part has to equal
    // it.
    const Vec3 originVelocity = {m.vel.v.x + (m.vel.w.y * m.pose.t.z - m.vel.w.z * m.pose.t.y),
                                 m.vel.v.y + (m.vel.w.z * m.pose.t.x - m.vel.w.x * m.pose.t.z),
                                 m.vel.v.z + (m.vel.w.x * m.pose.t.y - m.vel.w.y * m.pose.t.x)};
    CreateMcsChart(768)->ProjectFrameState(&m);
    EXPECT_LT(geotest::MaxDiff(m.pose.R, kIdentityRotation), 1e-14);
    EXPECT_LT(geotest::MaxDiff(m.vel.w, Vec3{0, 0, 0}), 1e-14);
    EXPECT_LT(geotest::MaxDiff(m.vel.v, originVelocity), 1e-13);

    Frame3x4 pose = rng.Frame();
    const Frame3x4 before = pose;
    EXPECT_EQ(CreateMcsChart(512)->ProjectPose(&pose), 0);
    EXPECT_NEAR(pose.t.x, before.t.x, 1e-14);
    EXPECT_NEAR(pose.t.y, before.t.y, 1e-14);
    EXPECT_NEAR(pose.t.z, 0.0, 1e-14);
    EXPECT_LT(geotest::MaxDiff(pose.R, kIdentityRotation), 1e-14);
}

TEST(ChartClasses, UnitsAndTurns) {
    RtSharedPtr<CMcsChart> xyzc = CreateMcsChart(1024);
    double p[4] = {1, 2, 3, 4};
    xyzc->ConvertPositionUnits(p, false);
    // Passing false turns degrees into radians and true turns them back. The first result must
    // match exactly; the round trip is allowed a few units of rounding.
    EXPECT_EQ(p[3], 4 * 0.017453292519943295);
    EXPECT_EQ(p[0], 1.0);
    xyzc->ConvertPositionUnits(p, true);
    EXPECT_DOUBLE_EQ(p[3], 4.0);

    const double in[4] = {1, 2, 3, 7.0};
    double out[4], back[4];
    McsConfiguration c = MakeMcsConfiguration();
    EXPECT_EQ(xyzc->SplitTurnsFromPositions(in, out, &c), 0);
    EXPECT_NEAR(out[3], 0.7168146928204138, 1e-15);
    // 7 is one full turn plus 0.717, so the split stores the remainder and a turn count of 1, and
    // applying the turns adds them back to reach 7.
    EXPECT_EQ(c.turns[3], 1);
    EXPECT_EQ(c.half[3], 2);    // WrapAngleCoordinate
    EXPECT_EQ(xyzc->ApplyTurnsToPositions(out, &c, back), 0);
    EXPECT_NEAR(back[3], 7.0, 1e-15);
    EXPECT_EQ(back[0], 1.0);

    RtSharedPtr<CMcsChart> five = CreateMcsChart(1281);
    double five_out[5];
    const double five_in[5] = {0, 0, 0, 7, 7};
    // The buffers are all valid here, yet this five-coordinate chart answers 1 where the 1024
    // chart answers 0.
    EXPECT_EQ(five->SplitTurnsFromPositions(five_in, five_out, &c), 1);
    EXPECT_EQ(five->ApplyTurnsToPositions(five_in, &c, five_out), 1);

    RtSharedPtr<CMcsChart> six = CreateMcsChart(1547);
    // The angles 7 and -7 lie just beyond one turn in either direction, giving counts of 1 and -1,
    // while 2 needs no turn.
    const CoordinateJet sj[6] = {{1, 1, 1, 1}, {2, 0, 0, 0}, {3, 0, 0, 0}, {7, 5, 6, 7}, {-7, 0, 0, 0}, {2, 0, 0, 0}};
    CoordinateJet so[6] = {{0, 8, 8, 8}, {0, 8, 8, 8}, {0, 8, 8, 8}, {0, 8, 8, 8}, {0, 8, 8, 8}, {0, 8, 8, 8}};
    McsConfiguration sc = MakeMcsConfiguration();
    EXPECT_EQ(six->SplitTurnsFromJets(sj, so, &sc), 0);
    EXPECT_EQ(so[0].pos, 1.0);
    EXPECT_EQ(sc.half[0], 2);
    EXPECT_EQ(sc.turns[3], 1);
    EXPECT_EQ(sc.turns[4], -1);
    EXPECT_EQ(sc.half[5], 1);
    // Only the positions are written.
    EXPECT_EQ(so[3].jerk, 8.0);
    EXPECT_EQ(so[0].vel, 8.0);
    EXPECT_EQ(six->SplitTurnsFromJets(nullptr, so, &sc), 1);

    RtSharedPtr<CMcsChart> cbto = CreateMcsChart(1284);
    const double cb[5] = {0, 0, 0, 0.3, -0.2};
    McsConfiguration h = MakeMcsConfiguration();
    EXPECT_EQ(cbto->GetConfigurationFromPositions(cb, &h), 0);
    EXPECT_EQ(h.half[0], 1);    // negative rule on coordinate 4
}

TEST(ChartClasses, SixCoordinatePresetAngles) {
    RtSharedPtr<CMcsChart> chart = CreateMcsChart(1541);
    const double a = 90, b = -45, c = 180;
    // The arguments are in degrees and are stored in radians, A, B and C going to coordinates 3, 4
    // and 5. The checks sample two cache sets and the reference, which also becomes valid.
    chart->SetPresetAngles(&a, &b, &c);
    EXPECT_DOUBLE_EQ(chart->JetCache()->sets[0][3].pos, kPi / 2);
    EXPECT_DOUBLE_EQ(chart->JetCache()->sets[1][4].pos, -kPi / 4);
    EXPECT_DOUBLE_EQ(chart->Reference()->descriptors[5]->reference.pos, kPi);
    EXPECT_EQ(chart->Reference()->valid, 1);
    RtSharedPtr<CMcsChart> four = CreateMcsChart(1024);
    four->SetPresetAngles(&a, &b, &c);
    // On a chart with four coordinates the same call leaves the reference invalid.
    EXPECT_EQ(four->Reference()->valid, 0);
}

TEST(ChartClasses, SelectionAndProjectionAllocateNothing) {
    RtSharedPtr<CMcsChart> xyzc = CreateMcsChart(1024);
    geotest::Rng rng(3103);
    FrameState s = RandomState(rng);
    const CoordinateJet ref[4] = {};
    CoordinateJet jets[4] = {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {9, 0, 0, 0}};
    // Taken after the chart exists, since creating it allocates. Comparing the allocation count
    // rather than live blocks also catches memory taken and freed again inside the loop.
    const OrteliaMemStats before = OrteliaGetMemStats();
    for (int n = 0; n < 1000; ++n) {
        xyzc->ProjectFrameState(&s);
        xyzc->SelectJetsNearReference(ref, jets);
    }
    EXPECT_EQ(OrteliaGetMemStats().allocations, before.allocations);
}

}  // namespace chart_classes_test
}  // namespace
