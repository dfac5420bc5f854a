// Planar shape elements of a track: a curve over u in [0, 1] given by its
// coordinate functions (x, y and, for curved elements, the heading c) and
// placed in the track plane by a Pose2D. Lines and the standard curve; the
// sideways copy of a curve is a sampled element.
#pragma once

#include <cstdint>

#include "charts/base/mcs_chart.h"
#include "kinematics/tracks/curve_functions.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

enum class TrackElementKind : uint8_t { kLine, kStandardCurve, kSampled };

class CTrackElement {
public:
    virtual ~CTrackElement() = default;
    CTrackElement(const CTrackElement&) = delete;
    CTrackElement& operator=(const CTrackElement&) = delete;

    // An index not below the function count is ignored.
    void SetFunction(uint32_t index, const RtSharedPtr<CCurveFunction>& function);
    // No chart for an unknown code.
    void SetChart(uint32_t code);
    // 200-point rule over the order-1 values of functions 0 and 1.
    virtual double Length() const;
    virtual Pose2D& PoseAt(Pose2D& out, const double& u) const;
    // out[i] = function i at (u, order), 0.0 for an empty slot; out holds
    // FunctionCount() doubles.
    void Evaluate(const double& u, int32_t order, double* out) const;
    // A copy displaced by d (dx, dy) in the element's own frame; empty where
    // the element cannot be offset.
    virtual RtSharedPtr<CTrackElement>& MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                                   const double* direction) const = 0;
    virtual TrackElementKind Kind() const = 0;

    const Pose2D& Placement() const { return placement_; }
    void SetPlacement(const Pose2D& placement) { placement_ = placement; }
    uint32_t FunctionCount() const { return count_; }
    const CCurveFunction* Function(uint32_t index) const { return index < count_ ? functions_[index].Get() : nullptr; }
    const CMcsChart* Chart() const { return chart_.Get(); }

protected:
    explicit CTrackElement(uint32_t count);
    // The chart-based pose of lines and sampled elements.
    Pose2D& ChartPoseAt(Pose2D& out, const double& u) const;

    Pose2D placement_{0.0, 1.0, 0.0, 0.0};
    uint32_t count_;
    RtVector<RtSharedPtr<CCurveFunction>> functions_;
    RtSharedPtr<CMcsChart> chart_;
};

class CTrackLine final : public CTrackElement {
public:
    CTrackLine(double x0, double y0, double x1, double y1);
    double Length() const override;
    Pose2D& PoseAt(Pose2D& out, const double& u) const override;
    RtSharedPtr<CTrackElement>& MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                           const double* direction) const override;
    TrackElementKind Kind() const override { return TrackElementKind::kLine; }

private:
    double x0_, y0_, x1_, y1_;
};

class CTrackStandardCurve final : public CTrackElement {
public:
    CTrackStandardCurve();
    // Twice the arc length up to the middle sample.
    double Length() const override;
    // Mirrors the second half onto the first; the heading of the sample at
    // or below the point, not interpolated.
    Pose2D& PoseAt(Pose2D& out, const double& u) const override;
    RtSharedPtr<CTrackElement>& MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                           const double* direction) const override;
    TrackElementKind Kind() const override { return TrackElementKind::kStandardCurve; }

    uint32_t SampleCount() const { return samples_; }
    const RtVector<double>& ArcLength() const { return arcLength_; }
    const RtVector<double>& NormalX() const { return normalX_; }
    const RtVector<double>& NormalY() const { return normalY_; }
    // The pose in the curve's own frame.
    Pose2D LocalPoseAt(double u) const;

private:
    void BuildTables();

    uint32_t samples_ = kStandardCurveSamples;
    RtVector<double> arcLength_;
    RtVector<double> normalX_;
    RtVector<double> normalY_;
};

class CTrackSampledElement final : public CTrackElement {
public:
    CTrackSampledElement();
    // Chord sum over the sample grid of functions 0 and 1.
    double Length() const override;
    Pose2D& PoseAt(Pose2D& out, const double& u) const override;
    RtSharedPtr<CTrackElement>& MakeOffset(RtSharedPtr<CTrackElement>& out, const double& d,
                                           const double* direction) const override;
    TrackElementKind Kind() const override { return TrackElementKind::kSampled; }
};

RtSharedPtr<CTrackElement> MakeStandardCurve();
RtSharedPtr<CTrackElement> MakeTrackLine(double x0, double y0, double x1, double y1);
