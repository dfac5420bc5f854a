// Small stand-ins for the platform objects the runtime base calls. Every fake
// starts with one reference (the test's) and counts AddRef/Release, so a test
// can check that the module hands back what it took.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include "runtime/interfaces/interfaces.h"

// Scripted answers and call records take the place of real platform behaviour: FakeObject
// implements reference counting and interface lookup once, and the fakes derived from it supply
// the calls their own interface adds. A test fills in answers and result fields first, runs the
// module against the fake, then reads back counts and recorded requests. A pointer handed out
// carries a reference taken on the target, not on the fake that answered. Targets are held as
// plain pointers, so they must stay alive while the fake can still be asked for them.
template <class Interface>
class FakeObject : public Interface {
public:
    int refs = 1;
    std::vector<Guid> asked;

    // QueryInterface(iid) answers `target` (counted on the target).
    template <class T>
    void Answer(const Guid& iid, T* target) {
        // The two pointers can differ in address when T has several bases: the caller gets the T
        // address back through void*, while counting goes through the IComponentBase part.
        answers_.push_back({iid, static_cast<void*>(target), static_cast<IComponentBase*>(target)});
    }
    bool WasAsked(const Guid& iid) const {
        for (const Guid& g : asked)
            if (g == iid) return true;
        return false;
    }

    // The interface's other Release (a mutex's of a handle) stays in view.
    using Interface::Release;
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    // Nothing is deleted at zero, so a test can still read refs after the last release; one
    // release too many shows as 0 where 1 is expected.
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        // Recorded before the search, so WasAsked also sees requests that end in E_NOINTERFACE_.
        asked.push_back(iid);
        // The first entry with the iid wins; a later Answer for the same iid is never reached.
        for (const auto& a : answers_) {
            if (a.iid == iid) {
                a.counted->AddRef();
                *out = a.target;
                return S_OK_;
            }
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }

private:
    struct AnswerEntry {
        Guid iid;
        void* target;
        IComponentBase* counted;
    };
    std::vector<AnswerEntry> answers_;
};

class FakeComponent : public FakeObject<IComponentBase> {};

class FakeObjectServer : public FakeObject<IObjectServer> {
public:
    struct Served {
        uint32_t oid;
        Guid iid;
        void* target;
        IComponentBase* counted;
    };
    std::vector<Served> objects;
    HRESULT lookupFailure = 0;  // when negative, GetObjectByOid answers it

    template <class T>
    void Serve(uint32_t oid, const Guid& iid, T* target) {
        objects.push_back({oid, iid, static_cast<void*>(target), static_cast<IComponentBase*>(target)});
    }

    HRESULT RegisterClassFactory(const Guid&, IClassFactoryProvider*) override { return S_OK_; }
    HRESULT AddObject(uint32_t, IComponentBase*) override { return S_OK_; }
    HRESULT QueryServedClass(const Guid&, const Guid&, void** out) override {
        *out = nullptr;
        return E_FAIL_;
    }
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        *out = nullptr;
        // A set failure takes precedence over served objects, so a test can make an oid
        // unreachable without removing its entry.
        if (Failed(lookupFailure)) return lookupFailure;
        for (const Served& s : objects) {
            if (s.oid == oid && s.iid == iid) {
                // Serving a null target stores a null here, and the lookup then succeeds with a
                // null pointer.
                if (s.counted) s.counted->AddRef();
                *out = s.target;
                return S_OK_;
            }
        }
        return kHrNotFound;
    }
    HRESULT UnregisterClassFactory(const Guid&) override { return S_OK_; }
    HRESULT RemoveObject(uint32_t) override { return S_OK_; }
    HRESULT ServerLog(uint32_t, const char*, ...) override { return S_OK_; }
    HRESULT ServerLogV(uint32_t, const char*, va_list) override { return S_OK_; }
};

class FakeTask : public FakeObject<ITaskContext> {
public:
    int64_t now = 0;
    HRESULT timeResult = S_OK_;
    // The comma operator stores the value first and then returns S_OK_.
    HRESULT GetCycleTime(int64_t* ns) override { return *ns = 1000000, S_OK_; }
    HRESULT GetLoadCounter(uint32_t* count) override { return *count = 0, S_OK_; }
    HRESULT GetCpuCore(uint32_t* core) override { return *core = 0, S_OK_; }
    HRESULT GetCurrentTime(int64_t* ns) override {
        // On a failing timeResult the caller's variable keeps its old value.
        if (Succeeded(timeResult)) *ns = now;
        return timeResult;
    }
};

class FakeRtContext : public FakeObject<IRtContext> {
public:
    ITaskContext* task = nullptr;  // answered by QueryCurrentTask when set
    std::vector<uint32_t> storageSelectors;
    uint32_t storageIndex = 7;

    HRESULT QueryRtValue(uint32_t* value) override { return *value = 1, S_OK_; }
    HRESULT QueryTime(uint64_t* time) override { return *time = 0, S_OK_; }
    HRESULT QueryCurrentTask(const Guid& iid, void** out) override {
        *out = nullptr;
        if (!task || !(iid == kIidTaskContext)) return E_NOINTERFACE_;
        // The task pointer itself is borrowed; only the copy handed out is counted, and the caller
        // must release it.
        task->AddRef();
        *out = task;
        return S_OK_;
    }
    HRESULT QueryTaskStorageIndex(uint32_t selector, uint32_t* index) override {
        // Each selector is recorded but does not affect the answer: all get storageIndex.
        storageSelectors.push_back(selector);
        *index = storageIndex;
        return S_OK_;
    }
};

// Captures DebugPrintStringT output for the lifetime of the object.
class DebugCapture {
public:
    DebugCapture() { previous_ = OrteliaSetDebugSink(&Sink, this); }
    ~DebugCapture() { OrteliaSetDebugSink(previous_, nullptr); }
    // The sink was given this object's address, and a copy's destructor would reset the sink a
    // second time.
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::vector<std::string> prints;
    std::vector<uint32_t> lengths;

private:
    static void Sink(const char* text, uint32_t length, void* user) {
        auto* self = static_cast<DebugCapture*>(user);
        // Built from the given length, so embedded zero bytes are kept; lengths[i] belongs to
        // prints[i].
        self->prints.emplace_back(text, length);
        self->lengths.push_back(length);
    }
    OrteliaDebugSink previous_;
};
