/*
 * Answers what a stored constant-jerk profile is doing at a given time or position, and lists the
 * times where its velocity or acceleration turns. A lookup bisects the boundary records for the
 * phase, then measures from the nearer boundary, so offsets are often negative. A time goes
 * straight into the motion polynomials, while a position first needs a cubic solved for its time
 * offset. The bisections rely on sorted times and on positions that run one way.
 */
#include "profiles/profile.h"

#include <cmath>

#include "profiles/numeric_deps.h"
#include "runtime/services/fatal.h"

namespace {

// A key is passed only when x lies beyond it by both of these.
constexpr double kSearchAbsTol = 1e-10;
constexpr double kSearchRelTol = 5e-11;
// A distance this small is covered at the boundary itself.
constexpr double kNegligibleDistance = 1e-12;
constexpr double kRootCoefficientTol = 1e-12;

// The larger tolerance decides, because both must be exceeded: near 0 that is 1e-10, while at k =
// 100 it is about 1e-8. The infinities are tested apart since the relative term turns into inf -
// inf, a NaN that compares false.
bool IsBeforeKey(double x, double k) {
    return (x < k - kSearchAbsTol && x < k - kSearchRelTol * std::fabs(k + x)) || k == INFINITY || x == -INFINITY;
}

bool IsAfterKey(double x, double k) {
    return (x > k + kSearchAbsTol && x > k + kSearchRelTol * std::fabs(k + x)) || x == INFINITY || k == -INFINITY;
}

// The side has meaning only when found is false; a hit also carries 0 there, which equals
// kTimeAfterEnd.
struct SearchResult {
    bool found;
    uint32_t phase;
    uint32_t side;
};

double TimeKey(const PhaseRecord& r) { return r.time; }
double PositionKey(const PhaseRecord& r) { return r.position; }

// Phase whose key interval (k_i, k_i+1] holds x; keys ascending.
template <double (*Key)(const PhaseRecord&)>
SearchResult SearchPhaseRecords(const PhaseRecord* records, uint32_t count, double x) {
    // NaN fails every comparison, so without this test it would come out as a hit in phase 0.
    if (std::isnan(x)) return {false, 0, kTimeAfterEnd};
    uint32_t first = 0;
    uint32_t len = count + 1;
    // Counts the keys below x. With keys 0, 1, 3 and x = 2 the count is 2, which gives phase 1; x
    // = 1 gives phase 0. For equal keys, as in a standstill, the strict comparison picks the phase
    // that arrives there, hence the earliest time.
    while (len > 0) {
        const uint32_t half = len / 2;
        if (Key(records[first + half]) < x) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    if (first == 0) {
        if (IsBeforeKey(x, Key(records[0]))) return {false, 0, kTimeBeforeStart};
        return {true, 0, 0};
    }
    if (first == count + 1) {
        if (IsAfterKey(x, Key(records[count]))) return {false, 0, kTimeAfterEnd};
        // Slightly past the end still belongs to the last phase; an empty profile has just record
        // 0 to offer.
        return {true, count > 0 ? count - 1 : 0, 0};
    }
    return {true, first - 1, 0};
}

// Positions not increasing: the phase whose interval [p_i+1, p_i) holds x.
SearchResult SearchPhaseRecordsDescending(const PhaseRecord* records, uint32_t count, double x) {
    if (std::isnan(x)) return {false, 0, kTimeAfterEnd};
    // k = number of leading records with x < position.
    uint32_t first = 0;
    uint32_t len = count + 1;
    // With positions 5, 3, 0 and x = 3 only the first record counts, giving phase 0, again the
    // arrival at a shared boundary.
    while (len > 0) {
        const uint32_t half = len / 2;
        if (x < records[first + half].position) {
            first += half + 1;
            len -= half + 1;
        } else {
            len = half;
        }
    }
    if (first == 0) {
        if (IsAfterKey(x, records[0].position)) return {false, 0, kTimeBeforeStart};
        return {true, 0, 0};
    }
    if (first == count + 1) {
        if (IsBeforeKey(x, records[count].position)) return {false, 0, kTimeAfterEnd};
        return {true, count > 0 ? count - 1 : 0, 0};
    }
    return {true, first - 1, 0};
}

// The jerk comes separately because r may be the record that ends the phase, whose own jerk
// belongs to the next one. A negative dt then steps back into the phase.
void StateFromRecord(const PhaseRecord& r, double jerk, double dt, double& time, double& velocity,
                     double& acceleration, double& jerkOut) {
    acceleration = dt * jerk + r.acceleration;
    velocity = (jerk / 2.0 * dt + r.acceleration) * dt + r.velocity;
    time = dt + r.time;
    jerkOut = jerk;
}

}  // namespace

void RaiseProfileNotValid() { RaiseFatalError(kFatalAbsentValue); }

double SolveTimeToDistance(double d, double v, double a, double j) {
    if (std::fabs(d) <= kNegligibleDistance) return v == 0.0 ? 0.0 : d / v;
    // Six times the motion equation, constant term first: j t^3 + 3a t^2 + 6v t - 6d = 0. Of roots
    // -1, 1 and 2, a positive d takes 1 and a negative d takes -1.
    double roots[3];
    const uint32_t n = CubicRealRoots(-6.0 * d, 6.0 * v, 3.0 * a, j, kRootCoefficientTol, false, false, roots);
    if (n == 0) return std::nan("");
    double best = roots[0];
    for (uint32_t i = 1; i < n; ++i) {
        const double r = roots[i];
        if (d < 0.0) {
            if (r < 0.0 && (best >= 0.0 || r > best)) best = r;
        } else {
            if (r > 0.0 && (best <= 0.0 || r < best)) best = r;
        }
    }
    return best;
}

TimeLookup Profile::LocateTime(double t) const {
    const uint32_t n = *count;
    const SearchResult s = SearchPhaseRecords<TimeKey>(records, n, t);
    if (!s.found) {
        TimeLookup r{false, {}, {s.side, 0.0}};
        // For a NaN time the overshoot is NaN too.
        if (s.side == kTimeAfterEnd) r.error.overshoot = t - records[n].time;
        return r;
    }
    const uint32_t i = s.phase;
    TimeLocation loc{i, i, t - records[i].time};
    // In a phase from 1 to 3, t = 2.5 gives 3 > 2, so the offset becomes -0.5 from the next
    // record. The phase index stays, as the jerk is still read from it. An empty profile has no
    // next record, hence i < n.
    if (i < n && 2.0 * (t - records[i].time) > records[i + 1].time - records[i].time) {
        loc.boundary = i + 1;
        loc.offset = t - records[i + 1].time;
    }
    return {true, loc, {}};
}

// EvaluateAtTime sends times here that are not inside (start, end], so a hit lies at a boundary or
// within its tolerance.
bool Profile::EvaluateAtTimeByLookup(double t, double& position, double& velocity, double& acceleration,
                                     double& jerk) const {
    const TimeLookup l = LocateTime(t);
    if (!l.found) return false;
    const double j = records[l.location.phase].jerk;
    const PhaseRecord& r = records[l.location.boundary];
    const double tau = l.location.offset;
    position = ((j / 6.0 * tau + r.acceleration / 2.0) * tau + r.velocity) * tau + r.position;
    velocity = (j / 2.0 * tau + r.acceleration) * tau + r.velocity;
    acceleration = j * tau + r.acceleration;
    jerk = j;
    return true;
}

bool Profile::EvaluateAtPosition(double x, double& time, double& velocity, double& acceleration, double& jerk) const {
    const uint32_t n = *count;
    const SearchResult s = SearchPhaseRecords<PositionKey>(records, n, x);
    if (!s.found) return false;
    const uint32_t i = s.phase;
    const double j = records[i].jerk;
    const PhaseRecord* r = &records[i];
    double d = x - r->position;
    if (n > 0 && 2.0 * d > records[i + 1].position - records[i].position) {
        r = &records[i + 1];
        d = x - r->position;
    }
    const double dt = SolveTimeToDistance(d, r->velocity, r->acceleration, j);
    // No real root means the position is not reached; the outputs stay untouched.
    if (std::isnan(dt)) return false;
    StateFromRecord(*r, j, dt, time, velocity, acceleration, jerk);
    return true;
}

bool Profile::EvaluateAtDescendingPosition(double x, double& time, double& velocity, double& acceleration,
                                           double& jerk) const {
    const uint32_t n = *count;
    const SearchResult s = SearchPhaseRecordsDescending(records, n, x);
    if (!s.found) return false;
    const uint32_t i = s.phase;
    const double j = records[i].jerk;
    const PhaseRecord* r = &records[i];
    double d = x - r->position;
    if (n > 0 && -2.0 * d > records[i].position - records[i + 1].position) {
        r = &records[i + 1];
        d = x - r->position;
    }
    // The mirrored problem ascends: same cubic, root choice by -d.
    const double dt = SolveTimeToDistance(-d, -r->velocity, -r->acceleration, -j);
    if (std::isnan(dt)) return false;
    // Mirroring leaves the time offset unchanged, so the state is rebuilt from the original,
    // unmirrored values.
    StateFromRecord(*r, j, dt, time, velocity, acceleration, jerk);
    return true;
}

MotionState1D Profile::GetStartState() const { return {records[0].velocity, records[0].acceleration, records[0].position}; }

MotionState1D Profile::GetEndState() const { return EndMotionState(); }

// Writes at most room times, in phase order, and returns how many were written.
uint32_t Profile::GetTurningTimes(double* times, uint32_t room, bool includeStart, bool includeEnd) const {
    const uint32_t n = *count;
    const PhaseRecord* r = records;
    uint32_t w = 0;
    if (includeStart && (r[0].acceleration != 0.0 || (n > 0 && r[0].jerk != 0.0)) && room > 0) times[w++] = 0.0;
    if (n >= 2) {
        for (uint32_t i = 0; i + 2 <= n && w < room; ++i) {
            if (r[i].acceleration * r[i + 1].acceleration < 0.0) {
                // Acceleration crosses zero inside the phase, a velocity extreme: from 2 at time 1
                // under jerk -4 it lies at 1.5. Opposite signs at the two ends imply a nonzero
                // jerk to divide by.
                times[w++] = r[i].time - r[i].acceleration / r[i].jerk;
                // A boundary turn may follow in the same pass, so the room must be checked again.
                if (w == room) break;
            }
            const double ji = r[i].jerk;
            bool turn = ji * r[i + 1].jerk < 0.0;
            // A stretch of zero jerk hides the sign change, so the next nonzero jerk decides.
            // Jerks 5, 0, -5 give one turn, at the start of the flat part.
            if (!turn && ji != 0.0 && r[i + 1].jerk == 0.0) {
                for (uint32_t k = i + 2; k < n; ++k) {
                    if (r[k].jerk != 0.0 || k == n - 1) {
                        turn = r[k].jerk * ji < 0.0;
                        break;
                    }
                }
            }
            const double ai = r[i].acceleration;
            // Likewise for a cruise: accelerations 5, 0, 0, -5 turn where the cruise begins, even
            // if the jerks around it have equal signs.
            if (!turn && ai != 0.0 && r[i + 1].acceleration == 0.0) {
                for (uint32_t k = i + 2; k <= n; ++k) {
                    if (r[k].acceleration != 0.0 || k == n) {
                        turn = r[k].acceleration * ai < 0.0;
                        break;
                    }
                }
            }
            if (turn) times[w++] = r[i + 1].time;
        }
    }
    // The end is left out when the profile finishes with zero acceleration and a last phase
    // without jerk.
    if (includeEnd && n > 0 && w < room && !(r[n].acceleration == 0.0 && r[n - 1].jerk == 0.0))
        times[w++] = r[n].time;
    return w;
}

bool IsMotionStateFinite(const MotionState1D& s) {
    return IsFiniteValue(s.velocity) && IsFiniteValue(s.acceleration) && IsFiniteValue(s.position);
}
