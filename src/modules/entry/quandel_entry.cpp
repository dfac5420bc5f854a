// Quandel's exports.
#include "plclib/quandel/quandel_module.h"
#include "runtime/module/module_entry.h"

KV_MODULE_EXPORT int32_t DllMain(void*, uint32_t reason, void*) { return ModuleDllMain(reason, QuandelStaticTable()); }

KV_MODULE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) { return CreateModuleControl<QuandelModule>(out); }
