// Data areas: blocks of an object's memory reached through its parameter
// interface by data-area parameter ids (bit 31 set), through typed access,
// and as direct pointers handed out by IDataArea while the object is held in
// OP. Area accesses take no lock: the areas are plain memory shared by the
// owner and whoever maps them.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/component/component_object.h"
#include "runtime/containers/rt_tree_map.h"

// Data-area parameter ids:
//   bit 31      1: data-area id
//   bit 30      1: bit access, 0: byte access
//   bits 29-24  area number (0 to 63)
//   bits 23-0   byte offset, or for bit access the bit index (byte = index
//               >> 3, bit = index & 7)
inline constexpr uint32_t kDataAreaPidFlag = 0x80000000u;
inline constexpr uint32_t kDataAreaBitAccessFlag = 0x40000000u;
inline constexpr uint32_t kDataAreaNumberShift = 24;
inline constexpr uint32_t kDataAreaNumberMask = 0x3Fu;
inline constexpr uint32_t kDataAreaOffsetMask = 0x00FFFFFFu;

// The McInstance's area definitions, a write-only parameter.
inline constexpr uint32_t kPidDataAreaDefinitions = 0x0300002Au;
inline constexpr uint32_t kDataAreaDefinitionBytes = 8;

inline constexpr HRESULT kHrAreaSizeZero = Hr(0x98118120u);
inline constexpr HRESULT kHrAreaWithoutBuffer = Hr(0x98118152u);
// What the definitions of one table may ask for, so that a definition read
// from outside cannot take all memory: one area, and all areas together.
inline constexpr uint64_t kDataAreaMaxBytes = uint64_t{16} << 20;
inline constexpr uint64_t kDataAreaTableMaxBytes = uint64_t{64} << 20;
// An unknown area, or an area number defined twice.
inline constexpr HRESULT kHrUnknownArea = kHrNullObject;
inline constexpr HRESULT kHrAreaNotAllocated = kHrCreationFailed;

struct DataAreaAddress {
    uint32_t area;
    uint32_t byteOffset;
    uint8_t bit;  // 0 to 7, bit access only
    bool bitAccess;
};

constexpr bool IsDataAreaPid(uint32_t pid) { return (pid & kDataAreaPidFlag) != 0; }

constexpr DataAreaAddress DecodeDataAreaPid(uint32_t pid) {
    const uint32_t low = pid & kDataAreaOffsetMask;
    const bool bit = (pid & kDataAreaBitAccessFlag) != 0;
    return {(pid >> kDataAreaNumberShift) & kDataAreaNumberMask, bit ? low >> 3 : low,
            static_cast<uint8_t>(bit ? low & 7u : 0u), bit};
}

constexpr uint32_t DataAreaBytePid(uint32_t area, uint32_t offset) {
    return kDataAreaPidFlag | ((area & kDataAreaNumberMask) << kDataAreaNumberShift) | (offset & kDataAreaOffsetMask);
}
constexpr uint32_t DataAreaBitPid(uint32_t area, uint32_t bitIndex) {
    return DataAreaBytePid(area, bitIndex) | kDataAreaBitAccessFlag;
}

// The access contract of every area: with a non-zero length that fits from
// the offset, the byte's address goes to *pointer (when given) and the
// result is 0; otherwise the size left from the offset (0 beyond the end)
// is written back as the length and the result is 0x98110705. No buffer:
// 0x98118152.
HRESULT AccessAreaBytes(uint8_t* buffer, uint64_t size, uint32_t offset, uint32_t* length, uint8_t** pointer);

// The McInstance's areas by number, each with a zeroed buffer it owns.
class DataAreaTable {
public:
    DataAreaTable() = default;
    DataAreaTable(const DataAreaTable&) = delete;
    DataAreaTable& operator=(const DataAreaTable&) = delete;

    // A write of the definitions: 8-byte records {u16 area, 2 bytes not
    // read, u32 size}. 0x98110705 for a length that is not a multiple of 8;
    // per record 0x98118120 size 0, 0x9811070B area already defined,
    // 0x9811070A buffer not allocated (also for a size beyond the limits,
    // which is never asked of the allocator). Stops at the first failure;
    // the areas before it stay.
    HRESULT Define(const void* data, uint32_t length);
    // The limits of one area and of all areas together (the defaults above).
    void SetLimits(uint64_t maxAreaBytes, uint64_t maxTotalBytes) {
        maxAreaBytes_ = maxAreaBytes;
        maxTotalBytes_ = maxTotalBytes;
    }
    uint64_t TotalBytes() const { return totalBytes_; }
    // The access contract for an area; 0x9811070B for an unknown one.
    HRESULT Access(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer);
    // Frees every area (PREOP to INIT, destruction).
    void Clear() {
        areas_.ClearByErase();
        totalBytes_ = 0;
    }
    uint64_t Count() const { return areas_.Count(); }

private:
    struct Area {
        uint64_t size = 0;
        uint8_t* buffer = nullptr;

        Area() = default;
        explicit Area(uint64_t n) : size(n) {}
        Area(const Area&) = delete;
        Area& operator=(const Area&) = delete;
        Area(Area&& other) noexcept : size(other.size), buffer(other.buffer) { other.buffer = nullptr; }
        ~Area() { MemFree(buffer); }
    };
    RtTreeMap<uint16_t, Area> areas_;
    uint64_t totalBytes_ = 0;
    uint64_t maxAreaBytes_ = kDataAreaMaxBytes;
    uint64_t maxTotalBytes_ = kDataAreaTableMaxBytes;
};

// A component object with data areas: data-area ids on its parameter
// interface, IDataArea and IObjectParameters. A class supplies the areas by
// overriding DataAreaAccess.
class KDataAreaObject : public KComObject, public IDataArea, public IObjectParameters {
public:
    using KComObject::KComObject;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    uint32_t Release() override { return KComObject::Release(); }

    // Data-area ids go to the areas: a byte access copies the length's
    // bytes, a bit access reads 0 or 1 into the first data byte or sets the
    // bit from it. Failures of the area access come back unchanged.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    // IDataArea. MapArea holds the object in OP (requesting OP from SAFEOP)
    // until the matching UnmapArea. An UnmapArea without a mapping left is
    // refused with 0x98110712: it would give up the count that stands for
    // OP itself, and the object could never leave OP again.
    HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) override;
    HRESULT UnmapArea() override;
    HRESULT QueryArea(uint32_t area, uint32_t* size) override;

    // IObjectParameters
    HRESULT CheckParameterRange(uint32_t pid, uint32_t length) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data) override;
    // 0x98110703 for an id that is not a data-area id.
    HRESULT TypedAccess(uint32_t pid, uint32_t* length, uint8_t** pointer) override;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The class's areas, by the access contract; none by default
    // (0x9811070B).
    virtual HRESULT DataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer);

private:
    HRESULT ReadArea(uint32_t pid, uint32_t* length, void* data);
    HRESULT WriteArea(uint32_t pid, uint32_t length, const void* data);

    std::atomic<uint32_t> mappings_{0};
};
