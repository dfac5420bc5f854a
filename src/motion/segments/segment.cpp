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
