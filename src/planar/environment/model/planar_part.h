// A part of the planar environment: a rigid group of stators sharing one
// frame, its position entries on coordinate systems with their connections
// to neighbouring parts, and its own state node driving the stator power
// through a CiA 402 drive. The frame has no rotation: it is the active
// entry's translation, and every stator rectangle and outline piece is kept
// at its place in the coordinate system's frame.
#pragma once

#include <cstdint>

#include "axis/drive/drive_can_open_state.h"
#include "planar/common/planar_state_link.h"
#include "planar/environment/devices/part_request_tracker.h"
#include "planar/environment/environment_faces.h"
#include "planar/environment/floor/part_mover_set.h"
#include "planar/environment/floor/reservation_table.h"
#include "motion/paths/path_geometry.h"
#include "planar/environment/parts/coordinate_system.h"
#include "planar/environment/parts/crossing_plan.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

inline constexpr int32_t kHrStatorGeometry = int32_t(0x98118148u);
inline constexpr int32_t kHrStatorOverlap = int32_t(0x98118186u);
inline constexpr int32_t kHrPartFrame = int32_t(0x98118192u);
inline constexpr int32_t kHrNotOnPart = int32_t(0x98118193u);
inline constexpr int32_t kHrPartIndex = int32_t(0x98118198u);
inline constexpr int32_t kHrPartFixed = int32_t(0x98118199u);
inline constexpr int32_t kHrNoActivePosition = int32_t(0x98118F3Au);
inline constexpr int32_t kHrPartBlocked = int32_t(0x9811813Eu);
inline constexpr int32_t kHrPartCollision = int32_t(0x98118186u);
inline constexpr int32_t kHrPartTimeout = int32_t(0x98118124u);
inline constexpr int32_t kHrPartEnableRefused = int32_t(0x9811817Fu);
inline constexpr int32_t kHrPartDriveFault = int32_t(0x98114650u);
inline constexpr int64_t kPartNoTime = -1234567890;
inline constexpr int64_t kPartDefaultTimeout = 2000000000;
inline constexpr uint32_t kEnvironmentOwnerKind = 304;

struct PartStator {
    double lowerX, lowerY, width, height;  // part frame
    RtSharedPtr<CRectangle2D> rectangle;   // placed in the coordinate system's frame
};

struct PartPositionEntry {
    double x = 0.0;
    double y = 0.0;
    RtWeakPtr<CoordinateSystem> position;
    PairList pairs;
};

// 40 bytes, as published by parameter 0x050300E2.
struct PartStatus {
    uint32_t objectId;
    uint16_t state;
    uint16_t activeIndex;
    uint32_t frameId;
    uint32_t padding;
    double x;
    double y;
    uint8_t forceDisabled;
    uint8_t padding2[7];
};
static_assert(sizeof(PartStatus) == 40);

struct ActivationResult {
    uint8_t ok = 1;
    int32_t error = 0;
    uint64_t detailWord = 0;
    uint32_t detailValue = 0;
};

// Told when the part changes position (tracks lying on it).
class IPartListener {
public:
    virtual ~IPartListener() = default;
    virtual void OnPartMoved(const RtSharedPtr<CoordinateSystem>& target, double dx, double dy) = 0;
};

// Equal within 1e-12 absolute or 5e-13 relative; strictly below outside it.
bool LengthsEqual(double a, double b);
bool StrictlyBelow(double a, double b);
// Axis-parallel rectangles {lower x, lower y, width, height} in one frame.
bool StatorsShareEdge(const PartStator& a, const PartStator& b);
bool AreStatorsConnected(const RtVector<PartStator>& stators);

class PlanarPart final : public IFloorPart, public IEnvironmentPart {
public:
    PlanarPart(McLogger* logger, uint32_t objectId, const RtSharedPtr<CoordinateSystem>& first, int64_t now);
    ~PlanarPart() override;
    PlanarPart(const PlanarPart&) = delete;
    PlanarPart& operator=(const PlanarPart&) = delete;

    // Stators and outline.
    int32_t AddStator(double lowerX, double lowerY, double width, double height);
    bool OverlapsStator(double cx, double cy, double width, double height) const;
    void AddPositionEntry(double x, double y, const RtSharedPtr<CoordinateSystem>& position,
                          const RtVector<RtSharedPtr<PlanarPart>>& others);
    const RtVector<CSegment2D>& OutlineEdges() const { return outlineEdges_; }
    const RtVector<PartStator>& Stators() const { return stators_; }
    double BasicTileWidth() const { return tileWidth_; }

    // Activation and connections.
    // Inside a planar group the crossings of the current entry are reserved
    // in `table` for `targetHolder` (the target coordinate system's holder) while
    // the part moves.
    ActivationResult ActivatePosition(uint32_t index, uint32_t environmentId,
                                      const RtSharedPtr<ReservationTable>& table = {},
                                      const RtWeakPtr<IReservationHolder>& targetHolder = {});
    void InsertListener(const RtWeakPtr<IPartListener>& listener) { listeners_.PushBack(listener); }
    // Drops every entry naming the listener and every expired one.
    void RemoveListener(const IPartListener* listener);
    // FindPairsByPoint: the pairs with `other` whose passage holds the point
    // (this part's frame) at one of this part's entries.
    PairList FindConnectionsAt(const PlanarPart& other, Vec2 point) const;
    // FindPairsByTwoPoints: as above for a, where b (other's frame) is the
    // same place.
    PairList FindConnectionsBetween(const PlanarPart& other, Vec2 a, Vec2 b) const;
    // FindPairForPositions: the pair of entry i here and j there.
    int32_t FindConnection(const PlanarPart& other, uint32_t i, uint32_t j, RtSharedPtr<PartPositionPair>& out) const;
    // The pairs of the active entry whose two sides stand open now.
    PairList OpenPairsAtActivePosition() const;

    // Frames.
    int32_t GetActivePartPosition(RtSharedPtr<CoordinateSystem>& out) const;
    FramePositionResult ConvertPositionToActiveFrame(const PlanarPosition& p) const;
    FramePositionResult ConvertPositionToPartFrame(const PlanarPosition& p) const;
    int32_t IsOnPart(const PlanarPosition& p) const;
    int32_t DistanceToStators(const PlanarPosition& p, double& distance) const;
    int32_t CheckPositionOnPart(const PlanarPosition& p) const;
    int32_t CheckFrameId(const PlanarPosition& p) const;
    bool ConvertStateToFrame(PlanarPosition& state, uint32_t frameId) const;
    bool TryConvertStateToPartFrame(PlanarPosition& state) const;
    // The path moved by the part's frame translation.
    RtSharedPtr<IPathGeometry> MakeOffsetPath(const RtSharedPtr<IPathGeometry>& path) const;
    // The path in the active coordinate system, split over the parts
    // standing there; true at once without stators.
    bool SplitPathOverCoordinateSystem(const RtSharedPtr<IPathGeometry>& path, CrossingPlan& items) const;
    // Only the first position entry (index 0) and no stators remain.
    void ClearGeometry();

    // Enable, force enable and reset.
    void ForceEnable(const CommandRef& command);
    void ForceDisable() { blocker_->blocked = 1; }
    void AllowEnable() { blocker_->blocked = 0; }
    void Reset(const CommandRef& command);
    // Execution task: steps the node and the drive; a control word while
    // the drive has a request pending (before or after the status word).
    bool CyclicUpdate(int64_t time, uint16_t statusWord, uint16_t& controlWord);
    PartStatus GetStatus() const;

    // IFloorPart.
    uint32_t ObjectId() const override { return objectId_; }
    Vec2 FrameOrigin() const override { return {originX_, originY_}; }
    uint64_t TileCount() const override { return stators_.Count(); }
    const CRectangle2D& Tile(uint64_t i) const override { return *stators_[i].rectangle; }
    bool OverlapsTile(const CRectangle2D& tile) const override;
    uint32_t TestPoint(const PlanarPosition& p) const override { return uint32_t(IsOnPart(p)); }
    void RefreshOutline() override { BuildOutline(); }
    RtSharedPtr<CCompositeBody2D> OutlineBody() const override { return outlineArea_; }
    RtSharedPtr<CoordinateSystem> ActivePosition() const override;
    PlanarPosition ToOwnFrame(const PlanarPosition& p) const override;
    // The active entry's pairs: the coordinate system is shared by every
    // part standing on it.
    PairList ActivePairs() const override { return ActiveEntry().pairs; }
    void InsertMover(PartMoverEntry& entry) override;
    void EraseMover(PartMoverEntry& entry) override;
    // The planners of the set that are still alive.
    uint64_t MoverCount() const;
    bool HoldsMover(const RtRefCountBlock* key) const;

    // IEnvironmentPart.
    bool AreTilesConnected() const override { return AreStatorsConnected(stators_); }
    bool DistanceToPosition(const PlanarPosition& p, double& distance) const override {
        return DistanceToStators(p, distance) == 0;
    }
    void SetMayMove(bool mayMove) override { movable_ = mayMove ? 1 : 0; }

    void BuildOutline();
    void DropOutline() { outlineArea_.Reset(); }

    RtWeakPtr<PlanarPart> self;
    RtCallable<void(uint32_t)> activeIndexListener;

    bool Movable() const { return movable_ != 0; }
    uint32_t ActiveIndex() const { return activeIndex_; }
    RtVector<PartPositionEntry>& Entries() { return entries_; }
    const RtVector<PartPositionEntry>& Entries() const { return entries_; }
    PlanarStateNode& Node() { return node_; }
    PartRequestTracker& Tracker() { return *tracker_; }
    EZN5DriveCanOpenState& Drive() { return drive_; }
    int64_t& Timeout() { return timeout_; }
    int64_t Now() const { return now_; }
    int64_t ForceEnableStart() const { return forceEnableStart_; }
    int64_t ResetStart() const { return resetStart_; }
    bool ForceDisabled() const { return blocker_->blocked != 0; }

private:
    const PartPositionEntry& ActiveEntry() const;
    void PlaceAt(double x, double y);
    bool TimedOut(int64_t& start, const char* message);
    void InstallHooks();
    ActivationResult Fail(int32_t error, const char* message);

    RtSharedPtr<CCompositeBody2D> statorArea_;
    RtSharedPtr<CCompositeBody2D> outlineArea_;
    RtVector<CSegment2D> outlineEdges_;  // part frame
    RtVector<PartStator> stators_;
    double tileWidth_ = 240.0;
    uint8_t movable_ = 1;
    uint32_t activeIndex_ = 0;
    double originX_ = 0.0;
    double originY_ = 0.0;
    RtVector<PartPositionEntry> entries_;
    RtVector<RtWeakPtr<IPartListener>> listeners_;
    PartMoverSet movers_;
    uint32_t objectId_;
    int64_t now_;
    int64_t timeout_ = kPartDefaultTimeout;
    int64_t forceEnableStart_ = kPartNoTime;
    int64_t resetStart_ = kPartNoTime;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    PlanarStateNode node_;
    RtSharedPtr<PartDependencyDevice> blocker_;
    RtSharedPtr<PartRequestTracker> tracker_;
    EZN5DriveCanOpenState drive_;
    McLogger* logger_;
};

RtSharedPtr<PlanarPart> MakePlanarPart(McLogger* logger, uint32_t objectId, const RtSharedPtr<CoordinateSystem>& first,
                                       int64_t now);
