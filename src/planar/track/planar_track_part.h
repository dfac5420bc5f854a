// The part a track lies on, as the track path sees it: a planar part of the
// environment model behind the track path's face.
#pragma once

#include "planar/environment/model/planar_part.h"
#include "planar/environment/tracks/track_path.h"

// Forwards the track path's questions about its part to one PlanarPart, which it co-owns for as
// long as it exists. Where a question involves a second part, that part arrives as an ITrackPart
// and is first turned back into its PlanarPart, so the model compares two parts of its own kind.
// The methods use the held part without a null test, so the constructor needs a non-empty pointer.
class PlanarTrackPart final : public ITrackPart {
public:
    explicit PlanarTrackPart(RtSharedPtr<PlanarPart> part) : part_(static_cast<RtSharedPtr<PlanarPart>&&>(part)) {}

    uint32_t ObjectId() const override { return part_->ObjectId(); }
    Vec2 Origin() const override { return part_->FrameOrigin(); }
    int32_t CheckPositionFrame(const PlanarPosition& p) const override { return part_->CheckFrameId(p); }
    int32_t CheckPositionInsidePart(const PlanarPosition& p) const override { return part_->IsOnPart(p); }
    // Writes out only when the conversion succeeds; with an error code the caller's value stays as
    // it was.
    int32_t ConvertPositionToPartFrame(const PlanarPosition& p, PlanarPosition& out) const override {
        const FramePositionResult r = part_->ConvertPositionToPartFrame(p);
        if (r.Ok()) out = r.position;
        return int32_t(r.code);
    }
    // A part of another implementation has no PlanarPart to search, so it gives an empty list.
    PairList FindPairsByPoint(const ITrackPart& other, const PlanarPosition& p) const override {
        const PlanarPart* o = Of(other);
        return o ? part_->FindConnectionsAt(*o, {p.x, p.y}) : PairList();
    }
    PairList FindPairsByTwoPoints(const ITrackPart& other, const PlanarPosition& p,
                                  const PlanarPosition& q) const override {
        const PlanarPart* o = Of(other);
        return o ? part_->FindConnectionsBetween(*o, {p.x, p.y}, {q.x, q.y}) : PairList();
    }
    // Unlike the list searches this one returns a code, so a foreign part is reported as
    // kErrTrackMissingPart and out is left alone.
    int32_t FindPairForPositions(const ITrackPart& other, uint32_t i, uint32_t j,
                                 RtSharedPtr<PartPositionPair>& out) const override {
        const PlanarPart* o = Of(other);
        return o ? part_->FindConnection(*o, i, j, out) : kErrTrackMissingPart;
    }
    PairList OpenPairsAtActivePosition() const override { return part_->OpenPairsAtActivePosition(); }
    // A movable part with a single position entry still gives false: it takes two entries to move
    // between.
    bool MovesBetweenPositions() const override { return part_->Movable() && part_->Entries().Count() > 1; }
    RtSharedPtr<CoordinateSystem> ActiveCoordinateSystem() const override {
        RtSharedPtr<CoordinateSystem> cs;
        return part_->GetActivePartPosition(cs) == 0 ? cs : RtSharedPtr<CoordinateSystem>();
    }
    void InsertListener(const RtWeakPtr<IPartListener>& listener) override { part_->InsertListener(listener); }
    void RemoveListener(const IPartListener* listener) override { part_->RemoveListener(listener); }
    void InsertMover(PartMoverEntry& entry) override { part_->InsertMover(entry); }
    void EraseMover(PartMoverEntry& entry) override { part_->EraseMover(entry); }
    const RtSharedPtr<PlanarPart>& Part() const { return part_; }

private:
    static const PlanarPart* Of(const ITrackPart& other) {
        const auto* p = dynamic_cast<const PlanarTrackPart*>(&other);
        return p ? p->part_.Get() : nullptr;
    }
    RtSharedPtr<PlanarPart> part_;
};
