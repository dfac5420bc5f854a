// Class factories: a table of {class id, guarded flag, creator, name} that
// the module's class-factory query enumerates, creates from, names and checks
// for guarded creation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/containers/rt_vector.h"

// Query types of the class-factory query.
inline constexpr uint32_t kClassQueryEnumerate = 0;
inline constexpr uint32_t kClassQueryCreate = 1;
inline constexpr uint32_t kClassQueryName = 2;
inline constexpr uint32_t kClassQueryGuarded = 3;

// Class ids of this system: {05xxxxxx-0000-0000-F000-000000000064}.
constexpr Guid ClassIdFrom(uint32_t first) {
    return Guid{first, 0x0000, 0x0000, {0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64}};
}

// Builds a new object of the class and hands it out with reference count 0
// (its last Release destroys it), or null when its memory is exhausted. An
// entry without a creator function creates nothing.
struct ClassCreator {
    IComponentBase* (*create)(const void* context);
    const void* context;

    IComponentBase* operator()() const { return create ? create(context) : nullptr; }
};

// The creator of a class from its creation function, for the class arrays:
// {ClassIdFrom(...), 0, kCreatorOf<&CreateThing>, "Lib!Thing", 0}.
template <IComponentBase* (*Create)()>
inline constexpr ClassCreator kCreatorOf{[](const void*) { return Create(); }, nullptr};

struct ClassFactoryEntry {
    Guid classId;
    uint8_t guarded;  // 1: creatable through GuardedCreateInstance
    ClassCreator creator;
    const char* name;  // library "!" namespace and class
    uint64_t reserved;
};

using ClassFactoryTable = RtVector<ClassFactoryEntry>;

// Appends copies of `count` entries (raises 0xE8910102 when the table cannot
// grow).
void AppendClassFactoryEntries(ClassFactoryTable& table, const ClassFactoryEntry* entries, size_t count);

// The class-factory query over a table: type 0 enumerate (index >= count:
// 1), 1 create, 2 name, 3 guarded check (0 or 0x98110709); unknown class ids
// 0x9811071C, other types 0x80004005, missing pointers 0x80004003.
HRESULT ClassFactoryTableQuery(const ClassFactoryEntry* entries, uint64_t count, uint32_t type, int32_t index,
                               Guid* classId, const Guid* iid, void** object, const char** name);

// The module-wide class-factory table: constructed by InitClassFactoryTable
// (a static initialiser, which registers its destructor), null before attach
// and after detach.
void InitClassFactoryTable();
ClassFactoryTable* TheClassFactoryTable();
