// The seeded table of one-axis moves that bench/planner_moves.cpp measures
// and bench/tools/planner_identity.cpp hashes the planners' results over.
// Move i has limit class i % 4 (symmetric, higher deceleration, asymmetric,
// higher jerk) and starts from rest when (i / 4) is even, else moving in a
// state from which the axis can still stop inside the limits.
#pragma once

#include <algorithm>
#include <random>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/limit_record.h"
#include "axis/planner/foundation/motion_state_1d.h"
#include "profiles/limits.h"

struct PlannerMove {
    KnotSample start;
    ExtendedPosition target;
    LimitRecord command;
    LimitRecord second;
    LimitBox box;  // the point-to-point planner's box of the command limits
};

inline double DrawUniform(std::mt19937_64& rng, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// The start lies within 100 of `base`.
inline PlannerMove MakePlannerMove(std::mt19937_64& rng, int i, double base = 0.0) {
    const int cls = i % 4;
    PlannerMove m{};
    LimitRecord& l = m.command;
    l.velocity = DrawUniform(rng, 0.2, 5.0);
    l.acceleration = DrawUniform(rng, 0.5, 10.0);
    l.deceleration = cls == 0 ? l.acceleration : DrawUniform(rng, 0.5, 10.0);
    l.jerk = DrawUniform(rng, 1.0, 100.0);
    m.second = l;
    if (cls == 1) m.second.deceleration = l.deceleration * DrawUniform(rng, 1.1, 3.0);
    if (cls == 3) m.second.jerk = l.jerk * DrawUniform(rng, 1.1, 3.0);
    double v = 0, a = 0;
    if ((i / 4) % 2 == 1) {
        v = DrawUniform(rng, -1.0, 1.0) * l.velocity;
        a = DrawUniform(rng, -1.0, 1.0) * (v >= 0 ? l.acceleration : l.deceleration);
        const double margin = a * a / (2 * l.jerk);
        if (a > 0 && v + margin > l.velocity) v = l.velocity - margin;
        if (a < 0 && v - margin < -l.velocity) v = -l.velocity + margin;
    }
    m.start = KnotSample{MakeExtendedPosition(base + DrawUniform(rng, -100.0, 100.0)), v, a};
    const double span = std::min(DrawUniform(rng, 0.01, 20.0), 3.0 * l.velocity) * (rng() % 2 ? 1.0 : -1.0);
    m.target = m.start.position;
    m.target.AddDouble(span);
    m.box = LimitBox{-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.jerk, l.jerk};
    return m;
}
