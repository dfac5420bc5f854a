// Test objects for the floor and part faces: holders, tracks, junctions.
#pragma once

#include <atomic>
#include <limits>
#include <vector>

#include "planar/environment/floor/reservation_table.h"
#include "planar/environment/floor/track_membership.h"
#include "planar/environment/parts/coordinate_system.h"
#include "planar/environment/parts/part_position_pair.h"
#include "planar/environment/parts/part_region.h"

namespace floor_test {

// Refuses every conflict; counts the conflicts it was told about.
class Holder final : public IReservationHolder {
public:
    explicit Holder(ReservationId id) : id_(id) {}
    bool IgnoresConflictWith(IReservationHolder&) override { return ignores; }
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return mayShare; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override {
        ++resolveCalls;
        return tolerates;
    }
    double DistanceTo(const CEntity2D&) override { return std::numeric_limits<double>::max(); }
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override { return {}; }
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    ReservationId GetReservationId() override { return id_; }

    // Plain bools, so a test sets them only while no other thread claims. resolveCalls is atomic
    // because racing claims may tell one holder of conflicts from two threads.
    bool ignores = false, mayShare = false, tolerates = false;
    std::atomic<int> resolveCalls{0};

private:
    ReservationId id_;
};

// Value() puts the oid in the upper 32 bits and the kind in the lowest ones: oid 2 with kind 302
// (0x12E) reads 0x000000020000012E, which is what a refused claim returns.
inline ReservationId MoverId(uint32_t oid) { return {kReservationKindMover, 0, oid}; }

inline RtSharedPtr<IReservationHolder> MakeHolder(uint32_t oid, uint16_t kind = kReservationKindMover) {
    RtSharedPtr<Holder> h = MakeShared<Holder>(ReservationId{kind, 0, oid});
    return h;
}

// x and y are the centre. Circle(10, 0, 0) and Circle(10, 20, 0) have distance 20 - 10 - 10 = 0,
// which the table already counts as a conflict.
inline RtSharedPtr<CEntity2D> Circle(double r, double x, double y) {
    RtSharedPtr<CCircle2D> c = MakeSharedCircle2D(r);
    c->SetLocalPose(Pose2D{0.0, 1.0, x, y});
    return c;
}

class Member final : public ITrackMember {};

// Counts members; the first reserves its corridor, the last frees it and
// puts the track to 202.
class Track final : public IFloorTrack, public IReservationHolder {
public:
    TrackJoinResult JoinMember(const RtWeakPtr<ITrackMember>& member) override {
        // Refusal comes before any change, so a refused member leaves members, count and state as
        // they were.
        if (refuseJoin) return {0, int32_t(kErrReservationRefused), 4, 0x1234};
        members.push_back(member);
        ++count;
        state = 201;
        // Only the step from 0 to 1 members claims the corridor, and without a table no claim is
        // made. self must be set by then, since an expired holder is refused a slot.
        if (count == 1 && table) Reserve(*table, corridor, self, corridorSlot, 0);
        return {1, 0, 0, 0};
    }
    bool RemoveMember(const RtSharedPtr<ITrackMember>& member) override {
        for (auto& m : members) {
            if (m.Lock().Get() != member.Get()) continue;
            // The entry is emptied, not erased, so members keeps its length and count alone tells
            // how many are in. One call empties one entry: a member that joined twice has to be
            // removed twice.
            m.Reset();
            // With two members in, the first removal gives 1 and keeps the corridor; the second
            // gives 0 and frees it.
            if (--count == 0) {
                state = 202;
                ReleaseSlotHandle(corridorSlot);
            }
            return true;
        }
        return false;
    }
    bool IgnoresConflictWith(IReservationHolder&) override { return false; }
    bool MayShareWith(const CEntity2D&, IReservationHolder&, const CEntity2D&) override { return false; }
    bool ResolveConflict(const RtSharedPtr<IReservationHolder>&) override { return false; }
    double DistanceTo(const CEntity2D&) override { return 0; }
    HolderMotionRates GetMotionRates() override { return {}; }
    OccupiedGeometries GetOccupiedGeometries() override { return {}; }
    void MoveToReservationTable(const RtSharedPtr<ReservationTable>&, double, double) override {}
    // The same id for each Track, and the table sees no conflict between holders with equal ids,
    // so two Tracks do not block each other.
    ReservationId GetReservationId() override { return {kReservationKindTrack, 0, 0x0106'0001}; }

    std::vector<RtWeakPtr<ITrackMember>> members;
    int count = 0;
    int state = 202;
    bool refuseJoin = false;
    RtSharedPtr<ReservationTable> table;
    RtSharedPtr<CEntity2D> corridor;
    // Weak, since an owning pointer to itself would keep the track alive for good. The test fills
    // it in after making the track.
    RtWeakPtr<IReservationHolder> self;
    SlotHandle corridorSlot;
};

class Token final : public IJunctionToken {};

class Graph final : public IJunctionGraph {
public:
    void SetJunctionEdgeWeight(IPassageJunction& j, double w) override;
};

class Junction final : public IPassageJunction {
public:
    Junction(RtSharedPtr<IJunctionToken> s, RtSharedPtr<IJunctionToken> e, RtSharedPtr<IJunctionGraph> g)
        : start(std::move(s)), end(std::move(e)), graph(std::move(g)) {}
    void SetActive(bool on) override { active = on; }
    const RtSharedPtr<IJunctionToken>& StartToken() const override { return start; }
    const RtSharedPtr<IJunctionToken>& EndToken() const override { return end; }
    RtSharedPtr<IJunctionGraph> Network() const override { return graph; }

    RtSharedPtr<IJunctionToken> start, end;
    RtSharedPtr<IJunctionGraph> graph;
    bool active = false;
    double weight = -1.0;
};

// Defined after Junction because the cast needs the complete type. The cast is unchecked: j must
// be a Junction from here.
inline void Graph::SetJunctionEdgeWeight(IPassageJunction& j, double w) { static_cast<Junction&>(j).weight = w; }

inline RtSharedPtr<IJunctionToken> MakeToken() { return MakeShared<Token>(); }

// Axis-aligned tiles of size w x h with lower-left corners given in the
// part's frame; the frame origin places them on the floor.
class Part final : public IFloorPart {
public:
    Part(uint32_t id, Vec2 origin) : id_(id), origin_(origin) {}
    void AddTile(double x, double y, double w, double h) {
        // The origin is added once, here, so the stored tiles are in the environment frame: origin
        // (100, 0) and AddTile(240, 0, 240, 240) give corners (340, 0) and (580, 240).
        tiles_.push_back(CRectangle2D(origin_.x + x, origin_.y + y, origin_.x + x + w, origin_.y + y + h));
    }
    uint32_t ObjectId() const override { return id_; }
    Vec2 FrameOrigin() const override { return origin_; }
    uint64_t TileCount() const override { return tiles_.size(); }
    const CRectangle2D& Tile(uint64_t i) const override { return tiles_[i]; }
    bool OverlapsTile(const CRectangle2D& t) const override {
        const Vec2 a0 = t.GetBoxMin(), a1 = t.GetBoxMax();
        for (const auto& r : tiles_) {
            const Vec2 b0 = r.GetBoxMin(), b1 = r.GetBoxMax();
            // Tiles must overlap by more than 1e-9 on both axes: one ending at x = 240 and one
            // starting there only touch, as 240 < 240 - 1e-9 is false.
            if (a0.x < b1.x - 1e-9 && b0.x < a1.x - 1e-9 && a0.y < b1.y - 1e-9 && b0.y < a1.y - 1e-9) return true;
        }
        return false;
    }
    uint32_t TestPoint(const PlanarPosition& p) const override {
        if (id_ == 0) return 0;
        // p in the environment frame.
        for (const auto& r : tiles_) {
            const Vec2 b0 = r.GetBoxMin(), b1 = r.GetBoxMax();
            if (p.x >= b0.x - 1e-9 && p.x <= b1.x + 1e-9 && p.y >= b0.y - 1e-9 && p.y <= b1.y + 1e-9) return 0;
        }
        return kErrPointNotOnPart;
    }
    // AddTile does not touch the outline, so call this after the last tile; until the first call
    // OutlineBody() is null. The segments of all tiles are gathered first, because a later tile's
    // edges can still alter the list.
    void RefreshOutline() override {
        RtVector<CSegment2D> segments;
        for (const auto& r : tiles_) {
            RtSharedPtr<CSegment2D> edges[4];
            r.GetGlobalEdges(edges);
            for (auto& e : edges) XorAddSegment(segments, *e);
        }
        outline_ = CreateSharedCompositeBody2D();
        for (const auto& s : segments) outline_->AddEntity(MakeSharedInPlace<CSegment2D>(s.GetStart(), s.GetEnd()));
    }
    RtSharedPtr<CCompositeBody2D> OutlineBody() const override { return outline_; }
    RtSharedPtr<CoordinateSystem> ActivePosition() const override { return position; }
    PlanarPosition ToOwnFrame(const PlanarPosition& p) const override {
        return {p.x - origin_.x, p.y - origin_.y, id_};
    }

    RtSharedPtr<CoordinateSystem> position;

private:
    uint32_t id_;
    Vec2 origin_;
    std::vector<CRectangle2D> tiles_;
    RtSharedPtr<CCompositeBody2D> outline_;
};

inline RtSharedPtr<Part> MakePart(uint32_t id, Vec2 origin = {0, 0}) { return MakeShared<Part>(id, origin); }

}  // namespace floor_test
