// A straight path of the XYZ chart for the transformation tests: from
// `from` along x over its length, recording every length it is asked for.
#pragma once

#include "charts/classes/chart_factory.h"
#include "motion/paths/path_geometry.h"

#include <vector>

namespace trafo_test {

// Turns a length into the parameter t = s / length, and t into a point with its derivatives.
// Linear and path length coincide, and the path-length query runs through the linear one, so
// either kind adds to `asked` and counts towards `failAt`. The maps from parameter back to length
// and the position set only answer with an error code.
class LinePath final : public IPathGeometry {
public:
    explicit LinePath(double length) : length_(length) { descriptor_.chart = CreateMcsChart(768); }
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        const double d[3] = {1.0, 0.0, 0.0};
        for (int i = 0; i < 3; ++i) {
            if (p) p[i] = from[i] + t * length_ * d[i];
            // Derivatives are taken by t, not by length: a path of length 200 has velocity 200
            // along x.
            if (v) v[i] = length_ * d[i];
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
        // Recorded before the check below, so the size already counts this call: with failAt = 2,
        // samples 0 and 1 pass and the third call, size 3, fails.
        asked.push_back(s);
        result = failAt >= 0 && static_cast<int>(asked.size()) > failAt ? Hr(0x9811819Cu) : S_OK_;
        // Written on failure too; a length of zero or less gives 0 instead of a division.
        t = length_ > 0.0 ? s / length_ : 0.0;
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override { ParameterAtLinearLength(result, s, t); }
    void LinearLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    void PathLengthAtParameter(HRESULT& result, double, double&) override { result = Hr(0x9811819Cu); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = Hr(0x9811819Cu); }

    double from[3] = {0.0, 0.0, 0.0};
    std::vector<double> asked;
    int failAt = -1;    // the sample (0-based) from which the map fails

private:
    double length_;
    StateDescriptor descriptor_;
};

}  // namespace trafo_test
