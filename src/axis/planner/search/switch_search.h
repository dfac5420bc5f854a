// The plan state of a point-to-point move and the search that completes it.
// A move that has no closed form is described by one switch value x: the
// instant, read as a velocity or an acceleration on the last phase of the
// trajectory built so far, at which the motion leaves that phase and stops.
// Each x gives a candidate (the switch state, then a stop) whose end is
// compared with the target; the search narrows x by interpolate-truncate-
// project steps until the candidate ends at the target.
#pragma once

#include <cstdint>
#include <new>
#include <optional>

#include "axis/planner/foundation/extended_position.h"
#include "axis/planner/foundation/knot_evaluation.h"
#include "axis/planner/foundation/knot_trajectory.h"
#include "axis/planner/transitions/limit_classes.h"

// How a candidate leaves the current motion; the kind of a search is
// 4 * shape + limit class.
enum class SwitchShape : uint32_t {
    ReverseViaJerk = 0,          // x: acceleration at the zero-velocity crossing
    ExitJerkPhase = 1,           // x: acceleration on a positive-jerk last phase
    ReverseViaAcceleration = 2,  // x: acceleration at the zero-velocity crossing
    ExitAccelerationPhase = 3,   // x: velocity on a zero-jerk last phase
};
inline constexpr uint32_t kSwitchShapeCount = 4;
inline constexpr uint32_t kSwitchKindCount = 16;

constexpr uint32_t SwitchKind(SwitchShape shape, LimitClass limitClass) {
    return 4u * static_cast<uint32_t>(shape) + static_cast<uint32_t>(limitClass);
}
constexpr SwitchShape ShapeOfKind(uint32_t kind) { return static_cast<SwitchShape>(kind / 4u); }
constexpr LimitClass ClassOfKind(uint32_t kind) { return static_cast<LimitClass>(kind % 4u); }

// Everything a search needs about its shape: the last phase of the
// trajectory (start knot K, the phase's jerk stored in the end knot L, and
// L), the class limits and the interval [x0, x1] that the phase spans.
// x0 belongs to the stop from K (short of the target), x1 to the stop from L.
struct SwitchShapeDescription {
    SwitchShape shape = SwitchShape::ExitAccelerationPhase;
    StateSegmentRef phase;
    ClassLimits limits;
    double x0 = 0.0;
    double x1 = 0.0;
};

inline uint32_t SwitchKind(const SwitchShapeDescription& d) {
    return SwitchKind(d.shape, LimitClassOf(d.limits));
}

// What the realisation does with a search once started.
enum class SwitchProgressState : uint32_t {
    Searching = 0,
    Found = 1,         // `end` names the bracket end whose candidate hits the target
    NotBracketed = 2,  // both ends' residuals have the same sign bit
};

// Bracket ends as the join operations and the steps name them.
inline constexpr int32_t kLowerEnd = 0;
inline constexpr int32_t kUpperEnd = 1;

struct SwitchProgress {
    SwitchProgressState state = SwitchProgressState::Searching;
    int32_t end = kLowerEnd;  // 0 lower end, any other value upper end
};

// A search in progress or decided. The bracket's candidates live in the
// caller's StopSlotCache and the phase points into the caller's trajectory:
// the search is valid only while both live unmoved. Copies share the slots
// and knots but own their bracket.
struct SwitchSearch {
    SearchBracket bracket;
    SwitchShapeDescription shape;
    ExtendedPosition target;  // negated when the plan is mirrored
    double radius = 0.0;      // projection radius, halved by every step
    uint32_t iterations = 0;
    SwitchProgress progress;

    uint32_t Kind() const { return SwitchKind(shape); }
};

// Plan state of a point-to-point move: indices 0 to 15 a switch search of
// that kind, 16 no plan (the trajectory is used unchanged), 17 a complete
// plan (the trajectory holds the whole move); -1 only while being copied.
inline constexpr int64_t kEmptyPlanIndex = -1;
inline constexpr int64_t kNoPlanIndex = 16;
inline constexpr int64_t kCompletePlanIndex = 17;

struct PlannerVariant {
    // Made only for indices 0 to 15: the plans without a search, most of
    // them, leave the large record unwritten (it is trivially destructible).
    union {
        SwitchSearch search;
    };
    int64_t index = kNoPlanIndex;

    PlannerVariant() {}
    PlannerVariant(const PlannerVariant& other) { Copy(other); }
    PlannerVariant& operator=(const PlannerVariant& other) {
        if (this != &other) Copy(other);
        return *this;
    }

    static PlannerVariant NoPlan() { return PlannerVariant{}; }
    static PlannerVariant CompletePlan() {
        PlannerVariant v;
        v.index = kCompletePlanIndex;
        return v;
    }
    // The search under its own kind.
    static PlannerVariant OfSearch(const SwitchSearch& search);

    bool IsSearch() const { return index >= 0 && index < static_cast<int64_t>(kSwitchKindCount); }
    // A fresh search record with its defaults, for the caller to fill and
    // then name by its kind.
    SwitchSearch& MakeSearch() { return *new (&search) SwitchSearch(); }

    // Copies the alternative of the source's index; an index that names no
    // alternative is an impossible state.
    static void CopyConstruct(PlannerVariant& destination, const PlannerVariant& source);

private:
    // Inline for the plans without a search, most of them: only the index.
    void Copy(const PlannerVariant& other) {
        if (other.index == kNoPlanIndex || other.index == kCompletePlanIndex) {
            index = other.index;
            return;
        }
        CopyConstruct(*this, other);
    }
};

// Settings of the searches that the planning solvers start or solve at once:
// the defaults, but no absolute tolerance, so that the radius epsilon and the
// closing test are relative to the switch values.
ItpSettings RelativeItpSettings();

// The next switch value of the interpolate-truncate-project rule inside the
// bracket from (xl, fl) to (xh, fh) under the given projection radius.
double ItpSwitchValue(const ItpSettings& settings, double xl, double fl, double xh, double fh, double radius);

// One step of the search: picks x, builds its candidate into the spare
// slot, and makes it the upper end (returns kUpperEnd) or the lower end
// (kLowerEnd) by the sign bit of its residual. Works for all sixteen kinds.
int32_t SwitchSearchStep(const ItpSettings& settings, SwitchSearch& search);

// Builds the candidate of x for the described shape into the slot; the slot
// is engaged only when the whole candidate could be built.
void BuildCandidateOfShape(double x, const SwitchShapeDescription& shape, StopSlot& slot);

// Initial projection radius of a search over [x0, x1]: the tolerance times
// the power of two that covers the half width, with the slack halvings.
double InitProjectionRadius(double x0, double x1, const ItpSettings& settings);

// The instant inside the trajectory's last phase at which the trajectory
// passes the state where the candidate begins; negative or NaN gives 0.
double CandidateJoinTime(const StopSlot& candidate, const KnotTrajectory& trajectory);

// A copy of the trajectory; empty when it holds more than 11 knots.
std::optional<KnotBuffer11> SnapshotTrajectory(const KnotTrajectory& trajectory);
// The snapshot from `elapsed` on, restarted at time 0; an empty one stays empty.
void DropElapsedFromSnapshot(std::optional<KnotBuffer11>& snapshot, double elapsed);

struct JoinDecision {
    int32_t end = kLowerEnd;  // 0 lower, otherwise upper
    double time = 0.0;
};

// Cuts the trajectory at the decision's time and continues it with the
// chosen end's candidate; false when the trajectory's capacity is too small.
bool JoinCandidateAt(const JoinDecision& decision, const SwitchSearch& search, const KnotTrajectory& trajectory);

// The end to use once the bracket has closed without an exact hit: the
// upper end when the lower end's residual and the velocity at its
// candidate's end differ in sign bit, else the lower end.
int32_t ChooseClosedBracketEnd(const SwitchSearch& search);
