// The modulo face of a track given by a reference object: a track space
// bound through the track object (its parts, its length as the period, a
// closed track modulo), with an optional target object that learns the
// link's space id.
#pragma once

#include "axis/commands/companions/position_spaces.h"
#include "axis/requests/axis_interfaces.h"
#include "collision/axis/axis_providers.h"
#include "legacy/axis/space_forwarder.h"
#include "legacy/modes/mode_records.h"

inline constexpr uint32_t kPidTargetSpaceId = 0x03080209u;

class ReferenceTrackLink final : public SpaceForwarder<ICaModuloProvider> {
public:
    explicit ReferenceTrackLink(RtSharedPtr<TrackSpace> space) : space_(static_cast<RtSharedPtr<TrackSpace>&&>(space)) {}
    ~ReferenceTrackLink() override;
    ReferenceTrackLink(const ReferenceTrackLink&) = delete;
    ReferenceTrackLink& operator=(const ReferenceTrackLink&) = delete;

    bool SecondaryEnabled() override { return false; }
    int32_t ConvertSecondary(const SpaceState&, SpaceState&) override { return -1; }
    // Origin 0, the track's length, modulo when the track is closed.
    CaModuloSettings ModuloSettings() override;

    bool IsValid() const { return space_ && space_->bound; }
    const TrackSpace& Space() const { return *space_; }
    // Axis position = track position + offset.
    void SetPositionOffset(double offset) { space_->offset = offset; }
    // One reference held; released with the link.
    void SetTarget(IComponentObject* target);
    IComponentObject* Target() const { return target_; }

private:
    RtSharedPtr<TrackSpace> space_;
    IComponentObject* target_ = nullptr;
    PositionSpace& Inner() override { return *space_; }
};

// Where a new link's reference lives, and the object that learns its space.
struct TrackTargetReference {
    RtSharedPtr<SpaceParameterSource> source;
    IComponentObject* object = nullptr;
};

struct ReferenceLinkResult {
    HRESULT result;
    RtSharedPtr<ReferenceTrackLink> link;  // when result is 0
};

// The link of `track` (the object that answers the track's face): a copy of
// `reference`'s space (and target) when given, else a new one that reads
// its reference from the target reference's source (none: where `last` lies
// on the track) and has its object as target; bound with the last setpoint
// (space 0) and the position offset.
ReferenceLinkResult BuildReferenceTrackLink(IAxis* track, const ReferenceTrackLink* reference,
                                            const TrackTargetReference& target, const TimedAxisState& last,
                                            double positionOffset);
