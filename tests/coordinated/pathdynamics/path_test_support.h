// Limit providers and paths for the path-dynamics tests: a constant box on
// the speed along the tool path, and the same box with a centripetal
// acceleration limit that lowers the speed in curves.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "coordinated/pathdynamics/path_limits.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "motion/paths/analytic_paths.h"

namespace path_test {

// Bounds on the tool-centre-point speed |p'| s' and its tangential
// derivatives at path speed 0; with a centripetal limit c the speed also
// keeps |p'|^2 s'^2 kappa <= c.
class CurveDynLimit final : public DynLimit {
public:
    // slope: the speed limit grows by this much per unit of x.
    CurveDynLimit(const LimitBox& box, double centripetal, double slope = 0.0)
        : box_(box), centripetal_(centripetal), slope_(slope) {}
    uint32_t GetDescriptorSize() const override { return 0; }
    HRESULT WriteDescriptor(uint8_t*, uint32_t) const override { return Hr(0x98118148u); }
    HRESULT ReadDescriptor(const uint8_t*, uint32_t) override { return Hr(0x98118148u); }
    RtSharedPtr<DynLimit> Clone() const override { return MakeShared<CurveDynLimit>(box_, centripetal_, slope_); }
    int32_t GetKind() const override { return 99; }
    void MergeDefaults(const DynLimit&) override {}
    bool HasInvalidLimits() const override { return false; }
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>&, uint32_t, const RtSharedPtr<CMcsChart>&) override {
        return S_OK_;
    }
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t&) const override { translational = 1; }
    bool GetVelocityBounds(const JetSet& j, double& lower, double& upper) const override {
        const double n = std::sqrt(Dot(j.originVelocity, j.originVelocity));
        if (n == 0) return false;
        double vmax = (box_.vmax + slope_ * j.frame.pose.t.x) / n;
        if (centripetal_ > 0) {
            const Vec3 c = Cross(j.originVelocity, j.originAcceleration);
            const double kappa = std::sqrt(Dot(c, c)) / (n * n * n);
            if (kappa > 1e-12) vmax = std::fmin(vmax, std::sqrt(centripetal_ / kappa) / n);
        }
        TightenLower(lower, box_.vmin / n);
        TightenUpper(upper, vmax);
        return true;
    }
    bool GetAccelerationBounds(const JetSet& j, double, double& lower, double& upper) const override {
        const double n = std::sqrt(Dot(j.originVelocity, j.originVelocity));
        if (n == 0) return false;
        TightenLower(lower, box_.amin / n);
        TightenUpper(upper, box_.amax / n);
        return true;
    }
    bool GetJerkBounds(const JetSet& j, double, double, double& lower, double& upper) const override {
        const double n = std::sqrt(Dot(j.originVelocity, j.originVelocity));
        if (n == 0) return false;
        TightenLower(lower, box_.jmin / n);
        TightenUpper(upper, box_.jmax / n);
        return true;
    }
    bool GetVelocityBoundsWithOffset(const CMotionState&, const CMotionState&, double&, double&) const override {
        return false;
    }
    bool GetAccelerationBoundsWithOffset(const CMotionState&, const CMotionState&, double, double&,
                                         double&) const override {
        return false;
    }
    bool GetJerkBoundsWithOffset(const CMotionState&, const CMotionState&, double, double, double&,
                                 double&) const override {
        return false;
    }
    bool IsWithinLimits(const JetSet&, uint32_t, const DynLimitTolerances&) const override { return true; }

private:
    LimitBox box_;
    double centripetal_;
    double slope_;
};

inline PathLimitPair MakeLimits(const LimitBox& outer, const LimitBox& move, double centripetal,
                                double slope = 0.0) {
    PathLimitPair pair;
    pair.outer = MakeShared<CurveDynLimit>(outer, 0.0);
    pair.SetMoveLimits(MakeShared<CurveDynLimit>(move, centripetal, slope));
    return pair;
}

inline PathLimitPair ConstantLimits(const LimitBox& box) {
    PathLimitPair pair;
    RtSharedPtr<DynLimit> p = ConstructPathXYZDynLimit();
    static_cast<PathDynLimit&>(*p).limits = box;
    pair.SetMoveLimits(std::move(p));
    return pair;
}

inline RtSharedPtr<IPathGeometry> Line(double length) {
    return MakeShared<test_paths::AnalyticPath>(
        test_paths::RoundedPolyline({{0, 0, 0}, {length, 0, 0}}, 0.0), McsChartType(768));
}

// A rectangular corner at (5, 0) of two 5-long legs, rounded with radius r.
inline RtSharedPtr<test_paths::AnalyticPath> Corner(double radius) {
    return MakeShared<test_paths::AnalyticPath>(
        test_paths::RoundedPolyline({{0, 0, 0}, {5, 0, 0}, {5, 5, 0}}, radius), McsChartType(768));
}

// A planar polyline of `lines` legs (3 to 6 long, seeded) turning left and
// right in turn by 0.4 to 1.4 rad, each corner rounded by an arc of radius 1:
// many arcs far shorter than the even sampling step of the whole path.
inline RtSharedPtr<test_paths::AnalyticPath> RoundedZigzag(int lines, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Vec3> points{{0, 0, 0}};
    double heading = 0.0;
    for (int i = 0; i < lines; ++i) {
        const double len = 3.0 + 3.0 * u(rng);
        points.push_back(points.back() + Vec3{len * std::cos(heading), len * std::sin(heading), 0.0});
        heading += (i % 2 ? -1.0 : 1.0) * (0.4 + u(rng));
    }
    return MakeShared<test_paths::AnalyticPath>(test_paths::RoundedPolyline(points, 1.0), McsChartType(512));
}

struct PlanCase {
    RtSharedPtr<IPathGeometry> path;
    LimitBox box;
    double centripetal;
    uint32_t maxSegments;
};

// Rounded polylines in 2 and 3 coordinates and arcs (one with a rising
// axis), random limit boxes.
inline std::vector<PlanCase> SeededCases(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<PlanCase> out;
    for (int k = 0; k < count; ++k) {
        const int kind = k % 4;
        RtSharedPtr<IPathGeometry> path;
        if (kind == 3) {
            path = MakeShared<test_paths::AnalyticPath>(
                test_paths::ArcXY(0, 0, 1.0 + 3.0 * u(rng), 6.3 * u(rng), 1.0 + 3.0 * u(rng)), McsChartType(512),
                k % 8 == 3 ? 2.0 : 0.0);
        } else {
            const bool planar = kind == 0;
            std::vector<Vec3> points;
            Vec3 p{0, 0, 0};
            points.push_back(p);
            const int n = 3 + int(3 * u(rng));
            for (int i = 0; i < n; ++i) {
                // Legs of 3 to 7 turning by 0.3 to 1.5 rad, so that the
                // arcs fit.
                const double th = i * 0.9 + 1.2 * (u(rng) - 0.5);
                const double z = planar ? 0.0 : 2.0 * (u(rng) - 0.5);
                const double len = 3.0 + 4.0 * u(rng);
                p = p + Vec3{len * std::cos(th), len * std::sin(th), z};
                points.push_back(p);
            }
            path = MakeShared<test_paths::AnalyticPath>(test_paths::RoundedPolyline(points, 0.4 + 0.4 * u(rng)),
                                                        McsChartType(planar ? 512 : 768));
        }
        const double v = 1.0 + 4.0 * u(rng), a = 1.0 + 3.0 * u(rng), d = 1.0 + 3.0 * u(rng),
                     j = 4.0 + 16.0 * u(rng);
        out.push_back({path, {0.0, v, -d, a, -j, j}, 1.0 + 4.0 * u(rng), 1 + uint32_t(u(rng) * 4)});
    }
    return out;
}

}  // namespace path_test
