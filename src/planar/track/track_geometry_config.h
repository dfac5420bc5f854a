// The geometry of a track as parameters (elements, links, connections, the
// closed loop), the record of the geometry actually built, the build at
// SAFEOP to OP and the geometry commands. Every write is tried on the track
// first; a failed try restores the stored geometry.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/environment/tracks/track_command_executor.h"
#include "planar/track/track_object.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/services/spin_lock.h"

inline constexpr int32_t kErrTrackMalformed = int32_t(0x98110706u);
// The bounds of a write before anything is allocated.
inline constexpr uint32_t kTrackElementBytesMax = 65536;
inline constexpr uint32_t kTrackLinkBytesMax = 16 * 256;

inline constexpr uint8_t kTrackPointTag[16] = {0x67, 0x0e, 0x82, 0x9e, 0x4a, 0x26, 0x70, 0x41,
                                               0x95, 0x8a, 0x0b, 0x26, 0xca, 0x5c, 0x91, 0xfa};
inline constexpr uint8_t kTrackLineTag[16] = {0xd8, 0x64, 0x8a, 0xb4, 0x4f, 0x46, 0x39, 0x4b,
                                              0x87, 0x08, 0xc8, 0x2c, 0x11, 0x47, 0xc8, 0xb6};
inline constexpr uint8_t kTrackCircleTag[16] = {0x31, 0xec, 0xba, 0xc3, 0x05, 0x7f, 0x2f, 0x4b,
                                                0xa9, 0xae, 0xf0, 0xd8, 0x87, 0x2e, 0xe5, 0x57};

struct TrackLinkEntry {
    uint32_t trackOid;
    uint32_t thisTrackPartPositionIndex;
    uint32_t otherTrackPartPositionIndex;
    uint8_t linkOnlyInSpecifiedPartPositions;
    uint8_t padding[3];
};
static_assert(sizeof(TrackLinkEntry) == 16);

class TrackGeometryConfig;
class TrackConnection;
// Connection object id -> 0 and the connection, or a code.
using TrackConnectionLookup = RtCallable<int32_t(uint32_t, RtSharedPtr<TrackConnection>&)>;
using TrackConfigLookup = RtCallable<int32_t(uint32_t, TrackGeometryConfig*&)>;
using TrackObjectLookup = RtCallable<int32_t(uint32_t, RtSharedPtr<TrackObject>&)>;
using TrackPartResolver = RtCallable<int32_t()>;
// The track's state node state (1 Disabled).
using TrackNodeState = RtCallable<uint16_t()>;

class TrackGeometryConfig final : public ITrackGeometryCommands {
public:
    TrackGeometryConfig(RtSharedPtr<TrackObject> track, LogPrefixAdapter* logger);

    TrackConfigLookup resolveConfig;
    TrackObjectLookup resolveTrack;
    TrackConnectionLookup resolveConnectionIn;
    TrackConnectionLookup resolveConnectionOut;
    TrackPartResolver resolvePart;
    TrackNodeState nodeState;

    // lifeCycleState 1 INIT, 2 PREOP and above try the candidate.
    int32_t SetParameter(uint32_t id, uint32_t size, const void* data, uint32_t lifeCycleState);
    int32_t GetParameter(uint32_t id, uint32_t& size, void* buffer);

    int32_t BuildStart();
    int32_t BuildEnd(bool logFailures);
    void ResetBuildStates() { startBuild_ = endBuild_ = 0; }
    // The connection's end placed from its configured pose, then the track
    // started (ended) there; a failed lookup is reported into the slot.
    int32_t StartFromConnectionIn(uint32_t id, const CommandRef& slot);
    int32_t EndAtConnectionOut(uint32_t id, const CommandRef& slot);

    void ExecuteTrackGeometryCommand(int32_t& result, const McCommandRequest& request) override;

    uint32_t GeometrySource() const { return source_; }
    RtSpinLock& Lock() { return lock_; }

private:
    struct Members {
        const RtVector<uint8_t>* elements;
        const RtVector<TrackLinkEntry>* startLinks;
        const RtVector<TrackLinkEntry>* endLinks;
        uint8_t closedLoop;
        uint32_t connectionIn;
        uint32_t connectionOut;
    };
    Members Stored() const;
    int32_t TryBuild(const Members& candidate);
    int32_t BuildPath(const Members& m);
    int32_t AppendElements(const uint8_t* data, uint64_t size);
    int32_t AppendElement(const uint8_t*& cursor, uint64_t& left);
    int32_t Link(const TrackLinkEntry& link, bool atStart, const CommandRef& slot);
    int32_t LinkStart(const TrackLinkEntry& link, const CommandRef& slot = CommandRef()) {
        return Link(link, true, slot);
    }
    int32_t LinkEnd(const TrackLinkEntry& link, const CommandRef& slot = CommandRef()) {
        return Link(link, false, slot);
    }
    int32_t JoinConnection(uint32_t id, bool in, const CommandRef& slot);
    // The state-node frame of a core operation around op.
    template <class Op>
    int32_t CoreOperation(const CommandRef& slot, Op op);
    void RecordPositions(uint8_t const (&tag)[16], const TrackPosition* positions, uint32_t count,
                         const double* centre, uint8_t clockwise);

    RtSharedPtr<TrackObject> track_;
    LogPrefixAdapter* logger_;
    RtSpinLock lock_{};
    uint32_t connectionIn_ = 0;
    uint32_t connectionOut_ = 0;
    RtVector<TrackLinkEntry> startLinks_;
    RtVector<TrackLinkEntry> endLinks_;
    uint8_t closedLoop_ = 0;
    RtVector<uint8_t> configured_;
    RtVector<uint8_t> recorded_;
    uint32_t source_ = 0;
    uint32_t startBuild_ = 0;
    uint32_t endBuild_ = 0;
};
