/*
 * Keeps the common footprint of several parts and claims it in a reservation table. Part outlines
 * are merged into a segment list, from which a composite body is built; distances, occupied
 * geometry and the reservation all work on that body, not on the list. RebuildRegionOutline
 * creates the body, so it has to come before ReserveRegion. From then on AddPartToRegion keeps
 * list and body up to date for each part added.
 */
#include "planar/environment/parts/part_region.h"

#include <cfloat>
#include <cmath>

void XorAddSegment(RtVector<CSegment2D>& segments, const CSegment2D& segment) {
    for (CSegment2D& s : segments) {
        if (s.IsEqual(segment, 1e-12)) {
            // Erasing moves the elements under the running loop, so the function must return at
            // once. Two tiles side by side bring 8 edges; the shared one is added and then
            // removed, leaving 6.
            segments.Erase(&s);
            return;
        }
    }
    segments.PushBack(CSegment2D(segment.GetStart(), segment.GetEnd()));
}

void ResizeSegmentList(RtVector<CSegment2D>& segments, uint64_t n) {
    if (n < segments.Count()) segments.Truncate(n);
    else segments.Resize(n);
}

// Each flag is the OR over all sources, and its loop stops at the first true. Without sources both
// flags become false.
void RefreshStatusAggregate(StatusAggregate& aggregate) {
    bool a = false, b = false;
    for (auto it = aggregate.sources.begin(); it.node && !a; ++it) a = it->value->FlagA();
    for (auto it = aggregate.sources.begin(); it.node && !b; ++it) b = it->value->FlagB();
    aggregate.flagA = a;
    aggregate.flagB = b;
}

PartRegion::~PartRegion() {
    status.Reset();
    table.Reset();
    parts.Destroy();
    environment.Reset();
    outlineBody.Reset();
    ReleaseSlotHandle(slot);
}

// The decision is left to the track holder. Its own answer must not ask the region back, or the
// two calls would never end.
bool PartRegion::IgnoresConflictWith(IReservationHolder& other) {
    if (other.GetReservationId().kind != kReservationKindTrack) return false;
    return other.IgnoresConflictWith(*this);
}

// Without an outline the region counts as farther away than anything else.
double PartRegion::DistanceTo(const CEntity2D& geometry) {
    return outlineBody ? outlineBody->Distance(geometry) : DBL_MAX;
}

OccupiedGeometries PartRegion::GetOccupiedGeometries() {
    OccupiedGeometries out;
    if (!outlineBody) return out;
    for (uint32_t id = 1; id <= 5; ++id) {
        RtSharedPtr<CEntity2D> e = outlineBody->GetEntity(id);
        if (!e) break;
        out.PushBack(e);
    }
    return out;
}

RtSharedPtr<PartRegion> MakePartRegion(uint32_t partId, const RtWeakPtr<IFloorEnvironment>& environment) {
    RtSharedPtr<PartRegion> region = MakeShared<PartRegion>();
    // Held weakly, so the region does not keep itself alive. ReserveRegion needs it to hand the
    // table a shared holder, so a region has to be created here.
    region->self = region;
    region->regionId = partId;
    region->environment = environment;
    region->status = MakeSharedInPlace<StatusAggregate>();
    return region;
}

void MergePartOutline(PartRegion& region, IFloorPart& part) {
    // Refreshed first, so that no outdated outline enters the list. Merging the same part twice
    // would cancel its own edges, so each part may be merged only once after the list is cleared.
    part.RefreshOutline();
    RtSharedPtr<CCompositeBody2D> body = part.OutlineBody();
    if (!body) return;
    const uint64_t n = body->ChildCount();
    for (uint32_t id = 1; id <= n; ++id) {
        RtSharedPtr<CEntity2D> e = body->GetEntity(id);
        if (e && e->IsType(geometry_type::kSegment2D)) XorAddSegment(region.outlineSegments, static_cast<CSegment2D&>(*e));
    }
}

// The body must exist already. It gets its own copies, so later changes to the list reach it only
// through another rebuild.
void RebuildOutlineBody(PartRegion& region) {
    region.outlineBody->Clear();
    for (const CSegment2D& s : region.outlineSegments)
        region.outlineBody->AddEntity(MakeSharedInPlace<CSegment2D>(s.GetStart(), s.GetEnd()));
}

void AddPartToRegion(PartRegion& region, const RtSharedPtr<IFloorPart>& part) {
    // Before the first rebuild the part is only listed; RebuildRegionOutline later merges all
    // listed parts.
    if (region.outlineBody) {
        MergePartOutline(region, *part);
        RebuildOutlineBody(region);
    }
    region.parts.PushBack(part);
}

void RebuildRegionOutline(PartRegion& region) {
    if (!region.outlineBody) region.outlineBody = CreateSharedCompositeBody2D();
    // Needed before merging again: edges left from the last run would cancel against the same
    // edges coming in.
    region.outlineSegments.Clear();
    for (auto& p : region.parts) MergePartOutline(region, *p);
    RebuildOutlineBody(region);
}

bool ReserveRegion(PartRegion& region, const RtSharedPtr<ReservationTable>& table, uint64_t reservationId,
                   const CommandRef& status) {
    if (!region.outlineBody) {
        status.CompleteWithDetail(int32_t(kErrNoOutline), FailedDetail());
        return false;
    }
    // The earlier claim is given up first, as the handle is filled anew below. A refused request
    // therefore leaves the region without a reservation.
    ReleaseSlotHandle(region.slot);
    // Set before the claim, because GetReservationId answers with it when the table examines this
    // holder; a refusal sets it back to 0.
    region.reservationId = reservationId;
    RtSharedPtr<PartRegion> self = region.self.LockOrRaise();
    region.table = table;
    RtSharedPtr<IReservationHolder> holder = self;
    // Reserve runs the conflict check when the table asks for it and claims
    // atomically with it.
    const uint64_t r = Reserve(*table, region.outlineBody, holder, region.slot, 1);
    if (IsReservationGranted(r)) return true;
    region.reservationId = 0;
    // On refusal r names the blocking holder, which goes into the command's detail.
    status.CompleteWithDetail(int32_t(kErrReservationRefused), ReservationRefusedDetail(r));
    return false;
}

void ListOutlineEdges(const PartRegion& region, RtVector<OutlineEdge>& out) {
    for (const CSegment2D& s : region.outlineSegments) {
        // The pose holds the direction as sine and cosine; s = 1 and c = 0 give 90 degrees. The
        // result lies between -180 and 180.
        const Pose2D p = s.GetGlobalPose();
        out.PushBack(OutlineEdge{p.x, p.y, std::atan2(p.s, p.c) * 57.29577951308232, region.regionId, s.length});
    }
}
