/*
 * Keeps a planar environment's parts and coordinate systems in two maps and serves the commands,
 * parameter accesses and position conversions that work on them. A command looks up its part,
 * leaves the geometry to that part and reports the outcome through the command reference. A
 * coordinate system holds strong references to the parts standing on it, while a part refers back
 * to it weakly. The status table follows the part map in size and order and shares one spin lock
 * with the boundary records, which are built aside and then moved in. While the environment is in
 * a group, Clear and CreateBoundary are refused.
 */
#include "planar/environment/model/environment_model.h"

#include <cmath>
#include <cstring>

#include "planar/group/group_membership.h"
#include "planar/environment/parts/part_region.h"
#include "runtime/services/fatal.h"

namespace {

void Done(const CommandRef& c) { c.SetState(kCommandDone, 0); }
void Fail(const CommandRef& c, int32_t code) {
    if (c) ReportCommandSlotState(c, code, FailedDetail());
}

}  // namespace

PlanarEnvironmentModel::PlanarEnvironmentModel(McLogger* logger) : logger_(logger) { InitializeSpinLock(statusLock_); }

PlanarEnvironmentModel::~PlanarEnvironmentModel() {
    // Counted out, so that the group's member count stays true.
    if (group_) RemoveFromGroup(CommandRef());
    parts_.Clear();
    // A part is also held by the connectedParts of the coordinate system it stands on, so clearing
    // parts_ alone does not release it; both maps have to go. RemoveFromGroup must come before
    // this, since it walks the coordinate systems.
    coordinateSystems_.Clear();
    DeleteSpinLock(statusLock_);
}

// The weak self reference has to be set before AddPart runs, because MakeCoordinateSystem locks it
// and raises when it is empty. A model built by the constructor alone therefore cannot take parts.
// The result starts with the default part 0 and its coordinate system 0.
RtSharedPtr<PlanarEnvironmentModel> PlanarEnvironmentModel::Create(McLogger* logger) {
    RtSharedPtr<PlanarEnvironmentModel> model = MakeShared<PlanarEnvironmentModel>(logger);
    model->self = model;
    model->AddPart(0, CommandRef());
    if (!model->FindPart(0).part) RaiseFatalError(1);
    return model;
}

RtSharedPtr<CoordinateSystem> PlanarEnvironmentModel::MakeCoordinateSystem(uint32_t id) {
    RtSharedPtr<CoordinateSystem> cs = MakeSharedInPlace<CoordinateSystem>();
    cs->frameId = id;
    cs->stateMirror = MakeSharedInPlace<PositionStateMirror>();
    RtSharedPtr<IFloorEnvironment> env(self.LockOrRaise());
    // Stored as a weak reference (readers lock it), so a coordinate system does not keep alive the
    // model that owns it.
    cs->environment = env;
    coordinateSystems_.Insert(id, cs);
    return cs;
}

void PlanarEnvironmentModel::ResizeStatusTable() {
    RtSpinLockGuard guard(statusLock_);
    // Shrinks or grows the table to the number of parts. New entries hold default values until the
    // next CyclicUpdate fills them, so a reader may briefly see a part without its data.
    const uint64_t n = parts_.Count();
    if (statusTable_.Count() > n) statusTable_.Truncate(n);
    while (statusTable_.Count() < n) statusTable_.PushBack(PartStatus{});
}

ModelPartLookup PlanarEnvironmentModel::FindPart(uint32_t partId) {
    auto it = parts_.Find(partId);
    if (it.node == nullptr) return {kHrPartFrame, {}};
    return {0, it->Value()};
}

RtSharedPtr<CoordinateSystem> PlanarEnvironmentModel::FindCoordinateSystem(uint32_t id, int32_t* code) {
    auto it = coordinateSystems_.Find(id);
    if (code) *code = it.node ? 0 : kHrPartFrame;
    return it.node ? it->Value() : RtSharedPtr<CoordinateSystem>();
}

EnvironmentPartLookup PlanarEnvironmentModel::FindPartByOid(uint32_t partId) {
    ModelPartLookup r = FindPart(partId);
    return {r.code, RtSharedPtr<IEnvironmentPart>(r.part)};
}

RtSharedPtr<PlanarPart> PlanarEnvironmentModel::FirstPart() {
    auto it = parts_.begin();
    return it.node ? it->Value() : RtSharedPtr<PlanarPart>();
}

void PlanarEnvironmentModel::AddPart(uint32_t id, const CommandRef& command) {
    // A part shares its id with its own coordinate system, so the part map is checked first:
    // adding an existing part again succeeds. An id found only among the coordinate systems was
    // made by AddPosition and cannot become a part any more.
    const bool isPart = parts_.Contains(id), isCs = coordinateSystems_.Contains(id);
    if (isPart) {
        Done(command);
        return ResizeStatusTable();
    }
    if (isCs) return Fail(command, kHrPartIndex);
    // The default part 0 gives way to the first real part.
    auto zero = parts_.Find(0);
    if (zero.node) parts_.Erase(zero);
    auto zeroCs = coordinateSystems_.Find(0);
    // Coordinate system 0 must go together with part 0, because its connectedParts would keep the
    // default part alive.
    if (zeroCs.node) coordinateSystems_.Erase(zeroCs);
    RtSharedPtr<CoordinateSystem> cs = MakeCoordinateSystem(id);
    RtSharedPtr<PlanarPart> part = MakePlanarPart(logger_, id, cs, 0);
    // A time-out set through SetParameter before this part existed applies to it as well.
    part->Timeout() = partTimeout_;
    // The default part never moves, also when it comes back after a real part.
    if (id == 0) part->SetMayMove(false);
    parts_.Insert(id, part);
    cs->connectedParts.PushBack(RtSharedPtr<IFloorPart>(part));
    Done(command);
    ResizeStatusTable();
}

void PlanarEnvironmentModel::AddTile(double x, double y, uint32_t partId, double width, double height,
                                     const CommandRef& command) {
    ModelPartLookup found = FindPart(partId);
    if (!found.part) return Fail(command, found.code);
    const int32_t r = found.part->AddStator(x, y, width, height);
    if (r != 0) return Fail(command, r);
    // Counts accepted rectangles, not basic tiles: one stator of 480 x 480 adds 1. A refused
    // stator leaves the count as it was.
    ++statorCount_;
    Done(command);
}

void PlanarEnvironmentModel::AddPosition(double x, double y, uint32_t csId, uint32_t partId, const CommandRef& command) {
    ModelPartLookup found = FindPart(partId);
    if (!found.part) return Fail(command, found.code);
    // A coordinate system that belongs to a part cannot be named as a position here, not even the
    // part's own, which it already has as entry 0.
    if (parts_.Contains(csId)) return Fail(command, kHrPartIndex);
    RtVector<RtSharedPtr<PlanarPart>> others;
    RtSharedPtr<CoordinateSystem> cs = FindCoordinateSystem(csId);
    if (cs) {
        // Collects the other parts that have a position on this coordinate system, active or not,
        // since each of them may turn out to be a neighbour there. A coordinate system created
        // just now has none.
        for (auto it = parts_.begin(); it != parts_.end(); ++it) {
            const RtSharedPtr<PlanarPart>& p = it->Value();
            if (p.Get() == found.part.Get()) continue;
            bool on = false;
            for (const PartPositionEntry& e : p->Entries()) on = on || e.position.Lock().Get() == cs.Get();
            if (on) others.PushBack(p);
        }
    } else {
        cs = MakeCoordinateSystem(csId);
    }
    found.part->AddPositionEntry(x, y, cs, others);
    Done(command);
}

ActivationResult PlanarEnvironmentModel::ActivatePartPosition(uint32_t index, uint32_t partId) {
    ModelPartLookup found = FindPart(partId);
    if (!found.part) return {0, found.code, kDetailFailed, 0};
    RtSharedPtr<ReservationTable> table;
    RtWeakPtr<IReservationHolder> targetHolder;
    // In a group, the gates the part leaves are checked against the reservation table of its
    // current coordinate system, in the name of the target's region. Without a group both stay
    // empty and the part skips that check.
    if (group_) {
        RtSharedPtr<CoordinateSystem> current = found.part->ActivePosition();
        RtSharedPtr<GroupEntry> entry = group_->FindEntry(current ? current->frameId : 0);
        if (entry) table = entry->table;
        // An index out of range is passed on without a holder; the part's ActivatePosition refuses
        // it with the proper code.
        if (index < found.part->Entries().Count()) {
            RtSharedPtr<CoordinateSystem> target = found.part->Entries()[index].position.Lock();
            if (target && target->groupRegion) targetHolder = RtSharedPtr<IReservationHolder>(target->groupRegion);
        }
    }
    const ActivationResult r = found.part->ActivatePosition(index, environmentId_, table, targetHolder);
    // Once CreateBoundary has set the flag, a successful activation renews the records, because a
    // part that moved changes the outline of the coordinate system it left and of the one it
    // reached.
    if (r.ok && boundaryFlag_) RebuildBoundary();
    return r;
}

PositionActivation PlanarEnvironmentModel::ActivatePosition(uint16_t index, uint32_t partId) {
    const ActivationResult r = ActivatePartPosition(index, partId);
    return {r.ok != 0, r.error};
}

void PlanarEnvironmentModel::ForceEnablePart(uint32_t partId, const CommandRef& command) {
    ModelPartLookup found = FindPart(partId);
    if (!found.part) return Fail(command, found.code);
    found.part->ForceEnable(command);
}

void PlanarEnvironmentModel::ResetPart(uint32_t partId, const CommandRef& command) {
    ModelPartLookup found = FindPart(partId);
    if (!found.part) return Fail(command, found.code);
    found.part->Reset(command);
}

void PlanarEnvironmentModel::Clear(const CommandRef& command) {
    if (group_) return Fail(command, kHrModelInGroup);
    // Empties all the lists of standing parts before the second loop puts the parts back on their
    // own coordinate systems; in one loop, a part already put back could be wiped out again.
    for (auto it = coordinateSystems_.begin(); it != coordinateSystems_.end(); ++it) {
        it->Value()->connectedParts.Clear();
        it->Value()->pairs.Clear();
    }
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
        const RtSharedPtr<PlanarPart>& part = it->Value();
        part->ClearGeometry();
        int32_t code = 0;
        RtSharedPtr<CoordinateSystem> own = FindCoordinateSystem(part->ObjectId(), &code);
        if (!own) return Fail(command, code);
        // ClearGeometry has cut the part down to entry 0, which is tied here to the coordinate
        // system with the part's own id. The list of standing parts and the state mirror must
        // follow, or they would still describe the old place.
        part->Entries()[0].position = own;
        own->connectedParts.PushBack(RtSharedPtr<IFloorPart>(part));
        part->Node().SetDependantMirror(own->stateMirror);
    }
    statorCount_ = 0;
    {
        RtSpinLockGuard guard(statusLock_);
        boundary_.Clear();
    }
    boundaryFlag_ = 0;
    Done(command);
}

void PlanarEnvironmentModel::RebuildBoundary() {
    RtVector<BoundaryRecord> records;
    RtWeakPtr<IFloorEnvironment> env;
    {
        RtSharedPtr<IFloorEnvironment> strong(self.LockOrRaise());
        env = strong;
    }
    for (auto it = coordinateSystems_.begin(); it != coordinateSystems_.end(); ++it) {
        const CoordinateSystem& cs = *it->Value();
        RtSharedPtr<PartRegion> region = MakePartRegion(cs.frameId, env);
        for (const auto& part : cs.connectedParts) AddPartToRegion(*region, part);
        RebuildRegionOutline(*region);
        ListOutlineEdges(*region, records);
    }
    // The outlines are computed before the lock is taken, so a thread reading the records waits
    // only for the move and sees either the old set or the new one.
    RtSpinLockGuard guard(statusLock_);
    boundary_ = static_cast<RtVector<BoundaryRecord>&&>(records);
}

void PlanarEnvironmentModel::CreateBoundary(const CommandRef& command) {
    if (group_) return Fail(command, kHrModelInGroup);
    RebuildBoundary();
    boundaryFlag_ = 1;
    Done(command);
}

void PlanarEnvironmentModel::AddToGroup(const CommandRef& command, const RtSharedPtr<PlanarGroupCore>& group) {
    if (group_) return group_.Get() == group.Get() ? Done(command) : Fail(command, kHrModelInGroup);
    if (!group) return Fail(command, kHrModelInGroup);
    const uint64_t identity = EnvironmentGroupIdentity(environmentId_);
    for (auto it = coordinateSystems_.begin(); it != coordinateSystems_.end(); ++it) {
        CoordinateSystem& cs = *it->Value();
        RtSharedPtr<GroupEntry> entry = group->FindEntry(cs.frameId);
        if (!entry) {
            Fail(command, kHrNoActivePosition);
            // group_ is still empty at this point, so RemoveFromGroup only makes the coordinate
            // systems leave and does not lower the group's member count. It also reaches
            // coordinate systems that have not joined yet.
            return RemoveFromGroup(CommandRef());
        }
        // A refusal has finished the command.
        if (!JoinGroup(cs, entry, identity, command)) return RemoveFromGroup(CommandRef());
    }
    // Set only after all coordinate systems have joined; from here on RemoveFromGroup will count
    // the environment out again, which keeps AddMember and RemoveMember balanced.
    group_ = group;
    group_->AddMember();
    groupId_.store(group_->GroupId(), std::memory_order_relaxed);
    Done(command);
}

void PlanarEnvironmentModel::RemoveFromGroup(const CommandRef& command) {
    for (auto it = coordinateSystems_.begin(); it != coordinateSystems_.end(); ++it) LeaveGroup(*it->Value());
    if (group_) {
        group_->RemoveMember();
        group_.Reset();
        groupId_.store(0, std::memory_order_relaxed);
    }
    Done(command);
}

uint64_t PlanarEnvironmentModel::BoundaryRecordCount() {
    RtSpinLockGuard guard(statusLock_);
    return boundary_.Count();
}

bool PlanarEnvironmentModel::IsSingleStaticFrame() const {
    // Allows one coordinate system more than there are parts: two parts bring their own two, and a
    // third may be the common one; a fourth gives false. After that no movable part may have a
    // second position, and the active frame ids must all agree. With no parts the answer is true.
    if (parts_.Count() + 1 < coordinateSystems_.Count()) return false;
    bool first = true;
    uint32_t frame = 0;
    for (auto it = parts_.begin(); it != parts_.end(); ++it) {
        const PlanarPart& p = *it->Value();
        if (p.Movable() && p.Entries().Count() > 1) return false;
        RtSharedPtr<CoordinateSystem> c = p.ActivePosition();
        const uint32_t f = c ? c->frameId : 0;
        if (!first && f != frame) return false;
        first = false;
        frame = f;
    }
    return true;
}

void PlanarEnvironmentModel::CyclicUpdate() {
    RtSpinLockGuard guard(statusLock_);
    uint64_t j = 0;
    // Table slots are filled in map order, not by id; a reader finds the part by the objectId in
    // the entry. The second bound keeps the walk inside the table if it is shorter than the map.
    for (auto it = parts_.begin(); it != parts_.end() && j < statusTable_.Count(); ++it, ++j)
        statusTable_[j] = it->Value()->GetStatus();
}

namespace {

template <class T>
int32_t PutValue(uint32_t& length, void* buffer, const T& value) {
    // A missing or short buffer gets nothing written, only the needed size in length: asking for
    // the time-out with 4 bytes sets length to 8. A larger buffer is accepted and length drops to
    // the size used.
    if (length < sizeof(T) || !buffer) {
        length = sizeof(T);
        return kHrModelParamSize;
    }
    std::memcpy(buffer, &value, sizeof(T));
    length = sizeof(T);
    return 0;
}

// The whole table or the size it needs.
template <class T>
int32_t PutTable(uint32_t& length, void* buffer, const RtVector<T>& table) {
    const uint64_t need = table.Count() * sizeof(T);
    // A size beyond 32 bits cannot be given back in length, which stays unchanged here. Otherwise
    // three boundary records of 40 bytes need 120, and an empty table succeeds even without a
    // buffer.
    if (need > UINT32_MAX) return kHrModelParamSize;
    if (length < need || (need > 0 && !buffer)) {
        length = uint32_t(need);
        return kHrModelParamSize;
    }
    if (need > 0) std::memcpy(buffer, table.Data(), size_t(need));
    length = uint32_t(need);
    return 0;
}

}  // namespace

int32_t PlanarEnvironmentModel::GetParameter(uint32_t id, uint32_t& length, void* buffer) {
    switch (id) {
        case kParamGroupId: return PutValue(length, buffer, groupId_.load(std::memory_order_relaxed));
        case kParamStatorCount: return PutValue(length, buffer, statorCount_);
        // BoundaryRecordCount takes statusLock_ itself, so this case takes no lock of its own,
        // unlike the two table cases below.
        case kParamBoundaryCount: return PutValue(length, buffer, uint32_t(BoundaryRecordCount()));
        case kParamPartCount: return PutValue(length, buffer, uint32_t(parts_.Count()));
        case kParamPartTimeout: return PutValue(length, buffer, double(partTimeout_) / 1e9);
        case kParamBoundaryRecords: {
            RtSpinLockGuard guard(statusLock_);
            return PutTable(length, buffer, boundary_);
        }
        case kParamPartStatus: {
            RtSpinLockGuard guard(statusLock_);
            return PutTable(length, buffer, statusTable_);
        }
        default: return kHrModelParamUnknown;
    }
}

int32_t PlanarEnvironmentModel::SetParameter(uint32_t id, uint32_t length, const void* buffer) {
    if (id != kParamPartTimeout) return kHrModelParamUnknown;
    if (length != sizeof(double) || !buffer) return kHrModelParamSize;
    double seconds;
    std::memcpy(&seconds, buffer, sizeof seconds);
    // Outside input: a time-out the i64 clock cannot hold changes nothing.
    if (!std::isfinite(seconds) || seconds < 0.0 || seconds > 9.2e9) return kHrModelParamRange;
    // Seconds become nanoseconds, for example 1.5 becomes 1500000000. The limit of 9.2e9 seconds
    // gives 9.2e18, just under the largest i64 value of about 9.22e18.
    partTimeout_ = int64_t(std::llround(seconds * 1e9));
    for (auto it = parts_.begin(); it != parts_.end(); ++it) it->Value()->Timeout() = partTimeout_;
    return 0;
}

// ---- Positions between parts and frames -------------------------------------

ModelPartLookup ResolvePartOfPosition(PlanarEnvironmentModel& model, PlanarPosition& p) {
    // Tries the named part first, and part 0 accepts any position. If the position lies elsewhere,
    // the search goes on among the parts standing on the same coordinate system, so the part
    // returned may differ from the one named.
    ModelPartLookup named = model.FindPart(p.frameId);
    if (named.part && named.part->IsOnPart(p) == 0) return named;
    RtSharedPtr<CoordinateSystem> candidate;
    int32_t code = 0;
    if (named.part) {
        code = named.part->GetActivePartPosition(candidate);
    } else {
        candidate = model.FindCoordinateSystem(p.frameId, &code);
    }
    // Frame id 0 without a coordinate system 0 means the common frame, which exists only when all
    // parts share one. The caller's position is changed as well: its frame id becomes that of the
    // first part's coordinate system.
    if (!candidate && p.frameId == 0 && model.IsSingleStaticFrame()) {
        RtSharedPtr<PlanarPart> first = model.FirstPart();
        if (first) code = first->GetActivePartPosition(candidate);
        // No live coordinate system under the first part: no common frame.
        if (!candidate) return {kHrNoActivePosition, {}};
        p.frameId = candidate->frameId;
    }
    if (!candidate) return {code != 0 ? code : kHrPartFrame, {}};
    const PartLookup under = FindConnectedPartContaining(*candidate, p);
    if (!under.part) return {int32_t(under.code), {}};
    return model.FindPart(under.part->ObjectId());
}

MoverSetStateRecord ConvertStateToActiveFrame(PlanarEnvironmentModel& model, const MoverSetStateRecord& s) {
    ModelPartLookup found = model.FindPart(s.partId);
    if (!found.part) return s;
    // Adds the offset of the active entry: (100, 50) on a part at (480, 0) becomes (580, 50), and
    // partId then carries the frame id. A record of an unknown part comes back unchanged.
    const PartPositionEntry& e = found.part->ActiveIndex() < found.part->Entries().Count()
                                     ? found.part->Entries()[found.part->ActiveIndex()]
                                     : found.part->Entries()[0];
    MoverSetStateRecord out = s;
    out.position[0] += e.x;
    out.position[1] += e.y;
    RtSharedPtr<CoordinateSystem> c = e.position.Lock();
    out.partId = c ? c->frameId : 0;
    return out;
}

FramePositionResult ConvertPositionBetweenParts(PlanarEnvironmentModel& model, const PlanarPosition& p,
                                                uint32_t targetPartId) {
    ModelPartLookup from = model.FindPart(p.frameId);
    if (from.code != 0) return {uint32_t(from.code), p};
    ModelPartLookup to = model.FindPart(targetPartId);
    if (to.code != 0) return {uint32_t(to.code), p};
    if (!from.part || !to.part) return {uint32_t(kHrNoActivePosition), p};
    RtSharedPtr<CoordinateSystem> a = from.part->ActivePosition(), b = to.part->ActivePosition();
    if ((a ? a->frameId : 0) != (b ? b->frameId : 0)) return {uint32_t(kHrNoActivePosition), p};
    const Vec2 oa = from.part->FrameOrigin(), ob = to.part->FrameOrigin();
    // Goes through the common frame by the difference of the origins. With the source part at
    // (480, 0) and the target at (240, 0), x = 10 becomes 250.
    return {0, {p.x + (oa.x - ob.x), p.y + (oa.y - ob.y), targetPartId}};
}
