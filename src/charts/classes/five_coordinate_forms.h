// What the five-coordinate charts of X, Y, Z and two head angles share
// beside their frame conversions: the point forms copy X, Y, Z (X, Y in the
// plane) and the turn operations are the five-coordinate ones (answer 1),
// plus the order and range helpers their conversions use.
#pragma once

#include "charts/base/turn_split.h"
#include "charts/classes/axis_angle_charts.h"
#include "charts/six_dof/six_dof_bodies.h"

inline double& FiveAxisOrder(CoordinateJet& j, int k) {
    return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk));
}
inline double FiveAxisOrder(const CoordinateJet& j, int k) {
    return k == 0 ? j.pos : (k == 1 ? j.vel : (k == 2 ? j.acc : j.jerk));
}
// The request's lowest and highest order; false outside the ten ranges.
inline bool FiveAxisRange(const McsChartRequest* r, int& lo, int& hi) {
    const McsOrderRange range = McsOrderRangeOf(r);
    if (range == kMcsRangeNone) return false;
    lo = kMcsRangeLowest[range];
    hi = kMcsRangeHighest[range];
    return true;
}
// An angle brought into [-pi, pi) (only when it lies outside).
inline double FiveAxisWrapped(double a) {
    (void)SplitAngleTurns(&a);
    return a;
}
// The orders 0 .. n of a jet, zero above.
inline CoordinateJet FiveAxisTruncated(const CoordinateJet& j, int n) {
    CoordinateJet t = {};
    for (int k = 0; k <= n; ++k) FiveAxisOrder(t, k) = FiveAxisOrder(j, k);
    return t;
}

template <class Base>
class McsFiveCoordinateForms : public Base {
public:
    using Base::Base;

    HRESULT ConvertToPointJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                               PositionState* o) override {
        return CoordinatesToPositionStateCopy(this, r, j, c, o);
    }
    HRESULT ConvertToPoint(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec3* o) override {
        return PositionCopy3(this, r, j, c, o);
    }
    HRESULT ConvertToPoint2DJets(McsChartRequest* r, const CoordinateJet* j, const McsConfiguration* c,
                                 PositionState2D* o) override {
        return CoordinatesToPositionState2DCopy(this, r, j, c, o);
    }
    HRESULT ConvertToPoint2D(McsChartRequest* r, const double* j, const McsConfiguration* c, Vec2* o) override {
        return PositionCopy2(this, r, j, c, o);
    }
    HRESULT ConvertFromPointJets(McsChartRequest* r, const PositionState* j, const McsConfiguration* c,
                                 CoordinateJet* o) override {
        return PositionStateToCoordinatesCopy(this, r, j, c, o);
    }
    HRESULT ConvertFromPoint(McsChartRequest* r, const Vec3* j, const McsConfiguration* c, double* o) override {
        return PositionCopy3(this, r, j, c, o);
    }
    HRESULT ConvertFromPoint2DJets(McsChartRequest* r, const PositionState2D* j, const McsConfiguration* c,
                                   CoordinateJet* o) override {
        return PositionState2DToCoordinatesCopy(this, r, j, c, o);
    }
    HRESULT ConvertFromPoint2D(McsChartRequest* r, const Vec2* j, const McsConfiguration* c, double* o) override {
        return PositionCopy2(this, r, j, c, o);
    }
    HRESULT SplitTurnsFromPositions(const double* i, double* o, McsConfiguration* c) override {
        return FiveCoordinateSplitTurns(i, o, c);
    }
    HRESULT SplitTurnsFromJets(const CoordinateJet* i, CoordinateJet* o, McsConfiguration* c) override {
        return FiveCoordinateSplitTurnsJets(i, o, c);
    }
    HRESULT ApplyTurnsToPositions(const double* i, const McsConfiguration* c, double* o) override {
        return FiveCoordinateApplyTurns(i, c, o);
    }
    HRESULT ApplyTurnsToJets(const CoordinateJet* i, const McsConfiguration* c, CoordinateJet* o) override {
        return FiveCoordinateApplyTurnsJets(i, c, o);
    }
};
