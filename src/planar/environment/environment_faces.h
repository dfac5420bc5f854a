// The small faces through which the floor, the pairs, the regions and the
// frames reach the environment's part, environment, track and junction
// objects. Those objects implement them elsewhere; tests use test objects.
#pragma once

#include <cstdint>

#include "geometry/2d/composite_body_2d.h"
#include "geometry/2d/primitives_2d.h"
#include "planar/common/command_ref.h"
#include "runtime/containers/rt_inline_vector.h"
#include "runtime/containers/rt_shared_ptr.h"

struct CoordinateSystem;

// Frame id 0 is the environment frame; any other value an object id.
struct PlanarPosition {
    double x = 0.0;
    double y = 0.0;
    uint32_t frameId = 0;
};

inline constexpr uint32_t kErrPointNotOnPart = 0x98118193;
inline constexpr uint32_t kErrUnusableFrame = 0x98118192;
inline constexpr uint32_t kErrNoActivePosition = 0x98118F3A;
inline constexpr uint32_t kErrNoPartUnderPoint = 0x98118183;
inline constexpr uint32_t kErrReservationRefused = 0x98118186;
inline constexpr uint32_t kErrNoOutline = 0x9811813E;

class IReservationHolder;
class PartMoverEntry;
struct PartPositionPair;
using PairList = RtInlineVector<RtSharedPtr<PartPositionPair>, 4>;

class IFloorPart {
public:
    virtual ~IFloorPart() = default;
    virtual uint32_t ObjectId() const = 0;
    // Origin of the part's frame in its coordinate system.
    virtual Vec2 FrameOrigin() const = 0;
    virtual uint64_t TileCount() const = 0;
    virtual const CRectangle2D& Tile(uint64_t i) const = 0;
    // Whether the tile (global placement) overlaps one of this part's tiles.
    virtual bool OverlapsTile(const CRectangle2D& tile) const = 0;
    // 0 when the point lies on a tile, 0x98118193 otherwise.
    virtual uint32_t TestPoint(const PlanarPosition& p) const = 0;
    // Rebuilds the part's own outline body from its stators.
    virtual void RefreshOutline() = 0;
    virtual RtSharedPtr<CCompositeBody2D> OutlineBody() const = 0;
    virtual RtSharedPtr<CoordinateSystem> ActivePosition() const = 0;
    // The point expressed in the part's own frame.
    virtual PlanarPosition ToOwnFrame(const PlanarPosition& p) const = 0;
    // The pairs of the part's active position (by default those its
    // position object lists).
    virtual PairList ActivePairs() const;
    // The part's set of movers: the entry of every planner standing on it
    // (the planner's own, holding a weak reference to it).
    virtual void InsertMover(PartMoverEntry&) {}
    virtual void EraseMover(PartMoverEntry&) {}
};

class IFloorEnvironment {
public:
    virtual ~IFloorEnvironment() = default;
    // Every movable part has at most one position and all active positions
    // stand on the same coordinate system.
    virtual bool IsSingleStaticFrame() const = 0;
};

// What a mover's track planner publishes under its lock: track id -1 and
// NaN values while it has no track.
struct PublishedTrackPosition {
    double velocity = 0.0;
    double acceleration = 0.0;
    double position = 0.0;
    int32_t trackId = -1;
    uint32_t reserved = 0;
    double extra = 0.0;
};

// A mover's planner as a track member and as a mover registered on a
// track. The defaults answer for a member that publishes nothing.
class ITrackMember {
public:
    virtual ~ITrackMember() = default;
    // The mover's object id, 0 when none.
    virtual uint32_t MoverId() const { return 0; }
    // The planner's published position record; false when there is none.
    virtual bool ReadTrackRecord(PublishedTrackPosition&) const { return false; }
    // The track the mover is registered on starts (true) or stops moving.
    virtual void OnTrackMoving(bool) {}
    // The track closes: the mover's movement job ends with the code.
    virtual void AbortMovementJob(int32_t) {}
};

// The mover's position along the track from its planner's record when the
// record names that track; NaN when the mover is not on it.
double PositionOnTrack(const ITrackMember& mover, int32_t trackId);

struct TrackJoinResult {
    uint8_t success = 0;
    int32_t errorCode = 0;
    uint32_t detailKind = 0;
    uint64_t detailValue = 0;
    // The whole detail word when the track gives one (the kind is its low
    // half; a reservation's refusal names the blocking owner's kind above).
    uint64_t detailWord = 0;
};

class IFloorTrack {
public:
    virtual ~IFloorTrack() = default;
    virtual TrackJoinResult JoinMember(const RtWeakPtr<ITrackMember>& member) = 0;
    // Under the track's lock: drops the member; the last one puts the track
    // to 202 and frees its corridor. False when it was no member.
    virtual bool RemoveMember(const RtSharedPtr<ITrackMember>& member) = 0;
};

class IJunctionToken {
public:
    virtual ~IJunctionToken() = default;
};

class IPassageJunction;

// The route graph holding the junctions' edges.
class IJunctionGraph {
public:
    virtual ~IJunctionGraph() = default;
    virtual void SetJunctionEdgeWeight(IPassageJunction& junction, double weight) = 0;
};

// A track junction that leads across a part passage.
class IPassageJunction {
public:
    virtual ~IPassageJunction() = default;
    virtual void SetActive(bool on) = 0;
    virtual const RtSharedPtr<IJunctionToken>& StartToken() const = 0;
    virtual const RtSharedPtr<IJunctionToken>& EndToken() const = 0;
    virtual RtSharedPtr<IJunctionGraph> Network() const = 0;
};

// A part as the import and the neighbour systems see it.
class IEnvironmentPart {
public:
    virtual ~IEnvironmentPart() = default;
    virtual uint32_t ObjectId() const = 0;
    // All tiles form one edge-connected area.
    virtual bool AreTilesConnected() const = 0;
    // Distance of the position to the part's stators; false when it cannot
    // be computed (a frame the part does not know).
    virtual bool DistanceToPosition(const PlanarPosition& p, double& distance) const = 0;
    // A part that may not move refuses position changes.
    virtual void SetMayMove(bool mayMove) = 0;
};

struct EnvironmentPartLookup {
    int32_t code = 0;
    RtSharedPtr<IEnvironmentPart> part;
};

struct PositionActivation {
    bool ok = false;
    int32_t code = 0;
};

// The environment operations a part import uses. The add operations report
// into the given command status.
class IPartEnvironment {
public:
    virtual ~IPartEnvironment() = default;
    virtual void AddPart(uint32_t partId, const CommandRef& status) = 0;
    virtual void AddStator(double lowerX, double lowerY, uint32_t partId, double width, double height,
                           const CommandRef& status) = 0;
    virtual void AddPosition(double x, double y, uint32_t coordinateSystemId, uint32_t partId,
                             const CommandRef& status) = 0;
    virtual PositionActivation ActivatePosition(uint16_t index, uint32_t partId) = 0;
    // The part or 0x98118192.
    virtual EnvironmentPartLookup FindPartByOid(uint32_t partId) = 0;
};
