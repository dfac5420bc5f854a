// The host's cam table and valve curve objects: points written through the
// JSON API's interface reach the couplings' interface of the same table;
// refused points leave the table as it was; the valve curve keeps its
// points, reports its count and evaluates between and beyond them; the cam
// table's Pex group answers what the couplings' interface evaluates.
#include "axis/host_curve_objects.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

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

// Records what the Pex group answers.
class Sink final : public IPexAnswerTarget {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return kHrInterfaceMissing;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        ++answers;
        this->result = result;
        values.assign(static_cast<const double*>(data), static_cast<const double*>(data) + length / 8);
        return S_OK_;
    }
    int answers = 0;
    HRESULT result = 1;
    std::vector<double> values;
};

TEST(HostCamTable, PexGroupEvaluatesThroughTheCouplingsInterface) {
    auto* table = new HostCamTable;
    auto* json = Face<IJsonCamTable>(static_cast<IServedObject*>(table), kIidJsonCamTable);
    auto* pex = Face<IPexReadWrite>(static_cast<IServedObject*>(table), kIidPexReadWrite);
    auto* coupling = Face<ICamTable>(static_cast<IServedObject*>(table), kIidCamTable);
    Sink sink;
    PexRequestHeader header{0x05010200, 1, 0, kPexCommandReadWrite};
    const double xs[] = {0.0, 0.5, 1.25, 2.0};
    // Nothing built yet: the couplings' failure, no answer.
    EXPECT_TRUE(Failed(pex->PexReadWriteInd(&sink, &header, kPexGroupHostCamTableCouplings, 96, 32, xs, 0)));
    EXPECT_EQ(sink.answers, 0);

    const CamPoint rest[] = {Point(3, 0, 0), Point(3, 2, 4)};
    ASSERT_EQ(json->SetPoints(rest, 2, false, 2), S_OK_);
    ASSERT_EQ(pex->PexReadWriteInd(&sink, &header, kPexGroupHostCamTableCouplings, 96, 32, xs, 0), S_OK_);
    ASSERT_EQ(sink.answers, 1);
    EXPECT_EQ(sink.result, S_OK_);
    ASSERT_EQ(sink.values.size(), 12u);
    for (int i = 0; i < 4; ++i) {
        double y, dy, ddy;
        ASSERT_EQ(coupling->Evaluate(xs[i], &y, &dy, &ddy), S_OK_);
        EXPECT_EQ(std::bit_cast<uint64_t>(sink.values[3 * i]), std::bit_cast<uint64_t>(y));
        EXPECT_EQ(std::bit_cast<uint64_t>(sink.values[3 * i + 1]), std::bit_cast<uint64_t>(dy));
        EXPECT_EQ(std::bit_cast<uint64_t>(sink.values[3 * i + 2]), std::bit_cast<uint64_t>(ddy));
    }
    // Refusals, none answered.
    EXPECT_EQ(pex->PexReadWriteInd(&sink, &header, 0xF070, 96, 32, xs, 0), kHrUnknownParameter);
    PexRequestHeader write{0x05010200, 2, 0, kPexCommandWrite};
    EXPECT_EQ(pex->PexReadWriteInd(&sink, &write, kPexGroupHostCamTableCouplings, 0, 32, xs, 0), kHrUnknownParameter);
    EXPECT_EQ(pex->PexReadWriteInd(&sink, &header, kPexGroupHostCamTableCouplings, 96, 12, xs, 0), kHrWrongSize);
    EXPECT_EQ(pex->PexReadWriteInd(&sink, &header, kPexGroupHostCamTableCouplings, 96, 0, xs, 0), kHrWrongSize);
    std::vector<double> many(kHostCamTableMaxEvaluations + 1, 1.0);
    EXPECT_EQ(pex->PexReadWriteInd(&sink, &header, kPexGroupHostCamTableCouplings, 0,
                                   static_cast<uint32_t>(many.size() * 8), many.data(), 0),
              kHrWrongSize);
    EXPECT_EQ(sink.answers, 1);
    coupling->Release();
    pex->Release();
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
