/*
 * Builds a track's geometry from stored parameters or from commands. source_ keeps the two apart:
 * 0 is undecided, 1 means a non-zero parameter was written and commands are refused, 2 means a
 * command was accepted and parameter writes are refused. Both end in the same append, link and
 * close operations, run through CoreOperation, which admits them only in the disabled node state.
 * Parameters are stored by SetParameter and built by BuildStart and BuildEnd, which build linked
 * tracks on the way. Commands act at once and are recorded in the byte layout of the elements
 * parameter.
 */
#include "planar/track/track_geometry_config.h"

#include <cstring>

#include "planar/common/command_log_format.h"
#include "planar/common/command_views.h"
#include "planar/common/track_connection.h"
#include "runtime/objects/mc_object_base.h"

namespace {

constexpr uint32_t kParamClosedLoop = 0x05030066;
constexpr uint32_t kParamElements = 0x050300D7;
constexpr uint32_t kParamStartLinks = 0x050300D8;
constexpr uint32_t kParamEndLinks = 0x050300D9;
// Read only: GetParameter serves it, SetParameter answers kErrUnknown.
constexpr uint32_t kParamRecorded = 0x050300DA;
constexpr uint32_t kParamConnectionIn = 0x0503016A;
constexpr uint32_t kParamConnectionOut = 0x0503016B;

constexpr int32_t kErrSize = int32_t(0x98110705u);
constexpr int32_t kErrState = int32_t(0x98110712u);
constexpr int32_t kErrRange = int32_t(0x9811070Bu);
constexpr int32_t kErrUnknown = int32_t(0x98110703u);
constexpr int32_t kErrNotSupported = int32_t(0x98118143u);
// The one node state in which geometry may change. Without a nodeState callback the node counts as
// disabled.
constexpr uint16_t kNodeDisabled = 1;

// Stored elements hold angles in degrees, track positions in radians: 90 in an element becomes 90
// * 0.0174533 = 1.5708 on the track, and recording turns 1.5708 back into 90.
constexpr double kDeg = 57.29577951308232;
constexpr double kRad = 0.01745329251994329;

// Copies the bytes instead of casting the pointer, since parameter data need not be aligned for a
// double.
double F64(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Reads 28 bytes: three doubles, then the frame id at offset 24. Consecutive positions in a
// command payload start 32 bytes apart.
TrackPosition PositionAt(const uint8_t* p) { return {F64(p), F64(p + 8), F64(p + 16), U32(p + 24)}; }

// Accepts three forms: no bytes for an empty list, exactly 4 bytes for a bare track id, or a
// multiple of 16 for full entries. So 32 bytes give two entries, and 20 bytes give kErrSize.
int32_t ParseLinks(const void* data, uint32_t size, RtVector<TrackLinkEntry>& out) {
    if (size > kTrackLinkBytesMax) return kErrSize;
    if (size && !data) return kErrSize;
    if (size == 4) {
        // Zeroed because only the id is copied in: both position indices and the restriction flag
        // then read as 0.
        TrackLinkEntry e{};
        std::memcpy(&e.trackOid, data, 4);
        out.PushBack(e);
        return 0;
    }
    if (size % 16 != 0) return kErrSize;
    out.Resize(size / 16);
    if (size) std::memcpy(out.Data(), data, size);
    return 0;
}

// Counterpart of ParseLinks. A caller with room for exactly 4 bytes gets the bare id, but only if
// the single entry holds zeros in its other fields, so no setting is dropped unseen. Otherwise
// size becomes the full length even on failure: capacity 4 with two links sets 32 and returns
// kErrSize.
int32_t ReadLinks(const RtVector<TrackLinkEntry>& links, uint32_t& size, void* buffer) {
    const uint32_t capacity = size;
    const uint32_t bytes = uint32_t(links.Count() * 16);
    if (capacity == 4 && links.Count() == 1 && links[0].thisTrackPartPositionIndex == 0 &&
        links[0].otherTrackPartPositionIndex == 0 && links[0].linkOnlyInSpecifiedPartPositions == 0) {
        if (!buffer) return kErrSize;
        std::memcpy(buffer, &links[0].trackOid, 4);
        size = 4;
        return 0;
    }
    size = bytes;
    if (capacity < bytes || (bytes && !buffer)) return kErrSize;
    if (bytes) std::memcpy(buffer, links.Data(), bytes);
    return 0;
}

// size comes in as the capacity and goes out as the length needed, on failure too, so a caller can
// ask with 0, allocate and ask again. Empty content succeeds even with a null buffer.
int32_t ReadBytes(const RtVector<uint8_t>& bytes, uint32_t& size, void* buffer) {
    const uint32_t capacity = size;
    size = uint32_t(bytes.Count());
    if (capacity < size || (size && !buffer)) return kErrSize;
    if (size) std::memcpy(buffer, bytes.Data(), size);
    return 0;
}

// Same size contract as ReadBytes, except that a null buffer is refused in every case, since a
// scalar is never empty.
template <class T>
int32_t ReadScalar(const T& v, uint32_t& size, void* buffer) {
    const uint32_t capacity = size;
    size = sizeof(T);
    if (capacity < sizeof(T) || !buffer) return kErrSize;
    std::memcpy(buffer, &v, sizeof(T));
    return 0;
}

void PushDouble(RtVector<uint8_t>& out, double v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    for (uint8_t x : b) out.PushBack(x);
}

}  // namespace

TrackGeometryConfig::TrackGeometryConfig(RtSharedPtr<TrackObject> track, LogPrefixAdapter* logger)
    : track_(static_cast<RtSharedPtr<TrackObject>&&>(track)), logger_(logger) {}

// Points at the member lists instead of copying them. SetParameter swaps in a pointer to one of
// its local lists, so a candidate must not outlive that call.
TrackGeometryConfig::Members TrackGeometryConfig::Stored() const {
    return {&configured_, &startLinks_, &endLinks_, closedLoop_, connectionIn_, connectionOut_};
}

// ---- Parameters -------------------------------------------------------------------------------

int32_t TrackGeometryConfig::SetParameter(uint32_t id, uint32_t size, const void* data, uint32_t lifeCycleState) {
    // Checks sizes before any state is looked at, so the copies further down can rely on them and
    // a wrong size is reported ahead of a wrong state. Link lists pass here and are checked by
    // ParseLinks.
    switch (id) {
        case kParamClosedLoop:
            if (size != 1 || !data) return kErrSize;
            break;
        case kParamConnectionIn:
        case kParamConnectionOut:
            if (size != 4 || !data) return kErrSize;
            break;
        case kParamElements:
            // Bounded before anything is allocated.
            if (size > kTrackElementBytesMax || (size && !data)) return kErrSize;
            break;
        case kParamStartLinks:
        case kParamEndLinks: break;
        default: return kErrUnknown;
    }
    if (nodeState && nodeState() != kNodeDisabled) {
        if (logger_) logger_->Log(3, "Writing parameter for geometric information only possible in state disabled.");
        return kErrState;
    }
    RtSpinLockGuard guard(lock_);
    if (source_ == 2) return kErrState;
    // The stored set with one member exchanged: a trial build sees the new value together with
    // everything written earlier.
    Members candidate = Stored();
    RtVector<TrackLinkEntry> links;
    RtVector<uint8_t> elements;
    uint8_t closed = 0;
    uint32_t connection = 0;
    bool nonZero = false;
    switch (id) {
        case kParamClosedLoop:
            std::memcpy(&closed, data, 1);
            candidate.closedLoop = closed;
            nonZero = closed != 0;
            break;
        case kParamConnectionIn:
        case kParamConnectionOut:
            std::memcpy(&connection, data, 4);
            (id == kParamConnectionIn ? candidate.connectionIn : candidate.connectionOut) = connection;
            nonZero = connection != 0;
            break;
        case kParamElements:
            elements.Resize(size);
            if (size) std::memcpy(elements.Data(), data, size);
            candidate.elements = &elements;
            nonZero = size != 0;
            break;
        default:
            if (const int32_t r = ParseLinks(data, size, links)) return r;
            (id == kParamStartLinks ? candidate.startLinks : candidate.endLinks) = &links;
            nonZero = links.Count() != 0;
            break;
    }
    // From state 2 on, a value that does not build is refused before any member changes. Below 2
    // it is stored untried, so a combination that does not fit shows up only in a later build.
    if (lifeCycleState >= 2)
        if (const int32_t r = TryBuild(candidate)) return r;
    switch (id) {
        case kParamClosedLoop: closedLoop_ = closed; break;
        case kParamConnectionIn: connectionIn_ = connection; break;
        case kParamConnectionOut: connectionOut_ = connection; break;
        case kParamElements:
            // Copied before the move on the next line empties elements. The recorded bytes thus
            // match the configured ones after a write.
            recorded_ = elements;
            configured_ = static_cast<RtVector<uint8_t>&&>(elements);
            break;
        case kParamStartLinks: startLinks_ = static_cast<RtVector<TrackLinkEntry>&&>(links); break;
        default: endLinks_ = static_cast<RtVector<TrackLinkEntry>&&>(links); break;
    }
    // Writing zero or an empty list stores the value but does not claim the geometry for the
    // parameters: with source_ at 0, commands stay possible. Once source_ is 1, a later zero does
    // not take it back.
    if (nonZero) source_ = 1;
    return 0;
}

int32_t TrackGeometryConfig::GetParameter(uint32_t id, uint32_t& size, void* buffer) {
    switch (id) {
        case kParamClosedLoop:
            if (size == 0) {
                size = 1;
                return kErrSize;
            }
            return ReadScalar(closedLoop_, size, buffer);
        case kParamConnectionIn: return ReadScalar(connectionIn_, size, buffer);
        case kParamConnectionOut: return ReadScalar(connectionOut_, size, buffer);
        case kParamElements: {
            RtSpinLockGuard guard(lock_);
            return ReadBytes(configured_, size, buffer);
        }
        case kParamRecorded: {
            RtSpinLockGuard guard(lock_);
            return ReadBytes(recorded_, size, buffer);
        }
        case kParamStartLinks: {
            // Under the lock: a write replaces the list.
            RtSpinLockGuard guard(lock_);
            return ReadLinks(startLinks_, size, buffer);
        }
        case kParamEndLinks: {
            RtSpinLockGuard guard(lock_);
            return ReadLinks(endLinks_, size, buffer);
        }
        default: return kErrUnknown;
    }
}

// ---- Building ---------------------------------------------------------------------------------

int32_t TrackGeometryConfig::TryBuild(const Members& candidate) {
    // Tries the candidate on the real track, so the old path has to go first. If the candidate
    // fails, its partial path is cleared and the stored members are built again, while the caller
    // gets the candidate's error code.
    if (const int32_t r = track_->Clear()) return r;
    const int32_t r = BuildPath(candidate);
    if (r == 0) return 0;
    track_->Clear();
    BuildPath(Stored());
    return r;
}

// The order matters, as each operation continues the path left by the one before: start joins,
// elements, end joins, then closing the loop. A closed loop has no free end to join, so together
// with a link or connection it gives kErrRange before anything is appended.
int32_t TrackGeometryConfig::BuildPath(const Members& m) {
    const bool linked = m.startLinks->Count() || m.endLinks->Count() || m.connectionIn || m.connectionOut;
    if (m.closedLoop && linked) return kErrRange;
    if (m.connectionIn)
        if (const int32_t r = StartFromConnectionIn(m.connectionIn, CommandRef())) return r;
    for (const TrackLinkEntry& link : *m.startLinks)
        if (const int32_t r = LinkStart(link)) return r;
    if (const int32_t r = AppendElements(m.elements->Data(), m.elements->Count())) return r;
    if (m.connectionOut)
        if (const int32_t r = EndAtConnectionOut(m.connectionOut, CommandRef())) return r;
    for (const TrackLinkEntry& link : *m.endLinks)
        if (const int32_t r = LinkEnd(link)) return r;
    if (m.closedLoop) return CoreOperation(CommandRef(), [&] { return track_->CloseLoop(); });
    return 0;
}

// Each pass that succeeds consumes at least 40 bytes, a 16-byte tag and one 24-byte point, so the
// loop ends. A point and a line take 40 + 64 = 104 bytes and two passes. The first error stops it,
// with the earlier elements already on the path.
int32_t TrackGeometryConfig::AppendElements(const uint8_t* data, uint64_t size) {
    if (size && !data) return kErrTrackMalformed;
    while (size > 0)
        if (const int32_t r = AppendElement(data, size)) return r;
    return 0;
}

// Reads a 16-byte tag and then 24 bytes for a point, 48 for a line or 72 for a circle. A short or
// unknown element returns before cursor and left are changed; an element the track refuses is
// still stepped over, and its code is returned.
int32_t TrackGeometryConfig::AppendElement(const uint8_t*& cursor, uint64_t& left) {
    if (left < 16) return kErrTrackMalformed;
    const uint8_t* tag = cursor;
    const uint8_t* p = cursor + 16;
    const uint64_t rest = left - 16;
    // Elements carry no frame id of their own. Their coordinates are taken to be in the frame of
    // the path's part, or frame 0 when the path has none.
    const uint32_t partId = track_->Path().part ? track_->Path().part->ObjectId() : 0u;
    auto point = [&](const uint8_t* q) { return TrackPosition{F64(q), F64(q + 8), F64(q + 16) * kRad, partId}; };
    // Separate buffers, because one log line can hold three formatted positions at the same time.
    char a[64], b[64], c[64];
    uint64_t used;
    int32_t r;
    if (std::memcmp(tag, kTrackPointTag, 16) == 0) {
        if (rest < 24) return kErrTrackMalformed;
        used = 24;
        const TrackPosition x = point(p);
        r = CoreOperation(CommandRef(), [&] { return track_->AppendPoint(x); });
        if (r && logger_)
            logger_->Log(3, "Append point %s failed with error ID: 0x%08x.", FormatPositionXYC(x.x, x.y, x.c, partId, a),
                         uint32_t(r));
    } else if (std::memcmp(tag, kTrackLineTag, 16) == 0) {
        if (rest < 48) return kErrTrackMalformed;
        used = 48;
        const TrackPosition s = point(p), e = point(p + 24);
        r = CoreOperation(CommandRef(), [&] { return track_->AppendLine(s, e); });
        if (r && logger_)
            logger_->Log(3, "Append line from %s to %s failed with error ID: 0x%08x.",
                         FormatPositionXYC(s.x, s.y, s.c, partId, a), FormatPositionXYC(e.x, e.y, e.c, partId, b),
                         uint32_t(r));
    } else if (std::memcmp(tag, kTrackCircleTag, 16) == 0) {
        if (rest < 72) return kErrTrackMalformed;
        used = 72;
        const TrackPosition s = point(p), e = point(p + 24);
        // After the two 24-byte points the centre lies at offsets 48 and 56 and the direction byte
        // at 64; the 7 bytes after it are not read.
        const TrackPosition m{F64(p + 48), F64(p + 56), 0.0, partId};
        const bool clockwise = p[64] != 0;
        r = CoreOperation(CommandRef(), [&] { return track_->AppendCircle(s, e, m, clockwise); });
        if (r && logger_) {
            char mx[16], my[16];
            FormatToBuffer(c, sizeof c, "(%s, %s, 0x%08x)", FormatValue(m.x, mx, sizeof mx, "%.3f"),
                           FormatValue(m.y, my, sizeof my, "%.3f"), partId);
            logger_->Log(3, "Append circle from %s to %s with center %s failed with error ID: 0x%08x.",
                         FormatPositionXYC(s.x, s.y, s.c, partId, a), FormatPositionXYC(e.x, e.y, e.c, partId, b), c,
                         uint32_t(r));
        }
    } else {
        return kErrTrackMalformed;
    }
    cursor = p + used;
    left = rest - used;
    return r;
}

int32_t TrackGeometryConfig::Link(const TrackLinkEntry& link, bool atStart, const CommandRef& slot) {
    RtSharedPtr<TrackObject> other;
    // The caller gets the resolver's own code, while the slot is told kErrTrackBadValue. The
    // report is made here because this path never reaches CoreOperation, which otherwise makes it.
    const int32_t r = resolveTrack ? resolveTrack(link.trackOid, other) : kErrTrackBadValue;
    if (r) {
        ReportCommandSlotState(slot, kErrTrackBadValue, {kDetailFailed, 0});
        return r;
    }
    const uint32_t mine = link.thisTrackPartPositionIndex, theirs = link.otherTrackPartPositionIndex;
    const bool only = link.linkOnlyInSpecifiedPartPositions != 0;
    return CoreOperation(slot, [&] {
        return atStart ? track_->StartFromTrack(other, mine, theirs, only) : track_->EndAtTrack(other, mine, theirs, only);
    });
}

int32_t TrackGeometryConfig::JoinConnection(uint32_t id, bool in, const CommandRef& slot) {
    RtSharedPtr<TrackConnection> connection;
    const TrackConnectionLookup& lookup = in ? resolveConnectionIn : resolveConnectionOut;
    const int32_t r = lookup ? lookup(id, connection) : kErrTrackBadValue;
    // A lookup that returns 0 but delivers no connection counts as failed too, since the steps
    // below dereference it.
    if (r || !connection) {
        ReportCommandSlotState(slot, kErrTrackBadValue, {kDetailFailed, 0});
        return r ? r : kErrTrackBadValue;
    }
    // A connection configured without a part lies on the part of the first
    // track that meets it: its pose is in that part's frame.
    if (connection->end && !connection->end->part && track_) connection->end->part = track_->Path().part;
    // A connection that is not ready or a refused tangent leaves the end as
    // it was; the track operation answers for it.
    if (connection->CheckReady() >= 0) (void)connection->PlaceEnd();
    const int32_t joined = CoreOperation(slot, [&] {
        return in ? track_->StartAtConnectionIn(connection->end) : track_->EndAtConnectionOut(connection->end);
    });
    // Movers leaving or arriving here compare their track with it.
    if (joined == 0 && track_) connection->trackId = track_->TrackId();
    return joined;
}

int32_t TrackGeometryConfig::StartFromConnectionIn(uint32_t id, const CommandRef& slot) {
    return JoinConnection(id, true, slot);
}

int32_t TrackGeometryConfig::EndAtConnectionOut(uint32_t id, const CommandRef& slot) {
    return JoinConnection(id, false, slot);
}

int32_t TrackGeometryConfig::BuildStart() {
    // startBuild_ is 0 before the build, 1 from its start and 2 when done. Meeting 1 breaks
    // circular links: if A starts from B and B from A, the calls run A.BuildStart, B.BuildEnd,
    // B.BuildStart, A.BuildEnd, A.BuildStart, and the last one returns kErrTrackMalformed instead
    // of recursing on. A build that returns early leaves 1 behind, so later calls get that code as
    // well.
    if (startBuild_ == 2) return 0;
    if (startBuild_ == 1) return kErrTrackMalformed;
    startBuild_ = 1;
    // A write's try has built the parameters' geometry already, and a linked
    // track may have built this one before its own start: the build starts
    // from an empty path so nothing is appended twice. A geometry built by
    // commands stays.
    if (source_ != 2) track_->Clear();
    // Comes before the elements, because AppendElement stamps each position with the id of the
    // path's part.
    if (resolvePart)
        if (const int32_t r = resolvePart()) return r;
    if (connectionIn_)
        if (const int32_t r = StartFromConnectionIn(connectionIn_, CommandRef())) return r;
    for (const TrackLinkEntry& link : startLinks_) {
        TrackGeometryConfig* other = nullptr;
        int32_t r = resolveConfig ? resolveConfig(link.trackOid, other) : kErrTrackBadValue;
        // The other track is finished with both its start and its end before this one joins it.
        if (r == 0) r = other->BuildEnd(true);
        if (r) {
            if (logger_)
                logger_->Log(3, "Track (OID: 0x%08x) is no valid target for start from track (error ID: 0x%08x).",
                             link.trackOid, uint32_t(r));
            return r;
        }
        if ((r = LinkStart(link)) != 0) {
            if (logger_)
                logger_->Log(3, "Start from track (OID: 0x%08x) failed with  error ID: 0x%08x.", link.trackOid,
                             uint32_t(r));
            return r;
        }
    }
    if (const int32_t r = AppendElements(configured_.Data(), configured_.Count())) return r;
    // Must be set before BuildEnd, which calls BuildStart again and would otherwise meet 1. A path
    // that has a start but no length yet, such as a single point followed by an end link, gets its
    // end built right away. Failures there are returned but not logged.
    startBuild_ = 2;
    CPathSequence& g = *track_->Path().geometry;
    if (g.GetLinearLength() == 0 && (g.SegmentCount() || g.HasStartState())) return BuildEnd(false);
    return 0;
}

int32_t TrackGeometryConfig::BuildEnd(bool logFailures) {
    // For a path without length BuildStart has already built the end. endBuild_ is then 2 and the
    // next line returns, so nothing is joined twice.
    if (const int32_t r = BuildStart()) return r;
    if (endBuild_ == 2) return 0;
    if (endBuild_ == 1) return kErrTrackMalformed;
    endBuild_ = 1;
    if (connectionOut_)
        if (const int32_t r = EndAtConnectionOut(connectionOut_, CommandRef())) return r;
    for (const TrackLinkEntry& link : endLinks_) {
        TrackGeometryConfig* other = nullptr;
        int32_t r = resolveConfig ? resolveConfig(link.trackOid, other) : kErrTrackBadValue;
        // Only the start half of the other track is needed here. Two tracks with length that end
        // at each other can therefore both be built: A.BuildEnd asks for B.BuildStart, which does
        // not come back to A.
        if (r == 0) r = other->BuildStart();
        if (r) {
            if (logger_ && logFailures)
                logger_->Log(3, "Track (OID: 0x%08x) is no valid target for end at track (error ID: 0x%08x).",
                             link.trackOid, uint32_t(r));
            return r;
        }
        if ((r = LinkEnd(link)) != 0) {
            if (logger_ && logFailures)
                logger_->Log(3, "End at track (OID: 0x%08x) failed with  error ID: 0x%08x.", link.trackOid,
                             uint32_t(r));
            return r;
        }
    }
    if (closedLoop_) {
        const int32_t r = CoreOperation(CommandRef(), [&] { return track_->CloseLoop(); });
        if (r) {
            if (logger_ && logFailures) logger_->Log(3, "Close loop failed with  error ID: 0x%08x.", uint32_t(r));
            return r;
        }
    }
    endBuild_ = 2;
    return 0;
}

template <class Op>
int32_t TrackGeometryConfig::CoreOperation(const CommandRef& slot, Op op) {
    // Asked anew for each operation, since the node may change state between two of them. A
    // rejection carries the state in the upper 32 bits of the detail: state 3 adds 3 << 32 to
    // kDetailRejected.
    const uint16_t state = nodeState ? nodeState() : kNodeDisabled;
    if (state != kNodeDisabled) {
        ReportCommandSlotState(slot, kErrTrackNotEditable, {kDetailRejected | (uint64_t(state) << 32), 0});
        return kErrTrackNotEditable;
    }
    const int32_t r = op();
    // Success is reported as well, because the slot is where a command learns its outcome. The
    // parameter builds pass an empty CommandRef.
    ReportCommandSlotState(slot, r, {r ? kDetailFailed : 0, 0});
    return r;
}

// ---- Commands ---------------------------------------------------------------------------------

namespace {

// 0x301 is the feedback kind ExecuteTrackGeometryCommand demands before it looks up a row. A new
// command needs a row here, a case in RowOf and a case in the switch that executes it.
#define KV_TRACK_VIEW(name, type, size) inline constexpr CommandViewRow k##name##Row{type, size, false, 0x301};
KV_TRACK_VIEW(TrackClear, 4131, 16)
KV_TRACK_VIEW(CloseLoop, 4132, 16)
KV_TRACK_VIEW(AppendPosition, 4133, 40)
KV_TRACK_VIEW(AppendLine, 4139, 72)
KV_TRACK_VIEW(AppendCircle, 4140, 96)
KV_TRACK_VIEW(StartFromTrack, 4158, 24)
KV_TRACK_VIEW(EndAtTrack, 4159, 24)
KV_TRACK_VIEW(StartFromTrackConnectionIn, 4165, 16)
KV_TRACK_VIEW(EndAtTrackConnectionOut, 4166, 16)
#undef KV_TRACK_VIEW

const CommandViewRow* RowOf(uint32_t type) {
    switch (type) {
        case 4131: return &kTrackClearRow;
        case 4132: return &kCloseLoopRow;
        case 4133: return &kAppendPositionRow;
        case 4139: return &kAppendLineRow;
        case 4140: return &kAppendCircleRow;
        case 4158: return &kStartFromTrackRow;
        case 4159: return &kEndAtTrackRow;
        case 4165: return &kStartFromTrackConnectionInRow;
        case 4166: return &kEndAtTrackConnectionOutRow;
        default: return nullptr;
    }
}

const char* Flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// Writes one element in the layout AppendElement reads: a line is 16 + 2 * 24 = 64 bytes, a circle
// 16 + 48 + 16 + 8 = 88. Appends to recorded_, so the caller must hold lock_, under which
// GetParameter reads it.
void TrackGeometryConfig::RecordPositions(uint8_t const (&tag)[16], const TrackPosition* positions, uint32_t count,
                                          const double* centre, uint8_t clockwise) {
    const ITrackPart* part = track_->Path().part.Get();
    auto frame = [&](double x, double y, uint32_t ref, double& ox, double& oy) {
        // The given coordinates stand unless the path has a part and that part can convert them.
        // Elements hold no frame id, hence the conversion to the part's frame before storing.
        ox = x, oy = y;
        PlanarPosition out;
        if (part && part->ConvertPositionToPartFrame({x, y, ref}, out) == 0) ox = out.x, oy = out.y;
    };
    for (uint8_t b : tag) recorded_.PushBack(b);
    for (uint32_t i = 0; i < count; ++i) {
        double x, y;
        frame(positions[i].x, positions[i].y, positions[i].frameId, x, y);
        PushDouble(recorded_, x);
        PushDouble(recorded_, y);
        PushDouble(recorded_, positions[i].c * kDeg);
    }
    if (centre) {
        double x, y;
        // The frame id travels as a double beside the coordinates; a double holds every 32-bit
        // integer exactly, so the cast back restores it.
        frame(centre[0], centre[1], uint32_t(centre[2]), x, y);
        PushDouble(recorded_, x);
        PushDouble(recorded_, y);
        const uint8_t flag[8] = {clockwise, 0, 0, 0, 0, 0, 0, 0};
        for (uint8_t b : flag) recorded_.PushBack(b);
    }
}

void TrackGeometryConfig::ExecuteTrackGeometryCommand(int32_t& result, const McCommandRequest& request) {
    IMcCommand* command = request.command;
    if (!command || command->GetFeedbackKind() != 0x301) {
        result = kErrSize;
        return;
    }
    const McCommandHeader* header = command->GetCommandData();
    const CommandViewRow* row = header ? RowOf(header->type) : nullptr;
    if (!row) {
        result = kErrNotSupported;
        return;
    }
    // Parameters own the geometry, so the command is refused before its view is made or its slot
    // is touched.
    if (source_ == 1) {
        result = kErrState;
        return;
    }
    const CommandView view = MakeCommandView(*row, request);
    if (!view.Ok()) {
        result = view.code;
        return;
    }
    // Only a command that passed its view locks the parameters.
    source_ = 2;
    // Carries the outcome of the operation back through the command's reply. It is created only
    // after the view is accepted; earlier refusals go through result alone.
    const CommandRef slot(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
    RtSpinLockGuard guard(lock_);
    const uint8_t* d = view.payload;
    char a[64], b[64], c[64];
    int32_t r = 0;
    switch (header->type) {
        case 4131:
            if (logger_) logger_->Log(1, "Clear.");
            r = CoreOperation(slot, [&] { return track_->Clear(); });
            if (r == 0) {
                recorded_.Clear();
                startLinks_.Clear();
                endLinks_.Clear();
                // Back to undecided: after a successful clear, either parameters or commands may
                // define the geometry again.
                source_ = 0;
            }
            break;
        case 4132:
            if (logger_) logger_->Log(1, "CloseLoop.");
            CoreOperation(slot, [&] { return track_->CloseLoop(); });
            break;
        case 4133: {
            const TrackPosition p = PositionAt(d);
            if (logger_)
                logger_->Log(1, "AppendPosition: position %s.", FormatPositionXYC(p.x, p.y, p.c, p.frameId, a));
            r = CoreOperation(slot, [&] { return track_->AppendPoint(p); });
            // Recorded only after the track has accepted it, so the recorded bytes list no refused
            // element.
            if (r == 0) RecordPositions(kTrackPointTag, &p, 1, nullptr, 0);
            break;
        }
        case 4139: {
            const TrackPosition p[2] = {PositionAt(d), PositionAt(d + 32)};
            if (logger_)
                logger_->Log(1, "AppendLine: start %s, end %s.", FormatPositionXYC(p[0].x, p[0].y, p[0].c, p[0].frameId, a),
                             FormatPositionXYC(p[1].x, p[1].y, p[1].c, p[1].frameId, b));
            r = CoreOperation(slot, [&] { return track_->AppendLine(p[0], p[1]); });
            if (r == 0) RecordPositions(kTrackLineTag, p, 2, nullptr, 0);
            break;
        }
        case 4140: {
            const TrackPosition p[2] = {PositionAt(d), PositionAt(d + 32)};
            const TrackPosition m{F64(d + 64), F64(d + 72), 0.0, U32(d + 80)};
            const bool clockwise = d[84] != 0;
            if (logger_) {
                char mx[16], my[16];
                FormatToBuffer(c, sizeof c, "(%s, %s, 0x%08x)", FormatValue(m.x, mx, sizeof mx, "%.3f"),
                               FormatValue(m.y, my, sizeof my, "%.3f"), m.frameId);
                logger_->Log(1, "AppendCircle: start %s, end %s, center %s, clockwise %s.",
                             FormatPositionXYC(p[0].x, p[0].y, p[0].c, p[0].frameId, a),
                             FormatPositionXYC(p[1].x, p[1].y, p[1].c, p[1].frameId, b), c, Flag(clockwise));
            }
            r = CoreOperation(slot, [&] { return track_->AppendCircle(p[0], p[1], m, clockwise); });
            if (r == 0) {
                const double centre[3] = {m.x, m.y, double(m.frameId)};
                RecordPositions(kTrackCircleTag, p, 2, centre, clockwise ? 1 : 0);
            }
            break;
        }
        case 4158:
        case 4159: {
            TrackLinkEntry link;
            // The payload has the same 16-byte layout as an entry of the link parameters, so it
            // can go into the same lists.
            std::memcpy(&link, d, 16);
            if (logger_)
                logger_->Log(1,
                             header->type == 4158
                                 ? "StartFromTrack: track (0x%08x), thisPartPosIndex %u, otherPartPosIndex %u, "
                                   "linkOnlyInSpecifiedPartPositions %s."
                                 : "EndAtTrack: track (0x%08x), thisPartPosIndex %u, otherPartPosIndex %u, "
                                   "linkOnlyInSpecifiedPartPositions %s.",
                             link.trackOid, link.thisTrackPartPositionIndex, link.otherTrackPartPositionIndex,
                             Flag(link.linkOnlyInSpecifiedPartPositions != 0));
            r = header->type == 4158 ? LinkStart(link, slot) : LinkEnd(link, slot);
            // Kept in the list the parameter uses, so GetParameter reads back links made by
            // commands too.
            if (r == 0) (header->type == 4158 ? startLinks_ : endLinks_).PushBack(link);
            break;
        }
        // Reached by 4165 and 4166 only, as RowOf has turned away unknown types. A type added to
        // RowOf without its own case would have its payload read as a connection id here.
        default: {
            const uint32_t id = U32(d);
            if (logger_)
                logger_->Log(1,
                             header->type == 4165 ? "StartFromTrackConnectionIn: trackConnectionIn (0x%08x)."
                                                  : "EndAtTrackConnectionOut: trackConnectionOut (0x%08x).",
                             id);
            r = header->type == 4165 ? StartFromConnectionIn(id, slot) : EndAtConnectionOut(id, slot);
            if (r == 0) (header->type == 4165 ? connectionIn_ : connectionOut_) = id;
            break;
        }
    }
    // Says only that the command was taken on. An operation that failed still ends with 0 here,
    // its error having gone to the slot.
    result = 0;
}
