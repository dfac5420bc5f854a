// Unit-speed planar test paths over the XY chart for the benchmarks: the
// path interface's boilerplate once, the curve by its point and tangent at
// a length.
#pragma once

#include <cmath>

#include "charts/classes/chart_factory.h"
#include "motion/paths/path_geometry.h"

// Turns a curve given by its length into the parameter form of IPathGeometry, with t running from
// 0 to 1 over the whole path. Evaluate scales t to a length, asks the derived class for the point
// and tangent there, and multiplies the tangent by the length to get the derivative by t. Linear
// and path length are the same number here, so the conversions between them are identities. The
// arc and the line hand their length to the base constructor and supply the two curve functions.
class BenchPlanarPath : public IPathGeometry {
public:
    explicit BenchPlanarPath(double length) : length_(length) { descriptor_.chart = CreateMcsChart(512); }
    virtual Vec2 At(double s) const = 0;
    virtual Vec2 Tangent(double s) const = 0;

    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        // On a path of length 4, t = 0.5 reads the curve at s = 2, and v becomes 4 times the unit
        // tangent.
        const Vec2 q = At(t * length_), d = Tangent(t * length_);
        if (p) {
            p[0] = q.x;
            p[1] = q.y;
        }
        if (v) {
            v[0] = d.x * length_;
            v[1] = d.y * length_;
        }
        if (a) a[0] = a[1] = 0.0;
        if (j) j[0] = j[1] = 0.0;
    }
    double GetLinearLength() override { return length_; }
    double GetPathLength() override { return length_; }
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override {
        result = S_OK_;
        // Needs a length above zero; the value is not clamped, so an s beyond the end gives a t
        // above 1.
        t = s / length_;
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override { ParameterAtLinearLength(result, s, t); }
    void LinearLengthAtParameter(HRESULT& result, double t, double& s) override {
        result = S_OK_;
        s = t * length_;
    }
    void PathLengthAtParameter(HRESULT& result, double t, double& s) override { LinearLengthAtParameter(result, t, s); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = E_NOTIMPL_; }

private:
    double length_;
    StateDescriptor descriptor_;
};

// Radius r about the origin from angle 0 through sweep > 0.
class BenchArcPath final : public BenchPlanarPath {
public:
    // Radius 2 and sweep 1.5 give length 3, and s = 3 leads back to the angle 1.5.
    BenchArcPath(double r, double sweep) : BenchPlanarPath(r * sweep), r_(r) {}
    Vec2 At(double s) const override { return {r_ * std::cos(s / r_), r_ * std::sin(s / r_)}; }
    // The derivative of At by s: the factor r_ cancels against the inner 1 / r_, which leaves a
    // vector of length 1.
    Vec2 Tangent(double s) const override { return {-std::sin(s / r_), std::cos(s / r_)}; }

private:
    double r_;
};

class BenchLinePath final : public BenchPlanarPath {
public:
    BenchLinePath(Vec2 a, Vec2 b) : BenchPlanarPath(std::hypot(b.x - a.x, b.y - a.y)), a_(a), b_(b) {}
    Vec2 At(double s) const override {
        // From (0, 0) to (3, 4) the length is 5, so s = 2.5 gives u = 0.5 and the point (1.5, 2).
        const double u = s / GetLength();
        return {a_.x + u * (b_.x - a_.x), a_.y + u * (b_.y - a_.y)};
    }
    Vec2 Tangent(double) const override {
        return {(b_.x - a_.x) / GetLength(), (b_.y - a_.y) / GetLength()};
    }

private:
    // Must stay the same expression as the one passed to the base, whose length_ is private, so
    // that u reaches 1 at the path's end.
    double GetLength() const { return std::hypot(b_.x - a_.x, b_.y - a_.y); }
    Vec2 a_, b_;
};
