// The clients registered with an object through IClientRegistration: each
// held by one reference to its served face (null for one that has none),
// kept in order under a spin lock; memory is taken and freed outside it.
#pragma once

#include <cstdint>

#include "runtime/component/component_interfaces.h"
#include "runtime/services/spin_lock.h"

class ClientList {
public:
    ClientList();
    ~ClientList();
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

    // The list grows to twice its capacity (4 at first) when full.
    HRESULT Add(IComponentBase* client);
    // Every entry that is the same object; an object not listed changes nothing.
    HRESULT Remove(IComponentBase* client);
    uint32_t Count();
    // Releases every entry; the list stays usable.
    void Clear();

private:
    void Grow(uint32_t capacity);

    RtSpinLock lock_{};
    IServedObject** clients_ = nullptr;  // counted; null entries for objects that did not answer
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
