// A planar environment in a McInstance with fake tasks, over configured
// objects that answer any parameter table a test gives them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "planar/environment/component/planar_environment_component.h"
#include "planar/support/planar_test_support.h"
#include "planar/support/planar_component_world.h"
#include "runtime/container_test_support.h"

namespace environment_test {

constexpr uint32_t kMet = 0x03000021;
constexpr uint32_t kEnvironment = 0x05030500, kUnit = 0x03170001;

// A configured object: each id answers its bytes; a read into a shorter
// buffer gets the length and 0x98110705; unknown ids 0x98110703. Writes
// are kept.
class ConfigObject final : public FakeObject<IServedObject> {
public:
    // Raw bytes per parameter id. An entry with no bytes still answers, with success and length 0,
    // unlike an id that has no entry.
    std::map<uint32_t, std::vector<uint8_t>> values;
    // Checked before the values: an id listed here returns its code and leaves the caller's length
    // as it was.
    std::map<uint32_t, HRESULT> failures;
    // In order of arrival. A write is not fed back into the values, so a later read still answers
    // what Set gave.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
    // Ids whose read answers as if the data were this long (a count that
    // lies); the reader must not trust it.
    template <class T>
    void Set(uint32_t pid, const T& v) {
        // Copies the object representation, so T must be trivially copyable, and its type fixes
        // the length: a uint16_t answers 2 bytes, an int32_t[2] answers 8. A second Set replaces
        // the first.
        values[pid].assign(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + sizeof v);
    }
    template <class T>
    void SetArray(uint32_t pid, const std::vector<T>& v) {
        values[pid].assign(reinterpret_cast<const uint8_t*>(v.data()),
                           reinterpret_cast<const uint8_t*>(v.data()) + v.size() * sizeof(T));
    }
    HRESULT GetClassId(Guid*) override { return E_NOTIMPL_; }
    HRESULT GetObjectId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT GetObjectName(char*, uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectId(uint32_t) override { return E_NOTIMPL_; }
    HRESULT SetObjectName(const char*) override { return E_NOTIMPL_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    // The comma stores the state, then returns success. Op is reported whatever SetObjState was
    // called with.
    HRESULT GetObjState(uint32_t* s) override { return *s = kObjStateOp, S_OK_; }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        // Counted before any exit, so failed, unknown and size-only reads count too: asking for
        // the size and then for the data makes two.
        ++reads[pid];
        if (failures.count(pid)) return failures[pid];
        auto it = values.find(pid);
        if (it == values.end()) return kHrUnknownParameter;
        const uint32_t n = uint32_t(it->second.size());
        // A null buffer counts as too short even when the length is large enough, so a caller can
        // ask for the size first.
        if (*length < n || (n > 0 && !data)) {
            *length = n;
            return kHrWrongSize;
        }
        // An empty value may be read with a null buffer, which memcpy must not be given.
        if (n > 0) std::memcpy(data, it->second.data(), n);
        *length = n;
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        const auto* b = static_cast<const uint8_t*>(data);
        writes.push_back({pid, std::vector<uint8_t>(b, b + length)});
        return S_OK_;
    }
    HRESULT GetParentId(uint32_t*) override { return E_NOTIMPL_; }
    HRESULT SetParentId(uint32_t) override { return E_NOTIMPL_; }
    std::map<uint32_t, int> reads;
    uint32_t WritesOf(uint32_t pid) const {
        uint32_t n = 0;
        for (const auto& w : writes) n += w.first == pid;
        return n;
    }
};

struct Position {
    uint32_t cs;
    int32_t x, y;
};

// Outlive the environment, whose readers hold them.
struct ConfigObjects {
    std::map<uint32_t, std::unique_ptr<ConfigObject>> objects;
};

// The base order matters: bases are destroyed in reverse, so the component world goes first and
// the configured objects after it.
struct World : ConfigObjects, PlanarComponentWorld<PlanarEnvironmentComponent> {
    World() : PlanarComponentWorld(&CreatePlanarEnvironment, kEnvironment, "Env"), env(object) {}
    // Creates and serves the object on first use and returns the same one afterwards. The map owns
    // it through a pointer, so the reference stays valid while more objects are added.
    ConfigObject& Object(uint32_t oid) {
        auto& o = objects[oid];
        if (!o) {
            o = std::make_unique<ConfigObject>();
            server.Serve(oid, kIidServedObject, static_cast<IServedObject*>(o.get()));
        }
        return *o;
    }
    // The processing unit with these part ids.
    ConfigObject& Unit(const std::vector<uint32_t>& parts) {
        ConfigObject& u = Object(kUnit);
        u.Set(0x03170011, uint32_t(parts.size()));
        u.SetArray(0x03170012, parts);
        const uint32_t id = kUnit;
        // EXPECT rather than ASSERT, because ASSERT can only leave a function that returns void.
        EXPECT_EQ(env->SetObjPara(kParamProcessingUnit, 4, &id, 0), S_OK_);
        return u;
    }
    // A part with positions (or none when `positions` is null) and tiles at
    // the corners given; tile ids follow the part id.
    ConfigObject& Part(uint32_t oid, const std::vector<Position>* positions, std::vector<std::pair<int32_t, int32_t>> tiles,
                       uint16_t active = 0, uint8_t fixed = 0) {
        ConfigObject& p = Object(oid);
        // Without positions the id stays unknown and its read fails. An empty vector instead reads
        // successfully with length 0.
        if (positions) p.SetArray(0x03178005, *positions);
        p.Set(0x03178004, active);
        p.Set(0x03178003, fixed);
        std::vector<uint32_t> ids;
        for (size_t i = 0; i < tiles.size(); ++i) {
            // Part 0x03180100 gets tiles 0x03180200, 0x03180201 and so on. Object() returns the
            // existing object for an id it already has, so part ids must be spaced so that no tile
            // id meets another part or tile.
            const uint32_t tid = oid + 0x100 + uint32_t(i);
            ids.push_back(tid);
            const int32_t at[2] = {tiles[i].first, tiles[i].second};
            // The corner is one value of 8 bytes, x then y.
            Object(tid).Set(0x03176018, at);
        }
        p.Set(0x03178002, uint32_t(ids.size()));
        p.SetArray(0x03178000, ids);
        return p;
    }
    bool Logged(const std::string& text) const {
        for (const std::string& line : server.logs)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    int32_t Submit(PlanarTestCommand& c) {
        // Shows a command that never wrote its result apart from one that answered 0.
        int32_t result = -1;
        env->ExecuteCommandMpt(&result, McCommandRequest{&c, 0}, 0);
        return result;
    }
    void Cycle(int64_t step = 1000000) {
        // Time advances once, before the four phases, so they all see the same value; the first
        // default cycle runs at 1000000.
        now += step;
        env->CyclicInput(now);
        env->CyclicUpdate(now);
        env->CyclicOutput(now);
        env->CyclicPrepare(now);
    }

    PlanarEnvironmentComponent* env;
    int64_t now = 0;
};

// The server's category index: it lists the world's environment.
struct EnvironmentIndex final : FakeObject<IObjectCategoryIndex> {
    struct Ids final : FakeObject<IObjectIdEnumerator> {
        uint32_t oid = kEnvironment;
        bool done = false;
        HRESULT Next(uint32_t, uint32_t* out, uint32_t* fetched) override {
            *fetched = done ? 0 : 1;
            if (!done) *out = oid;
            done = true;
            return done ? 1 : S_OK_;
        }
    };
    Ids ids;
    HRESULT EnumerateCategory(uint32_t, IObjectIdEnumerator** out) override {
        ids.done = false;
        // The caller gets a counted reference to a member. Each enumeration rewinds this one
        // enumerator, so two cannot run side by side.
        ids.AddRef();
        *out = &ids;
        return S_OK_;
    }
    explicit EnvironmentIndex(World& w) {
        w.server.Answer(kIidObjectCategoryIndex, this);
        w.server.Serve(kEnvironment, kIidComponentObject, static_cast<IComponentObject*>(w.env));
        w.server.Serve(kEnvironment, kIidPlanarEnvironment, static_cast<IPlanarEnvironment*>(w.env));
    }
};

// A planar component beside the world's environment (same parent), walked
// back and released before the world goes.
template <class Component>
struct Sibling {
    Sibling(LoggingObjectServer& s, IComponentBase* (*create)(), uint32_t parent, uint32_t oid, const char* name)
        : server(s), object(MakePlanarComponent<Component>(s, create, oid, parent, name, kMet)) {}
    // Steps down one state at a time and ignores the results, so it also runs for a component that
    // never reached op.
    ~Sibling() {
        for (uint32_t s : {kObjStateSafeop, kObjStatePreop, kObjStateInit}) To(s);
        // Zero means this was the last reference; one still held elsewhere fails the test here.
        EXPECT_EQ(object->Release(), 0u);
    }
    HRESULT To(uint32_t s) { return object->SetObjState(s, &server, nullptr); }
    // Stops at the first refused step and returns its code, leaving the component in the state it
    // had reached.
    HRESULT ToOp() {
        for (uint32_t s : {kObjStatePreop, kObjStateSafeop, kObjStateOp})
            if (const HRESULT hr = To(s); Failed(hr)) return hr;
        return S_OK_;
    }
    LoggingObjectServer& server;
    Component* object;
};

}  // namespace environment_test
