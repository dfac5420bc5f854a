// Movarin's exports.
#include "modules/movarin/movarin_module.h"
#include "runtime/module/module_entry.h"

KV_MODULE_EXPORT int32_t DllMain(void*, uint32_t reason, void*) { return ModuleDllMain(reason, MovarinStaticTable()); }

KV_MODULE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) { return CreateModuleControl<MovarinModule>(out); }
