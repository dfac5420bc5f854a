// Closed-form charts of the types XY, XYZ, XYC, XYZC and XYZA for the motion
// tests, with their coordinate codes and adapter flags: positions x, y (and
// z), then one angle about z (C) or x (A). A frame is T = Trans(p) R(q); its
// spatial twist is (p' - w x p, w) with w = q' along the axis. The typed tests
// take a maker: XY, XYZ and XYC are the system's own charts; the closed forms
// of those types remain only where a test injects results.
#pragma once

#include <cmath>

#include "charts/base/mcs_chart.h"
#include "charts/classes/chart_factory.h"
#include "charts/kernels/derivative_orders.h"
#include "math/frames/frame_algebra.h"

namespace motion_test {

struct ChartShape {
    McsChartType type;
    uint32_t count;
    uint16_t codes[4];
    bool hasZ;
    int axis;             // the angle's axis: -1 none, 0 x, 2 z
    uint8_t determinesAll; // bit 0 2D point, 1 3D point, 2 2D frame
};

inline constexpr ChartShape kShapeXY = {512, 2, {0x11, 0x21}, false, -1, 0x7};
inline constexpr ChartShape kShapeXYZ = {768, 3, {0x11, 0x21, 0x31}, true, -1, 0x2};
inline constexpr ChartShape kShapeXYC = {770, 3, {0x11, 0x21, 0x61}, false, 2, 0x4};
inline constexpr ChartShape kShapeXYZC = {1024, 4, {0x11, 0x21, 0x31, 0x61}, true, 2, 0x0};
inline constexpr ChartShape kShapeXYZA = {1025, 4, {0x11, 0x21, 0x31, 0x41}, true, 0, 0x0};

inline double JetOrder(const CoordinateJet& j, int k) {
    const double v[4] = {j.pos, j.vel, j.acc, j.jerk};
    return v[k];
}
inline void SetJetOrder(CoordinateJet& j, int k, double x) {
    double* v[4] = {&j.pos, &j.vel, &j.acc, &j.jerk};
    *v[k] = x;
}

// The truth of a shape, for the test charts and for any chart of the type.
inline uint32_t AngleIndexOf(const ChartShape& shape) { return shape.hasZ ? 3 : 2; }
inline Frame3x4 PoseOfCoordinates(const ChartShape& shape, const double* p) {
    Frame3x4 f = kIdentityFrame;
    f.t = {p[0], p[1], shape.hasZ ? p[2] : 0.0};
    if (shape.axis == 2) RotationAboutZ(f.R, p[AngleIndexOf(shape)]);
    if (shape.axis == 0) RotationAboutX(f.R, p[AngleIndexOf(shape)]);
    return f;
}
inline double AngleOfRotation(const ChartShape& shape, const RotationMatrix& R) {
    return shape.axis == 2 ? std::atan2(R(1, 0), R(0, 0)) : std::atan2(R(2, 1), R(1, 1));
}

class ClosedFormChart final : public CMcsChart {
public:
    explicit ClosedFormChart(const ChartShape& shape) : shape_(shape) {}
    void Init() { InitChart(shape_.codes, shape_.count); }

    McsChartType GetChartType() const override { return shape_.type; }
    bool Point2DDeterminesAllCoordinates() const override { return shape_.determinesAll & 1; }
    bool PointDeterminesAllCoordinates() const override { return shape_.determinesAll & 2; }
    bool Frame2DDeterminesAllCoordinates() const override { return shape_.determinesAll & 4; }
    HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out) override {
        ++configurationQueries;
        if (out) out->turns[0] = int32_t(positions[0]);
        return configurationAnswer;
    }

    HRESULT ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration* o, Frame3x4* out) override {
        lastOptions = o ? *o : McsConfiguration{};
        if (!IsPositionOnly(r)) return S_OK_;
        *out = PoseOf(p);
        return answer;
    }
    HRESULT ConvertFromPose(McsChartRequest* r, const Frame3x4* in, const McsConfiguration* o, double* out) override {
        lastOptions = o ? *o : McsConfiguration{};
        if (!IsPositionOnly(r)) return S_OK_;
        out[0] = in->t.x, out[1] = in->t.y;
        if (shape_.hasZ) out[2] = in->t.z;
        if (shape_.axis >= 0) out[AngleIndex()] = AngleOf(in->R);
        return answer;
    }
    HRESULT ConvertToFrameState(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* o,
                                FrameState* out) override {
        lastOptions = o ? *o : McsConfiguration{};
        lastOrders = McsOrderWord(*r);
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        Vec3 p[4], w[3];
        for (int k = 0; k < 4; ++k)
            p[k] = {JetOrder(j[0], k), JetOrder(j[1], k), shape_.hasZ ? JetOrder(j[2], k) : 0.0};
        for (int k = 0; k < 3; ++k) w[k] = AxisVector(shape_.axis >= 0 ? JetOrder(j[AngleIndex()], k + 1) : 0.0);
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            if (k == 0) out->pose = PoseOfJets(j);
            if (k == 1) out->vel = {p[1] - Cross(w[0], p[0]), w[0]};
            if (k == 2) out->acc = {p[2] - Cross(w[1], p[0]) - Cross(w[0], p[1]), w[1]};
            if (k == 3)
                out->jerk = {p[3] - Cross(w[2], p[0]) - 2.0 * Cross(w[1], p[1]) - Cross(w[0], p[2]), w[2]};
        }
        return answer;
    }
    HRESULT ConvertFromFrameState(McsChartRequest* r, const FrameState* in, const McsConfiguration* o,
                                  CoordinateJet* out) override {
        lastOptions = o ? *o : McsConfiguration{};
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        const Vec3 p0 = in->pose.t;
        const Vec3 p1 = in->vel.v + Cross(in->vel.w, p0);
        const Vec3 p2 = in->acc.v + Cross(in->acc.w, p0) + Cross(in->vel.w, p1);
        const Vec3 p3 = in->jerk.v + Cross(in->jerk.w, p0) + 2.0 * Cross(in->acc.w, p1) + Cross(in->vel.w, p2);
        const Vec3 p[4] = {p0, p1, p2, p3};
        const Vec3 w[3] = {in->vel.w, in->acc.w, in->jerk.w};
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            SetJetOrder(out[0], k, p[k].x);
            SetJetOrder(out[1], k, p[k].y);
            if (shape_.hasZ) SetJetOrder(out[2], k, p[k].z);
            if (shape_.axis >= 0)
                SetJetOrder(out[AngleIndex()], k, k == 0 ? AngleOf(in->pose.R) : AxisComponent(w[k - 1]));
        }
        return answer;
    }
    // The planar view of charts without a tilt: planar twist (p' - w x p, w).
    HRESULT ConvertToFrameState2D(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* o,
                                  FrameState2D* out) override {
        if (shape_.axis == 0) return S_OK_;
        FrameState full;
        const HRESULT hr = ConvertToFrameState(r, j, o, &full);
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            if (k == 0) {
                const double q = shape_.axis == 2 ? j[AngleIndex()].pos : 0.0;
                out->s = std::sin(q), out->c = std::cos(q), out->x = full.pose.t.x, out->y = full.pose.t.y;
            }
            if (k == 1) out->vx = full.vel.v.x, out->vy = full.vel.v.y, out->wz = full.vel.w.z;
            if (k == 2) out->ax = full.acc.v.x, out->ay = full.acc.v.y, out->alphaz = full.acc.w.z;
            if (k == 3) out->jx = full.jerk.v.x, out->jy = full.jerk.v.y, out->zetaz = full.jerk.w.z;
        }
        return hr;
    }

    Vec3 AxisVector(double value) const {
        if (shape_.axis == 0) return {value, 0, 0};
        if (shape_.axis == 2) return {0, 0, value};
        return {0, 0, 0};
    }
    double AxisComponent(const Vec3& w) const { return shape_.axis == 0 ? w.x : w.z; }
    uint32_t AngleIndex() const { return AngleIndexOf(shape_); }
    Frame3x4 PoseOf(const double* p) const { return PoseOfCoordinates(shape_, p); }
    double AngleOf(const RotationMatrix& R) const { return AngleOfRotation(shape_, R); }

    HRESULT answer = S_OK_;
    HRESULT configurationAnswer = S_OK_;
    int configurationQueries = 0;
    McsConfiguration lastOptions = {};
    uint32_t lastOrders = 0;

private:
    Frame3x4 PoseOfJets(const CoordinateJet* j) const {
        double p[4] = {j[0].pos, j[1].pos, 0, 0};
        for (uint32_t i = 2; i < shape_.count; ++i) p[i] = j[i].pos;
        return PoseOf(p);
    }
    static bool IsPositionOnly(const McsChartRequest* r) {
        int32_t range[2];
        DecodeDerivativeOrderRange(r->orders, range);
        return range[1] == 0;
    }

    ChartShape shape_;
};

inline RtSharedPtr<ClosedFormChart> MakeClosedFormChart(const ChartShape& shape) {
    RtSharedPtr<ClosedFormChart> chart = MakeSharedInPlace<ClosedFormChart>(shape);
    chart->Init();
    return chart;
}

// The makers of the typed tests: the shape (coordinates in order) and a chart
// of it. XY, XYZ, XYC, XYZC and XYZA are the system's own charts, made by the
// factory; the closed-form chart stays for tests that inject results.
template <const ChartShape& S>
struct SystemChartMaker {
    static const ChartShape& Shape() { return S; }
    static RtSharedPtr<CMcsChart> Make() { return CreateMcsChart(S.type); }
};
using MakerXY = SystemChartMaker<kShapeXY>;
using MakerXYZ = SystemChartMaker<kShapeXYZ>;
using MakerXYC = SystemChartMaker<kShapeXYC>;
using MakerXYZC = SystemChartMaker<kShapeXYZC>;
using MakerXYZA = SystemChartMaker<kShapeXYZA>;

}  // namespace motion_test
