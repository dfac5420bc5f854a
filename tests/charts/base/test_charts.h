// Two small charts on the chart base for its tests: XY (to and from a 2D
// point) and XC (X and a rotation about z, to and from a pose, with the
// commit of conversions from a 3D frame).
#pragma once

#include <cmath>

#include "charts/base/chart_commit.h"
#include "charts/base/mcs_chart.h"
#include "charts/kernels/derivative_orders.h"

namespace chart_test {

inline void RangeOf(const McsChartRequest* r, int32_t range[2]) { DecodeDerivativeOrderRange(r->orders, range); }

class TestXYChart final : public CMcsChart {
public:
    explicit TestXYChart(bool initialise = true) {
        if (initialise) Init();
    }
    void Init() {
        const uint16_t codes[2] = {kMcsDofX, kMcsDofY};
        InitChart(codes, 2);
    }
    McsChartType GetChartType() const override { return kMcsChartXY; }
    bool Point2DDeterminesAllCoordinates() const override { return true; }

    HRESULT ConvertToPoint2D(McsChartRequest* r, const double* p, const McsConfiguration*, Vec2* out) override {
        ++calls;
        int32_t range[2];
        RangeOf(r, range);
        if (range[1] != 0) return S_OK_;
        if (std::isnan(p[0])) return failure;
        *out = {p[0], p[1]};
        return S_OK_;
    }
    HRESULT ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration*,
                                 PositionState2D* out) override {
        ++calls;
        lastOrders = McsOrderWord(*r);
        int32_t range[2];
        RangeOf(r, range);
        if (std::isnan(j[0].pos)) return failure;
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            Vec2* v[4] = {&out->p, &out->v, &out->a, &out->j};
            const double x[4] = {j[0].pos, j[0].vel, j[0].acc, j[0].jerk};
            const double y[4] = {j[1].pos, j[1].vel, j[1].acc, j[1].jerk};
            *v[k] = {x[k], y[k]};
        }
        return S_OK_;
    }
    HRESULT ConvertFromPoint2D(McsChartRequest* r, const Vec2* in, const McsConfiguration*,
                               double* out) override {
        ++calls;
        int32_t range[2];
        RangeOf(r, range);
        if (range[1] != 0) return S_OK_;
        if (std::isnan(in->x)) return failure;
        out[0] = in->x;
        out[1] = in->y;
        return S_OK_;
    }
    HRESULT ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* in, const McsConfiguration*,
                                   CoordinateJet* out) override {
        ++calls;
        lastOrders = McsOrderWord(*r);
        int32_t range[2];
        RangeOf(r, range);
        if (std::isnan(in->p.x)) return failure;
        const Vec2 v[4] = {in->p, in->v, in->a, in->j};
        for (int32_t k = range[1]; k >= 0 && k <= range[0]; ++k) {
            double* x[4] = {&out[0].pos, &out[0].vel, &out[0].acc, &out[0].jerk};
            double* y[4] = {&out[1].pos, &out[1].vel, &out[1].acc, &out[1].jerk};
            *x[k] = v[k].x;
            *y[k] = v[k].y;
        }
        return S_OK_;
    }

    int calls = 0;
    uint32_t lastOrders = 0;
    HRESULT failure = Hr(0x80004005u);
};

// X and the rotation about z; the cache's six values are X, Y, Z, C, 0, 0.
class TestXCChart final : public CMcsChart {
public:
    TestXCChart() {
        const uint16_t codes[2] = {kMcsDofX, kMcsDofC};
        InitChart(codes, 2);
    }
    McsChartType GetChartType() const override { return 0x0299; }

    HRESULT ConvertFromPose(McsChartRequest* r, const Frame3x4* in, const McsConfiguration*,
                            double* out) override {
        int32_t range[2];
        RangeOf(r, range);
        if (range[1] != 0) return S_OK_;
        const double c = std::atan2(in->R(1, 0), in->R(0, 0));
        const double six[6] = {in->t.x, in->t.y, in->t.z, c, 0, 0};
        if (out) {
            out[0] = in->t.x;
            out[1] = c;
        }
        return CommitPoseResult(this, r, out, six);
    }
    HRESULT ConvertToPose(McsChartRequest* r, const double* p, const McsConfiguration*, Frame3x4* out) override {
        int32_t range[2];
        RangeOf(r, range);
        if (range[1] != 0) return S_OK_;
        double six[6];
        GetCachedPositions(this, six, r);
        six[0] = p[0];
        six[3] = p[1];
        *out = kIdentityFrame;
        out->t = {six[0], six[1], six[2]};
        const double s = std::sin(six[3]), c = std::cos(six[3]);
        out->R(0, 0) = c, out->R(1, 0) = s, out->R(0, 1) = -s, out->R(1, 1) = c;
        return S_OK_;
    }
    void SetPresetFromPose(const Frame3x4* pose) override {
        JetCache()->sets[1][0].pos = pose->t.x;
        JetCache()->sets[1][1].pos = pose->t.y;
        JetCache()->sets[1][2].pos = pose->t.z;
        JetCache()->sets[1][3].pos = std::atan2(pose->R(1, 0), pose->R(0, 0));
    }
};

}  // namespace chart_test
