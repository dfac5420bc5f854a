#include "runtime/services/static_objects.h"

#include "runtime/services/debug_print.h"

namespace {

// Zero-initialised module data: the registry works before and without any
// constructor.
struct StaticRegistry {
    StaticDestructor entries[kMaxStaticDestructors];
    int32_t count;
    int32_t overflowCount;
    uint8_t started;
    int32_t lateCount;
    const StaticInitializerTable* table;
};
StaticRegistry g_registry;

void RunList(const StaticInitializer* list, size_t count) {
    if (!list) return;
    for (size_t i = 0; i < count; ++i)
        if (list[i]) list[i]();
}

}  // namespace

bool RunStaticInitializers(const StaticInitializerTable& table) {
    // An attach is a fresh load: a module image kept mapped across an unload
    // must not carry the started mark or a late count into its next life.
    g_registry = StaticRegistry{};
    g_registry.table = &table;
    RunList(table.atAttach, table.attachCount);
    return true;
}

int32_t RegisterStaticDestructor(StaticDestructor destructor) {
    if (g_registry.count < kMaxStaticDestructors && destructor) {
        g_registry.entries[g_registry.count++] = destructor;
        if (g_registry.started) ++g_registry.lateCount;
        return 0;
    }
    ++g_registry.overflowCount;
    DebugPrint(
        "Korvant: Caution! Too many static instances. Number of static objects exceeds #%i. Destructor at address "
        "0x%p will not be called on shutdown!\n",
        kMaxStaticDestructors, reinterpret_cast<void*>(destructor));
    return -1;
}

int32_t GetStaticOverflowCount() { return g_registry.overflowCount; }

void MarkStaticsStarted() {
    if (g_registry.table) RunList(g_registry.table->atFirstStart, g_registry.table->firstStartCount);
    g_registry.started = 1;
}

void RunLateStaticDestructors() {
    for (; g_registry.lateCount > 0; --g_registry.lateCount) {
        if (g_registry.count <= 0) continue;
        StaticDestructor d = g_registry.entries[--g_registry.count];
        if (d) d();
    }
    g_registry.lateCount = 0;
}

void RunStaticDestructors() {
    for (int32_t i = g_registry.count - 1; i >= 0; --i)
        if (g_registry.entries[i]) g_registry.entries[i]();
    g_registry.count = 0;
    g_registry.overflowCount = 0;
    g_registry.lateCount = 0;
    // The detach ends this life: a later start must not reach the unloaded
    // image's table.
    g_registry.table = nullptr;
    g_registry.started = 0;
}
