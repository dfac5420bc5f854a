// The core's frame and offset setters: a frame written through the base
// setters (also in the small chart types the read maps to 1536 + type) is
// the frame read back, one-component forms keep the rest, and every form
// answers the edit protocol's codes and changes nothing when refused.
#include "kinematics/base/trafo_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {
namespace trafo_core_setters_test_detail {

using trafo_test::XyzcCore;

Frame3x4 Tr(double x, double y, double z) {
    Frame3x4 f = kIdentityFrame;
    f.t = {x, y, z};
    return f;
}
// Rotation about axis k (0 x, 1 y, 2 z) by a, written out here.
Frame3x4 Rot(int k, double a) {
    Frame3x4 f = kIdentityFrame;
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    f.R(i, i) = std::cos(a);
    f.R(i, j) = -std::sin(a);
    f.R(j, i) = std::sin(a);
    f.R(j, j) = std::cos(a);
    return f;
}
Frame3x4 Mul(const Frame3x4& a, const Frame3x4& b) {
    Frame3x4 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double s = 0.0;
            for (int k = 0; k < 3; ++k) s += a.R(r, k) * b.R(k, c);
            out.R(r, c) = s;
        }
    const double bt[3] = {b.t.x, b.t.y, b.t.z};
    double t[3];
    for (int r = 0; r < 3; ++r) t[r] = a.R(r, 0) * bt[0] + a.R(r, 1) * bt[1] + a.R(r, 2) * bt[2];
    out.t = {t[0] + a.t.x, t[1] + a.t.y, t[2] + a.t.z};
    return out;
}
// A frame away from every angle sequence's singular middle angle.
Frame3x4 General() { return Mul(Tr(3, -4, 5), Mul(Rot(2, 0.7), Mul(Rot(1, 0.5), Rot(0, 0.3)))); }

// Base chart type, frame mode and offset set through the edit protocol,
// then started.
void StartWithBase(XyzcCore& core, int32_t chartType, int32_t mode, const Vec3& offset) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    edit.block()->model.baseCoords.chartType = chartType;
    edit.block()->model.baseFrameMode = mode;
    edit.block()->model.baseOffset = offset;
    ASSERT_EQ(edit.Commit(), 0);
    edit.Release();
    ASSERT_EQ(core.Start(), 0);
}

Frame3x4 BaseOf(XyzcCore& core) {
    Frame3x4 f;
    core.GetBaseFrame(f);
    return f;
}

// The six-coordinate charts the read finds for a type of 0 to 32.
constexpr int32_t kSmallTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 21};

// A model that refuses a base, tool or offset value beyond 1000 and a
// negative parent id: the commit's refusal of a setter's write.
class BoundedModel : public trafo_test::XyzcModel {
public:
    int32_t ParameterCheck(const char** message) override {
        bool bad = parentNodeId < 0 || std::fabs(baseOffset.x) > 1000 || std::fabs(baseOffset.y) > 1000 ||
                   std::fabs(baseOffset.z) > 1000;
        for (double v : baseCoords.values) bad = bad || std::fabs(v) > 1000;
        for (double v : toolCoords.values) bad = bad || std::fabs(v) > 1000;
        if (bad) {
            *message = "Invalid parameter in bounded test (OID: 0x%08x)!";
            return kTrafoInvalidParameter;
        }
        return XyzcModel::ParameterCheck(message);
    }
};
struct BoundedClass {
    using Model = BoundedModel;
    static constexpr uint32_t kDofCount = 4;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() { return trafo_test::XyzcClass::DofCodes(); }
    static int32_t Forward(const Model&, CalcContext& context) {
        trafo_test::XyzcForward(context.dofJets, context.mechanismFrameState);
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        trafo_test::XyzcInverse(context.mechanismFrameState, context.dofJets);
        return 0;
    }
};
using BoundedCore = CTrafoCore<BoundedClass>;

// What a setter row writes and what the core then holds.
struct SetterRow {
    const char* name;
    std::function<int32_t(BoundedCore&)> write;       // a good write
    std::function<int32_t(BoundedCore&)> refused;     // one the check refuses
    std::function<void(BoundedCore&, bool written)> check;  // holds after a good write, or still the start
};

}  // namespace trafo_core_setters_test_detail

namespace tcst = trafo_core_setters_test_detail;

}  // namespace

// Every small chart type with a chart, both frame modes, with an offset:
// the frame the base setters write is the frame GetBaseFrame reads.
TEST(TrafoCoreSettersBaseChart, SmallChartTypesWriteWhatTheyRead) {
    const Frame3x4 f = tcst::General();
    for (const int32_t type : tcst::kSmallTypes) {
        for (const int32_t mode : {1, 2}) {
            SCOPED_TRACE(std::to_string(type) + " mode " + std::to_string(mode));
            trafo_test::XyzcCore core;
            tcst::StartWithBase(core, type, mode, {0.5, -1.0, 2.0});
            ASSERT_EQ(core.SetBaseFrame(f), 0);
            EXPECT_LT(trafo_test::MaxPoseDiff(tcst::BaseOf(core), f), 1e-9);
            EXPECT_EQ(core.GetBaseChartType(), type);

            ASSERT_EQ(core.SetBaseTranslation({-7, 8, 9}), 0);
            Frame3x4 truth = f;
            truth.t = {-7, 8, 9};
            EXPECT_LT(trafo_test::MaxPoseDiff(tcst::BaseOf(core), truth), 1e-9);

            ASSERT_EQ(core.SetBaseY(-12.5), 0);
            truth.t.y = -12.5;
            EXPECT_LT(trafo_test::MaxPoseDiff(tcst::BaseOf(core), truth), 1e-9);
        }
    }
}

// Re-basing in a small chart type: the same DOFs then reach the new pose.
TEST(TrafoCoreSettersBaseChart, SmallChartTypesRebaseOnANewLocalPose) {
    const Frame3x4 target = tcst::Mul(tcst::Tr(0, 20, 0), tcst::Mul(tcst::Rot(2, 1.0), tcst::Rot(0, 0.4)));
    const CoordinateJet q[4] = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.3, 0, 0, 0}};
    for (const int32_t type : tcst::kSmallTypes) {
        SCOPED_TRACE(type);
        trafo_test::XyzcCore core;
        tcst::StartWithBase(core, type, 1, {0.0, 0.0, 0.0});
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        ASSERT_EQ(core.SetLocalPose(target), 0);
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        EXPECT_LT(trafo_test::MaxPoseDiff(core.localPose(), target), 1e-9);
    }
}

// A chart type without a chart (also one of 0 to 32 that 1536 + type does
// not name) cannot hold the frame: every frame setter refuses it with
// 0x98118153, and the coordinates and the local pose stay.
TEST(TrafoCoreSettersBaseChart, TypesWithoutAChartRefuseTheFrameAndKeepTheCoordinates) {
    const Frame3x4 f = tcst::General();
    const double preset[6] = {1, 2, 3, 4, 5, 6};
    const CoordinateJet q[4] = {{10, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0.3, 0, 0, 0}};
    for (const int32_t type : {12, 15, 22, 32, 33, 100}) {
        SCOPED_TRACE(type);
        trafo_test::XyzcCore core;
        {
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            edit.block()->model.baseCoords.chartType = type;
            std::memcpy(edit.block()->model.baseCoords.values, preset, sizeof preset);
            edit.block()->model.toolCoords.chartType = type;
            std::memcpy(edit.block()->model.toolCoords.values, preset, sizeof preset);
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
        ASSERT_EQ(core.GetDofSide()->EvaluateAndCommit(q), 0);
        const Frame3x4 pose = core.localPose();
        EXPECT_EQ(core.SetBaseFrame(f), kTrafoNoChart);
        EXPECT_EQ(core.SetBaseTranslation({7, 8, 9}), kTrafoNoChart);
        EXPECT_EQ(core.SetBaseX(7), kTrafoNoChart);
        EXPECT_EQ(core.SetLocalPose(f), kTrafoNoChart);
        EXPECT_EQ(core.SetToolFrame(f), kTrafoNoChart);
        EXPECT_EQ(trafo_test::MaxPoseDiff(core.localPose(), pose), 0.0);
        for (uint32_t i = 0; i < 6; ++i) {
            double base = 0.0, tool = 0.0;
            ASSERT_EQ(core.GetCoreParameter(kPidBaseCoord1 + i, 8, &base), 0);
            ASSERT_EQ(core.GetCoreParameter(kPidToolCoord1 + i, 8, &tool), 0);
            EXPECT_EQ(base, preset[i]) << i;
            EXPECT_EQ(tool, preset[i]) << i;
        }
    }
}

// The tool frame in the same small chart types.
TEST(TrafoCoreSettersBaseChart, SmallToolChartTypesWriteWhatTheyRead) {
    const Frame3x4 f = tcst::General();
    const double zero[6] = {};
    for (const int32_t type : tcst::kSmallTypes) {
        SCOPED_TRACE(type);
        trafo_test::XyzcCore core;
        ASSERT_EQ(core.Start(), 0);
        ASSERT_EQ(core.SetToolCoords(type, zero), 0);
        ASSERT_EQ(core.SetToolFrame(f), 0);
        Frame3x4 tool;
        core.GetToolFrame(tool);
        EXPECT_LT(trafo_test::MaxPoseDiff(tool, f), 1e-9);
        int32_t stored = 0;
        ASSERT_EQ(core.GetCoreParameter(kPidToolChartType, sizeof stored, &stored), 0);
        EXPECT_EQ(stored, type);
    }
}

// One family per table: each good write, read back through the core's
// getters and its parameter ids; a write the commit refuses answers the
// check's code and the active model stays; a held claim gives 0x98110708.
TEST(TrafoCoreSettersFamilies, WriteCommitReadBackAndRefusals) {
    const Frame3x4 f = tcst::General();
    const double tool6[6] = {5, 7, 80, 12, 15, -9};
    const double bad6[6] = {5, 7, 8000, 12, 15, -9};
    auto baseIs = [](tcst::BoundedCore& core, const Frame3x4& truth) {
        Frame3x4 back;
        core.GetBaseFrame(back);
        EXPECT_LT(trafo_test::MaxPoseDiff(back, truth), 1e-9);
        EXPECT_NEAR(core.GetBaseX(), truth.t.x, 1e-9);
        EXPECT_NEAR(core.GetBaseY(), truth.t.y, 1e-9);
        EXPECT_NEAR(core.GetBaseZ(), truth.t.z, 1e-9);
        // Frame mode 1 in chart 1541: parameters 1 to 3 are the translation.
        double p[3];
        for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(core.GetCoreParameter(kPidBaseCoord1 + i, 8, &p[i]), 0);
        EXPECT_NEAR(p[0], truth.t.x, 1e-9);
        EXPECT_NEAR(p[1], truth.t.y, 1e-9);
        EXPECT_NEAR(p[2], truth.t.z, 1e-9);
    };
    auto baseWith = [f](int k, double v) {
        Frame3x4 g = f;
        (k == 0 ? g.t.x : k == 1 ? g.t.y : g.t.z) = v;
        return g;
    };
    auto offsetIs = [](tcst::BoundedCore& core, const Vec3& truth) {
        Vec3 o;
        core.GetOffsetVector(o);
        EXPECT_EQ(o.x, truth.x);
        EXPECT_EQ(o.y, truth.y);
        EXPECT_EQ(o.z, truth.z);
        Vec3 p = {};
        ASSERT_EQ(core.GetCoreParameter(kPidBaseOffset, sizeof p, &p), 0);
        EXPECT_EQ(p.x, truth.x);
        EXPECT_EQ(p.y, truth.y);
        EXPECT_EQ(p.z, truth.z);
    };
    auto toolIs = [](tcst::BoundedCore& core, int32_t type, const double* v) {
        for (uint32_t i = 0; i < 6; ++i) {
            double p = 0.0;
            ASSERT_EQ(core.GetCoreParameter(kPidToolCoord1 + i, 8, &p), 0);
            EXPECT_NEAR(p, v[i], 1e-9) << i;
        }
        int32_t t = 0;
        ASSERT_EQ(core.GetCoreParameter(kPidToolChartType, 4, &t), 0);
        EXPECT_EQ(t, type);
    };
    const Vec3 offset0 = {0.5, -1.0, 2.0};
    const tcst::SetterRow rows[] = {
        {"SetBaseX", [](tcst::BoundedCore& c) { return c.SetBaseX(-33.0); },
         [](tcst::BoundedCore& c) { return c.SetBaseX(5000.0); },
         [&](tcst::BoundedCore& c, bool w) { baseIs(c, w ? baseWith(0, -33.0) : f); }},
        {"SetBaseY", [](tcst::BoundedCore& c) { return c.SetBaseY(44.0); },
         [](tcst::BoundedCore& c) { return c.SetBaseY(-5000.0); },
         [&](tcst::BoundedCore& c, bool w) { baseIs(c, w ? baseWith(1, 44.0) : f); }},
        {"SetBaseZ", [](tcst::BoundedCore& c) { return c.SetBaseZ(0.25); },
         [](tcst::BoundedCore& c) { return c.SetBaseZ(5000.0); },
         [&](tcst::BoundedCore& c, bool w) { baseIs(c, w ? baseWith(2, 0.25) : f); }},
        {"SetOffsetXYZ", [](tcst::BoundedCore& c) { return c.SetOffsetXYZ(1.5, 2.5, -3.5); },
         [](tcst::BoundedCore& c) { return c.SetOffsetXYZ(1.5, 2.5, 3500.0); },
         [&](tcst::BoundedCore& c, bool w) {
             offsetIs(c, w ? Vec3{1.5, 2.5, -3.5} : offset0);
             // The offset moves the computed frame, never what GetBaseFrame reads.
             baseIs(c, f);
         }},
        {"SetOffsetX", [](tcst::BoundedCore& c) { return c.SetOffsetX(9.0); },
         [](tcst::BoundedCore& c) { return c.SetOffsetX(-9000.0); },
         [&](tcst::BoundedCore& c, bool w) { offsetIs(c, w ? Vec3{9.0, -1.0, 2.0} : offset0); }},
        {"SetOffsetY", [](tcst::BoundedCore& c) { return c.SetOffsetY(9.0); },
         [](tcst::BoundedCore& c) { return c.SetOffsetY(9000.0); },
         [&](tcst::BoundedCore& c, bool w) { offsetIs(c, w ? Vec3{0.5, 9.0, 2.0} : offset0); }},
        {"SetOffsetZ", [](tcst::BoundedCore& c) { return c.SetOffsetZ(9.0); },
         [](tcst::BoundedCore& c) { return c.SetOffsetZ(9000.0); },
         [&](tcst::BoundedCore& c, bool w) { offsetIs(c, w ? Vec3{0.5, -1.0, 9.0} : offset0); }},
        {"SetToolCoords", [&](tcst::BoundedCore& c) { return c.SetToolCoords(1541, tool6); },
         [&](tcst::BoundedCore& c) { return c.SetToolCoords(1541, bad6); },
         [&](tcst::BoundedCore& c, bool w) {
             const double zero[6] = {};
             toolIs(c, 1541, w ? tool6 : zero);
             Frame3x4 tool;
             c.GetToolFrame(tool);
             // 1541: translation, then C about z, B about y, A about x (degrees).
             const double d = 3.14159265358979323846 / 180.0;
             const Frame3x4 truth = w ? tcst::Mul(tcst::Tr(5, 7, 80),
                                                  tcst::Mul(tcst::Rot(2, -9 * d),
                                                            tcst::Mul(tcst::Rot(1, 15 * d), tcst::Rot(0, 12 * d))))
                                      : kIdentityFrame;
             EXPECT_LT(trafo_test::MaxPoseDiff(tool, truth), 1e-12);
         }},
        {"SetToolFrame", [&](tcst::BoundedCore& c) { return c.SetToolFrame(f); },
         [&](tcst::BoundedCore& c) { return c.SetToolFrame(tcst::Tr(0, 0, 4000)); },
         [&](tcst::BoundedCore& c, bool w) {
             Frame3x4 tool;
             c.GetToolFrame(tool);
             EXPECT_LT(trafo_test::MaxPoseDiff(tool, w ? f : kIdentityFrame), 1e-9);
         }},
        {"SetToolTranslation", [](tcst::BoundedCore& c) { return c.SetToolTranslation({1, -2, 3}); },
         [](tcst::BoundedCore& c) { return c.SetToolTranslation({1, -2, 3000}); },
         [&](tcst::BoundedCore& c, bool w) {
             const double truth[6] = {w ? 1.0 : 0.0, w ? -2.0 : 0.0, w ? 3.0 : 0.0, 0, 0, 0};
             toolIs(c, 1541, truth);
         }},
        {"SetModelOption", [](tcst::BoundedCore& c) { return c.SetModelOption(21); },
         [](tcst::BoundedCore& c) { return c.SetModelOption(-4); },
         [](tcst::BoundedCore& c, bool w) {
             int32_t p = -1;
             ASSERT_EQ(c.GetCoreParameter(kPidParentNode, sizeof p, &p), 0);
             EXPECT_EQ(p, w ? 21 : 0);
             EXPECT_EQ(c.GetModelStatusWord(), w ? 21 : 0);
         }},
    };
    for (const tcst::SetterRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto graph = MakeShared<trafo_test::FakeNodeGraph>();
        graph->Add(21, kKinNodeKindKinematic, 0)->core = MakeShared<trafo_test::XyzcCore>();
        tcst::BoundedCore core;
        core.AttachToGraph(graph, 30);
        {
            auto edit = core.parameters().BeginParameterEdit();
            ASSERT_NE(edit.block(), nullptr);
            edit.block()->model.baseOffset = offset0;
            edit.block()->model.baseFrameMode = 1;
            ASSERT_EQ(edit.Commit(), 0);
        }
        ASSERT_EQ(core.Start(), 0);
        ASSERT_EQ(core.SetBaseFrame(f), 0);
        row.check(core, false);
        {
            auto other = core.parameters().BeginParameterEdit();
            ASSERT_NE(other.block(), nullptr);
            EXPECT_EQ(row.write(core), kParamEditBusy);
        }
        row.check(core, false);
        EXPECT_EQ(row.refused(core), kTrafoInvalidParameter);
        row.check(core, false);
        ASSERT_EQ(row.write(core), 0);
        row.check(core, true);
        core.DetachFromGraph();
    }
}

// Without a valid model the one-component getters give the NaN marker and
// the status word 0.
TEST(TrafoCoreSettersFamilies, GettersWithoutValidModel) {
    trafo_test::XyzcCore core;
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetBaseX()), kNoValueBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetBaseY()), kNoValueBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(core.GetBaseZ()), kNoValueBits);
    EXPECT_EQ(core.GetModelStatusWord(), 0);
}
