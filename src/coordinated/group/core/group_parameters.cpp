/*
 * Moves parameter values between callers' byte buffers and the double-buffered sets, driven by a
 * table that maps an id to a storage kind, a guard and an offset. Changes share one path: Claim
 * copies the active values into the back set, the change lands there, and ValidateAndSwap
 * publishes it or gives the claim up. Readers bracket their access with BeginRead and EndRead, and
 * a count still held on the back set makes Claim fail. The owner's check runs outside the spin
 * lock, with the claim keeping other writers away.
 */
#include "coordinated/group/core/group_parameters.h"

#include <cstddef>
#include <cstring>

#include "runtime/component/parameter_bindings.h"

namespace {
namespace group_parameters_detail {

enum class Kind : uint8_t { U32, U16, U8, F64, List };
// NoAxes: refused while an axis is bound; DisabledOnly: while the group is
// enabled; Operating: the axis lists, refused once committed.
enum class Guard : uint8_t { None, NoAxes, DisabledOnly, Operating };

// The offset counts bytes from the start of GroupParameterValues, so kind must match the type of
// the member found there; the copies go by kind alone.
struct Row {
    uint32_t pid;
    Kind kind;
    Guard guard;
    size_t offset;
};

#define KV_GROUP_FIELD(member) offsetof(GroupParameterValues, member)
#define KV_GROUP_LIST(i) (offsetof(GroupParameterValues, lists) + (i) * sizeof(ConfiguredAxisList))

// An id without a row is unknown to Contains, Read and Write alike. The five flag ids address
// consecutive bytes of one array.
constexpr Row kRows[] = {
    {kPidChartType, Kind::U32, Guard::NoAxes, KV_GROUP_FIELD(chartType)},
    {kPidAdditionalAxes, Kind::U32, Guard::NoAxes, KV_GROUP_FIELD(auxCount)},
    {kPidTrafoId, Kind::U32, Guard::NoAxes, KV_GROUP_FIELD(trafoId)},
    {kPidTrackingLimitMode, Kind::U32, Guard::None, KV_GROUP_FIELD(trackingLimitMode)},
    {kPidJobCapacity, Kind::U32, Guard::DisabledOnly, KV_GROUP_FIELD(jobCapacity)},
    {kPidCommandsPerCycle, Kind::U32, Guard::DisabledOnly, KV_GROUP_FIELD(commandsPerCycle)},
    {kPidPlannerSelector, Kind::U16, Guard::DisabledOnly, KV_GROUP_FIELD(plannerSelector)},
    {kPidRampTime, Kind::F64, Guard::DisabledOnly, KV_GROUP_FIELD(rampTime)},
    {kPidPlannerMode, Kind::U16, Guard::DisabledOnly, KV_GROUP_FIELD(plannerMode)},
    {kPidStartPlannerOption, Kind::U32, Guard::DisabledOnly, KV_GROUP_FIELD(startPlannerOption)},
    {kPidBlendPlannerOption, Kind::U32, Guard::DisabledOnly, KV_GROUP_FIELD(blendPlannerOption)},
    {kPidPlannerFlag0, Kind::U8, Guard::None, KV_GROUP_FIELD(plannerFlags) + 0},
    {kPidPlannerFlag1, Kind::U8, Guard::None, KV_GROUP_FIELD(plannerFlags) + 1},
    {kPidPlannerFlag2, Kind::U8, Guard::None, KV_GROUP_FIELD(plannerFlags) + 2},
    {kPidPlannerFlag3, Kind::U8, Guard::None, KV_GROUP_FIELD(plannerFlags) + 3},
    {kPidPlannerFlag4, Kind::U8, Guard::None, KV_GROUP_FIELD(plannerFlags) + 4},
    {kPidMcsAxes, Kind::List, Guard::Operating, KV_GROUP_LIST(kListMcs)},
    {kPidAuxAxes, Kind::List, Guard::Operating, KV_GROUP_LIST(kListAux)},
    {kPidAcsAxes, Kind::List, Guard::Operating, KV_GROUP_LIST(kListAcs)},
};

#undef KV_GROUP_FIELD
#undef KV_GROUP_LIST

const Row* FindRow(uint32_t pid) {
    for (const Row& row : kRows)
        if (row.pid == pid) return &row;
    return nullptr;
}

// A list yields 0 because its length varies; WriteValue and ReadValue work it out themselves.
uint32_t SizeOf(Kind kind) {
    switch (kind) {
        case Kind::U32: return 4;
        case Kind::U16: return 2;
        case Kind::U8: return 1;
        case Kind::F64: return 8;
        case Kind::List: return 0;
    }
    return 0;
}

uint8_t* Place(GroupParameterValues& values, const Row& row) { return reinterpret_cast<uint8_t*>(&values) + row.offset; }

HRESULT WriteValue(GroupParameterValues& values, const Row& row, uint32_t length, const void* data) {
    if (row.kind == Kind::List) {
        // A list arrives as packed 32-bit ids: 12 bytes make 3 entries, 10 bytes are refused, and
        // 0 bytes empty the list.
        if (length % 4 != 0 || length / 4 > kMaxConfiguredAxes) return kHrWrongSize;
        auto& list = *reinterpret_cast<ConfiguredAxisList*>(Place(values, row));
        // Clearing first leaves zeros behind the new count when the new list is shorter than the
        // old one.
        list = ConfiguredAxisList{};
        list.count = length / 4;
        if (length) std::memcpy(list.ids, data, length);
        return S_OK_;
    }
    // The length must match exactly, so a U16 value sent as 4 bytes is refused rather than cut.
    if (length != SizeOf(row.kind)) return kHrWrongSize;
    std::memcpy(Place(values, row), data, length);
    return S_OK_;
}

HRESULT ReadValue(GroupParameterValues& values, const Row& row, uint32_t* length, void* data) {
    uint32_t needed = SizeOf(row.kind);
    const uint8_t* from = Place(values, row);
    if (row.kind == Kind::List) {
        const auto& list = *reinterpret_cast<const ConfiguredAxisList*>(from);
        needed = 4 * list.count;
        from = reinterpret_cast<const uint8_t*>(list.ids);
    }
    // A larger buffer is accepted. A list of 3 ids needs 12 bytes; with 8 nothing is copied and
    // the length comes back as 12.
    if (*length < needed) {
        *length = needed;
        return kHrWrongSize;
    }
    if (needed) std::memcpy(data, from, needed);
    *length = needed;
    return S_OK_;
}

}  // namespace group_parameters_detail
}  // namespace

using namespace group_parameters_detail;

// At most one of the two loops runs. Growing from 1 to 3 zeroes entries 1 and 2, and so does
// shrinking from 3 to 1, which keeps unused entries at 0.
void ConfiguredAxisList::Resize(uint32_t n) {
    if (n > kMaxConfiguredAxes) n = kMaxConfiguredAxes;
    for (uint32_t i = count; i < n; ++i) ids[i] = 0;
    for (uint32_t i = n; i < count; ++i) ids[i] = 0;
    count = n;
}

GroupParameters::GroupParameters(IGroupParameterOwner& owner) : owner_(owner) { InitializeSpinLock(lock_); }

GroupParameters::~GroupParameters() { DeleteSpinLock(lock_); }

bool GroupParameters::Contains(uint32_t pid) const { return FindRow(pid) != nullptr; }

bool GroupParameters::Claim() {
    RtSpinLockGuard guard(lock_);
    // After a swap the back set is the former active one and may still have readers. With a reader
    // holding on, the first write succeeds and the next is refused until EndRead.
    if (claimed_ || back_->readers.load(std::memory_order_acquire) > 0) return false;
    claimed_ = 1;
    back_->values = active_->values;
    return true;
}

void GroupParameters::Unclaim() {
    RtSpinLockGuard guard(lock_);
    claimed_ = 0;
}

// Needs a successful Claim beforehand and releases it on both outcomes. Before the commit the set
// is swapped in unchecked.
HRESULT GroupParameters::ValidateAndSwap() {
    if (commit_) {
        // The check may alter the values, which is harmless to readers because it works on the
        // back set.
        const HRESULT hr = owner_.CheckGroupParameters(back_->values);
        back_->valid = hr >= 0 ? 1 : 0;
        if (hr < 0) {
            Unclaim();
            return hr;
        }
    }
    RtSpinLockGuard guard(lock_);
    GroupParameterSet* previous = active_;
    active_ = back_;
    back_ = previous;
    claimed_ = 0;
    return S_OK_;
}

HRESULT GroupParameters::Write(uint32_t pid, uint32_t length, const void* data) {
    const Row* row = FindRow(pid);
    if (!row) return kHrUnknownParameter;
    if (!data && length > 0) return kHrNoData;
    // The claim comes before the guard, so each refusal from here on has to go through Unclaim, or
    // later writers would find the back set busy.
    if (!Claim()) return kHrGroupBackSetBusy;
    HRESULT hr = S_OK_;
    switch (row->guard) {
        case Guard::NoAxes: hr = owner_.BoundAxisCount() > 0 ? kHrBusy : S_OK_; break;
        case Guard::DisabledOnly: hr = owner_.InternalState() != 0 ? kHrBusy : S_OK_; break;
        case Guard::Operating: hr = commit_ ? kHrInvalidState : S_OK_; break;
        case Guard::None: break;
    }
    if (hr >= 0) hr = WriteValue(back_->values, *row, length, data);
    if (hr < 0) {
        Unclaim();
        return hr;
    }
    return ValidateAndSwap();
}

HRESULT GroupParameters::Read(uint32_t pid, uint32_t* length, void* data) {
    const Row* row = FindRow(pid);
    if (!row) return kHrUnknownParameter;
    if (!data && *length > 0) return kHrNoData;
    // The reference is kept because a swap may move active_ during the copy; EndRead must lower
    // the count of the very set that was raised.
    GroupParameterSet& set = const_cast<GroupParameterSet&>(BeginRead());
    const HRESULT hr = ReadValue(set.values, *row, length, data);
    EndRead(set);
    return hr;
}

HRESULT GroupParameters::Commit() {
    {
        RtSpinLockGuard guard(lock_);
        // A group already committed is refused too, until ClearCommit.
        if (commit_ || claimed_) return kHrInvalidState;
        commit_ = 1;
    }
    // Claim takes the same lock, hence the closed block above. The flag is already set at this
    // point so that ValidateAndSwap runs the owner's check.
    if (!Claim()) {
        commit_ = 0;
        return kHrGroupNoBackSet;
    }
    const HRESULT hr = ValidateAndSwap();
    if (hr < 0) commit_ = 0;
    return hr;
}

template <class Change>
HRESULT GroupParameters::Modify(Change&& change) {
    // The change runs on the claimed back set, outside the lock, and cannot report a failure of
    // its own.
    if (!Claim()) return kHrGroupBackSetBusy;
    change(back_->values);
    return ValidateAndSwap();
}

HRESULT GroupParameters::SetConfiguredAxis(ConfiguredList list, uint32_t index, uint32_t axisId) {
    // Resize caps the count silently, so without this test the store below could land past the
    // array.
    if (index >= kMaxConfiguredAxes) return kHrGroupIndex;
    return Modify([&](GroupParameterValues& v) {
        ConfiguredAxisList& l = v.lists[list];
        // Index 2 on an empty list gives a count of 3 with entries 0 and 1 zero; a list that is
        // long enough keeps its length.
        if (index >= l.count) l.Resize(index + 1);
        l.ids[index] = axisId;
    });
}

// The counts stay, so the lists keep their lengths with every entry 0.
HRESULT GroupParameters::ZeroConfiguredAxes() {
    return Modify([](GroupParameterValues& v) {
        for (ConfiguredAxisList& l : v.lists)
            for (uint32_t i = 0; i < l.count; ++i) l.ids[i] = 0;
    });
}

// A nonzero id in failed only marks a position: {0, 7} zeroes entry 1 whatever id it holds and
// leaves entry 0 alone.
HRESULT GroupParameters::ClearConfiguredEntries(const ConfiguredAxisList (&failed)[3]) {
    return Modify([&](GroupParameterValues& v) {
        for (uint32_t k = 0; k < 3; ++k)
            for (uint32_t i = 0; i < failed[k].count && i < v.lists[k].count; ++i)
                if (failed[k].ids[i] != 0) v.lists[k].ids[i] = 0;
    });
}

GroupParameterValues GroupParameters::ActiveValues() {
    const GroupParameterSet& set = BeginRead();
    GroupParameterValues copy = set.values;
    EndRead(set);
    return copy;
}

const GroupParameterSet& GroupParameters::BeginRead() {
    // Fetching the pointer and raising the count under one lock keeps a swap and a new claim from
    // slipping in between.
    RtSpinLockGuard guard(lock_);
    active_->readers.fetch_add(1, std::memory_order_acq_rel);
    return *active_;
}

void GroupParameters::EndRead(const GroupParameterSet& set) {
    const_cast<GroupParameterSet&>(set).readers.fetch_sub(1, std::memory_order_acq_rel);
}
