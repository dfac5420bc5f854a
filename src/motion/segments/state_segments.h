// Segments between two motion states: the tangent factors that turn time
// derivatives into derivatives over the unit parameter, the orientation
// segment, and the builders that append the segments of a blend or a
// connecting move to a composite path.
#pragma once

#include "math/frames/orientation_hermite.h"
#include "motion/segments/segment.h"
#include "motion/states/motion_state.h"

// What the builders need of a composite path: it receives the segments and
// takes its descriptor from the builder.
class CompositePathSegment : public ISegmentSink {
public:
    virtual void SetDescriptor(HRESULT& result, StateDescriptor&& descriptor) = 0;
    virtual bool IsReady() = 0;
    // The total of the linear-length table; false while there is none.
    virtual bool GetLinearLengthTotal(double& total) = 0;

protected:
    ~CompositePathSegment() = default;
};

// The rotation (9 values by columns) from the start to the end rotation with
// both ends' angular velocities and accelerations; rates 3 values, jerk 0.
class OrientationSegment final : public ISegment {
public:
    explicit OrientationSegment(const OrientationHermite& record) : record_(record) {}
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 3; }
    uint32_t GetPositionDimension() override { return 9; }
    bool IsValid() override { return true; }

private:
    OrientationHermite record_;
};

inline constexpr double kQuinticTangentCap = 2.5;
inline constexpr double kSepticTangentCap = 2.3333333333333335;

// Rescales T0 and T1 so that 1 gives a tangent as long as the distance of the
// two states: the frame origins' distance and speeds, or, for origins within
// 1e-4, the coordinates' distance and metric 2. A state at rest keeps its factor.
void ScaleTangentsToDistance(const CMotionState& start, const CMotionState& end, double& T0, double& T1);
// Then caps each origin tangent |v_o| Tk at cap * Lk where Lk is finite and >= 0.
void ScaleTangentsToDistanceLimited(const CMotionState& start, const CMotionState& end, double& T0, double& T1,
                                    double L0, double L1, double cap = kQuinticTangentCap);
// Velocities times Tk, accelerations times Tk^2 (the jerks stay), frames refreshed.
void ScaleStateDerivatives(CMotionState& start, CMotionState& end, double T0, double T1, double L0, double L1);

// One quintic (septic) over every coordinate. Negative factors, different
// descriptors or vectors shorter than the velocity count: 0x9811819C with the
// composite unchanged.
HRESULT BuildQuinticSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                            const CMotionState& end, double T0, double T1, double L0, double L1);
HRESULT BuildSepticSegment(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                           const CMotionState& end, double T0, double T1, double L0, double L1);
// A quintic of the frame origin, the orientation, and a quintic of the k
// additional axes when k > 0, under the generic pose descriptor of k axes.
// A failure after the first segment leaves the ones appended so far.
HRESULT BuildCartesianQuinticSegments(HRESULT& result, CompositePathSegment& composite, const CMotionState& start,
                                      const CMotionState& end, double T0, double T1, double L0, double L1);
