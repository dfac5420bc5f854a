// Independent truth for envelope tests: a path of sections sharing their
// acceleration and jerk bounds, its envelope built from the end backwards,
// and whether a state at the path's start can brake under every later
// velocity limit and stop before the end (judged with the velocity
// transition planner, never with the envelope).
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "profiles/envelope/velocity_envelope.h"
#include "profiles/point_to_point/velocity_transition.h"

namespace test {

struct Section {
    double length;
    LimitBox box;
};

struct Path {
    std::vector<Section> sections;  // from the envelope's start point to the end
    double amin, amax, j;

    double Length() const {
        double s = 0;
        for (const Section& x : sections) s += x.length;
        return s;
    }
};

inline VelocityEnvelope BuildEnvelope(const Path& p) {
    VelocityEnvelope env;
    for (size_t k = p.sections.size(); k-- > 0;) env.AppendSection(p.sections[k].length, p.sections[k].box);
    return env;
}

// A path of 1..maxSections sections with random lengths and velocity limits.
inline Path RandomPath(std::mt19937& rng, int maxSections) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Path p;
    p.amin = -(0.5 + 2.5 * u(rng));
    p.amax = 0.5 + 2.5 * u(rng);
    p.j = 0.5 + 4.5 * u(rng);
    const int n = 1 + static_cast<int>(u(rng) * maxSections);
    for (int k = 0; k < n; ++k) {
        const double vmax = 0.2 + 2.8 * u(rng);
        const double vmin = u(rng) < 0.5 ? 0.0 : -vmax;
        const double len = 0.05 + 4.95 * u(rng) * u(rng);
        p.sections.push_back({len, {vmin, vmax, p.amin, p.amax, -p.j, p.j}});
    }
    return p;
}

// How much room a state at the path's start has. Braking as hard as the
// jerk and acceleration bounds allow while never turning backwards (the stop
// transition: -j to amin, hold, +j onto rest) gives the lowest velocity at
// every position that any admissible motion from the state can have, so the
// state can follow the path exactly when that stop keeps every section's
// velocity limit and comes to rest before the end. The margin is the
// smallest gap to a limit (velocity units), or the distance left at the end.
struct Feasibility {
    bool planned;   // the stop could be planned
    double margin;  // negative: some limit is broken
};

inline double SectionVmaxAt(const Path& p, double x) {
    double start = 0;
    for (const Section& s : p.sections) {
        if (x < start + s.length) return s.box.vmax;
        start += s.length;
    }
    return 0.0;  // past the end nothing may move
}

inline Feasibility JudgeState(const Path& p, double v, double a) {
    const LimitBox free{-1e9, 1e9, p.amin, p.amax, -p.j, p.j};
    double margin = std::min(a - p.amin, p.amax - a);
    ThreePhaseProfile stop;
    if (!PlanVelocityTransitionIntoProfile({v, a, 0}, {0, 0, 0}, free, stop)) return {false, 0};
    // The velocity on a stretch of positions is largest at its start or at
    // an extreme inside a phase; so are the lowest values.
    auto check = [&](double x, double vel) {
        if (vel < 0) margin = std::min(margin, vel);  // never backwards
        if (x < p.Length()) margin = std::min(margin, SectionVmaxAt(p, x) - vel);
    };
    check(0.0, v);
    for (uint32_t i = 0; i < stop.Count(); ++i) {
        const PhaseRecord& r = stop.records[i];
        const double d = stop.records[i + 1].time - r.time;
        if (r.jerk == 0.0) continue;
        const double tau = -r.acceleration / r.jerk;
        if (tau > 0 && tau < d)
            check(r.position + r.velocity * tau + r.acceleration * tau * tau / 2 + r.jerk * tau * tau * tau / 6,
                  r.velocity + r.acceleration * tau + r.jerk * tau * tau / 2);
    }
    double start = 0;
    for (const Section& s : p.sections) {
        double t, vel, acc, jerk;
        if (start > 0 && start < stop.GetEndPosition() && stop.EvaluateAtPosition(start, t, vel, acc, jerk))
            check(start, vel);
        start += s.length;
    }
    margin = std::min(margin, p.Length() - stop.GetEndPosition());
    return {true, margin};
}

}  // namespace test
