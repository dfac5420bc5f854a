// The velocity envelope of a path point: the (velocity, acceleration) states
// from which the rest of the path can be followed, section by section inside
// each section's limit box, to rest at its end without reversing. It lives in
// the acceleration-velocity plane: an upper boundary V(a) made of quadratic
// pieces and, for negative accelerations, a lower parabola through the
// origin. Built backwards from the path's end by AppendSection; queried by
// ContainsState and GetAdmissibleState. A plain value owned by its caller;
// the owner serialises every access.
#pragma once

#include <cstdint>
#include <optional>

#include "profiles/limits.h"
#include "profiles/profile.h"
#include "runtime/containers/rt_inline_vector.h"

// Velocity c0 + c1*a + c2*a^2 over the accelerations between begin and end
// (either order; inside an upper list begin <= end).
struct EnvelopePiece {
    double c0;
    double c1;
    double c2;
    double begin;
    double end;

    double ValueAt(double a) const { return (c2 * a + c1) * a + c0; }
    double SlopeAt(double a) const { return c1 + 2.0 * c2 * a; }
    bool Covers(double a, double tol) const;
    // Smallest / largest acceleration of the common interval where the two
    // pieces are equal.
    std::optional<double> FirstIntersection(const EnvelopePiece& other, double tol) const;
    std::optional<double> LastIntersection(const EnvelopePiece& other, double tol) const;
    std::optional<double> LargestAccelerationAt(double velocity, double tol) const;
};

// The point piece {w, 0, 0, a, a}.
inline EnvelopePiece PointPiece(double velocity, double acceleration) {
    return {velocity, 0.0, 0.0, acceleration, acceleration};
}

// (velocity, acceleration): the states that the envelope reads and returns.
struct EnvelopeState {
    double velocity;
    double acceleration;
};

struct AccelerationInterval {
    double lo;
    double hi;
};

struct QuadraticRootsInRange {
    uint32_t count;
    double roots[2];  // ascending
};

// Roots of k0 + k1*a + k2*a^2 = target inside [lo, hi] up to tol; nothing
// when lo > hi.
QuadraticRootsInRange SolveQuadraticInRange(double target, double k0, double k1, double k2, double lo, double hi,
                                            double tol);

inline constexpr uint32_t kEnvelopeInlinePieces = 7;
// Room reserved when an envelope is made: the cyclic appends never need more
// (seven pieces after merging, two braking caps, four pieces of edge and
// velocity clip while a section is put in front).
inline constexpr uint32_t kEnvelopeReservedPieces = 16;
inline constexpr uint32_t kEnvelopeMaxMergedPieces = 7;

// The upper boundary: seven pieces inline, more on the heap.
class EnvelopePieceList {
public:
    EnvelopePieceList() = default;

    uint32_t Count() const { return static_cast<uint32_t>(pieces_.Count()); }
    bool Empty() const { return pieces_.Empty(); }
    uint64_t Capacity() const { return pieces_.Capacity(); }
    EnvelopePiece& operator[](uint32_t i) { return pieces_[i]; }
    const EnvelopePiece& operator[](uint32_t i) const { return pieces_[i]; }
    EnvelopePiece& Front() { return pieces_[0]; }
    const EnvelopePiece& Front() const { return pieces_[0]; }
    EnvelopePiece& Back() { return pieces_[pieces_.Count() - 1]; }
    const EnvelopePiece& Back() const { return pieces_[pieces_.Count() - 1]; }
    const EnvelopePiece* begin() const { return pieces_.begin(); }
    const EnvelopePiece* end() const { return pieces_.end(); }

    void PushBack(const EnvelopePiece& p) { pieces_.PushBack(p); }
    void Insert(uint32_t at, EnvelopePiece p);
    // Removes the pieces [first, last).
    void Erase(uint32_t first, uint32_t last);
    // New pieces are zero.
    void Resize(uint32_t n) { pieces_.Resize(n); }
    void Reserve(uint32_t n) { pieces_.Reserve(n); }
    void Clear() { pieces_.Clear(); }
    void Assign(const EnvelopePieceList& other) { pieces_.Assign(other.pieces_.begin(), other.pieces_.end()); }
    void Reverse();

    // The steps of putting a section in front of the boundary. T <= 0 is the
    // (negative) traversal time, the box symmetric in jerk.
    void ExtendBySection(double T, const LimitBox& symmetricBox);
    void ClipToLimitBox(const LimitBox& box);
    // A trim that leaves no piece refills the list with a point piece at the
    // cut, so that the first and last pieces always exist.
    void TrimBelow(double a);
    void TrimAbove(double a);
    void LimitPieceCount();
    void AddBrakingCaps(double j, double T);

private:
    RtInlineVector<EnvelopePiece, kEnvelopeInlinePieces> pieces_;
};

struct EdgePieces {
    EnvelopePiece first;
    EnvelopePiece second;
};

struct BoundaryPieces {
    EnvelopePiece q[4];
};

struct ReachableRegion;
class BoundarySearch;

// Plan of the fastest approach: the state where it stopped and whether it
// is a valid answer.
struct ApproachResult {
    MotionState1D state;
    bool valid;
};

struct FallbackCandidate {
    EnvelopeState state;
    bool isFinal;
};

struct VelocityEnvelope {
    EnvelopePiece lower;
    EnvelopePieceList upper;

    // The rest envelope: only standstill is admitted.
    VelocityEnvelope();
    VelocityEnvelope(const VelocityEnvelope& other);
    VelocityEnvelope& operator=(const VelocityEnvelope& other);
    ~VelocityEnvelope() = default;

    // Back to the rest envelope; keeps the storage.
    void Reset();

    double CornerVelocity() const { return upper.Front().ValueAt(upper.Front().begin); }
    double CornerAcceleration() const { return upper.Front().begin; }

    std::optional<double> LowestAccelerationAt(double velocity, double tol) const;
    std::optional<double> UpperVelocityAt(double acceleration) const;
    std::optional<double> UpperVelocityAt(std::optional<double> acceleration) const;
    bool IsAtRest() const;

    // Puts a section of length L in front of the start point. A box that is
    // not valid (one of length 0 may forbid braking: amin 0), or a length
    // that is not finite, leaves only standstill admitted (the rest envelope):
    // nothing is known about what lies beyond.
    void AppendSection(double L, const LimitBox& box);
    double SectionTraversalTime(const LimitBox& box, double L) const;

    bool ContainsState(EnvelopeState s, double tolV, double tolA) const;
    EnvelopeState GetTopState(const LimitBox& box) const;
    EnvelopeState GetBrakeableTopState(const LimitBox& box) const;
    EnvelopeState GetPreferredTargetState(const LimitBox& box) const;

    // The fastest state with which a motion at distance D before the start
    // point in `current` (position not read) can arrive there and stay
    // inside the envelope.
    EnvelopeState GetAdmissibleState(double D, const LimitBox& box, const MotionState1D& current) const;

    // ---- approach simulation --------------------------------------------
    ApproachResult PlanApproach(EnvelopeState s, const LimitBox& box, double A1, EnvelopeState& top, double D,
                                double j) const;
    bool SimulateApproach(MotionState1D& S, const LimitBox& box, double cap, EnvelopeState top, double D,
                          double j) const;
    bool CheckCruiseToTop(MotionState1D& S, const LimitBox& box, EnvelopeState top, double D, double j) const;
    std::optional<MotionState1D> RefineOnLowerBoundary(EnvelopeState s, const LimitBox& box, EnvelopeState top,
                                                       double D) const;
    std::optional<MotionState1D> RefineStopTarget(EnvelopeState s, const LimitBox& box, double c, double D) const;

    // ---- boundary-state search and fallbacks ----------------------------
    std::optional<EnvelopeState> SearchBoundaryState(AccelerationInterval I2, AccelerationInterval I1, double D,
                                                     const MotionState1D& start, double cap,
                                                     const LimitBox& box) const;
    bool FindDistanceRoot(AccelerationInterval& interval, BoundarySearch& search) const;
    double LeftoverDistanceAt(double x, BoundarySearch& search) const;
    std::optional<EnvelopeState> CheckCandidateProfile(const Profile& p, double r, const LimitBox& box,
                                                       double tolV) const;
    std::optional<FallbackCandidate> PlanViaTransition(const MotionState1D& S2, const MotionState1D& R,
                                                       EnvelopeState G, const LimitBox& box, EnvelopeState top,
                                                       double D, double j) const;
    std::optional<EnvelopeState> PlanViaReachableRegion(EnvelopeState s, const LimitBox& box, double cap, double D,
                                                        double j) const;

    double AccelerationCeiling(const LimitBox& box) const;
};

// The work of one boundary search: the leftover distance is evaluated by
// planning into Z, and the plan moves into X (overshoots D) or Y (fits).
class BoundarySearch {
public:
    BoundarySearch(const MotionState1D& start, double D, double cap, const LimitBox& box)
        : start_(start), distance_(D), cap_(cap), box_(box) {}
    BoundarySearch(const BoundarySearch&) = delete;
    BoundarySearch& operator=(const BoundarySearch&) = delete;

    ThreePhaseProfile& X() { return *x_; }
    ThreePhaseProfile& Y() { return *y_; }
    ThreePhaseProfile& Z() { return *z_; }
    const MotionState1D& Start() const { return start_; }
    double Distance() const { return distance_; }
    double Cap() const { return cap_; }
    const LimitBox& Box() const { return box_; }
    // Starts over with another box: the three plans are no longer valid.
    void Restart(const LimitBox& box);
    void SwapZWithX();
    void SwapZWithY();

private:
    ThreePhaseProfile plans_[3];
    ThreePhaseProfile* x_ = &plans_[0];
    ThreePhaseProfile* y_ = &plans_[1];
    ThreePhaseProfile* z_ = &plans_[2];
    MotionState1D start_;
    double distance_;
    double cap_;
    LimitBox box_;
};

VelocityEnvelope MakeEnvelopeFromLimitBox(const LimitBox& box);
// The bang-bang jerk boundary of duration T (backwards for T < 0) from one
// state; the box needs jmin < 0 < jmax.
EdgePieces MakeEdgePieces(EnvelopeState s, double T, const LimitBox& box);
// Upper boundary of the states reachable from s after T >= 0, four pieces
// in increasing acceleration, or nothing.
std::optional<BoundaryPieces> UpperReachableBoundary(EnvelopeState s, double T, const LimitBox& box);
// Time, on the side of the signed distance, at which constant-jerk motion
// from s has covered it.
std::optional<double> FindTravelTime(EnvelopeState s, double distance, double jerk);
// Raises 0xE8910006 when the motion never covers the distance.
void AdvanceByDistance(MotionState1D& state, double distance, double jerk);
// Moves the state by a time under a constant jerk.
void AdvanceByTime(MotionState1D& state, double t, double jerk);

// Ramps along a boundary piece used by the approach simulation; each changes
// the state as it goes.
bool FollowPieceDown(MotionState1D& S, const LimitBox& box, const EnvelopePiece& P, EnvelopeState top, double j);
bool FollowPieceUp(MotionState1D& S, double cap, const EnvelopePiece& P, EnvelopeState top, double j);

inline EnvelopeState VelocityAccelerationOf(const MotionState1D& s) { return {s.velocity, s.acceleration}; }
