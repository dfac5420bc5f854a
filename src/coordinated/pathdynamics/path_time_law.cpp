/*
 * Builds a path's time law by appending motion pieces, and evaluates it by time or position. The
 * appending calls keep three things in step: the piece list, the summed duration and the state
 * recorded at each piece's end, which is where a following stop begins. A lookup picks one piece,
 * converts to that piece's own time, asks its law and, where a time is returned, adds the earlier
 * durations back. The trajectory feeds the resulting path length into the path geometry and
 * converts the path's derivatives into time derivatives.
 */
#include "coordinated/pathdynamics/path_time_law.h"

#include <cmath>

#include "math/nearly_equal.h"
#include "profiles/point_to_point/stop_to_position.h"
#include "runtime/services/fatal.h"

namespace {
namespace path_time_law_detail {

constexpr double kPositionTolerance = 1e-5;

// When the law does not reach t, its end state is returned and *jerk stays untouched, so callers
// preset it.
MotionState1D StateAt(const IMotionLaw& law, double t, double* jerk = nullptr) {
    double x = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!law.EvaluateAtTime(t, x, v, a, j)) return law.GetEndState();
    if (jerk) *jerk = j;
    // Velocity comes first and position last, unlike the argument order of EvaluateAtTime.
    return {v, a, x};
}

}  // namespace path_time_law_detail
}  // namespace

// ---- Building --------------------------------------------------------------------------

void PathTimeLaw::AppendLaw(const RtSharedPtr<IMotionLaw>& law, double duration) {
    if (!law || !law->IsValid()) RaiseFatalError(kFatalAbsentValue);
    // Time laws are flattened here, so no piece is itself a time law and the recursion through
    // AppendUpToTime ends after one step.
    if (law->GetKind() == kMotionLawKindTimeLaw) {
        AppendUpToTime(static_cast<const PathTimeLaw&>(*law), duration);
        return;
    }
    // The first piece replaces the start state given at construction.
    if (pieces_.Empty()) start_ = law->GetStartState();
    // The end is evaluated at the given duration instead of taken from the law: a 3 s law appended
    // for 2 s records its state at 2 s.
    pieces_.PushBack(TimeLawPiece{law, duration, path_time_law_detail::StateAt(*law, duration)});
    duration_ += duration;
}

void PathTimeLaw::AppendUpToTime(const PathTimeLaw& list, double t) {
    const uint64_t n = list.pieces_.Count();
    if (n == 0) return;
    if (pieces_.Empty()) start_ = list.start_;
    // At the full duration the pieces are copied with their recorded ends, including one set by
    // SetLastEndPosition; the cut below evaluates the last piece's end anew.
    if (t == list.duration_) {
        for (uint64_t i = 0; i < n; ++i) {
            pieces_.PushBack(list.pieces_[i]);
            duration_ += list.pieces_[i].duration;
        }
        return;
    }
    double startTime = 0.0;
    const uint64_t last = list.FindPiece(t, startTime);
    for (uint64_t i = 0; i < last; ++i) {
        pieces_.PushBack(list.pieces_[i]);
        duration_ += list.pieces_[i].duration;
    }
    AppendLaw(list.pieces_[last].law, t - startTime);
}

bool PathTimeLaw::AppendStopPiece(double positionLimit, const LimitBox& box, bool& stopped) {
    stopped = false;
    const MotionState1D state = GetEndState();
    RtSharedPtr<FourPhaseLaw> piece = MakePooledShared<FourPhaseLaw>(nullptr);
    // A failed plan returns before anything is appended, so the list stays as it was.
    if (!PlanStopUpToPosition(piece->profile.BeginWrite(), state, positionLimit, box)) return false;
    piece->profile.Commit();
    const PhaseRecord& e = piece->profile.EndRecord();
    // Not stopped means the piece was cut at the position limit while velocity or acceleration
    // remained.
    stopped = std::fabs(e.velocity) <= kStopPieceRestTolerance && std::fabs(e.acceleration) <= kStopPieceRestTolerance;
    AppendWhole(piece);
    return true;
}

// ---- Evaluation ----------------------------------------------------------------------------

uint64_t PathTimeLaw::FindPiece(double t, double& startTime) const {
    double t0 = 0.0;
    const uint64_t n = pieces_.Count();
    for (uint64_t i = 0; i + 1 < n; ++i) {
        const double end = t0 + pieces_[i].duration;
        if (end >= t) {
            startTime = t0;
            return i;
        }
        t0 = end;
    }
    startTime = t0;
    return n - 1;
}

bool PathTimeLaw::EvaluateAtTime(double t, double& position, double& velocity, double& acceleration,
                                 double& jerk) const {
    if (pieces_.Empty()) {
        if (t != 0.0) return false;
        position = start_.position;
        velocity = start_.velocity;
        acceleration = start_.acceleration;
        jerk = 0.0;
        return true;
    }
    double t0 = 0.0;
    const TimeLawPiece& p = pieces_[FindPiece(t, t0)];
    const double local = t - t0;
    // FindPiece falls back to the last piece for late times, so this check is what bounds the
    // law's end.
    if (local > p.duration + kTimeLawEndTolerance) return false;
    return p.law->EvaluateAtTime(local, position, velocity, acceleration, jerk);
}

bool PathTimeLaw::EvaluateAtPosition(double x, double& time, double& velocity, double& acceleration,
                                     double& jerk) const {
    const uint64_t n = pieces_.Count();
    if (n == 0) {
        if (!IsNearlyEqual(x, start_.position, 1e-12, 1e-12)) return false;
        time = 0.0;
        velocity = start_.velocity;
        acceleration = start_.acceleration;
        jerk = 0.0;
        return true;
    }
    // The chosen piece is the one before the first piece starting at or beyond x. With starts 0,
    // 10 and 25, x = 10 gives piece 0, x = 12 piece 1 and x = 30 piece 2.
    uint64_t k = n - 1;
    for (uint64_t i = 1; i < n; ++i) {
        if (pieces_[i].law->GetStartPosition() >= x) {
            k = i - 1;
            break;
        }
    }
    // The recorded end counts here, because the law of a cut piece may run on past it.
    if (x > pieces_[k].end.position + path_time_law_detail::kPositionTolerance) return false;
    if (!pieces_[k].law->EvaluateAtPosition(x, time, velocity, acceleration, jerk)) return false;
    for (uint64_t i = 0; i < k; ++i) time += pieces_[i].duration;
    return true;
}

uint32_t PathTimeLaw::GetTurningTimes(double* out, uint32_t capacity, bool includeStart, bool includeEnd) const {
    const uint64_t n = pieces_.Count();
    uint32_t count = 0;
    double t0 = 0.0;
    // Stops once out is full, keeping the earlier times.
    for (uint64_t i = 0; i < n && count < capacity; ++i) {
        const TimeLawPiece& p = pieces_[i];
        if (p.law->IsValid()) {
            const uint32_t k =
                p.law->GetTurningTimes(out + count, capacity - count, includeStart && i == 0, includeEnd && i + 1 == n);
            for (uint32_t m = 0; m < k; ++m) out[count + m] += t0;
            count += k;
        }
        if (i + 1 < n && count < capacity) {
            double j1 = 0.0, j2 = 0.0;
            const MotionState1D end = path_time_law_detail::StateAt(*p.law, p.duration, &j1);
            path_time_law_detail::StateAt(*pieces_[i + 1].law, 0.0, &j2);
            // A joint counts when a nonzero jerk changes sign or drops to 0 (5 then -5), or when
            // the acceleration is exactly 0 between jerks of equal sign (5 then 5), where it
            // passes through zero.
            if ((j1 != 0.0 && j1 * j2 <= 0.0) || (end.acceleration == 0.0 && j1 * j2 > 0.0))
                out[count++] = t0 + p.duration;
        }
        t0 += p.duration;
    }
    return count;
}

// ---- Trajectory ------------------------------------------------------------------------------

bool PathTrajectory::EvaluateAtTime(double t, CMotionState& state, int order) const {
    double s = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!timeLaw_ || !timeLaw_->EvaluateAtTime(t, s, v, a, j) || !std::isfinite(s)) return false;
    HRESULT r = S_OK_;
    EvaluateAtPathLength(*path_, r, s, state, order);
    if (Failed(r)) return false;
    // Until this call the state holds derivatives by path length; s(t)'s velocity, acceleration
    // and jerk turn them into time derivatives in place.
    ReparametrizeMotionState(state, v, a, j, order);
    return true;
}

double PathTrajectory::LinearLengthAtTime(double t) const {
    // Strict bounds, without the end tolerance that EvaluateAtTime allows.
    if (!timeLaw_ || t < 0.0 || t > timeLaw_->GetDuration()) return -1.0;
    double s = 0.0, v = 0.0, a = 0.0, j = 0.0;
    if (!timeLaw_->EvaluateAtTime(t, s, v, a, j)) return -1.0;
    return path_->PathToLinearLength(s);
}

void PathTrajectory::AddTranslation(const double offset[3], FixedBlockPool* pool) {
    if (translation_) {
        translation_->AddOffset(offset);
        return;
    }
    translation_ = MakePooledShared<CTranslatedPath>(pool, RtSharedPtr<IPathGeometry>(path_), offset);
    // Both handles now share one object, so offsets added later through translation_ also move
    // path_.
    path_ = translation_;
}

// ---- Makers ----------------------------------------------------------------------------------

RtSharedPtr<PathTimeLaw> MakePathTimeLaw(FixedBlockPool* pool, const MotionState1D& start) {
    return MakePooledShared<PathTimeLaw>(pool, start);
}

RtSharedPtr<PathTrajectory> MakePathTrajectory(FixedBlockPool* pool, RtSharedPtr<IPathGeometry> path,
                                               RtSharedPtr<IMotionLaw> timeLaw) {
    return MakePooledShared<PathTrajectory>(pool, std::move(path), std::move(timeLaw));
}

RtSharedPtr<IPathGeometry> MakePathWindow(FixedBlockPool* pool, RtSharedPtr<IPathGeometry> path, int measure,
                                          double from, double to) {
    return MakePooledShared<CPathWindow>(pool, std::move(path), measure, from, to);
}

// The profile must be valid before the piece goes to AppendLaw, which otherwise raises a fatal
// error.
RtSharedPtr<SevenPhaseLaw> MakeSevenPhasePiece(FixedBlockPool* pool) { return MakePooledShared<SevenPhaseLaw>(pool); }
