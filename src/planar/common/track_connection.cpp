/*
 * Places the end pose of a connection, answers its geometry and exchanges data with the neighbour
 * through a source. PlaceEnd feeds ConnectionEnd::SetPose, and LineOf prefers the pose stored
 * there over the configured one. ReserveLeave and the state reads first run RefreshInput, which
 * pulls 16 bytes from the source and sends what SaveMessage queued. The spin lock covers those
 * bytes, the announcement and the arrival; the reservation sets and the message ring are used
 * outside it, so calls that touch them must not overlap. The lookups at the end go from an object
 * to its source and holder, which keeps one connection shared.
 */
#include "planar/common/track_connection.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "motion/states/state_conversion.h"
#include "planar/environment/devices/neighbor_system.h"
#include "planar/environment/tracks/track_link_node.h"
#include "planar/motion/track/track_route.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/services/memory.h"

// The free list works as a stack: the node given back last is taken first. When it is empty the
// pool grows by max(5, size / 2), so sizes run 5, 10, 15, 22. Resize may move the nodes, so
// callers keep node numbers and not references.
uint32_t SavedMessagePool::Take() {
    if (free_.Count() == 0) {
        const uint64_t size = nodes_.Count();
        const uint64_t grow = size / 2 < 5 ? 5 : size / 2;
        nodes_.Resize(size + grow);
        // Pushed from high to low so that the lowest new number lies on top: the first growth
        // pushes 4, 3, 2, 1, 0 and Take returns 0.
        for (uint64_t i = size + grow; i > size; --i) free_.PushBack(uint32_t(i - 1));
    }
    const uint32_t node = free_[free_.Count() - 1];
    free_.Truncate(free_.Count() - 1);
    return node;
}

void SavedMessageRing::Push(const SavedMessageRecord& record) {
    const uint64_t capacity = slots_.Count();
    // With one slot kept free, a ring of 64 doubles when count_ is 63 and the 64th record arrives.
    // A new ring has capacity 0 and also grows here.
    if (count_ + 1 >= capacity) {
        RtVector<uint32_t> grown;
        grown.Resize(capacity == 0 ? 64 : capacity * 2);
        // Unwraps the old ring so that the oldest record lands in slot 0, which is why head_ is
        // reset with it. The masks work as a modulo because the capacity is a power of two.
        for (uint64_t i = 0; i < count_; ++i) grown[i] = slots_[(head_ + i) & (capacity - 1)];
        slots_ = static_cast<RtVector<uint32_t>&&>(grown);
        head_ = 0;
    }
    const uint32_t node = pool_.Take();
    pool_[node] = record;
    slots_[(head_ + count_) & (slots_.Count() - 1)] = node;
    ++count_;
}

bool SavedMessageRing::Pop(SavedMessageRecord& out) {
    if (count_ == 0) return false;
    const uint32_t node = slots_[head_];
    // Copied out before Give, because a node on the free list may be overwritten by the next Push.
    out = pool_[node];
    pool_.Give(node);
    head_ = (head_ + 1) & (slots_.Count() - 1);
    --count_;
    return true;
}

// Converts, normalises and then stores. A failed conversion returns before position, tangent or
// pose is touched, and valid is set last, after which LineOf uses this pose.
int32_t ConnectionEnd::SetPose(ConnectionPosition& position, ConnectionTangent& tangent) {
    const uint32_t partId = part ? part->ObjectId() : 0u;
    // Without a part there is no frame to convert into, and the coordinates are taken as given.
    if (position.frameId != partId && part) {
        PlanarPosition converted;
        if (const int32_t r = part->ConvertPositionToPartFrame({position.x, position.y, position.frameId}, converted))
            return r;
        position.x = converted.x;
        position.y = converted.y;
        position.frameId = converted.frameId;
    }
    // A tangent of (3, 4, 0) has length 5 and becomes (0.6, 0.8, 0). One at or below the threshold
    // is stored unscaled; PlaceEnd turns such a tangent away beforehand.
    const double n = std::sqrt(tangent.dx * tangent.dx + tangent.dy * tangent.dy + 2 * tangent.dc * tangent.dc);
    if (n > 1e-12) {
        tangent.dx /= n;
        tangent.dy /= n;
        tangent.dc /= n;
    }
    const double p[2] = {position.x, position.y};
    MakePlanarPoseMotionState(pose, p, position.c);
    if (pose.velocity.Count() >= 3) {
        pose.velocity[0] = tangent.dx;
        pose.velocity[1] = tangent.dy;
        pose.velocity[2] = tangent.dc;
    }
    const HRESULT r = UpdateFrameStateFromCoordinates(pose, 2);
    if (Failed(r)) return r;
    if (changed) changed();
    valid = 1;
    return 0;
}

TrackConnection::TrackConnection() : end(MakeSharedInPlace<ConnectionEnd>()) {}
TrackConnection::~TrackConnection() = default;

namespace {

// A line through (x, y) with heading c in radians; LineOf returns (tx, ty) with length 1.
struct ConnectionLine {
    double x, y, c;
    double tx, ty;
};

// The end's placed pose, else the configured one; the planar part of the
// tangent as a unit vector (along c when it has none).
ConnectionLine LineOf(const TrackConnection& connection) {
    constexpr double kRad = 0.01745329251994329;
    const ConnectionEnd* end = connection.end.Get();
    ConnectionLine l{connection.poseX, connection.poseY, connection.poseC * kRad, connection.tangentX,
                     connection.tangentY};
    if (end && end->valid && end->pose.position.Count() >= 3 && end->pose.velocity.Count() >= 2) {
        l = {end->pose.position[0], end->pose.position[1], end->pose.position[2], end->pose.velocity[0],
             end->pose.velocity[1]};
    }
    // SetPose normalises with dc included, so the planar part can be shorter than 1: (1, 0, 1) is
    // stored as about (0.577, 0, 0.577). Scaling it back to 1 makes s in PoseAt a planar distance.
    // An infinite or NaN length takes the fallback along c.
    const double n = std::hypot(l.tx, l.ty);
    if (n > 1e-12 && std::isfinite(n)) {
        l.tx /= n;
        l.ty /= n;
    } else {
        l.tx = std::cos(l.c);
        l.ty = std::sin(l.c);
    }
    return l;
}

}  // namespace

LaneQueue TrackConnection::Queue() const { return end ? JunctionQueueBlock(end->token) : LaneQueue(); }

// The heading stays that of the end for every s, and a negative s gives points before the end. The
// sine goes in ahead of the cosine.
Pose2D TrackConnection::PoseAt(double s) const {
    const ConnectionLine l = LineOf(*this);
    return {std::sin(l.c), std::cos(l.c), l.x + s * l.tx, l.y + s * l.ty};
}

PathTangent TrackConnection::TangentAt(double) const {
    const ConnectionLine l = LineOf(*this);
    return {l.tx, l.ty, 0.0, 0.0};
}

int32_t TrackConnection::PartId() const {
    return end && end->part ? static_cast<int32_t>(end->part->ObjectId()) : 0;
}

void TrackConnection::Announce(const HandoverAnnouncement& announcement) {
    RtSpinLockGuard guard(lock_);
    announcement_ = announcement;
}

// out is filled even when the answer is false.
bool TrackConnection::ReadAnnouncement(HandoverAnnouncement& out) const {
    RtSpinLockGuard guard(lock_);
    out = announcement_;
    return announcement_.moverId != -1;
}

double TrackConnection::SmallestRemaining() const {
    RtSpinLockGuard guard(lock_);
    return smallestRemaining_;
}

// Stores both values under one lock hold and compares nothing: whether remaining is smaller than
// the stored one is for the caller to decide.
void TrackConnection::StoreArrival(double remaining, const RouteArrival& arrival) {
    RtSpinLockGuard guard(lock_);
    smallestRemaining_ = remaining;
    arrival_ = arrival;
}

void TrackConnection::ResetArrival() {
    RtSpinLockGuard guard(lock_);
    // The largest finite double, so that an ordinary first distance compares as smaller.
    smallestRemaining_ = 1.7976931348623157e308;
    arrival_ = RouteArrival();
}

RouteArrival TrackConnection::Arrival() const {
    RtSpinLockGuard guard(lock_);
    return arrival_;
}

int32_t TrackConnection::CheckReady() const {
    for (const double v : {poseX, poseY, poseC, tangentX, tangentY, tangentC})
        if (!std::isfinite(v)) return int32_t(0x98118148u);
    return 0;
}

int32_t TrackConnection::PlaceEnd() {
    constexpr double kRad = 0.01745329251994329;
    ConnectionTangent t{tangentX, tangentY, tangentC * kRad};
    // The same weighted length as in SetPose, so a pure rotation passes: (0, 0, 90 degrees) gives
    // about 2.22.
    if (std::sqrt(t.dx * t.dx + t.dy * t.dy + 2 * t.dc * t.dc) <= 1e-12) {
        if (logger) logger->Log(3, "Tangent of length zero is not allowed.");
        return int32_t(kErrTrackJoinMismatch);
    }
    // Carrying the part's own id, the configured pose counts as already in the part's frame, and
    // SetPose skips its conversion.
    ConnectionPosition p{poseX, poseY, end->part ? end->part->ObjectId() : 0u, 0, poseC * kRad};
    return end->SetPose(p, t);
}

// The connection's exchange with the neighbour runs both ways: the saved
// messages go out with every refresh of the input.
void TrackConnection::RefreshInput() {
    if (!source) return;
    uint8_t data[16];
    // Read into a local buffer outside the lock. A failed read keeps the previous bytes, and the
    // saved messages are still sent.
    if (Succeeded(source->ReadInConnectionData(data))) WriteInConnectionData(data);
    SendSavedMessages();
}

void TrackConnection::WriteInConnectionData(const uint8_t (&data)[16]) {
    RtSpinLockGuard guard(lock_);
    std::memcpy(inData_, data, 16);
}

// Checks the out connection, the cyclic data, the free mover and a duplicate, in that order. The
// first failing check reports its code to the command and adds neither reservation nor message. On
// success the message is queued after the refresh, so it waits for the next one.
bool TrackConnection::ReserveLeave(uint32_t moverId, uint64_t value, const CommandRef& command, bool skipFreeCheck) {
    auto fail = [&](int32_t code, const char* text) {
        if (text && logger) logger->Log(2, "%s", text);
        ReportCommandSlotState(command, code, {kDetailFailed, 0});
        return false;
    };
    RefreshInput();
    if (!outConnection && !(source && source->IsOutConnectionReady()))
        return fail(kErrConnectionNotInitialized,
                    "Leave system at command rejected because the out connection is not initialized.");
    uint16_t state;
    uint32_t free;
    {
        // State and free count are copied under one lock hold so that both come from the same
        // write.
        RtSpinLockGuard guard(lock_);
        std::memcpy(&state, inData_, 2);
        std::memcpy(&free, inData_ + 12, 4);
    }
    if (state == 0)
        return fail(kErrConnectionNoData,
                    "Leave system at command rejected because there is no valid cyclic data from in connection.");
    if (free == 0 && !skipFreeCheck)
        return fail(kErrConnectionNoFreeMover,
                    "Leave system at command rejected because there is no available unused mover.");
    uint64_t at = 0;
    while (at < reservations_.Count() && reservations_[at] < moverId) ++at;
    if (at < reservations_.Count() && reservations_[at] == moverId) return fail(kErrConnectionReserved, nullptr);
    reservations_.PushBack(moverId);
    // Shifts the larger ids up by one to keep the set sorted: 5 into {3, 9} goes over {3, 9, 5}
    // and {3, 9, 9} to {3, 5, 9}.
    for (uint64_t i = reservations_.Count() - 1; i > at; --i) reservations_[i] = reservations_[i - 1];
    reservations_[at] = moverId;
    // Room for the reservation to move at a disable, which runs in the cycle.
    disabledLeaves_.Reserve(disabledLeaves_.Count() + reservations_.Count());
    SaveMessage({value, 1, 0, moverId});
    return true;
}

void TrackConnection::SaveMessage(const SavedMessage& message) {
    const uint32_t sequence = messageCount_ + 1;
    // The value prints as a signed 64-bit decimal.
    if (logger)
        logger->Log(0, "Saved Message: id %d, type %d, value %lld, sending mover 0x%08x.", int(sequence),
                    int(message.type), static_cast<long long>(message.value), message.sendingMover);
    messageCount_ = sequence;
    messages_.Push({message, sequence});
}

void TrackConnection::SendSavedMessages() {
    if (!source || messages_.Count() == 0) return;
    void* p = nullptr;
    if (Failed(source->QueryInterface(kIidSavedMessageSink, &p)) || !p) return;
    auto* sink = static_cast<ISavedMessageSink*>(p);
    SavedMessageRecord r;
    while (messages_.Pop(r)) {
        // Packed field by field: the 64-bit value usually pads SavedMessageRecord to 24 bytes,
        // while the sink takes 20.
        uint8_t bytes[20];
        std::memcpy(bytes, &r.message, 16);
        std::memcpy(bytes + 16, &r.sequence, 4);
        sink->TakeSavedMessage(bytes, sizeof bytes);
    }
    sink->Release();
}

// Each call refreshes the input, so polling it also sends saved messages. State 4 must come with
// the same mover id, since the data may concern another mover.
bool TrackConnection::IsLeaveConfirmed(uint32_t moverId) {
    uint32_t mover = 0;
    return ReadInConnectionState(mover) == 4 && mover == moverId;
}

uint16_t TrackConnection::ReadInConnectionState(uint32_t& moverId) {
    RefreshInput();
    RtSpinLockGuard guard(lock_);
    uint16_t state;
    std::memcpy(&state, inData_, 2);
    std::memcpy(&moverId, inData_ + 4, 4);
    return state;
}

namespace {

// Sorted sets of mover ids: the index where id is or belongs.
uint64_t Position(const RtVector<uint32_t>& set, uint32_t id) {
    uint64_t at = 0;
    while (at < set.Count() && set[at] < id) ++at;
    return at;
}

bool Contains(const RtVector<uint32_t>& set, uint32_t id) {
    const uint64_t at = Position(set, id);
    return at < set.Count() && set[at] == id;
}

// The number of entries erased.
uint64_t Erase(RtVector<uint32_t>& set, uint32_t id) {
    // Compacts in place and keeps the order of the rest: erasing 5 from {3, 5, 9} leaves {3, 9}
    // and returns 1.
    uint64_t w = 0;
    for (uint64_t r = 0; r < set.Count(); ++r)
        if (set[r] != id) set[w++] = set[r];
    const uint64_t erased = set.Count() - w;
    set.Truncate(w);
    return erased;
}

// False when id was there already.
bool Insert(RtVector<uint32_t>& set, uint32_t id) {
    const uint64_t at = Position(set, id);
    if (at < set.Count() && set[at] == id) return false;
    set.PushBack(id);
    for (uint64_t i = set.Count() - 1; i > at; --i) set[i] = set[i - 1];
    set[at] = id;
    return true;
}

}  // namespace

// Answers true whether or not there was a reservation; an id already moved to disabledLeaves_
// stays there.
bool TrackConnection::ReleaseLeaveReservation(uint32_t moverId) {
    Erase(reservations_, moverId);
    return true;
}

void TrackConnection::HoldLeaveOfDisabledMover(uint32_t moverId) {
    // The short circuit matters: Insert must not run for a mover without a reservation.
    if (!Contains(reservations_, moverId) || !Insert(disabledLeaves_, moverId)) return;
    // Takes the insertion back unless exactly one reservation was removed, so the id is held only
    // if it really moved.
    if (Erase(reservations_, moverId) != 1) Erase(disabledLeaves_, moverId);
}

namespace {

// The planar side's object kept by a source.
class TrackConnectionHolder final : public ITrackConnectionObject {
public:
    explicit TrackConnectionHolder(RtSharedPtr<TrackConnection> connection)
        : connection_(static_cast<RtSharedPtr<TrackConnection>&&>(connection)) {}
    ~TrackConnectionHolder() {
        // The source goes with its holder; the connection may live on.
        connection_->source = nullptr;
    }
    uint32_t AddRef() override { return refs_.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) MemDelete(this);
        return left;
    }
    // A successful answer carries a reference that the caller must release.
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER_;
        *out = nullptr;
        if (iid != kIidTrackConnection && iid != kIidComponentBase) return E_NOINTERFACE_;
        AddRef();
        *out = static_cast<ITrackConnectionObject*>(this);
        return S_OK_;
    }
    HRESULT GetTrackConnection(RtSharedPtr<TrackConnection>* connection) override {
        if (!connection) return E_POINTER_;
        *connection = connection_;
        return S_OK_;
    }

private:
    // Starts at 1 for the creator, ConnectionOfSource, which gives that reference up after
    // SetHolder.
    std::atomic<uint32_t> refs_{1};
    RtSharedPtr<TrackConnection> connection_;
};

}  // namespace

// A held object that yields no connection is replaced by a new holder. A connection that is found
// keeps the id and pose it was made with; the id passed in is not applied to it.
RtSharedPtr<TrackConnection> ConnectionOfSource(ITrackConnectionSource& source, uint32_t id) {
    if (IComponentBase* held = source.GetHolder()) {
        void* p = nullptr;
        RtSharedPtr<TrackConnection> found;
        if (Succeeded(held->QueryInterface(kIidTrackConnection, &p)) && p) {
            static_cast<ITrackConnectionObject*>(p)->GetTrackConnection(&found);
            static_cast<ITrackConnectionObject*>(p)->Release();
        }
        held->Release();
        if (found) return found;
    }
    double v[6];
    if (Failed(source.GetConfiguredPose(v))) return {};
    RtSharedPtr<TrackConnection> c = MakeSharedInPlace<TrackConnection>();
    c->id = id;
    c->poseX = v[0], c->poseY = v[1], c->poseC = v[2];
    c->tangentX = v[3], c->tangentY = v[4], c->tangentC = v[5];
    c->source = &source;
    TrackConnectionHolder* holder = MemNew<TrackConnectionHolder>(c);
    source.SetHolder(holder);
    // Must follow SetHolder: by then the source has its own reference, and dropping this one
    // leaves the holder's life to the source.
    holder->Release();
    return c;
}

int32_t FindTrackConnectionByOid(IObjectServer* server, uint32_t oid, RtSharedPtr<TrackConnection>& out) {
    constexpr int32_t kMissing = int32_t(0x98118148u);
    out.Reset();
    if (!server) return kMissing;
    void* p = nullptr;
    // An object offering the connection interface settles the result: an empty answer here gives
    // kMissing without trying the source interface.
    if (Succeeded(server->GetObjectByOid(oid, kIidTrackConnection, &p)) && p) {
        auto* face = static_cast<ITrackConnectionObject*>(p);
        const HRESULT hr = face->GetTrackConnection(&out);
        face->Release();
        return Failed(hr) || !out ? kMissing : 0;
    }
    p = nullptr;
    if (Failed(server->GetObjectByOid(oid, kIidTrackConnectionSource, &p)) || !p) return kMissing;
    auto* source = static_cast<ITrackConnectionSource*>(p);
    out = ConnectionOfSource(*source, oid);
    source->Release();
    return out ? 0 : kMissing;
}
