// The kernels of each of the twelve angle sequences in one record, so that a
// six-coordinate chart (and every chart that borrows its bodies) picks its
// sequence once and dispatches on the order range by index.
#pragma once

#include <cstdint>

#include "charts/base/chart_records.h"

// The ten order ranges a conversion knows, by (highest, lowest) order.
enum McsOrderRange : int8_t {
    kMcsRangeNone = -1,
    kMcsRangePos,
    kMcsRangeVel,
    kMcsRangeAcc,
    kMcsRangeJerk,
    kMcsRangePosVel,
    kMcsRangeVelAcc,
    kMcsRangeAccJerk,
    kMcsRangePosToAcc,
    kMcsRangeVelToJerk,
    kMcsRangePosToJerk,
};
inline constexpr int kMcsRangeCount = 10;
inline constexpr int kMcsRangeLowest[kMcsRangeCount] = {0, 1, 2, 3, 0, 1, 2, 0, 1, 0};
inline constexpr int kMcsRangeHighest[kMcsRangeCount] = {0, 1, 2, 3, 1, 2, 3, 2, 3, 3};

// The range of a request's order flags (a gap counts as set); kMcsRangeNone
// for a null request or no flag.
McsOrderRange McsOrderRangeOf(const McsChartRequest* request);

using McsEulerToRotationFn = void (*)(const double*, const double*, const double*, const double*, RotationState&);
using McsStackedToFrameFn = void (*)(const StackedJets6&, FrameState&);

struct McsSixDofSequence {
    const char* name;          // letters in rotation order, "CBA"
    uint8_t axes[3];           // 0 x, 1 y, 2 z of places 1, 2, 3
    bool proper;
    void (*anglesPos)(const RotationState&, double*);
    void (*anglesPosVel)(const RotationState&, double*, double*);
    void (*anglesPosVelAcc)(const RotationState&, double*, double*, double*);
    void (*anglesPosToJerk)(const RotationState&, double*, double*, double*, double*);
    void (*frameToJets)(const FrameState&, StackedJets6&);
    // By range; the position entry may be null (the composition is used).
    McsEulerToRotationFn toRotation[kMcsRangeCount];
    // Bit r: the kernel of range r writes its vectors in canonical order.
    uint16_t canonicalMask;
    // By range; no entry for the position alone.
    McsStackedToFrameFn toFrame[kMcsRangeCount];
};

// The record of the sequence with these axes (0 x, 1 y, 2 z); null when the
// axes are no Euler sequence.
const McsSixDofSequence* FindMcsSixDofSequence(int first, int middle, int last);

// R = R1(angles[0]) R2(angles[1]) R3(angles[2]).
void ComposeSequenceRotation(const McsSixDofSequence& sequence, const double* angles, RotationMatrix& out);
// The rotation state of the range from angle jets in rotation order (arrays
// above the range may be null), every vector in base coordinates. Ranges
// without the position read R (Acc and AccJerk also w) from the state.
void SequenceRotationState(const McsSixDofSequence& sequence, McsOrderRange range, const double* angles,
                           const double* rates, const double* accelerations, const double* jerks,
                           RotationState& state);
// Angles of a rotation in rotation order (the kernels' principal solution
// with their singular rule).
void SequenceAnglesOfRotation(const McsSixDofSequence& sequence, const RotationMatrix& rotation, double* angles);
