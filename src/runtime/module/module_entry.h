// The two exports of every deliverable, written once:
//
//     KV_MODULE_EXPORT int32_t DllMain(void* module, uint32_t reason, void* reserved) {
//         return ModuleDllMain(reason, TheStaticTable());
//     }
//     KV_MODULE_EXPORT HRESULT DllGetKyCtrl(IModuleControl** out) {
//         return CreateModuleControl<TheModule>(out);
//     }
#pragma once

#include <cstdint>

#include "runtime/module/module_control.h"
#include "runtime/services/static_objects.h"

#define KV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// Attach (1) runs the deliverable's static initialisers, detach (0) its
// static destructors; any other reason does nothing. Always 1.
inline int32_t ModuleDllMain(uint32_t reason, const StaticInitializerTable& statics) {
    if (reason == kDllProcessAttach) {
        RunStaticInitializers(statics);
    } else if (reason == kDllProcessDetach) {
        RunStaticDestructors();
    }
    return 1;
}
