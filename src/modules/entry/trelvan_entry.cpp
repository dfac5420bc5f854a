// Trelvan's exports.
#include "plclib/trelvan/trelvan_module.h"
#include "runtime/module/module_entry.h"

KV_MODULE_EXPORT int32_t DllMain(void*, uint32_t reason, void*) { return ModuleDllMain(reason, TrelvanStaticTable()); }

KV_MODULE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) { return CreateModuleControl<TrelvanModule>(out); }
