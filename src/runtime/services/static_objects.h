// Module-wide static objects. On this platform global constructors run
// inside dlopen, before the loader's attach, so no static object that needs
// destruction is built by a global constructor: each deliverable lists its
// initialisers in an explicit, ordered table that the attach walks. An
// initialiser constructs its object in module storage and registers a
// destructor, for instance:
//
//     alignas(Table) unsigned char g_tableStorage[sizeof(Table)];
//     void InitTable() {
//         ::new (g_tableStorage) Table();
//         RegisterStaticDestructor([] { TheTable().~Table(); });
//     }
#pragma once

#include <cstddef>
#include <cstdint>

using StaticInitializer = void (*)();
using StaticDestructor = void (*)();

inline constexpr int32_t kMaxStaticDestructors = 128;

// A deliverable's initialisers: those run at attach, in order (null slots
// skipped), and those run once at the first module start.
struct StaticInitializerTable {
    const StaticInitializer* atAttach;
    size_t attachCount;
    const StaticInitializer* atFirstStart;
    size_t firstStartCount;
};

// Attach: empties the destructor registry, then runs the table's attach
// initialisers. The table must outlive the module (it is kept for
// MarkStaticsStarted). Returns true.
bool RunStaticInitializers(const StaticInitializerTable& table);
// 0 when registered; -1 (and a caution on the debug output) when the
// registry is full or the destructor is null: that object is never destroyed.
int32_t RegisterStaticDestructor(StaticDestructor destructor);
// Destructors refused since the last attach.
int32_t GetStaticOverflowCount();
// First module start: runs the first-start initialisers; destructors
// registered from now on are late ones.
void MarkStaticsStarted();
// Last module stop: runs the late destructors, newest first.
void RunLateStaticDestructors();
// Detach: runs every remaining destructor, newest first, and empties the
// registry.
void RunStaticDestructors();
