// The motion driver's module object: the module base with the class-factory
// table, the function table, the handshake answer and, around the base start
// and stop, the motion-driver check, the library messages and the leak
// reports.
#pragma once

#include "runtime/module/module_base.h"
#include "runtime/services/static_objects.h"

inline constexpr size_t kMovarinFunctionEntryCount = 4;

class MovarinModule final : public ModuleBase, public IModuleHandshake {
public:
    MovarinModule();
    ~MovarinModule() override;

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

    // IModuleHandshake: the build's fixed block encrypted under the challenge.
    HRESULT Answer(uint32_t ignored, const uint8_t challenge[16], uint8_t answer[16]) override;

    void Start(LoaderContext* context) override;  // NcModuleStart
    void Stop() override;                         // NcModuleStop
    HRESULT ClassFactoryQuery(uint32_t type, int32_t index, Guid* classId, const Guid* iid, void** object,
                              const char** name) override;
    HRESULT PlcFunctionQuery(uint32_t type, int32_t index, FunctionId* id, void** function, const char** name,
                             const char** exportName, uint32_t* property1, uint32_t* property2) override;

    void NcModuleStart(LoaderContext* context);
    void NcModuleStop();
};

// The motion driver's static initialisers, in load order.
const StaticInitializerTable& MovarinStaticTable();
