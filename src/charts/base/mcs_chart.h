// CMcsChart, the base of every machine-coordinate chart: its coordinates,
// reference and jet cache, the 58-slot main interface as virtual functions
// in slot order, and the eight adapter interfaces it serves for every chart.
//
// Rotary coordinates are radians and linear ones machine lengths inside a
// chart. Conversions (slots 34 to 57) take (request, input, options,
// output), compute only the orders of the request (from the lowest to the
// highest flag) and return 0 without writing for a target the chart does not
// express, which is what the base does for every conversion. The request is
// the caller's: a conversion from a 3D frame consumes a one-time wrap word. One chart is
// used from one task at a time; nothing here locks, and only creation
// allocates.
#pragma once

#include <cstdint>

#include "charts/base/adapter_interfaces.h"
#include "charts/base/chart_codes.h"
#include "charts/base/chart_reference.h"

struct McsComponentLayout;

class CMcsChart;

// What a chart over an axis space may hold beside it: a stage that turns the
// jets of its coordinates into one value per coordinate (a coupled chain's
// drive forces).
class IMcsCouplingStage {
public:
    // `jets` and `values`: one per coordinate of the chart.
    virtual HRESULT ConvertJets(const McsChartRequest* request, const CoordinateJet* jets, double* values) = 0;

protected:
    ~IMcsCouplingStage() = default;
};

namespace mcs_adapters {
enum Target { kPoint2D, kPoint, kRotation2D, kRotation, kFrame2D, kFrame, kPose2DComposed, kPoseComposed };

// The one implementation of an adapter interface; the rules are in
// chart_adapters.cpp. Its chart is the chart it is a member of.
template <class Interface, Target T>
class Adapter final : public Interface {
public:
    using Pose = typename Interface::Pose;
    using Jets = typename Interface::Jets;

    explicit Adapter(CMcsChart* chart) : chart_(chart) {}
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    HRESULT ToTargetPositions(const McsChartRequest* request, const double* positions, const McsConfiguration* options,
                              Pose* out) override;
    HRESULT ToTargetSplit(const McsChartRequest* request, const McsSplitJets* split, const McsConfiguration* options,
                          Jets* out) override;
    HRESULT ToTargetJets(const McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                         Jets* out) override;
    HRESULT FromTargetPositions(const McsChartRequest* request, const Pose* in, const McsConfiguration* options,
                                double* positions) override;
    HRESULT FromTargetSplit(const McsChartRequest* request, const Jets* in, const McsConfiguration* options,
                            McsSplitJets* split) override;
    HRESULT FromTargetJets(const McsChartRequest* request, const Jets* in, const McsConfiguration* options,
                           CoordinateJet* jets) override;
    // Slot 6 of the 2D point, 3D point and 2D frame adapters.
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

    // The target's jets conversion with the request as given (the split
    // members set its order word first).
    HRESULT ForwardJets(McsChartRequest* request, const CoordinateJet* jets, const McsConfiguration* options,
                        Jets* out);
    HRESULT InverseJets(McsChartRequest* request, const Jets* in, const McsConfiguration* options,
                        CoordinateJet* jets);

private:
    CMcsChart* chart_;
};
}  // namespace mcs_adapters

class CMcsChart {
public:
    CMcsChart(const CMcsChart&) = delete;
    CMcsChart& operator=(const CMcsChart&) = delete;

    // ---- Main interface, slots 0 to 33 ------------------------------------------
    // 0: branch (0, or 1/2 where one pose has two solutions); the base writes
    // the branch, the kind word and the first two turns entries zero.
    virtual HRESULT GetConfigurationFromPose(const Frame3x4* pose, McsConfiguration* out);
    // 1, 2: turns and half flags (or branch) of positions or jets.
    virtual HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out);
    virtual HRESULT GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out);
    // 3, 4: the rotary part replaced by the equivalent solution nearest the reference.
    virtual HRESULT SelectPositionsNearReference(const double* reference, double* positions);
    virtual HRESULT SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets);
    // 5: the coupling stage beside the chart's coordinates; most charts have
    // none (null).
    virtual IMcsCouplingStage* GetCouplingStage();
    // 6: the deleting destructor.
    virtual ~CMcsChart();
    virtual McsChartType GetChartType() const = 0;
    // 8 to 11: the class's coordinate codes.
    virtual RtVector<uint16_t>* GetDofCodes(RtVector<uint16_t>* out) const;
    virtual uint32_t GetDofCode(uint32_t index) const;
    virtual uint32_t GetDofCount() const;
    // 0 and the first index with the code, else 0x98118153 and 0xFFFFFFFF.
    virtual HRESULT FindDofIndex(uint16_t code, uint32_t* index) const;
    // 12: the unit twist (vx, vy, vz, wx, wy, wz) of a coordinate with a fixed
    // axis; the base has none (0x98118147, nothing written).
    virtual HRESULT GetDofUnitTwist(uint32_t index, const void* unused, double* out) const;
    // 13, 14: rotary coordinates times 180/pi (toDegrees) or pi/180.
    virtual HRESULT ConvertPositionUnits(double* positions, bool toDegrees) const;
    virtual HRESULT ConvertJetUnits(CoordinateJet* jets, bool toDegrees) const;
    // 15: the pose restricted to the chart, through slot 16.
    virtual HRESULT ProjectPose(Frame3x4* pose);
    virtual HRESULT ProjectFrameState(FrameState* state);
    // 17: *value for an X, Y or Z coordinate, 0.0 for another; 0x98118147
    // beyond the last coordinate.
    virtual HRESULT GetLinearComponent(uint32_t index, const double* value, double* out) const;
    // 18: the pose's six positions into jet cache set 1.
    virtual void SetPresetFromPose(const Frame3x4* pose);
    // 19: charts with three angles; the base does nothing.
    virtual void SetPresetAngles(const double* a, const double* b, const double* c);
    // 20 to 27: constants per class, read by nothing in the framework.
    virtual bool GetCapabilityFlag0() const;
    virtual bool GetCapabilityFlag1() const;
    virtual bool GetCapabilityFlag2() const;
    virtual bool GetCapabilityFlag3() const;
    virtual bool GetCapabilityFlag4() const;
    virtual bool GetCapabilityFlag5() const;
    virtual bool GetCapabilityFlag6() const;
    virtual bool GetCapabilityFlag7() const;
    // 28 to 31: whole turns out of (and back into) the rotary coordinates.
    virtual HRESULT SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config);
    virtual HRESULT SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config);
    virtual HRESULT ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out);
    virtual HRESULT ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out);
    // 32, 33: the reference wraps (the base: the chart reference's own).
    virtual HRESULT WrapPositionsToReference(double* positions);
    virtual HRESULT WrapJetsToReference(CoordinateJet* jets);

    // ---- Conversions, slots 34 to 57 ----------------------------------------------
    virtual HRESULT ConvertToFrameState(McsChartRequest* request, const CoordinateJet* jets,
                                        const McsConfiguration* options, FrameState* out);
    virtual HRESULT ConvertToPose(McsChartRequest* request, const double* positions,
                                  const McsConfiguration* options, Frame3x4* out);
    virtual HRESULT ConvertToFrameState2D(McsChartRequest* request, const CoordinateJet* jets,
                                          const McsConfiguration* options, FrameState2D* out);
    virtual HRESULT ConvertToPose2D(McsChartRequest* request, const double* positions,
                                    const McsConfiguration* options, Pose2D* out);
    virtual HRESULT ConvertToRotationJets(McsChartRequest* request, const CoordinateJet* jets,
                                          const McsConfiguration* options, RotationState* out);
    virtual HRESULT ConvertToRotation(McsChartRequest* request, const double* positions,
                                      const McsConfiguration* options, RotationMatrix* out);
    virtual HRESULT ConvertToRotation2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                            const McsConfiguration* options, RotationState2D* out);
    virtual HRESULT ConvertToRotation2D(McsChartRequest* request, const double* positions,
                                        const McsConfiguration* options, Rotation2D* out);
    virtual HRESULT ConvertToPointJets(McsChartRequest* request, const CoordinateJet* jets,
                                       const McsConfiguration* options, PositionState* out);
    virtual HRESULT ConvertToPoint(McsChartRequest* request, const double* positions,
                                   const McsConfiguration* options, Vec3* out);
    virtual HRESULT ConvertToPoint2DJets(McsChartRequest* request, const CoordinateJet* jets,
                                         const McsConfiguration* options, PositionState2D* out);
    virtual HRESULT ConvertToPoint2D(McsChartRequest* request, const double* positions,
                                     const McsConfiguration* options, Vec2* out);
    virtual HRESULT ConvertFromFrameState(McsChartRequest* request, const FrameState* in,
                                          const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromPose(McsChartRequest* request, const Frame3x4* in,
                                    const McsConfiguration* options, double* out);
    virtual HRESULT ConvertFromFrameState2D(McsChartRequest* request, const FrameState2D* in,
                                            const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromPose2D(McsChartRequest* request, const Pose2D* in,
                                      const McsConfiguration* options, double* out);
    virtual HRESULT ConvertFromRotationJets(McsChartRequest* request, const RotationState* in,
                                            const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromRotation(McsChartRequest* request, const RotationMatrix* in,
                                        const McsConfiguration* options, double* out);
    virtual HRESULT ConvertFromRotation2DJets(McsChartRequest* request, const RotationState2D* in,
                                              const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromRotation2D(McsChartRequest* request, const Rotation2D* in,
                                          const McsConfiguration* options, double* out);
    virtual HRESULT ConvertFromPointJets(McsChartRequest* request, const PositionState* in,
                                         const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromPoint(McsChartRequest* request, const Vec3* in,
                                     const McsConfiguration* options, double* out);
    virtual HRESULT ConvertFromPoint2DJets(McsChartRequest* request, const PositionState2D* in,
                                           const McsConfiguration* options, CoordinateJet* out);
    virtual HRESULT ConvertFromPoint2D(McsChartRequest* request, const Vec2* in,
                                       const McsConfiguration* options, double* out);

    // ---- Adapter interfaces, in the order of their pointers -------------------------
    // Served by the base for every chart; a chart whose coordinates are not
    // one value per coordinate (the generic chart) installs its own.
    virtual IMcsPoint2DAdapter* Point2DAdapter() { return &point2D_; }
    virtual IMcsPointAdapter* PointAdapter() { return &point_; }
    virtual IMcsRotation2DAdapter* Rotation2DAdapter() { return &rotation2D_; }
    virtual IMcsRotationAdapter* RotationAdapter() { return &rotation_; }
    virtual IMcsFrame2DAdapter* Frame2DAdapter() { return &frame2D_; }
    virtual IMcsFrameAdapter* FrameAdapter() { return &frame_; }
    virtual IMcsPose2DComposedAdapter* Pose2DComposedAdapter() { return &pose2DComposed_; }
    virtual IMcsPoseComposedAdapter* PoseComposedAdapter() { return &poseComposed_; }

    // ---- State the conversions and commits work on -----------------------------------
    McsChartReference* Reference() const { return reference_.Get(); }
    const RtSharedPtr<McsChartReference>& ReferenceHandle() const { return reference_; }
    McsJetCache* JetCache() const { return cache_; }
    const RtVector<uint16_t>& DofCodes() const { return codes_; }

    // A chart whose frame state is only its coordinates laid into the kernel
    // vector (no base or tool frame, the other components zero in mode zero)
    // names its layout, so that the motion states convert past the adapter.
    const McsComponentLayout* DirectFrameLayout() const { return directFrameLayout_; }

    // The squared speed of the frame origin at order 1 (|v + w x t|^2 of the
    // mode-zero frame state) straight from the coordinates, one position and
    // one velocity per coordinate, where that gives the frame conversion's
    // bits and the conversion cannot fail; false (nothing written) where the
    // conversion is needed. The base: always false.
    virtual bool OriginSpeedSquaredFromCoordinates(const double* positions, const double* velocities,
                                                   double* squared) const;
    // Whether the answer above reads the positions only for their
    // finiteness: it then stays the same while finite positions change and
    // the velocities do not. The base: false.
    virtual bool OriginSpeedTakesPositionsAsFinite() const { return false; }

    // Where the mode-zero conversion is only the coordinates laid out for the
    // frame kernel, that layout, so that a caller may lay them out itself;
    // with frames, only while no base or tool frame enters the frame state.
    // Null where the adapter is needed. The base: always null.
    virtual const McsComponentLayout* ModeZeroKernelLayout(bool withFrames) const;

    // Slot 6 of adapters 1, 2 and 5, constant per class.
    virtual bool Point2DDeterminesAllCoordinates() const;
    virtual bool PointDeterminesAllCoordinates() const;
    virtual bool Frame2DDeterminesAllCoordinates() const;

    // The class's codes; makes the reference and the jet cache. Raises
    // 0xE8910102 when memory runs out, so a chart always has both. Creators
    // construct the chart (the base allocates nothing), hand it to its owning
    // handle and then initialise it, so that a raise releases the chart.
    void InitChart(const uint16_t* codes, uint32_t count);

protected:
    CMcsChart();
    void SetDirectFrameLayout(const McsComponentLayout* layout) { directFrameLayout_ = layout; }

private:
    mcs_adapters::Adapter<IMcsPoint2DAdapter, mcs_adapters::kPoint2D> point2D_;
    mcs_adapters::Adapter<IMcsPointAdapter, mcs_adapters::kPoint> point_;
    mcs_adapters::Adapter<IMcsRotation2DAdapter, mcs_adapters::kRotation2D> rotation2D_;
    mcs_adapters::Adapter<IMcsRotationAdapter, mcs_adapters::kRotation> rotation_;
    mcs_adapters::Adapter<IMcsFrame2DAdapter, mcs_adapters::kFrame2D> frame2D_;
    mcs_adapters::Adapter<IMcsFrameAdapter, mcs_adapters::kFrame> frame_;
    mcs_adapters::Adapter<IMcsPose2DComposedAdapter, mcs_adapters::kPose2DComposed> pose2DComposed_;
    mcs_adapters::Adapter<IMcsPoseComposedAdapter, mcs_adapters::kPoseComposed> poseComposed_;
    RtSharedPtr<McsChartReference> reference_;
    McsJetCache* cache_ = nullptr;
    RtVector<uint16_t> codes_;
    const McsComponentLayout* directFrameLayout_ = nullptr;
};
