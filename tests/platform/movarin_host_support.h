// What the host tests of Movarin's transformation classes share: a quiet
// host, and the tear-down of one node under its configuration that ends in
// a leak check.
#pragma once

#include <gtest/gtest.h>

#include "host/component_walk.h"
#include "host/host.h"

// Traces captured for inspection rather than echoed.
inline void QuietHost(Host& host) {
    host.trace.SetEcho(false);
    host.trace.SetCapture(true);
}

// Node and configuration back to INIT and released, the module unloaded;
// nothing may stay behind.
inline void TearDownAndCheckLeaks(Host& host, IComponentObject* node, IComponentObject* config) {
    EXPECT_EQ(WalkComponentObject(host.server, node, kHostStateInit, nullptr), S_OK_);
    EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateInit, nullptr), S_OK_);
    node->Release();
    config->Release();
    host.loader.UnloadAll();
    const HostLeakReport r = host.CheckLeaks();
    EXPECT_TRUE(r.Clean()) << "blocks " << r.liveBlocks << ", references " << r.serverReferences
                           << ", registrations " << r.registrations;
}
