#include "runtime/module/module_references.h"

#include "runtime/module/mc_logger.h"
#include "runtime/services/static_objects.h"

namespace {

IObjectServer* g_driverCheckServer = nullptr;
IObjectServer* g_logServer = nullptr;
IComponentBase* g_jsonApp = nullptr;

}  // namespace

IObjectServer*& DriverCheckServerRef() { return g_driverCheckServer; }
IObjectServer*& LogServerRef() { return g_logServer; }
IComponentBase*& JsonAppRef() { return g_jsonApp; }

void InitModuleReferences() {
    g_driverCheckServer = nullptr;
    g_logServer = nullptr;
    g_jsonApp = nullptr;
    RegisterStaticDestructor([] { ReleaseInterfaceRef(&g_driverCheckServer); });
    RegisterStaticDestructor([] { ReleaseInterfaceRef(&g_logServer); });
    RegisterStaticDestructor([] { ReleaseInterfaceRef(&g_jsonApp); });
}
