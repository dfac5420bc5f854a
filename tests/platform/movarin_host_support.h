// What the host tests of Movarin's transformation classes share: a quiet
// host, the tear-down of one node under its configuration that ends in a
// leak check, and a host that tears down whatever objects it made.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "runtime/module/class_factory_table.h"

// Traces captured for inspection rather than echoed.
inline void QuietHost(Host& host) {
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
}

// The modules unloaded; nothing may stay behind.
inline void UnloadAndCheckLeaks(Host& host) {
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}

// Node and configuration back to INIT and released, the module unloaded;
// nothing may stay behind.
inline void TearDownAndCheckLeaks(Host& host, IComponentObject* node, IComponentObject* config) {
    EXPECT_EQ(WalkComponentObject(host.server, node, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
    node->Release();
    config->Release();
    UnloadAndCheckLeaks(host);
}

// A quiet host with one module loaded and the objects made on it; at the
// end each is walked back to INIT in reverse order and released, and the
// module is unloaded with nothing left behind.
struct MovarinObjectHost {
    explicit MovarinObjectHost(const std::string& module) {
        QuietHost(host);
        EXPECT_EQ(host.loader.Load(module), S_OK_);
    }
    ~MovarinObjectHost() {
        for (int i = count; i-- > 0;) {
            EXPECT_GE(WalkComponentObject(host.server, objects[i], kHostStateInit, nullptr), 0) << i;
            objects[i]->Release();
        }
        UnloadAndCheckLeaks(host);
    }
    MovarinObjectHost(const MovarinObjectHost&) = delete;
    MovarinObjectHost& operator=(const MovarinObjectHost&) = delete;
    IComponentObject* Make(uint32_t classId, uint32_t oid, uint32_t parent, const char* name) {
        IComponentObject* object = nullptr;
        EXPECT_EQ(CreateComponentObject(host.server, ClassIdFrom(classId), oid, parent, name, &object), S_OK_);
        EXPECT_LT(count, 8);
        if (object && count < 8) objects[count++] = object;
        return object;
    }
    Host host;
    IComponentObject* objects[8] = {};
    int count = 0;
};
