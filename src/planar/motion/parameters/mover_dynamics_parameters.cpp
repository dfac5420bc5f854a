/*
 * Holds a planar mover's default and maximum dynamics, checks them and turns them into the limit
 * objects that bound a move. Validate runs the check, which may replace X and Y maxima, and then
 * rebuilds the four shared DynLimit objects; until a rebuild, edited blocks do not reach the two
 * Compose methods. ResolveDefaultPathDynamicsXY and ClampToMaxPathDynamicsXY read the blocks
 * directly instead and see an edit at once. The two structs at the end check the mover's geometry
 * and hand its initial position to the motion object. Failed checks here share one error code,
 * logged and returned by Fail.
 */
#include "planar/motion/parameters/mover_dynamics_parameters.h"

#include <cmath>
#include <numbers>

#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/util/no_value.h"

namespace {

// The A, B and C blocks are kept in radians, so their built-in degree figures are multiplied by
// this: 10 degrees per second is stored as about 0.1745.
constexpr double kDeg = kDegreesToRadians;
constexpr const char kFieldNames[4] = {'V', 'A', 'D', 'J'};

// Gives the members an index, 0 to 3 for v, a, d, j, so that loops can pair a value with its text
// or replacement. Other indexes also land on j, so callers stay within 0 to 3.
double& Field(DynamicsBlock& b, int i) {
    switch (i) {
        case 0: return b.v;
        case 1: return b.a;
        case 2: return b.d;
        default: return b.j;
    }
}
// The cast lets the const overload share the switch above; it returns a copy, so nothing is
// written through it.
double Field(const DynamicsBlock& b, int i) { return Field(const_cast<DynamicsBlock&>(b), i); }

bool AnyGreater(const DynamicsBlock& lhs, const DynamicsBlock& rhs) {
    for (int i = 0; i < 4; ++i) {
        if (Field(lhs, i) > Field(rhs, i)) return true;  // a NaN never fails
    }
    return false;
}

// Ignore and Maximum lead to the same result. Both are recognised by bit pattern as well as by
// plain numeric comparison.
bool IsMaximumLike(double x) {
    return HasBits(x, kIgnoreBits) || x == kPlcIgnore || HasBits(x, kMaximumBits) || x == kPlcMaximum;
}

// The code is returned with or without a logger, so the outcome of a check does not depend on
// logging.
HRESULT Fail(McLogger* logger, const char* text) {
    if (logger) logger->Log(kLogTypeError, text, kHrDynamicsParameterInvalid);
    return Hr(kHrDynamicsParameterInvalid);
}

LimitSet ToLimitSet(const DynamicsBlock& b) { return {b.v, b.a, b.d, b.j}; }

}  // namespace

void ResolveDynamicsMarker(double& value, double defaultValue, double maximumValue) {
    // Markers are tested before std::isfinite because a marker can itself be a NaN; tested
    // afterwards it would become 0. With default 100 and maximum 1000, a Default marker gives 100,
    // Ignore gives 1000 and a finite 5000 stays 5000.
    if (IsDefaultLimit(value)) {
        value = defaultValue;
    } else if (IsMaximumLike(value)) {
        value = maximumValue;
    } else if (!std::isfinite(value)) {
        value = 0;
    }
}

MoverDynamicsParameters::MoverDynamicsParameters()
    : maxPath_(DynamicsBlock{100, 1000, 1000, 10000}),
      defaultPath_(DynamicsBlock{100, 200, 200, 1000}),
      max_{HeldParam<DynamicsBlock>(DynamicsBlock{2000, 20000, 20000, 200000}),
           HeldParam<DynamicsBlock>(DynamicsBlock{2000, 20000, 20000, 200000}),
           HeldParam<DynamicsBlock>(DynamicsBlock{10, 100, 100, 1000}),
           HeldParam<DynamicsBlock>(DynamicsBlock{10 * kDeg, 100 * kDeg, 100 * kDeg, 1000 * kDeg}),
           HeldParam<DynamicsBlock>(DynamicsBlock{10 * kDeg, 100 * kDeg, 100 * kDeg, 1000 * kDeg}),
           HeldParam<DynamicsBlock>(DynamicsBlock{7000 * kDeg, 7000 * kDeg, 7000 * kDeg, 35000 * kDeg})},
      default_{HeldParam<DynamicsBlock>(DynamicsBlock{100, 200, 200, 1000}),
               HeldParam<DynamicsBlock>(DynamicsBlock{100, 200, 200, 1000}),
               HeldParam<DynamicsBlock>(DynamicsBlock{5, 20, 20, 100}),
               HeldParam<DynamicsBlock>(DynamicsBlock{5 * kDeg, 20 * kDeg, 20 * kDeg, 100 * kDeg}),
               HeldParam<DynamicsBlock>(DynamicsBlock{5 * kDeg, 20 * kDeg, 20 * kDeg, 100 * kDeg}),
               HeldParam<DynamicsBlock>(DynamicsBlock{5 * kDeg, 20 * kDeg, 20 * kDeg, 100 * kDeg})} {
    using namespace dynamics_pid;
    // The map receives addresses of blocks inside this object, so its entries depend on the object
    // staying alive at the same address.
    parameters.Insert(kMaxA, &max_[kA]);
    parameters.Insert(kMaxB, &max_[kB]);
    parameters.Insert(kMaxC, &max_[kC]);
    parameters.Insert(kMaxZ, &max_[kZ]);
    parameters.Insert(kMaxPath, &maxPath_);
    parameters.Insert(kMaxX, &max_[kX]);
    parameters.Insert(kMaxY, &max_[kY]);
    parameters.Insert(kDefA, &default_[kA]);
    parameters.Insert(kDefB, &default_[kB]);
    parameters.Insert(kDefC, &default_[kC]);
    parameters.Insert(kDefZ, &default_[kZ]);
    parameters.Insert(kDefPath, &defaultPath_);
    parameters.Insert(kDefX, &default_[kX]);
    parameters.Insert(kDefY, &default_[kY]);
    // Builds the derived limits from the initial values, so the Compose methods have defaults and
    // maxima to work with before the first Validate.
    RebuildCoordinateDynLimits();
    RebuildPathDynLimits();
}

MoverDynamicsParameters::~MoverDynamicsParameters() = default;

HRESULT MoverDynamicsParameters::Validate() {
    const HRESULT hr = CheckDynamicsParameters();
    // A failed check leaves the derived limits as they were, although the check may already have
    // replaced X or Y maxima in the blocks.
    if (hr < 0) return hr;
    RebuildCoordinateDynLimits();
    RebuildPathDynLimits();
    return 0;
}

HRESULT MoverDynamicsParameters::CheckDynamicsParameters() {
    // Equality passes: the built-in path velocity has 100 as both default and maximum.
    if (AnyGreater(DefaultPath(), MaxPath())) {
        return Fail(logger, "Inconsistent XY path dynamic parameter, default larger than max (error ID: 0x%08x).");
    }
    static constexpr double kReplacement[4] = {2000, 20000, 20000, 200000};
    static constexpr const char* kTexts[8] = {
        "Invalid maximum dynamic X velocity was replaced with  %.1f.",
        "Invalid maximum dynamic Y velocity was replaced with  %.1f.",
        "Invalid maximum dynamic X acceleration was replaced with  %.1f.",
        "Invalid maximum dynamic Y acceleration was replaced with  %.1f.",
        "Invalid maximum dynamic X deceleration was replaced with  %.1f.",
        "Invalid maximum dynamic Y deceleration was replaced with  %.1f.",
        "Invalid maximum dynamic X jerk was replaced with  %.1f.",
        "Invalid maximum dynamic Y jerk was replaced with  %.1f.",
    };
    for (int k = 0; k < 8; ++k) {
        // k encodes axis and member: odd k is Y, even k is X, and k / 2 selects the member. For k
        // = 5 this is Y deceleration, replaced by kReplacement[2] = 20000, which matches the order
        // of kTexts.
        double& value = Field(Max(k % 2 ? kY : kX), k / 2);
        if (IsInvalidLimit(value)) {
            value = kReplacement[k / 2];
            if (logger) logger->Log(kLogTypeWarning, kTexts[k], value);
        }
    }
    static constexpr const char* kInconsistent[6] = {
        "Inconsistent X dynamic parameter, default larger than max (error ID : 0x%08x).",
        "Inconsistent Y dynamic parameter, default larger than max (error ID : 0x%08x).",
        "Inconsistent Z dynamic parameter, default larger than max (error ID : 0x%08x).",
        "Inconsistent A dynamic parameter, default larger than max (error ID : 0x%08x).",
        "Inconsistent B dynamic parameter, default larger than max (error ID : 0x%08x).",
        "Inconsistent C dynamic parameter, default larger than max (error ID : 0x%08x).",
    };
    for (int c = 0; c < 6; ++c) {
        // Runs after the replacement loop, so X and Y defaults are compared with the maxima that
        // will really apply. The first inconsistent coordinate ends the check, and later ones go
        // unreported.
        if (AnyGreater(Default(Coordinate(c)), Max(Coordinate(c)))) return Fail(logger, kInconsistent[c]);
    }
    return 0;
}

RtSharedPtr<DynLimit> MoverDynamicsParameters::BuildCoordinates(HeldParam<DynamicsBlock> (&blocks)[6]) {
    RtSharedPtr<DynLimit> limit = ConstructCoordinatesDynLimit();
    auto* coordinates = static_cast<CoordinatesDynLimit*>(limit.Get());
    for (int c = 0; c < 6; ++c) {
        // The index ties id and block together, so kMoverCoordinateIds must keep the order of the
        // Coordinate enum: c = 3 puts the A block under id 0x41. A coordinate for which no entry
        // is returned is left out.
        const CoordinateEntryResult r = coordinates->FindOrAdd(CoordinateId{kCoordinateKindDof, kMoverCoordinateIds[c]});
        if (r.entry) r.entry->limits = ToLimitSet(blocks[c].Value());
    }
    return limit;
}

void MoverDynamicsParameters::RebuildCoordinateDynLimits() {
    // Assigns newly built objects instead of editing the present ones, so a limit already handed
    // to a container is not altered by a later parameter change.
    maxCoordinateDynLimit = BuildCoordinates(max_);
    defaultCoordinateDynLimit = BuildCoordinates(default_);
}

void MoverDynamicsParameters::RebuildPathDynLimits() {
    maxPathDynLimit = ConstructPathXYDynLimitFromLimitSet(ToLimitSet(MaxPath()));
    defaultPathDynLimit = ConstructPathXYDynLimitFromLimitSet(ToLimitSet(DefaultPath()));
}

void MoverDynamicsParameters::ResolveDefaultPathDynamicsXY(DynamicsBlock& limits) const {
    // Works member by member, so a command may mix markers and numbers. A finite value above the
    // maximum stays here; ClampToMaxPathDynamicsXY is what lowers it.
    for (int i = 0; i < 4; ++i) ResolveDynamicsMarker(Field(limits, i), Field(DefaultPath(), i), Field(MaxPath(), i));
}

void MoverDynamicsParameters::ClampToMaxPathDynamicsXY(DynamicsBlock& limits) const {
    // The A text's quote sits where the system has always put it.
    static constexpr const char* kTexts[4] = {
        "Reduced V value of constraint to %.1f from 'maximum dynamic path XY'.",
        "Reduced A value of constraint to %.1f from 'maximum dynamic path' XY.",
        "Reduced D value of constraint to %.1f from 'maximum dynamic path XY'.",
        "Reduced J value of constraint to %.1f from 'maximum dynamic path XY'.",
    };
    for (int i = 0; i < 4; ++i) {
        double& value = Field(limits, i);
        const double maximum = Field(MaxPath(), i);
        // With a path maximum of 100, a velocity of 250 becomes 100 and is logged as a warning. A
        // NaN compares false and passes unchanged, so clamping is no substitute for resolving the
        // markers.
        if (value > maximum) {
            value = maximum;
            if (logger) logger->Log(kLogTypeWarning, kTexts[i], value);
        }
    }
}

RtSharedPtr<DynLimit> MoverDynamicsParameters::ComposePathMoveDynLimit(RtSharedPtr<DynLimit> command) const {
    if (command) {
        // The defaults are merged into the command's own limit object, which is therefore
        // modified. Path defaults go in before coordinate defaults. An empty command skips both,
        // and the container then carries just the maxima.
        if (defaultPathDynLimit) command->MergeDefaults(*defaultPathDynLimit);
        if (defaultCoordinateDynLimit) command->MergeDefaults(*defaultCoordinateDynLimit);
    }
    RtSharedPtr<DynLimit> result = ConstructContainerDynLimit();
    auto* container = static_cast<ContainerDynLimit*>(result.Get());
    if (command) container->AddChild(command);
    if (maxPathDynLimit) container->AddChild(maxPathDynLimit);
    if (maxCoordinateDynLimit) container->AddChild(maxCoordinateDynLimit);
    return result;
}

RtSharedPtr<DynLimit> MoverDynamicsParameters::ComposeCoordinateMoveDynLimit(RtSharedPtr<DynLimit> command) const {
    // Unlike the path variant, a coordinate move takes neither defaults nor maxima from the path
    // limits.
    if (command && defaultCoordinateDynLimit) command->MergeDefaults(*defaultCoordinateDynLimit);
    RtSharedPtr<DynLimit> result = ConstructContainerDynLimit();
    auto* container = static_cast<ContainerDynLimit*>(result.Get());
    if (command) container->AddChild(command);
    if (maxCoordinateDynLimit) container->AddChild(maxCoordinateDynLimit);
    return result;
}

HRESULT MoverGeometryParameters::Validate() const {
    // The stored angles are radians, while the messages speak of degrees: pi / 4 is 45 degrees,
    // about 0.785.
    constexpr double kQuarter = std::numbers::pi / 4;
    if (width <= 0) return Fail(logger, "Invalid width: <= 0.0 (error ID : 0x%08x).");
    if (height <= 0) return Fail(logger, "Invalid height: <= 0.0 (error ID : 0x%08x).");
    if (gap2D < 0) return Fail(logger, "Invalid gap 2D: < 0.0 (error ID : 0x%08x).");
    // Index 5 is C in the X, Y, Z, A, B, C order. Together with the next check this makes the
    // permitted C range contain 0, for example -0.5 to 0.5.
    if (minCoordinates[5] < -kQuarter || minCoordinates[5] > 0) {
        return Fail(logger, "Invalid minimal c coordinate: > 0.0 or < -45.0 (error ID : 0x%08x).");
    }
    if (maxCoordinates[5] > kQuarter || maxCoordinates[5] < 0) {
        return Fail(logger, "Invalid maximal c coordinate: < 0.0 or > 45.0 (error ID : 0x%08x).");
    }
    if (cModulus <= 0) return Fail(logger, "Invalid c coordinate modulus value: <= 0.0 (error ID : 0x%08x).");
    if (cTolerance < 0) return Fail(logger, "Invalid c coordinate tolerance value: < 0.0 (error ID : 0x%08x).");
    return 0;
}

HRESULT MoverInitialPositionParameters::Validate() const {
    // A null mover is reported like a refused position. The standstill values below are passed on
    // after the position has been accepted, so a failure leaves them unset.
    if (!mover || mover->SetInitialPosition(x, y, c, partObjectId) < 0) {
        return Fail(logger, "Invalid initial position or partOID (error ID : 0x%08x).");
    }
    mover->SetStandstillZ(z);
    mover->SetStandstillA(a);
    mover->SetStandstillB(b);
    return 0;
}
