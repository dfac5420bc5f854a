/*
 * Builds the link between an axis and a track and answers the track's period.
 * BuildReferenceTrackLink creates the bound space first, wraps it in a link and then hands over
 * the target object.
 */
#include "legacy/axis/reference_track_link.h"

ReferenceTrackLink::~ReferenceTrackLink() {
    if (target_) target_->Release();
}

CaModuloSettings ReferenceTrackLink::ModuloSettings() {
    const RtSharedPtr<TrackDescription>& t = space_->track;
    // Without a track the period is 0 and modulo is off.
    if (!t) return {0.0, 0.0, false};
    return {0.0, t->totalLength, t->closed};
}

void ReferenceTrackLink::SetTarget(IComponentObject* target) {
    // The new target gains its reference before the old one loses its own, so setting the same
    // object again cannot drop its last reference in between.
    if (target) target->AddRef();
    if (target_) target_->Release();
    target_ = target;
}

ReferenceLinkResult BuildReferenceTrackLink(IAxis* track, const ReferenceTrackLink* reference,
                                            const TrackTargetReference& target, const TimedAxisState& last,
                                            double positionOffset) {
    const SpaceState start{last.velocity, last.acceleration, last.position, last.spaceId};
    // A given reference takes precedence: its space is passed on and the target's source is left
    // empty.
    TrackSpaceResult r = CreateTrackSpace(track, reference ? &reference->Space() : nullptr,
                                          reference ? RtSharedPtr<SpaceParameterSource>() : target.source, start,
                                          positionOffset);
    if (r.result != S_OK_) return {r.result, {}};
    RtSharedPtr<ReferenceTrackLink> link =
        MakeSharedInPlace<ReferenceTrackLink>(static_cast<RtSharedPtr<TrackSpace>&&>(r.space));
    link->SetTarget(reference ? reference->Target() : target.object);
    return {S_OK_, static_cast<RtSharedPtr<ReferenceTrackLink>&&>(link)};
}
