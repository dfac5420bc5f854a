// The in or out connection of a hand-over between two planar systems as a
// track and a leaving mover see it: the in-connection data written by the
// connection's cyclic input (under its spin lock), the leave reservations,
// the queue of messages for the neighbouring system and the connection's
// end, where a track starts or ends.
#pragma once

#include <cstdint>

#include "motion/states/motion_state.h"
#include "planar/common/command_ref.h"
#include "planar/common/track_connection_source.h"
#include "planar/environment/tracks/track_core.h"
#include "planar/environment/tracks/track_network.h"
#include "planar/environment/tracks/track_path.h"
#include "planar/motion/track/route_continuation.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/services/spin_lock.h"

class LogPrefixAdapter;
class NeighborTransfer;
class IRouteContinuation;
class IObjectServer;

// Chosen here: the face of an object that holds a track connection.
inline constexpr Guid kIidTrackConnection = GuidFrom("5A0C3E97-61B4-4D28-9F3A-7B12E6D084C5");

inline constexpr int32_t kErrConnectionNotInitialized = int32_t(0x9811813Eu);
inline constexpr int32_t kErrConnectionNoData = int32_t(0x98118145u);
inline constexpr int32_t kErrConnectionNoFreeMover = int32_t(0x981181BDu);
inline constexpr int32_t kErrConnectionReserved = int32_t(0x98118F3Au);

struct SavedMessage {
    uint64_t value;
    uint16_t type;
    uint16_t padding;
    uint32_t sendingMover;
};
static_assert(sizeof(SavedMessage) == 16);

struct SavedMessageRecord {
    SavedMessage message;
    uint32_t sequence;
};

// The records behind the ring: a node taken is given back once sent; the
// pool grows by half its size, at least 5 nodes.
class SavedMessagePool {
public:
    uint32_t Take();
    void Give(uint32_t node) { free_.PushBack(node); }
    SavedMessageRecord& operator[](uint32_t node) { return nodes_[node]; }
    uint64_t Size() const { return nodes_.Count(); }
    uint64_t FreeCount() const { return free_.Count(); }

private:
    RtVector<SavedMessageRecord> nodes_;
    RtVector<uint32_t> free_;
};

// Saved messages in arrival order; the capacity is a power of two (64 at
// first) of which one slot stays free, doubled when full.
class SavedMessageRing {
public:
    void Push(const SavedMessageRecord& record);
    // The oldest record; false when empty. Its node goes back to the pool.
    bool Pop(SavedMessageRecord& out);
    uint64_t Count() const { return count_; }
    uint64_t Capacity() const { return slots_.Count(); }
    const SavedMessagePool& Pool() const { return pool_; }

private:
    RtVector<uint32_t> slots_;
    SavedMessagePool pool_;
    uint64_t head_ = 0;
    uint64_t count_ = 0;
};

struct ConnectionPosition {
    double x;
    double y;
    uint32_t frameId;
    uint32_t padding;
    double c;
};

struct ConnectionTangent {
    double dx, dy, dc;
};

// Where a track starts or ends at the connection: a point of the track
// network (its token and network) with the pose in the frame of its part.
class ConnectionEnd final : public TrackConnectionPoint {
public:
    // The position goes into the end part's frame unless it is given there;
    // the tangent is normalised by sqrt(dx^2 + dy^2 + 2 dc^2) when that
    // exceeds 1e-12. Both are written back.
    int32_t SetPose(ConnectionPosition& position, ConnectionTangent& tangent);

    RtSharedPtr<ITrackPart> part;
    CMotionState pose;
    uint8_t valid = 0;
    // Told of every pose change (the routing network); may be empty.
    RtCallable<void()> changed;
};

// As a route's continuation: the straight line through the end's pose
// along its tangent, the end's junction queue, the announcement of an
// arriving mover and the reports of a leaving one.
class TrackConnection final : public IRouteContinuation {
public:
    TrackConnection();
    ~TrackConnection() override;

    // 0 when a track may use the connection: its configured pose and
    // tangent are finite; else 0x98118148.
    int32_t CheckReady() const;
    // The configured pose and tangent into the end (c converted to radians);
    // a tangent of length zero is refused with a message and the end is
    // left as it was.
    int32_t PlaceEnd();

    bool ReserveLeave(uint32_t moverId, uint64_t value, const CommandRef& command, bool skipFreeCheck);
    void SaveMessage(const SavedMessage& message);
    bool IsLeaveConfirmed(uint32_t moverId);
    // The in-connection state (bytes 0, 1) and mover id (bytes 4 to 7).
    uint16_t ReadInConnectionState(uint32_t& moverId);
    bool ReleaseLeaveReservation(uint32_t moverId);
    // A mover disabled while its leave is reserved: the reservation moves to
    // the movers held by a disable (once; a second call changes nothing).
    void HoldLeaveOfDisabledMover(uint32_t moverId);
    const RtVector<uint32_t>& DisabledLeaves() const { return disabledLeaves_; }

    // The cyclic input's 16 bytes.
    void WriteInConnectionData(const uint8_t (&data)[16]);
    // With a source: its data taken as the cyclic input would deliver it,
    // and the saved messages sent.
    void RefreshInput();
    // With a source that takes them: the saved messages sent, oldest first;
    // without one they stay queued.
    void SendSavedMessages();

    uint32_t id = 0;
    // Set once the connection's cyclic output towards the neighbour exists.
    void* outConnection = nullptr;
    // The configuring object (not owned; cleared by the holder when it goes).
    ITrackConnectionSource* source = nullptr;
    // Configured pose and tangent (c in degrees).
    double poseX = 0, poseY = 0, poseC = 0;
    double tangentX = 0, tangentY = 0, tangentC = 0;
    LogPrefixAdapter* logger = nullptr;
    RtSharedPtr<ConnectionEnd> end;
    // The track that ends (out) or starts (in) here; -1 until one does.
    int32_t trackId = -1;
    // The neighbour's transfer a leaving mover's system link attaches to;
    // may be empty.
    RtSharedPtr<NeighborTransfer> transfer;
    // IRouteContinuation; its routes go from the end.
    int32_t Id() const override { return static_cast<int32_t>(id); }
    LaneQueue Queue() const override;
    Pose2D PoseAt(double s) const override;
    PathTangent TangentAt(double s) const override;
    int32_t PartId() const override;
    RtSharedPtr<ITrackPart> Part() const override { return end ? end->part : RtSharedPtr<ITrackPart>(); }
    bool ReadAnnouncement(HandoverAnnouncement& out) const override;
    double EndOffset() const override { return endOffset; }
    double SmallestRemaining() const override;
    void StoreArrival(double remaining, const RouteArrival& arrival) override;
    RtSharedPtr<TrackConnectionPoint> NetworkPoint() const override { return RtSharedPtr<TrackConnectionPoint>(end); }

    // The neighbour's announcement of the mover it hands over (outside
    // input: the arriving job checks it); cleared with a mover id of -1.
    void Announce(const HandoverAnnouncement& announcement);
    // The last arrival a leaving mover stored.
    RouteArrival Arrival() const;
    // Once a hand-over is done: the next leaving mover reports anew.
    void ResetArrival();

    // Where a mover leaving onto the connection comes to rest.
    double endOffset = 0.0;

    SavedMessageRing& Messages() { return messages_; }
    uint32_t MessageCount() const { return messageCount_; }
    const RtVector<uint32_t>& LeaveReservations() const { return reservations_; }

private:
    mutable RtSpinLock lock_{};
    uint8_t inData_[16] = {};
    RtVector<uint32_t> reservations_;  // sorted
    RtVector<uint32_t> disabledLeaves_;  // sorted
    SavedMessageRing messages_;
    uint32_t messageCount_ = 0;
    HandoverAnnouncement announcement_;
    double smallestRemaining_ = 1.7976931348623157e308;
    RouteArrival arrival_;
};

// The connection of a source, shared by every track and mover that
// resolves the source's id: the source keeps the holder, the holder the
// connection. Null when the source answers no pose.
RtSharedPtr<TrackConnection> ConnectionOfSource(ITrackConnectionSource& source, uint32_t id);

// The connection of an object: one holding a connection or a source
// (whose connection is then made); 0 or 0x98118148.
int32_t FindTrackConnectionByOid(IObjectServer* server, uint32_t oid, RtSharedPtr<TrackConnection>& out);

// The face of an object that holds a track connection (kIidTrackConnection).
class ITrackConnectionObject : public IComponentBase {
public:
    virtual HRESULT GetTrackConnection(RtSharedPtr<TrackConnection>* connection) = 0;  // 3

protected:
    ~ITrackConnectionObject() = default;
};
