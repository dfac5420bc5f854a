// The generic chart (type 1793): a coordinate set assembled at run time from
// blocks, the coordinate layout of the motion states. It keeps a planar view
// (to FrameState2D) and a spatial view (to FrameState, which also gives its
// codes and count) of the same coordinates.
//
// It answers its type, codes and count, three completeness flags and the two
// split-form frame conversions; every other slot of the main interface and
// of the adapters returns 0 and writes nothing.
#pragma once

#include "charts/base/mcs_chart.h"
#include "charts/generic/coordinate_components.h"

class CMcsGenericChart;

namespace generic_chart_adapters {
// Every slot answers 0 and writes nothing, except the split conversion of
// the 2D and 3D frame adapters and the completeness flags.
template <class Interface, int Target>
class Adapter final : public McsQuietAdapter<Interface> {
public:
    using Pose = typename Interface::Pose;
    using Jets = typename Interface::Jets;
    explicit Adapter(CMcsGenericChart* chart) : chart_(chart) {}
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    HRESULT ToTargetSplit(const McsChartRequest* request, const McsSplitJets* split, const McsConfiguration* options,
                          Jets* out) override;
#ifdef __clang__
    // Slot 6 of only some of the interfaces this template adapts: `override`
    // cannot be written for all of them, so clang's consistency check of the
    // markers is off for this one member.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
    bool DeterminesAllCoordinates();
#ifdef __clang__
#pragma clang diagnostic pop
#endif

private:
    CMcsGenericChart* chart_;
};
}  // namespace generic_chart_adapters

class CMcsGenericChart final : public CMcsChart {
public:
    CMcsGenericChart();
    // The two empty lists (raises 0xE8910102 when memory runs out).
    void MakeLists();

    McsChartType GetChartType() const override { return kMcsChartGeneric; }
    HRESULT GetConfigurationFromPose(const Frame3x4*, McsConfiguration*) override { return S_OK_; }
    RtVector<uint16_t>* GetDofCodes(RtVector<uint16_t>* out) const override;
    uint32_t GetDofCode(uint32_t index) const override;
    uint32_t GetDofCount() const override;
    HRESULT FindDofIndex(uint16_t, uint32_t*) const override { return S_OK_; }
    HRESULT GetDofUnitTwist(uint32_t, const void*, double*) const override { return S_OK_; }
    HRESULT ConvertPositionUnits(double*, bool) const override { return S_OK_; }
    HRESULT ConvertJetUnits(CoordinateJet*, bool) const override { return S_OK_; }
    HRESULT ProjectPose(Frame3x4*) override { return S_OK_; }
    HRESULT GetLinearComponent(uint32_t, const double*, double*) const override { return S_OK_; }

    IMcsPoint2DAdapter* Point2DAdapter() override { return &point2D_; }
    IMcsPointAdapter* PointAdapter() override { return &point_; }
    IMcsRotation2DAdapter* Rotation2DAdapter() override { return &rotation2D_; }
    IMcsRotationAdapter* RotationAdapter() override { return &rotation_; }
    IMcsFrame2DAdapter* Frame2DAdapter() override { return &frame2D_; }
    IMcsFrameAdapter* FrameAdapter() override { return &frame_; }
    IMcsPose2DComposedAdapter* Pose2DComposedAdapter() override { return &pose2DComposed_; }
    IMcsPoseComposedAdapter* PoseComposedAdapter() override { return &poseComposed_; }
    bool Point2DDeterminesAllCoordinates() const override { return point2DComplete; }
    bool PointDeterminesAllCoordinates() const override { return pointComplete; }
    bool Frame2DDeterminesAllCoordinates() const override { return frame2DComplete; }

    CoordinateComponentList& Planar() { return *planar_; }
    CoordinateComponentList& Spatial() { return *spatial_; }
    const CoordinateComponentList& Planar() const { return *planar_; }
    const CoordinateComponentList& Spatial() const { return *spatial_; }

    // Whether a target determines every coordinate; cleared by blocks it
    // cannot represent.
    uint8_t point2DComplete = 1;
    uint8_t pointComplete = 1;
    uint8_t frame2DComplete = 1;

private:
    generic_chart_adapters::Adapter<IMcsPoint2DAdapter, 0> point2D_;
    generic_chart_adapters::Adapter<IMcsPointAdapter, 1> point_;
    generic_chart_adapters::Adapter<IMcsRotation2DAdapter, 2> rotation2D_;
    generic_chart_adapters::Adapter<IMcsRotationAdapter, 3> rotation_;
    generic_chart_adapters::Adapter<IMcsFrame2DAdapter, 4> frame2D_;
    generic_chart_adapters::Adapter<IMcsFrameAdapter, 5> frame_;
    generic_chart_adapters::Adapter<IMcsPose2DComposedAdapter, 6> pose2DComposed_;
    generic_chart_adapters::Adapter<IMcsPoseComposedAdapter, 7> poseComposed_;
    RtSharedPtr<CoordinateComponentList> planar_;
    RtSharedPtr<CoordinateComponentList> spatial_;
};

// A new, empty generic chart: count 0, no codes, all flags set.
RtSharedPtr<CMcsGenericChart> MakeCoordinateLayout();
// A position block: planar XY and an opaque (1, 1), spatial XYZ; clears the
// 2D point and 2D frame flags. Returns the chart.
CMcsGenericChart& AddScalarCoordinate(CMcsGenericChart& chart);
// A rotation block: planar opaque (3, 9), spatial rotation; clears all flags.
CMcsGenericChart& AddRotationCoordinate(CMcsGenericChart& chart);
// An X-Y pair: planar XY, spatial XY; the flags stay.
CMcsGenericChart& AddXYCoordinates(CMcsGenericChart& chart);
// The ToTargetSplit bodies of the 2D and 3D frame adapters; always 0.
HRESULT GenericChartToFrameState2D(const CMcsGenericChart& chart, const McsChartRequest* request,
                                   const McsSplitJets* input, FrameState2D* out);
HRESULT GenericChartToFrameState(const CMcsGenericChart& chart, const McsChartRequest* request,
                                 const McsSplitJets* input, FrameState* out);
