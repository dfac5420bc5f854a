#include "motion/segments/segment.h"

HRESULT HandSegmentToSink(HRESULT& result, ISegmentSink& sink, ISegment* segment) {
    // The sink owns the segment from here on, whatever it answers.
    sink.AddSegment(result, segment);
    return result;
}

HRESULT CreateLinearSegment(HRESULT& result, ISegmentSink& sink, const double* start, const double* end, uint32_t n) {
    if (!start || !end || n > kMaxSegmentDimension) return result = kHrSegmentBadInput;
    if (n == 0) return result = S_OK_;
    return HandSegmentToSink(result, sink, NewSegmentOfDimension<LinearSegment>(n, start, end));
}

namespace {

template <uint32_t N = 1>
bool LinearOfDimensionHasSteadyVelocity(ISegment& segment, uint32_t n) {
    if constexpr (N > kMaxSegmentDimension) {
        return false;
    } else {
        if (n != N) return LinearOfDimensionHasSteadyVelocity<N + 1>(segment, n);
        const auto* line = dynamic_cast<const LinearSegment<N>*>(&segment);
        return line && line->HasSteadyVelocity();
    }
}

}  // namespace

bool HasSteadyVelocity(ISegment& segment) {
    // Only lines answer yes; the others' kinds say linear or not first.
    if (!segment.IsLinear()) return false;
    return LinearOfDimensionHasSteadyVelocity(segment, segment.GetDerivativeDimension());
}
