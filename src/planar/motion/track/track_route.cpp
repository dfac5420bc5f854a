#include "planar/motion/track/track_route.h"

#include <cmath>
#include <new>

#include "math/nearly_equal.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"

namespace {

bool SameOffset(double a, double b) {
    if (!std::isfinite(a) || !std::isfinite(b)) return a == b;
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= 5e-13 * std::fabs(a + b);
}

// v lies within the length L.
bool WithinLength(double v, double L) {
    if (v <= L + 1e-12) return true;
    return std::isfinite(v) && std::isfinite(L) && v <= L + 5e-13 * std::fabs(v + L);
}

double StartZone(const IRouteTrack& t) { return t.IsLoop() ? 0.0 : t.StartZoneLength(); }
double EndZone(const IRouteTrack& t) { return t.IsLoop() ? 0.0 : t.EndZoneLength(); }

bool HoldsRegisteredLane(const LaneSet& set) {
    if (set.main.registered) return true;
    for (const TrackLane& l : set.secondary)
        if (l.registered) return true;
    return false;
}

// A record may come with a lane taken over from the entry before it.
bool HoldsRegisteredLane(const PlanningRecord& r) {
    return r.trackLane.registered || HoldsRegisteredLane(r.entryLanes) || HoldsRegisteredLane(r.exitLanes);
}

void ResetArray(LaneArray& lanes) {
    for (TrackLane& l : lanes) l.Reset();
    lanes.Resize(0);
}

bool IsExcluded(const IRouteTrack* t, const LaneSetupArgs& args) {
    for (uint64_t i = 0; i < args.excludedCount; ++i)
        if (args.excluded[i].Get() == t) return true;
    return false;
}

}  // namespace

void LaneSet::Reset() {
    main.Reset();
    ResetArray(secondary);
}

void LaneSet::SetOffset(double x) {
    if (!main.IsAttached()) return;
    for (TrackLane& l : secondary)
        if (l.IsAttached()) l.SetPathOffset(l.pathOffset - main.pathOffset + x);
    main.SetPathOffset(x);
}

PlanningRecord* MakePlanningRecord() {
    void* p = MemAllocOrRaise(sizeof(PlanningRecord));
    MemBlockGuard guard(p);
    PlanningRecord* record = ::new (p) PlanningRecord();
    guard.Release();
    return record;
}

void FreePlanningRecord(PlanningRecord* record) {
    if (!record) return;
    record->~PlanningRecord();
    MemFree(record);
}

void ResetRecordLanes(PlanningRecord& r) {
    r.entryLanes.Reset();
    r.trackLane.Reset();
    r.exitLanes.Reset();
}

void MoveLaneSet(LaneSet& destination, LaneSet& source) {
    destination.main = static_cast<TrackLane&&>(source.main);
    ResetArray(destination.secondary);
    for (TrackLane& l : source.secondary) {
        destination.secondary.PushBack(static_cast<TrackLane&&>(l));
        if (destination.secondary.Back().owner == &source.main) destination.secondary.Back().owner = &destination.main;
    }
    source.secondary.Resize(0);
}

void ReleaseRouteEntry(RouteEntry& e) {
    e.stopPoints = RtVector<double>();
    FreePlanningRecord(e.record);
    e.record = nullptr;
    ReleaseLease(e.lease);
    DestroyTrackMembership(e.membership);
}

// ---- route -----------------------------------------------------------------------------------

TrackRoute::TrackRoute() { ring_.Resize(kRouteCapacity); }

TrackRoute::~TrackRoute() {
    pendingContinuation.Reset();
    continuation.Reset();
    endLanes.Reset();
    behindLanes.Reset();
    approachLane.Reset();
    for (uint64_t i = 0; i < count_; ++i) {
        ReleaseRouteEntry(At(i));
        At(i).track.Reset();
    }
}

RtSharedPtr<TrackRoute> MakeTrackRoute() { return MakeSharedInPlace<TrackRoute>(); }

RouteEntry& TrackRoute::At(uint64_t i) {
    if (i >= count_) RaiseFatal(kRaiseEmptyValue);
    return ring_[(head_ + i) % kRouteCapacity];
}
const RouteEntry& TrackRoute::At(uint64_t i) const {
    if (i >= count_) RaiseFatal(kRaiseEmptyValue);
    return ring_[(head_ + i) % kRouteCapacity];
}

bool TrackRoute::AppendRouteEntry(RouteEntry&& entry) {
    if (!entry.track || count_ == kRouteCapacity) return false;
    if (count_ && !Back().track->IsContinuedBy(*entry.track)) return false;
    RouteEntry& slot = ring_[(head_ + count_) % kRouteCapacity];
    slot = static_cast<RouteEntry&&>(entry);
    entry.record = nullptr;
    ++count_;
    if (!lengthDirty) length += slot.track->Length();
    maxEndZone_ = std::fmax(maxEndZone_, EndZone(*slot.track));
    if (slot.record && HoldsRegisteredLane(*slot.record)) registeredReach_ = count_;
    approachLane.Reset();
    continuationPose.Reset();
    return true;
}

bool TrackRoute::PopRouteEntry(RouteEntry& out) {
    if (count_ == 0) {
        out = RouteEntry();
        return false;
    }
    RouteEntry& front = ring_[head_];
    out = static_cast<RouteEntry&&>(front);
    front.record = nullptr;
    head_ = (head_ + 1) % kRouteCapacity;
    --count_;
    // The popped exit lanes come to the front's entry lanes (or behind).
    registeredReach_ = registeredReach_ > 1 ? registeredReach_ - 1 : (count_ ? 1 : 0);
    behindLanes.Reset();
    lengthDirty = true;
    PlanningRecord* popped = out.record;
    if (count_ && popped) {
        LaneArray& exits = popped->exitLanes.secondary;
        for (uint64_t i = 0; i < exits.Count();) {
            if (!exits[i].secondary) {
                exits[i].Reset();
                exits.Erase(exits.begin() + i);
            } else {
                ++i;
            }
        }
        PlanningRecord* next = Front().record;
        if (next && next->entryLanes.main.IsAttached()) {
            MoveLaneSet(behindLanes, popped->exitLanes);
        } else if (next) {
            MoveLaneSet(next->entryLanes, popped->exitLanes);
            if (next->entryLanes.main.IsAttached() && next->entryLanes.main.offsetPoseSource) {
                next->entryLanes.main.offsetPoseSource->trackId = Front().track->Id();
                next->entryLanes.main.offsetPoseSource->offset = 0.0;
            }
        }
    }
    // The path coordinate starts at the new front track.
    behindLanes.SetOffset(0.0);
    double b = 0.0;
    for (uint64_t i = 0; i < count_; ++i) {
        RouteEntry& e = At(i);
        if (e.record) {
            e.record->entryLanes.SetOffset(b);
            if (e.record->trackLane.IsAttached()) e.record->trackLane.SetPathOffset(b);
        }
        b += e.track->Length();
        if (e.record) e.record->exitLanes.SetOffset(b);
    }
    endLanes.SetOffset(b);
    if (count_ == 0) {
        endLanes.Reset();
        continuationPoseCopy = continuationPose;
        maxEndZone_ = 0.0;
    }
    return true;
}

void TrackRoute::TruncateRoute(uint64_t n, IRouteEntryObserver* observer) {
    if (n >= count_) return;
    if (registeredReach_ > n) registeredReach_ = n;
    lengthDirty = true;
    continuationPose.Reset();
    PlanningRecord* firstCut = At(n).record;
    if (n > 0 && firstCut && firstCut->entryLanes.main.IsAttached()) MoveLaneSet(endLanes, firstCut->entryLanes);
    else endLanes.Reset();
    for (uint64_t i = n; i < count_; ++i) {
        RouteEntry& e = At(i);
        LeaveTrackMembership(e.membership);
        ReleaseLease(e.lease);
        if (e.record) ResetRecordLanes(*e.record);
        if (observer) observer->OnCut(e);
        ReleaseRouteEntry(e);
        e.track.Reset();
    }
    count_ = n;
    if (n == 0) {
        maxEndZone_ = 0.0;
        return;
    }
    RouteEntry& last = Back();
    ReleaseLease(last.lease);
    if (last.record) {
        LaneSet& exits = last.record->exitLanes;
        if (exits.main.IsAttached()) exits.main.exitPosition = {0.0, exits.main.GetTrackId()};
        for (TrackLane& l : exits.secondary)
            if (l.IsAttached()) l.exitPosition = {exits.main.pathOffset - l.pathOffset, l.GetTrackId()};
    }
}

namespace {

template <class Pick>
void VisitSet(LaneSet& set, ILaneVisitor& v, Pick pick) {
    if (pick(set.main)) v.Visit(set.main, nullptr);
    for (TrackLane& l : set.secondary)
        if (pick(l)) v.Visit(l, nullptr);
}

}  // namespace

void TrackRoute::VisitAllLanes(ILaneVisitor& v) {
    auto all = [](const TrackLane&) { return true; };
    if (IsSingleLoopTrack()) {
        if (Front().record) v.Visit(Front().record->trackLane, nullptr);
        return;
    }
    if (approachLane.IsAttached()) {
        v.Visit(approachLane, nullptr);
        return;
    }
    VisitSet(behindLanes, v, all);
    for (uint64_t i = 0; i < count_; ++i) {
        PlanningRecord* r = At(i).record;
        if (!r) continue;
        VisitSet(r->entryLanes, v, all);
        v.Visit(r->trackLane, nullptr);
        VisitSet(r->exitLanes, v, all);
    }
    VisitSet(endLanes, v, all);
}

void TrackRoute::VisitRegisteredLanes(ILaneVisitor& v) {
    auto reg = [](const TrackLane& l) { return l.registered != 0; };
    if (IsSingleLoopTrack()) {
        if (Front().record && Front().record->trackLane.registered) v.Visit(Front().record->trackLane, nullptr);
        return;
    }
    if (approachLane.IsAttached()) {
        if (approachLane.registered) v.Visit(approachLane, nullptr);
        return;
    }
    // Every registered lane, also past a lane that is not: a lane in a
    // queue that the guard skipped would be followed by the others there
    // while it followed no one.
    VisitSet(behindLanes, v, reg);
    const uint64_t reach = registeredReach_ > 1 ? registeredReach_ : 1;
    for (uint64_t i = 0; i < count_ && i < reach; ++i) {
        PlanningRecord* r = At(i).record;
        if (!r) continue;
        VisitSet(r->entryLanes, v, reg);
        if (r->trackLane.registered) v.Visit(r->trackLane, nullptr);
        VisitSet(r->exitLanes, v, reg);
    }
    VisitSet(endLanes, v, reg);
}

void TrackRoute::VisitUnregisteredLanes(ILaneVisitor& v, double reach, double clearance) {
    CaDomainBlock* last = nullptr;
    bool joined = false;
    auto step = [&](TrackLane& l) {
        if (l.registered) {
            last = l.queue.Get();
        } else if (l.IsAttached()) {
            v.Visit(l, last);
            joined = joined || l.registered;
        }
    };
    auto stepSet = [&](LaneSet& s) {
        step(s.main);
        for (TrackLane& l : s.secondary) step(l);
    };
    if (IsSingleLoopTrack()) {
        if (Front().record) step(Front().record->trackLane);
        return;
    }
    if (approachLane.IsAttached()) {
        step(approachLane);
        return;
    }
    stepSet(behindLanes);
    // Lanes of entry i open at or after its start less the largest end
    // zone and the clearance; starts only grow along the route.
    const double beyond = reach + maxEndZone_ + clearance;
    double start = 0.0;
    for (uint64_t i = 0; i < count_; ++i) {
        RouteEntry& e = At(i);
        if (start > beyond) return;
        start += e.track->Length();
        PlanningRecord* r = e.record;
        if (!r) continue;
        if (i == 0 && r->trackLane.registered) last = r->trackLane.queue.Get();
        joined = false;
        stepSet(r->entryLanes);
        step(r->trackLane);
        stepSet(r->exitLanes);
        if (joined && registeredReach_ < i + 1) registeredReach_ = i + 1;
    }
    stepSet(endLanes);
}

double TrackRoute::RouteLength() {
    if (lengthDirty) {
        length = 0.0;
        for (uint64_t i = 0; i < count_; ++i) length += At(i).track->Length();
        lengthDirty = false;
    }
    return length;
}

bool TrackRoute::IsSingleLoopTrack() const { return count_ == 1 && At(0).track->IsLoop(); }

void TrackRoute::CollectTrackIds(RtVector<int32_t>& out) const {
    if (out.Count() > count_) out.Truncate(count_);
    for (uint64_t i = 0; i < count_; ++i) {
        const int32_t id = At(i).track->Id();
        if (i < out.Count()) out[i] = id;
        else out.PushBack(id);
    }
}

bool TrackRoute::FindRouteTrackEndingAt(const CaDomainBlock& junction, const IRouteTrack*& before,
                                        const IRouteTrack*& after) const {
    before = after = nullptr;
    if (count_ == 0) return false;
    if (At(0).track->StartJunction().Get() == &junction) {
        after = At(0).track.Get();
        return true;
    }
    for (uint64_t i = 0; i < count_; ++i) {
        if (At(i).track->EndJunction().Get() != &junction) continue;
        before = At(i).track.Get();
        after = i + 1 < count_ ? At(i + 1).track.Get() : nullptr;
        return true;
    }
    return false;
}

// ---- positions -------------------------------------------------------------------------------

bool IsOnTrack(const IRouteTrack& track, double x) {
    return track.IsLoop() || (0.0 <= x && x <= track.Length() * 1.000000000001 + 1e-10);
}

bool RouteHasTrack(const TrackRoute& route, int32_t id) {
    for (uint64_t i = 0; i < route.Count(); ++i)
        if (route.At(i).track->Id() == id) return true;
    return false;
}

bool RouteDistance(const TrackRoute& route, const RoutePosition& a, const RoutePosition& b, double& distance) {
    if (a.trackId == b.trackId) {
        if (!RouteHasTrack(route, a.trackId)) return false;
        distance = b.position - a.position;
        return true;
    }
    // 0: neither met yet, 1: measuring from A, 2: from B.
    int mode = 0;
    double sum = 0.0;
    for (uint64_t i = 0; i < route.Count(); ++i) {
        const IRouteTrack& t = *route.At(i).track;
        const int32_t id = t.Id();
        const double L = t.Length();
        if (mode == 0) {
            if (id == a.trackId) {
                if (!IsOnTrack(t, a.position)) return false;
                sum = L - a.position;
                mode = 1;
            } else if (id == b.trackId) {
                if (!IsOnTrack(t, b.position)) return false;
                sum = -(L - b.position);
                mode = 2;
            }
        } else if (mode == 1) {
            if (id == b.trackId) {
                if (!IsOnTrack(t, b.position)) return false;
                distance = sum + b.position;
                return true;
            }
            sum += L;
        } else {
            if (id == a.trackId) {
                if (!IsOnTrack(t, a.position)) return false;
                distance = sum - a.position;
                return true;
            }
            sum -= L;
        }
    }
    return false;
}

bool LocateRoutePosition(const TrackRoute& route, const RoutePosition& p, RoutePosition& out,
                         const RouteEntry** where, bool beyond) {
    const uint64_t n = route.Count();
    if (where) *where = nullptr;
    double s = p.position;
    if (s == 0.0) {
        out = p;
        for (uint64_t i = 0; i < n; ++i) {
            if (route.At(i).track->Id() != p.trackId) continue;
            if (where) *where = &route.At(i);
            return true;
        }
        return false;
    }
    if (n == 1 && route.At(0).track->Id() == p.trackId && route.At(0).track->IsLoop()) {
        const double L = route.At(0).track->Length();
        double r = std::fmod(s, L);
        if (r < 0.0) r += L;
        out = {r, p.trackId};
        if (where) *where = &route.At(0);
        return true;
    }
    if (s > 0.0) {
        bool met = false;
        for (uint64_t i = 0; i < n; ++i) {
            const IRouteTrack& t = *route.At(i).track;
            if (!met && t.Id() != p.trackId) continue;
            met = true;
            const double L = t.Length();
            if (WithinLength(s, L)) {
                out = {std::fmin(s, L), t.Id()};
                if (where) *where = &route.At(i);
                return true;
            }
            s -= L;
        }
        if (!beyond || !met) return false;
        const IRouteTrack& last = *route.At(n - 1).track;
        out = {last.Length() + s, last.Id()};
        if (where) *where = &route.At(n - 1);
        return true;
    }
    uint64_t k = n;
    for (uint64_t i = n; i-- > 0;) {
        if (route.At(i).track->Id() == p.trackId) {
            k = i;
            break;
        }
    }
    if (k == n) return false;
    for (uint64_t j = k; j-- > 0;) {
        const IRouteTrack& t = *route.At(j).track;
        const double L = t.Length();
        if (WithinLength(-s, L)) {
            out = {std::fmax(s + L, 0.0), t.Id()};
            if (where) *where = &route.At(j);
            return true;
        }
        s += L;
    }
    if (!beyond) return false;
    out = {s, route.At(0).track->Id()};
    if (where) *where = &route.At(0);
    return true;
}

// ---- lane set-up -----------------------------------------------------------------------------

void SetUpEntryLanes(PlanningRecord& record, RouteEntry* previous, const IRouteTrack& track,
                     const LaneSetupArgs& args) {
    const double L = track.Length();
    const LaneQueue start = track.StartJunction();
    const LaneQueue end = track.EndJunction();
    PlanningRecord* prev = previous ? previous->record : nullptr;
    if (prev) {
        const double zone = StartZone(track);
        prev->exitLanes.main.SetExitPosition({zone, prev->exitLanes.main.GetTrackId()});
        for (TrackLane& l : prev->exitLanes.secondary) l.SetExitPosition({zone, l.GetTrackId()});
    }
    const bool linkedDirectly = previous && start && previous->track->EndJunction().Get() == start.Get();
    if (start && !linkedDirectly) {
        // The window opens the previous track's end zone before the junction.
        const double entry = previous ? -EndZone(*previous->track) : 0.0;
        record.entryLanes.main.AttachWithSource(start, args.route, track.Id(), 0.0, entry, StartZone(track),
                                                args.pathOffset, args.pathTrackId, args.gap);
        ReserveJunctionLanes(record.entryLanes, start, track, track.Id(), args, args.pathOffset, args.gap);
    }
    if (end) {
        const double v = args.pathOffset + L;
        bool moved = false;
        if (prev) {
            LaneArray& exits = prev->exitLanes.secondary;
            for (uint64_t i = 0; i < exits.Count(); ++i) {
                TrackLane& l = exits[i];
                if (!l.registered || !l.secondary || l.queue.Get() != end.Get() || !SameOffset(l.pathOffset, v))
                    continue;
                record.exitLanes.main = static_cast<TrackLane&&>(l);
                record.exitLanes.main.owner = nullptr;
                exits.Erase(exits.begin() + i);
                moved = true;
                break;
            }
        }
        if (!moved) {
            record.exitLanes.main.AttachWithSource(end, args.route, track.Id(), L, -EndZone(track), 0.0, v,
                                                   args.pathTrackId, args.gap);
            ReserveJunctionLanes(record.exitLanes, end, track, track.Id(), args, v, args.gap);
        }
    }
    record.trackLane.stopWindow = track.StopWindow();
    record.trackLane.Attach(track.Queue(), args.pathTrackId, 0.0, L, args.pathOffset, args.gap, nullptr);
    if (record.trackLane.poseSource) record.trackLane.poseSource->route = args.route;
}

namespace {

struct SearchItem {
    LaneQueue token;
    double distance;
    double zone;
};

constexpr uint32_t kStartingCapacity = 8;

}  // namespace

void ReserveJunctionLanes(LaneSet& set, const LaneQueue& start, const IRouteTrack& track, int32_t sourceTrackId,
                          const LaneSetupArgs& args, double pathOffset, double reach) {
    ResetArray(set.secondary);
    if (!start) return;
    RtInlineVector<SearchItem, 8> open;
    RtInlineVector<SearchItem, 4> closed;
    open.PushBack({start, 0.0, 0.0});
    const double f = track.EndJunction().Get() == start.Get() ? track.Length() : 0.0;
    auto isClosed = [&](const CaDomainBlock* q) {
        if (q == start.Get()) return true;
        for (const SearchItem& c : closed)
            if (c.token.Get() == q) return true;
        return false;
    };
    bool first = true;
    while (!open.Empty()) {
        uint64_t best = 0;
        for (uint64_t i = 1; i < open.Count(); ++i)
            if (open[i].distance < open[best].distance) best = i;
        SearchItem item = open[best];
        open.Erase(open.begin() + best);
        if (!first || item.token.Get() != start.Get()) closed.PushBack(item);
        first = false;
        RtSharedPtr<IRouteTrack> starting[kStartingCapacity];
        const uint32_t total = track.TracksStartingAt(*item.token, starting, kStartingCapacity);
        const uint32_t n = total < kStartingCapacity ? total : kStartingCapacity;
        for (uint32_t k = 0; k < n; ++k) {
            const IRouteTrack* c = starting[k].Get();
            if (!c || c == &track || IsExcluded(c, args) || c->State() == kRouteTrackDisabled) continue;
            const double budget = reach - item.distance;
            if (StartZone(*c) >= budget) continue;
            if (total == 1) {
                set.secondary.PushBack(TrackLane());
                TrackLane& l = set.secondary.Back();
                l.stopWindow = c->StopWindow();
                l.Attach(c->Queue(), args.pathTrackId, 0.0, c->Length(), item.distance + pathOffset, reach,
                         &set.main);
                l.offsetPoseSource->route = args.route;
                l.offsetPoseSource->trackId = sourceTrackId;
                l.offsetPoseSource->offset = item.distance + f;
            }
            if (c->Length() < budget) {
                const LaneQueue next = c->EndJunction();
                if (!next || isClosed(next.Get())) continue;
                const double d = item.distance + c->Length();
                const double z = EndZone(*c);
                bool known = false;
                for (SearchItem& o : open) {
                    if (o.token.Get() != next.Get()) continue;
                    const double nd = std::fmin(d, o.distance);
                    o.zone = nd - std::fmin(c->Length() + item.distance - z, o.distance - o.zone);
                    o.distance = nd;
                    known = true;
                }
                if (!known) open.PushBack({next, d, z});
            }
        }
    }
    for (const SearchItem& c : closed) {
        set.secondary.PushBack(TrackLane());
        TrackLane& l = set.secondary.Back();
        l.AttachWithSource(c.token, args.route, sourceTrackId, f + c.distance, -c.zone, 0.0, pathOffset + c.distance,
                           args.pathTrackId, reach);
        l.owner = &set.main;
    }
}

void DropDuplicateLanes(LaneSet& set, const PlanningRecord& other) {
    auto sameQueue = [](const TrackLane& a, const TrackLane& b) { return a.queue && a.queue.Get() == b.queue.Get(); };
    auto inArray = [&](const TrackLane& l, const LaneArray& lanes) {
        for (const TrackLane& o : lanes)
            if (sameQueue(l, o) && SameOffset(l.pathOffset, o.pathOffset)) return true;
        return false;
    };
    for (uint64_t i = 0; i < set.secondary.Count();) {
        TrackLane& l = set.secondary[i];
        const bool duplicate = sameQueue(l, other.trackLane) || sameQueue(l, other.entryLanes.main) ||
                               sameQueue(l, other.exitLanes.main) || inArray(l, other.exitLanes.secondary) ||
                               inArray(l, other.entryLanes.secondary);
        if (duplicate) {
            l.Reset();
            set.secondary.Erase(set.secondary.begin() + i);
        } else {
            ++i;
        }
    }
}
