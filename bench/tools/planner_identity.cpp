// Identity check for speed work on the one-dimensional planners: hashes
// every observable result over seeded move tables (the bench table, wilder
// moves, moves around the million boundaries): point-to-point records,
// failures and raises, profile evaluations at odd times, target-frame plans,
// every axis planner cycle, final knots and knot evaluations. A change that
// is meant to be faster only must print the same six hashes.
//   planner_identity               print the hashes
//   planner_identity p2p|first|second   the timed loops for callgrind
//                                  (planner_identity_count.sh); first-rest
//                                  and first-moving take the first cycles of
//                                  the moves from rest or from a moving start
//   planner_identity diff SEED COUNT   a hash per 1000 of COUNT seeded moves,
//                                  to diff against another commit's build
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>
#include <initializer_list>

#include "axis/planner/moves/axis_planner.h"
#include "planner_move_table.h"
#include "tools/identity_hash.h"
#include "profiles/point_to_point/point_to_point.h"
#include "ortelia/ortelia.h"
#include "runtime/services/fatal.h"

namespace {
using Hash = IdentityHash;

// The bench's moves, with a target state for the point-to-point planner.
struct Move : PlannerMove {
    double tv = 0, ta = 0;  // target velocity/acceleration for p2p
};

Move MakeMove(std::mt19937_64& rng, int i, double base) {
    Move m;
    static_cast<PlannerMove&>(m) = MakePlannerMove(rng, i, base);
    return m;
}

double Draw(std::mt19937_64& rng, double lo, double hi) { return DrawUniform(rng, lo, hi); }

// Wilder moves: starts beyond the limits, tiny spans, zero spans, huge
// limits, moving targets, one-directional boxes.
Move MakeWild(std::mt19937_64& rng, int i) {
    Move m = MakeMove(rng, i, 0.0);
    const int k = static_cast<int>(rng() % 10);
    LimitRecord& l = m.command;
    switch (k) {
        case 0: m.start.velocity = l.velocity * Draw(rng, 1.0, 2.0) * (rng() % 2 ? 1 : -1); break;
        case 1: m.start.acceleration = l.acceleration * Draw(rng, 1.0, 2.0) * (rng() % 2 ? 1 : -1); break;
        case 2: m.target = m.start.position; m.target.AddDouble(Draw(rng, -1e-9, 1e-9)); break;
        case 3: m.target = m.start.position; break;
        case 4: l.jerk *= 1e4; m.second.jerk = l.jerk * 2; break;
        case 5: l.velocity *= 100; break;
        case 6: m.tv = Draw(rng, -0.9, 0.9) * l.velocity; break;
        case 7: m.tv = Draw(rng, -0.9, 0.9) * l.velocity; m.ta = Draw(rng, -0.5, 0.5) * l.acceleration; break;
        case 8: m.start.velocity = 0; m.start.acceleration = Draw(rng, -1, 1) * l.acceleration; break;
        case 9: m.second.deceleration = l.deceleration * 0.5; m.second.jerk = l.jerk * 0.5; break;
    }
    m.box = LimitBox{-l.velocity, l.velocity, -l.deceleration, l.acceleration, -l.jerk, l.jerk};
    if (k == 5 && rng() % 2) m.box.vmin = 0.0;
    return m;
}

void HashRecords(Hash& h, const PhaseBuffer& b) {
    h.i(*b.count);
    for (uint32_t k = 0; k <= *b.count && k <= b.capacity; ++k) {
        const PhaseRecord& r = b.records[k];
        h.d(r.velocity); h.d(r.acceleration); h.d(r.position); h.d(r.jerk); h.d(r.time);
    }
}

void HashP2P(Hash& h, const Move& m, bool withTargetState) {
    const MotionState1D s{m.start.velocity, m.start.acceleration, m.start.position.ToDouble()};
    const MotionState1D t{withTargetState ? m.tv : 0.0, withTargetState ? m.ta : 0.0, m.target.ToDouble()};
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    try {
        const bool ok = PlanPointToPointMove(b, s, t, m.box);
        h.i(ok);
        if (ok) HashRecords(h, b);
    } catch (const KyRaised& r) { h.i(0xdead); h.i(r.code); }
    SevenPhaseProfile q;
    try {
        const bool ok = PlanMoveIntoProfile(s, t, m.box, q);
        h.i(ok);
        if (ok && q.IsValid()) {
            const double e = q.GetEndTime();
            const double times[] = {-1.0, 0.0, 1e-12, -1e-12, 3e-11, e, std::nextafter(e, 0.0), std::nextafter(e, 1e9),
                                    e + 1e-12, e + 1.0, NAN, INFINITY, -INFINITY};
            double x, v, a, j;
            for (double tt : times) {
                x = v = a = j = 0;
                h.i(q.EvaluateAtTime(tt, x, v, a, j)); h.d(x); h.d(v); h.d(a); h.d(j);
            }
            for (double tt = 0.0; tt < e + 0.01; tt += 1e-3) {
                h.i(q.EvaluateAtTime(tt, x, v, a, j)); h.d(x); h.d(v); h.d(a); h.d(j);
            }
            for (uint32_t k = 0; k <= *q.count; ++k) {
                const double rt = q.records[k].time;
                for (double tt : std::initializer_list<double>{rt, std::nextafter(rt, -1.0), std::nextafter(rt, 1e9)}) {
                    h.i(q.EvaluateAtTime(tt, x, v, a, j)); h.d(x); h.d(v); h.d(a); h.d(j);
                }
            }
        }
    } catch (const KyRaised& r) { h.i(0xbeef); h.i(r.code); }
    SevenPhaseProfile f;
    try {
        const bool ok = PlanMoveInTargetFrameIntoProfile(s, t, m.box, f);
        h.i(ok);
        if (ok) HashRecords(h, f.Buffer());
    } catch (const KyRaised& r) { h.i(0xfeed); h.i(r.code); }
}

void HashSample(Hash& h, const KnotSample& s) {
    h.i(s.position.millions); h.d(s.position.remainder); h.d(s.velocity); h.d(s.acceleration);
}

constexpr int64_t kStartNs = 1'000'000'000'000;
constexpr int64_t kCycleNs = 1'000'000;

void HashPlanner(Hash& h, const Move& m) {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];
    AxisPlanner* p = nullptr;
    try {
        p = new (bytes) AxisPlanner(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
        for (int64_t k = 0; k < 200000; ++k) {
            const PlannerOutput o = p->Evaluate(kStartNs + k * kCycleNs);
            HashSample(h, o.state);
            h.i(o.time.index());
            if (o.time.index() == 0) { h.i(std::get<0>(o.time).base); h.d(std::get<0>(o.time).offset); }
            else h.i(std::get<1>(o.time));
            h.i(o.limitRecoveryPending); h.i(p->complete); h.i(p->planned); h.i(p->mirrored);
            if (k == 0) {
                h.i(p->limitRecoveryTime.has_value());
                if (p->limitRecoveryTime) h.d(*p->limitRecoveryTime);
            }
            if (p->complete && o.time.index() == 0) break;
        }
        const KnotTrajectory t = p->trajectory.View();
        h.i(t.Count());
        for (uint64_t k = 0; k < t.Count(); ++k) {
            const TrajectoryKnot& n = t.knots[k];
            HashSample(h, n); h.d(n.time); h.d(n.jerk); h.i(static_cast<int64_t>(n.tag));
        }
        // Knot evaluation with and without the hint, at odd times.
        const double e = t.Last().time;
        for (double tt : std::initializer_list<double>{0.0, 1e-12, e, std::nextafter(e, 0.0), e + 1e-12, e * 0.37, e * 0.5, NAN, -1.0}) {
            const auto r = t.Evaluate(tt);
            h.i(r.has_value());
            if (r) HashSample(h, *r);
        }
        p->~AxisPlanner();
    } catch (const KyRaised& r) {
        h.i(0xabcd); h.i(r.code);
    }
}
// Evaluations a cyclic caller does not make: a completed planner and its
// knots (with and without a kept hint) at random instants, forwards and
// backwards, and at instants just around each knot.
void HashOddEvaluations(Hash& h, const Move& m, std::mt19937_64& rng) {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];
    AxisPlanner* p = nullptr;
    try {
        p = new (bytes) AxisPlanner(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
        for (int64_t k = 0; k < 200000 && !(k > 0 && p->complete); ++k) p->Evaluate(kStartNs + k * kCycleNs);
        const KnotTrajectory t = p->trajectory.View();
        const double e = t.Last().time;
        uint64_t hint = 1;
        std::uniform_real_distribution<double> u(-0.05, 1.05);
        for (int k = 0; k < 64; ++k) {
            const double tt = k < 32 ? e * u(rng) : e * (k - 32) / 31.0;
            for (const auto& r : {t.Evaluate(tt), t.Evaluate(tt, hint)}) {
                h.i(r.has_value());
                if (r) HashSample(h, *r);
            }
            h.i(static_cast<int64_t>(hint));
            if (tt >= 0) {
                const PlannerOutput o = p->Evaluate(kStartNs + static_cast<int64_t>(tt * 1e9));
                HashSample(h, o.state);
                h.i(o.time.index());
                h.i(o.limitRecoveryPending);
            }
        }
        for (uint64_t k = 0; k < t.Count(); ++k) {
            const double kt = t.knots[k].time;
            for (double tt : {kt, std::nextafter(kt, -1.0), std::nextafter(kt, 1e9)}) {
                const auto r = t.Evaluate(tt, hint);
                h.i(r.has_value());
                if (r) HashSample(h, *r);
                const int64_t ns = kStartNs + static_cast<int64_t>(std::floor(tt * 1e9));
                if (ns >= kStartNs) HashSample(h, p->Evaluate(ns).state);
            }
        }
        p->~AxisPlanner();
    } catch (const KyRaised& r) {
        h.i(0xabce); h.i(r.code);
    }
}

// Random boxes, asymmetric in every limit or one-directional, moving and
// accelerated starts and targets: the planner's second tries and restores,
// where a jerk left on an end record shows.
void HashBoxes(Hash& h) {
    std::mt19937_64 rng(0xb0c5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        const double vmax = std::exp(2 * u(rng)), amax = std::exp(2 * u(rng)), jmax = std::exp(3 * u(rng));
        LimitBox b{rng() % 3 ? -vmax : -std::exp(2 * u(rng)), vmax, rng() % 3 ? -amax : -std::exp(2 * u(rng)), amax,
                   rng() % 3 ? -jmax : -std::exp(3 * u(rng)), jmax};
        if (rng() % 10 == 0) b.vmin = 0.0;
        if (rng() % 10 == 0) b.vmax = 0.0;
        const double vb = std::fmax(b.vmax, -b.vmin), ab = std::fmax(b.amax, -b.amin);
        MotionState1D s{1.3 * vb * u(rng), 1.3 * ab * u(rng), 10 * u(rng)}, t{0.0, 0.0, 10 * u(rng)};
        switch (rng() % 6) {
            case 1: t.velocity = u(rng) * vb; break;
            case 2: t.velocity = 0.9 * u(rng) * vb; t.acceleration = 0.5 * u(rng) * b.amax; break;
            case 3: s.velocity = s.acceleration = 0.0; break;
            case 4: s.acceleration = 0.0; break;
            case 5: t.position = s.position + 1e-9 * u(rng); break;
            default: break;
        }
        SevenPhaseProfile p;
        const bool ok = PlanPointToPointMove(p.Buffer(), s, t, b);
        h.i(ok);
        if (ok) HashRecords(h, p.Buffer());
    }
}
}  // namespace

// Instruction counts: each mode makes kRounds passes over the bench table.
constexpr int kRounds = 5;
[[gnu::noinline]] void CountP2P(const std::vector<Move>& moves) {
    SevenPhaseProfile p;
    const PhaseBuffer b = p.Buffer();
    for (int r = 0; r < kRounds; ++r)
        for (const Move& m : moves) {
            const MotionState1D s{m.start.velocity, m.start.acceleration, m.start.position.ToDouble()};
            const MotionState1D t{0.0, 0.0, m.target.ToDouble()};
            PlanPointToPointMove(b, s, t, m.box);
            asm volatile("" ::"m"(p) : "memory");
        }
}
// The planner's first `cycles` cycles of every move.
void CountCycles(const std::vector<Move>& moves, int cycles) {
    alignas(AxisPlanner) unsigned char bytes[sizeof(AxisPlanner)];
    for (int r = 0; r < kRounds; ++r)
        for (const Move& m : moves) {
            AxisPlanner* p = new (bytes) AxisPlanner(m.start, PlannerTime{kStartNs, 0.0}, m.target, m.command, m.second);
            for (int k = 0; k < cycles; ++k) {
                PlannerOutput o = p->Evaluate(kStartNs + k * kCycleNs);
                asm volatile("" ::"m"(o) : "memory");
            }
            p->~AxisPlanner();
        }
}
// Out of line: callgrind collects by these names.
[[gnu::noinline]] void CountFirst(const std::vector<Move>& moves) { CountCycles(moves, 1); }
[[gnu::noinline]] void CountSecond(const std::vector<Move>& moves) { CountCycles(moves, 2); }
// The table's moves from rest ((i / 4) even) or from a moving start.
std::vector<Move> MovesFrom(const std::vector<Move>& moves, bool moving) {
    std::vector<Move> some;
    for (size_t i = 0; i < moves.size(); ++i)
        if (((i / 4) % 2 == 1) == moving) some.push_back(moves[i]);
    return some;
}

// planner_identity diff SEED COUNT: a hash of every observable result per
// 1000 moves drawn from SEED (bench, wild and far-off moves, random boxes,
// odd evaluations), one line each, to diff two builds over many moves.
int Differential(uint64_t seed, long count) {
    std::mt19937_64 rng(seed);
    const double bases[] = {0.0, 1e6, -1e6, -3e6, 5e5, 2.5e6};
    for (long chunk = 0; chunk * 1000 < count; ++chunk) {
        Hash h;
        for (int i = 0; i < 1000; ++i) {
            const int kind = static_cast<int>(rng() % 3);
            const Move m = kind == 0 ? MakeMove(rng, i, 0.0) : kind == 1 ? MakeWild(rng, i) : MakeMove(rng, i, bases[rng() % 6]);
            HashP2P(h, m, kind == 1);
            HashPlanner(h, m);
            HashOddEvaluations(h, m, rng);
        }
        std::printf("%ld %016llx\n", chunk, (unsigned long long)h.h);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "diff")) return Differential(std::strtoull(argv[2], nullptr, 0), std::atol(argv[3]));
    if (argc > 1) {
        std::mt19937_64 rng(0x5eed'57);
        std::vector<Move> moves;
        for (int i = 0; i < 2000; ++i) moves.push_back(MakeMove(rng, i, 0.0));
        if (!std::strcmp(argv[1], "p2p")) CountP2P(moves);
        if (!std::strcmp(argv[1], "first")) CountFirst(moves);
        if (!std::strcmp(argv[1], "second")) CountSecond(moves);
        if (!std::strcmp(argv[1], "first-rest")) CountFirst(MovesFrom(moves, false));
        if (!std::strcmp(argv[1], "first-moving")) CountFirst(MovesFrom(moves, true));
        return 0;
    }
    Hash p2p, planner, wildP2p, wildPlanner, millions;
    {
        std::mt19937_64 rng(0x5eed'57);
        for (int i = 0; i < 2000; ++i) {
            const Move m = MakeMove(rng, i, 0.0);
            HashP2P(p2p, m, false);
            HashPlanner(planner, m);
        }
    }
    {
        std::mt19937_64 rng(0xa7a7);
        for (int i = 0; i < 3000; ++i) {
            const Move m = MakeWild(rng, i);
            HashP2P(wildP2p, m, true);
            HashPlanner(wildPlanner, m);
        }
    }
    {
        std::mt19937_64 rng(0x3e6);
        const double bases[] = {1e6, -1e6, -3e6, 5e5, 2.5e6};
        for (int i = 0; i < 1000; ++i) {
            const Move m = MakeMove(rng, i, bases[i % 5]);
            HashP2P(millions, m, false);
            HashPlanner(millions, m);
        }
    }
    Hash boxes;
    HashBoxes(boxes);
    std::printf("p2p %016llx planner %016llx wildP2p %016llx wildPlanner %016llx millions %016llx boxes %016llx\n",
                (unsigned long long)p2p.h, (unsigned long long)planner.h, (unsigned long long)wildP2p.h,
                (unsigned long long)wildPlanner.h, (unsigned long long)millions.h, (unsigned long long)boxes.h);
    return 0;
}
