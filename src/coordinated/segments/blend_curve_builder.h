// The builder of a planar blend curve: the still-open part of the problem
// between the pieces built from the start and those built from the end, the
// primitives that add a piece at either side and move that side's state
// along it, and the solvers that close the problem. The heading along the
// curve is handled as a motion over arc length: heading = velocity,
// curvature = acceleration, sharpness (curvature change per length) = jerk.
#pragma once

#include <cstdint>

#include "coordinated/segments/blend_curve.h"
#include "coordinated/segments/blend_geometry.h"

class BlendCurveBuilder : public BlendProblem {
public:
    // solve: run the two-sided solve on the problem right away.
    BlendCurveBuilder(const BlendProblem& problem, double curvatureLimit, double sharpness, bool solve);
    BlendCurveBuilder(const BlendCurveBuilder&) = delete;
    BlendCurveBuilder& operator=(const BlendCurveBuilder&) = delete;

    const BlendProblem& Problem() const { return *this; }

    // Start side: a piece after those built from the start.
    void AppendLine(double length);
    void AppendLineTo(const Vec2& point);
    void AppendArc(double length);
    void AppendClothoid(double sharpness, double length);
    bool AppendCurvatureProfile(double headingChange, double sharpness, double curvatureLimit, bool single,
                                bool dropLast);
    // End side: a piece before those built from the end.
    void PrependLine(double length);
    void PrependArc(double length);
    void PrependClothoid(double sharpness, double length);
    bool PrependCurvatureProfile(double headingChange, double sharpness, double curvatureLimit, bool single,
                                 bool dropLast);
    void SetEndCurvature(double curvature, double sharpness);
    // Both sides.
    void BalanceCornerDistances(bool keepEnd, bool keepStart);
    void ConnectToEnd();
    void Reverse();
    void AppendResult(const PlanarBlendCurve& other);
    void MergeBuilder(const BlendCurveBuilder& other);

    // The construction (driver).
    void Build();

    // Two-sided solve.
    void SolveTwoSided();
    bool TryTurnAngles(double& a, double& b);
    bool TurnBothEnds(double a, double b);
    bool FindMiddleConnection(Vec2& Q0, Vec2& Q1);
    bool StartCircleTangentPoint(Vec2& Q0, Vec2& Q1);
    bool OuterTangentOfCircles(Vec2& Q0, Vec2& Q1);
    bool CrossTangentWithTransitions(Vec2& Q0, Vec2& Q1);
    void ConnectSameTurn(const Vec2& chord);
    void ConnectOppositeTurn();
    void CloseWithHalfTurns(double turn);

    // Sub-solvers.
    void SolveClothoidToEnd();
    void ClothoidToEndBracket(double& sharpness1, double& sharpness2, double& lo, double& hi);
    bool BisectResidual(double a, double b, double& root, double rel, double abs, double residualTolerance);
    void SolveBiarc();
    bool BiarcNormals(Vec2& N0, Vec2& N1) const;
    void PlanBiarcTurn(double turn, double chordLength, double& curvature);
    void FallbackBiarcSharpness(double turn, double c);
    void SolveCurvature(double curvature, double chordLength, int depth);
    bool CurvatureSolveNeedsRetry(BlendCurveBuilder& trial);

    // Driver steps.
    bool IsStraightConnection() const;
    bool IsCornerCase();
    void BuildCornerBlend();
    double SharpnessFromCorner();
    void BuildGeneralBlend();
    void TrySolve(double curvature = -1);
    void RunClothoidToEndSolver(double sharpness);
    void RunBiarcSolver(double sharpness);
    void RunCurvatureSolver(double curvature, double sharpness);
    // curvatureLimit = max(limit, |k|), then the sharpness at which a clothoid
    // from 0 to the limit turns the heading by pi/10.
    void RaiseLimit(double curvature);

    PlanarBlendCurve curve;
    uint64_t tailCount = 0;
    BlendGeometry geometry{*this};
    double curvatureLimit = 0;
    double sharpness = 0;

private:
    void Insert(const RtSharedPtr<ISegment>& segment, double length, bool reversed, bool fromEnd);
    void RecomputeK0();
    void JumpCurvature(const Vec2& T, Vec2& A, double& k, double to);
    // The clothoid of the bracket in ClothoidToEndBracket, read by the residual.
    Clothoid2D bracketClothoid_;
    double bracketSharpness_ = 0;
    double bracketSign_ = 1;
};

// The circle tangent to direction d at B through A: radius, centre and the
// sweep from B to A; false when A lies on the tangent line or rounding
// leaves no circle.
bool TangentArcThrough(const Vec2& B, const Vec2& d, const Vec2& A, double& rho, Vec2& centre, double& sweep);

// Deep copy of the piece list (shared pieces), flags and length.
PlanarBlendCurve CopyCurve(const PlanarBlendCurve& curve);

// Zero where the osculating circle at arc length s of K is centred on the
// perpendicular bisector of P0 P1.
double ClothoidCentreResidual(const Clothoid2D& K, const Vec2& P0, const Vec2& P1, double k0, double s,
                              double sharpness1, double sign);

// Whether trial's corner distances split 20 % to 80 % (the end's share).
bool CornerSplitAccepted(double startDistance, double endDistance);
