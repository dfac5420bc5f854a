/*
 * Keeps a lock-guarded list of clients, holding one counted reference per entry, and derives a
 * cache of their object ids on request. Adding does not look for duplicates: a client added twice
 * has two entries and two references, and one RemoveClient drops both. The destructor walks the
 * list without the lock, so no other call may still be running.
 */
#include "planar/common/client_registration_list.h"

#include "runtime/interfaces/interfaces.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/interfaces/result_codes.h"

ClientRegistrationList::ClientRegistrationList() { InitializeSpinLock(lock_); }

ClientRegistrationList::~ClientRegistrationList() {
    for (Entry& e : entries_) e.client->Release();
    DeleteSpinLock(lock_);
}

HRESULT ClientRegistrationList::AddClient(IComponentBase* client) {
    if (!client) return E_POINTER_;
    client->AddRef();
    RtSpinLockGuard guard(lock_);
    entries_.PushBack({client, 0});
    return S_OK_;
}

HRESULT ClientRegistrationList::RemoveClient(IComponentBase* client) {
    RtVector<IComponentBase*> removed;
    {
        RtSpinLockGuard guard(lock_);
        for (uint64_t i = 0; i < entries_.Count();) {
            IComponentBase* c = entries_[i].client;
            if (SameObject(c, client)) {
                removed.PushBack(c);
                // The next entry slides into position i, so the index must not advance here.
                entries_.Erase(entries_.begin() + i);
            } else {
                ++i;
            }
        }
    }
    // Released outside the lock: the last reference may run a destructor.
    for (IComponentBase* c : removed) c->Release();
    return S_OK_;
}

uint32_t ClientRegistrationList::Count() {
    RtSpinLockGuard guard(lock_);
    return uint32_t(entries_.Count());
}

void ClientRegistrationList::RefreshIds(RtVector<uint32_t>& cache, bool always) {
    RtSpinLockGuard guard(lock_);
    // Only the counts are compared: replacing one client by another leaves the cached ids as they
    // are unless `always` is set.
    if (!always && cache.Count() == entries_.Count()) return;
    cache.Clear();
    for (const Entry& e : entries_) cache.PushBack(ServedObjectId(e.client));
}
