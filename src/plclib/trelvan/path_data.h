// A path as the PLC prepares it: a buffer the PLC program owns, laid out as
// the data of a MovePath command (type 45, used size, entry count, then the
// entries), and `MC_PATH_DATA_REF`, the instance that points into it and
// keeps the write position. Both are PLC memory: every size and position in
// them is checked before a byte is written or copied.
#pragma once

#include <cstdint>
#include <cstring>

#include "plclib/common/plc_instance.h"
#include "runtime/containers/rt_shared_ptr.h"

namespace trelvan {

inline constexpr uint32_t kCmdMovePath = 45;
inline constexpr uint32_t kPathHeadBytes = 16;

// The writer of an entry's extra bytes: how many, then the bytes.
class IPathExtraWriter {
public:
    virtual uint32_t ExtraByteCount() = 0;                // 0
    virtual void WriteExtraBytes(uint8_t* destination) = 0;  // 1

protected:
    ~IPathExtraWriter() = default;
};

// What the second pointer-sized field of an `ExtraDataSource` record points
// to; its first operation is not the blocks' business.
class IPathExtraSource {
public:
    virtual void ExtraSourceReserved() = 0;                   // 0
    virtual RtSharedPtr<IPathExtraWriter> ExtraWriter() = 0;  // 1

protected:
    ~IPathExtraSource() = default;
};
inline constexpr uint32_t kExtraSourceInterfaceAt = 8;

struct PathDataRefLayout {
    static constexpr uint32_t kNumberOfEntries = 8, kUsedSize = 12, kBuffer = 16, kCapacity = 24, kWritePosition = 32,
                              kLastResult = 40, kSize = 48;
};

// The view of one `MC_PATH_DATA_REF` instance and the buffer it names.
class PathData {
public:
    explicit PathData(const uint8_t* instance) : in_(const_cast<uint8_t*>(instance), PathDataRefLayout::kSize) {}

    bool Linked() const { return in_.Holds(0, PathDataRefLayout::kSize); }
    uint8_t* Buffer() const { return reinterpret_cast<uint8_t*>(in_.Get<uintptr_t>(PathDataRefLayout::kBuffer)); }
    uint32_t Capacity() const { return in_.Get<uint32_t>(PathDataRefLayout::kCapacity); }
    // A buffer that can hold at least the head.
    bool HasBuffer() const { return Buffer() != nullptr && Capacity() >= kPathHeadBytes; }
    uint32_t Count() const { return Head(8); }
    uint32_t UsedSize() const { return Head(4); }
    // The head's used size within the capacity, and the write position
    // where it says: the path can be read and appended to.
    bool Sound() const {
        const uint32_t used = UsedSize();
        return HasBuffer() && used >= kPathHeadBytes && used <= Capacity() && WritePosition() == Buffer() + used;
    }
    uint8_t* WritePosition() const {
        return reinterpret_cast<uint8_t*>(in_.Get<uintptr_t>(PathDataRefLayout::kWritePosition));
    }

    void Attach(uint8_t* buffer, uint32_t capacity) {
        in_.Put<uintptr_t>(PathDataRefLayout::kBuffer, reinterpret_cast<uintptr_t>(buffer));
        in_.Put<uint32_t>(PathDataRefLayout::kCapacity, capacity);
    }
    void Detach() {
        in_.Put<uintptr_t>(PathDataRefLayout::kBuffer, 0);
        in_.Put<uint32_t>(PathDataRefLayout::kCapacity, 0);
        in_.Put<uintptr_t>(PathDataRefLayout::kWritePosition, 0);
    }
    // The empty path: the head alone, the write position behind it.
    void Empty() {
        const uint32_t head[4] = {kCmdMovePath, kPathHeadBytes, 0, 0};
        std::memcpy(Buffer(), head, sizeof head);
        SetWritePosition(Buffer() + kPathHeadBytes);
    }
    void SetWritePosition(uint8_t* at) {
        in_.Put<uintptr_t>(PathDataRefLayout::kWritePosition, reinterpret_cast<uintptr_t>(at));
    }
    void SetHead(uint32_t used, uint32_t count) {
        std::memcpy(Buffer() + 4, &used, 4);
        std::memcpy(Buffer() + 8, &count, 4);
    }
    // The outputs from the head; both 0 without a buffer.
    void Refresh() { SetOutputs(HasBuffer() ? Count() : 0, HasBuffer() ? UsedSize() : 0); }
    void SetOutputs(uint32_t count, uint32_t used) {
        in_.Put<uint32_t>(PathDataRefLayout::kNumberOfEntries, count);
        in_.Put<uint32_t>(PathDataRefLayout::kUsedSize, used);
    }
    void SetLastResult(int32_t result) { in_.Put<int32_t>(PathDataRefLayout::kLastResult, result); }

private:
    uint32_t Head(uint32_t at) const {
        uint32_t v = 0;
        if (HasBuffer()) std::memcpy(&v, Buffer() + at, 4);
        return v;
    }

    plclib::PlcInstance in_;
};

}  // namespace trelvan
