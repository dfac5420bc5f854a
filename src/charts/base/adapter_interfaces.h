// The eight adapter interfaces of a chart: one per target, each with the
// same six conversion slots (positions, split and jets forms, to the target
// and back) and, for the 2D point, 3D point and 2D frame, a seventh slot that
// tells whether the target determines every chart coordinate. They are
// served once for every chart by the base class (chart_adapters.cpp).
#pragma once

#include "charts/base/chart_records.h"
#include "runtime/interfaces/result_codes.h"

template <class TargetPose, class TargetJets>
class IMcsTargetAdapter {
public:
    using Pose = TargetPose;
    using Jets = TargetJets;

    virtual HRESULT ToTargetPositions(const McsChartRequest* request, const double* positions,
                                      const McsConfiguration* options, TargetPose* out) = 0;
    virtual HRESULT ToTargetSplit(const McsChartRequest* request, const McsSplitJets* split,
                                  const McsConfiguration* options, TargetJets* out) = 0;
    virtual HRESULT ToTargetJets(const McsChartRequest* request, const CoordinateJet* jets,
                                 const McsConfiguration* options, TargetJets* out) = 0;
    virtual HRESULT FromTargetPositions(const McsChartRequest* request, const TargetPose* in,
                                        const McsConfiguration* options, double* positions) = 0;
    virtual HRESULT FromTargetSplit(const McsChartRequest* request, const TargetJets* in,
                                    const McsConfiguration* options, McsSplitJets* split) = 0;
    virtual HRESULT FromTargetJets(const McsChartRequest* request, const TargetJets* in,
                                   const McsConfiguration* options, CoordinateJet* jets) = 0;

protected:
    ~IMcsTargetAdapter() = default;
};

class IMcsPoint2DAdapter : public IMcsTargetAdapter<Vec2, PositionState2D> {
public:
    virtual bool DeterminesAllCoordinates() = 0;

protected:
    ~IMcsPoint2DAdapter() = default;
};
class IMcsPointAdapter : public IMcsTargetAdapter<Vec3, PositionState> {
public:
    virtual bool DeterminesAllCoordinates() = 0;

protected:
    ~IMcsPointAdapter() = default;
};
class IMcsRotation2DAdapter : public IMcsTargetAdapter<Rotation2D, RotationState2D> {
protected:
    ~IMcsRotation2DAdapter() = default;
};
class IMcsRotationAdapter : public IMcsTargetAdapter<RotationMatrix, RotationState> {
protected:
    ~IMcsRotationAdapter() = default;
};
class IMcsFrame2DAdapter : public IMcsTargetAdapter<Pose2D, FrameState2D> {
public:
    virtual bool DeterminesAllCoordinates() = 0;

protected:
    ~IMcsFrame2DAdapter() = default;
};
class IMcsFrameAdapter : public IMcsTargetAdapter<Frame3x4, FrameState> {
protected:
    ~IMcsFrameAdapter() = default;
};
// 2D frame from the point and the rotation conversions.
class IMcsPose2DComposedAdapter : public IMcsTargetAdapter<Pose2D, FrameState2D> {
protected:
    ~IMcsPose2DComposedAdapter() = default;
};
// 3D frame from the point and the rotation conversions.
class IMcsPoseComposedAdapter : public IMcsTargetAdapter<Frame3x4, FrameState> {
protected:
    ~IMcsPoseComposedAdapter() = default;
};

// Every slot answers 0 and writes nothing: the adapters of charts whose
// coordinates a target does not express (the generic chart's, the
// kinematic adaptor's); such a chart overrides the slots it does serve.
template <class Interface>
class McsQuietAdapter : public Interface {
public:
    using Pose = typename Interface::Pose;
    using Jets = typename Interface::Jets;
    HRESULT ToTargetPositions(const McsChartRequest*, const double*, const McsConfiguration*, Pose*) override {
        return S_OK_;
    }
    HRESULT ToTargetSplit(const McsChartRequest*, const McsSplitJets*, const McsConfiguration*, Jets*) override {
        return S_OK_;
    }
    HRESULT ToTargetJets(const McsChartRequest*, const CoordinateJet*, const McsConfiguration*, Jets*) override {
        return S_OK_;
    }
    HRESULT FromTargetPositions(const McsChartRequest*, const Pose*, const McsConfiguration*, double*) override {
        return S_OK_;
    }
    HRESULT FromTargetSplit(const McsChartRequest*, const Jets*, const McsConfiguration*, McsSplitJets*) override {
        return S_OK_;
    }
    HRESULT FromTargetJets(const McsChartRequest*, const Jets*, const McsConfiguration*, CoordinateJet*) override {
        return S_OK_;
    }
    // The seventh slot of the interfaces that have one.
#ifdef __clang__
    // Slot 6 of only some of the interfaces this template adapts: `override`
    // cannot be written for all of them, so clang's consistency check of the
    // markers is off for this one member.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winconsistent-missing-override"
#endif
    bool DeterminesAllCoordinates() { return false; }
#ifdef __clang__
#pragma clang diagnostic pop
#endif
};
