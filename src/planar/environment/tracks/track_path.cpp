/*
 * Collects a track's path in the frame of its part, joins it to neighbouring tracks and derives
 * the data used once the track is enabled. The append and join operations fill geometry;
 * BuildTrackPath then makes the global path, samples, footprint, curvature sections and end zones
 * from it, and ShiftTrackPath later moves only the global results. The member offsets is shared
 * scratch: first the part's origin, then the corridor's two edges, so sampling has to come before
 * the footprint. The link functions at the end choose the part-position pairs under which a join
 * between two parts holds.
 */
#include "planar/environment/tracks/track_path.h"

#include <cmath>

#include "geometry/2d/paths/swept_track_body.h"
#include "motion/paths/derived_paths.h"
#include "math/frames/frame_algebra.h"
#include "motion/states/state_conversion.h"

namespace {

RtSharedPtr<IPathGeometry> AsPath(const RtSharedPtr<CPathSequence>& g) { return RtSharedPtr<IPathGeometry>(g); }

// Repeated shifts stay one wrapper deep: a path already moved by (100, 0) and moved again by (5,
// 2) becomes its inner path moved by (105, 2). The path passed in is not altered, so other holders
// of it see no move.
RtSharedPtr<IPathGeometry> Translated(RtSharedPtr<IPathGeometry> inner, double dx, double dy) {
    double offset[3] = {dx, dy, 0.0};
    // A translation of a translation is one translation of the innermost path.
    if (inner && inner->GetPathKind() == kPathKindTranslated) {
        auto* t = static_cast<CTranslatedPath*>(inner.Get());
        // The old offset is read before inner is reassigned, because that assignment may release
        // the path t points to.
        offset[0] += t->Dx();
        offset[1] += t->Dy();
        offset[2] += t->Dz();
        inner = t->InnerPath();
    }
    return RtSharedPtr<IPathGeometry>(MakeSharedInPlace<CTranslatedPath>(std::move(inner), offset));
}

bool AllFinite(const TrackPosition& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.c); }

// Parts are compared by object id, not by pointer. Two tracks without a part count as the same; a
// track with a part and one without do not.
bool SamePart(const TrackPath& a, const TrackPath& b) {
    if (!a.part || !b.part) return !a.part && !b.part;
    return a.part->ObjectId() == b.part->ObjectId();
}

uint32_t PartId(const TrackPath& t) { return t.part ? t.part->ObjectId() : 0u; }

// The path's state at s in its part's frame, then the pair's offset from
// fromPart towards toPart when both tracks have parts.
int32_t EvaluateWithOffset(const TrackPath& path, double s, const PartPositionPair* pair, uint32_t fromPart,
                           uint32_t toPart, bool bothParts, CMotionState& state) {
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(*path.geometry, r, s, state, 2);
    if (Failed(r)) return r;
    // Without a pair the state stays in the path's own frame, even when the two parts differ.
    if (!bothParts || !pair) return 0;
    const Vec2 d = PairOffset(*pair, fromPart, toPart);
    if (state.position.Count() < 2) return int32_t(kHrMotionStateNoChart);
    state.position[0] += d.x;
    state.position[1] += d.y;
    // The coordinates were moved by hand, so the frame held in the same state has to be derived
    // from them again; otherwise it would still describe the unshifted point.
    const HRESULT u = UpdateFrameStateFromCoordinates(state, 2);
    return Failed(u) ? u : 0;
}

bool StatesAgree(const CMotionState& a, const CMotionState& b) {
    // |a - b| <= 1e-12 or <= 0.5e-12 |a + b| for positions, first and second
    // derivatives.
    return IsNearlyEqualMotionState(a, b, 2, 1e-12, 1e-12) && IsNearlyEqualMotionState(b, a, 2, 1e-12, 1e-12);
}

PlanarPosition AtPart(const Vec2& p, uint32_t frame) { return {p.x, p.y, frame}; }

}  // namespace

// The geometry exists from construction on, so the append and join operations use it unchecked.
// The global path, projection and footprint stay empty until BuildTrackPath.
TrackPath::TrackPath() : geometry(MakeSharedInPlace<CPathSequence>()) {
    samples.Reserve(100);
    sampleLengths.Reserve(100);
    elementSamples.Reserve(20);
    elementSampleLengths.Reserve(20);
    offsets.Resize(3, 0.0);
}

// Radius of the circle about the mover's centre that holds it at every heading: 155 by 155 gives
// about 109.6.
double TrackPath::HalfDiagonal() const { return 0.5 * std::sqrt(moverWidth * moverWidth + moverHeight * moverHeight); }

// The order of the steps matters: the part's origin goes into offsets before SampleGeometry reads
// it, the global path exists before BuildFootprint evaluates it, and the curvature sections are
// cut from finished samples.
int32_t TrackPath::BuildTrackPath(TrackPathList&& startList, TrackPathList&& endList, double chordTolerance) {
    // Taking the lists into locals releases the neighbours' paths on every return, the error
    // return included.
    const TrackPathList starts = static_cast<TrackPathList&&>(startList);
    const TrackPathList ends = static_cast<TrackPathList&&>(endList);
    startList.Clear();
    endList.Clear();
    const double L = geometry->GetLinearLength();
    // A NaN length would give a corridor that never conflicts.
    if (L == 0.0 || !std::isfinite(L)) return kErrTrackWithoutLength;
    // The projection is built on the part-frame geometry, unlike the samples and the footprint,
    // which are global. That is why ShiftTrackPath leaves it alone.
    projection = MakeSharedSampledPathCurve2D(AsPath(geometry), chordTolerance);
    if (part) {
        const Vec2 o = part->Origin();
        offsets.Clear();
        offsets.PushBack(o.x);
        offsets.PushBack(o.y);
        offsets.PushBack(0.0);
        globalGeometry = Translated(AsPath(geometry), o.x, o.y);
    } else {
        globalGeometry = AsPath(geometry);
    }
    SampleGeometry();
    BuildFootprint();
    BuildCurvatureSections(samples, sampleLengths, curvatureSections);
    // A fixed zone keeps the length it has; only a free one is measured against the neighbours.
    if (!startZoneFixed) ComputeStartZoneLength(starts, startMargin, startTolerance);
    if (!endZoneFixed) ComputeEndZoneLength(ends, endMargin, endTolerance);
    return 0;
}

// Samples each element on its own and strings the results together with running lengths. With a
// part, offsets[0] and offsets[1] must still hold its origin here, since each element is moved by
// them into the global frame.
void TrackPath::SampleGeometry() {
    samples.Clear();
    sampleLengths.Clear();
    const bool shifted = bool(part);
    const double dx = shifted ? offsets[0] : 0.0, dy = shifted ? offsets[1] : 0.0;
    for (uint64_t i = 0; i < geometry->SegmentCount(); ++i) {
        elementSamples.Clear();
        elementSampleLengths.Clear();
        RtSharedPtr<IPathGeometry> element = geometry->Segment(i);
        if (shifted) element = Translated(std::move(element), dx, dy);
        (void)SamplePathByChordTolerance(*element, elementSamples, elementSampleLengths, 0.01, 0.1);
        // An element too short to sample adds nothing; the next one starts
        // at the last sample so far.
        if (elementSamples.Empty()) continue;
        double base = 0.0;
        if (!samples.Empty()) {
            // The joint would otherwise appear twice, so the last sample gives way to the new
            // element's first. If the lengths so far end at 300 and the element's run 0, 50, they
            // continue as 300, 350.
            base = sampleLengths.Back();
            samples.Truncate(samples.Count() - 1);
            sampleLengths.Truncate(sampleLengths.Count() - 1);
        }
        for (uint64_t k = 0; k < elementSamples.Count(); ++k) {
            samples.PushBack(elementSamples[k]);
            sampleLengths.PushBack(elementSampleLengths[k] + base);
        }
    }
}

// Collects the poses the corridor band is swept along. Piece lengths come from the part-frame
// geometry and poses from the global path; both share the same arc length because they differ only
// by a translation.
void TrackPath::SampleCorridor(double u) {
    corridorSamples.Clear();
    double base = 0.0;
    // Along a piece the orientation mostly stands still: the poses share
    // their heading.
    PlanarPoseRun run;
    for (uint64_t i = 0; i < geometry->SegmentCount(); ++i) {
        IPathGeometry& element = *geometry->Segment(i);
        const double L = element.GetLinearLength();
        // The negated comparison also catches NaN. A skipped element adds nothing to base either.
        if (!(L > 0.0) || !std::isfinite(L)) continue;
        // Lines and arcs: the radius at the middle is the element's.
        const double R = RadiusOfCurvatureAtLinearLength(element, 0.5 * L);
        uint64_t steps = 1;
        if (R > 0.0 && std::isfinite(R)) {
            // A chord over the angle step sags outer * (1 - cos(step / 2)), which this step makes
            // equal to the margin. For R = 100 and u = 109.6, outer is about 209.6 and step about
            // 0.01954 rad, so a quarter turn takes ceil(80.4) = 81 steps.
            const double outer = R + u + kCorridorMargin;
            const double step = 2.0 * std::acos(1.0 - kCorridorMargin / outer);
            const double n = std::ceil((L / R) / step);
            steps = n > 1.0 ? uint64_t(n) : 1;
        }
        // The joint once: the previous element's end.
        for (uint64_t k = corridorSamples.Empty() ? 0 : 1; k <= steps; ++k) {
            FrameState2D f{};
            HRESULT r = S_OK_;
            // The last pose uses base + L directly, so rounding in the division cannot move it off
            // the element's end.
            const double s = k == steps ? base + L : base + L * double(k) / double(steps);
            EvaluatePose2DAtLinearLength(*globalGeometry, r, s, f, 1, run);
            if (!Failed(r)) corridorSamples.PushBack(f);
        }
        base += L;
    }
}

// Builds a new body instead of changing the old one, so whoever still holds the previous footprint
// keeps its shape. A closed loop has no ends and gets no caps.
void TrackPath::BuildFootprint() {
    const double u = HalfDiagonal();
    footprint = CreateSharedCompositeBody2D();
    if (!geometry->closedLoop) {
        AddTrackEndCap(0.0, u);
        AddTrackEndCap(globalGeometry->GetLinearLength(), u);
    }
    // The lengths' samples chord an arc too coarsely for the corridor's outer
    // edge: it has samples of its own.
    SampleCorridor(u);
    // From here on offsets holds the band's edges, not the part's origin. With the default mover
    // they are about +109.61 and -109.61.
    offsets.Clear();
    offsets.PushBack(u + kCorridorMargin);
    offsets.PushBack(-(u + kCorridorMargin));
    RtSharedPtr<CSweptTrackBody> band = BuildSweptTrackBody(corridorSamples, offsets);
    (void)footprint->AddEntity(RtSharedPtr<CEntity2D>(band));
}

// The footprint is rebuilt from the moved global path, while the samples are moved in place. The
// part-frame geometry is untouched, so poses and tangents read from it do not change.
void TrackPath::ShiftTrackPath(double dx, double dy) {
    offsets.Clear();
    // Before the first build there is nothing global to move.
    if (!globalGeometry) return;
    globalGeometry = Translated(globalGeometry, dx, dy);
    for (auto& s : samples) {
        s.x += dx;
        s.y += dy;
    }
    BuildFootprint();
}

// Needs the global path and a footprint already created, as BuildFootprint provides. The disc is
// centred on the path point at s, in the global frame.
void TrackPath::AddTrackEndCap(double s, double radius) {
    // A disc: the cap covers its area, not only its rim.
    RtSharedPtr<CDisc2D> circle = MakeSharedInPlace<CDisc2D>(radius);
    FrameState2D f{};
    HRESULT r = S_OK_;
    EvaluatePose2DAtLinearLength(*globalGeometry, r, s, f, 0);
    if (Failed(r)) f.x = f.y = 0.0;
    circle->SetLocalPosition(f.x, f.y);
    (void)footprint->AddEntity(RtSharedPtr<CEntity2D>(circle));
}

// The result lists sine and cosine before x and y, so the failure value (0, 1, 0, 0) is heading 0
// at the origin.
Pose2D TrackPath::GetPoseAtLength(double s) const {
    CMotionState state;
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(*geometry, r, s, state, 0);
    if (Failed(r)) return {0.0, 1.0, 0.0, 0.0};
    const FrameState2D f = GetFrameState2D(state, 0);
    return {f.s, f.c, f.x, f.y};
}

// Works from the first and second derivatives of the frame's origin, and the speed along the path
// need not be 1 because it is divided out.
PathTangent TrackPath::GetTangentAtLength(double s) const {
    CMotionState state;
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(*geometry, r, s, state, 2);
    if (Failed(r)) return {};
    Vec3 v, a;
    OriginVelAccOfFrameState(state.frame, v, a);
    const double vv = v.x * v.x + v.y * v.y;
    // Without a usable speed there is no direction to normalise; the negated test also catches
    // NaN.
    if (!(vv > 0.0) || !std::isfinite(vv)) return {};
    const double n = std::sqrt(vv);
    PathTangent t;
    t.tx = v.x / n;
    t.ty = v.y / n;
    // The part of the second derivative across the tangent, per unit speed squared.
    const double along = a.x * t.tx + a.y * t.ty;
    // On a circle of radius 50 passed at speed 2, the part across the tangent is 4 / 50 = 0.08;
    // divided by 4 it gives 0.02, which is 1 / 50.
    t.kx = (a.x - along * t.tx) / vv;
    t.ky = (a.y - along * t.ty) / vv;
    return t;
}

// The zone is the longest clearance length needed against any neighbour, measured from the start,
// or from the end when fromEnd is set.
double TrackPath::ZoneLength(const TrackPathList& list, double margin, double tolerance, bool fromEnd,
                             double current) const {
    // The list contains this path too, so a single entry means no other track shares the end and
    // no zone is needed.
    if (list.Count() <= 1) return 0.0;
    const double e = HalfDiagonal();
    const double own = geometry->GetLinearLength();
    double g = 0.0;
    for (const auto& r : list) {
        if (!r || r.Get() == this) continue;
        // Two movers with circles of this size cannot touch at any heading: two default movers
        // with a margin of 1.5 need about 220.7 between their centres.
        const double D = r->HalfDiagonal() + e + margin;
        const double o = FindTrackClearanceLength(AsPath(geometry), AsPath(r->geometry), D, tolerance, fromEnd, g);
        // A failed search keeps the zone as it was.
        if (o < 0.0) return current;
        g = std::fmax(g, o);
        // The zone already spans the whole path, so the remaining neighbours are not searched.
        if (o == own) break;
    }
    return g;
}

// Does not look at startZoneFixed; BuildTrackPath tests it before calling, and a direct call
// overwrites a fixed length.
void TrackPath::ComputeStartZoneLength(const TrackPathList& list, double margin, double tolerance) {
    startZoneLength = ZoneLength(list, margin, tolerance, false, startZoneLength);
}

void TrackPath::ComputeEndZoneLength(const TrackPathList& list, double margin, double tolerance) {
    endZoneLength = ZoneLength(list, margin, tolerance, true, endZoneLength);
}

// ---- Geometry commands --------------------------------------------------------------------

int32_t TrackPath::CheckPoint(const TrackPosition& p, bool onPart, TrackPosition& out) const {
    // Copying first keeps the heading c, which the conversion below does not touch. Without a part
    // the position passes as it is, its frame id unchecked.
    out = p;
    if (!part) return 0;
    const PlanarPosition q{p.x, p.y, p.frameId};
    if (const int32_t r = part->CheckPositionFrame(q)) return r;
    if (onPart)
        if (const int32_t r = part->CheckPositionInsidePart(q)) return r;
    PlanarPosition converted;
    if (const int32_t r = part->ConvertPositionToPartFrame(q, converted)) return r;
    out.x = converted.x;
    out.y = converted.y;
    out.frameId = converted.frameId;
    return 0;
}

// The position is checked and converted before the geometry is touched, so a refused point leaves
// the path as it was.
int32_t TrackPath::AppendPointInPartFrame(const TrackPosition& point) {
    if (!AllFinite(point)) return kErrTrackBadValue;
    TrackPosition a;
    if (const int32_t r = CheckPoint(point, true, a)) return r;
    CMotionState s;
    const double p[2] = {a.x, a.y};
    MakePlanarPoseMotionState(s, p, a.c);
    HRESULT r = S_OK_;
    geometry->AppendState(r, s, 1);
    return r;
}

int32_t TrackPath::AppendLineInPartFrame(const TrackPosition& start, const TrackPosition& end) {
    if (!AllFinite(start) || !AllFinite(end)) return kErrTrackBadValue;
    TrackPosition a, b;
    // Both ends must pass before anything is appended; a bad end does not leave half a line
    // behind.
    if (const int32_t r = CheckPoint(start, true, a)) return r;
    if (const int32_t r = CheckPoint(end, true, b)) return r;
    CMotionState sa, sb;
    const double pa[2] = {a.x, a.y}, pb[2] = {b.x, b.y};
    MakePlanarPoseMotionState(sa, pa, a.c);
    MakePlanarPoseMotionState(sb, pb, b.c);
    HRESULT r = S_OK_;
    geometry->AppendLine(r, sa, sb);
    return r;
}

int32_t TrackPath::AppendArcInPartFrame(const TrackPosition& start, const TrackPosition& end,
                                        const TrackPosition& centre, bool clockwise) {
    if (!AllFinite(start) || !AllFinite(end) || !AllFinite(centre)) return kErrTrackBadValue;
    TrackPosition a, b, m;
    if (const int32_t r = CheckPoint(start, true, a)) return r;
    if (const int32_t r = CheckPoint(end, true, b)) return r;
    // The centre only needs a valid frame: an arc on the part may well curve around a point
    // outside its tiles.
    if (const int32_t r = CheckPoint(centre, false, m)) return r;
    HRESULT r = S_OK_;
    geometry->AppendArc(r, {a.x, a.y}, {b.x, b.y}, a.c, b.c, {m.x, m.y}, clockwise);
    return r;
}

// The other track's end is brought into this part's frame, then either becomes this path's start
// or is compared with the start already there. The other geometry is marked ended only once that
// has succeeded.
int32_t TrackPath::JoinStartToTrackEnd(TrackPath& other, const PartPositionPair* pair) {
    const bool bothParts = part && other.part;
    const uint32_t mine = PartId(*this), theirs = PartId(other);
    // Marking other ended needs an element; checked first so that a refusal
    // changes nothing.
    if (other.geometry->SegmentCount() == 0) return kErrTrackNoElements;
    CMotionState end;
    if (const int32_t r = EvaluateWithOffset(other, other.geometry->GetLinearLength(), pair, theirs, mine, bothParts, end))
        return r;
    // An existing start is never moved. It has to agree with the other's end in position and in
    // both derivatives, not just touch it.
    if (geometry->SegmentCount() > 0 || geometry->HasStartState()) {
        CMotionState start;
        HRESULT r = S_OK_;
        EvaluateAtLinearLength(*geometry, r, 0.0, start, 2);
        if (Failed(r)) return r;
        if (!StatesAgree(end, start)) return kErrTrackJoinMismatch;
    } else {
        HRESULT r = S_OK_;
        geometry->AppendState(r, end, 0);
        if (Failed(r)) return r;
    }
    other.geometry->completed = 1;
    return 0;
}

// An ended geometry can no longer grow, so it is only compared with the other's start. An open one
// is extended to that start and then marked ended.
int32_t TrackPath::JoinEndToTrackStart(TrackPath& other, const PartPositionPair* pair) {
    const bool bothParts = part && other.part;
    const uint32_t mine = PartId(*this), theirs = PartId(other);
    if (geometry->completed) {
        CMotionState end, start;
        // This end is carried into the other part's frame here, whereas the open case below
        // carries the other's start into this one.
        if (const int32_t r = EvaluateWithOffset(*this, geometry->GetLinearLength(), pair, mine, theirs, bothParts, end))
            return r;
        HRESULT r = S_OK_;
        EvaluateAtLinearLength(*other.geometry, r, 0.0, start, 2);
        if (Failed(r)) return r;
        if (!StatesAgree(end, start)) return kErrTrackJoinMismatch;
        geometry->completed = 1;
        return 0;
    }
    // An empty geometry would only take the point as its start and still
    // have nothing to end.
    if (geometry->SegmentCount() == 0 && !geometry->HasStartState()) return kErrTrackNoElements;
    CMotionState start;
    if (const int32_t r = EvaluateWithOffset(other, 0.0, pair, theirs, mine, bothParts, start)) return r;
    HRESULT r = S_OK_;
    geometry->AppendState(r, start, 0);
    if (Failed(r)) return r;
    // A start state alone may still have no element after the append, and a path without elements
    // cannot be ended.
    if (geometry->SegmentCount() == 0) return kErrTrackNoElements;
    geometry->completed = 1;
    return 0;
}

// Success with an empty list is possible: two tracks on the same part need no pair for their join.
TrackLinkSelection TrackPath::SelectLinks(const TrackPath& other, uint32_t thisIndex, uint32_t otherIndex,
                                          bool linkOnly, bool otherLeadsIn) const {
    TrackLinkSelection out;
    const TrackPath& from = otherLeadsIn ? other : *this;
    const TrackPath& to = otherLeadsIn ? *this : other;
    // The known side is the other track, whose point exists already.
    const TrackJoinSide known = otherLeadsIn ? TrackJoinSide::From : TrackJoinSide::To;
    // Two tracks without parts also count as the same here, so different position indices are
    // refused for them too.
    const bool same = SamePart(*this, other);
    if (same && thisIndex != otherIndex) {
        // Both codes as they were: a peer may read them.
        out.code = otherLeadsIn ? kErrTrackMissingPart : kErrTrackPositionIndex;
        return out;
    }
    // With both indices 0 and no link-only request, the joint's location alone decides which pairs
    // qualify.
    if (same || (thisIndex == 0 && otherIndex == 0 && !linkOnly)) {
        out.links = FindLinksAtJoint(from, to, known);
        return out;
    }
    if (!part || !other.part) {
        out.code = kErrTrackMissingPart;
        return out;
    }
    RtSharedPtr<PartPositionPair> pair;
    // Given indices name one pair. It is either the whole answer (linkOnly) or the reference that
    // the pairs found at the joint are filtered against.
    if ((out.code = part->FindPairForPositions(*other.part, thisIndex, otherIndex, pair)) != 0) return out;
    if (linkOnly) out.links.PushBack(pair);
    else out.links = FindLinksAtJoint(from, to, known);
    KeepLinksWithSameOffset(out.links, *pair);
    return out;
}

// Returns no pairs when a part is missing or both tracks are on the same part. Each joint point is
// given in the frame of its own track's part.
PairList FindLinksAtJoint(const TrackPath& from, const TrackPath& to, TrackJoinSide known) {
    if (!from.part || !to.part || SamePart(from, to)) return {};
    CMotionState end;
    HRESULT r = S_OK_;
    EvaluateAtLinearLength(*from.geometry, r, from.geometry->GetLinearLength(), end, 0);
    const FrameState2D fe = GetFrameState2D(end, 0);
    const Pose2D ts = to.GetPoseAtLength(0.0);
    const PlanarPosition F = AtPart({fe.x, fe.y}, from.part->ObjectId());
    const PlanarPosition T = AtPart({ts.x, ts.y}, to.part->ObjectId());
    // The side not yet known counts as existing once a start has a state or an element, or once an
    // end is marked ended. An open path's current end may still move, so it is not used for the
    // search.
    const bool otherExists = known == TrackJoinSide::From
                                 ? (to.geometry->SegmentCount() > 0 || to.geometry->HasStartState())
                                 : from.geometry->completed != 0;
    if (otherExists) return from.part->FindPairsByTwoPoints(*to.part, F, T);
    // With one point only, the search starts from the part that point belongs to.
    if (known == TrackJoinSide::From) return from.part->FindPairsByPoint(*to.part, F);
    return to.part->FindPairsByPoint(*from.part, T);
}

// With an offset of (240, 0) from side A to side B, asking from B to A gives (-240, 0). Ids that
// do not match the pair's two sides give no offset.
Vec2 PairOffset(const PartPositionPair& pair, uint32_t p, uint32_t q) {
    if (p == pair.sideAId && q == pair.sideBId) return pair.offset;
    if (p == pair.sideBId && q == pair.sideAId) return {-pair.offset.x, -pair.offset.y};
    return {0.0, 0.0};
}

// Compacts the list in place and keeps the order of the pairs that remain. The comparison is
// exact, with no tolerance.
void KeepLinksWithSameOffset(PairList& list, const PartPositionPair& reference) {
    const uint32_t a = reference.sideAId, b = reference.sideBId;
    const Vec2 want = reference.offset;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < list.Count(); ++i) {
        // Reading each offset in the reference's direction lets a pair with swapped sides match:
        // (-240, 0) from part 2 to part 1 equals (240, 0) from 1 to 2.
        const Vec2 d = PairOffset(*list[i], a, b);
        if (d.x == want.x && d.y == want.y) {
            if (kept != i) list[kept] = list[i];
            ++kept;
        }
    }
    list.Truncate(kept);
}
