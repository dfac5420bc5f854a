#include "runtime/module/class_factory_table.h"

#include "runtime/module/module_static.h"
#include "runtime/services/static_objects.h"

namespace {

const ClassFactoryEntry* Find(const ClassFactoryEntry* entries, uint64_t count, const Guid& classId) {
    for (uint64_t i = 0; i < count; ++i)
        if (entries[i].classId == classId) return &entries[i];
    return nullptr;
}

// A new object with count 0 is destroyed by taking and dropping a reference.
void DestroyUnreferenced(IComponentBase* object) {
    object->AddRef();
    object->Release();
}

HRESULT Create(const ClassFactoryEntry& entry, const Guid& iid, void** object) {
    const ClassCreator creator = entry.creator;
    IComponentBase* created = creator();
    if (!created) return kHrCreationFailed;
    void* answered = nullptr;
    HRESULT hr = created->QueryInterface(iid, &answered);
    if (Failed(hr) || !answered) {
        if (answered) static_cast<IComponentBase*>(answered)->Release();
        DestroyUnreferenced(created);
        return Failed(hr) ? hr : kHrInterfaceMissing;
    }
    *object = answered;
    return S_OK_;
}

ModuleStatic<ClassFactoryTable> g_classFactoryTable;

}  // namespace

void AppendClassFactoryEntries(ClassFactoryTable& table, const ClassFactoryEntry* entries, size_t count) {
    for (size_t i = 0; i < count; ++i) table.PushBack(entries[i]);
}

HRESULT ClassFactoryTableQuery(const ClassFactoryEntry* entries, uint64_t count, uint32_t type, int32_t index,
                               Guid* classId, const Guid* iid, void** object, const char** name) {
    if (!classId) return E_POINTER_;
    switch (type) {
        case kClassQueryEnumerate: {
            const uint64_t i = static_cast<uint32_t>(index);
            if (i >= count) return S_NOTHING_DONE;
            *classId = entries[i].classId;
            return S_OK_;
        }
        case kClassQueryCreate: {
            if (!iid || !object) return E_POINTER_;
            *object = nullptr;
            const ClassFactoryEntry* entry = Find(entries, count, *classId);
            return entry ? Create(*entry, *iid, object) : kHrNotFound;
        }
        case kClassQueryName: {
            if (!name) return E_POINTER_;
            const ClassFactoryEntry* entry = Find(entries, count, *classId);
            if (!entry) return kHrNotFound;
            *name = entry->name;
            return S_OK_;
        }
        case kClassQueryGuarded: {
            const ClassFactoryEntry* entry = Find(entries, count, *classId);
            if (!entry) return kHrNotFound;
            return entry->guarded ? S_OK_ : kHrNotGuarded;
        }
        default: return E_FAIL_;
    }
}

void InitClassFactoryTable() {
    g_classFactoryTable.Construct();
    RegisterStaticDestructor([] { g_classFactoryTable.Destroy(); });
}

ClassFactoryTable* TheClassFactoryTable() { return g_classFactoryTable.Get(); }
