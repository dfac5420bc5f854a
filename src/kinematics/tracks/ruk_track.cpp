/*
 * Builds a track by chaining elements, each placed at the end pose of the one before.
 * BuildStandard only creates the four elements and their initial placements; AppendElement does
 * the placing and keeps elements, lengths, count and total in step.
 */
#include "kinematics/tracks/ruk_track.h"

#include <cmath>

#include "math/frames/planar_pose.h"

void RukTrack::Clear() {
    elements_.Clear();
    count_ = 0;
    lengths_.Clear();
    total_ = 0.0;
}

HRESULT RukTrack::BuildStandard(const double& straightLength) {
    Clear();
    const double l = straightLength;
    if (!(l >= 0.0) || !std::isfinite(l)) return kHrTrackInvalidElement;
    RtSharedPtr<CTrackElement> line1 = MakeTrackLine(0.0, 0.0, l, 0.0);
    RtSharedPtr<CTrackElement> line2 = MakeTrackLine(0.0, 0.0, l, 0.0);
    RtSharedPtr<CTrackElement> curve1 = MakeStandardCurve();
    RtSharedPtr<CTrackElement> curve2 = MakeStandardCurve();
    // Lifts the curve's start to its placement origin; AppendElement multiplies this onto the end
    // pose of the previous line instead of replacing it.
    const Pose2D placement{0.0, 1.0, 0.0, -kStandardCurveStartY};
    curve1->SetPlacement(placement);
    curve2->SetPlacement(placement);
    AppendElement(line1);
    AppendElement(curve1);
    AppendElement(line2);
    AppendElement(curve2);
    return S_OK_;
}

HRESULT RukTrack::AppendElement(const RtSharedPtr<CTrackElement>& element) {
    if (!element) return kHrTrackInvalidElement;
    const double length = element->Length();
    if (!std::isfinite(length)) return kHrTrackInvalidElement;
    // Dropped elements still count as success, so a straight length of 0 leaves a track of two
    // curves.
    if (!(length > 1e-8)) return S_OK_;
    Pose2D start{0.0, 1.0, 0.0, 0.0};
    if (count_ > 0) {
        const double end = 1.0;
        elements_[count_ - 1]->PoseAt(start, end);
    }
    Pose2D placement = start;
    PostMultiplyPose2D(placement, element->Placement());
    // Overwrites the placement of the caller's own element, which the track shares.
    element->SetPlacement(placement);
    RtHandleVectorResizeFill(elements_, count_ + 1, element);
    lengths_.PushBack(length);
    ++count_;
    total_ += length;
    return S_OK_;
}

RtSharedPtr<RukTrack> CreateRukTrack() { return MakeShared<RukTrack>(); }
