// The module object of a PLC function-block library: the module base with
// the library's file name and version, its own function table, and the
// library's load and unload messages. While started it keeps one counted
// server reference, the one its blocks look their targets up with.
#pragma once

#include <cstdint>

#include "runtime/module/function_table.h"
#include "runtime/module/module_base.h"

struct PlcLibraryDescription {
    const char* fileName;  // "Trelvan.kmx"
    ModuleVersionRecord version;
    const char* versionText;  // shown in the load and unload messages
    const FunctionTableEntry* functions;
    uint64_t functionCount;
};

class PlcLibraryModule : public ModuleBase {
public:
    explicit PlcLibraryModule(const PlcLibraryDescription& library);
    ~PlcLibraryModule() override;

    void Start(LoaderContext* context) override;
    void Stop() override;
    HRESULT PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function, const char** name,
                             const char** exportName, uint32_t* property1, uint32_t* property2) override;

    const PlcLibraryDescription& Library() const { return library_; }

private:
    const PlcLibraryDescription& library_;
};

// The library's server while it is started (not counted for the caller),
// null before the start and after the stop.
IObjectServer* PlcLibraryServer();
