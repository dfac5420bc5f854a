// Test objects for the track tests: curves of lines and arcs with their
// closed forms, built into track geometries; a track core and a part.
#pragma once

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "motion/states/state_conversion.h"
#include "planar/environment/floor/part_mover_set.h"
#include "planar/environment/tracks/track_core.h"
#include "planar/environment/tracks/track_path.h"

namespace tracks_test {

inline constexpr double kPi = 3.14159265358979323846;

// A piece of a curve: a line (curvature 0) or an arc (signed curvature,
// counter-clockwise positive), of the given length.
struct Piece {
    double length;
    double curvature;
};

// A tangent-continuous curve from p0 with heading h0; its points in closed form.
struct Curve {
    Vec2 p0{0.0, 0.0};
    double h0 = 0.0;
    std::vector<Piece> pieces;

    double Length() const {
        double L = 0;
        for (const Piece& p : pieces) L += p.length;
        return L;
    }
    // Point and heading at length s along piece i, from its start (q, h).
    static void Advance(const Piece& p, double s, Vec2& q, double& h) {
        if (p.curvature == 0.0) {
            q = {q.x + s * std::cos(h), q.y + s * std::sin(h)};
            return;
        }
        const double r = 1.0 / p.curvature;
        const Vec2 c{q.x - r * std::sin(h), q.y + r * std::cos(h)};
        h += p.curvature * s;
        q = {c.x + r * std::sin(h), c.y - r * std::cos(h)};
    }
    Vec2 At(double s) const {
        Vec2 q = p0;
        double h = h0;
        for (const Piece& p : pieces) {
            if (s <= p.length) {
                Advance(p, s, q, h);
                return q;
            }
            Advance(p, p.length, q, h);
            s -= p.length;
        }
        return q;
    }
    // 1/|curvature| of the pieces over [a, b] (their largest curvature).
    double MinRadiusOver(double a, double b) const {
        double s = 0, k = 0;
        for (const Piece& p : pieces) {
            if (s < b && s + p.length > a) k = std::fmax(k, std::fabs(p.curvature));
            s += p.length;
        }
        return k == 0 ? INFINITY : 1.0 / k;
    }
    // The piece holding [a, b] whole; -1 when it straddles a joint.
    int PieceHolding(double a, double b, double eps) const {
        double s = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (a >= s - eps && b <= s + pieces[i].length + eps) return int(i);
            s += pieces[i].length;
        }
        return -1;
    }
    // The same curve run from its end.
    Curve Reversed() const {
        Curve r;
        Vec2 q = p0;
        double h = h0;
        for (const Piece& p : pieces) Advance(p, p.length, q, h);
        r.p0 = q;
        r.h0 = h + kPi;
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) r.pieces.push_back({it->length, -it->curvature});
        return r;
    }
    // Lines and arcs appended to the geometry with orientation c = 0, piece
    // by piece without transitions (the sequence joins only states equal up
    // to the second derivative, and an arc after a line jumps in curvature).
    void AppendTo(CPathSequence& seq) const {
        Vec2 q = p0;
        double h = h0;
        for (const Piece& p : pieces) {
            const Vec2 a = q;
            const double ha = h;
            Advance(p, p.length, q, h);
            HRESULT r = S_OK_;
            CPathSequence one;
            if (p.curvature == 0.0) {
                CMotionState sa, sb;
                const double pa[2] = {a.x, a.y}, pb[2] = {q.x, q.y};
                MakePlanarPoseMotionState(sa, pa, 0.0);
                MakePlanarPoseMotionState(sb, pb, 0.0);
                one.AppendLine(r, sa, sb);
            } else {
                const double rad = 1.0 / p.curvature;
                const Vec2 c{a.x - rad * std::sin(ha), a.y + rad * std::cos(ha)};
                one.AppendArc(r, a, q, 0.0, 0.0, c, p.curvature < 0);
            }
            ASSERT_EQ(r, S_OK_);
            ASSERT_EQ(one.SegmentCount(), 1u);
            seq.AppendSegment(r, one.Segment(0));
            ASSERT_EQ(r, S_OK_);
        }
    }
};

inline RtSharedPtr<CPathSequence> Geometry(const Curve& c) {
    RtSharedPtr<CPathSequence> g = MakeSharedInPlace<CPathSequence>();
    c.AppendTo(*g);
    return g;
}

inline RtSharedPtr<IPathGeometry> PathOf(const Curve& c) { return RtSharedPtr<IPathGeometry>(Geometry(c)); }

inline RtSharedPtr<TrackPath> MakeTrackPath(const Curve& c) {
    RtSharedPtr<TrackPath> t = MakeSharedInPlace<TrackPath>();
    c.AppendTo(*t->geometry);
    return t;
}

// A track core that records what it was asked.
class FakeTrack final : public ITrackCore {
public:
    double RoutingCost() override { return cost; }
    int32_t DisableTrack() override { return disableCode; }
    void RequestEnable(const RtSharedPtr<PlanarCommandStatus>& s) override { Note("enable", s); }
    void RequestDisable(const RtSharedPtr<PlanarCommandStatus>& s) override { Note("disable", s); }
    void RequestReset(const RtSharedPtr<PlanarCommandStatus>& s) override { Note("reset", s); }
    void JoinGroup(const RtSharedPtr<PlanarCommandStatus>& s, const RtSharedPtr<ITrackGroup>& g) override {
        Note("join", s);
        joinedGroup = g;
    }
    void LeaveGroup(const RtSharedPtr<PlanarCommandStatus>& s) override { Note("leave", s); }

    double cost = 100.0;
    int32_t disableCode = 0;
    std::vector<std::string> calls;
    RtSharedPtr<PlanarCommandStatus> lastStatus;
    RtSharedPtr<ITrackGroup> joinedGroup;

private:
    void Note(const char* what, const RtSharedPtr<PlanarCommandStatus>& s) {
        calls.emplace_back(what);
        lastStatus = s;
    }
};

inline RtSharedPtr<FakeTrack> MakeTrack(double cost = 100.0) {
    RtSharedPtr<FakeTrack> t = MakeSharedInPlace<FakeTrack>();
    t->cost = cost;
    t->owner = RtWeakPtr<ITrackCore>(RtSharedPtr<ITrackCore>(t));
    return t;
}

inline RtSharedPtr<ITrackCore> Core(const RtSharedPtr<FakeTrack>& t) { return RtSharedPtr<ITrackCore>(t); }
inline RtWeakPtr<ITrackCore> Weak(const RtSharedPtr<FakeTrack>& t) { return RtWeakPtr<ITrackCore>(Core(t)); }

// A part of axis-aligned tiles (own frame) whose frame origin stands at
// `origin` in the frame of its active position `activeFrame`.
class FakePart final : public ITrackPart {
public:
    FakePart(uint32_t id, Vec2 origin, uint32_t activeFrame) : id_(id), origin_(origin), active_(activeFrame) {}

    uint32_t ObjectId() const override { return id_; }
    Vec2 Origin() const override { return origin_; }
    int32_t CheckPositionFrame(const PlanarPosition& p) const override {
        return p.frameId == id_ || p.frameId == active_ ? 0 : kErrTrackFrame;
    }
    int32_t CheckPositionInsidePart(const PlanarPosition& p) const override {
        PlanarPosition q;
        if (const int32_t r = ConvertPositionToPartFrame(p, q)) return r;
        for (const auto& t : tiles)
            if (q.x >= t.first.x && q.x <= t.second.x && q.y >= t.first.y && q.y <= t.second.y) return 0;
        return kErrTrackNotOnPart;
    }
    int32_t ConvertPositionToPartFrame(const PlanarPosition& p, PlanarPosition& out) const override {
        if (p.frameId == id_) out = p;
        else if (p.frameId == active_) out = {p.x - origin_.x, p.y - origin_.y, id_};
        else return kErrTrackFrame;
        return 0;
    }
    PairList FindPairsByPoint(const ITrackPart&, const PlanarPosition&) const override { return pairsAtJoint; }
    PairList FindPairsByTwoPoints(const ITrackPart&, const PlanarPosition&, const PlanarPosition&) const override {
        return pairsAtJoint;
    }
    int32_t FindPairForPositions(const ITrackPart&, uint32_t i, uint32_t j,
                                 RtSharedPtr<PartPositionPair>& out) const override {
        if (i >= positionCount) return kErrTrackPositionIndex;
        auto it = pairsByIndex.find({i, j});
        if (it == pairsByIndex.end()) return kErrTrackBadValue;
        out = it->second;
        return 0;
    }

    void InsertListener(const RtWeakPtr<IPartListener>& l) override { listeners.push_back(l); }
    void RemoveListener(const IPartListener* l) override {
        std::vector<RtWeakPtr<IPartListener>> kept;
        for (auto& w : listeners)
            if (w.UnsafeGet() != l) kept.push_back(w);
        listeners.swap(kept);
    }

    void InsertMover(PartMoverEntry& e) override { movers.Insert(e, {}); }
    void EraseMover(PartMoverEntry& e) override { movers.Erase(e); }

    std::vector<RtWeakPtr<IPartListener>> listeners;
    PartMoverSet movers;
    std::vector<std::pair<Vec2, Vec2>> tiles;
    PairList pairsAtJoint;
    std::map<std::pair<uint32_t, uint32_t>, RtSharedPtr<PartPositionPair>> pairsByIndex;
    uint32_t positionCount = 1;

private:
    uint32_t id_;
    Vec2 origin_;
    uint32_t active_;
};

inline RtSharedPtr<PartPositionPair> MakePair(uint32_t a, uint32_t b, Vec2 offset) {
    RtSharedPtr<PartPositionPair> p = MakeSharedInPlace<PartPositionPair>();
    p->sideAId = a;
    p->sideBId = b;
    p->offset = offset;
    return p;
}

}  // namespace tracks_test
