// PLC functions as a module offers them: a table of entries that all answer
// one query protocol (enumerate, function, name, export name and two 32-bit
// properties), plain functions with one id each and function blocks with
// three (main body, init and exit method).
#pragma once

#include <cstdint>

#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/containers/rt_vector.h"

// Query types of the entry protocol and of the table query.
inline constexpr uint32_t kFunctionQueryEnumerate = 0;
inline constexpr uint32_t kFunctionQueryFunction = 1;
inline constexpr uint32_t kFunctionQueryName = 2;
inline constexpr uint32_t kFunctionQueryExportName = 3;
inline constexpr uint32_t kFunctionQueryProperty1 = 4;
inline constexpr uint32_t kFunctionQueryProperty2 = 5;

// A main body or a plain function: it has no name of its own.
inline constexpr HRESULT kHrFunctionUnnamed = Hr(0x98110718u);

// Names of the block methods, folded into the main id for their ids.
inline constexpr char kFunctionBlockInitName[] = "FB_INIT";
inline constexpr char kFunctionBlockExitName[] = "FB_EXIT";
inline constexpr char kMainFunctionName[] = "MAIN";

// Folds a function's name into its id (byte i into byte i mod 16). Null,
// empty and "MAIN" leave the id as it is.
void FoldFunctionName(FunctionId& id, const char* name);
// a XOR b.
FunctionId XorIds(const FunctionId& a, const FunctionId& b);

// One entry: its query function and what it answers about.
using FunctionEntryQuery = HRESULT (*)(const void* data, uint32_t type, int32_t index, int32_t* counter, FunctionId* id,
                                       void** function, const char** name, const char** exportName,
                                       uint32_t* property1, uint32_t* property2);

struct FunctionTableEntry {
    FunctionEntryQuery query;
    const void* data;

    HRESULT operator()(uint32_t type, int32_t index, int32_t* counter, FunctionId* id, void** function,
                       const char** name, const char** exportName, uint32_t* property1,
                       uint32_t* property2) const {
        return query(data, type, index, counter, id, function, name, exportName, property1, property2);
    }
};

// ---- plain functions -------------------------------------------------------

// The function's id is the stored id XOR the mask. `Code` is the function's
// own type; the table hands it out as an untyped pointer.
template <class Code>
struct SingleFunction {
    const FunctionId* storedId;
    FunctionId mask;
    Code code;
    const char* exportName;
};

HRESULT SingleFunctionProtocol(const FunctionId& ownId, void* code, const char* exportName, uint32_t type,
                               int32_t index, int32_t* counter, FunctionId* id, void** function, const char** name,
                               const char** exportNameOut, uint32_t* property1, uint32_t* property2);

template <class Code>
HRESULT SingleFunctionQuery(const void* data, uint32_t type, int32_t index, int32_t* counter, FunctionId* id,
                            void** function, const char** name, const char** exportName, uint32_t* property1,
                            uint32_t* property2) {
    const auto& f = *static_cast<const SingleFunction<Code>*>(data);
    return SingleFunctionProtocol(XorIds(*f.storedId, f.mask), reinterpret_cast<void*>(f.code), f.exportName, type,
                                  index, counter, id, function, name, exportName, property1, property2);
}

template <class Code>
FunctionTableEntry SingleFunctionEntry(const SingleFunction<Code>& function) {
    return FunctionTableEntry{&SingleFunctionQuery<Code>, &function};
}

// ---- function blocks -------------------------------------------------------

// A block's main id is stored plain (mask null) or as two values whose XOR it
// is. The export names are the block's name followed by "__main",
// "__FB_init" and "__FB_exit" (KV_FUNCTION_BLOCK_EXPORTS). A block with a
// method has a fourth function: its id is the main id with the method's
// name folded in.
struct FunctionBlock {
    const FunctionId* storedId;
    const FunctionId* mask;
    PlcFunction main;
    PlcFunction init;
    PlcFunction exit;
    const char* mainExport;
    const char* initExport;
    const char* exitExport;
    const char* methodName = nullptr;
    PlcFunction method = nullptr;
    const char* methodExport = nullptr;
};
#define KV_FUNCTION_BLOCK_EXPORTS(block) #block "__main", #block "__FB_init", #block "__FB_exit"

FunctionId FunctionBlockMainId(const FunctionBlock& block);
HRESULT FunctionBlockQuery(const void* data, uint32_t type, int32_t index, int32_t* counter, FunctionId* id,
                           void** function, const char** name, const char** exportName, uint32_t* property1,
                           uint32_t* property2);

inline FunctionTableEntry FunctionBlockEntry(const FunctionBlock& block) {
    return FunctionTableEntry{&FunctionBlockQuery, &block};
}

// ---- the table -------------------------------------------------------------

// Walks the entries: type 0 enumerates across them (each entry consumes as
// many indices as it has functions), types 1 to 5 ask each entry in turn
// until one answers 0. Null id or a missing output of the type: 0x80004003;
// types above 5: 0x80004005.
HRESULT PlcFunctionTableQuery(const FunctionTableEntry* entries, uint64_t count, uint32_t type, int32_t index,
                              FunctionId* id, void** function, const char** name, const char** exportName,
                              uint32_t* property1, uint32_t* property2);

// The module-wide function table of a deliverable that builds its table at
// run time: constructed by InitFunctionTable (a static initialiser, which
// registers its destructor), null before attach and after detach.
using FunctionTable = RtVector<FunctionTableEntry>;
void InitFunctionTable();
FunctionTable* TheFunctionTable();
