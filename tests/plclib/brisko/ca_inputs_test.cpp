// Brisko's input checks at the rising edge, one table per block: a refused
// input finishes with its ErrorID and submits nothing; an accepted one
// reaches the fake axis, which checks type, size and kinds itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "support/axis_host.h"

namespace {

constexpr uint64_t kMaximumBits = 0x7FF80000FFFFFFFFull;
constexpr uint64_t kDefaultBits = 0x7FF80000DEFA0110ull;
constexpr uint64_t kIgnoreBits = 0x7FF8000010BE5E10ull;

class CaInputTest : public ::testing::Test {
protected:
    // A move with every input given and valid.
    void ValidMove(PlcBlock& b, bool absolute) {
        b.Link("Axis", slave);
        b.Set<double>(absolute ? "Position" : "Distance", 900.0);
        b.Set<double>("Velocity", 100.0);
    }
    void ValidGear(PlcBlock& b) {
        b.Link("Master", master);
        b.Link("Slave", slave);
        b.Set<double>("MasterSyncPosition", 10.0);
        b.Set<double>("SlaveSyncPosition", 20.0);
        b.Set<double>("Velocity", 100.0);
    }
    // Runs the rising edge; 0 when the axis took the command.
    uint32_t Edge(PlcBlock& b) {
        const size_t before = libs.axis.held.size();
        b.Call(true);
        const bool submitted = libs.axis.held.size() == before + 1;
        if (b.Flag("Error")) {
            EXPECT_FALSE(submitted);
            EXPECT_FALSE(b.Flag("Busy"));
            return b.ErrorId();
        }
        EXPECT_TRUE(submitted);
        EXPECT_TRUE(b.Flag("Busy"));
        EXPECT_TRUE(libs.axis.refusals.empty());
        return 0;
    }

    AxisHost libs;
    AxisReferenceMemory slave{kSlaveAxis};
    AxisReferenceMemory master{kMasterAxis};
};

struct InputCase {
    const char* what;
    std::function<void(PlcBlock&)> set;
    uint32_t errorId;
};

TEST_F(CaInputTest, MoveAbsoluteChecksInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const InputCase cases[] = {
        {"all valid", [](PlcBlock&) {}, 0},
        {"position not given", [](PlcBlock& b) { b.Set<double>("Position", 1e302); }, 0x8148},
        {"velocity Maximum", [](PlcBlock& b) { b.Set<double>("Velocity", 1e303); }, 0},
        {"velocity Default", [](PlcBlock& b) { b.Set<double>("Velocity", 1e300); }, 0x8146},
        {"velocity not given", [](PlcBlock& b) { b.Set<double>("Velocity", 1e302); }, 0x8146},
        {"velocity negative", [](PlcBlock& b) { b.Set<double>("Velocity", -1.0); }, 0x8146},
        {"velocity NaN", [nan](PlcBlock& b) { b.Set<double>("Velocity", nan); }, 0x8146},
        {"velocity 0", [](PlcBlock& b) { b.Set<double>("Velocity", 0.0); }, 0},
        {"acceleration 0.5", [](PlcBlock& b) { b.Set<double>("Acceleration", 0.5); }, 0x8140},
        {"acceleration 1", [](PlcBlock& b) { b.Set<double>("Acceleration", 1.0); }, 0},
        {"acceleration Ignore", [](PlcBlock& b) { b.Set<double>("Acceleration", 1e301); }, 0x8140},
        {"acceleration Maximum", [](PlcBlock& b) { b.Set<double>("Acceleration", 1e303); }, 0},
        {"deceleration -1e300", [](PlcBlock& b) { b.Set<double>("Deceleration", -1e300); }, 0x8140},
        {"jerk 9.99", [](PlcBlock& b) { b.Set<double>("Jerk", 9.99); }, 0x8140},
        {"jerk 10", [](PlcBlock& b) { b.Set<double>("Jerk", 10.0); }, 0},
        {"gap -1", [](PlcBlock& b) { b.Set<double>("Gap", -1.0); }, 0x8148},
        {"gap Maximum", [](PlcBlock& b) { b.Set<double>("Gap", 1e303); }, 0x8148},
        {"gap 0", [](PlcBlock& b) { b.Set<double>("Gap", 0.0); }, 0},
        {"direction 4", [](PlcBlock& b) { b.Set<uint16_t>("Direction", 4); }, 0x8148},
        {"direction 3", [](PlcBlock& b) { b.Set<uint16_t>("Direction", 3); }, 0},
        {"direction 2, turns 1",
         [](PlcBlock& b) {
             b.Set<uint16_t>("Direction", 2);
             b.Set<uint32_t>("Turns", 1);
         },
         0x818D},
        {"direction 0, turns 1", [](PlcBlock& b) { b.Set<uint32_t>("Turns", 1); }, 0x818D},
        {"direction 1, turns 2",
         [](PlcBlock& b) {
             b.Set<uint16_t>("Direction", 1);
             b.Set<uint32_t>("Turns", 2);
         },
         0},
        // The earlier check wins.
        {"velocity and gap bad",
         [](PlcBlock& b) {
             b.Set<double>("Velocity", -1.0);
             b.Set<double>("Gap", -1.0);
         },
         0x8146},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlcBlock move(libs, "MC_MoveAbsoluteCA");
        ValidMove(move, true);
        c.set(move);
        EXPECT_EQ(Edge(move), c.errorId);
        libs.axis.DropAll();
    }
}

TEST_F(CaInputTest, MoveAbsoluteSendsMarkersAsTheAxisReadsThem) {
    PlcBlock move(libs, "MC_MoveAbsoluteCA");
    ValidMove(move, true);
    move.Set<double>("Velocity", 1e303);
    move.Set<double>("Gap", 1e300);
    ASSERT_EQ(Edge(move), 0u);
    IMcCommand* c = libs.axis.Last();
    EXPECT_EQ(c->GetCommandData()->type, 0x1089u);
    EXPECT_EQ(c->GetCommandData()->size, 88u);
    EXPECT_EQ(c->GetFeedbackKind(), 1u);
    EXPECT_EQ(c->GetUpdateKind(), 2u);
    EXPECT_EQ(FakeAxis::DataAt<uint64_t>(c, 16), kMaximumBits);
    EXPECT_EQ(FakeAxis::DataAt<uint64_t>(c, 80), kDefaultBits);
    // The init values of acceleration, deceleration and jerk: Default.
    for (uint32_t at : {24u, 32u, 40u}) EXPECT_EQ(FakeAxis::DataAt<uint64_t>(c, at), kDefaultBits) << at;
}

TEST_F(CaInputTest, MoveRelativeHasNoDirectionAndNeedsADistance) {
    const InputCase cases[] = {
        {"all valid", [](PlcBlock&) {}, 0},
        {"distance not given", [](PlcBlock& b) { b.Set<double>("Distance", 1e302); }, 0x8148},
        {"negative distance", [](PlcBlock& b) { b.Set<double>("Distance", -50.0); }, 0},
        {"velocity Default", [](PlcBlock& b) { b.Set<double>("Velocity", 1e300); }, 0x8146},
        {"jerk 9.99", [](PlcBlock& b) { b.Set<double>("Jerk", 9.99); }, 0x8140},
        {"gap -1", [](PlcBlock& b) { b.Set<double>("Gap", -1.0); }, 0x8148},
        // Where the absolute move has its direction, the relative has none.
        {"byte 74 ignored", [](PlcBlock& b) { b.Instance().Set<uint16_t>(74, 9); }, 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlcBlock move(libs, "MC_MoveRelativeCA");
        ValidMove(move, false);
        c.set(move);
        EXPECT_EQ(Edge(move), c.errorId);
        libs.axis.DropAll();
    }
    PlcBlock move(libs, "MC_MoveRelativeCA");
    ValidMove(move, false);
    ASSERT_EQ(Edge(move), 0u);
    EXPECT_EQ(libs.axis.Last()->GetCommandData()->size, 80u);
}

TEST_F(CaInputTest, HaltTakesItsInitValuesAndChecksTheRest) {
    const InputCase cases[] = {
        {"init values", [](PlcBlock&) {}, 0},
        {"deceleration 0.5", [](PlcBlock& b) { b.Set<double>("Deceleration", 0.5); }, 0x8140},
        {"deceleration not given", [](PlcBlock& b) { b.Set<double>("Deceleration", 1e302); }, 0x8140},
        {"jerk 9.99", [](PlcBlock& b) { b.Set<double>("Jerk", 9.99); }, 0x8140},
        {"gap -1", [](PlcBlock& b) { b.Set<double>("Gap", -1.0); }, 0x8148},
        {"gap 5", [](PlcBlock& b) { b.Set<double>("Gap", 5.0); }, 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlcBlock halt(libs, "MC_HaltCA");
        halt.Link("Axis", slave);
        c.set(halt);
        EXPECT_EQ(Edge(halt), c.errorId);
        libs.axis.DropAll();
    }
}

TEST_F(CaInputTest, AxisIdZeroOrANullReferenceFinishesAtTheEdge) {
    AxisReferenceMemory none(0);
    for (const char* name : {"MC_HaltCA", "MC_MoveAbsoluteCA", "MC_MoveRelativeCA", "MC_ActivateTrack"}) {
        for (bool linked : {true, false}) {
            SCOPED_TRACE(std::string(name) + (linked ? " id 0" : " null"));
            PlcBlock b(libs, name);
            if (linked) b.Link("Axis", none);
            EXPECT_EQ(Edge(b), 0x8145u);
            EXPECT_EQ(b.Get<uint64_t>("Slot0Object"), 0u);  // nothing allocated either
        }
    }
}

TEST_F(CaInputTest, GearChecksTheAxesBeforeAnyValue) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const InputCase cases[] = {
        {"all valid", [](PlcBlock&) {}, 0},
        {"master id 0", [](PlcBlock& b) { b.Set<uint64_t>("Master", 0); }, 0x8145},
        {"slave null", [](PlcBlock& b) { b.Set<uint64_t>("Slave", 0); }, 0x8145},
        {"velocity Default", [](PlcBlock& b) { b.Set<double>("Velocity", 1e300); }, 0x8146},
        {"jerk 9.99", [](PlcBlock& b) { b.Set<double>("Jerk", 9.99); }, 0x8140},
        {"velocity after sync Default", [](PlcBlock& b) { b.Set<double>("VelocityAfterSync", 1e300); }, 0},
        {"velocity after sync Maximum", [](PlcBlock& b) { b.Set<double>("VelocityAfterSync", 1e303); }, 0},
        {"velocity after sync -1", [](PlcBlock& b) { b.Set<double>("VelocityAfterSync", -1.0); }, 0x8146},
        {"deceleration after sync 0.5", [](PlcBlock& b) { b.Set<double>("DecelerationAfterSync", 0.5); }, 0x8140},
        {"master sync not given", [](PlcBlock& b) { b.Set<double>("MasterSyncPosition", 1e302); }, 0x8148},
        {"slave sync not given", [](PlcBlock& b) { b.Set<double>("SlaveSyncPosition", 1e302); }, 0x8148},
        {"gap -1", [](PlcBlock& b) { b.Set<double>("Gap", -1.0); }, 0x8148},
        {"sync direction 2", [](PlcBlock& b) { b.Set<uint16_t>("SyncDirection", 2); }, 0x8148},
        {"sync direction 4", [](PlcBlock& b) { b.Set<uint16_t>("SyncDirection", 4); }, 0x8148},
        {"sync direction 3", [](PlcBlock& b) { b.Set<uint16_t>("SyncDirection", 3); }, 0},
        {"negative slave sync with a direction",
         [](PlcBlock& b) {
             b.Set<double>("SlaveSyncPosition", -1.0);
             b.Set<uint16_t>("SyncDirection", 1);
         },
         0x8148},
        {"negative slave sync, direction 0", [](PlcBlock& b) { b.Set<double>("SlaveSyncPosition", -1.0); }, 0},
        {"numerator 0", [](PlcBlock& b) { b.Set<double>("RatioNumerator", 0.0); }, 0x8148},
        {"numerator NaN", [nan](PlcBlock& b) { b.Set<double>("RatioNumerator", nan); }, 0},
        {"denominator 0", [](PlcBlock& b) { b.Set<uint16_t>("RatioDenominator", 0); }, 0x8148},
        {"option flags 1 and 2 FALSE",
         [](PlcBlock& b) {
             b.SetFlag("OptionFlag1", false);
             b.SetFlag("OptionFlag2", false);
         },
         0x8148},
        {"option flag 1 FALSE", [](PlcBlock& b) { b.SetFlag("OptionFlag1", false); }, 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        PlcBlock gear(libs, "MC_GearInPosCA");
        ValidGear(gear);
        c.set(gear);
        EXPECT_EQ(Edge(gear), c.errorId);
        libs.axis.DropAll();
    }
    // The same axis twice, with every other input refused: the axes come
    // first.
    PlcBlock same(libs, "MC_GearInPosCA");
    AxisReferenceMemory slaveAgain(kSlaveAxis);
    same.Link("Master", slaveAgain);
    same.Link("Slave", slave);
    same.Set<double>("Velocity", -1.0);
    same.Set<double>("Jerk", 1.0);
    same.Set<double>("Gap", -1.0);
    same.Set<uint16_t>("SyncDirection", 2);
    same.Set<uint16_t>("RatioDenominator", 0);
    same.SetFlag("OptionFlag1", false);
    same.SetFlag("OptionFlag2", false);
    EXPECT_EQ(Edge(same), 0x816Fu);
}

TEST_F(CaInputTest, AnAcceptedGearCarriesTheAxisKindsAndTheMaster) {
    PlcBlock gear(libs, "MC_GearInPosCA");
    ValidGear(gear);
    ASSERT_EQ(Edge(gear), 0u);
    IMcCommand* c = libs.axis.Last();
    EXPECT_EQ(c->GetCommandData()->type, 0x1095u);
    EXPECT_EQ(c->GetCommandData()->size, 192u);
    EXPECT_EQ(c->GetFeedbackKind(), 258u);
    EXPECT_EQ(c->GetUpdateKind(), 2u);
    EXPECT_EQ(FakeAxis::DataAt<uint64_t>(c, 160), kIgnoreBits);
    EXPECT_EQ(FakeAxis::DataAt<uint32_t>(c, 8), (kMasterAxis | 0x501000u) << 4);
    // An object id passes as it is.
    AxisReferenceMemory byOid(kMasterOid);
    PlcBlock second(libs, "MC_GearInPosCA");
    ValidGear(second);
    second.Link("Master", byOid);
    ASSERT_EQ(Edge(second), 0u);
    EXPECT_EQ(FakeAxis::DataAt<uint32_t>(libs.axis.Last(), 8), kMasterOid);
}

TEST_F(CaInputTest, ActivateTrackSendsTheTrackKindWithAnyTrackId) {
    for (uint32_t track : {0u, 0x05010401u}) {
        PlcBlock activate(libs, "MC_ActivateTrack");
        activate.Link("Axis", slave);
        activate.Set<uint32_t>("Track", track);
        ASSERT_EQ(Edge(activate), 0u);
        IMcCommand* c = libs.axis.Last();
        EXPECT_EQ(c->GetCommandData()->type, 0x1035u);
        EXPECT_EQ(c->GetCommandData()->size, 16u);
        EXPECT_EQ(FakeAxis::DataAt<uint16_t>(c, 8), 2u);
        EXPECT_EQ(FakeAxis::DataAt<uint32_t>(c, 12), track);
        EXPECT_EQ(c->GetUpdateKind(), 0u);
        libs.axis.Finish();
        activate.Call(true);
        EXPECT_TRUE(activate.Flag("Done"));
    }
}

}  // namespace
