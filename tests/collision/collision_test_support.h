// Fakes and builders shared by the collision-avoidance tests: predictions
// from hand-built or planned profiles, track paths (a line and a circle)
// that count their calls, and position spaces with closed-form maps.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "collision/gaps/track_path.h"
#include "collision/prediction/stop_prediction.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace collision_test {

inline uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

inline constexpr CaTimeStamp kT0{5'000'000'000, 0.25};

// Constant velocity from p0 to p1 over the duration (one jerk-0 phase).
inline CaStopPrediction Ramp(double p0, double p1, double duration, int32_t space, CaTimeStamp t = kT0) {
    FourPhaseProfile p;
    const PhaseBuffer b = p.BeginWrite();
    const double v = (p1 - p0) / duration;
    b.Reset({v, 0.0, p0});
    b.AppendPhase(duration, 0.0, 0.0, v, p1, false);
    p.Commit();
    return CaStopPrediction(p, t, space);
}

// Standing at p: no phases, ends at its reference time.
inline CaStopPrediction Standing(double p, int32_t space, CaTimeStamp t = kT0) {
    FourPhaseProfile f;
    f.BeginWrite().Reset({0.0, 0.0, p});
    f.Commit();
    return CaStopPrediction(f, t, space);
}

inline LimitBox Box(double v, double d, double j) { return {-v, v, -d, d, -j, j}; }

// The braking prediction of a start state (planned like a member's source).
inline CaStopPrediction Braking(const MotionState1D& start, const LimitBox& limits, int32_t space,
                                CaTimeStamp t = kT0) {
    ThreePhaseProfile plan;
    if (!PlanVelocityTransitionIntoProfile(start, {0.0, 0.0, 0.0}, limits, plan)) return CaStopPrediction();
    return CaStopPrediction::FromPlan(plan, t, space);
}

// A seeded braking prediction: start within [-3, 3] m/s, [-2, 2] m/s^2.
inline CaStopPrediction RandomBraking(std::mt19937& rng, double p0, int32_t space, CaTimeStamp t = kT0) {
    std::uniform_real_distribution<double> v(-3.0, 3.0), a(-2.0, 2.0), d(1.0, 6.0), j(5.0, 40.0);
    return Braking({v(rng), a(rng), p0}, Box(1e3, d(rng) + 2.0, j(rng)), space, t);
}

// The x axis through `origin` heading `angle`, position = arc length.
class LinePath final : public ICaTrackPath {
public:
    LinePath(double x0, double y0, double angle) : x0_(x0), y0_(y0), s_(std::sin(angle)), c_(std::cos(angle)) {}
    Pose2D PoseAt(const TaggedValue& at) const override {
        ++calls;
        last = at;
        return {s_, c_, x0_ + c_ * at.value, y0_ + s_ * at.value};
    }
    mutable int calls = 0;
    mutable TaggedValue last{0.0, -1};

private:
    double x0_, y0_, s_, c_;
};

// Counter-clockwise around (cx, cy), position = arc length from angle 0.
class CirclePath final : public ICaTrackPath {
public:
    CirclePath(double cx, double cy, double r) : cx_(cx), cy_(cy), r_(r) {}
    Pose2D PoseAt(const TaggedValue& at) const override {
        ++calls;
        const double th = at.value / r_;
        // Heading: the tangent, a quarter turn ahead of the radius.
        return {std::cos(th), -std::sin(th), cx_ + r_ * std::cos(th), cy_ + r_ * std::sin(th)};
    }
    mutable int calls = 0;

private:
    double cx_, cy_, r_;
};

}  // namespace collision_test
