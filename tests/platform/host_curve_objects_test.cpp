// The host's cam table and valve curve objects: points written through the
// JSON API's interface reach the couplings' interface of the same table;
// refused points leave the table as it was; the valve curve keeps its
// points, reports its count and evaluates between and beyond them.
#include "axis/host_curve_objects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "runtime/util/no_value.h"

namespace {

CamPoint Point(int16_t type, double x, double y) {
    CamPoint p{};
    p.FunctionType = type;
    p.MasterPosition = x;
    p.SlavePosition = y;
    p.SlaveVelocity = p.SlaveAcceleration = 0.0;
    p.SlaveJerk = p.SymmetryFactor = kIgnoreMarker;
    return p;
}

template <class T>
T* Face(IComponentBase* object, const Guid& iid) {
    void* out = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &out), S_OK_);
    return static_cast<T*>(out);
}

TEST(HostCamTable, BothInterfacesReadOneTable) {
    auto* table = new HostCamTable;
    auto* json = Face<IJsonCamTable>(static_cast<IServedObject*>(table), kIidJsonCamTable);
    auto* coupling = Face<ICamTable>(static_cast<IServedObject*>(table), kIidCamTable);
    double first = 0, last = 0, y = 0, dy = 0, ddy = 0, dddy = 0;
    EXPECT_TRUE(Failed(coupling->GetMasterRange(&first, &last)));  // nothing built yet

    const CamPoint rest[] = {Point(3, 0, 0), Point(3, 2, 4)};
    ASSERT_EQ(json->SetPoints(rest, 2, false, 2), S_OK_);
    ASSERT_EQ(coupling->GetMasterRange(&first, &last), S_OK_);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(last, 2.0);
    for (double x : {0.0, 0.3, 1.0, 1.7, 2.0}) {
        const double t = x / 2;
        ASSERT_EQ(coupling->Evaluate(x, &y, &dy, &ddy), S_OK_);
        EXPECT_NEAR(y, 4 * t * t * t * (10 - 15 * t + 6 * t * t), 1e-12) << x;
        EXPECT_NEAR(dy, 2 * 30 * t * t * (1 - t) * (1 - t), 1e-12) << x;
        ASSERT_EQ(json->Evaluate(x, &y, &dy, &ddy, &dddy), S_OK_);
        EXPECT_NEAR(dddy, 4 * (60 - 360 * t + 360 * t * t) / 8, 1e-9) << x;
    }
    // One point moved: the couplings see the new curve.
    const CamPoint moved = Point(3, 2, 1);
    ASSERT_EQ(json->ModifyPoints(&moved, 1, 1), S_OK_);
    ASSERT_EQ(coupling->Evaluate(2.0, &y, &dy, &ddy), S_OK_);
    EXPECT_NEAR(y, 1.0, 1e-12);
    // Refused points and indices change nothing.
    const CamPoint one[] = {Point(3, 0, 0)};
    EXPECT_TRUE(Failed(json->SetPoints(one, 1, false, 2)));
    EXPECT_TRUE(Failed(json->ModifyPoints(&moved, 1, 2)));
    CamTableInfo info{};
    ASSERT_EQ(json->GetInfo(&info), S_OK_);
    EXPECT_EQ(info.pointCount, 2u);
    EXPECT_EQ(info.valid, 1);
    CamPoint back[2];
    ASSERT_EQ(json->GetPoints(back, 2, 0, 0), S_OK_);
    EXPECT_EQ(back[1].SlavePosition, 1.0);
    EXPECT_TRUE(Failed(json->GetPoints(back, 3, 0, 0)));
    coupling->Release();
    json->Release();
    static_cast<IServedObject*>(table)->Release();
}

TEST(HostValveCurve, PointsCountAndEvaluation) {
    auto* curve = new HostValveCurve;
    auto* face = Face<IValveCharacteristicCurve>(static_cast<IServedObject*>(curve), kIidValveCharacteristicCurve);
    const ValveCurvePair points[] = {{-0.4, -0.5}, {0.0, 0.0}, {0.6, 0.5}};
    ASSERT_EQ(face->SetPoints(points, 3), S_OK_);
    uint32_t count = 0;
    ASSERT_EQ(face->GetPointCount(&count), S_OK_);
    ASSERT_EQ(count, 3u);
    ValveCurvePair back[3];
    ASSERT_EQ(face->GetPoints(back, 3), S_OK_);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].linear, points[i].linear);
        EXPECT_EQ(back[i].nonlinear, points[i].nonlinear);
    }
    double v = 0;
    for (auto [x, want] : {std::pair{-1.0, -0.8}, {-0.25, -0.2}, {0.25, 0.3}, {1.0, 1.2}}) {
        ASSERT_EQ(face->GetVelocityAt(&v, x), S_OK_);
        EXPECT_NEAR(v, want, 1e-12) << x;
    }
    // A falling list is refused and the curve stays.
    const ValveCurvePair falling[] = {{0.5, -0.5}, {0.0, 0.0}};
    EXPECT_TRUE(Failed(face->SetPoints(falling, 2)));
    ASSERT_EQ(face->GetPointCount(&count), S_OK_);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(Failed(face->GetPoints(back, 4)));
    face->Release();
    static_cast<IServedObject*>(curve)->Release();
}

}  // namespace
