// The geometry of a planar track and what is derived from it when the track
// is enabled: the geometry in global coordinates, a projection polyline,
// arc-length samples, the footprint (end caps and the corridor band), the
// curvature sections and the clearance zones at both ends. The geometry is
// built in the frame of the part that carries the track; the geometry
// commands append and join through the operations at the end.
#pragma once

#include <cstdint>

#include "collision/gaps/track_path.h"
#include "coordinated/segments/path_sequence.h"
#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/parts/part_position_pair.h"
#include "planar/environment/tracks/track_clearance.h"
#include "runtime/containers/rt_inline_vector.h"

inline constexpr int32_t kErrTrackWithoutLength = int32_t(0x98118150u);
inline constexpr int32_t kErrTrackBadValue = int32_t(0x98118148u);
inline constexpr int32_t kErrTrackJoinMismatch = int32_t(0x98118187u);
inline constexpr int32_t kErrTrackGeometryEnded = int32_t(0x9811818Au);
inline constexpr int32_t kErrTrackNoElements = int32_t(0x9811819Cu);
inline constexpr int32_t kErrTrackFrame = int32_t(0x98118192u);
inline constexpr int32_t kErrTrackNotOnPart = int32_t(0x98118193u);
inline constexpr int32_t kErrTrackPositionIndex = int32_t(0x98118198u);
inline constexpr int32_t kErrTrackMissingPart = int32_t(0x98118120u);

class IPartListener;

// A position as the geometry commands pass it: c in radians, frame id 0 the
// environment, else a part's object id.
struct TrackPosition {
    double x = 0.0;
    double y = 0.0;
    double c = 0.0;
    uint32_t frameId = 0;
};

// What a track needs of the part that carries it. Codes are 0 or an error.
class ITrackPart {
public:
    virtual ~ITrackPart() = default;
    virtual uint32_t ObjectId() const = 0;
    // The origin of the part's frame in the frame of its active position.
    virtual Vec2 Origin() const = 0;
    // 0 when the frame is the part's own or its active position's.
    virtual int32_t CheckPositionFrame(const PlanarPosition& p) const = 0;
    // 0 when the point lies on one of the part's tiles.
    virtual int32_t CheckPositionInsidePart(const PlanarPosition& p) const = 0;
    virtual int32_t ConvertPositionToPartFrame(const PlanarPosition& p, PlanarPosition& out) const = 0;
    // Pairs between this part and other whose passage holds the point(s).
    virtual PairList FindPairsByPoint(const ITrackPart& other, const PlanarPosition& p) const = 0;
    virtual PairList FindPairsByTwoPoints(const ITrackPart& other, const PlanarPosition& p,
                                          const PlanarPosition& q) const = 0;
    // The pair of this part's position i and other's position j.
    virtual int32_t FindPairForPositions(const ITrackPart& other, uint32_t i, uint32_t j,
                                         RtSharedPtr<PartPositionPair>& out) const = 0;
    // A movable part with more than one position entry: links across it
    // hold only at given positions.
    virtual bool MovesBetweenPositions() const { return false; }
    // The open pairs of the part's active position (both sides in place).
    virtual PairList OpenPairsAtActivePosition() const { return {}; }
    // The coordinate system the part stands on now; empty when none.
    virtual RtSharedPtr<CoordinateSystem> ActiveCoordinateSystem() const { return {}; }
    // The part's listeners, told when it changes position.
    virtual void InsertListener(const RtWeakPtr<IPartListener>&) {}
    virtual void RemoveListener(const IPartListener*) {}
    // The part's set of movers (its floor part's).
    virtual void InsertMover(PartMoverEntry&) {}
    virtual void EraseMover(PartMoverEntry&) {}
};

class TrackPath;
// The paths of the tracks that share one end with a track (its own included).
using TrackPathList = RtInlineVector<RtSharedPtr<TrackPath>, 5>;

struct TrackLinkSelection {
    int32_t code = 0;
    PairList links;
    bool Ok() const { return code == 0; }
};

class TrackPath : public ICaTrackPath {
public:
    TrackPath();
    TrackPath(const TrackPath&) = delete;
    TrackPath& operator=(const TrackPath&) = delete;
    ~TrackPath() override = default;

    // 0, or 0x98118150 (nothing changed) for a geometry whose length is 0 or
    // not finite. Both lists are taken over and released.
    int32_t BuildTrackPath(TrackPathList&& startList, TrackPathList&& endList, double chordTolerance);
    // The carrying part moved by (dx, dy): samples, band and caps follow;
    // lengths, sections and zones stay.
    void ShiftTrackPath(double dx, double dy);
    // The pose of the part-frame geometry at s; (0, 1, 0, 0) when that fails.
    Pose2D GetPoseAtLength(double s) const;
    Pose2D PoseAt(const TaggedValue& position) const override { return GetPoseAtLength(position.value); }
    // The direction of travel at s (the frame origin's, not the heading c);
    // along +x when that fails.
    PathTangent GetTangentAtLength(double s) const;
    void AddTrackEndCap(double s, double radius);
    void ComputeStartZoneLength(const TrackPathList& list, double margin, double tolerance);
    void ComputeEndZoneLength(const TrackPathList& list, double margin, double tolerance);
    // 0.5 sqrt(width^2 + height^2).
    double HalfDiagonal() const;

    // ---- Geometry commands, in the part's frame -------------------------------------
    // A point only: the path's start, or a straight piece from the current end.
    int32_t AppendPointInPartFrame(const TrackPosition& point);
    int32_t AppendLineInPartFrame(const TrackPosition& start, const TrackPosition& end);
    int32_t AppendArcInPartFrame(const TrackPosition& start, const TrackPosition& end, const TrackPosition& centre,
                                 bool clockwise);
    // This path starts where other ends (the pair's offset applied between
    // the two parts); other's geometry is marked ended.
    int32_t JoinStartToTrackEnd(TrackPath& other, const PartPositionPair* pair);
    // This path ends where other starts; this geometry is marked ended.
    int32_t JoinEndToTrackStart(TrackPath& other, const PartPositionPair* pair);
    // StartFromTrack (other's end into this start) and EndAtTrack (this end
    // into other's start): the pairs under which the join holds.
    TrackLinkSelection SelectStartLinks(const TrackPath& other, uint32_t thisIndex, uint32_t otherIndex,
                                        bool linkOnly) const {
        return SelectLinks(other, thisIndex, otherIndex, linkOnly, true);
    }
    TrackLinkSelection SelectEndLinks(const TrackPath& other, uint32_t thisIndex, uint32_t otherIndex,
                                      bool linkOnly) const {
        return SelectLinks(other, thisIndex, otherIndex, linkOnly, false);
    }

    RtSharedPtr<ITrackPart> part;
    RtSharedPtr<CPathSequence> geometry;
    RtSharedPtr<IPathGeometry> globalGeometry;
    RtSharedPtr<CSampledPathCurve2D> projection;
    RtVector<FrameState2D> samples;
    RtSharedPtr<CCompositeBody2D> footprint;
    RtVector<double> sampleLengths;
    RtVector<FrameState2D> elementSamples;
    RtVector<double> elementSampleLengths;
    // The corridor's own poses (global frame): a line by its two ends, an
    // arc at angular steps whose chords on the outer edge sag at most
    // kCorridorMargin; the band's offsets are +-(u + kCorridorMargin).
    RtVector<FrameState2D> corridorSamples;
    RtVector<double> offsets;
    double moverWidth = 155.0;
    double moverHeight = 155.0;
    CurvatureSectionList curvatureSections;
    double startZoneLength = 300.0;
    double endZoneLength = 300.0;
    uint16_t startZoneFixed = 0;
    uint16_t endZoneFixed = 0;
    double startMargin = 1.5;
    double startTolerance = 1.0;
    double endMargin = 1.5;
    double endTolerance = 1.0;

    // What the corridor adds to u on either side, and the most its outer
    // chords may sag: every point within u of the centre line is inside,
    // every edge point within u + 2 margins.
    static constexpr double kCorridorMargin = 0.01;

private:
    void SampleGeometry();
    void SampleCorridor(double u);
    void BuildFootprint();
    double ZoneLength(const TrackPathList& list, double margin, double tolerance, bool fromEnd, double current) const;
    int32_t CheckPoint(const TrackPosition& p, bool onPart, TrackPosition& out) const;
    TrackLinkSelection SelectLinks(const TrackPath& other, uint32_t thisIndex, uint32_t otherIndex, bool linkOnly,
                                   bool otherLeadsIn) const;
};

enum class TrackJoinSide { From, To };

// The pairs between from's part and to's part whose passage holds the joint
// (from's end into to's start); known = the side whose point exists already.
PairList FindLinksAtJoint(const TrackPath& from, const TrackPath& to, TrackJoinSide known);
// Drops every pair whose offset between the reference's side A and side B
// parts is not exactly the reference's own.
void KeepLinksWithSameOffset(PairList& list, const PartPositionPair& reference);
// (dx, dy) from P towards Q: the pair's offset when P is side A and Q side
// B, its negation the other way round, else (0, 0).
Vec2 PairOffset(const PartPositionPair& pair, uint32_t p, uint32_t q);
