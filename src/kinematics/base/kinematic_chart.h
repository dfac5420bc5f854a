// The group's chart over a transformation's own coordinates: a chart of
// type 1794 whose coordinates are the DOF side (mode 0) or the ACS side
// (mode 1) of one core, and whose frame adapter is that side's forward and
// inverse pipeline. It holds the core alive and no evaluation state: every
// conversion takes a context of the core's pool for its duration.
//
// Slots 0 to 4 go to the side's slots 0 to 4, slot 5 gives the core's
// coupling stage in the ACS mode (none otherwise), the codes
// are 2 for every coordinate, and everything else of the main interface and
// of the seven other adapters answers 0 (or false) and writes nothing, as
// for the generic chart. Another mode forwards nothing and answers 0.
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/trafo_core_base.h"
#include "runtime/containers/rt_shared_ptr.h"

#include <cstdint>

inline constexpr int32_t kKinematicChartDofMode = 0;
inline constexpr int32_t kKinematicChartAcsMode = 1;
inline constexpr uint16_t kKinematicChartDofCode = 2;

class CKinematicChart;

namespace kinematic_chart_adapters {
// The frame mapping: the side's pipeline with the chart's count of
// coordinates (at most 16) in fixed buffers.
class FrameMapping final : public IMcsFrameAdapter {
public:
    explicit FrameMapping(CKinematicChart* chart) : chart_(chart) {}
    FrameMapping(const FrameMapping&) = delete;
    FrameMapping& operator=(const FrameMapping&) = delete;

    HRESULT ToTargetPositions(const McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              Frame3x4* out) override;
    HRESULT ToTargetSplit(const McsChartRequest* request, const McsSplitJets* arrays, const McsConfiguration* options,
                          FrameState* out) override;
    HRESULT ToTargetJets(const McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                         FrameState* out) override;
    HRESULT FromTargetPositions(const McsChartRequest* request, const Frame3x4* pose, const McsConfiguration* options,
                                double* positions) override;
    HRESULT FromTargetSplit(const McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                            McsSplitJets* arrays) override;
    HRESULT FromTargetJets(const McsChartRequest* request, const FrameState* in, const McsConfiguration* options,
                           CoordinateJet* jets) override;

private:
    CKinematicChart* chart_;
};

// The core's stage beside the ACS side, on the chart's count of coordinates.
class CouplingStage final : public IMcsCouplingStage {
public:
    explicit CouplingStage(CKinematicChart* chart) : chart_(chart) {}
    CouplingStage(const CouplingStage&) = delete;
    CouplingStage& operator=(const CouplingStage&) = delete;

    HRESULT ConvertJets(const McsChartRequest* request, const CoordinateJet* jets, double* values) override;

private:
    CKinematicChart* chart_;
};
}  // namespace kinematic_chart_adapters

class CKinematicChart final : public CMcsChart {
public:
    CKinematicChart(RtSharedPtr<CTrafoCoreBase> access, int32_t mode);

    // ---- slots 0 to 5: the side's ----
    HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out) override;
    HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out) override;
    HRESULT GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) override;
    HRESULT SelectPositionsNearReference(const double* reference, double* positions) override;
    HRESULT SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) override;
    // 5: in the ACS mode the core's coupling stage, when it has one.
    IMcsCouplingStage* GetCouplingStage() override;

    // ---- 7 to 11 ----
    McsChartType GetChartType() const override { return kMcsChartKinematic; }
    RtVector<uint16_t>* GetDofCodes(RtVector<uint16_t>* out) const override;
    uint32_t GetDofCode(uint32_t) const override { return kKinematicChartDofCode; }
    // The side's count (0 in another mode).
    uint32_t GetDofCount() const override;
    // Never found: index 0xFFFFFFFF, result 0.
    HRESULT FindDofIndex(uint16_t code, uint32_t* index) const override;

    // ---- 12 to 57: 0, nothing written ----
    HRESULT GetDofUnitTwist(uint32_t, const void*, double*) const override { return S_OK_; }
    HRESULT ConvertPositionUnits(double*, bool) const override { return S_OK_; }
    HRESULT ConvertJetUnits(CoordinateJet*, bool) const override { return S_OK_; }
    HRESULT ProjectPose(Frame3x4*) override { return S_OK_; }
    HRESULT ProjectFrameState(FrameState*) override { return S_OK_; }
    HRESULT GetLinearComponent(uint32_t, const double*, double*) const override { return S_OK_; }
    HRESULT WrapPositionsToReference(double*) override { return S_OK_; }
    HRESULT WrapJetsToReference(CoordinateJet*) override { return S_OK_; }

    IMcsPoint2DAdapter* Point2DAdapter() override { return &point2D_; }
    IMcsPointAdapter* PointAdapter() override { return &point_; }
    IMcsRotation2DAdapter* Rotation2DAdapter() override { return &rotation2D_; }
    IMcsRotationAdapter* RotationAdapter() override { return &rotation_; }
    IMcsFrame2DAdapter* Frame2DAdapter() override { return &frame2D_; }
    IMcsFrameAdapter* FrameAdapter() override { return &frame_; }
    IMcsPose2DComposedAdapter* Pose2DComposedAdapter() override { return &pose2DComposed_; }
    IMcsPoseComposedAdapter* PoseComposedAdapter() override { return &poseComposed_; }

    int32_t mode() const { return mode_; }
    const RtSharedPtr<CTrafoCoreBase>& access() const { return access_; }
    // The side of the mode and the mapping beside it; null in another mode.
    ITrafoSide* Side() const;
    IKinFrameMapping* Mapping() const;

private:
    McsQuietAdapter<IMcsPoint2DAdapter> point2D_;
    McsQuietAdapter<IMcsPointAdapter> point_;
    McsQuietAdapter<IMcsRotation2DAdapter> rotation2D_;
    McsQuietAdapter<IMcsRotationAdapter> rotation_;
    McsQuietAdapter<IMcsFrame2DAdapter> frame2D_;
    kinematic_chart_adapters::FrameMapping frame_;
    kinematic_chart_adapters::CouplingStage couplingStage_;
    McsQuietAdapter<IMcsPose2DComposedAdapter> pose2DComposed_;
    McsQuietAdapter<IMcsPoseComposedAdapter> poseComposed_;
    RtSharedPtr<CTrafoCoreBase> access_;
    int32_t mode_;
};

// The adaptor over the handle (taken over) in the mode; an empty handle
// gives an empty result. Raises 0xE8910102 when the adaptor or its count
// block cannot be allocated (the adaptor is destroyed first).
RtSharedPtr<CKinematicChart> ConstructKinematicChart(RtSharedPtr<CTrafoCoreBase>&& access, int32_t mode);
RtSharedPtr<CKinematicChart> MakeKinematicChartDof(RtSharedPtr<CTrafoCoreBase>&& access);
RtSharedPtr<CKinematicChart> MakeKinematicChartAcs(RtSharedPtr<CTrafoCoreBase>&& access);
