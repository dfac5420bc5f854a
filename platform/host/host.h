// The whole host in one object: trace service, object server (with the
// runtime objects), tasks and module loader, torn down in that reverse order.
#pragma once

#include "host/file_service.h"
#include "host/module_loader.h"
#include "host/object_server.h"
#include "host/pex_router.h"
#include "host/scheduler.h"
#include "host/trace_service.h"
#include "ortelia/ortelia.h"
#include "runtime/pexclient/nux_address.h"

// What is left once every module is unloaded; all zero on a clean run.
struct HostLeakReport {
    int64_t liveBlocks = 0;        // Ortelia blocks beyond those live when the host was made (packets too)
    int64_t liveBytes = 0;
    int64_t serverReferences = 0;  // references to the server and runtime objects not returned
    size_t registrations = 0;      // class factories, functions, module infos, objects, task registrations, Pex handles and Nux ports left
    size_t modules = 0;            // modules still loaded

    bool Clean() const {
        return liveBlocks == 0 && liveBytes == 0 && serverReferences == 0 && registrations == 0 && modules == 0;
    }
};

class Host {
public:
    // The file service answers at the local system service's address.
    static NuxAddress FileServiceAddress() { return MakeNuxAddress(0x0100007Fu, 0x0101, 10000); }

    Host() : baseline_(OrteliaGetMemStats()) { pex.Route(FileServiceAddress(), &files); }

    TraceService trace;
    ObjectServer server{trace};
    HostPexRouter pex;
    HostFileService files;  // no sandbox folder until one is set
    HostScheduler tasks{server, &pex};
    ModuleLoader loader{server};

    HostLeakReport CheckLeaks() const {
        OrteliaMemStats now = OrteliaGetMemStats();
        HostLeakReport r;
        r.liveBlocks = now.liveBlocks - baseline_.liveBlocks;
        r.liveBytes = now.liveBytes - baseline_.liveBytes;
        r.serverReferences = server.OutstandingReferences();
        for (const auto& t : tasks.Tasks()) {
            r.serverReferences += t->OutstandingReferences();
            r.registrations += t->Registrations().size() + t->PexHandlesOut();
        }
        r.registrations += server.ClassFactories().size() + server.Functions().size() +
                          server.ModuleInfos().size() + server.AddedObjectCount();
        r.registrations += server.Runtime().Packets().Ports() + server.Runtime().OpenRouterPorts();
        r.modules = loader.Modules().size();
        return r;
    }

private:
    OrteliaMemStats baseline_;
};
