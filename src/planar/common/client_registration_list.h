// The clients registered with an object through its IClientRegistration:
// the configuration mocks' children and a track's clients.
#pragma once

#include <cstdint>

#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/services/spin_lock.h"

// The registered clients of a parent: one counted reference each.
class ClientRegistrationList {
public:
    ClientRegistrationList();
    ~ClientRegistrationList();
    ClientRegistrationList(const ClientRegistrationList&) = delete;
    ClientRegistrationList& operator=(const ClientRegistrationList&) = delete;

    HRESULT AddClient(IComponentBase* client);
    // Removes every entry that is the client or the same object.
    HRESULT RemoveClient(IComponentBase* client);
    uint32_t Count();
    // The cache is rebuilt (each client's object id, 0 without one) when its
    // size differs from the client count.
    void RefreshIds(RtVector<uint32_t>& cache, bool always);

private:
    struct Entry {
        IComponentBase* client = nullptr;
        uint64_t word = 0;
    };
    RtVector<Entry> entries_;
    RtSpinLock lock_{};
};
