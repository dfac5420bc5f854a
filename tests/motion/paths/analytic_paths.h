// Analytic test paths: chains of straight lines and circular arcs in the XY
// or XYZ chart, parametrised by arc length over u in [0, 1], with an
// optional additional axis that rises evenly (so that the path length, which
// counts the axis, differs from the linear length). Corners of a polyline
// can be rounded with arcs of a given radius.
#pragma once

#include <cmath>
#include <vector>

#include "charts/classes/chart_factory.h"
#include "math/frames/frame_algebra.h"
#include "motion/paths/path_geometry.h"

namespace test_paths {

struct Element {
    bool arc;
    Vec3 start;   // line start; for an arc its start point
    Vec3 a;       // unit direction at the start
    Vec3 n;       // arc: unit normal towards the centre
    double r;     // arc radius
    double length;
    double s0;    // start length along the path
};

class AnalyticPath final : public IPathGeometry {
public:
    // chart 512 (XY) or 768 (XYZ); axisRise: the additional axis over the path.
    AnalyticPath(std::vector<Element> elements, McsChartType chart, double axisRise = 0.0)
        : elements_(std::move(elements)), rise_(axisRise) {
        descriptor_.chart = CreateMcsChart(chart);
        descriptor_.additionalAxisCount = axisRise != 0.0 ? 1 : 0;
        dims_ = chart == 512 ? 2 : 3;
        double s = 0.0;
        for (Element& e : elements_) {
            e.s0 = s;
            s += e.length;
        }
        length_ = s;
        pathLength_ = std::sqrt(length_ * length_ + rise_ * rise_);
    }

    void Evaluate(double u, double* p, double* d1, double* d2, double* d3) override {
        const double s = u * length_;
        const Element& e = ElementAt(s);
        const double x = s - e.s0;
        Vec3 q, t1, t2, t3;
        if (!e.arc) {
            q = e.start + x * e.a;
            t1 = e.a;
            t2 = t3 = Vec3{0, 0, 0};
        } else {
            const double th = x / e.r, c = std::cos(th), sn = std::sin(th);
            const Vec3 centre = e.start + e.r * e.n;
            q = centre - (e.r * c) * e.n + (e.r * sn) * e.a;
            t1 = sn * e.n + c * e.a;
            t2 = (1.0 / e.r) * (c * e.n - sn * e.a);
            t3 = (1.0 / (e.r * e.r)) * (-sn * e.n - c * e.a);
        }
        const double L = length_, L2 = L * L, L3 = L2 * L;
        const double qv[3] = {q.x, q.y, q.z}, v1[3] = {t1.x, t1.y, t1.z}, v2[3] = {t2.x, t2.y, t2.z},
                     v3[3] = {t3.x, t3.y, t3.z};
        for (int i = 0; i < dims_; ++i) {
            if (p) p[i] = qv[i];
            if (d1) d1[i] = L * v1[i];
            if (d2) d2[i] = L2 * v2[i];
            if (d3) d3[i] = L3 * v3[i];
        }
        if (rise_ != 0.0) {
            if (p) p[dims_] = rise_ * u;
            if (d1) d1[dims_] = rise_;
            if (d2) d2[dims_] = 0.0;
            if (d3) d3[dims_] = 0.0;
        }
    }
    double GetLinearLength() override { return length_; }
    double GetPathLength() override { return pathLength_; }
    double LinearToPathLength(double x) override { return x * pathLength_ / length_; }
    double PathToLinearLength(double x) override { return x * length_ / pathLength_; }
    int GetLengthMetricKind() override { return rise_ != 0.0 ? 1 : 0; }
    bool IsValid() override { return true; }
    int GetPathKind() override { return 1; }
    void ParameterAtLinearLength(HRESULT& r, double x, double& u) override { Map(r, x / length_, u); }
    void ParameterAtPathLength(HRESULT& r, double x, double& u) override { Map(r, x / pathLength_, u); }
    void LinearLengthAtParameter(HRESULT& r, double u, double& x) override {
        r = S_OK_;
        x = u * length_;
    }
    void PathLengthAtParameter(HRESULT& r, double u, double& x) override {
        r = S_OK_;
        x = u * pathLength_;
    }
    StateDescriptor GetStateDescriptor(double) override { return descriptor_; }
    bool HasUniformDescriptor() override { return true; }
    bool CanFillPositionSet() override { return false; }
    void FillPositionSet(HRESULT& r, double, PositionSet&) override { r = Hr(0x98118F48u); }
    // Where one element ends and the next begins; none when asked to hide them.
    uint64_t GetJointCount() override { return showJoints_ && elements_.size() > 1 ? elements_.size() - 1 : 0; }
    double GetJointPathLength(uint64_t index) override {
        return LinearToPathLength(index + 1 < elements_.size() ? elements_[index + 1].s0 : length_);
    }
    void HideJoints() { showJoints_ = false; }

    // The unit tangent at linear length s.
    Vec3 TangentAt(double s) const {
        const Element& e = ElementAt(s);
        if (!e.arc) return e.a;
        const double th = (s - e.s0) / e.r;
        return std::sin(th) * e.n + std::cos(th) * e.a;
    }
    int Dimensions() const { return dims_; }

private:
    static void Map(HRESULT& r, double u, double& out) {
        if (u < -1e-9 || u > 1.0 + 1e-9) {
            r = Hr(0x9811819Cu);
            return;
        }
        r = S_OK_;
        out = std::fmin(std::fmax(u, 0.0), 1.0);
    }
    const Element& ElementAt(double s) const {
        for (const Element& e : elements_)
            if (s <= e.s0 + e.length) return e;
        return elements_.back();
    }

    std::vector<Element> elements_;
    StateDescriptor descriptor_;
    double rise_;
    int dims_;
    bool showJoints_ = true;
    double length_ = 0.0, pathLength_ = 0.0;
};

inline Vec3 Unit(const Vec3& v) { return (1.0 / std::sqrt(Dot(v, v))) * v; }

// A polyline through the points with each corner rounded by an arc of the
// radius (0: sharp corners). Corners must leave room for their arcs.
inline std::vector<Element> RoundedPolyline(const std::vector<Vec3>& points, double radius) {
    std::vector<Element> out;
    Vec3 from = points[0];
    for (size_t i = 1; i < points.size(); ++i) {
        const Vec3 a = Unit(points[i] - points[i - 1]);
        Vec3 to = points[i];
        Element arc{};
        bool hasArc = false;
        if (i + 1 < points.size() && radius > 0.0) {
            const Vec3 b = Unit(points[i + 1] - points[i]);
            const double cosPhi = std::fmax(-1.0, std::fmin(1.0, Dot(a, b)));
            const double phi = std::acos(cosPhi);
            if (phi > 1e-9) {
                const double e = radius * std::tan(phi / 2.0);
                to = points[i] - e * a;
                arc = {true, to, a, Unit(b - cosPhi * a), radius, radius * phi, 0.0};
                hasArc = true;
            }
        }
        const Vec3 d = to - from;
        const double len = std::sqrt(Dot(d, d));
        if (len > 1e-12) out.push_back({false, from, a, {0, 0, 0}, 0.0, len, 0.0});
        if (hasArc) {
            out.push_back(arc);
            const Vec3 b = Unit(points[i + 1] - points[i]);
            from = points[i] + (radius * std::tan(std::acos(std::fmax(-1.0, std::fmin(1.0, Dot(a, b)))) / 2.0)) * b;
        } else {
            from = to;
        }
    }
    return out;
}

// An arc in the XY plane about the centre from angle theta0 over the sweep
// (positive: counter-clockwise).
inline std::vector<Element> ArcXY(double cx, double cy, double radius, double theta0, double sweep) {
    const double dir = sweep >= 0.0 ? 1.0 : -1.0;
    const Vec3 start{cx + radius * std::cos(theta0), cy + radius * std::sin(theta0), 0.0};
    const Vec3 towardsCentre{-std::cos(theta0), -std::sin(theta0), 0.0};
    const Vec3 tangent{-dir * std::sin(theta0), dir * std::cos(theta0), 0.0};
    return {{true, start, tangent, towardsCentre, radius, radius * std::fabs(sweep), 0.0}};
}

}  // namespace test_paths
