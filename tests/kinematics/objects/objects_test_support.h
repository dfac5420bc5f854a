// Helpers of the transformation object tests: an object server that keeps
// the objects added to it (not counted, as the host's list is not) and
// answers the category index over them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "runtime/component/component_interfaces.h"
#include "runtime/component_test_support.h"

namespace objects_test {

class IndexedServer : public RecordingServer, public IObjectCategoryIndex {
public:
    class Enumerator final : public IObjectIdEnumerator {
    public:
        std::vector<uint32_t> ids;
        size_t at = 0;
        int refs = 1;
        uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
        uint32_t Release() override {
            const int left = --refs;
            if (left == 0) delete this;
            return static_cast<uint32_t>(left);
        }
        HRESULT QueryInterface(const Guid&, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE_;
        }
        HRESULT Next(uint32_t count, uint32_t* out, uint32_t* fetched) override {
            uint32_t n = 0;
            while (n < count && at < ids.size()) out[n++] = ids[at++];
            *fetched = n;
            return n == count ? S_OK_ : 1;
        }
    };

    std::map<uint32_t, IComponentBase*> objects;
    bool hasIndex = true;
    int categoryQueries = 0;

    uint32_t AddRef() override { return RecordingServer::AddRef(); }
    uint32_t Release() override { return RecordingServer::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid == kIidObjectCategoryIndex && hasIndex) {
            AddRef();
            *out = static_cast<IObjectCategoryIndex*>(this);
            return S_OK_;
        }
        return RecordingServer::QueryInterface(iid, out);
    }
    HRESULT AddObject(uint32_t oid, IComponentBase* object) override {
        const HRESULT hr = RecordingServer::AddObject(oid, object);
        if (hr >= 0) objects[oid] = object;
        return hr;
    }
    HRESULT RemoveObject(uint32_t oid) override {
        objects.erase(oid);
        return RecordingServer::RemoveObject(oid);
    }
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        *out = nullptr;
        auto it = objects.find(oid);
        if (it == objects.end()) return kHrNotFound;
        return it->second->QueryInterface(iid, out);
    }
    // Objects whose IIdEnumeration names the category, in id order.
    HRESULT EnumerateCategory(uint32_t category, IObjectIdEnumerator** out) override {
        ++categoryQueries;
        auto* e = new Enumerator;
        for (auto& [oid, object] : objects) {
            IIdEnumeration* ids = nullptr;
            if (object->QueryInterface(kIidIdEnumeration, reinterpret_cast<void**>(&ids)) < 0 || ids == nullptr)
                continue;
            uint32_t index = 0, id = 0;
            while (ids->NextId(&index, &id) == S_OK_)
                if (id == category) e->ids.push_back(oid);
            ids->Release();
        }
        *out = e;
        return S_OK_;
    }
};

}  // namespace objects_test

#include <cmath>

#include "host/init_param_builder.h"
#include "kinematics/objects/trafo_classes.h"
#include "runtime/module/class_factory_table.h"

namespace objects_test {

// A class id in no table: NewTrafo makes it a shell over the generic core
// of four DOFs (x, y, z, then a turn about z; chart 1024), so the tests of
// the shell keep the generic core whichever rows have a family core.
inline constexpr uint32_t kGenericFourDofClass = 0x05FF0104;

class GenericFourDofTrafo final : public CTrafoBase {
public:
    GenericFourDofTrafo()
        : CTrafoBase(ClassIdFrom(kGenericFourDofClass),
                     CreateGenericTrafoCore(4, ClassIdFrom(kGenericFourDofClass)), 1024) {}
};

// A transformation object of a table row on the generic core (the row's
// own core where it has one), with the server reference the tests hand it.
inline CTrafoBase* NewTrafo(uint32_t classId, uint32_t oid, uint32_t parent = 0) {
    CTrafoBase* object = nullptr;
    if (classId == kGenericFourDofClass) {
        object = NewComObject<GenericFourDofTrafo>();
    } else {
        IComponentBase* made = CreateTrafoClassObject(classId, true);
        if (made != nullptr) object = static_cast<CTrafoBase*>(static_cast<IServedObject*>(made));
    }
    if (object == nullptr) return nullptr;
    object->AddRef();
    object->SetObjectId(oid);
    object->SetParentId(parent);
    return object;
}

inline uint32_t StateOf(IComponentObject* object) {
    uint32_t state = 0;
    object->GetObjState(&state);
    return state;
}

// One state at a time, as the server walks objects; the first failure.
inline HRESULT WalkTo(IComponentObject* object, uint32_t target, IObjectServer* server,
                      const InitParameterList* list = nullptr) {
    static const uint32_t order[] = {kObjStateInit, kObjStatePreop, kObjStateSafeop, kObjStateOp};
    for (;;) {
        const uint32_t state = StateOf(object);
        if (state == target) return S_OK_;
        int at = 0;
        while (order[at] != state) ++at;
        const uint32_t next = target > state ? order[at + 1] : order[at - 1];
        const HRESULT hr = object->SetObjState(next, server, next == kObjStatePreop ? list : nullptr);
        if (hr < 0) return hr;
    }
}

inline KyPhysicalConfiguration* PrivateOf(const CTrafoBase& object) {
    IServedObject* p = object.Binding().PrivateConfig();
    return p != nullptr ? static_cast<KyPhysicalConfiguration*>(p) : nullptr;
}

inline bool Near(double a, double b, double tol = 1e-12) { return std::fabs(a - b) <= tol; }

}  // namespace objects_test
