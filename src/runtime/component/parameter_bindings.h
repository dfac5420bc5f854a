// Table-driven parameters: the field table maps a parameter id to a member's
// place and size inside its object; the parameter-id map maps an id to a
// binding object that reads and writes one value and says whether a write is
// allowed now. Neither takes a lock: owners that share a table between
// threads lock around the call.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/containers/rt_hash_map.h"
#include "runtime/containers/rt_tree_map.h"

// A write of a parameter-map entry with no data but a non-zero size.
inline constexpr HRESULT kHrNoData = Hr(0x98110706u);

// ---- field table ------------------------------------------------------------

struct FieldEntry {
    uint64_t size = 0;  // 0: every access succeeds without effect
    uint64_t offset = 0;
    uint8_t writable = 0;
    uint8_t readable = 0;
    RtCallable<void(void* member)> afterWrite;
    RtCallable<void(void** destination)> afterRead;
};

using FieldTable = RtTreeMap<uint32_t, FieldEntry>;

// A member's byte offset inside its object, for the entries' offsets.
inline uint64_t FieldOffset(const void* object, const void* member) {
    return static_cast<uint64_t>(static_cast<const char*>(member) - static_cast<const char*>(object));
}

// Checks in this order: 0x98110703 unknown id; 0 without effect for a
// size-0 entry; 0x98110703 not writable (readable); 0x98110705 size other
// than the entry's; then copies and runs the hook.
HRESULT WriteParamById(FieldTable& table, void* object, uint32_t pid, uint64_t size, const void* data);
HRESULT ReadParamById(FieldTable& table, const void* object, uint32_t pid, uint64_t size, void* destination);

// Entries {size, offset, readable and writable, no hooks}, added only when
// the id is absent.
void RegisterParam4(FieldTable& table, uint32_t pid, uint64_t offset);
void RegisterArrayParam4(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index);
void RegisterArrayParam8(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index);
void RegisterParam1(FieldTable& table, uint32_t pid, uint64_t offset);
void RegisterParam24(FieldTable& table, uint32_t pid, uint64_t offset);
// count 24-byte points from 0x05010020 on, the k-th at baseOffset + 24 k.
void RegisterParam24Range(FieldTable& table, uint64_t baseOffset, uint32_t count);
// 80 bytes at baseOffset + index * 80.
void RegisterParam80(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index);
// An id whose writes and reads succeed without effect (size 0).
void RegisterEmptyParam(FieldTable& table, uint32_t pid);
// The 64-byte base-frame record, id 0x05010100.
void RegisterBaseFrameRecordParam(FieldTable& table, uint64_t offset);
// A 4-byte member holding a 0-based index that the parameter shows 1-based.
// An existing entry keeps its place and size and gets the two hooks.
void RegisterOneBasedIndexParam(FieldTable& table, uint32_t pid, uint64_t offset);

// ---- bindings ----------------------------------------------------------------

class ParamBinding {
public:
    virtual void WriteValue(HRESULT* code, const void* data, uint32_t size) = 0;
    // The length becomes the value's size in every case.
    virtual void ReadValue(HRESULT* code, void* data, uint32_t* length) = 0;
    virtual void CheckWrite(HRESULT* code, bool ownerFlag) = 0;
    virtual ~ParamBinding() = default;
};

// The 8-byte and 4-byte pair some owners expose as one 12-byte value.
struct ParamPair84 {
    uint64_t first;
    uint32_t second;
};
inline constexpr uint32_t kParamPair84Size = 12;

namespace detail {

template <class T>
constexpr uint32_t ParamSize() {
    if constexpr (std::is_same_v<T, ParamPair84>) {
        return kParamPair84Size;
    } else {
        return sizeof(T);
    }
}

// Where the value lives: inside the binding, or in the owner.
template <class T>
class HeldValue {
public:
    explicit HeldValue(const T& initial = T{}) : value_(initial) {}
    T* Address() { return &value_; }

private:
    T value_;
};

template <class T>
class ReferencedValue {
public:
    explicit ReferencedValue(T* value) : value_(value) {}
    T* Address() { return value_; }

private:
    T* value_;
};

// Whether a write is allowed now.
struct AlwaysWritable {
    HRESULT Check(bool) { return S_OK_; }
};
struct AskCheckCallable {
    RtCallable<HRESULT()> check;
    HRESULT Check(bool) { return check ? check() : S_OK_; }
};
struct RefusedWhileOwnerFlag {
    HRESULT Check(bool ownerFlag) { return ownerFlag ? kHrInvalidState : S_OK_; }
};

}  // namespace detail

template <class T, class Place, class Policy>
class ValueBinding final : public ParamBinding {
public:
    static constexpr uint32_t kSize = detail::ParamSize<T>();

    template <class... A>
    explicit ValueBinding(A&&... place) : place_(std::forward<A>(place)...) {}

    void WriteValue(HRESULT* code, const void* data, uint32_t size) override {
        if (size != kSize) {
            *code = kHrWrongSize;
            return;
        }
        if (!data) {
            *code = kHrNoData;
            return;
        }
        std::memcpy(place_.Address(), data, kSize);
        *code = S_OK_;
    }
    void ReadValue(HRESULT* code, void* data, uint32_t* length) override {
        if (*length >= kSize && data) {
            std::memcpy(data, place_.Address(), kSize);
            *code = S_OK_;
        } else {
            *code = kHrWrongSize;
        }
        *length = kSize;
    }
    void CheckWrite(HRESULT* code, bool ownerFlag) override { *code = policy_.Check(ownerFlag); }

    T& Value() { return *place_.Address(); }
    Policy& CheckPolicy() { return policy_; }

private:
    Place place_;
    Policy policy_;
};

// The family of bindings, one per kind of value and check.
template <class T>
using HeldParam = ValueBinding<T, detail::HeldValue<T>, detail::AlwaysWritable>;
template <class T>
using ReferencedParam = ValueBinding<T, detail::ReferencedValue<T>, detail::AlwaysWritable>;
// Asks its check callable (none or an empty one allows).
template <class T>
using CheckedHeldParam = ValueBinding<T, detail::HeldValue<T>, detail::AskCheckCallable>;
// Refused with 0x98110712 while the owner's flag is set.
using OwnerGuardedByteParam = ValueBinding<uint8_t, detail::HeldValue<uint8_t>, detail::RefusedWhileOwnerFlag>;

// ---- parameter-id map ---------------------------------------------------------

class ParameterMap {
public:
    using Map = RtHashMap<uint32_t, ParamBinding*>;
    struct InsertResult {
        Map::Position position;
        bool inserted;
    };

    // 0x98110703 for an empty map or an unknown id, else the binding's read.
    void Read(HRESULT* code, uint32_t pid, void* data, uint32_t* length);
    // The owners' write order: 0x98110703 unknown; 0x98110706 no data but a
    // size; the binding's CheckWrite with the owner's flag; its WriteValue.
    void Write(HRESULT* code, uint32_t pid, const void* data, uint32_t size, bool ownerFlag);
    bool Contains(uint32_t pid);
    // Adds the pair unless the id is present; the binding stays the caller's.
    InsertResult Insert(uint32_t pid, ParamBinding* binding);

    Map& Entries() { return map_; }

private:
    Map map_;
};
