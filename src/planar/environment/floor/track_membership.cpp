/*
 * Moves a mover from track to track, joining the new one before leaving the old so that a refusal
 * changes nothing, and turns a refusal into a command's error state.
 */
#include "planar/environment/floor/track_membership.h"

#include <limits>

double PositionOnTrack(const ITrackMember& mover, int32_t trackId) {
    PublishedTrackPosition record;
    if (!mover.ReadTrackRecord(record) || record.trackId != trackId) return std::numeric_limits<double>::quiet_NaN();
    return record.position;
}

bool LeaveTrackMembership(CTrackMembership& membership) {
    if (!membership.track) return true;
    RtSharedPtr<ITrackMember> member = membership.member.Lock();
    // The track can only be told about a living member; DestroyTrackMembership clears the
    // references that stay behind here.
    if (!member) return false;
    const bool found = membership.track->RemoveMember(member);
    membership.track.Reset();
    membership.member.Reset();
    return found;
}

TrackJoinResult SwitchTrackMembership(CTrackMembership& membership, const RtSharedPtr<IFloorTrack>& track,
                                      const RtWeakPtr<ITrackMember>& member) {
    TrackJoinResult ok;
    ok.success = 1;
    // Also covers no track on both sides; past this line the new track must not be null.
    if (membership.track.Get() == track.Get()) return ok;
    TrackJoinResult joined = track->JoinMember(member);
    if (!joined.success) return joined;
    LeaveTrackMembership(membership);
    membership.track = track;
    membership.member = member;
    return ok;
}

void DestroyTrackMembership(CTrackMembership& membership) {
    LeaveTrackMembership(membership);
    membership.track.Reset();
    membership.member.Reset();
}

void ReportJoinResult(const CommandRef& status, const TrackJoinResult& r) {
    if (r.success) return;
    // A refusal must not read as success.
    const int32_t code = r.errorCode != 0 ? r.errorCode : int32_t(0x98118F59u);
    // Without a full word the kind alone is reported. The value is cut to its low 32 bits, so 2^32
    // + 5 arrives as 5.
    const uint64_t word = r.detailWord != 0 ? r.detailWord : r.detailKind;
    ReportCommandSlotState(status, code, {word, static_cast<uint32_t>(r.detailValue)});
}
