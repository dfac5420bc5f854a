// The two faces through which planar state nodes meet: what a node depends
// on (supplier) and what depends on a node (listener). Operations stand in
// slot order.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"

enum PlanarState : uint16_t {
    kPlanarInvalid = 0,
    kPlanarDisabled = 1,
    kPlanarEnabling = 2,
    kPlanarEnabled = 3,
    kPlanarDisabling = 4,
    kPlanarError = 5,
    kPlanarErrorPending = 6,
    kPlanarResetting = 7,
};

// The names above; "InvalidNumber" for any other value.
const char* PlanarStateName(uint16_t state);

class IPlanarStateSupplier {
public:
    virtual ~IPlanarStateSupplier() = default;  // 1
    virtual void RequestEnable(int32_t* result) = 0;
    virtual void WithdrawEnable() = 0;
    virtual void RequestReset(int32_t* result) = 0;
    virtual void WithdrawReset() = 0;
    virtual void AcknowledgeError() = 0;
    virtual bool IsEnableAccepted() = 0;
    virtual bool IsEnabled() = 0;
    virtual bool IsResetDone() = 0;
    virtual bool IsErrorPending() = 0;
    virtual bool IsDisabled() = 0;
};

class IPlanarStateListener {
public:
    virtual ~IPlanarStateListener() = default;  // 1
    virtual void OnStateChanged(uint16_t state, int32_t error, uint16_t target) = 0;
    virtual void OnEnableDropped() = 0;
    virtual bool WantsEnable() = 0;
    virtual bool WantsReset() = 0;
    virtual bool IsErrorAcknowledged() = 0;
};

// A set of shared references in ascending address order, no duplicates.
// Changed only while an owner configures or re-attaches a node.
template <class T>
class PlanarRefSet {
public:
    struct InsertResult {
        const RtSharedPtr<T>* entry;
        PlanarRefSet* set;
        bool inserted;
    };

    InsertResult Insert(const RtSharedPtr<T>& ref) {
        uint64_t at = LowerBound(ref.Get());
        if (at < items_.Count() && items_[at].Get() == ref.Get()) return {&items_[at], this, false};
        items_.PushBack(ref);
        for (uint64_t i = items_.Count() - 1; i > at; --i) std::swap(items_[i], items_[i - 1]);
        return {&items_[at], this, true};
    }
    bool Erase(const T* object) {
        uint64_t at = LowerBound(object);
        if (at >= items_.Count() || items_[at].Get() != object) return false;
        items_.Erase(items_.begin() + at);
        return true;
    }
    bool Contains(const T* object) const {
        uint64_t at = LowerBound(object);
        return at < items_.Count() && items_[at].Get() == object;
    }
    void Clear() { items_.Clear(); }
    uint64_t Count() const { return items_.Count(); }
    bool Empty() const { return items_.Empty(); }
    const RtSharedPtr<T>* begin() const { return items_.begin(); }
    const RtSharedPtr<T>* end() const { return items_.end(); }

private:
    uint64_t LowerBound(const T* object) const {
        uint64_t lo = 0, hi = items_.Count();
        while (lo < hi) {
            uint64_t mid = (lo + hi) / 2;
            if (reinterpret_cast<uintptr_t>(items_[mid].Get()) < reinterpret_cast<uintptr_t>(object))
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    RtVector<RtSharedPtr<T>> items_;
};

using PlanarListenerSet = PlanarRefSet<IPlanarStateListener>;
using PlanarSupplierSet = PlanarRefSet<IPlanarStateSupplier>;

// A listener that keeps a listener set of its own: a node's dependant
// mirror holds every dependant of the node.
class IPlanarStateMirror : public IPlanarStateListener {
public:
    virtual PlanarListenerSet& MirrorListeners() = 0;
};
