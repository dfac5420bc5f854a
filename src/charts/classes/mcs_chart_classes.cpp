/*
 * Runs chart operations from a data record: the methods branch on the rules, masks and codes in
 * traits_, so chart types differ by their record and not by code here. The jet versions of
 * selecting, splitting and applying turns change only pos and leave the derivatives alone.
 * Initialise has to run before SetPresetAngles, which writes straight into the jet cache and the
 * reference.
 */
#include "charts/classes/mcs_chart_classes.h"

#include <cmath>
#include <numbers>

#include "charts/base/turn_split.h"
#include "charts/kernels/frame_to_jets.h"
#include "charts/kernels/jets_to_frame.h"

namespace {
namespace chart_classes_detail {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kNearest = 0.5;
constexpr double kDegreesToRadians = std::numbers::pi / 180;

// A mutable array yields a pointer, so Select can rewrite the position in place; a const array
// yields the value.
double* PositionOf(double* values, uint32_t i) { return values + i; }
double* PositionOf(CoordinateJet* values, uint32_t i) { return &values[i].pos; }
double PositionOf(const double* values, uint32_t i) { return values[i]; }
double PositionOf(const CoordinateJet* values, uint32_t i) { return values[i].pos; }

// Bit k of selectMask marks coordinate k for wrapping by 2 * pi; a mask of 0b11000 handles
// coordinates 3 and 4. The mask is tested before the pointers, so a class with nothing to select
// succeeds even on null input.
template <class Value>
HRESULT Select(const McsChartClassTraits& t, const Value* reference, Value* values) {
    if (t.selectMask == 0) return S_OK_;
    if (!reference || !values) return kHrMcsNullPointer;
    for (uint32_t k = 0; k < t.count; ++k) {
        if (!((t.selectMask >> k) & 1)) continue;
        const double r = PositionOf(reference, k);
        WrapToReferencePeriod(&r, &kTwoPi, &kNearest, PositionOf(values, k));
    }
    return S_OK_;
}

// Positions of a class split into out by its rule; derivatives are the
// caller's business.
HRESULT SplitPositions(const McsChartClassTraits& t, const double* in, double* out, McsConfiguration* c) {
    if (!in || !out || !c) return S_NOTHING_DONE;
    switch (t.split) {
        case McsSplitRule::kNotSupported:
            return S_NOTHING_DONE;
        case McsSplitRule::kLinearAngle:
            return SplitTurnsLinearAngle(in, out, c);
        case McsSplitRule::kXYZAngle:
            return SplitTurnsXYZAngle(in, out, c);
        case McsSplitRule::kLinearLinearAngleAngle:
            return SplitTurnsLinearLinearAngleAngle(in, out, c);
        case McsSplitRule::kLinearAngleAngle:
            return SplitTurnsLinearAngleAngle(in, out, c);
        case McsSplitRule::kLinearAngleLinear:
            return SplitTurnsLinearAngleLinear(in, out, c);
        case McsSplitRule::kSixAngles:
            // The entries for the first three coordinates are set after the call, so they end up
            // neutral whatever it stored there.
            WrapAnglesWithTurnCounts(nullptr, nullptr, in, out, c);
            for (int i = 0; i < 3; ++i) c->turns[i] = 0, c->half[i] = 2;
            return S_OK_;
        case McsSplitRule::kCopy:
        case McsSplitRule::kWrapOne:
            break;
    }
    // The full copy has to come before the single wrap, or this loop would overwrite the wrapped
    // value at splitIndex.
    for (uint32_t i = 0; i < t.count; ++i) {
        out[i] = in[i];
        c->turns[i] = 0;
        c->half[i] = 2;
    }
    if (t.split == McsSplitRule::kWrapOne) WrapAngleCoordinate(t.splitIndex, in, out, c);
    return S_OK_;
}

using ToJetsFn = void (*)(const FrameState&, StackedJets6&);
using ToFrameFn = void (*)(const StackedJets6&, FrameState&);

// The CBA and ABC kernels take the four orders as separate blocks; these adapters give them the
// ToFrameFn signature.
void FromStackedCBA(const StackedJets6& j, FrameState& f) {
    ConvertMcsJetsToFramePosToJerk_CBA(j.Block(0), j.Block(1), j.Block(2), j.Block(3), f);
}
void FromStackedABC(const StackedJets6& j, FrameState& f) {
    ConvertMcsJetsToFramePosToJerk_ABC(j.Block(0), j.Block(1), j.Block(2), j.Block(3), f);
}

// Both kernels must belong to the same sequence, or the angles would be read back in another order
// than they were extracted. kCBA shares the final assignment, so the pointers are set for an
// unlisted value too.
void ProjectionKernels(McsProjectionSequence s, ToJetsFn& to, ToFrameFn& from) {
    switch (s) {
        case McsProjectionSequence::kBAC:
            to = ConvertFrameToMcsJets_BAC, from = ConvertMcsJetsToFramePosToJerk_BAC;
            return;
        case McsProjectionSequence::kABC:
            to = ConvertFrameToMcsJets_ABC, from = FromStackedABC;
            return;
        case McsProjectionSequence::kBCA:
            to = ConvertFrameToMcsJets_BCA, from = ConvertMcsJetsToFramePosToJerk_BCA;
            return;
        case McsProjectionSequence::kCBA:
            break;
    }
    to = ConvertFrameToMcsJets_CBA, from = FromStackedCBA;
}

}  // namespace chart_classes_detail
}  // namespace

void CMcsTableChart::Initialise() { InitChart(traits_.codes, traits_.count); }

HRESULT CMcsTableChart::GetConfigurationFromPositions(const double* positions, McsConfiguration* out) {
    switch (traits_.configuration) {
        case McsConfigurationRule::kHalfFromMagnitude:
            return HalfFlagFromAngleMagnitude(positions, out);
        case McsConfigurationRule::kHalfFromNegative:
            return HalfFlagFromNegativeAngle(positions, out);
        case McsConfigurationRule::kHalfFromPositive:
            return HalfFlagFromPositiveAngle(positions, out);
        case McsConfigurationRule::kDefault:
            break;
    }
    return S_OK_;
}

// The default rule returns before the null test, so null jets are accepted there. The local array
// limits traits_.count to six.
HRESULT CMcsTableChart::GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) {
    if (traits_.configuration == McsConfigurationRule::kDefault) return S_OK_;
    if (!jets) return S_NOTHING_DONE;
    double positions[6] = {};
    for (uint32_t i = 0; i < traits_.count; ++i) positions[i] = jets[i].pos;
    return GetConfigurationFromPositions(positions, out);
}

HRESULT CMcsTableChart::SelectPositionsNearReference(const double* reference, double* positions) {
    return chart_classes_detail::Select(traits_, reference, positions);
}

HRESULT CMcsTableChart::SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) {
    return chart_classes_detail::Select(traits_, reference, jets);
}

// The record names the one twist component a coordinate drives: an entry of 3 gives {0, 0, 0, 1,
// 0, 0}. The range test comes first so that twist is not read with an index of 6 or more.
HRESULT CMcsTableChart::GetDofUnitTwist(uint32_t index, const void*, double* out) const {
    if (index >= 6 || traits_.twist[index] == kNoTwist) return kHrMcsIndexWithoutMeaning;
    if (!out) return kHrMcsNullPointer;
    for (int k = 0; k < 6; ++k) out[k] = k == traits_.twist[index] ? 1.0 : 0.0;
    return S_OK_;
}

// Changes the state in place. The stack holds six coordinates for each of four orders, with
// coordinate i of order k at 6 * k + i.
HRESULT CMcsTableChart::ProjectFrameState(FrameState* state) {
    if (traits_.projection == McsProjectionRule::kUnchanged) return S_OK_;
    if (!state) return kHrMcsNullPointer;
    chart_classes_detail::ToJetsFn to;
    chart_classes_detail::ToFrameFn from;
    chart_classes_detail::ProjectionKernels(traits_.projectionSequence, to, from);
    StackedJets6 jets;
    to(*state, jets);
    if (traits_.projection == McsProjectionRule::kCxRule) {
        // Positions 0 and 1 survive and give the angle, pi / 4 for (1, 1). It is stored after the
        // loop, which clears index 3 along with all derivatives.
        const double heading = std::atan2(jets.v[1], jets.v[0]);
        for (int i = 2; i < 24; ++i) jets.v[i] = 0.0;
        jets.v[3] = heading;
    } else {
        // A clear bit in keepMask zeroes that coordinate at all four orders; for i = 2 these are
        // entries 2, 8, 14 and 20.
        for (int i = 0; i < 6; ++i)
            if (!((traits_.keepMask >> i) & 1))
                for (int k = 0; k < 4; ++k) jets.v[6 * k + i] = 0.0;
    }
    from(jets, *state);
    return S_OK_;
}

// Takes degrees and stores radians, 90 becoming about 1.5708, in coordinates 3 to 5. Both cache
// sets and the reference descriptors get the same positions so that they agree; derivatives stay
// as they were.
void CMcsTableChart::SetPresetAngles(const double* a, const double* b, const double* c) {
    if (!SixCoordinates() || !a || !b || !c) return;
    const double angles[3] = {*a * chart_classes_detail::kDegreesToRadians, *b * chart_classes_detail::kDegreesToRadians,
                              *c * chart_classes_detail::kDegreesToRadians};
    McsJetCache* cache = JetCache();
    McsChartReference* reference = Reference();
    for (int i = 0; i < 3; ++i) {
        cache->sets[0][3 + i].pos = angles[i];
        cache->sets[1][3 + i].pos = angles[i];
        reference->descriptors[3 + i]->reference.pos = angles[i];
    }
    reference->valid = 1;
}

HRESULT CMcsTableChart::SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config) {
    return chart_classes_detail::SplitPositions(traits_, in, out, config);
}

// Positions pass through local arrays, so in and out may be the same array.
HRESULT CMcsTableChart::SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config) {
    if (!in || !out || !config || traits_.split == McsSplitRule::kNotSupported) return S_NOTHING_DONE;
    double p[6] = {}, q[6] = {};
    for (uint32_t i = 0; i < traits_.count; ++i) p[i] = in[i].pos;
    const HRESULT hr = chart_classes_detail::SplitPositions(traits_, p, q, config);
    // Only the positions: the caller's derivatives in the output stay.
    for (uint32_t i = 0; i < traits_.count; ++i) out[i].pos = q[i];
    return hr;
}

// Rebuilds unwrapped angles from the turn counts: 0.5 with 2 turns becomes 0.5 + 4 * pi, about
// 13.07. Linear coordinates are copied whatever their turns entry says, and half is not read.
HRESULT CMcsTableChart::ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out) {
    if (!in || !out || !config || traits_.split == McsSplitRule::kNotSupported) return S_NOTHING_DONE;
    for (uint32_t i = 0; i < traits_.count; ++i)
        out[i] = IsLinearDofCode(traits_.codes[i]) ? in[i] : in[i] + chart_classes_detail::kTwoPi * config->turns[i];
    return S_OK_;
}

// Whole turns are a constant offset, so derivatives are unaffected and are not copied; a caller
// wanting them in out must put them there.
HRESULT CMcsTableChart::ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out) {
    if (!in || !out || !config || traits_.split == McsSplitRule::kNotSupported) return S_NOTHING_DONE;
    for (uint32_t i = 0; i < traits_.count; ++i)
        out[i].pos = IsLinearDofCode(traits_.codes[i]) ? in[i].pos
                                                       : in[i].pos + chart_classes_detail::kTwoPi * config->turns[i];
    return S_OK_;
}

HRESULT CMcsTableChart::WrapPositionsToReference(double* positions) {
    // The six-coordinate charts check the solution first; until that is
    // built they leave the values alone.
    if (SixCoordinates()) return S_OK_;
    return CMcsChart::WrapPositionsToReference(positions);
}

HRESULT CMcsTableChart::WrapJetsToReference(CoordinateJet* jets) {
    if (SixCoordinates()) return S_OK_;
    return CMcsChart::WrapJetsToReference(jets);
}
