#include "coordinated/segments/superposed_segment.h"

#include <utility>

namespace {
namespace superposed_segment_detail {

bool IsUsable(const RtSharedPtr<IPathGeometry>& path) { return path && path->IsValid(); }
bool IsUsable(const RtSharedPtr<ProfileReader>& profile) { return profile && profile->IsValid(); }
bool IsUsable(const RtSharedPtr<IMotionLaw>& law) { return law && law->IsValid(); }

int OrderOf(const double* velocity, const double* acceleration, const double* jerk) {
    return jerk ? 3 : acceleration ? 2 : velocity ? 1 : 0;
}

// Up to n values of a vector; what it does not hold reads 0.
void CopyOut(double* out, const AxisValueVector& v, uint32_t n) {
    if (!out) return;
    for (uint32_t i = 0; i < n; ++i) out[i] = i < v.Count() ? v[i] : 0.0;
}

void AddIn(double* out, const AxisValueVector& v, uint32_t n) {
    if (!out) return;
    for (uint32_t i = 0; i < n && i < v.Count(); ++i) out[i] += v[i];
}

}  // namespace superposed_segment_detail
}  // namespace

SuperposedPathSegment::SuperposedPathSegment(RtSharedPtr<IPathGeometry> pathA, RtSharedPtr<IPathGeometry> pathB,
                                             RtSharedPtr<ProfileReader> profileA, RtSharedPtr<ProfileReader> profileB,
                                             double offsetA, double offsetB, const double* reference, double span)
    : pathA_(static_cast<RtSharedPtr<IPathGeometry>&&>(pathA)),
      pathB_(static_cast<RtSharedPtr<IPathGeometry>&&>(pathB)),
      profileA_(static_cast<RtSharedPtr<ProfileReader>&&>(profileA)),
      profileB_(static_cast<RtSharedPtr<ProfileReader>&&>(profileB)),
      offsetA_(offsetA),
      offsetB_(offsetB) {
    using namespace superposed_segment_detail;
    if (!IsUsable(profileA_) || !IsUsable(profileB_)) return;
    Init(profileA_->Get().GetEndTime(), profileB_->Get().GetEndTime(), reference, span);
}

SuperposedPathSegment::SuperposedPathSegment(RtSharedPtr<IPathGeometry> pathA, RtSharedPtr<IPathGeometry> pathB,
                                             RtSharedPtr<IMotionLaw> lawA, RtSharedPtr<IMotionLaw> lawB,
                                             double offsetA, double offsetB, const double* reference, double span)
    : pathA_(static_cast<RtSharedPtr<IPathGeometry>&&>(pathA)),
      pathB_(static_cast<RtSharedPtr<IPathGeometry>&&>(pathB)),
      lawA_(static_cast<RtSharedPtr<IMotionLaw>&&>(lawA)),
      lawB_(static_cast<RtSharedPtr<IMotionLaw>&&>(lawB)),
      offsetA_(offsetA),
      offsetB_(offsetB) {
    using namespace superposed_segment_detail;
    if (!IsUsable(lawA_) || !IsUsable(lawB_)) return;
    Init(lawA_->GetDuration(), lawB_->GetDuration(), reference, span);
}

void SuperposedPathSegment::Init(double durationA, double durationB, const double* reference, double span) {
    using namespace superposed_segment_detail;
    if (!IsUsable(pathA_) || !IsUsable(pathB_)) return;
    if (pathA_->GetPathLength() == 0 || pathB_->GetPathLength() == 0) return;
    if (!pathA_->HasUniformDescriptor() || !pathB_->HasUniformDescriptor()) return;
    const StateDescriptor a = pathA_->GetStateDescriptor(1.0);
    if (!IsSameStateDescriptor(a, pathB_->GetStateDescriptor(0.0))) return;
    positionCount_ = PositionSizeOfDescriptor(a);
    duration_ = durationB - offsetB_ > durationA - offsetA_ ? durationB - offsetB_ : durationA - offsetA_;
    if (span > 0 && span < duration_) duration_ = span;
    reference_.Resize(positionCount_, 0.0);
    if (reference)
        for (uint32_t i = 0; i < positionCount_; ++i) reference_[i] = reference[i];
    valid_ = true;
}

void SuperposedPathSegment::EvaluatePart(IPathGeometry& path, const Profile* profile, const IMotionLaw* law,
                                         double t, int order, bool restAtReference, CMotionState& work) {
    const double end = profile ? profile->GetEndTime() : law->GetDuration();
    double s = 0, v = 0, a = 0, j = 0;
    HRESULT r = S_OK_;
    if (restAtReference && t > end) {
        SetStateDescriptor(work, path.GetStateDescriptor(1.0));
        for (uint32_t i = 0; i < positionCount_ && i < work.position.Count(); ++i) work.position[i] = reference_[i];
        for (AxisValueVector* rates : {&work.velocity, &work.acceleration, &work.jerk})
            for (uint64_t i = 0; i < rates->Count(); ++i) (*rates)[i] = 0;
        return;
    }
    if (t < 0) {
        s = 0;
    } else if (t > end) {
        s = path.GetPathLength();
    } else {
        if (profile)
            profile->EvaluateAtTime(t, s, v, a, j);
        else
            law->EvaluateAtTime(t, s, v, a, j);
    }
    EvaluateAtPathLength(path, r, s, work, order);
    const double D = duration_;
    ReparametrizeMotionState(work, v * D, a * D * D, j * D * D * D, order);
}

void SuperposedPathSegment::Evaluate(double u, double* position, double* velocity, double* acceleration,
                                     double* jerk) {
    using namespace superposed_segment_detail;
    if (!valid_) return;
    const int order = OrderOf(velocity, acceleration, jerk);
    const double t = u * duration_;
    const uint32_t n = positionCount_;
    {
        CMotionState a;
        EvaluatePart(*pathA_, profileA_ ? &profileA_->Get() : nullptr, lawA_.Get(), t + offsetA_, order, true, a);
        CopyOut(position, a.position, n);
        CopyOut(velocity, a.velocity, n);
        CopyOut(acceleration, a.acceleration, n);
        CopyOut(jerk, a.jerk, n);
    }
    CMotionState b;
    EvaluatePart(*pathB_, profileB_ ? &profileB_->Get() : nullptr, lawB_.Get(), t + offsetB_, order, false, b);
    if (position)
        for (uint32_t i = 0; i < n && i < b.position.Count(); ++i) position[i] += b.position[i] - reference_[i];
    AddIn(velocity, b.velocity, n);
    AddIn(acceleration, b.acceleration, n);
    AddIn(jerk, b.jerk, n);
}

namespace {
namespace superposed_segment_detail {

template <class Law>
HRESULT Build(HRESULT& result, CompositePathSegment& composite, RtSharedPtr<IPathGeometry> pathA,
              RtSharedPtr<IPathGeometry> pathB, RtSharedPtr<Law> lawA, RtSharedPtr<Law> lawB, double tA, double tB,
              const double* offset, double span) {
    if (!IsUsable(pathA) || !IsUsable(pathB) || !IsUsable(lawA) || !IsUsable(lawB)) return result = kHrSegmentDoesNotFit;
    if (tA < 0) return result = kHrSegmentBadInput;
    StateDescriptor descriptor = pathA->GetStateDescriptor(1.0);
    if (!IsSameStateDescriptor(descriptor, pathB->GetStateDescriptor(0.0))) return result = kHrSegmentBadInput;
    composite.SetDescriptor(result, static_cast<StateDescriptor&&>(descriptor));
    if (result < 0) return result;
    // A failed allocation raises 0xE8910102 like every other segment's.
    ISegment* segment = new SuperposedPathSegment(
        static_cast<RtSharedPtr<IPathGeometry>&&>(pathA), static_cast<RtSharedPtr<IPathGeometry>&&>(pathB),
        static_cast<RtSharedPtr<Law>&&>(lawA), static_cast<RtSharedPtr<Law>&&>(lawB), tA, tB, offset, span);
    return HandSegmentToSink(result, composite, segment);
}

}  // namespace superposed_segment_detail
}  // namespace

HRESULT BuildSuperpositionSegment(HRESULT& result, CompositePathSegment& composite, RtSharedPtr<IPathGeometry> pathA,
                                  RtSharedPtr<IPathGeometry> pathB, RtSharedPtr<ProfileReader> profileA,
                                  RtSharedPtr<ProfileReader> profileB, double tA, double tB, const double* offset) {
    return superposed_segment_detail::Build(result, composite, std::move(pathA), std::move(pathB),
                                            std::move(profileA), std::move(profileB), tA, tB, offset, 0.0);
}

HRESULT BuildSuperpositionSegment(HRESULT& result, CompositePathSegment& composite, RtSharedPtr<IPathGeometry> pathA,
                                  RtSharedPtr<IPathGeometry> pathB, RtSharedPtr<IMotionLaw> lawA,
                                  RtSharedPtr<IMotionLaw> lawB, double tA, double tB, const double* offset,
                                  double span) {
    return superposed_segment_detail::Build(result, composite, std::move(pathA), std::move(pathB), std::move(lawA),
                                            std::move(lawB), tA, tB, offset, span);
}
