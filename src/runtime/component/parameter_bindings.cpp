/*
 * Gives access to parameters by id in two ways. The field table route finds an entry, checks it,
 * copies bytes between the caller's buffer and the object at the entry's offset, and then runs an
 * optional hook; the register functions fill that table. The map route looks up a binding object
 * and leaves the copying to it. Results come back as HRESULT values, directly or through a code
 * pointer.
 */
#include "runtime/component/parameter_bindings.h"

namespace {

void AddPlainEntry(FieldTable& table, uint32_t pid, uint64_t size, uint64_t offset) {
    // The first registration of an id wins; a later one changes neither its offset nor its size.
    if (table.Find(pid)) return;
    FieldEntry entry;
    entry.size = size;
    entry.offset = offset;
    entry.writable = 1;
    entry.readable = 1;
    table.Insert(pid, std::move(entry));
}

}  // namespace

HRESULT WriteParamById(FieldTable& table, void* object, uint32_t pid, uint64_t size, const void* data) {
    FieldTable::Node* node = table.Find(pid);
    if (!node) return kHrUnknownParameter;
    FieldEntry& e = node->value;
    // Tested before the rights, the size and the pointer, so an entry of size 0 accepts a null
    // buffer too.
    if (e.size == 0) return S_OK_;
    if (!e.writable) return kHrUnknownParameter;
    if (size != e.size) return kHrWrongSize;
    if (!data) return E_POINTER_;
    void* member = static_cast<char*>(object) + e.offset;
    std::memcpy(member, data, e.size);
    // The hook gets the member after the copy and may convert the stored value in place.
    if (e.afterWrite) e.afterWrite(member);
    return S_OK_;
}

HRESULT ReadParamById(FieldTable& table, const void* object, uint32_t pid, uint64_t size, void* destination) {
    FieldTable::Node* node = table.Find(pid);
    if (!node) return kHrUnknownParameter;
    FieldEntry& e = node->value;
    if (e.size == 0) return S_OK_;
    if (!e.readable) return kHrUnknownParameter;
    if (size != e.size) return kHrWrongSize;
    if (!destination) return E_POINTER_;
    std::memcpy(destination, static_cast<const char*>(object) + e.offset, e.size);
    // The hook works on the caller's buffer, so the object keeps its stored form. It gets the
    // address of the local pointer; changing that pointer does not reach the caller.
    if (e.afterRead) e.afterRead(&destination);
    return S_OK_;
}

void RegisterParam4(FieldTable& table, uint32_t pid, uint64_t offset) { AddPlainEntry(table, pid, 4, offset); }

void RegisterArrayParam4(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index) {
    AddPlainEntry(table, pid, 4, baseOffset + index * 4);
}

void RegisterArrayParam8(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index) {
    AddPlainEntry(table, pid, 8, baseOffset + index * 8);
}

void RegisterParam1(FieldTable& table, uint32_t pid, uint64_t offset) { AddPlainEntry(table, pid, 1, offset); }

void RegisterParam24(FieldTable& table, uint32_t pid, uint64_t offset) { AddPlainEntry(table, pid, 24, offset); }

void RegisterParam24Range(FieldTable& table, uint64_t baseOffset, uint32_t count) {
    // With k = 2 the id is 0x05010022 and the place baseOffset + 48. Ids already present are
    // skipped and the rest are still added.
    for (uint32_t k = 0; k < count; ++k) AddPlainEntry(table, 0x05010020u + k, 24, baseOffset + 24u * k);
}

void RegisterParam80(FieldTable& table, uint32_t pid, uint64_t baseOffset, uint64_t index) {
    AddPlainEntry(table, pid, 80, baseOffset + index * 80);
}

void RegisterEmptyParam(FieldTable& table, uint32_t pid) { AddPlainEntry(table, pid, 0, 0); }

void RegisterBaseFrameRecordParam(FieldTable& table, uint64_t offset) { AddPlainEntry(table, 0x05010100u, 64, offset); }

void RegisterOneBasedIndexParam(FieldTable& table, uint32_t pid, uint64_t offset) {
    AddPlainEntry(table, pid, 4, offset);
    FieldEntry& e = table.Find(pid)->value;
    e.afterWrite = [](void* member) {
        uint32_t v;
        std::memcpy(&v, member, sizeof v);
        // A written 1 is stored as 0. A written 0 wraps to 0xFFFFFFFF, and the read hook turns
        // that back into 0.
        v -= 1;
        std::memcpy(member, &v, sizeof v);
    };
    e.afterRead = [](void** destination) {
        uint32_t v;
        std::memcpy(&v, *destination, sizeof v);
        v += 1;
        std::memcpy(*destination, &v, sizeof v);
    };
}

void ParameterMap::Read(HRESULT* code, uint32_t pid, void* data, uint32_t* length) {
    Map::Position p = map_.Find(pid);
    if (!p.node) {
        *code = kHrUnknownParameter;
        return;
    }
    p->Value()->ReadValue(code, data, length);
}

void ParameterMap::Write(HRESULT* code, uint32_t pid, const void* data, uint32_t size, bool ownerFlag) {
    Map::Position p = map_.Find(pid);
    if (!p.node) {
        *code = kHrUnknownParameter;
        return;
    }
    // Null data with size 0 goes on to the binding; a ValueBinding then answers kHrWrongSize,
    // because its kSize is never 0.
    if (!data && size != 0) {
        *code = kHrNoData;
        return;
    }
    ParamBinding* binding = p->Value();
    // CheckWrite must set the code in every case, since the next line reads it to decide whether
    // the value may be touched.
    binding->CheckWrite(code, ownerFlag);
    if (Failed(*code)) return;
    binding->WriteValue(code, data, size);
}

bool ParameterMap::Contains(uint32_t pid) { return map_.Contains(pid); }

ParameterMap::InsertResult ParameterMap::Insert(uint32_t pid, ParamBinding* binding) {
    Map::InsertResult r = map_.Insert(pid, binding);
    return {r.position, r.inserted};
}
