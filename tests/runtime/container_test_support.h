// Helpers shared by the container tests.
#pragma once

#include <cstdint>
#include <vector>

#include "ortelia/ortelia.h"

namespace container_test {

// Code of the KyRaised that f raises, 0 when it returns normally.
template <class F>
uint32_t RaisedCode(F&& f) {
    try {
        f();
    } catch (const KyRaised& r) {
        return r.code;
    }
    return 0;
}

// Blocks the module allocator holds at the moment.
inline int64_t LiveBlocks() { return OrteliaGetMemStats().liveBlocks; }
inline int64_t Allocations() { return OrteliaGetMemStats().allocations; }

// Switches injected allocation failures off again when a test ends early.
struct FailureInjection {
    FailureInjection(int64_t skip, int64_t count) { OrteliaInjectAllocFailure(skip, count); }
    ~FailureInjection() { OrteliaInjectAllocFailure(0, 0); }
};

// An element that is not trivially copyable and, like a handle, logs the
// value it gives up: at destruction and when it is assigned over.
struct Tracked {
    static inline std::vector<int>* log = nullptr;
    int id = -1;

    Tracked() = default;
    explicit Tracked(int i) : id(i) {}
    Tracked(const Tracked&) = default;
    Tracked(Tracked&& o) noexcept : id(o.id) { o.id = -1; }
    Tracked& operator=(const Tracked& o) {
        if (&o != this) {
            Drop();
            id = o.id;
        }
        return *this;
    }
    Tracked& operator=(Tracked&& o) noexcept {
        if (&o != this) {
            Drop();
            id = o.id;
            o.id = -1;
        }
        return *this;
    }
    ~Tracked() { Drop(); }

private:
    void Drop() {
        if (log && id >= 0) log->push_back(id);
        id = -1;
    }
};

// Collects the ids of destroyed Tracked elements while it lives.
struct DestructionLog {
    std::vector<int> ids;
    DestructionLog() { Tracked::log = &ids; }
    ~DestructionLog() { Tracked::log = nullptr; }
};

}  // namespace container_test
