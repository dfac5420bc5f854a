// Chart coordinates moved through a fixed offset frame O: coordinates to a
// pose, O times the pose, back to the same chart's coordinates. The rotary
// coordinate of XYC, XYZC and XYZA is the offset plus the input value, so its
// turns survive the mapping.
#pragma once

#include "charts/base/mcs_chart.h"

// The chart's type is not one the offset maps.
inline constexpr HRESULT kHrChartNotSupported = Hr(0x98118F73u);

class ChartFrameOffset {
public:
    // Takes the chart over (the caller's handle is left empty) and fills the
    // coordinate offsets: the chart's coordinates of O applied to its zero
    // coordinates (charts of at most six coordinates; the others keep zeros).
    // The conversions' answers are not examined.
    static RtSharedPtr<ChartFrameOffset> Create(RtSharedPtr<CMcsChart>& chart, const Frame3x4& offset);

    // input and output are separate arrays of n values; output values the
    // inverse conversion does not write keep the caller's. Too few values:
    // 0x98110705; a type other than XY, XYZ, XYC, XYZC, XYZA or more than six
    // coordinates: 0x98118F73; no chart: 0x98118F48.
    void MapCoordinates(HRESULT& status, const double* input, double* output, uint32_t n) const;

    // Moves the offset frame's origin by d (three values) and the coordinate
    // offsets with it. The tracking correction hands its displacement over
    // this way; holders of the handle see the moved frame.
    void ShiftOrigin(const double* d);

    const CMcsChart* Chart() const { return chart_.Get(); }
    const Frame3x4& OffsetFrame() const { return offsetFrame_; }
    const double* CoordinateOffsets() const { return coordinateOffsets_; }

    ChartFrameOffset(RtSharedPtr<CMcsChart>&& chart, const Frame3x4& offset);

private:
    void ComputeCoordinateOffsets();

    RtSharedPtr<CMcsChart> chart_;
    Frame3x4 offsetFrame_;
    double coordinateOffsets_[6] = {};
};
