// Circular arcs and the segments they are composed of: a planar arc, a
// constant coordinate, the stack of up to three parts, and the rigid frame
// that places a three-dimensional segment in space. A spatial arc is the
// planar arc and a zero coordinate, stacked and framed.
#pragma once

#include "math/frames/geometry_types.h"
#include "motion/segments/segment.h"

class ConstantSegment1D final : public ISegment {
public:
    explicit ConstantSegment1D(double value) : value_(value) {}
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 1; }
    uint32_t GetPositionDimension() override { return 1; }
    bool IsValid() override { return IsFiniteSegmentValue(value_); }
    bool IsLinear() override { return true; }

private:
    double value_;
};

// At u the angle is start + sweep u (radians, counter-clockwise positive).
class ArcSegment2D final : public ISegment {
public:
    ArcSegment2D(const double centre[2], double radius, double sweep, double startAngle)
        : cx_(centre[0]), cy_(centre[1]), radius_(radius), sweep_(sweep), start_(startAngle) {}
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 2; }
    uint32_t GetPositionDimension() override { return 2; }
    bool IsValid() override;
    // |sweep r|: the length of the velocity, the same at every u.
    double Speed() const;

private:
    double cx_, cy_;
    double radius_;
    double sweep_;
    double start_;
};

// Its own parts' sink: takes up to three, deletes any further one.
class StackedSegment final : public ISegment, public ISegmentSink {
public:
    StackedSegment() = default;
    StackedSegment(const StackedSegment&) = delete;
    StackedSegment& operator=(const StackedSegment&) = delete;
    ~StackedSegment() override;

    // The parts side by side: part i's values follow those of the parts before it.
    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 3; }
    uint32_t GetPositionDimension() override;
    // Every part valid and their derivative dimensions summing to 3.
    bool IsValid() override;
    bool IsLinear() override;
    // Result 0 in every case.
    void AddSegment(HRESULT& result, ISegment*& segment) override;

    uint32_t PartCount() const { return count_; }

private:
    ISegment* parts_[3] = {nullptr, nullptr, nullptr};
    uint32_t count_ = 0;
};

// p -> R p + t, derivatives rotated by R. Owns its inner segment, which must
// be of dimensions 3 and 3 (any other is refused by IsValid and evaluates to
// nothing, so the caller's three-value arrays are never overrun).
class TransformedSegment final : public ISegment {
public:
    // Takes the inner segment over; the caller's pointer becomes null.
    TransformedSegment(ISegment*& inner, const Frame3x4& frame);
    TransformedSegment(const TransformedSegment&) = delete;
    TransformedSegment& operator=(const TransformedSegment&) = delete;
    ~TransformedSegment() override { delete inner_; }

    void Evaluate(double u, double* position, double* velocity, double* acceleration, double* jerk) override;
    uint32_t GetDerivativeDimension() override { return 3; }
    uint32_t GetPositionDimension() override { return 3; }
    bool IsValid() override { return inner_ && innerFits_ && inner_->IsValid(); }
    bool IsLinear() override { return inner_ && inner_->IsLinear(); }

private:
    Frame3x4 frame_;
    ISegment* inner_;
    bool innerFits_;
};

HRESULT CreateConstantSegment1D(HRESULT& result, ISegmentSink& sink, double value);
HRESULT CreateLinearSegment1D(HRESULT& result, ISegmentSink& sink, double start, double end);
// Radius <= 0: 0x98118160 (a NaN radius makes an invalid arc).
HRESULT CreateArcSegment(HRESULT& result, ISegmentSink& sink, const double centre[2], double radius,
                         double startAngle, double endAngle);
// From P0 about the unit normal n through the centre C by the sweep.
HRESULT CreateArcSegment3D(HRESULT& result, ISegmentSink& sink, const double P0[3], const double C[3],
                           const double n[3], double sweep);
// From P0 about C to P2, the short way or the long way in the opposite sense.
HRESULT CreateArcFromCentre(HRESULT& result, ISegmentSink& sink, const double P0[3], const double C[3],
                            const double P2[3], bool shortWay);
HRESULT CreateArcThroughPoints(HRESULT& result, ISegmentSink& sink, const double P0[3], const double P1[3],
                               const double P2[3]);
// n: the normal with the radius as its length; normalised in place.
HRESULT CreateArcFromRadiusVector(HRESULT& result, ISegmentSink& sink, const double P0[3], double n[3],
                                  const double P2[3], bool shortWay);
