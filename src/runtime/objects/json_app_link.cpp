/*
 * Keeps the installed accessor in one global and calls it for each TakeJsonApp.
 */
#include "runtime/objects/json_app_link.h"

namespace {

JsonAppAccessor g_accessor = nullptr;

}  // namespace

void SetJsonAppAccessor(JsonAppAccessor accessor) { g_accessor = accessor; }

IMcJsonApp* TakeJsonApp() { return g_accessor ? g_accessor() : nullptr; }
