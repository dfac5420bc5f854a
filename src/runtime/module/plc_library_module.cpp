/*
 * A library module answers function queries from its own table and publishes the server to its
 * blocks through one file-wide pointer. Start takes the counted reference after the base has
 * started, and Stop gives it back before the base stops. The library description is held by
 * reference, so it must outlive the module.
 */
#include "runtime/module/plc_library_module.h"

#include "runtime/module/mc_logger.h"

namespace {

IObjectServer* g_libraryServer = nullptr;

}  // namespace

IObjectServer* PlcLibraryServer() { return g_libraryServer; }

PlcLibraryModule::PlcLibraryModule(const PlcLibraryDescription& library) : library_(library) {
    Info().SetName(library.fileName);
    Info().SetVersion(library.version.major, library.version.minor, library.version.build,
                      library.version.revision);
}

// Unloaded without a stop: the reference still goes.
PlcLibraryModule::~PlcLibraryModule() { ReleaseInterfaceRef(&g_libraryServer); }

void PlcLibraryModule::Start(LoaderContext* context) {
    ModuleStart(context);
    IObjectServer* server = Server();
    if (!server) return;
    // The new reference is taken before the old one is dropped, so a repeated start with the same
    // server cannot release its last reference in between.
    server->AddRef();
    ReleaseInterfaceRef(&g_libraryServer);
    g_libraryServer = server;
    server->ServerLog(kTraceInfo, "Loading PLC-CLibrary: %s", library_.versionText);
}

void PlcLibraryModule::Stop() {
    if (g_libraryServer) {
        g_libraryServer->ServerLog(kTraceInfo, "Unloaded PLC-CLibrary: %s", library_.versionText);
        ReleaseInterfaceRef(&g_libraryServer);
    }
    ModuleStop();
}

HRESULT PlcLibraryModule::PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function,
                                           const char** name, const char** exportName, uint32_t* property1,
                                           uint32_t* property2) {
    return PlcFunctionTableQuery(library_.functions, library_.functionCount, type, index, id, function, name,
                                 exportName, property1, property2);
}
