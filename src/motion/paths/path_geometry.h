// The interface of every geometric path (a curve over t in [0, 1] in the
// coordinates of a state descriptor, with a linear and a path length), and
// the evaluations built on it: into a motion state at a parameter, or at a
// length with derivatives re-scaled to unit speed, the radius of curvature
// and the coordinate counts of a path.
#pragma once

#include <cstdint>

#include "motion/states/motion_state.h"
#include "motion/states/position_set.h"

class IPathGeometry {
public:
    virtual ~IPathGeometry() = default;
    // Coordinates and their derivatives with respect to t; null arrays are not wanted.
    virtual void Evaluate(double t, double* position, double* velocity, double* acceleration, double* jerk) = 0;
    virtual double GetLinearLength() = 0;
    virtual double GetPathLength() = 0;
    virtual double LinearToPathLength(double s) = 0;
    virtual double PathToLinearLength(double s) = 0;
    // 1: the path length is measured with metric 2 of SquaredSpeedNorm; 0: metric 0.
    virtual int GetLengthMetricKind() = 0;
    virtual bool IsValid() = 0;
    virtual int GetPathKind() = 0;
    virtual void ParameterAtLinearLength(HRESULT& result, double s, double& t) = 0;
    virtual void ParameterAtPathLength(HRESULT& result, double s, double& t) = 0;
    virtual void LinearLengthAtParameter(HRESULT& result, double t, double& s) = 0;
    virtual void PathLengthAtParameter(HRESULT& result, double t, double& s) = 0;
    virtual StateDescriptor GetStateDescriptor(double t) = 0;
    virtual bool HasUniformDescriptor() = 0;
    virtual bool CanFillPositionSet() = 0;
    virtual void FillPositionSet(HRESULT& result, double t, PositionSet& set) = 0;
    // The path lengths where the pieces of a path made of pieces join,
    // ascending inside (0, path length): the curvature may jump there, so a
    // sampling of the path's limits must not step over a piece. A path of
    // one piece has none.
    virtual uint64_t GetJointCount() { return 0; }
    virtual double GetJointPathLength(uint64_t index) {
        (void)index;
        return 0.0;
    }
};

// A metric on n-vectors by its coefficients g(i, j); the context is handed
// to Coefficient unchanged.
class IVectorMetric {
public:
    virtual ~IVectorMetric() = default;
    virtual uint32_t GetDimension() const = 0;
    virtual int Reserved2() const = 0;
    virtual double QuadraticForm(const double* x, const void* context) const;
    virtual double BilinearForm(const double* x, const double* y, const void* context) const;
    virtual void Reserved5(double* a, double* b) const = 0;
    virtual double Coefficient(uint32_t i, uint32_t j, const void* context) const = 0;
};

class EuclideanMetric final : public IVectorMetric {
public:
    explicit EuclideanMetric(uint32_t n) : n_(n) {}
    uint32_t GetDimension() const override { return n_; }
    int Reserved2() const override { return 0; }
    double QuadraticForm(const double* x, const void* context) const override;
    double BilinearForm(const double* x, const double* y, const void* context) const override;
    void Reserved5(double* a, double* b) const override;
    double Coefficient(uint32_t i, uint32_t j, const void*) const override { return i == j ? 1.0 : 0.0; }

private:
    uint32_t n_;
};

// Descriptor at t, the coordinates and their derivatives up to order, then
// the frame (UpdateFrameStateFromCoordinates's code is the result).
void EvaluatePathIntoMotionState(IPathGeometry& path, HRESULT& result, double t, CMotionState& state, int order);
// The same with the path's descriptor at t already at hand.
void EvaluatePathWithDescriptor(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                CMotionState& state, int order);
// The state at length s with derivatives with respect to length: the linear
// length with metric 0, the path length with the path's own metric.
void EvaluateAtLinearLength(IPathGeometry& path, HRESULT& result, double s, CMotionState& state, int order);
void EvaluateAtPathLength(IPathGeometry& path, HRESULT& result, double s, CMotionState& state, int order);
// EvaluateAtPathLength where the caller has found the parameter t of the
// length and the path's descriptor there: the same state without looking
// them up again.
void EvaluateAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                     CMotionState& state, int order);
// What that scaling to the path length last made of a state at order 3
// on metric 0 whose frame turns at no rate and whose origin and rates are
// finite: the origin's derivatives and the factors then read of the pose
// only the signs of its translation (a product with a +0 rate is a zero of
// that sign), so a state whose rates, coordinates' derivatives and those
// signs are the last one's to the bit (along a line) is scaled the same.
// What both memos below keep: a sample's coordinate rates in (velocity,
// acceleration, jerk), what their route made of them out, keyed by the
// rates' count and the signs of the finite position.
struct CoordinateRatesMemo {
    static constexpr uint32_t kCapacity = 12;
    bool valid = false;
    uint32_t count = 0;
    uint64_t signs = 0;
    double in[3][kCapacity];
    double out[3][kCapacity];
    // Kept, with n rates and these signs, and `rates` (three rows of n) the
    // kept ones to the bit.
    bool Holds(const double* const* rates, uint64_t n, uint64_t keySigns) const;
};
struct PathLengthScaleMemo : CoordinateRatesMemo {
    Twist twistIn[3];
    Twist twistOut[3];
    // On a chart whose frame is its coordinates laid into x, y and z
    // (ConvertsAsTranslation) the rates are those of the coordinates and the
    // rotation rests: the layout and that rotation, so that such a state is
    // answered before its frame is converted.
    const void* layout = nullptr;
    RotationMatrix rotation;
};
// EvaluateAtPathLengthOfParameter, the scaling answered from the memo where
// it applies, else worked out (and kept where it may be answered again).
void EvaluateAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t, const StateDescriptor& descriptor,
                                     CMotionState& state, int order, PathLengthScaleMemo& memo);
// EvaluateAtPathLengthOfParameter at order 3 and metric 0 for a reader of
// the coordinates alone: their values and derivatives to the bit. The frame
// state is left as converted at t (its rates per parameter, not scaled to
// the length), except on a chart that lays its coordinates into x, y and z
// with finite rates (TranslationOriginRates), where it is not converted.
// False (nothing done) at another metric.
bool EvaluateCoordinatesAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t,
                                                const StateDescriptor& descriptor, CMotionState& state);
// What that route last made of a sample on a chart whose frame is its
// coordinates laid into x, y and z (ConvertsAsTranslation): there the
// derivatives along the length follow from the coordinates' rates and the
// signs of a finite position alone, so a sample whose rates and signs are
// the last one's to the bit (a line's) takes the last one's derivatives.
using CoordinateRouteMemo = CoordinateRatesMemo;
// The route, answered from the memo where it applies (the state's frame is
// then not converted); the same coordinates to the bit either way.
bool EvaluateCoordinatesAtPathLengthOfParameter(IPathGeometry& path, HRESULT& result, double t,
                                                const StateDescriptor& descriptor, CMotionState& state,
                                                CoordinateRouteMemo& memo);
// Kind 1: metric 2; kind 2: the path is asked once more (a second 2 gives
// metric 0); any other kind: metric 0.
int MetricOfLengthKind(IPathGeometry& path, int kind);
// The planar frame state at linear length s.
void EvaluatePose2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order);
// What the order-1 poses of a run along a path share on the XYC chart: the
// heading and the angular velocity depend on the angle coordinates and
// their rates alone, so a pose whose angles and rates are the last one's to
// the bit (the orientation standing still along a piece) takes them from
// there instead of from the kernel. One per run, started empty.
struct PlanarPoseRun {
    bool held = false;
    uint64_t key[6] = {};
    double s = 0.0, c = 1.0;
    double wx = 0.0, wy = 0.0, wz = 0.0;
};
// The same bits as the form above, with the run's shared part.
void EvaluatePose2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState2D& pose, int order,
                                  PlanarPoseRun& run);
// Its x and y at order 0, set only on success; on the XYC chart the
// coordinates themselves, which the planar conversion copies.
void EvaluatePoint2DAtLinearLength(IPathGeometry& path, HRESULT& result, double s, Vec2& point);
// The frame of EvaluateAtLinearLength's state (order 0 to 2), set only on
// success; on the XYC chart without the motion state.
void EvaluateFrameAtLinearLength(IPathGeometry& path, HRESULT& result, double s, FrameState& frame, int order);
// The origin's position and its velocity and acceleration per unit length
// at s, as OriginVelAccOfFrameState of that frame at order 2 gives them
// (zeros up to their signs), set only on success; on the XYC chart with
// the orientation standing still without the frame.
void EvaluateOriginJetsAtLinearLength(IPathGeometry& path, HRESULT& result, double s, Vec3& position,
                                      Vec3& velocity, Vec3& acceleration);

// -1 for a missing array, +infinity for straight motion.
double RadiusOfCurvature(const double* velocity, const double* acceleration, uint32_t n);
// RadiusOfCurvature of x and y of velocity and acceleration (n = 2), on
// the values themselves: an array of them would be read back at once from
// values just stored.
double PlanarRadiusOfCurvature(const Vec3& velocity, const Vec3& acceleration);
// Of the frame origin at linear length s; -1 outside [0, L] (with a small
// tolerance beyond L) and when the evaluation fails.
double RadiusOfCurvatureAtLinearLength(IPathGeometry& path, double s);
// Whether RadiusOfCurvatureAtLinearLength evaluates at s (else its -1).
bool IsCurvatureLength(IPathGeometry& path, double s);
// The same for a path of linear length `length`: the check without
// asking the path its length, for a caller that keeps it.
bool IsCurvatureLengthOf(double length, double s);

// From the descriptor at 0: additional axes plus the chart's coordinates
// (position) or velocity-level values (derivative); 0 without chart.
uint32_t GetPositionDimension(IPathGeometry& path);
uint32_t GetDerivativeDimension(IPathGeometry& path);
uint32_t GetAdditionalAxisCount(IPathGeometry& path);
