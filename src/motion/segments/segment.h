// Segments: pieces of a path in 1 to 14 coordinates over the unit parameter
// (u = 0 the start, u = 1 the end), the sink through which every factory
// hands a new segment to its owner, and the linear segment.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/services/memory.h"

// Missing inputs or an unsupported dimension.
inline constexpr HRESULT kHrSegmentBadInput = Hr(0x98118F48u);
// A segment or state that does not fit a path.
inline constexpr HRESULT kHrSegmentDoesNotFit = Hr(0x9811819Cu);
// Degenerate circle geometry.
inline constexpr HRESULT kHrSegmentBadCircle = Hr(0x98118160u);

inline constexpr uint32_t kMaxSegmentDimension = 14;

// Every output is optional: a null array is not written and costs nothing.
// The parameter is not clamped. Segments live in module memory, so deleting
// one through this interface frees it there.
class ISegment {
public:
    virtual void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) = 0;
    virtual uint32_t GetDerivativeDimension() = 0;
    virtual uint32_t GetPositionDimension() = 0;
    virtual bool IsValid() = 0;
    virtual bool IsLinear() { return false; }
    virtual ~ISegment() = default;

    static void* operator new(size_t size) { return MemAllocOrRaise(size); }
    static void operator delete(void* block) { MemFree(block); }
};

// Takes the segment over (and clears the caller's pointer) or deletes it;
// result 0 when it was accepted.
class ISegmentSink {
public:
    virtual void AddSegment(HRESULT& result, ISegment*& segment) = 0;

protected:
    ~ISegmentSink() = default;
};

// Deletes a segment that an unwinding raise would otherwise lose.
struct SegmentOwner {
    ISegment* segment = nullptr;
    SegmentOwner() = default;
    explicit SegmentOwner(ISegment* s) : segment(s) {}
    SegmentOwner(const SegmentOwner&) = delete;
    SegmentOwner& operator=(const SegmentOwner&) = delete;
    ~SegmentOwner() { delete segment; }
};

// The factories' last step: hands the segment to the sink, result as answer.
HRESULT HandSegmentToSink(HRESULT& result, ISegmentSink& sink, ISegment* segment);

// The segment class of dimension n (1 to 14), built from args; null for any
// other n.
template <template <uint32_t> class Segment, uint32_t N = 1, class... Args>
ISegment* NewSegmentOfDimension(uint32_t n, const Args&... args) {
    if constexpr (N > kMaxSegmentDimension) {
        return nullptr;
    } else {
        if (n == N) return new Segment<N>(args...);
        return NewSegmentOfDimension<Segment, N + 1>(n, args...);
    }
}

// Finite: the exponent bits are not all ones.
inline bool IsFiniteSegmentValue(double x) { return std::isfinite(x); }

// Position (1 - u) start + u end, so both ends are met exactly.
template <uint32_t N>
class LinearSegment final : public ISegment {
public:
    LinearSegment(const double* start, const double* end) {
        for (uint32_t i = 0; i < N; ++i) {
            if (start) start_[i] = start[i];
            if (end) end_[i] = end[i];
        }
    }
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override {
        // One loop per array: the arrays' checks once, not per coordinate.
        if (position)
            for (uint32_t i = 0; i < N; ++i) position[i] = (1 - u) * start_[i] + u * end_[i];
        if (velocity)
            for (uint32_t i = 0; i < N; ++i) velocity[i] = end_[i] - start_[i];
        if (acceleration)
            for (uint32_t i = 0; i < N; ++i) acceleration[i] = 0;
        if (jerk)
            for (uint32_t i = 0; i < N; ++i) jerk[i] = 0;
    }
    uint32_t GetDerivativeDimension() override { return N; }
    uint32_t GetPositionDimension() override { return N; }
    bool IsValid() override {
        for (uint32_t i = 0; i < N; ++i)
            if (!IsFiniteSegmentValue(start_[i]) || !IsFiniteSegmentValue(end_[i])) return false;
        return true;
    }
    bool IsLinear() override { return true; }
    // The velocity is end - start throughout. With both ends within 2^1020
    // the two rounded products stay within them, so no position overflows.
    bool HasSteadyVelocity() const {
        for (uint32_t i = 0; i < N; ++i)
            if (!(std::fabs(start_[i]) <= 0x1p1020) || !(std::fabs(end_[i]) <= 0x1p1020)) return false;
        return true;
    }

private:
    double start_[N] = {};
    double end_[N] = {};
};

// Whether the segment's Evaluate writes the same velocity bits at every u
// and finite positions for every u in [0, 1], so that a table over u may take
// the speed of one sample for all: a line with both ends within 2^1020. Asked
// of the kind itself, so that the segment interface keeps its slots.
bool HasSteadyVelocity(ISegment& segment);

// n = 0: 0 without calling the sink; null arrays or n > 14: 0x98118F48.
HRESULT CreateLinearSegment(HRESULT& result, ISegmentSink& sink, const double* start, const double* end, uint32_t n);
