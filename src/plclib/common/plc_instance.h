// A block's instance as the PLC hands it over: bytes the PLC program writes
// between the calls. Every field is read and written through this view,
// within the instance size the block is declared with, byte-wise (no
// alignment is assumed), and every BOOL is read as "not zero": the PLC may
// have left any value in it. A field outside the instance reads as zero and
// takes no write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plclib {

// Marks an output a block does not have.
inline constexpr uint32_t kNoField = 0xFFFFFFFFu;

class PlcInstance {
public:
    PlcInstance(uint8_t* base, uint32_t size) : base_(base), size_(base ? size : 0) {}

    bool Holds(uint32_t offset, size_t bytes) const { return offset <= size_ && bytes <= size_ - offset; }

    template <class T>
    T Get(uint32_t offset) const {
        T v{};
        if (Holds(offset, sizeof(T))) std::memcpy(&v, base_ + offset, sizeof(T));
        return v;
    }
    template <class T>
    void Put(uint32_t offset, const T& v) {
        if (Holds(offset, sizeof(T))) std::memcpy(base_ + offset, &v, sizeof(T));
    }
    bool Flag(uint32_t offset) const { return offset != kNoField && Get<uint8_t>(offset) != 0; }
    void SetFlag(uint32_t offset, bool v) {
        if (offset != kNoField) Put<uint8_t>(offset, v ? 1 : 0);
    }
    void Zero(uint32_t offset, uint32_t bytes) {
        if (Holds(offset, bytes)) std::memset(base_ + offset, 0, bytes);
    }
    // A pointer the PLC stored in the instance (a reference, a command slot).
    const uint8_t* PointerAt(uint32_t offset) const { return reinterpret_cast<const uint8_t*>(Get<uintptr_t>(offset)); }
    uint8_t* Bytes(uint32_t offset, uint32_t bytes) { return Holds(offset, bytes) ? base_ + offset : nullptr; }

private:
    uint8_t* base_;
    uint32_t size_;
};

// The PLC group reference a block's `AxesGroup` points to; the NC writes its
// status part (from 128) every cycle. A null pointer reads as an unlinked
// group: every field 0.
struct GroupReferenceLayout {
    static constexpr uint32_t kOverride = 0;
    static constexpr uint32_t kObjectId = 128;
    static constexpr uint32_t kGroupType = 132;
    static constexpr uint32_t kState = 136;
    static constexpr uint32_t kFlags = 138;
    static constexpr uint32_t kErrorId = 140;
    static constexpr uint32_t kActualOverride = 152;
    static constexpr uint32_t kActiveBlocker = 224;
    static constexpr uint32_t kSize = 232;
};

inline constexpr uint32_t kGroupTypeCollisionAvoidance = 1;
inline constexpr uint32_t kGroupTypeCoordinated = 3;
inline constexpr uint8_t kGroupFlagAllAxesStanding = 0x02;
inline constexpr uint8_t kGroupFlagInPosition = 0x04;

class GroupReference {
public:
    explicit GroupReference(const uint8_t* reference) : ref_(const_cast<uint8_t*>(reference)) {}

    uint32_t ObjectId() const { return Get<uint32_t>(GroupReferenceLayout::kObjectId); }
    uint32_t GroupType() const { return Get<uint32_t>(GroupReferenceLayout::kGroupType); }
    uint16_t State() const { return Get<uint16_t>(GroupReferenceLayout::kState); }
    // The group's status flags are a u16; the blocks read its low byte.
    uint8_t Flags() const { return Get<uint8_t>(GroupReferenceLayout::kFlags); }
    int32_t ErrorId() const { return Get<int32_t>(GroupReferenceLayout::kErrorId); }
    double ActualOverride() const { return Get<double>(GroupReferenceLayout::kActualOverride); }
    uint32_t ActiveBlocker() const { return Get<uint32_t>(GroupReferenceLayout::kActiveBlocker); }
    void SetOverride(double factor) {
        if (ref_) std::memcpy(ref_ + GroupReferenceLayout::kOverride, &factor, sizeof factor);
    }

private:
    template <class T>
    T Get(uint32_t offset) const {
        T v{};
        if (ref_) std::memcpy(&v, ref_ + offset, sizeof v);
        return v;
    }
    uint8_t* ref_;
};

// The axis id of a PLC axis reference; a null reference reads as 0.
inline constexpr uint32_t kAxisReferenceId = 168;
inline uint32_t AxisReferenceId(const uint8_t* reference) {
    uint32_t id = 0;
    if (reference) std::memcpy(&id, reference + kAxisReferenceId, sizeof id);
    return id;
}

// Ids below 256 (compared signed, as the PLC declares them) are legacy NC
// axis numbers; larger ones are object ids already.
inline uint32_t AxisObjectId(uint32_t axisId) {
    constexpr uint32_t kLegacyAxisBase = 0x501000;
    return int32_t(axisId) < 256 ? (axisId | kLegacyAxisBase) << 4 : axisId;
}

}  // namespace plclib
