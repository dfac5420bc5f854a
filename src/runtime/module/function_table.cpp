/*
 * Answers queries about PLC functions, from a single function or function block up to a whole
 * table of them. The table query passes each request to its entries in order, and an entry answers
 * through SingleFunctionProtocol or FunctionBlockQuery. Enumeration hands out a block's main id
 * together with a name; folding that name into the id gives the id under which the function is
 * looked up. The module-wide table must be built by InitFunctionTable before TheFunctionTable can
 * return it.
 */
#include "runtime/module/function_table.h"

#include <cstring>

#include "runtime/module/module_static.h"
#include "runtime/services/static_objects.h"

namespace {

constexpr int32_t kBlockFunctionCount = 4;  // at most: main, init, exit, a method

// The one output a query type writes; null where the type writes none.
const void* OutputOf(uint32_t type, void** function, const char** name, const char** exportName,
                     uint32_t* property1, uint32_t* property2) {
    switch (type) {
        case kFunctionQueryFunction: return function;
        case kFunctionQueryName: return name;
        case kFunctionQueryExportName: return exportName;
        case kFunctionQueryProperty1: return property1;
        case kFunctionQueryProperty2: return property2;
        default: return nullptr;
    }
}

// Takes every type other than property 1 as property 2, so callers must have dealt with the other
// types first.
uint32_t* PropertyOf(uint32_t type, uint32_t* property1, uint32_t* property2) {
    return type == kFunctionQueryProperty1 ? property1 : property2;
}

// The id is passed by value, so the caller's main id stays unfolded for the next comparison.
FunctionId WithName(FunctionId id, const char* name) {
    FoldFunctionName(id, name);
    return id;
}

ModuleStatic<FunctionTable> g_functionTable;

}  // namespace

void FoldFunctionName(FunctionId& id, const char* name) {
    // The comparison with "MAIN" is case-sensitive; another spelling is folded like any name.
    if (!name || name[0] == '\0' || std::strcmp(name, kMainFunctionName) == 0) return;
    // "FB_INIT" changes bytes 0 to 6 only; a 17th character would land on byte 0 again. Since this
    // is XOR, folding the same name twice restores the id.
    for (size_t i = 0; name[i] != '\0'; ++i) id.bytes[i % 16] ^= static_cast<uint8_t>(name[i]);
}

FunctionId XorIds(const FunctionId& a, const FunctionId& b) {
    FunctionId r;
    for (int i = 0; i < 16; ++i) r.bytes[i] = static_cast<uint8_t>(a.bytes[i] ^ b.bytes[i]);
    return r;
}

HRESULT SingleFunctionProtocol(const FunctionId& ownId, void* code, const char* exportName, uint32_t type,
                               int32_t index, int32_t* counter, FunctionId* id, void** function, const char** name,
                               const char** exportNameOut, uint32_t* property1, uint32_t* property2) {
    if (!id) return E_POINTER_;
    if (type == kFunctionQueryEnumerate) {
        if (!counter) return E_POINTER_;
        *counter = 1;
        // The counter is already 1 here, which tells the table query to step one index further for
        // the next entry.
        if (index != 0) return S_NOTHING_DONE;
        *id = ownId;
        if (name) *name = nullptr;
        return S_OK_;
    }
    if (type > kFunctionQueryProperty2) return E_FAIL_;
    // Comes before the output check, so an id that belongs to another entry is answered as not
    // found.
    if (!(*id == ownId)) return kHrNotFound;
    if (type == kFunctionQueryName) return kHrFunctionUnnamed;
    if (!OutputOf(type, function, name, exportNameOut, property1, property2)) return E_POINTER_;
    switch (type) {
        case kFunctionQueryFunction: *function = code; break;
        case kFunctionQueryExportName: *exportNameOut = exportName; break;
        // Only the two property types are left here, and both are reported as 0.
        default: *PropertyOf(type, property1, property2) = 0; break;
    }
    return S_OK_;
}

FunctionId FunctionBlockMainId(const FunctionBlock& block) {
    // With a mask, a stored byte 0x5A and a mask byte 0x0F give the id byte 0x55; without one the
    // stored id is used directly.
    return block.mask ? XorIds(*block.storedId, *block.mask) : *block.storedId;
}

HRESULT FunctionBlockQuery(const void* data, uint32_t type, int32_t index, int32_t* counter, FunctionId* id,
                           void** function, const char** name, const char** exportName, uint32_t* property1,
                           uint32_t* property2) {
    const auto& block = *static_cast<const FunctionBlock*>(data);
    if (!id) return E_POINTER_;
    const FunctionId mainId = FunctionBlockMainId(block);
    // A method needs both code and name, because without the name its id could not be formed.
    const bool hasMethod = block.method != nullptr && block.methodName != nullptr;
    const int32_t functions = hasMethod ? kBlockFunctionCount : kBlockFunctionCount - 1;
    // The order main, init, exit, method is shared with the code and export arrays below; `which`
    // and `k` index all of them alike.
    const char* const names[kBlockFunctionCount] = {nullptr, kFunctionBlockInitName, kFunctionBlockExitName,
                                                    block.methodName};

    if (type == kFunctionQueryEnumerate) {
        if (!counter) return E_POINTER_;
        // On entry the counter holds the index of this block's first function. With counter 5 and
        // index 7, k is 2: the exit method is named and the counter becomes 7. With index 9 and no
        // method, k is 4, past the three functions, so the counter moves on to 8.
        const int32_t c = *counter;
        // Compared as a distance so that no index overflows.
        const int64_t k = int64_t(index) - int64_t(c);
        if (k < 0 || k >= functions) {
            *counter = c + functions;
            return S_NOTHING_DONE;
        }
        *counter = c + static_cast<int32_t>(k);
        *id = mainId;
        // The id handed out is the main id for every k, so the name is what tells the functions of
        // one block apart.
        if (name) *name = names[k];
        return S_OK_;
    }
    if (type > kFunctionQueryProperty2) return kHrNotFound;
    if (!OutputOf(type, function, name, exportName, property1, property2)) return E_POINTER_;

    int which;
    // The main id is compared unfolded; the others are rebuilt from it by folding in their name,
    // so no separate ids are stored.
    if (*id == mainId) {
        which = 0;
    } else if (*id == WithName(mainId, kFunctionBlockInitName)) {
        which = 1;
    } else if (*id == WithName(mainId, kFunctionBlockExitName)) {
        which = 2;
    } else if (hasMethod && *id == WithName(mainId, block.methodName)) {
        which = 3;
    } else {
        return kHrNotFound;
    }
    switch (type) {
        case kFunctionQueryFunction: {
            const PlcFunction codes[kBlockFunctionCount] = {block.main, block.init, block.exit, block.method};
            *function = reinterpret_cast<void*>(codes[which]);
            return S_OK_;
        }
        case kFunctionQueryName: {
            if (which == 0) return kHrFunctionUnnamed;
            *name = names[which];
            return S_OK_;
        }
        case kFunctionQueryExportName: {
            const char* exports[kBlockFunctionCount] = {block.mainExport, block.initExport, block.exitExport,
                                                        block.methodExport};
            *exportName = exports[which];
            return S_OK_;
        }
        default: *PropertyOf(type, property1, property2) = 0; return S_OK_;
    }
}

HRESULT PlcFunctionTableQuery(const FunctionTableEntry* entries, uint64_t count, uint32_t type, int32_t index,
                              FunctionId* id, void** function, const char** name, const char** exportName,
                              uint32_t* property1, uint32_t* property2) {
    if (!id) return E_POINTER_;
    if (type > kFunctionQueryProperty2) return E_FAIL_;
    if (type != kFunctionQueryEnumerate && !OutputOf(type, function, name, exportName, property1, property2))
        return E_POINTER_;

    if (type == kFunctionQueryEnumerate) {
        // No entry holds a negative index.
        if (index < 0) return S_NOTHING_DONE;
        // Example: a block of three functions followed by a plain function, index 3. The block
        // sets its counter to 3, the index drops to 0, and the plain function answers.
        for (uint64_t i = 0; i < count; ++i) {
            int32_t counter = 0;
            HRESULT hr = entries[i](type, index, &counter, id, function, name, exportName, property1, property2);
            // Lets both a hit and a failure end the walk; only S_NOTHING_DONE moves on to the next
            // entry.
            if (hr < S_NOTHING_DONE) return hr;
            // A counter outside 0 to index would make the remaining index negative or raise it, so
            // the walk ends instead.
            if (counter < 0 || counter > index) return S_NOTHING_DONE;
            index -= counter;
        }
        return S_NOTHING_DONE;
    }
    // Stays the answer when the table is empty.
    HRESULT hr = kHrNotFound;
    for (uint64_t i = 0; i < count; ++i) {
        int32_t counter = -1;
        hr = entries[i](type, -1, &counter, id, function, name, exportName, property1, property2);
        // Any other result only means that the next entry is asked, so a hit depends on S_OK_
        // alone.
        if (hr == S_OK_) break;
    }
    return hr;
}

void InitFunctionTable() {
    g_functionTable.Construct();
    // The destructor is registered only after construction, so it has a constructed table to
    // destroy.
    RegisterStaticDestructor([] { g_functionTable.Destroy(); });
}

FunctionTable* TheFunctionTable() { return g_functionTable.Get(); }
