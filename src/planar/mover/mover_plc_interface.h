// The seven records a PLC program follows a planar mover through, exchanged
// by pointer: the PLC declares one 8-byte pointer variable per record (by
// PKYID), the mover remembers each variable's address when it maps the
// configured data areas, and writes its records through them every cycle.
// WriteOutputs and CheckPresent run in the execution task and allocate
// nothing.
#pragma once

#include <cstdint>

#include "planar/mover/mover_records.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_tree_map.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/module/mc_logger.h"

inline constexpr HRESULT kHrPlcLost = Hr(0x98118145u);
inline constexpr HRESULT kHrAreaNotMapped = Hr(0x98118152u);
// Two pointer entries share bytes, or two movers' windows do: each would
// write through the other's variable.
inline constexpr HRESULT kHrPointerEntriesOverlap = Hr(0x98110706u);

namespace plc_pkyid {
inline constexpr uint32_t kPresence = 0x0503C006, kStatus = 0x0503C007, kSetState = 0x0503C008,
                          kActualState = 0x0503C009, kAssignments = 0x0503C00A, kTrackState = 0x0503C003,
                          kPush = 0x0503C030;
}

struct PlcPointerMapping {
    uint32_t pkyid;
    uint32_t reserved;
    uint8_t* address;
    uint64_t byteCount;
    uint32_t bitMask;
    uint8_t flag;
};

using PlcSetState = MoverSetStateRecord;
using PlcActualState = MoverActualStateRecord;

struct PlcTrackState {
    double position;
    double velocity;
    double acceleration;
    int32_t trackId;
};

struct PlcMoverOutputs {
    int32_t groupId = 0;
    uint16_t motionMode = 101;
    uint16_t state = 1;
    uint8_t statusBits = 0;
    int32_t errorId = 0;
    const PlcSetState* set = nullptr;
    const PlcActualState* actual = nullptr;
    const uint16_t* assignments = nullptr;  // five
    const PlcTrackState* track = nullptr;
    const double* push = nullptr;  // 18: force, rate, echo
};

class MoverPlcInterface {
public:
    explicit MoverPlcInterface(McLogger* logger);
    virtual ~MoverPlcInterface() = default;
    MoverPlcInterface(const MoverPlcInterface&) = delete;
    MoverPlcInterface& operator=(const MoverPlcInterface&) = delete;

    virtual void SetStateWord(int32_t objectId) { statusObjectId = objectId; }
    virtual HRESULT CheckPresent();
    virtual void WriteOutputs(const PlcMoverOutputs& outputs);

    // A record read as a parameter by its PKYID (not the presence or push
    // record, 0x98110703): the status names the motion object's id
    // (`motionObjectId`), the actual state's time is the set state's unless
    // its part id is -1; the track state is the PLC's record. A short buffer
    // gives 0x98110705 and the record's length.
    HRESULT ReadRecord(uint32_t pkyid, uint32_t* length, void* buffer, const PlcMoverOutputs& outputs,
                       int32_t motionObjectId) const;
    // The length of a record read as a parameter; 0 for other ids.
    static uint32_t RecordLength(uint32_t pkyid);

    HRESULT MapPointer(const PlcPointerMapping& mapping);
    void UnmapPointer(uint32_t pkyid);

    struct Record {
        uint32_t pkyid;
        uint32_t size;
        uint8_t** variable;  // the PLC's pointer variable; null while unmapped
        uint8_t* storage;
    };
    Record* Find(uint32_t pkyid);
    // Every required record has a remembered variable.
    bool RequiredMapped();

    int32_t statusObjectId = -1;
    uint8_t present = 0;
    McLogger* logger;

    alignas(8) uint8_t presenceStorage[8] = {};
    alignas(8) uint8_t statusStorage[24] = {};
    alignas(8) uint8_t setStorage[160] = {};
    alignas(8) uint8_t actualStorage[112] = {};
    alignas(8) uint8_t assignmentStorage[16] = {};
    alignas(8) uint8_t trackStorage[40] = {};
    alignas(8) uint8_t pushStorage[144] = {};
    Record records[7];

private:
    uint8_t* Target(uint32_t index);
};

struct DataAreaDefinition {
    uint32_t owner;
    uint16_t area;
    uint16_t unused;
    uint32_t offset;
    uint32_t size;
};
struct PointerEntry {
    uint32_t pkyid;
    uint32_t sizeBits;
    uint32_t bitOffset;
    uint32_t kind;
};
static_assert(sizeof(DataAreaDefinition) == 16 && sizeof(PointerEntry) == 16);

class MoverDataAreaMap {
public:
    struct Area {
        uint32_t owner = 0;
        uint32_t offset = 0;
        uint32_t size = 0;
        uint8_t* address = nullptr;
        IDataArea* dataArea = nullptr;
        RtVector<PointerEntry> entries;
        uint8_t mapped = 0;
    };

    ~MoverDataAreaMap() { UnmapAll(); }

    bool AddArea(const DataAreaDefinition& definition);
    HRESULT SetPointerEntries(uint16_t area, const PointerEntry* entries, uint32_t count);
    // Parameter 0x03000029: 16-byte definitions; an area defined twice
    // answers 0x9811070B. Parameter 0x030070xx: the entries of area xx;
    // entries whose bytes overlap answer 0x98110706 and change nothing.
    HRESULT WriteAreaDefinitions(const void* data, uint32_t length);
    HRESULT WritePointerEntries(uint16_t area, const void* data, uint32_t length);
    // Maps every area, then hands out the entries; entries of different
    // areas that resolve to shared bytes log both PKYIDs, unmap and answer
    // 0x98110706 before any PLC variable is written. So does a window over
    // bytes of a window another map holds mapped (another mover's), logged
    // with both objects' ids; a map's windows are claimed while mapped.
    HRESULT MapAll(IObjectServer* server);
    // The same with the owners found by `resolve` (owner id -> held IDataArea).
    using Resolver = RtCallable<HRESULT(uint32_t owner, IDataArea** out)>;
    HRESULT MapAllWith(const Resolver& resolve);
    void UnmapAll();
    HRESULT FindArea(uint16_t area, uint32_t offset, uint32_t* size, uint8_t** address);
    void Clear();
    static bool InsideWindow(const Area& a, const PointerEntry& e);
    HRESULT CheckMappedOverlaps() const;

    RtTreeMap<uint16_t, Area> areas;
    RtCallable<HRESULT(const PlcPointerMapping&)> map;
    RtCallable<void(uint32_t)> unmap;
    McLogger* logger = nullptr;
    uint32_t objectId = 0;  // the mover's, named when its windows collide

private:
    // The maps holding mapped windows, linked through `nextClaimed` under
    // one short lock; taken and given up only in state transitions.
    HRESULT ClaimWindows();
    void ReleaseWindows();
    MoverDataAreaMap* nextClaimed_ = nullptr;
    bool claimed_ = false;
};
