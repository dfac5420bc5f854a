#include "planar/mover/mover_cyclic_interfaces.h"

#include <cmath>
#include <cstring>

#include "runtime/component/data_area.h"

namespace {

constexpr double kCyclicDegreesToRadians = 0.01745329251994329;
constexpr double kCyclicRadiansToDegrees = 57.29577951308232;
constexpr HRESULT kHrNullPointer = Hr(0x80004003u);

bool IsPointerEntryPid(uint32_t pid) { return (pid & 0xFFFFFF00u) == mover_pid::kPointerEntries; }

// A read's answer of a fixed size: 0x98110705 and the size when it does
// not fit.
HRESULT Answer(uint32_t* length, void* data, const void* value, uint32_t size) {
    if (*length < size) {
        *length = size;
        return kHrWrongSize;
    }
    if (!data) return kHrNullPointer;
    std::memcpy(data, value, size);
    *length = size;
    return S_OK_;
}

}  // namespace

MoverCyclicInterfaces::MoverCyclicInterfaces(McLogger* logger) {
    plc = MakeSharedInPlace<MoverPlcInterface>(logger);
    MoverPlcInterface* p = plc.Get();
    areas.logger = logger;
    areas.map = [p](const PlcPointerMapping& m) { return p->MapPointer(m); };
    areas.unmap = [p](uint32_t pkyid) { p->UnmapPointer(pkyid); };
    hardware = MakeSharedInPlace<HardwareMoverInterface>(logger);
}

MoverCyclicInterfaces::~MoverCyclicInterfaces() { areas.Clear(); }

HRESULT MoverCyclicInterfaces::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (!length) return kHrNullPointer;
    if (IsDataAreaPid(pid)) return ReadDataArea(pid, length, data);
    switch (pid) {
        case mover_pid::kSimulation: return Answer(length, data, &hardware->simulation, 1);
        case mover_pid::kHardwareMoverId: return Answer(length, data, &hardware->hardwareId, 4);
        case mover_pid::kPositionOffset: {
            double offset[6];
            {
                RtSpinLockGuard guard(hardware->offsetLock);
                std::memcpy(offset, hardware->positionOffset, sizeof offset);
            }
            for (int i = 3; i < 6; ++i) {
                if (std::isfinite(offset[i])) offset[i] *= kCyclicRadiansToDegrees;
            }
            return Answer(length, data, offset, sizeof offset);
        }
        default: return kHrUnknownParameter;
    }
}

HRESULT MoverCyclicInterfaces::WriteParameter(uint32_t pid, uint32_t length, const void* data, uint32_t objectState) {
    if (IsDataAreaPid(pid)) return WriteDataArea(pid, length, data);
    if (pid == mover_pid::kSimulation) {
        if (length != 1) return kHrWrongSize;
        if (!data) return kHrNullPointer;
        if (objectState != kObjStateInit) return kHrBusy;
        hardware->simulation = *static_cast<const uint8_t*>(data) != 0;
        return S_OK_;
    }
    if (pid == mover_pid::kHardwareMoverId) return S_OK_;
    if (pid == mover_pid::kPositionOffset) return WritePositionOffset(length, data);
    if (pid == mover_pid::kAreaDefinitions) return areas.WriteAreaDefinitions(data, length);
    if (IsPointerEntryPid(pid)) {
        if (length % 16 != 0) return kHrWrongSize;
        if (length == 0) return S_OK_;
        // The entries of a mapped area are the PLC pointers handed out:
        // replaced now, the old ones would stay in use after the unmapping.
        auto* node = areas.areas.Find(uint16_t(pid & 0xFF));
        if (node && node->value.mapped) return kHrInvalidState;
        return areas.WritePointerEntries(uint16_t(pid & 0xFF), data, length);
    }
    return kHrUnknownParameter;
}

HRESULT MoverCyclicInterfaces::WritePositionOffset(uint32_t length, const void* data) {
    if (length != 48) return kHrWrongSize;
    if (!data) return kHrNullPointer;
    if (!hardware->IsDisabled() || hardware->IsError()) return kHrInvalidState;
    double offset[6];
    std::memcpy(offset, data, sizeof offset);
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(offset[i])) return Hr(0x98110706u);
        if (i >= 3) offset[i] *= kCyclicDegreesToRadians;
    }
    hardware->SetPositionOffset(offset);
    return S_OK_;
}

HRESULT MoverCyclicInterfaces::ReadDataArea(uint32_t pid, uint32_t* length, void* data) {
    const DataAreaAddress a = DecodeDataAreaPid(pid);
    uint8_t* p = nullptr;
    if (a.bitAccess) {
        if (*length < 1) {
            *length = 1;
            return kHrWrongSize;
        }
        uint32_t one = 1;
        const HRESULT hr = GetDataAreaPointer(a.area, a.byteOffset, &one, &p, 0);
        if (hr < 0) return hr;
        if (!data) return kHrNullPointer;
        *static_cast<uint8_t*>(data) = uint8_t((*p >> a.bit) & 1u);
        *length = 1;
        return S_OK_;
    }
    const HRESULT hr = GetDataAreaPointer(a.area, a.byteOffset, length, &p, 1);
    if (hr < 0) return hr;
    if (!data) return kHrNullPointer;
    std::memcpy(data, p, *length);
    return S_OK_;
}

HRESULT MoverCyclicInterfaces::WriteDataArea(uint32_t pid, uint32_t length, const void* data) {
    // The record addresses and the PLC's pointer variables are written
    // through every cycle: no outside write may plant one.
    if (HardwareMoverInterface::IsPointerSlotWrite(pid)) return kHrBusy;
    const DataAreaAddress a = DecodeDataAreaPid(pid);
    uint32_t n = a.bitAccess ? 1 : length;
    uint8_t* p = nullptr;
    const HRESULT hr = GetDataAreaPointer(a.area, a.byteOffset, &n, &p, 0);
    if (hr < 0) return hr;
    if (!data) return kHrNullPointer;
    if (CoversPointerVariable(p, n)) return kHrBusy;
    if (a.bitAccess) {
        const uint8_t mask = uint8_t(1u << a.bit);
        *p = *static_cast<const uint8_t*>(data) != 0 ? uint8_t(*p | mask) : uint8_t(*p & ~mask);
    } else {
        std::memcpy(p, data, n);
    }
    return S_OK_;
}

// By address: two areas' windows may lie over the same bytes of one owner.
bool MoverCyclicInterfaces::CoversPointerVariable(const uint8_t* at, uint32_t length) const {
    const uintptr_t from = reinterpret_cast<uintptr_t>(at), to = from + length;
    for (const MoverPlcInterface::Record& r : plc->records) {
        const uintptr_t variable = reinterpret_cast<uintptr_t>(r.variable);
        if (r.variable && from < variable + sizeof(uint8_t*) && variable < to) return true;
    }
    return false;
}

HRESULT MoverCyclicInterfaces::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out,
                                                  uint32_t flags) {
    if (!length) return kHrNullPointer;
    if (area == 4 || area == 5) return hardware->GetPointerSlots(area, offset, length, out, flags);
    if (area > 0xFFFF) return kHrNullObject;
    if (!out) return kHrNullPointer;
    return areas.FindArea(uint16_t(area), offset, length, out);
}

HRESULT MoverCyclicInterfaces::GetMappedPointer(uint32_t pkyid, uint32_t* length, uint8_t** out) {
    if (!length) return kHrNullPointer;
    for (auto& node : areas.areas) {
        for (const PointerEntry& e : node.value.entries) {
            if (e.pkyid != pkyid) continue;
            if (!out) return kHrNullPointer;
            return areas.FindArea(node.key, e.bitOffset / 8, length, out);
        }
    }
    if (IsDataAreaPid(pkyid)) {
        const DataAreaAddress a = DecodeDataAreaPid(pkyid);
        return GetDataAreaPointer(a.area, a.byteOffset, length, out, 0);
    }
    return kHrUnknownParameter;
}

HRESULT MoverCyclicInterfaces::CheckRequiredRecords() {
    plc->present = 0;
    if (plc->RequiredMapped()) return S_OK_;
    areas.UnmapAll();
    return kHrInterfaceMissing;
}
