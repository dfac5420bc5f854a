// The planar blend curve: a curvature-continuous planar curve made of line,
// arc, clothoid and quintic pieces, evaluated over the fraction of its length;
// and the constructors of those pieces, each a shared object in one block.
#pragma once

#include <cstdint>

#include "coordinated/segments/planar_arcs.h"
#include "motion/segments/polynomial_segments.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

using LinearSegment2D = LinearSegment<2>;
using QuinticSegment2D = QuinticSegment<2>;

struct BlendPiece {
    RtSharedPtr<ISegment> segment;  // a 2D piece over its own [0, 1]
    double length = 0;
    bool reversed = false;          // traversed from its parameter 1 to 0
    double endFraction = 0;         // length up to this piece's end / total
};

class PlanarBlendCurve final : public ISegment {
public:
    // End fractions from the piece lengths; the curve becomes valid.
    void Finish();

    // x: the fraction of the length (the piece holding it, pieces shorter than
    // 1e-11 of the curve skipped towards a longer neighbour); derivatives by x.
    // Needs at least one piece (callers test IsValid first).
    void Evaluate(double x, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 2; }
    uint32_t GetPositionDimension() override { return 2; }
    bool IsValid() override { return valid; }

    RtVector<BlendPiece> pieces;
    bool valid = false;
    // Built from the end towards the start: x runs from 1 to 0.
    bool reversed = false;
    double totalLength = 0;
};

// The Taylor quintic in u of the circle continuing (P, T, A) for the length L
// (the line P + u L T/|T| for a straight state); coefficients ascending, x
// then y.
void SetupArcQuintic2D(double coefficients[2][6], const Vec2& P, const Vec2& T, const Vec2& A, double L);

// Piece constructors; a failed allocation raises 0xE8910102.
RtSharedPtr<ISegment> MakeClothoidPiece(const Vec2& P, const Vec2& T, const Vec2& A, double sharpness, double length);
RtSharedPtr<ISegment> MakeClothoidPiece(const ClothoidSegment2D& other);
RtSharedPtr<ISegment> MakeLinePiece(const LinearSegment2D& other);
// A missing point stays at the origin.
RtSharedPtr<ISegment> MakeLinePiece(const Vec2* start, const Vec2* end);
RtSharedPtr<ISegment> MakeArcPiece(const ArcSegment2D& other);
RtSharedPtr<ISegment> MakeArcPiece(const Vec2& centre, double radius, double startAngle, double endAngle);
RtSharedPtr<ISegment> MakeQuinticPiece(const Vec2& P0, const Vec2& T0, const Vec2& A0, const Vec2& P1,
                                       const Vec2& T1, const Vec2& A1);
RtSharedPtr<ISegment> MakeArcQuinticPiece(const Vec2& P, const Vec2& T, const Vec2& A, double L);
