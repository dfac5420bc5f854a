// What the tests of the parallel machines share: a context with order flags
// on a class core, the forward along cubic drive motions against finite
// differences of its poses, and a straight path in a chart's coordinates
// that records every length it is asked for.
#pragma once

#include "charts/classes/chart_factory.h"
#include "kinematics/base/trafo_core.h"
#include "kinematics/serial12/two_axis_test_support.h"
#include "math/motion_jets.h"
#include "motion/paths/path_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace parallel_test {

// A context with order flags on a class core.
template <class Core>
using OrderContext = two_axis_test::SideContext<Core>;

// Drive motions cubic in time, q_i(t) = c_i0 + c_i1 t + c_i2 t^2 / 2 +
// c_i3 t^3 / 6 for n drives: their jets at t = 0 into q, the forward's state
// there (every order) into s and the central differences (step h) of its
// poses into truth. `forward(q, out, orders)` answers the forward's code.
template <class Forward>
void ForwardAlongCubicDrives(Forward forward, const double (*c)[4], uint32_t n, double h, CoordinateJet* q,
                             FrameState& s, FrameState& truth) {
    auto jets = [&](double t, CoordinateJet* out) {
        for (uint32_t i = 0; i < n; ++i) {
            const double* a = c[i];
            out[i] = {a[0] + t * (a[1] + t * (a[2] / 2 + t * a[3] / 6)), a[1] + t * (a[2] + t * a[3] / 2),
                      a[2] + t * a[3], a[3]};
        }
    };
    auto pose = [&](double t) {
        CoordinateJet at[16];
        jets(t, at);
        FrameState p;
        EXPECT_EQ(forward(at, p, {1, 0, 0, 0}), 0);
        return geotest::ToH4(p.pose);
    };
    jets(0.0, q);
    ASSERT_EQ(forward(q, s, {1, 1, 1, 1}), 0);
    truth = geotest::StateOf(geotest::FiniteDifferenceJet(pose, 0.0, h));
}

// from + t * length * dir in the chart's coordinates, t in [0, 1].
class LinePath final : public IPathGeometry {
public:
    LinePath(uint32_t chartType, std::initializer_list<double> from, std::initializer_list<double> dir, double length)
        : length_(length) {
        descriptor_.chart = CreateMcsChart(chartType);
        n_ = descriptor_.chart ? descriptor_.chart->GetDofCount() : 0;
        int i = 0;
        for (double v : from) from_[i++] = v;
        i = 0;
        for (double v : dir) dir_[i++] = v;
    }
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        for (uint32_t i = 0; i < n_; ++i) {
            if (p) p[i] = from_[i] + t * length_ * dir_[i];
            if (v) v[i] = length_ * dir_[i];
            if (a) a[i] = 0.0;
            if (j) j[i] = 0.0;
        }
    }
    double GetLinearLength() override { return length_; }
    double GetPathLength() override { return length_; }
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override {
        asked.push_back(s);
        result = S_OK_;
        t = length_ > 0.0 ? s / length_ : 0.0;
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override { ParameterAtLinearLength(result, s, t); }
    void LinearLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    void PathLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = Hr(0x9811819Cu); }

    std::vector<double> asked;

private:
    double length_;
    uint32_t n_ = 0;
    double from_[6] = {};
    double dir_[6] = {};
    StateDescriptor descriptor_;
};

}  // namespace parallel_test
