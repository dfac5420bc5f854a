// The 49 chart classes, generated from their records (chart_class_traits.h):
// one class answers every type's identity, constant flags, selection near a
// reference, unit twists, projection and turn splits from the record of its
// type; the four types with added members derive from it.
//
// The conversions, the configuration from a pose and the preset from a pose
// are the chart types' own methods (the six-coordinate charts:
// six_dof_chart.h); until they are built here those slots keep the base
// behaviour (return 0, write nothing).
#pragma once

#include "charts/base/mcs_chart.h"
#include "charts/classes/chart_class_traits.h"

class CMcsTableChart : public CMcsChart {
public:
    explicit CMcsTableChart(const McsChartClassTraits& traits) : traits_(traits) {}
    // Codes, reference and jet cache of the class (raises when memory runs out).
    void Initialise();
    const McsChartClassTraits& Traits() const { return traits_; }

    McsChartType GetChartType() const override { return traits_.type; }
    HRESULT GetConfigurationFromPositions(const double* positions, McsConfiguration* out) override;
    HRESULT GetConfigurationFromJets(const CoordinateJet* jets, McsConfiguration* out) override;
    HRESULT SelectPositionsNearReference(const double* reference, double* positions) override;
    HRESULT SelectJetsNearReference(const CoordinateJet* reference, CoordinateJet* jets) override;
    HRESULT GetDofUnitTwist(uint32_t index, const void* unused, double* out) const override;
    HRESULT ProjectFrameState(FrameState* state) override;
    void SetPresetAngles(const double* a, const double* b, const double* c) override;
    bool GetCapabilityFlag0() const override { return Flag(0); }
    bool GetCapabilityFlag1() const override { return Flag(1); }
    bool GetCapabilityFlag2() const override { return Flag(2); }
    bool GetCapabilityFlag3() const override { return Flag(3); }
    bool GetCapabilityFlag4() const override { return Flag(4); }
    bool GetCapabilityFlag5() const override { return Flag(5); }
    bool GetCapabilityFlag6() const override { return Flag(6); }
    bool GetCapabilityFlag7() const override { return Flag(7); }
    HRESULT SplitTurnsFromPositions(const double* in, double* out, McsConfiguration* config) override;
    HRESULT SplitTurnsFromJets(const CoordinateJet* in, CoordinateJet* out, McsConfiguration* config) override;
    HRESULT ApplyTurnsToPositions(const double* in, const McsConfiguration* config, double* out) override;
    HRESULT ApplyTurnsToJets(const CoordinateJet* in, const McsConfiguration* config, CoordinateJet* out) override;
    HRESULT WrapPositionsToReference(double* positions) override;
    HRESULT WrapJetsToReference(CoordinateJet* jets) override;
    bool Point2DDeterminesAllCoordinates() const override { return (traits_.determinesAll & 1) != 0; }
    bool PointDeterminesAllCoordinates() const override { return (traits_.determinesAll & 2) != 0; }
    bool Frame2DDeterminesAllCoordinates() const override { return (traits_.determinesAll & 4) != 0; }

private:
    bool Flag(int k) const { return (traits_.capabilityFlags >> k) & 1; }
    bool SixCoordinates() const { return traits_.split == McsSplitRule::kSixAngles; }

    const McsChartClassTraits& traits_;
};

// An optional frame of the charts that carry them: the value, then whether
// it is there. The kinematic models that own such a chart write them.
struct McsOptionalFrame {
    Frame3x4 frame;
    uint8_t present;
};

// XYZ and XYC: a left and a right frame, both absent when made.
class CMcsFramedChart : public CMcsTableChart {
public:
    explicit CMcsFramedChart(const McsChartClassTraits& traits) : CMcsTableChart(traits) {
        left = {kIdentityFrame, 0};
        right = {kIdentityFrame, 0};
    }
    McsOptionalFrame left;
    McsOptionalFrame right;
};

// XYZcB and XYZcBcC: the two frames and three parameters, 0.0 when made.
class CMcsFramedParameterChart : public CMcsFramedChart {
public:
    explicit CMcsFramedParameterChart(const McsChartClassTraits& traits) : CMcsFramedChart(traits) {}
    double parameters[3] = {0.0, 0.0, 0.0};
};
