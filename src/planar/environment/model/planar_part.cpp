/*
 * Implements one movable or fixed part: its stators and outline, the positions it can take, its
 * passages to neighbouring parts and its enable and reset handling. Stators are kept in part
 * coordinates and the origin of the active position is added where a frame is needed, so a move
 * changes the origin and not the stators. AddPositionEntry derives the passages from the stators
 * present at that moment, and ActivatePosition closes and opens them when the part moves.
 * ForceEnable and Reset only post requests and start time-outs; CyclicUpdate advances the clock,
 * the state node and the drive, and the installed hooks connect these.
 */
#include "planar/environment/model/planar_part.h"

#include <cfloat>
#include <cmath>

#include "planar/environment/parts/part_region.h"
#include "runtime/containers/rt_inline_vector.h"

// Equal within 1e-12, or within 5e-13 of the sum for larger values: at 240 the margin is about
// 2.4e-10. The absolute limit is needed near zero, where the relative one vanishes.
bool LengthsEqual(double a, double b) {
    const double d = std::fabs(a - b);
    return d <= 1e-12 || d <= std::fabs(a + b) * 5e-13;
}

// Counterpart of LengthsEqual with the same margins: a value below b by no more than the tolerance
// counts as equal, so touching edges are not taken for an overlap or a gap.
bool StrictlyBelow(double a, double b) { return a < b - 1e-12 && a < b - std::fabs(a + b) * 5e-13; }

namespace {

double CentreX(const PartStator& s) { return s.lowerX + s.width / 2.0; }
double CentreY(const PartStator& s) { return s.lowerY + s.height / 2.0; }

// a and b in one frame, b shifted by (ox, oy).
bool ShareEdgeShifted(const PartStator& a, const PartStator& b, double ox, double oy) {
    // Doubled centre distances are compared with summed sizes. For two 240 squares side by side
    // dx2 is 480, equal to w, and dy2 is 0, below h: a shared edge. Diagonal neighbours give 480
    // in both directions and only share a corner, which is refused, as is an overlap.
    const double dx2 = 2.0 * std::fabs(CentreX(a) - CentreX(b) - ox);
    const double dy2 = 2.0 * std::fabs(CentreY(a) - CentreY(b) - oy);
    const double w = a.width + b.width, h = a.height + b.height;
    return (StrictlyBelow(dx2, w) && LengthsEqual(dy2, h)) || (LengthsEqual(dx2, w) && StrictlyBelow(dy2, h));
}

// Touching included.
bool TouchShifted(const PartStator& a, const PartStator& b, double ox, double oy) {
    const double dx2 = 2.0 * std::fabs(CentreX(a) - CentreX(b) - ox);
    const double dy2 = 2.0 * std::fabs(CentreY(a) - CentreY(b) - oy);
    return !StrictlyBelow(a.width + b.width, dx2) && !StrictlyBelow(a.height + b.height, dy2);
}

double PointRectangleDistance(const PartStator& s, double px, double py) {
    // Zero inside the rectangle and on its border. For a 240 square at the origin, the point (243,
    // 244) lies 3 and 4 outside, which gives 5.
    const double dx = std::fmax(std::fabs(px - CentreX(s)) - s.width / 2.0, 0.0);
    const double dy = std::fmax(std::fabs(py - CentreY(s)) - s.height / 2.0, 0.0);
    return std::sqrt(dx * dx + dy * dy);
}

StatusDetail CollisionDetail(uint32_t environmentId) {
    // The upper 32 bits of the word carry the kind of owner that is in the way, here an
    // environment, and the value carries its id.
    return {kDetailReservationRefused | (uint64_t(kEnvironmentOwnerKind) << 32), environmentId};
}

// The part's side of every pair, to put back exactly on a failure.
struct SideSnapshot {
    // One flag per pair in the order of the pair list, so a snapshot fits only the list it was
    // taken from, with no pair added or removed since.
    RtInlineVector<uint8_t, 4> open;
};

bool SideOpen(PartPositionPair& pair, uint32_t partId) {
    RtSpinLockGuard guard(pair.lock);
    // A part on neither side of the pair counts as closed.
    return partId == pair.sideAId ? pair.sideAOpen != 0 : partId == pair.sideBId ? pair.sideBOpen != 0 : false;
}

SideSnapshot TakeSnapshot(const PairList& pairs, uint32_t partId) {
    SideSnapshot s;
    for (const auto& p : pairs) s.open.PushBack(SideOpen(*p, partId) ? 1 : 0);
    return s;
}

void RestoreSnapshot(const PairList& pairs, const SideSnapshot& s, uint32_t partId) {
    for (uint64_t i = 0; i < pairs.Count(); ++i) {
        // Sides that already match are skipped, so a restore after a partly done close or open
        // touches just the pairs that were changed.
        if (SideOpen(*pairs[i], partId) == (s.open[i] != 0)) continue;
        if (s.open[i])
            OpenPairSide(*pairs[i], partId);
        else
            ClosePairSide(*pairs[i], partId);
    }
}

}  // namespace

bool StatorsShareEdge(const PartStator& a, const PartStator& b) { return ShareEdgeShifted(a, b, 0.0, 0.0); }

bool AreStatorsConnected(const RtVector<PartStator>& stators) {
    const uint64_t n = stators.Count();
    if (n < 2) return true;
    // Spreads from stator 0 along shared edges until all are reached or a round adds nothing. With
    // the left, far right and middle stator of a row in this order, the first round reaches the
    // middle one and the second the far right one. Contact at a corner does not connect.
    RtVector<uint8_t> reached;
    reached.Resize(n, 0);
    reached[0] = 1;
    uint64_t waiting = n - 1;
    while (waiting > 0) {
        bool moved = false;
        for (uint64_t i = 0; i < n; ++i) {
            if (reached[i]) continue;
            for (uint64_t j = 0; j < n; ++j) {
                if (!reached[j] || !StatorsShareEdge(stators[i], stators[j])) continue;
                reached[i] = 1;
                --waiting;
                moved = true;
                break;
            }
        }
        if (!moved) return false;
    }
    return true;
}

PlanarPart::PlanarPart(McLogger* logger, uint32_t objectId, const RtSharedPtr<CoordinateSystem>& first, int64_t now)
    : objectId_(objectId),
      now_(now),
      adapter_(MakePlanarDeviceAdapter()),
      node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), false),
      blocker_(MakeSharedInPlace<PartDependencyDevice>()),
      tracker_(MakeSharedInPlace<PartRequestTracker>(kHrPartRequestRefused)),
      drive_(logger),
      logger_(logger) {
    // Entry 0 exists from construction on and ClearGeometry keeps it; ActiveEntry relies on this
    // when it falls back to it.
    PartPositionEntry entry;
    entry.position = first;
    entries_.PushBack(static_cast<PartPositionEntry&&>(entry));
    node_.SetRejectionCode(kHrPartRequestRefused);
    node_.AddDependant(RtSharedPtr<IPlanarStateListener>(tracker_));
    node_.AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(blocker_));
    if (first) node_.SetDependantMirror(first->stateMirror);
    node_.SetErrorHook([](int32_t, uint16_t&) {});
    // The hooks capture a bare pointer, so they do not keep the part alive and must not be called
    // after its destruction.
    PlanarPart* self = this;
    tracker_->SetReadyHook([self] { return self->drive_.GetState() != kDriveFaultReactionActive; });
    InstallHooks();
}

// The mirror may outlive the part: its dependants (whose hooks hold the
// part) leave the mirror's set with it.
PlanarPart::~PlanarPart() { node_.SetDependantMirror(RtSharedPtr<IPlanarStateMirror>()); }

RtSharedPtr<PlanarPart> MakePlanarPart(McLogger* logger, uint32_t objectId, const RtSharedPtr<CoordinateSystem>& first,
                                       int64_t now) {
    // The weak self reference cannot be set inside the constructor. ActivatePosition needs it to
    // list the part on its new coordinate system, so parts are to be created here.
    RtSharedPtr<PlanarPart> part = MakeShared<PlanarPart>(logger, objectId, first, now);
    part->self = part;
    return part;
}

// ---- Stators and outline -------------------------------------------------

int32_t PlanarPart::AddStator(double lowerX, double lowerY, double width, double height) {
    if (width < -1e-12 || height < -1e-12) {
        if (logger_)
            logger_->Log(kLogTypeWarning, "Negative width/height not supported. (error ID: 0x%08x).",
                         uint32_t(kHrStatorGeometry));
        return kHrStatorGeometry;
    }
    // The first stator picks the grid for the whole part: with no side of 240 it changes to 160,
    // so 320 x 160 is accepted. A later 240 x 240 then leaves a remainder of 80 and is refused,
    // just as 160 x 160 is on a 240 grid.
    if (stators_.Empty() && !LengthsEqual(width, 240.0) && !LengthsEqual(height, 240.0) &&
        LengthsEqual(tileWidth_, 240.0))
        tileWidth_ = 160.0;
    if (std::fabs(std::fmod(width, tileWidth_)) > 1e-12 || std::fabs(std::fmod(height, tileWidth_)) > 1e-12) {
        if (logger_)
            logger_->Log(kLogTypeWarning,
                         "Stator geometry not supported (either 240mm or 160/320mm basic tile width for all stators, "
                         "error ID: 0x%08x).",
                         uint32_t(kHrStatorGeometry));
        return kHrStatorGeometry;
    }
    DropOutline();
    if (OverlapsStator(lowerX + width / 2.0, lowerY + height / 2.0, width, height)) return kHrStatorOverlap;
    PartStator s{lowerX, lowerY, width, height, MakeSharedRectangle2D(width, height)};
    // The rectangle is placed by its centre in the frame of the current origin, while the stator's
    // corner stays in part coordinates. PlaceAt repeats this placing after each move.
    s.rectangle->SetLocalPose(Pose2D{0.0, 1.0, originX_ + CentreX(s), originY_ + CentreY(s)});
    stators_.PushBack(s);
    // Sides are cut into equal pieces so that neighbours produce identical segments where they
    // meet. On the 160 grid, two stators shifted by 40 along their common side still have six
    // pieces of 20 in common. StrictlyBelow in the loops keeps rounding from adding a piece past
    // the end.
    const double piece = LengthsEqual(tileWidth_, 160.0) ? 20.0 : 240.0;
    for (double a = 0.0; StrictlyBelow(a, width); a += piece) {
        XorAddSegment(outlineEdges_, CSegment2D(lowerX + a, lowerY, lowerX + a + piece, lowerY));
        XorAddSegment(outlineEdges_, CSegment2D(lowerX + a, lowerY + height, lowerX + a + piece, lowerY + height));
    }
    for (double t = 0.0; StrictlyBelow(t, height); t += piece) {
        XorAddSegment(outlineEdges_, CSegment2D(lowerX, lowerY + t, lowerX, lowerY + t + piece));
        XorAddSegment(outlineEdges_, CSegment2D(lowerX + width, lowerY + t, lowerX + width, lowerY + t + piece));
    }
    return 0;
}

bool PlanarPart::OverlapsStator(double cx, double cy, double width, double height) const {
    for (const PartStator& s : stators_) {
        // Contact does not count: 240 squares side by side have a doubled distance of 480, which
        // is not below 480.
        const double dx2 = 2.0 * std::fabs(CentreX(s) - cx), dy2 = 2.0 * std::fabs(CentreY(s) - cy);
        if (StrictlyBelow(dx2, s.width + width) && StrictlyBelow(dy2, s.height + height)) return true;
    }
    return false;
}

bool PlanarPart::OverlapsTile(const CRectangle2D& tile) const {
    const Pose2D p = tile.GetGlobalPose();
    const Vec2 lo = tile.GetBoxMin(), hi = tile.GetBoxMax();
    // Takes the tile's global pose as its centre and moves it into part coordinates, where the
    // stators are kept.
    return OverlapsStator(p.x - originX_, p.y - originY_, hi.x - lo.x, hi.y - lo.y);
}

void PlanarPart::BuildOutline() {
    // Builds only when no outline is there. AddStator and PlaceAt call DropOutline because new
    // edges or a new origin would make the built one wrong.
    if (outlineArea_) return;
    outlineArea_ = CreateSharedCompositeBody2D();
    for (const CSegment2D& e : outlineEdges_) {
        const Vec2 a = e.GetStart(), b = e.GetEnd();
        outlineArea_->AddEntity(
            MakeSharedInPlace<CSegment2D>(a.x + originX_, a.y + originY_, b.x + originX_, b.y + originY_));
    }
}

// Changes the origin, the rectangles and the outline, but neither activeIndex_ nor any list or
// listener. AddPositionEntry depends on this to try out a place and go back.
void PlanarPart::PlaceAt(double x, double y) {
    originX_ = x;
    originY_ = y;
    for (PartStator& s : stators_) s.rectangle->SetLocalPose(Pose2D{0.0, 1.0, x + CentreX(s), y + CentreY(s)});
    DropOutline();
}

// Tests the new position against each entry the other parts have on the same coordinate system and
// makes a pair for each one that shares an edge. Stators added afterwards do not change existing
// pairs, so the geometry must be complete before positions are added.
void PlanarPart::AddPositionEntry(double x, double y, const RtSharedPtr<CoordinateSystem>& position,
                                  const RtVector<RtSharedPtr<PlanarPart>>& others) {
    PartPositionEntry entry;
    entry.x = x;
    entry.y = y;
    entry.position = position;
    const double ownX = originX_, ownY = originY_;
    for (const RtSharedPtr<PlanarPart>& r : others) {
        if (!r || r.Get() == this) continue;
        const double rx = r->originX_, ry = r->originY_;
        RtSharedPtr<CoordinateSystem> rActive;
        // True if r stands on this coordinate system right now, not merely has an entry there.
        const bool rOnP = r->GetActivePartPosition(rActive) == 0 && rActive.Get() == position.Get();
        for (PartPositionEntry& e : r->entries_) {
            if (e.position.Lock().Get() != position.Get()) continue;
            // This part at (x, y), r at (e.x, e.y): r's stators shifted by the difference.
            const double ox = e.x - x, oy = e.y - y;
            bool touch = false, edge = false;
            for (const PartStator& a : stators_)
                for (const PartStator& b : r->stators_) touch = touch || TouchShifted(a, b, ox, oy);
            // Touching is a coarse filter that also lets corner contact and overlap through; the
            // edge test below decides whether movers could pass.
            if (!touch) continue;
            for (const PartStator& a : stators_) {
                for (const PartStator& b : r->stators_) edge = edge || ShareEdgeShifted(a, b, ox, oy);
                if (edge) break;
            }
            if (!edge) continue;
            // Both parts are moved for a moment to the places under test, since the pair is made
            // from their outlines there. The saved origins must be put back before the loop goes
            // on, or later tests and the parts' real places would be wrong.
            PlaceAt(x, y);
            r->PlaceAt(e.x, e.y);
            BuildOutline();
            r->BuildOutline();
            RtSharedPtr<PartPositionPair> pair = MakePartPositionPair(*this, *r);
            PlaceAt(ownX, ownY);
            r->PlaceAt(rx, ry);
            // Both entries hold the same pair object. The open state of each side is thereby
            // shared, and FindConnection can compare pointers.
            entry.pairs.PushBack(pair);
            e.pairs.PushBack(pair);
            // A neighbour already standing at exactly this entry opens its side at once, as no
            // later activation would do it. This part's side stays for ActivatePosition to open.
            if (rOnP && std::fabs(rx - e.x) <= 1e-12 && std::fabs(ry - e.y) <= 1e-12) OpenPairSide(*pair, r->objectId_);
        }
    }
    entries_.PushBack(static_cast<PartPositionEntry&&>(entry));
}

// ---- Activation ------------------------------------------------------------

ActivationResult PlanarPart::Fail(int32_t error, const char* message) {
    if (message && logger_) logger_->Log(kLogTypeInfo, message, uint32_t(error));
    return {0, error, kDetailFailed, 0};
}

ActivationResult PlanarPart::ActivatePosition(uint32_t index, uint32_t environmentId,
                                              const RtSharedPtr<ReservationTable>& table,
                                              const RtWeakPtr<IReservationHolder>& targetHolder) {
    // Asking for the active position succeeds without any change, even for a fixed part, because
    // this test comes before the one for movability.
    if (index == activeIndex_) return {};
    if (!movable_) return Fail(kHrPartFixed, "Part is fixed and not allowed to change position (error ID: 0x%08x).");
    if (index >= entries_.Count()) return Fail(kHrPartIndex, nullptr);
    PartPositionEntry& target = entries_[index];
    RtSharedPtr<CoordinateSystem> targetCs = target.position.Lock();
    RtSharedPtr<CoordinateSystem> currentCs;
    const int32_t active = GetActivePartPosition(currentCs);
    if (active != 0) return Fail(active, nullptr);
    if (!targetCs) return Fail(kHrNoActivePosition, nullptr);
    if (activeIndex_ >= entries_.Count()) return Fail(kHrPartIndex, nullptr);
    PartPositionEntry& current = entries_[activeIndex_];
    // Both snapshots are taken before any side changes, so that each refusal below can put the
    // passages back exactly, including sides that were closed beforehand.
    const SideSnapshot currentSides = TakeSnapshot(current.pairs, objectId_);
    const SideSnapshot targetSides = TakeSnapshot(target.pairs, objectId_);
    // The part leaves its current passages first. If a pair cannot be closed, those already closed
    // are opened again and the part stays where it is.
    if (!ClosePositionPairs(current.pairs, objectId_)) {
        RestoreSnapshot(current.pairs, currentSides, objectId_);
        return Fail(kHrPartBlocked,
                    "Part is blocked by a movement of a mover between this and a neighboring part (error ID: 0x%08x).");
    }
    if (!OpenPositionPairs(target.pairs, objectId_)) {
        RestoreSnapshot(target.pairs, targetSides, objectId_);
        RestoreSnapshot(current.pairs, currentSides, objectId_);
        if (logger_)
            logger_->Log(kLogTypeInfo, "Part would collide with another part at the target location (error ID: 0x%08x).",
                         uint32_t(kHrPartCollision));
        // Opening failed because of another part, so the detail names the environment itself as
        // the owner in the way.
        const StatusDetail d = CollisionDetail(environmentId);
        return {0, kHrPartCollision, d.word, d.value};
    }
    if (table && !current.pairs.Empty()) {
        // Held only while the part moves: released on every path.
        RtInlineVector<SlotHandle, 4> leases;
        // Tries to reserve the gate body of each passage being left, on behalf of the target's
        // region, and stops at the first refusal. This finds out whether another holder still
        // occupies a gate.
        uint64_t refused = kReservationGranted;
        for (const auto& k : current.pairs) {
            leases.PushBack(SlotHandle{});
            refused = targetHolder.Lock()
                          ? Reserve(*table, RtSharedPtr<CEntity2D>(k->gateBody), targetHolder, leases.Back(), 0)
                          : 0;
            if (!IsReservationGranted(refused)) break;
        }
        // All leases are released before the result is examined, so gates reserved ahead of a
        // refused one are not left occupied.
        for (SlotHandle& h : leases) ReleaseSlotHandle(h);
        if (!IsReservationGranted(refused)) {
            RestoreSnapshot(target.pairs, targetSides, objectId_);
            RestoreSnapshot(current.pairs, currentSides, objectId_);
            // The refused result encodes the holder in the way; its kind and object id are handed
            // to the caller as the status detail.
            const ReservationId by = ReservationId::FromValue(refused);
            return {0, kHrPartCollision, kDetailReservationRefused | (uint64_t(by.kind) << 32), by.objectId};
        }
    }
    // From here on no step returns a refusal, so the passages need no more restoring and the lists
    // may change. The part has several base classes, hence the comparison of IFloorPart pointers.
    RtVector<RtSharedPtr<IFloorPart>>& standing = currentCs->connectedParts;
    for (uint64_t i = 0; i < standing.Count(); ++i) {
        if (standing[i].Get() != static_cast<IFloorPart*>(this)) continue;
        standing.Erase(standing.begin() + i);
        break;
    }
    // The group's area of the coordinate system left: its outline without
    // the part (the floor reservation holds the same body).
    if (const RtSharedPtr<PartRegion> region = currentCs->groupRegion) {
        RtVector<RtSharedPtr<IFloorPart>>& listed = region->parts;
        for (uint64_t i = 0; i < listed.Count(); ++i) {
            if (listed[i].Get() != static_cast<IFloorPart*>(this)) continue;
            listed.Erase(listed.begin() + i);
            break;
        }
        if (region->outlineBody) RebuildRegionOutline(*region);
    }
    // The shift is the difference of the two entries: from (0, 0) to (480, 240) it is 480 and 240.
    // Origin and active index are set before listeners and movers hear of it, so a listener asking
    // the part gets the new place.
    const double dx = target.x - current.x, dy = target.y - current.y;
    PlaceAt(target.x, target.y);
    activeIndex_ = index;
    for (const auto& weak : listeners_) {
        RtSharedPtr<IPartListener> l = weak.Lock();
        if (l) l->OnPartMoved(targetCs, dx, dy);
    }
    movers_.TellMoved(targetCs, dx, dy);
    // Added only after the listeners and movers were told; during their calls the part is in
    // neither coordinate system's list of standing parts.
    targetCs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(self.LockOrRaise()));
    if (const RtSharedPtr<PartRegion> region = targetCs->groupRegion)
        AddPartToRegion(*region, RtSharedPtr<IFloorPart>(self.LockOrRaise()));
    // Here rather than in the cycle, where the sets would grow.
    node_.SetDependantMirror(targetCs->stateMirror);
    // Called last, when lists, regions and mirror already agree with the new index.
    if (activeIndexListener) activeIndexListener(index);
    return {};
}

namespace {

// The passage is its shared outline segments; touching counts.
bool OnGate(const PartPositionPair& k, Vec2 q) {
    for (const auto& g : k.gateSegments) {
        const Vec2 a = g->GetStart(), b = g->GetEnd();
        const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
        // Projects the point onto the segment and clamps it to the ends: on (240, 0) to (240, 240)
        // the point (240, 60) gives t = 0.25 and distance 0. A segment of length zero uses its
        // start point. The limit 1e-18 is squared, so it allows a distance of 1e-9.
        const double t = len2 > 0.0 ? std::fmax(0.0, std::fmin(1.0, ((q.x - a.x) * ex + (q.y - a.y) * ey) / len2)) : 0.0;
        const double dx = q.x - a.x - t * ex, dy = q.y - a.y - t * ey;
        if (dx * dx + dy * dy <= 1e-18) return true;
    }
    return false;
}

void AppendOnce(PairList& out, const RtSharedPtr<PartPositionPair>& k) {
    for (const auto& o : out)
        if (o.Get() == k.Get()) return;
    out.PushBack(k);
}

}  // namespace

PairList PlanarPart::FindConnectionsAt(const PlanarPart& other, Vec2 point) const {
    PairList out;
    // Searches all positions of this part, not just the active one. The point is in part
    // coordinates and each entry's offset brings it into the frame of the gate segments. Pairs
    // marked as overlap are left out.
    if (other.objectId_ == objectId_) return out;
    for (const PartPositionEntry& e : entries_)
        for (const auto& k : e.pairs)
            if (PairJoinsParts(*k, objectId_, other.objectId_) && !k->overlap && OnGate(*k, {e.x + point.x, e.y + point.y}))
                AppendOnce(out, k);
    return out;
}

PairList PlanarPart::FindConnectionsBetween(const PlanarPart& other, Vec2 a, Vec2 b) const {
    PairList out;
    if (other.objectId_ == objectId_) return out;
    for (const PartPositionEntry& e : entries_)
        for (const auto& k : e.pairs) {
            const Vec2 pa{e.x + a.x, e.y + a.y};
            if (!PairJoinsParts(*k, objectId_, other.objectId_) || k->overlap || !OnGate(*k, pa)) continue;
            // The pair's offset is used as side A's place relative to side B, so the sign depends
            // on which side the other part is. With this entry at (0, 0), the other part as side A
            // and an offset of (240, 0), a = (240, 60) and b = (0, 60) both land on (240, 60) and
            // connect.
            const double sign = k->sideAId == other.objectId_ ? 1.0 : -1.0;
            const Vec2 pb{e.x + b.x + sign * k->offset.x, e.y + b.y + sign * k->offset.y};
            if (std::fabs(pa.x - pb.x) <= 1e-9 && std::fabs(pa.y - pb.y) <= 1e-9) AppendOnce(out, k);
        }
    return out;
}

int32_t PlanarPart::FindConnection(const PlanarPart& other, uint32_t i, uint32_t j,
                                   RtSharedPtr<PartPositionPair>& out) const {
    out.Reset();
    if (i >= entries_.Count() || j >= other.entries_.Count()) return kHrPartIndex;
    // The two entries are connected if they hold the same pair object, because AddPositionEntry
    // stores one pair in both. out stays empty on every failure.
    for (const auto& k : entries_[i].pairs) {
        if (!PairJoinsParts(*k, objectId_, other.objectId_) || k->overlap) continue;
        for (const auto& o : other.entries_[j].pairs)
            if (o.Get() == k.Get()) {
                out = k;
                return 0;
            }
    }
    if (logger_)
        logger_->Log(kLogTypeInfo, "No connection between tracks possible with given part position indices (error ID: 0x%08x).",
                     uint32_t(kHrStatorGeometry));
    return kHrStatorGeometry;
}

// ---- Frames ------------------------------------------------------------------

const PartPositionEntry& PlanarPart::ActiveEntry() const {
    // An index out of range falls back to entry 0 for reading. ActivatePosition does not accept
    // this fallback and refuses such an index.
    return activeIndex_ < entries_.Count() ? entries_[activeIndex_] : entries_[0];
}

PairList PlanarPart::OpenPairsAtActivePosition() const { return ListOpenPairs(ActivePairs()); }

int32_t PlanarPart::GetActivePartPosition(RtSharedPtr<CoordinateSystem>& out) const {
    // Entries hold their coordinate system weakly, so it may be gone; out is then empty and
    // callers pass the code on instead of using it.
    out = ActiveEntry().position.Lock();
    return out ? 0 : kHrNoActivePosition;
}

RtSharedPtr<CoordinateSystem> PlanarPart::ActivePosition() const {
    RtSharedPtr<CoordinateSystem> c;
    GetActivePartPosition(c);
    return c;
}

FramePositionResult PlanarPart::ConvertPositionToActiveFrame(const PlanarPosition& p) const {
    RtSharedPtr<CoordinateSystem> c;
    const int32_t r = GetActivePartPosition(c);
    if (r != 0) return {uint32_t(r), p};
    // The frame id is compared before the part id because a part's own coordinate system has the
    // same id, and there no origin is added. Otherwise a part at (480, 0) turns (10, 20) into
    // (490, 20).
    if (p.frameId == c->frameId) return {0, p};
    if (p.frameId == objectId_) return {0, {p.x + originX_, p.y + originY_, c->frameId}};
    return ConvertToPositionFrame(*c, p);
}

FramePositionResult PlanarPart::ConvertPositionToPartFrame(const PlanarPosition& p) const {
    if (p.frameId == objectId_) return {0, p};
    RtSharedPtr<CoordinateSystem> c;
    const int32_t r = GetActivePartPosition(c);
    if (r != 0) return {uint32_t(r), p};
    // Goes through the active frame first unless the position is already in it, then takes off the
    // origin; it reverses ConvertPositionToActiveFrame.
    PlanarPosition q = p;
    if (p.frameId != c->frameId) {
        const FramePositionResult in = ConvertToPositionFrame(*c, p);
        if (!in.Ok()) return in;
        q = in.position;
    }
    return {0, {q.x - originX_, q.y - originY_, objectId_}};
}

PlanarPosition PlanarPart::ToOwnFrame(const PlanarPosition& p) const {
    const FramePositionResult r = ConvertPositionToPartFrame(p);
    // A failed conversion gives the position back unchanged, so the frame id of the result shows
    // whether it worked.
    return r.Ok() ? r.position : p;
}

int32_t PlanarPart::IsOnPart(const PlanarPosition& p) const {
    // The default part accepts any position, as it has to serve before stators are known. On other
    // parts the border of a stator belongs to it, without a tolerance.
    if (objectId_ == 0) return 0;
    const FramePositionResult q = ConvertPositionToActiveFrame(p);
    if (!q.Ok()) return int32_t(q.code);
    const double x = q.position.x - originX_, y = q.position.y - originY_;
    for (const PartStator& s : stators_)
        if (std::fabs(x - CentreX(s)) <= s.width / 2.0 && std::fabs(y - CentreY(s)) <= s.height / 2.0) return 0;
    return kHrNotOnPart;
}

int32_t PlanarPart::DistanceToStators(const PlanarPosition& p, double& distance) const {
    const FramePositionResult q = ConvertPositionToActiveFrame(p);
    if (!q.Ok()) return int32_t(q.code);
    // A part without stators reports DBL_MAX with code 0. If the position cannot be converted,
    // distance is not written.
    distance = DBL_MAX;
    const double x = q.position.x - originX_, y = q.position.y - originY_;
    for (const PartStator& s : stators_) distance = std::fmin(distance, PointRectangleDistance(s, x, y));
    return 0;
}

int32_t PlanarPart::CheckPositionOnPart(const PlanarPosition& p) const { return CheckPositionOnFloorPart(*this, p); }

int32_t PlanarPart::CheckFrameId(const PlanarPosition& p) const {
    if (p.frameId == objectId_) return 0;
    RtSharedPtr<CoordinateSystem> c;
    if (const int32_t r = GetActivePartPosition(c)) return r;
    // Frame id 0 and the active frame's id are only candidates here. They are accepted below if
    // the environment has a single static frame, since otherwise the part meant would be
    // ambiguous.
    if (p.frameId != 0 && p.frameId != c->frameId) return kHrPartFrame;
    RtSharedPtr<IFloorEnvironment> env = c->environment.Lock();
    return env && env->IsSingleStaticFrame() ? 0 : kHrPartFrame;
}

bool PlanarPart::ConvertStateToFrame(PlanarPosition& state, uint32_t frameId) const {
    if (state.frameId == frameId) return true;
    RtSharedPtr<CoordinateSystem> c;
    if (GetActivePartPosition(c) != 0) return false;
    // Works on a copy, so the caller's state keeps its old value and frame if the change fails.
    PlanarPosition q = state;
    if (!ChangeStateFrame(*c, q, frameId)) return false;
    state = q;
    return true;
}

bool PlanarPart::TryConvertStateToPartFrame(PlanarPosition& state) const {
    if (state.frameId == objectId_ && IsOnPart(state) == 0) return true;
    RtSharedPtr<CoordinateSystem> c;
    if (GetActivePartPosition(c) != 0) return false;
    // A state off this part is assigned to whichever connected part it lies on, so on success its
    // frame id may name a neighbour.
    const FramePositionResult r = LocateOnConnectedPart(*c, state);
    if (!r.Ok()) return false;
    state = r.position;
    return true;
}

void PlanarPart::ClearGeometry() {
    activeIndex_ = 0;
    // The fixed flag comes with the configuration read that follows; kept, a
    // fixed part refused its configured active index on every later read.
    // The default part never moves.
    movable_ = objectId_ != 0 ? 1 : 0;
    if (entries_.Empty()) entries_.PushBack(PartPositionEntry{});
    entries_.Truncate(1);
    stators_.Clear();
    outlineEdges_.Clear();
    // Back to the initial grid, so that the next first stator can choose between 240 and 160
    // again.
    tileWidth_ = 240.0;
    PlaceAt(entries_[0].x, entries_[0].y);
}

// ---- Enable, force enable and reset ----------------------------------------------

bool PlanarPart::TimedOut(int64_t& start, const char* message) {
    // kPartNoTime marks a time-out that is not running. Reaching the limit exactly is still in
    // time: with a start of 1 s and a time-out of 5 s, 6 s passes and anything later fails.
    // Clearing start makes each run raise its error once.
    if (start == kPartNoTime || now_ == kPartNoTime || now_ - start <= timeout_) return false;
    if (logger_) logger_->Log(kLogTypeError, "%s", message);
    node_.RaiseError(kHrPartTimeout, kTargetDisabled);
    start = kPartNoTime;
    return true;
}

void PlanarPart::InstallHooks() {
    PlanarPart* self = this;
    RtCallable<bool()> enabled = [self] {
        // The time-out is checked before the drive, so an enable that is noticed only after the
        // limit still counts as failed.
        if (self->TimedOut(self->forceEnableStart_, "Part force enable failed with timeout.")) return false;
        const bool on = self->drive_.GetState() == kDriveOperationEnabled;
        // Cleared once reached: a start left running would time out every
        // later enable of the part.
        if (on) self->forceEnableStart_ = kPartNoTime;
        return on;
    };
    adapter_->SetIsEnabledHook(enabled);
    RtCallable<bool()> disabled = [self] { return self->drive_.GetState() == kDriveSwitchOnDisabled; };
    adapter_->SetIsDisabledHook(disabled);
    RtCallable<bool()> resetDone = [self] {
        if (self->TimedOut(self->resetStart_, "Part reset failed with timeout.")) return false;
        // Done as soon as the drive shows no fault, and the start is cleared so that a finished
        // reset cannot time out later.
        const bool done = !self->drive_.IsFault();
        if (done) self->resetStart_ = kPartNoTime;
        return done;
    };
    adapter_->SetIsResetDoneHook(resetDone);
    RtCallable<void(int32_t*)> startEnable = [self](int32_t* r) {
        *r = 0;
        if (self->drive_.RequestEnable()) return;
        if (self->logger_)
            self->logger_->Log(kLogTypeWarning,
                               self->drive_.IsFault()
                                   ? "Part enable failed because it has an error and cannot be enabled."
                                   : "Part enable failed because it is not ready to switch on and cannot be enabled.");
        *r = kHrPartEnableRefused;
    };
    adapter_->SetStartEnableHook(startEnable);
    RtCallable<void()> disable = [self] { self->drive_.RequestDisable(); };
    adapter_->SetDisableHook(disable);
    RtCallable<void(int32_t*)> startReset = [self](int32_t* r) {
        self->drive_.RequestFaultReset();
        *r = 0;
    };
    adapter_->SetStartResetHook(startReset);
    RtCallable<void()> finishReset = [self] {
        // Ends the request only while it is still a fault reset, so another request made in the
        // meantime is not cancelled.
        if (self->drive_.Request() == kDriveRequestFaultReset) self->drive_.EndFaultReset();
    };
    adapter_->SetFinishResetHook(finishReset);
}

namespace {

bool SlotActive(const CommandRef& c) {
    // An empty command counts as not active, so ForceEnable and Reset start no time-out for it.
    if (!c) return false;
    const PlanarStatusSlot* slot = c.Status()->GetPlanarSlot(c.Slot());
    return slot && LoadState(*slot) == kCommandActive;
}

// The tracker's last error; one without a code would read as success.
int32_t RefusalOf(const PartRequestTracker& t) {
    return MotionCode(t.LastError() != 0 ? t.LastError() : t.RefusalCode());
}

}  // namespace

void PlanarPart::ForceEnable(const CommandRef& command) {
    const uint16_t s = tracker_->GetRequestedState();
    // Depends on the state the tracker was last asked for, not the one reached: a part on its way
    // down can still be sent back up, an enabled one finishes the command at once, and the
    // remaining states refuse it with the tracker's error.
    switch (s) {
        case kPlanarDisabled:
        case kPlanarEnabling:
        case kPlanarDisabling:
            tracker_->PostRequest({kPlanarEnabling, command});
            tracker_->SetEnableWanted(true);
            break;
        case kPlanarEnabled:
            command.SetState(kCommandDone, 0);
            tracker_->SetEnableWanted(true);
            break;
        default: ReportCommandSlotState(command, RefusalOf(*tracker_), RejectedDetail(s)); break;
    }
    // Checked after posting, as the command may already be finished or refused by then. Only one
    // still running starts the time-out and lifts the block that GetStatus reports as
    // forceDisabled.
    if (SlotActive(command)) {
        forceEnableStart_ = now_;
        blocker_->blocked = 0;
    }
}

void PlanarPart::Reset(const CommandRef& command) {
    const uint16_t s = tracker_->GetRequestedState();
    // A part without an error has nothing to reset and reports done. While an error is still
    // pending the reset is refused, because the part has not settled in the error state yet.
    switch (s) {
        case kPlanarError:
        case kPlanarResetting:
            tracker_->PostRequest({kPlanarResetting, command});
            tracker_->SetResetWanted(true);
            break;
        case kPlanarErrorPending: ReportCommandSlotState(command, RefusalOf(*tracker_), RejectedDetail(s)); break;
        default: command.SetState(kCommandDone, 0); break;
    }
    if (SlotActive(command)) resetStart_ = now_;
}

bool PlanarPart::CyclicUpdate(int64_t time, uint16_t statusWord, uint16_t& controlWord) {
    // The clock never runs backwards; an older time leaves it as it is, so running time-outs are
    // not prolonged.
    if (time > now_) now_ = time;
    RtSharedPtr<CoordinateSystem> c;
    const int32_t active = GetActivePartPosition(c);
    if (active != 0)
        node_.RaiseError(active, kTargetDisabled);
    else
        node_.SetDependantMirror(c->stateMirror);  // set at activation already: no change here
    node_.Step();
    // Read before the drive is updated, since the update may finish the request. The control word
    // is then still written in that last cycle.
    const bool hadRequest = drive_.Request() != kDriveRequestNone;
    drive_.CyclicUpdate(statusWord);
    const uint16_t s = node_.GetEffectiveState();
    // A drive fault is raised only when the node does not show an error or a reset yet; otherwise
    // each cycle would raise it again and disturb a running reset.
    if (drive_.IsFault() && s != kPlanarError && s != kPlanarErrorPending && s != kPlanarResetting)
        node_.RaiseError(kHrPartDriveFault, kTargetDisabled);
    // With no request before or after the update, controlWord is left untouched and false tells
    // the caller that there is nothing to send.
    if (!hadRequest && drive_.Request() == kDriveRequestNone) return false;
    drive_.GetControlWord(&controlWord);
    return true;
}

PartStatus PlanarPart::GetStatus() const {
    PartStatus st{};
    st.objectId = objectId_;
    st.state = node_.State();
    st.activeIndex = uint16_t(activeIndex_);
    // Without a live coordinate system the frame id is reported as 0, while the offsets still come
    // from the active entry.
    RtSharedPtr<CoordinateSystem> c = ActiveEntry().position.Lock();
    st.frameId = c ? c->frameId : 0;
    st.x = ActiveEntry().x;
    st.y = ActiveEntry().y;
    st.forceDisabled = blocker_->blocked;
    return st;
}

void PlanarPart::InsertMover(PartMoverEntry& entry) { movers_.Insert(entry, RtSharedPtr<IFloorPart>(self.Lock())); }

void PlanarPart::EraseMover(PartMoverEntry& entry) { movers_.Erase(entry); }

uint64_t PlanarPart::MoverCount() const { return movers_.Count(); }

bool PlanarPart::HoldsMover(const RtRefCountBlock* key) const { return movers_.Holds(key); }

void PlanarPart::RemoveListener(const IPartListener* listener) {
    uint64_t kept = 0;
    for (uint64_t i = 0; i < listeners_.Count(); ++i) {
        RtSharedPtr<IPartListener> l = listeners_[i].Lock();
        // Moves the kept listeners forward in their order and cuts off the rest. Listeners that no
        // longer exist are dropped along with the one named.
        if (!l || l.Get() == listener) continue;
        if (kept != i) listeners_[kept] = listeners_[i];
        ++kept;
    }
    listeners_.Truncate(kept);
}
