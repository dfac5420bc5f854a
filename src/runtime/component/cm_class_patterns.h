// How the creators of the coordinated-motion classes build their objects:
//  1. allocate and construct (CreateCmObject);
//  2. alias entries: one class under a second class id, with defaults of
//     its own or the shared class's (CmAlias);
//  3. built by the creator: the bare base, members, and a parameter table
//     registered in order and swapped in (CreateCmObjectWithTable);
//  4. the coordinated-motion group on the motion-object base (CmGroupShell).
// Each creator hands the object out with reference count 0, or null when
// the object's own memory is exhausted (the module then answers
// 0x9811070A). A member allocation that fails raises 0xE8910102 after what
// was built is freed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/component/cm_object_base.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/objects/mc_object_base.h"

// A parameter table being built; destroyed unless handed on.
struct CmOwnedTable {
    FieldTable* table = FieldTable::CreateMap();
    CmOwnedTable() = default;
    CmOwnedTable(const CmOwnedTable&) = delete;
    CmOwnedTable& operator=(const CmOwnedTable&) = delete;
    ~CmOwnedTable() { FieldTable::DestroyMap(table); }
};

// Pattern 1.
template <class T>
IComponentBase* CreateCmObject() {
    T* object = NewComObject<T>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

// One default an alias writes through its own SetObjPara (context 0).
struct CmDefault {
    uint32_t pid;
    uint32_t size;  // 1 to 8
    uint64_t bits;  // the value's bytes, little endian

    static constexpr CmDefault U32(uint32_t pid, uint32_t value) { return {pid, 4, value}; }
    static constexpr CmDefault F64(uint32_t pid, double value) {
        return {pid, 8, __builtin_bit_cast(uint64_t, value)};
    }
};

// Pattern 2. Traits: `static constexpr uint32_t kClassId` (the first group
// of the id the object answers) and, where the alias has defaults of its
// own, `static constexpr CmDefault kDefaults[]`, written in order up to the
// first one refused.
template <class Shared, class Traits>
class CmAlias final : public Shared {
public:
    using Shared::Shared;

    const Guid& ConstClassId() const override { return kId; }

protected:
    HRESULT SetDefaultParameters() override {
        if constexpr (requires { Traits::kDefaults; }) {
            for (const CmDefault& d : Traits::kDefaults) {
                const HRESULT hr = this->SetObjPara(d.pid, d.size, &d.bits, 0);
                if (Failed(hr)) return hr;
            }
            return S_OK_;
        } else {
            return Shared::SetDefaultParameters();
        }
    }

private:
    static constexpr Guid kId = ClassIdFrom(Traits::kClassId);
};

// Pattern 3: T is constructed bare; Register fills a new table with the
// class's ids in order (the first registration of an id wins), which then
// replaces the empty one.
template <class T, void (*Register)(FieldTable& table)>
IComponentBase* CreateCmObjectWithTable() {
    T* object = NewComObject<T>();
    if (!object) return nullptr;
    try {
        CmOwnedTable fresh;
        Register(*fresh.table);
        object->SwapParameterTable(fresh.table);
    } catch (...) {
        delete object;
        throw;
    }
    return static_cast<IServedObject*>(object);
}

// Pattern 4: the group's command rings hold 1000 requests for each task; a
// McInstance is required and the context must be the execution task.
inline constexpr uint32_t kCmGroupRingCapacity = 1000;

template <class Core>
class CmGroupShell : public McObjectBase {
public:
    explicit CmGroupShell(const Guid& classId)
        : McObjectBase(classId, kCmGroupRingCapacity, kCmGroupRingCapacity, true, true) {
        groupFlag_ = 1;
    }

    Core& GroupCore() { return core_; }
    uint8_t GroupFlag() const { return groupFlag_; }

private:
    Core core_;
    uint8_t groupFlag_ = 0;
};
