// One superposed sample of a blend and what it must keep: the types the
// superposition planner's check works on, and its table step (a curved
// blend path read from its table, superposed on the active sample and
// checked in one pass over coordinate pairs).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

// The blend job's progress along its own path (position: path length from
// its start).
struct BlendProgress {
    double velocity = 0;
    double acceleration = 0;
    double position = 0;
    double jerk = 0;
};

// One sample of a motion: coordinates and their time derivatives.
struct MotionJet {
    static constexpr uint32_t kCoordinates = 12;
    uint32_t count = 0;
    double p[kCoordinates] = {}, v[kCoordinates] = {}, a[kCoordinates] = {}, j[kCoordinates] = {};
};

// What a superposed sample must keep, per check: speed, acceleration, jerk,
// then the finite differences of position, velocity and acceleration. The
// path speed (the first three coordinates as a vector; checks 0 and 3) and
// every coordinate on its own (all six checks), each bound taken from the
// limit or from what the active job alone does there, whichever is larger.
struct BlendSampleBounds {
    static constexpr int kChecks = 6;
    // Of each path speed's bound the largest sum of squares whose root keeps
    // it.
    double squared[2] = {};
    // Per coordinate the bound squared: every check compares the value
    // squared with it.
    double singleSquared[kChecks][MotionJet::kCoordinates] = {};
    uint8_t differences = 0;
};

namespace blend_sample_check {

// Where the path table keeps coordinate i's terms of a cell: p0, v0 and the
// coefficients of t^2 to t^5, each beside the neighbouring coordinate's (two
// are read at once).
inline constexpr uint32_t kTableTerms = 6;
static_assert(MotionJet::kCoordinates % 2 == 0);
constexpr uint32_t TableIndex(uint32_t cell, uint32_t i) {
    return ((cell * MotionJet::kCoordinates / 2 + i / 2) * kTableTerms) * 2 + i % 2;
}

// Two coordinates at once: each lane takes the same operations as the
// scalar code, so the values are the same.
typedef double Pair __attribute__((vector_size(16)));

inline Pair Load(const double* x) {
    Pair r;
    std::memcpy(&r, x, sizeof r);
    return r;
}

inline void Store(double* x, const Pair& v) { std::memcpy(x, &v, sizeof v); }

inline Pair Both(double x) { return Pair{x, x}; }

// The table step's view of the path table at one position.
struct TableCell {
    const double* table;
    uint32_t cell;
    double t, h, hh, hhh;
};

// The table step for N coordinates (0: as many as the sample has; 2 and 3
// let the compiler unroll the same loop). The sample is written whole
// before the answer, whatever it is: 1 within the bounds, 0 not.
template <uint32_t N>
[[gnu::always_inline]] inline int TableStep(const TableCell& c, const BlendProgress& p, const MotionJet& active,
                                            const MotionJet& prev, const BlendSampleBounds& b, double k,
                                            MotionJet& out) {
    constexpr Pair kTwo = {2, 2}, kThree = {3, 3}, kFour = {4, 4}, kSix = {6, 6}, kTwelve = {12, 12},
                   kTwentyFour = {24, 24};
    const double t = c.t;
    const Pair T = Both(t), T5 = Both(t * 5), T20 = Both(t * 20), T60 = Both(t * 60);
    const Pair H = Both(c.h), HH = Both(c.hh), HHH = Both(c.hhh);
    const Pair V = Both(p.velocity), A = Both(p.acceleration), J = Both(p.jerk), K = Both(k);
    const uint32_t n = N ? N : std::min(active.count, MotionJet::kCoordinates);
    out.count = active.count;
    // Every test's lanes gathered in one mask, read once at the end.
    auto within = Pair{} <= Pair{};
    bool alone = true;
    double speed = 0, stride = 0;
    for (uint32_t i = 0; i < n; i += 2) {
        const double* q0 = c.table + TableIndex(c.cell, i);
        const Pair p0 = Load(q0), v0 = Load(q0 + 2), c2 = Load(q0 + 4), c3 = Load(q0 + 6), c4 = Load(q0 + 8),
                   c5 = Load(q0 + 10);
        const Pair q = p0 + T * (v0 + T * (c2 + T * (c3 + T * (c4 + T * c5))));
        const Pair d1 = (v0 + T * (kTwo * c2 + T * (kThree * c3 + T * (kFour * c4 + T5 * c5)))) / H;
        const Pair d2 = (kTwo * c2 + T * (kSix * c3 + T * (kTwelve * c4 + T20 * c5))) / HH;
        const Pair d3 = (kSix * c3 + T * (kTwentyFour * c4 + T60 * c5)) / HHH;
        const Pair sp = Load(active.p + i) + q;
        const Pair sv = Load(active.v + i) + d1 * V;
        const Pair sa = Load(active.a + i) + (d2 * V * V + d1 * A);
        const Pair sj = Load(active.j + i) + (d3 * V * V * V + kThree * d2 * V * A + d1 * J);
        Store(out.p + i, sp);
        Store(out.v + i, sv);
        Store(out.a + i, sa);
        Store(out.j + i, sj);
        const Pair value[BlendSampleBounds::kChecks] = {sv, sa, sj, (sp - Load(prev.p + i)) * K,
                                                        (sv - Load(prev.v + i)) * K, (sa - Load(prev.a + i)) * K};
        // Each value squared against its squared bound; a lane past the
        // count is not checked.
        const bool full = i + 1 < n;
        auto test = [&](int m) {
            const Pair x = value[m] * value[m], hi = Load(b.singleSquared[m] + i);
            if (full)
                within &= x <= hi;
            else
                alone = alone && x[0] <= hi[0];
        };
        for (int m = 0; m < 3; ++m) test(m);
        if (b.differences)
            for (int m = 3; m < BlendSampleBounds::kChecks; ++m) test(m);
        // The path speeds over the first three coordinates, summed in
        // coordinate order as the scalar check does.
        const Pair vv = sv * sv, ss = value[3] * value[3];
        if (i == 0) {
            speed = full ? vv[0] + vv[1] : vv[0];
            stride = full ? ss[0] + ss[1] : ss[0];
        } else if (i == 2) {
            speed += vv[0];
            stride += ss[0];
        }
    }
    return alone && (within[0] & within[1]) != 0 && speed <= b.squared[0] &&
           (!b.differences || stride <= b.squared[1]);
}

}  // namespace blend_sample_check
