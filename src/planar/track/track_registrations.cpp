// The movers on a track: users while a join or leave runs, the moving
// members, the registrations, and the routes the planners ask for.
#include <cmath>
#include <cstring>

#include "planar/group/group_core.h"
#include "planar/track/track_object.h"
#include "runtime/containers/rt_inline_vector.h"

namespace {

constexpr int32_t kErrTrackParamSizeLocal = int32_t(0x98110705u);
// Refused by the reservation table: the blocking holder's id in the upper
// word, its kind as the value.
constexpr uint64_t kDetailReservation = 4;

}  // namespace

// The first expired slot is overwritten, so list order says nothing about joining order. The
// capacity test is reached only when no slot is expired, hence Count() is then the number of live
// entries. Duplicates are not looked for: a caller that wants one entry per object has to ask
// FindWeakEntry first. The list has no lock of its own; callers hold the one that guards it.
bool AddWeakEntry(TrackMoverList& list, uint64_t capacity, const RtWeakPtr<ITrackMember>& entry) {
    for (auto& slot : list) {
        if (!slot.Expired()) continue;
        slot = entry;
        return true;
    }
    if (list.Count() >= capacity) return false;
    list.PushBack(entry);
    return true;
}

// Compares objects, not references, by locking both sides. A reference that has itself expired
// gives -1, as there is no object left to compare.
int64_t FindWeakEntry(const TrackMoverList& list, const RtWeakPtr<ITrackMember>& entry) {
    RtSharedPtr<ITrackMember> wanted = entry.Lock();
    if (!wanted) return -1;
    for (uint64_t i = 0; i < list.Count(); ++i) {
        RtSharedPtr<ITrackMember> live = list[i].Lock();
        if (live && live.Get() == wanted.Get()) return int64_t(i);
    }
    return -1;
}

// ---- TrackPlanningObject ---------------------------------------------------------------------

bool TrackPlanningObject::AddMover(const RtWeakPtr<ITrackMember>& mover) {
    RtSpinLockGuard guard(lock_);
    // A mover already listed counts as success, so a second join of the same mover leaves one
    // entry here, while moving_ then holds two.
    if (FindWeakEntry(movers_, mover) >= 0) return true;
    return AddWeakEntry(movers_, kMovingMoverCapacity, mover);
}

bool TrackPlanningObject::RemoveMover(const RtWeakPtr<ITrackMember>& mover) {
    RtSpinLockGuard guard(lock_);
    const int64_t i = FindWeakEntry(movers_, mover);
    if (i < 0) return false;
    // The slot is emptied, not erased: the list keeps its size, and the next AddWeakEntry fills
    // the gap.
    movers_[uint64_t(i)].Reset();
    return true;
}

bool TrackPlanningObject::HasMovers() const {
    RtSpinLockGuard guard(lock_);
    for (const auto& m : movers_)
        if (!m.Expired()) return true;
    return false;
}

// ---- Users and members -----------------------------------------------------------------------

int32_t TrackObject::ReserveUse() {
    RtSpinLockGuard guard(lock_);
    // The id is tested before the enabled state, so a track without id reports 0x98118F59 even
    // while disabled.
    if (trackId_ == -1) return kErrTrackWithoutId;
    if (!enabled_ || closed_) return kErrTrackNotEditable;
    ++users_;
    RefreshModeLocked();
    return 0;
}

void TrackObject::ReleaseUse() {
    RtSpinLockGuard guard(lock_);
    if (users_ > 0) --users_;
    RefreshModeLocked();
}

// The first member claims the corridor for the whole track and later ones move under that claim,
// so only the first can be refused by the reservation table. Claim, entry, count and mode change
// under one lock hold, so no other thread sees a half-made switch to 204.
TrackAcquisition TrackObject::AcquireForMover(const RtWeakPtr<ITrackMember>& mover) {
    TrackAcquisition out;
    auto refuse = [&](int32_t code, uint64_t word, uint32_t value) {
        out.error = code;
        out.detailWord = word;
        out.detailValue = value;
        return out;
    };
    bool first = false;
    {
        RtSpinLockGuard guard(lock_);
        if (trackId_ == -1) return refuse(kErrTrackWithoutId, kDetailFailed, 0);
        if (!enabled_) return refuse(kErrTrackNotEditable, kDetailFailed, 0);
        // closed_ is not asked on this branch: AbortMovingMovers sets it only in mode 204, and the
        // release of the last member clears it.
        if (movingMoverCount_ == 0) {
            // Without a holder, a group table or a footprint there is nothing to claim, and the
            // track goes on to take the member unreserved.
            if (movementHandle && groupEntry && groupEntry->table && path_->footprint) {
                const uint64_t answer = Reserve(*groupEntry->table, RtSharedPtr<CEntity2D>(path_->footprint),
                                                RtWeakPtr<IReservationHolder>(movementHandle), slot_, 0);
                // A refusal packs the blocking holder into the answer. For holder 7 of kind 303
                // the answer 0x000000070000012F becomes detailWord 0x0000000700000004 and
                // detailValue 303.
                if (!IsReservationGranted(answer))
                    return refuse(kErrTrackRefusedByGroup, kDetailReservation | (answer & 0xFFFFFFFF00000000u),
                                  uint32_t(answer & 0xFFFFu));
            }
            if (!AddWeakEntry(moving_, kMovingMoverCapacity, mover)) return refuse(kErrTrackWithoutId, kDetailFailed, 0);
            movingMoverCount_ = 1;
            first = true;
        } else {
            // A closed track takes no further members until the last one has left and reopened it.
            if (closed_) return refuse(kErrTrackNotEditable, kDetailFailed, 0);
            if (!AddWeakEntry(moving_, kMovingMoverCapacity, mover)) return refuse(kErrTrackWithoutId, kDetailFailed, 0);
            ++movingMoverCount_;
        }
        RefreshModeLocked();
    }
    // Outside the lock: a mover told may read the track back.
    if (first) NotifyMoversMoving();
    out.accepted = 1;
    return out;
}

// Drops one entry per call, so a mover that joined twice has to leave twice before it is gone.
bool TrackObject::ReleaseMovingMover(const RtWeakPtr<ITrackMember>& mover) {
    bool last = false;
    {
        RtSpinLockGuard guard(lock_);
        const int64_t i = FindWeakEntry(moving_, mover);
        if (i < 0) return false;
        moving_[uint64_t(i)].Reset();
        if (movingMoverCount_ > 0) --movingMoverCount_;
        // Reopening and giving back the corridor belong to the same lock hold as the count
        // reaching 0; a mover acquiring next finds the track open and claims the slot anew.
        if (movingMoverCount_ == 0) {
            closed_ = false;
            ReleaseSlotHandle(slot_);
            last = true;
        }
        RefreshModeLocked();
    }
    // Called after the lock is released, because NotifyRegistered takes lock_ itself and the spin
    // lock would wait on its own holder.
    if (last) NotifyMoversStanding();
    return true;
}

TrackJoinResult TrackObject::JoinMember(const RtWeakPtr<ITrackMember>& member) {
    const TrackAcquisition a = AcquireForMover(member);
    if (a.accepted) {
        const RtSharedPtr<TrackPlanningObject> planning = planning_;
        if (planning) planning->AddMover(member);
    }
    TrackJoinResult r;
    r.success = a.accepted;
    r.errorCode = a.error;
    // The kind is the low half of the detail word: 0x0000000700000004 gives 4, with the holder's
    // id left in the upper half.
    r.detailKind = uint32_t(a.detailWord & 0xFFFFFFFFu);
    r.detailWord = a.detailWord;
    r.detailValue = a.detailValue;
    return r;
}

bool TrackObject::RemoveMember(const RtSharedPtr<ITrackMember>& member) {
    const RtWeakPtr<ITrackMember> weak(member);
    const bool found = ReleaseMovingMover(weak);
    // A mover whose next route joined before its last one left stays.
    bool still = false;
    {
        RtSpinLockGuard guard(lock_);
        still = FindWeakEntry(moving_, weak) >= 0;
    }
    const RtSharedPtr<TrackPlanningObject> planning = planning_;
    if (!still && planning) planning->RemoveMover(weak);
    return found;
}

bool TrackObject::RegisterMover(const RtWeakPtr<ITrackMember>& mover) {
    RtSpinLockGuard guard(lock_);
    return AddWeakEntry(registered_, kRegisteredMoverCapacity, mover);
}

bool TrackObject::UnregisterMover(const RtWeakPtr<ITrackMember>& mover) {
    RtSpinLockGuard guard(lock_);
    const int64_t i = FindWeakEntry(registered_, mover);
    if (i < 0) return false;
    registered_[uint64_t(i)].Reset();
    return true;
}

// The two tracks' locks are taken one after the other, never together, so opposite transfers
// between the same tracks cannot block each other.
bool TrackObject::TransferRegistration(TrackObject& other, const RtWeakPtr<ITrackMember>& mover) {
    if (!UnregisterMover(mover)) return false;
    return other.RegisterMover(mover);
}

void TrackObject::NotifyRegistered(bool moving) {
    // A copy: a mover told may unregister itself. Inline: the first and the
    // last member come and go in the cycle.
    RtInlineVector<RtWeakPtr<ITrackMember>, kRegisteredMoverCapacity> copy;
    {
        RtSpinLockGuard guard(lock_);
        // RegisterMover bounds registered_ by the same constant as the inline copy, so every live
        // entry fits.
        for (const auto& weak : registered_)
            if (!weak.Expired()) copy.PushBack(weak);
    }
    for (const auto& weak : copy)
        if (RtSharedPtr<ITrackMember> m = weak.Lock()) m->OnTrackMoving(moving);
}

void TrackObject::AbortMovingMovers() {
    TrackMoverList copy;
    {
        RtSpinLockGuard guard(lock_);
        // A repeated call ends here until the track has reopened, so the members are told once per
        // closing.
        if (mode_ != kTrackMoving || closed_) return;
        closed_ = true;
        // Copied in the same lock hold that closes the track: a mover is either in the copy or
        // refused by AcquireForMover, and none slips in between.
        copy = moving_;
    }
    for (const auto& weak : copy)
        if (RtSharedPtr<ITrackMember> m = weak.Lock()) m->AbortMovementJob(kErrTrackClosedForMovers);
    if (!network || !startToken) return;
    for (const auto& weak : network->Tracks()) {
        RtSharedPtr<ITrackCore> core = weak.Lock();
        auto* t = dynamic_cast<TrackObject*>(core.Get());
        // Tracks with the same start are recognised by sharing one token object. The search may
        // meet this track itself, and it stops at the first match.
        if (!t || t->startToken.Get() != startToken.Get()) continue;
        t->haltMarker = 1;
        break;
    }
}

bool TrackObject::Closed() const {
    RtSpinLockGuard guard(lock_);
    return closed_;
}

// The live entries: a mover gone without unregistering would otherwise
// keep the track from being disabled for good.
int32_t TrackObject::RegisteredMoverCount() const {
    RtSpinLockGuard guard(lock_);
    int32_t live = 0;
    for (const auto& weak : registered_)
        if (!weak.Expired()) ++live;
    return live;
}

int32_t TrackObject::MovingMoverCount() const {
    RtSpinLockGuard guard(lock_);
    return movingMoverCount_;
}

int32_t TrackObject::UserCount() const {
    RtSpinLockGuard guard(lock_);
    return users_;
}

bool TrackObject::IsRegistered(const ITrackMember& mover) const {
    RtSpinLockGuard guard(lock_);
    for (const auto& weak : registered_) {
        RtSharedPtr<ITrackMember> live = weak.Lock();
        if (live && live.Get() == &mover) return true;
    }
    return false;
}

bool TrackObject::IsMoverOnTrack(const ITrackMember& mover) const {
    const double s = PositionOnTrack(mover, trackId_);
    if (std::isnan(s)) return false;
    const double length = path_->geometry->GetLinearLength();
    // With length 2.0, position 1.5 is on the track and 2.5 only on a loop. At 0 or 2.0 on an open
    // track the registration decides, since linked tracks meet there.
    if ((s > 0 && s < length) || (path_->geometry->closedLoop && std::isfinite(s))) return true;
    if (std::fabs(s) <= 1e-12 || std::fabs(s - length) <= 1e-12) return IsRegistered(mover);
    return false;
}

// size comes in as capacity in bytes and goes out as the bytes needed. With capacity 8 and three
// movers on the track, two ids are written, size becomes 12 and the size error is returned.
int32_t TrackObject::ReadMoverIds(void* data, uint32_t& size) const {
    const uint32_t capacity = size;
    uint64_t count = 0;
    if (planning_) {
        // The callback runs under the planning object's lock and may take lock_ through
        // IsRegistered. The order is planning lock first, then lock_; calling the planning object
        // while holding lock_ could deadlock.
        planning_->ForEachMover([&](const ITrackMember& m) {
            if (!IsMoverOnTrack(m)) return;
            if ((count + 1) * 4 <= capacity && data) {
                const uint32_t id = m.MoverId();
                std::memcpy(static_cast<uint8_t*>(data) + count * 4, &id, 4);
            }
            ++count;
        });
    }
    size = uint32_t(count * 4);
    return count * 4 > capacity ? kErrTrackParamSizeLocal : 0;
}

// ---- Routes ----------------------------------------------------------------------------------

namespace {

// One track that has expired or is of another type voids the whole route, so callers never get a
// route with a gap.
bool CopyRoute(const TrackRouteList& found, RtVector<RtSharedPtr<TrackObject>>& route) {
    for (const auto& weak : found) {
        RtSharedPtr<ITrackCore> core = weak.Lock();
        auto* track = dynamic_cast<TrackObject*>(core.Get());
        if (!track) {
            route.Clear();
            return false;
        }
        // Shares the control block of core while pointing at the derived object, so the entry
        // keeps the track alive.
        route.PushBack(RtSharedPtr<TrackObject>(core, track));
    }
    return true;
}

}  // namespace

bool TrackObject::FindRoute(const RtSharedPtr<TrackObject>& target, RtVector<RtSharedPtr<TrackObject>>& route,
                            bool acceptSelf) {
    route.Clear();
    // Answered before the network is asked, so it also holds for a track that is in no network.
    if (acceptSelf && (!target || target.Get() == this)) return true;
    if (!network || !target) return false;
    TrackRouteList found;
    RtSharedPtr<ITrackCore> from = self_.Lock();
    if (!from || !network->RouteBetweenTracks(RtWeakPtr<ITrackCore>(from), RtWeakPtr<ITrackCore>(
                                                  RtSharedPtr<ITrackCore>(target)), found, false))
        return false;
    return CopyRoute(found, route);
}

RtSharedPtr<IRouteTrack> TrackObject::RouteTrack() const {
    const RtSharedPtr<TrackObject> self = Self();
    // The face is a member of this object; sharing the track's block keeps the track alive as long
    // as the face is held. Before SetSelf the result is empty.
    return self ? RtSharedPtr<IRouteTrack>(self, &routeFace_) : RtSharedPtr<IRouteTrack>();
}

bool TrackObject::FindRouteToConnection(const RtSharedPtr<TrackConnectionPoint>& connection,
                                        RtVector<RtSharedPtr<TrackObject>>& route) {
    // Cleared before any test, so a false answer leaves no tracks of an earlier search behind.
    route.Clear();
    if (!network || !connection) return false;
    TrackRouteList found;
    RtSharedPtr<ITrackCore> from = self_.Lock();
    if (!from || !network->RouteTrackToConnection(RtWeakPtr<ITrackCore>(from),
                                                  RtWeakPtr<TrackConnectionPoint>(connection), found))
        return false;
    return CopyRoute(found, route);
}
