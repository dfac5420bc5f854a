// What the mover component holds of its cyclic exchange: the PLC interface,
// the data-area map that finds the PLC's pointer variables, and the hardware
// interface, each built once in module memory (0xE8910102 raised when that
// fails) and handed to the core as shared handles. Beside them the
// component's own parameters of that exchange, direct data-area access by
// negative id, its two pointer operations and the mapping at SAFEOP to OP.
// All of it runs in the object server's calls, never in the cycle.
#pragma once

#include <cstdint>

#include "planar/mover/hardware_mover_interface.h"
#include "planar/mover/mover_plc_interface.h"
#include "runtime/component/component_object.h"
#include "runtime/containers/rt_shared_ptr.h"

namespace mover_pid {
inline constexpr uint32_t kSimulation = 0x050300B1, kHardwareMoverId = 0x0503012D, kPositionOffset = 0x05030106,
                          kAreaDefinitions = 0x03000029, kPointerEntries = 0x03007000;
}

class MoverCyclicInterfaces {
public:
    explicit MoverCyclicInterfaces(McLogger* logger);
    ~MoverCyclicInterfaces();
    MoverCyclicInterfaces(const MoverCyclicInterfaces&) = delete;
    MoverCyclicInterfaces& operator=(const MoverCyclicInterfaces&) = delete;

    // The component's ids of the exchange and direct data-area reads by
    // negative id; 0x98110703 for any other id (the next source's turn).
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data);
    // The same for writes; `objectState` is the component's state (the
    // simulation flag is chosen in INIT only).
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data, uint32_t objectState);

    // Areas 4 and 5 are the hardware's record addresses, every other area
    // one of the map's windows.
    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out, uint32_t flags);
    // The address of a configured PKYID inside its mapped area.
    HRESULT GetMappedPointer(uint32_t pkyid, uint32_t* length, uint8_t** out);

    // SAFEOP to OP, the exchange's two steps (the cyclic registration lies
    // between them): every configured area mapped, or the failure with
    // nothing mapped; then the PLC must announce itself anew and the six
    // required records must have their pointer variables (0x9811071A,
    // everything unmapped again).
    HRESULT MapAreas(IObjectServer* server) { return areas.MapAll(server); }
    HRESULT MapAreasWith(const MoverDataAreaMap::Resolver& resolve) { return areas.MapAllWith(resolve); }
    HRESULT CheckRequiredRecords();
    // OP to SAFEOP and every undo.
    void Unmap() { areas.UnmapAll(); }

    RtSharedPtr<MoverPlcInterface> plc;
    MoverDataAreaMap areas;
    RtSharedPtr<HardwareMoverInterface> hardware;

private:
    HRESULT ReadDataArea(uint32_t pid, uint32_t* length, void* data);
    HRESULT WriteDataArea(uint32_t pid, uint32_t length, const void* data);
    HRESULT WritePositionOffset(uint32_t length, const void* data);
    // A byte range over one of the PLC pointer variables now remembered.
    bool CoversPointerVariable(const uint8_t* at, uint32_t length) const;
};
