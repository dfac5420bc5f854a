// The time law of a planned path (the path length s as a function of time,
// a list of one-dimensional motion pieces played one after the other) and
// the path trajectory (the path, its time law and an optional translation).
// Built and cut in the preparation task, then only read: the execution task
// evaluates a trajectory through its own shared handle every cycle, which
// allocates nothing.
#pragma once

#include <cstdint>

#include "coordinated/pathdynamics/fixed_block_pool.h"
#include "motion/paths/derived_paths.h"
#include "motion/paths/path_geometry.h"
#include "profiles/profile.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_shared_ptr.h"

inline constexpr uint32_t kMotionLawKindTimeLaw = 3;
inline constexpr uint32_t kMotionLawKindProfile = 4;

// A one-dimensional motion law with its evaluation: motion-law and profile
// evaluation interfaces in one (GetMotion of either is the law itself).
class IMotionLaw {
public:
    virtual ~IMotionLaw() = default;
    virtual bool IsValid() const = 0;
    virtual uint32_t GetKind() const = 0;
    virtual double GetDuration() const = 0;
    virtual bool EvaluateAtPosition(double x, double& time, double& velocity, double& acceleration,
                                    double& jerk) const = 0;
    virtual bool EvaluateAtTime(double t, double& position, double& velocity, double& acceleration,
                                double& jerk) const = 0;
    virtual MotionState1D GetStartState() const = 0;
    virtual MotionState1D GetEndState() const = 0;
    virtual double GetStartPosition() const = 0;
    virtual double GetEndPosition() const = 0;
    virtual uint32_t GetTurningTimes(double* out, uint32_t capacity, bool includeStart, bool includeEnd) const = 0;
    // The phases of a law made of one profile (none for other laws).
    virtual const Profile* Phases() const { return nullptr; }
};

// A profile of N phases as a motion law, its time from 0 to its end time.
// A time just past the end (the time law allows 1e-6) continues the end
// state with jerk 0.
template <uint32_t N>
class ProfileLaw final : public IMotionLaw {
public:
    FixedProfile<N> profile;

    bool IsValid() const override { return profile.IsValid(); }
    uint32_t GetKind() const override { return kMotionLawKindProfile; }
    double GetDuration() const override { return profile.GetEndTime(); }
    bool EvaluateAtPosition(double x, double& time, double& velocity, double& acceleration,
                            double& jerk) const override {
        return profile.EvaluateAtPosition(x, time, velocity, acceleration, jerk);
    }
    bool EvaluateAtTime(double t, double& position, double& velocity, double& acceleration,
                        double& jerk) const override {
        if (profile.EvaluateAtTime(t, position, velocity, acceleration, jerk)) return true;
        const PhaseRecord& e = profile.EndRecord();
        const double tau = t - e.time;
        if (!(tau > 0.0)) return false;
        position = (e.acceleration / 2.0 * tau + e.velocity) * tau + e.position;
        velocity = e.acceleration * tau + e.velocity;
        acceleration = e.acceleration;
        jerk = 0.0;
        return true;
    }
    MotionState1D GetStartState() const override { return profile.GetStartState(); }
    MotionState1D GetEndState() const override { return profile.GetEndState(); }
    double GetStartPosition() const override { return profile.GetStartPosition(); }
    double GetEndPosition() const override { return profile.GetEndPosition(); }
    uint32_t GetTurningTimes(double* out, uint32_t capacity, bool includeStart, bool includeEnd) const override {
        return profile.GetTurningTimes(out, capacity, includeStart, includeEnd);
    }
    const Profile* Phases() const override { return &profile; }
};

using SevenPhaseLaw = ProfileLaw<7>;
using FourPhaseLaw = ProfileLaw<4>;

struct TimeLawPiece {
    RtSharedPtr<IMotionLaw> law;
    double duration;    // the piece's own time runs from 0 to this
    MotionState1D end;  // the piece's state at its end, absolute position
};

// How far a time may lie beyond a piece's end and still evaluate.
inline constexpr double kTimeLawEndTolerance = 1e-6;
// A stop piece ending within this of velocity and acceleration 0 rests.
inline constexpr double kStopPieceRestTolerance = 1e-8;

class PathTimeLaw final : public IMotionLaw {
public:
    explicit PathTimeLaw(const MotionState1D& start) : start_(start) {}

    // Fatal error 9 for an invalid law; a time law is flattened into its
    // pieces up to the duration.
    void AppendLaw(const RtSharedPtr<IMotionLaw>& law, double duration);
    void AppendWhole(const RtSharedPtr<IMotionLaw>& law) { AppendLaw(law, law->GetDuration()); }
    void AppendUpToTime(const PathTimeLaw& list, double t);
    // A stop from the end state cut at the position limit (a four-phase
    // piece from the heap). False, with nothing appended, when the stop
    // cannot be planned; stopped: the piece ends at rest.
    bool AppendStopPiece(double positionLimit, const LimitBox& box, bool& stopped);

    bool IsValid() const override { return true; }
    uint32_t GetKind() const override { return kMotionLawKindTimeLaw; }
    double GetDuration() const override { return duration_; }
    bool EvaluateAtPosition(double x, double& time, double& velocity, double& acceleration,
                            double& jerk) const override;
    bool EvaluateAtTime(double t, double& position, double& velocity, double& acceleration,
                        double& jerk) const override;
    MotionState1D GetStartState() const override { return start_; }
    MotionState1D GetEndState() const override { return pieces_.Empty() ? start_ : pieces_.Back().end; }
    double GetStartPosition() const override { return start_.position; }
    double GetEndPosition() const override { return GetEndState().position; }
    uint32_t GetTurningTimes(double* out, uint32_t capacity, bool includeStart, bool includeEnd) const override;

    uint64_t PieceCount() const { return pieces_.Count(); }
    const TimeLawPiece& Piece(uint64_t i) const { return pieces_[i]; }
    // The recorded end position of the last piece (a cut law ends where it
    // was cut, not where its last piece would).
    void SetLastEndPosition(double x) {
        if (!pieces_.Empty()) pieces_.Back().end.position = x;
    }

private:
    // The piece whose cumulative end time first reaches t (the last when
    // none), with its start time.
    uint64_t FindPiece(double t, double& startTime) const;

    double duration_ = 0.0;
    MotionState1D start_;
    RtInlineVector<TimeLawPiece, 5> pieces_;
};

class PathTrajectory {
public:
    PathTrajectory(RtSharedPtr<IPathGeometry>&& path, RtSharedPtr<IMotionLaw>&& timeLaw)
        : path_(std::move(path)), timeLaw_(std::move(timeLaw)) {}

    // The path's state at s(t) with time derivatives up to order. False when
    // the time law does not reach t, s is not finite or the path fails.
    bool EvaluateAtTime(double t, CMotionState& state, int order) const;
    // The linear length reached at t; -1 outside [0, duration] or on failure.
    double LinearLengthAtTime(double t) const;
    // Moves the path by the offset: the first call wraps the path in a
    // translated path, later ones add to it.
    void AddTranslation(const double offset[3], FixedBlockPool* pool = nullptr);

    const RtSharedPtr<IPathGeometry>& Path() const { return path_; }
    const RtSharedPtr<IMotionLaw>& TimeLaw() const { return timeLaw_; }
    const RtSharedPtr<CTranslatedPath>& Translation() const { return translation_; }

private:
    RtSharedPtr<IPathGeometry> path_;
    RtSharedPtr<IMotionLaw> timeLaw_;
    RtSharedPtr<CTranslatedPath> translation_;
};

// Makers: from the pool when one is given and has a block, else the heap.
RtSharedPtr<PathTimeLaw> MakePathTimeLaw(FixedBlockPool* pool, const MotionState1D& start);
RtSharedPtr<PathTrajectory> MakePathTrajectory(FixedBlockPool* pool, RtSharedPtr<IPathGeometry> path,
                                               RtSharedPtr<IMotionLaw> timeLaw);
RtSharedPtr<IPathGeometry> MakePathWindow(FixedBlockPool* pool, RtSharedPtr<IPathGeometry> path, int measure,
                                          double from, double to);
RtSharedPtr<SevenPhaseLaw> MakeSevenPhasePiece(FixedBlockPool* pool);
