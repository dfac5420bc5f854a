/*
 * Maps chart coordinates through a fixed frame by converting them to a pose, multiplying by the
 * offset frame and converting back. The same round trip over all-zero coordinates yields the
 * coordinate offsets, which MapCoordinates adds to the rotary coordinate. Frame and offsets
 * therefore belong together, and whatever changes the frame must recompute the offsets.
 */
#include "motion/states/chart_frame_offset.h"

#include <cstring>

#include "charts/base/chart_codes.h"
#include "math/frames/frame_algebra.h"
#include "motion/states/motion_state.h"

namespace {
namespace chart_frame_offset_detail {

// Also the length of coordinateOffsets_, which the inverse conversion writes into.
constexpr uint32_t kMaxOffsetCoordinates = 6;

McsChartRequest PositionRequest() { return MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, kMcsOrdersPos); }

McsConfiguration EmptyConfiguration() {
    McsConfiguration c;
    std::memset(&c, 0, sizeof(c));
    return c;
}

}  // namespace chart_frame_offset_detail
}  // namespace

ChartFrameOffset::ChartFrameOffset(RtSharedPtr<CMcsChart>&& chart, const Frame3x4& offset)
    : chart_(static_cast<RtSharedPtr<CMcsChart>&&>(chart)), offsetFrame_(offset) {}

RtSharedPtr<ChartFrameOffset> ChartFrameOffset::Create(RtSharedPtr<CMcsChart>& chart, const Frame3x4& offset) {
    namespace d = chart_frame_offset_detail;
    RtSharedPtr<ChartFrameOffset> self =
        MakeShared<ChartFrameOffset>(static_cast<RtSharedPtr<CMcsChart>&&>(chart), offset);
    self->ComputeCoordinateOffsets();
    return self;
}

void ChartFrameOffset::ComputeCoordinateOffsets() {
    namespace d = chart_frame_offset_detail;
    CMcsChart* c = chart_.Get();
    // Without a chart, or beyond six coordinates, the offsets keep their previous values.
    if (!c || c->GetDofCount() > d::kMaxOffsetCoordinates) return;
    const double zeros[d::kMaxOffsetCoordinates] = {};
    const McsChartRequest request = d::PositionRequest();
    const McsConfiguration none = d::EmptyConfiguration();
    Frame3x4 pose = kIdentityFrame;
    c->FrameAdapter()->ToTargetPositions(&request, zeros, &none, &pose);
    // The inverse conversion receives the configuration derived from the same coordinates that
    // produced the pose.
    McsConfiguration config = d::EmptyConfiguration();
    c->GetConfigurationFromPositions(zeros, &config);
    Frame3x4 moved = offsetFrame_;
    PostMultiplyFrame(moved, pose);
    c->FrameAdapter()->FromTargetPositions(&request, &moved, &config, coordinateOffsets_);
}

void ChartFrameOffset::ShiftOrigin(const double* d) {
    offsetFrame_.t.x += d[0];
    offsetFrame_.t.y += d[1];
    offsetFrame_.t.z += d[2];
    // MapCoordinates reads both the frame and the offsets, so they have to change together.
    ComputeCoordinateOffsets();
}

void ChartFrameOffset::MapCoordinates(HRESULT& status, const double* input, double* output, uint32_t n) const {
    namespace d = chart_frame_offset_detail;
    CMcsChart* c = chart_.Get();
    if (!c) {
        status = kHrMotionStateNoChart;
        return;
    }
    const uint32_t count = c->GetDofCount();
    // Checked before any conversion, since the chart reads and writes its full coordinate count; a
    // larger n is accepted and the surplus values are not examined.
    if (n < count) {
        status = kHrWrongSize;
        return;
    }
    if (count > d::kMaxOffsetCoordinates) {
        status = kHrChartNotSupported;
        return;
    }
    const McsChartRequest request = d::PositionRequest();
    const McsConfiguration none = d::EmptyConfiguration();
    Frame3x4 pose = kIdentityFrame;
    HRESULT r = c->FrameAdapter()->ToTargetPositions(&request, input, &none, &pose);
    if (Failed(r)) {
        status = r;
        return;
    }
    McsConfiguration config = d::EmptyConfiguration();
    c->GetConfigurationFromPositions(input, &config);
    Frame3x4 moved = offsetFrame_;
    PostMultiplyFrame(moved, pose);
    r = c->FrameAdapter()->FromTargetPositions(&request, &moved, &config, output);
    if (Failed(r)) {
        status = r;
        return;
    }
    switch (c->GetChartType()) {
        case kMcsChartXY:
        case kMcsChartXYZ:
            break;
        case 770:
            if (count < 3) break;
            // Replaces the angle recovered from the pose, which cannot tell full turns apart:
            // offset 0.5 and input 7 give 7.5. The input is read after output was written, which
            // is why the two arrays must not overlap.
            output[2] = coordinateOffsets_[2] + input[2];
            break;
        case 1024:
        case 1025:
            if (count < 4) break;
            output[3] = coordinateOffsets_[3] + input[3];
            break;
        // Reached after the inverse conversion, so output may already have been written when this
        // status is returned.
        default:
            status = kHrChartNotSupported;
            return;
    }
    status = ChartAnswerAsResult(r);
}
