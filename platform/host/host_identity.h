// What the host's own component classes share: their identity (object
// id, parent id, name) as IComponentObject reads and sets them, and the
// class factory the host registers for such a class.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/interfaces/result_codes.h"

// A parameter read of `size` bytes: a shorter buffer (or none: the size
// probe) gets the size needed and 0x98110705.
inline HRESULT HostPutBytes(uint32_t* length, void* data, const void* value, size_t size) {
    if (!length) return E_POINTER_;
    if (*length < size || (size > 0 && !data)) {
        *length = static_cast<uint32_t>(size);
        return kHrWrongSize;
    }
    if (size > 0) std::memcpy(data, value, size);
    *length = static_cast<uint32_t>(size);
    return S_OK_;
}

template <class Base>
class HostIdentified : public Base {
public:
    HRESULT GetObjectId(uint32_t* oid) override {
        if (!oid) return E_POINTER_;
        *oid = oid_;
        return S_OK_;
    }
    HRESULT GetObjectName(char* buffer, uint32_t length) override {
        if (!buffer || length == 0) return E_POINTER_;
        const size_t n = name_.size() < length - 1 ? name_.size() : length - 1;
        std::memcpy(buffer, name_.data(), n);
        buffer[n] = 0;
        return S_OK_;
    }
    HRESULT SetObjectId(uint32_t oid) override {
        oid_ = oid;
        return S_OK_;
    }
    HRESULT SetObjectName(const char* name) override {
        name_ = name ? name : "";
        return S_OK_;
    }
    HRESULT GetParentId(uint32_t* oid) override {
        if (!oid) return E_POINTER_;
        *oid = parent_;
        return S_OK_;
    }
    HRESULT SetParentId(uint32_t oid) override {
        parent_ = oid;
        return S_OK_;
    }

protected:
    uint32_t oid_ = 0;
    uint32_t parent_ = 0;
    std::string name_;
};

// A served host object of its own class: its class id and state as
// IComponentObject reads them, and the one reference count that every face
// of the class counts through (each face's AddRef and Release forward to
// AddRefObject and ReleaseObject); the last release deletes it.
template <const Guid& kClassId>
class HostServedObject : public HostIdentified<IServedObject> {
public:
    virtual ~HostServedObject() = default;
    HRESULT GetClassId(Guid* classId) override {
        if (!classId) return E_POINTER_;
        *classId = kClassId;
        return S_OK_;
    }
    HRESULT GetObjState(uint32_t* state) override {
        if (!state) return E_POINTER_;
        *state = state_;
        return S_OK_;
    }

protected:
    // QueryInterface's common part: the served-object faces answer this
    // object, any other iid the class's own `face` for it (null: none);
    // what is handed out is counted.
    HRESULT HandFace(const Guid& iid, void** out, void* face) {
        if (!out) return E_POINTER_;
        if (iid == kIidComponentBase || iid == kIidComponentObject || iid == kIidServedObject)
            face = static_cast<IServedObject*>(this);
        *out = face;
        if (!face) return E_NOINTERFACE_;
        this->AddRef();
        return S_OK_;
    }
    uint32_t AddRefObject() { return refs_.fetch_add(1) + 1; }
    uint32_t ReleaseObject() {
        const uint32_t left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    uint32_t state_ = 1;

private:
    std::atomic<uint32_t> refs_{1};
};

// The class factory the host registers for one class of its own, `T`.
template <class T>
class HostClassFactory : public IClassFactoryProvider {
public:
    HostClassFactory(const Guid& classId, const char* name) : classId_(classId), name_(name) {}
    uint32_t AddRef() override { return ++refs_; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (!out) return E_POINTER_;
        if (iid == kIidComponentBase || iid == kIidClassFactoryProvider) {
            AddRef();
            *out = static_cast<IClassFactoryProvider*>(this);
            return S_OK_;
        }
        *out = nullptr;
        return E_NOINTERFACE_;
    }
    uint32_t Release() override { return --refs_; }
    HRESULT CreateInstance(const Guid& classId, const Guid& iid, void** out) override {
        if (!out) return E_POINTER_;
        *out = nullptr;
        if (!(classId == classId_)) return kHrNotFound;
        auto* object = new T;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT EnumClassIds(int32_t* index, Guid* classId) override {
        if (!index || !classId) return E_POINTER_;
        if (*index != 0) return S_NOTHING_DONE;
        *classId = classId_;
        ++*index;
        return S_OK_;
    }
    HRESULT GetClassName(const Guid& classId, const char** name) override {
        if (!name) return E_POINTER_;
        if (!(classId == classId_)) return kHrNotFound;
        *name = name_;
        return S_OK_;
    }

private:
    Guid classId_;
    const char* name_;
    std::atomic<uint32_t> refs_{1};
};
