// Closed-form intersection of three spheres: the platform point at given
// leg lengths from three anchors, with its time derivatives. Pure, no
// allocation, no iteration.
#pragma once

#include "math/frames/geometry_types.h"
#include "runtime/interfaces/result_codes.h"

inline constexpr HRESULT kHrClosureNotSolvable = Hr(0x98118F7Au);

struct CThreeArmClosure {
    PointJet anchors[3];  // sphere centres, order-major

    // lengths: three jets in anchor order; result: x, y, z jets (coordinate-
    // major). branchUpper picks the root with the larger z. Orders above the
    // operation's are not read; x and y are zero-filled above it, z's higher
    // slots keep the caller's values. On failure nothing is written.
    HRESULT SolvePos(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const;
    HRESULT SolveVel(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const;
    HRESULT SolveAcc(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const;
    HRESULT SolveJerk(const CoordinateJet* lengths, bool branchUpper, CoordinateJet* result) const;
};
static_assert(sizeof(CThreeArmClosure) == 36 * sizeof(double));
