// The geometry of a linear-mover track: a chain of shape elements placed end
// to start, with their lengths, and the standard layout (line, curve, line,
// curve) run clockwise.
#pragma once

#include <cstdint>

#include "kinematics/tracks/track_elements.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

inline constexpr HRESULT kHrTrackInvalidElement = Hr(0x98118FC8u);
// The y of the curve's start in its own frame, so that a placed curve
// starts at the origin of its placement.
inline constexpr double kStandardCurveStartY = 133.3667345;

// Resizes to n; new entries are copies of fill; capacity grows to the larger
// of twice the old one and n.
template <class T>
void RtHandleVectorResizeFill(RtVector<RtSharedPtr<T>>& v, uint64_t n, const RtSharedPtr<T>& fill) {
    if (n > v.Capacity()) {
        const uint64_t twice = v.Capacity() * 2;
        v.Reserve(twice > n ? twice : n);
    }
    v.Resize(n, fill);
}

class RukTrack {
public:
    // Straight length L: a line, a curve, a line, a curve; refuses an L that
    // is negative, NaN or infinite (the track stays empty).
    HRESULT BuildStandard(const double& straightLength);
    // Places the element at the end of the last one; elements not longer
    // than 1e-8 are left out. An empty handle or a length that is not finite
    // is refused.
    HRESULT AppendElement(const RtSharedPtr<CTrackElement>& element);
    void Clear();

    const RtVector<RtSharedPtr<CTrackElement>>& Elements() const { return elements_; }
    uint32_t ElementCount() const { return count_; }
    const RtVector<double>& Lengths() const { return lengths_; }
    double Total() const { return total_; }

private:
    RtVector<RtSharedPtr<CTrackElement>> elements_;
    uint32_t count_ = 0;
    RtVector<double> lengths_;
    double total_ = 0.0;
};

RtSharedPtr<RukTrack> CreateRukTrack();
