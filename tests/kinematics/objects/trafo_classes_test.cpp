#include "kinematics/objects/trafo_classes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "kinematics/objects/objects_test_support.h"
#include "ortelia/ortelia.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/services/fatal.h"

namespace {

struct ExpectedClass {
    const char* name;
    uint32_t classId;
    uint32_t dofs;
    uint32_t chart;
};

// The class table as the configuration tools know it.
const ExpectedClass kExpectedClasses[] = {
    {"KyS1D_A", 0x0501008A, 1, 1},
    {"KyS1D_B", 0x0501008B, 1, 1},
    {"KyS1D_C", 0x05010087, 1, 1},
    {"KyS1D_Cdh", 0x0501008F, 1, 1},
    {"KyS1D_X", 0x0501008C, 1, 1},
    {"KyS1D_Y", 0x0501008D, 1, 1},
    {"KyS1D_Z", 0x0501008E, 1, 1},
    {"KyS1D_Zdh", 0x05010090, 1, 1},
    {"KyS1D_RukCircular", 0x0501014B, 1, 1},
    {"KyS2D_AB", 0x05010101, 2, 1},
    {"KyS2D_BC", 0x0501011F, 2, 1},
    {"KyS2D_CA", 0x05010124, 2, 1},
    {"KyS2D_CB", 0x05010093, 2, 1},
    {"KyS2D_CCc", 0x05010018, 2, 512},
    {"KyS2D_CCc2", 0x0501016F, 2, 512},
    {"KyS2D_refXC", 0x05010098, 2, 512},
    {"KyS2D_XC", 0x05010141, 2, 512},
    {"KyS2D_XY", 0x0501007D, 2, 512},
    {"KyS2D_ZC", 0x0501011D, 2, 515},
    {"KyS3D_CCC", 0x05010130, 3, 770},
    {"KyS3D_CCCscara", 0x05010144, 3, 770},
    {"KyS3D_XYC", 0x05010100, 3, 770},
    {"KyS3D_XYZ", 0x05010088, 3, 768},
    {"KyS3D_ZCCc", 0x05010160, 3, 768},
    {"KyS4D_CBBB", 0x05010127, 4, 1026},
    {"KyS4D_CBBbC", 0x0501009B, 4, 1024},
    {"KyS4D_CCZC", 0x0501002A, 4, 1024},
    {"KyS4D_CZXC", 0x0501005F, 4, 1024},
    {"KyS4D_XCBbC", 0x0501016E, 4, 1024},
    {"KyS4D_XCZC", 0x05010053, 4, 1024},
    {"KyS4D_XYZA", 0x0501007B, 4, 1025},
    {"KyS4D_XYZC", 0x05010174, 4, 1024},
    {"KyS4D_XZCC", 0x05010064, 4, 1024},
    {"KyS4D_XZCX", 0x0501010B, 4, 1024},
    {"KyS4D_ZCBbC", 0x05010050, 4, 1024},
    {"KyS4D_ZCCC", 0x0501015D, 4, 1024},
    {"KyP2D_2C", 0x05010056, 2, 512},
    {"KyP2D_2Cpicker", 0x05010006, 2, 512},
    {"KyP2D_2Cpicker2", 0x0501001A, 2, 512},
    {"KyP2D_2Cspecific", 0x0501016D, 2, 512},
    {"KyP2D_2L", 0x0501011E, 2, 512},
    {"KyP2D_2X", 0x0501004C, 2, 512},
    {"KyP2D_2Xscissors", 0x05010007, 2, 512},
    {"KyP2D_2Xscissors2", 0x05010046, 2, 512},
    {"KyP2D_2Xscissors3", 0x05010099, 2, 512},
    {"KyP2D_2Xtable", 0x05010096, 2, 512},
    {"KyP2D_2Y", 0x0501000F, 2, 512},
    {"KyP3D_3C", 0x05010106, 3, 770},
    {"KyP3D_3Cdelta", 0x05010009, 3, 768},
    {"KyP3D_3Cdelta2", 0x05010015, 3, 768},
    {"KyP3D_3CdeltaT", 0x05010129, 3, 768},
    {"KyP3D_3CdeltaY", 0x05010142, 3, 768},
    {"KyP3D_3L", 0x05010115, 3, 768},
    {"KyP3D_3Ltripod", 0x0501010A, 3, 769},
    {"KyP3D_3Xtripod", 0x05010086, 3, 768},
    {"KyP3D_3Ztriaglide", 0x05010005, 3, 768},
    {"KyP3D_3Ztriangle", 0x05010073, 3, 769},
    {"KyP4D_4L", 0x05010080, 4, 768},
    {"KyP4D_4Lsag", 0x0501015E, 4, 768},
    {"KyP4D_4X", 0x0501009E, 4, 1024},
    {"KyH3D_2CC", 0x0501009A, 3, 770},
    {"KyH3D_2XZ", 0x0501009D, 3, 768},
    {"KyH4D_3CC", 0x05010120, 4, 1024},
    {"KyT0D_Displacement", 0x05010131, 0, 1},
    {"KyT0D_Offset", 0x05010032, 0, 1},
    {"KyT1D_Linear", 0x05010045, 0, 1},
    {"KyT2D_Dynamic", 0x05010044, 0, 1},
};

// The arms whose default lengths never validate get lengths with every init
// record; true for them.
bool AddRequiredParameters(uint32_t classId, InitParamListBuilder& list) {
    uint32_t last = 0;
    if (classId == 0x05010141) last = 0x05010020;  // carriage and arm
    if (classId == 0x05010160) last = 0x05010021;  // lifted two-link arm
    if (classId == 0x05010018) last = 0x05010021;  // two-link arm
    if (classId == 0x0501016F) last = 0x05010022;  // polar wheel drive
    if (classId == 0x05010130 || classId == 0x05010144) last = 0x05010022;  // planar three-joint arm
    if (classId == 0x0501016E) last = 0x05010021;                          // parallelogram arm on x
    if (classId == 0x0501002A) last = 0x05010021;                          // two arms and a flange slide
    if (classId == 0x0501005F) last = 0x05010020;                          // set-off X slide on C
    if (classId == 0x05010064 || classId == 0x05010053) last = 0x05010020;  // the arms on an x carriage
    if (classId == 0x0501015D || classId == 0x05010050) last = 0x05010022;  // the two arms on z
    if (classId == 0x05010007) last = 0x05010021;                          // link scissors
    if (classId == 0x05010046) last = 0x05010020;                          // equal-arm scissors
    if (classId == 0x05010099) {                                           // bent lever, bent
        last = 0x05010023;
        list.Add<double>(0x05010060, 30.0);
    }
    if (classId == 0x05010056) last = 0x05010021;                          // two wheels
    if (classId == 0x0501004C) last = 0x05010022;                          // two carriages with arms
    if (classId == 0x0501011E) last = 0x05010020;                          // two actuators
    if (classId == 0x0501016D) last = 0x0501003B;                          // two-crank linkage
    if (classId == 0x05010073) last = 0x05010023;                          // triangle and roll
    if (classId == 0x0501010A) last = 0x05010021;                          // telescopic tripod radii
    if (classId == 0x05010086) last = 0x05010024;                          // tripod on rails
    if (classId == 0x05010005) last = 0x05010029;                          // triaglide guides and arms
    if (classId == 0x0501009B) last = 0x05010024;                          // palletiser
    if (classId == 0x05010127) last = 0x05010023;                          // three pitch joints
    if (classId == 0x05010006 || classId == 0x0501001A) last = 0x05010021;  // picker arms
    if (classId == 0x05010120) last = 0x05010021;                          // hybrid delta arms
    if (classId == 0x05010009 || classId == 0x05010015) last = 0x05010026;  // equal-arm delta, hooks
    if (classId == 0x0501009A) last = 0x05010021;                          // hybrid five-bar arms
    if (classId == 0x05010106) last = 0x05010025;                          // planar three-arm lengths
    if (classId == 0x0501015E) {  // cable machine with sag: Tcp mass and cable density
        list.Add<double>(0x05010026, 100.0);
        list.Add<double>(0x05010027, 100.0);
        return true;
    }
    for (uint32_t id = 0x05010020; id <= last && last != 0; ++id) list.Add<double>(id, 100.0);
    return last != 0;
}

class TrafoClassTableTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(KyPhysicalConfiguration::Live(), 0); }
    objects_test::IndexedServer server;
};

// Rows without a family core fail creation unless asked for the generic one; on the generic core every row
// has its id, DOF count and default chart, which an init record overrides.
TEST_F(TrafoClassTableTest, EveryRowOnTheGenericCore) {
    ASSERT_EQ(sizeof(kExpectedClasses) / sizeof(kExpectedClasses[0]), kTrafoClassCount);
    for (const ExpectedClass& e : kExpectedClasses) {
        SCOPED_TRACE(e.name);
        const TrafoClassRow* row = FindTrafoClassRow(e.classId);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, e.name);
        if (row->createCore == nullptr) {
            EXPECT_EQ(CreateTrafoClassObject(e.classId, false), nullptr);
        }
        CTrafoBase* o = objects_test::NewTrafo(e.classId, 0x05010600);
        ASSERT_NE(o, nullptr);
        Guid id{};
        ASSERT_EQ(o->GetClassId(&id), S_OK_);
        EXPECT_TRUE(id == ClassIdFrom(e.classId));
        EXPECT_EQ(o->DofCount(), e.dofs);
        EXPECT_EQ(o->DofRefs().Count(), e.dofs);
        if (e.dofs == 0) {
            EXPECT_EQ(o->DofRefs().Capacity(), 0u);
        }
        // The classes whose default lengths are refused come down from a
        // refused OP, then the same object reaches it with lengths.
        InitParamListBuilder required;
        const bool needsLengths = AddRequiredParameters(e.classId, required);
        if (needsLengths) {
            EXPECT_EQ(objects_test::WalkTo(o, kObjStateOp, &server), static_cast<HRESULT>(0x98118156u));
            ASSERT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
        }
        ASSERT_GE(objects_test::WalkTo(o, kObjStateOp, &server, required.List()), 0);
        uint32_t chart = 0, length = 4;
        ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, e.chart);
        ASSERT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
        o->Release();
        // An init record comes after the defaults.
        o = objects_test::NewTrafo(e.classId, 0x05010600);
        InitParamListBuilder list;
        list.Add<uint32_t>(kPidChartType, 0x0300);
        AddRequiredParameters(e.classId, list);
        ASSERT_GE(objects_test::WalkTo(o, kObjStateOp, &server, list.List()), 0);
        ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, 0x0300u);
        ASSERT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
        o->Release();
    }
}

// The families together hold every class once: a family missing from the
// lookup or a class id in two rows would make an id find another row.
TEST(TrafoClassRows, EachIdOnceAcrossTheFamilies) {
    ASSERT_EQ(TrafoClassRowCount(), kTrafoClassCount);
    for (uint32_t i = 0; i < kTrafoClassCount; ++i) {
        const TrafoClassRow* row = TrafoClassRowAt(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(FindTrafoClassRow(row->classId), row) << row->name;
        EXPECT_NE(row->createCore, nullptr) << row->name;
    }
    EXPECT_EQ(TrafoClassRowAt(kTrafoClassCount), nullptr);
}

// A second name answers its own id; its core answers the first name's.
TEST_F(TrafoClassTableTest, PairsShareTheCoreOfTheFirstName) {
    const uint32_t pairs[][2] = {{0x0501001A, 0x05010006}, {0x05010015, 0x05010009}, {0x05010144, 0x05010130}};
    for (const auto& p : pairs) {
        CTrafoBase* o = objects_test::NewTrafo(p[0], 0);
        ASSERT_NE(o, nullptr);
        Guid own{}, core{};
        o->GetClassId(&own);
        o->Core()->GetClassId(&core);
        EXPECT_TRUE(own == ClassIdFrom(p[0]));
        EXPECT_TRUE(core == ClassIdFrom(p[1]));
        o->Release();
    }
    EXPECT_EQ(CreateTrafoClassObject(0x05010092, true), nullptr);
}

// Two objects own two cores; a core held elsewhere outlives its object.
TEST_F(TrafoClassTableTest, CoresAreOwnedPerObject) {
    CTrafoBase* a = objects_test::NewTrafo(0x0501009E, 0);
    CTrafoBase* b = objects_test::NewTrafo(0x0501009E, 0);
    EXPECT_NE(a->Core().Get(), b->Core().Get());
    RtSharedPtr<ITrafoCore> kept = a->Core();
    a->Release();
    EXPECT_EQ(kept.UseCount(), 1u);
    EXPECT_EQ(kept->GetDofCount(), 4u);
    b->Release();
}

}  // namespace

namespace {

// The object's memory short: no object. The core's short: a raise, and
// nothing is left behind (the object must never run without a core).
TEST(TrafoClassAllocation, ShortMemoryFailsCleanly) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    OrteliaInjectAllocFailure(0, 1);
    EXPECT_EQ(CreateTrafoClassObject(0x0501009E, true), nullptr);
    OrteliaInjectAllocFailure(1, 1);
    try {
        (void)CreateTrafoClassObject(0x0501009E, true);
        ADD_FAILURE() << "no raise";
    } catch (const KyRaised& r) {
        EXPECT_EQ(r.code, 0xE8910102u);
    }
    OrteliaInjectAllocFailure(0, 0);
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

}  // namespace

// The single-axis rows carry their own cores: an init record reaches the
// class's parameters, the forward gives the closed form and the inverse
// leaves the node to the chain.
TEST_F(TrafoClassTableTest, SingleAxisRowsCreateTheirCores) {
    IComponentBase* created = CreateTrafoClassObject(0x05010087, false);
    ASSERT_NE(created, nullptr);
    created->AddRef();  // created unreferenced
    created->Release();
    CTrafoBase* o = objects_test::NewTrafo(0x05010087, 0x05010600);
    ASSERT_NE(o, nullptr);
    InitParamListBuilder list;
    list.Add<double>(0x05010020, 1.0);
    ASSERT_GE(objects_test::WalkTo(o, kObjStateOp, &server, list.List()), 0);
    CTrafoCoreBase& core = o->Core()->Access();
    KinEvalRequest request = KinematicDefaultRequest();
    const double q[1] = {1.5707963267948966};
    Frame3x4 pose = kIdentityFrame;
    ASSERT_EQ(core.GetDofFrameMapping()->ForwardFromPositions(request, q, nullptr, pose), 0);
    EXPECT_NEAR(pose.t.x, 0.0, 1e-15);
    EXPECT_NEAR(pose.t.y, 1.0, 1e-15);
    double back[1] = {0.0};
    McsConfiguration config = MakeMcsConfiguration();
    EXPECT_EQ(core.GetDofFrameMapping()->InverseToPositions(request, pose, &config, back),
              static_cast<int32_t>(0x98118F86u));
    ASSERT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
    o->Release();
}

// The planar three-joint arm's first name presets its six coupling values
// (1, 1, -2, 0, 2, 2) before the init list, so a record overrides one of
// them; the second name presets only the chart type and the model keeps its
// own coupling (1, 1, 1, 0, 0, 0).
TEST_F(TrafoClassTableTest, ArmNamesPresetTheirOwnDefaults) {
    struct Case {
        uint32_t classId;
        bool overrideFifth;
        double expected[6];
    };
    const Case cases[] = {
        {0x05010130, false, {1.0, 1.0, -2.0, 0.0, 2.0, 2.0}},
        {0x05010130, true, {1.0, 1.0, -2.0, 0.0, 7.5, 2.0}},
        {0x05010144, false, {1.0, 1.0, 1.0, 0.0, 0.0, 0.0}},
        {0x05010144, true, {1.0, 1.0, 1.0, 0.0, 7.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.classId << " override " << c.overrideFifth);
        CTrafoBase* o = objects_test::NewTrafo(c.classId, 0x05010600);
        ASSERT_NE(o, nullptr);
        InitParamListBuilder list;
        AddRequiredParameters(c.classId, list);
        if (c.overrideFifth) list.Add<double>(kPidCccFirst + 4, 7.5);
        // The active block is read, so the core is started.
        ASSERT_GE(objects_test::WalkTo(o, kObjStateOp, &server, list.List()), 0);
        for (uint32_t i = 0; i < 6; ++i) {
            double value = -99.0;
            uint32_t length = sizeof(value);
            ASSERT_EQ(o->GetObjPara(kPidCccFirst + i, &length, &value, 0), S_OK_) << i;
            EXPECT_EQ(value, c.expected[i]) << i;
        }
        uint32_t chart = 0, length = 4;
        ASSERT_EQ(o->GetObjPara(kPidChartType, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, 770u);
        ASSERT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
        o->Release();
    }
}
