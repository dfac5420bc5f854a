#include "planar/mover/mover_plc_interface.h"

#include <cmath>
#include <cstring>

#include "runtime/services/spin_lock.h"

namespace {

constexpr double kPlcRadiansToDegrees = 57.29577951308232;

enum RecordIndex { kPresence, kStatus, kSet, kActual, kAssignments, kTrack, kPush };

// The bytes an entry's pointer variable takes: from its bit offset / 8.
uint64_t EntryBytes(const PointerEntry& e) { return e.sizeBits < 8 ? 1 : e.sizeBits / 8; }

bool BytesOverlap(uint64_t a, uint64_t aBytes, uint64_t b, uint64_t bBytes) { return a < b + bBytes && b < a + aBytes; }

bool EntriesOverlap(const PointerEntry& a, const PointerEntry& b) {
    return BytesOverlap(a.bitOffset / 8, EntryBytes(a), b.bitOffset / 8, EntryBytes(b));
}

PointerEntry EntryAt(const void* data, uint32_t i) {
    PointerEntry e;
    std::memcpy(&e, static_cast<const uint8_t*>(data) + 16 * i, 16);
    return e;
}

template <class T>
void Put(uint8_t* at, uint32_t offset, const T& v) {
    std::memcpy(at + offset, &v, sizeof v);
}

// A, B, C of a group of six doubles at `offset`; non-finite values stay.
void DegreesAt(uint8_t* at, uint32_t offset) {
    for (uint32_t i = 3; i < 6; ++i) {
        double v;
        std::memcpy(&v, at + offset + 8 * i, 8);
        if (std::isfinite(v)) v *= kPlcRadiansToDegrees;
        std::memcpy(at + offset + 8 * i, &v, 8);
    }
}

void ComposeStatus(uint8_t* at, int32_t objectId, const PlcMoverOutputs& o) {
    Put(at, 0, objectId);
    Put(at, 4, o.groupId);
    Put(at, 8, o.state);
    Put(at, 10, uint16_t(o.motionMode == 108 ? 107 : o.motionMode));
    Put(at, 12, o.statusBits);
    Put(at, 16, o.errorId);
}

void ComposeSet(uint8_t* at, const PlcSetState& set) {
    std::memcpy(at, &set, sizeof set);
    for (uint32_t group = 0; group < 3; ++group) DegreesAt(at, 48 * group);
}

void ComposeActual(uint8_t* at, const PlcActualState& actual) {
    std::memcpy(at, &actual, sizeof actual);
    if (actual.partId != -1) {
        DegreesAt(at, 0);
        DegreesAt(at, 48);
    }
}

// The track record as the PLC reads it: position, velocity, acceleration,
// a zero jerk, the track id; the last four bytes are not written.
void ComposeTrack(uint8_t* at, const PlcTrackState& track) {
    Put(at, 0, track.position);
    Put(at, 8, track.velocity);
    Put(at, 16, track.acceleration);
    Put(at, 24, 0.0);
    Put(at, 32, track.trackId);
}

}  // namespace

MoverPlcInterface::MoverPlcInterface(McLogger* l)
    : logger(l),
      records{{plc_pkyid::kPresence, 8, nullptr, presenceStorage},
              {plc_pkyid::kStatus, 24, nullptr, statusStorage},
              {plc_pkyid::kSetState, 160, nullptr, setStorage},
              {plc_pkyid::kActualState, 112, nullptr, actualStorage},
              {plc_pkyid::kAssignments, 16, nullptr, assignmentStorage},
              {plc_pkyid::kTrackState, 40, nullptr, trackStorage},
              {plc_pkyid::kPush, 144, nullptr, pushStorage}} {
    Put(statusStorage, 8, uint16_t(1));
    Put(statusStorage, 10, uint16_t(101));
    const uint16_t assignments[5] = {2, 1, 1, 1, 2};
    std::memcpy(assignmentStorage, assignments, sizeof assignments);
    for (uint32_t i = 0; i < 4; ++i) Put(trackStorage, 8 * i, 1e302);
    std::memset(trackStorage + 32, 0xFF, 8);
}

MoverPlcInterface::Record* MoverPlcInterface::Find(uint32_t pkyid) {
    for (Record& r : records) {
        if (r.pkyid == pkyid) return &r;
    }
    return nullptr;
}

bool MoverPlcInterface::RequiredMapped() {
    for (uint32_t i = 0; i < 6; ++i) {
        if (!records[i].variable) return false;
    }
    return true;
}

HRESULT MoverPlcInterface::MapPointer(const PlcPointerMapping& m) {
    if (m.byteCount != 8) {
        if (logger)
            logger->Log(kLogTypeError,
                        "INTERNAL ERROR: Configured pointer mapping has wrong pointer size %d instead of correct size %d. "
                        "(PKYID: 0x%08x)",
                        int32_t(m.byteCount), 8, m.pkyid);
        return S_OK_;
    }
    Record* r = Find(m.pkyid);
    if (!r) {
        if (logger) logger->Log(kLogTypeError, "INTERNAL ERROR: Configured pointer mapping has wrong PKYID 0x%08x.", m.pkyid);
        return S_OK_;
    }
    r->variable = reinterpret_cast<uint8_t**>(m.address);
    uint8_t* held;
    std::memcpy(&held, m.address, sizeof held);
    if (!held) std::memcpy(m.address, &r->storage, sizeof r->storage);
    return S_OK_;
}

void MoverPlcInterface::UnmapPointer(uint32_t pkyid) {
    if (Record* r = Find(pkyid)) r->variable = nullptr;
}

uint8_t* MoverPlcInterface::Target(uint32_t index) {
    uint8_t** variable = records[index].variable;
    if (!variable) return nullptr;
    uint8_t* target;
    std::memcpy(&target, variable, sizeof target);
    return target;
}

HRESULT MoverPlcInterface::CheckPresent() {
    uint8_t* target = Target(kPresence);
    if (target && target != presenceStorage) {
        present = 1;
        return S_OK_;
    }
    if (!present) return S_OK_;
    if (logger) logger->Log(kLogTypeError, "Missing cyclic interface between Nc and PLC (error ID: 0x%08x).", uint32_t(kHrPlcLost));
    present = 0;
    return kHrPlcLost;
}

void MoverPlcInterface::WriteOutputs(const PlcMoverOutputs& o) {
    if (uint8_t* at = Target(kStatus)) ComposeStatus(at, statusObjectId, o);
    if (uint8_t* at = Target(kSet); at && o.set) ComposeSet(at, *o.set);
    if (uint8_t* at = Target(kActual); at && o.actual) ComposeActual(at, *o.actual);
    if (uint8_t* at = Target(kAssignments); at && o.assignments) std::memcpy(at, o.assignments, 10);
    if (uint8_t* at = Target(kTrack); at && o.track) ComposeTrack(at, *o.track);
    if (uint8_t* at = Target(kPush); at && o.push) std::memcpy(at, o.push, 144);
}

uint32_t MoverPlcInterface::RecordLength(uint32_t pkyid) {
    switch (pkyid) {
        case plc_pkyid::kStatus: return 20;
        case plc_pkyid::kSetState: return 160;
        case plc_pkyid::kActualState: return 112;
        case plc_pkyid::kAssignments: return 10;
        case plc_pkyid::kTrackState: return 40;
        default: return 0;
    }
}

HRESULT MoverPlcInterface::ReadRecord(uint32_t pkyid, uint32_t* length, void* buffer, const PlcMoverOutputs& o,
                                      int32_t motionObjectId) const {
    const uint32_t needed = RecordLength(pkyid);
    if (needed == 0) return kHrUnknownParameter;
    if (!length) return Hr(0x80004003u);
    if (*length < needed) {
        *length = needed;
        return kHrWrongSize;
    }
    if (!buffer) return Hr(0x80004003u);
    // Composed in a record of its own: the caller's buffer need not be
    // aligned, and the bytes the PLC record leaves unwritten read as 0.
    alignas(8) uint8_t record[160] = {};
    switch (pkyid) {
        case plc_pkyid::kStatus: ComposeStatus(record, motionObjectId, o); break;
        case plc_pkyid::kSetState:
            if (o.set) ComposeSet(record, *o.set);
            break;
        case plc_pkyid::kActualState:
            if (o.actual) {
                ComposeActual(record, *o.actual);
                if (o.actual->partId != -1 && o.set) Put(record, 96, o.set->time);
            }
            break;
        case plc_pkyid::kAssignments:
            if (o.assignments) std::memcpy(record, o.assignments, 10);
            break;
        default:
            if (o.track) ComposeTrack(record, *o.track);
            break;
    }
    std::memcpy(buffer, record, needed);
    *length = needed;
    return S_OK_;
}

// ---- data areas -----------------------------------------------------------------

namespace {
// The maps whose windows are mapped now, whichever mover holds them.
RtSpinLock claimedLock{};
MoverDataAreaMap* claimedMaps = nullptr;
}  // namespace

bool MoverDataAreaMap::AddArea(const DataAreaDefinition& d) {
    auto result = areas.FindOrInsertNode(d.area);
    if (!result.inserted) return false;
    Area& a = result.node->value;
    a.owner = d.owner;
    a.offset = d.offset;
    a.size = d.size;
    return true;
}

HRESULT MoverDataAreaMap::SetPointerEntries(uint16_t area, const PointerEntry* entries, uint32_t count) {
    auto* node = areas.Find(area);
    if (!node) return Hr(0x9811070Cu);
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (EntriesOverlap(entries[i], entries[j])) return kHrPointerEntriesOverlap;
        }
    }
    node->value.entries.Clear();
    for (uint32_t i = 0; i < count; ++i) node->value.entries.PushBack(entries[i]);
    return S_OK_;
}

HRESULT MoverDataAreaMap::WriteAreaDefinitions(const void* data, uint32_t length) {
    if (length % 16 != 0 || (length && !data)) return kHrWrongSize;
    const uint32_t count = length / 16;
    auto at = [data](uint32_t i) {
        DataAreaDefinition d;
        std::memcpy(&d, static_cast<const uint8_t*>(data) + 16 * i, 16);
        return d;
    };
    // All or nothing: a repeated area leaves the map as it was.
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t id = at(i).area;
        if (areas.Find(id)) return Hr(0x9811070Bu);
        for (uint32_t j = 0; j < i; ++j) {
            if (at(j).area == id) return Hr(0x9811070Bu);
        }
    }
    for (uint32_t i = 0; i < count; ++i) AddArea(at(i));
    return S_OK_;
}

HRESULT MoverDataAreaMap::WritePointerEntries(uint16_t area, const void* data, uint32_t length) {
    if (length % 16 != 0 || (length && !data)) return kHrWrongSize;
    if (!areas.Find(area)) return Hr(0x9811070Cu);
    // Copied out first: the records need not be aligned.
    const uint32_t count = length / 16;
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            if (EntriesOverlap(EntryAt(data, i), EntryAt(data, j))) return kHrPointerEntriesOverlap;
        }
    }
    auto* node = areas.Find(area);
    node->value.entries.Clear();
    for (uint32_t i = 0; i < count; ++i) node->value.entries.PushBack(EntryAt(data, i));
    return S_OK_;
}

HRESULT MoverDataAreaMap::MapAll(IObjectServer* server) {
    return MapAllWith([server](uint32_t owner, IDataArea** out) {
        void* object = nullptr;
        const HRESULT hr = server ? server->GetObjectByOid(owner, kIidDataArea, &object) : Hr(0x80004003u);
        *out = static_cast<IDataArea*>(object);
        return hr;
    });
}

HRESULT MoverDataAreaMap::MapAllWith(const Resolver& resolve) {
    for (auto& node : areas) {
        Area& a = node.value;
        if (a.dataArea) {
            a.dataArea->Release();
            a.dataArea = nullptr;
        }
        IDataArea* object = nullptr;
        HRESULT hr = resolve(a.owner, &object);
        a.dataArea = object;
        if (hr >= 0 && !object) hr = Hr(0x80004003u);
        if (hr >= 0) {
            hr = a.dataArea->MapArea(a.size, a.offset, node.key, &a.address);
            if (hr >= 0 && !a.address) hr = Hr(0x80004003u);
        }
        if (hr < 0) {
            if (a.dataArea) a.dataArea->Release();
            a.dataArea = nullptr;
            a.address = nullptr;
            UnmapAll();
            return hr;
        }
    }
    HRESULT hr = CheckMappedOverlaps();
    if (hr >= 0) hr = ClaimWindows();
    if (hr < 0) {
        UnmapAll();
        return hr;
    }
    for (auto& node : areas) {
        Area& a = node.value;
        for (const PointerEntry& e : a.entries) {
            const uint64_t bytes = EntryBytes(e);
            // The pointer variable is read and written through: it must lie
            // inside the owner's window.
            if (!InsideWindow(a, e)) {
                if (logger)
                    logger->Log(kLogTypeError,
                                "INTERNAL ERROR: Configured pointer mapping lies outside its data area. (PKYID: 0x%08x)",
                                e.pkyid);
                continue;
            }
            PlcPointerMapping m{};
            m.pkyid = e.pkyid;
            m.address = a.address + e.bitOffset / 8;
            m.byteCount = bytes;
            m.bitMask = e.sizeBits < 8 ? 1u << (e.bitOffset % 8) : 0u;
            m.flag = uint8_t(e.kind & 3);
            if (map) map(m);
        }
        a.mapped = a.entries.Count() != 0;
    }
    return S_OK_;
}

HRESULT MoverDataAreaMap::ClaimWindows() {
    RtSpinLockGuard guard(claimedLock);
    for (const MoverDataAreaMap* other = claimedMaps; other; other = other->nextClaimed_) {
        if (other == this) continue;
        for (const auto& mine : areas) {
            const uintptr_t at = reinterpret_cast<uintptr_t>(mine.value.address);
            for (const auto& theirs : other->areas) {
                const uintptr_t their = reinterpret_cast<uintptr_t>(theirs.value.address);
                if (!at || !their || !BytesOverlap(at, mine.value.size, their, theirs.value.size)) continue;
                if (logger)
                    logger->Log(kLogTypeError,
                                "INTERNAL ERROR: Configured data area %u of object 0x%08x overlaps data area %u of "
                                "object 0x%08x.",
                                uint32_t(mine.key), objectId, uint32_t(theirs.key), other->objectId);
                return kHrPointerEntriesOverlap;
            }
        }
    }
    if (!claimed_) {
        nextClaimed_ = claimedMaps;
        claimedMaps = this;
        claimed_ = true;
    }
    return S_OK_;
}

void MoverDataAreaMap::ReleaseWindows() {
    RtSpinLockGuard guard(claimedLock);
    if (!claimed_) return;
    for (MoverDataAreaMap** link = &claimedMaps; *link; link = &(*link)->nextClaimed_) {
        if (*link != this) continue;
        *link = nextClaimed_;
        break;
    }
    nextClaimed_ = nullptr;
    claimed_ = false;
}

bool MoverDataAreaMap::InsideWindow(const Area& a, const PointerEntry& e) {
    return uint64_t(e.bitOffset / 8) + EntryBytes(e) <= a.size;
}

HRESULT MoverDataAreaMap::CheckMappedOverlaps() const {
    // Areas of one owner may share memory: compared by resolved address.
    for (auto i = areas.begin(); i != areas.end(); ++i) {
        for (const PointerEntry& e : i->value.entries) {
            if (!InsideWindow(i->value, e)) continue;
            const uint64_t at = reinterpret_cast<uintptr_t>(i->value.address) + e.bitOffset / 8;
            for (auto j = areas.begin(); j != areas.end(); ++j) {
                for (const PointerEntry& f : j->value.entries) {
                    if (&f == &e) break;
                    if (!InsideWindow(j->value, f)) continue;
                    const uint64_t other = reinterpret_cast<uintptr_t>(j->value.address) + f.bitOffset / 8;
                    if (!BytesOverlap(at, EntryBytes(e), other, EntryBytes(f))) continue;
                    if (logger)
                        logger->Log(kLogTypeError,
                                    "INTERNAL ERROR: Configured pointer mappings overlap. (PKYID: 0x%08x and PKYID: 0x%08x)",
                                    f.pkyid, e.pkyid);
                    return kHrPointerEntriesOverlap;
                }
                if (j == i) break;
            }
        }
    }
    return S_OK_;
}

void MoverDataAreaMap::UnmapAll() {
    ReleaseWindows();
    for (auto& node : areas) {
        Area& a = node.value;
        if (a.mapped) {
            for (const PointerEntry& e : a.entries) {
                if (unmap) unmap(e.pkyid);
            }
            a.mapped = 0;
        }
        if (a.dataArea && a.address) a.dataArea->UnmapArea();
        a.address = nullptr;
        if (a.dataArea) a.dataArea->Release();
        a.dataArea = nullptr;
    }
}

HRESULT MoverDataAreaMap::FindArea(uint16_t area, uint32_t offset, uint32_t* size, uint8_t** address) {
    auto* node = areas.Find(area);
    if (!node) return Hr(0x9811070Bu);
    const Area& a = node->value;
    if (!a.address) return kHrAreaNotMapped;
    if (*size != 0 && uint64_t(offset) + *size <= a.size) {
        *address = a.address + offset;
        return S_OK_;
    }
    *size = offset < a.size ? a.size - offset : 0;
    return kHrWrongSize;
}

void MoverDataAreaMap::Clear() {
    UnmapAll();
    areas.ClearByErase();
}
