// Planar test paths over the XY chart, evaluated in closed form by length:
// a straight line and a circular arc, each optionally failing to map the
// lengths past a given one.
#pragma once

#include <cmath>

#include "charts/classes/chart_factory.h"
#include "motion/paths/path_geometry.h"
#include "runtime/containers/rt_shared_ptr.h"

namespace paths2dtest {

inline constexpr HRESULT kMapFailed = Hr(0x9811819Cu);

// A derived path supplies At and Tangent by arc length and sets length in its constructor; the
// parameter t in the interface calls is the fraction of that length.
class PlanarTestPath : public IPathGeometry {
public:
    PlanarTestPath() { descriptor_.chart = CreateMcsChart(512); }
    // The position at length s, t = s / L.
    virtual Vec2 At(double s) const = 0;
    virtual Vec2 Tangent(double s) const = 0;

    // Tangent is the derivative by s, so the chain rule scales it by length to give the derivative
    // by t. For a line from (0,0) to (3,4), length is 5: t = 0.5 gives s = 2.5, position (1.5, 2)
    // and velocity (3, 4). Null outputs are skipped.
    void Evaluate(double t, double* p, double* v, double* a, double* j) override {
        const double s = t * length;
        const Vec2 q = At(s), d = Tangent(s);
        if (p) {
            p[0] = q.x;
            p[1] = q.y;
        }
        // The curve reads positions and velocities only.
        if (v) {
            v[0] = d.x * length;
            v[1] = d.y * length;
        }
        if (a) a[0] = a[1] = 0.0;
        if (j) j[0] = j[1] = 0.0;
    }
    double GetLinearLength() override { return length; }
    double GetPathLength() override { return length; }
    double LinearToPathLength(double s) override { return s; }
    double PathToLinearLength(double s) override { return s; }
    int GetLengthMetricKind() override { return 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    // Counts failed calls too, and those forwarded from ParameterAtPathLength. A length equal to
    // failBeyond still maps; past it, t is left untouched. The infinite default lets every finite
    // length through.
    void ParameterAtLinearLength(HRESULT& result, double s, double& t) override {
        ++evaluations;
        if (s > failBeyond) {
            result = kMapFailed;
            return;
        }
        result = S_OK_;
        t = length > 0.0 ? s / length : 0.0;
    }
    void ParameterAtPathLength(HRESULT& result, double s, double& t) override { ParameterAtLinearLength(result, s, t); }
    void LinearLengthAtParameter(HRESULT& result, double t, double& s) override {
        result = S_OK_;
        s = t * length;
    }
    void PathLengthAtParameter(HRESULT& result, double t, double& s) override { LinearLengthAtParameter(result, t, s); }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& result, double, PositionSet&) override { result = kMapFailed; }

    double length = 0.0;
    double failBeyond = INFINITY;
    int evaluations = 0;

private:
    StateDescriptor descriptor_;
};

class LinePath final : public PlanarTestPath {
public:
    LinePath(Vec2 from, Vec2 to) : a_(from), b_(to) { length = std::hypot(to.x - from.x, to.y - from.y); }
    Vec2 At(double s) const override {
        // A line of zero length stays at its start point instead of dividing by zero; Tangent then
        // falls back to the unit x direction.
        const double u = length > 0.0 ? s / length : 0.0;
        return {a_.x + u * (b_.x - a_.x), a_.y + u * (b_.y - a_.y)};
    }
    Vec2 Tangent(double) const override {
        return length > 0.0 ? Vec2{(b_.x - a_.x) / length, (b_.y - a_.y) / length} : Vec2{1.0, 0.0};
    }

private:
    Vec2 a_, b_;
};

// Centre c, radius r, from angle a0 through sweep (either sign).
class ArcPath final : public PlanarTestPath {
public:
    // The sign of the sweep goes into dir_, so length stays non-negative for a non-negative
    // radius. With r = 2 and sweep = -pi/2, length is pi and AngleAt(pi) is a0 - pi/2.
    ArcPath(Vec2 c, double r, double a0, double sweep) : c_(c), r_(r), a0_(a0), dir_(sweep < 0 ? -1.0 : 1.0) {
        length = r * std::fabs(sweep);
    }
    // Divides by the radius, so r_ must not be zero.
    double AngleAt(double s) const { return a0_ + dir_ * s / r_; }
    Vec2 At(double s) const override { return {c_.x + r_ * std::cos(AngleAt(s)), c_.y + r_ * std::sin(AngleAt(s))}; }
    // The radius cancels when At is differentiated by s, which leaves a unit vector.
    Vec2 Tangent(double s) const override { return {-dir_ * std::sin(AngleAt(s)), dir_ * std::cos(AngleAt(s))}; }
    Vec2 Centre() const { return c_; }
    double Radius() const { return r_; }

private:
    Vec2 c_;
    double r_, a0_, dir_;
};

// The raw pointer keeps the concrete type reachable, for instance to set failBeyond or read
// evaluations, but owns nothing: it is valid only while a shared owner lives.
template <class P, class... A>
RtSharedPtr<IPathGeometry> MakePath(P*& raw, A&&... args) {
    RtSharedPtr<P> p = MakeSharedInPlace<P>(static_cast<A&&>(args)...);
    // Must be read before p is moved from.
    raw = p.Get();
    return RtSharedPtr<IPathGeometry>(std::move(p));
}

}  // namespace paths2dtest
