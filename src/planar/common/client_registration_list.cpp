#include "planar/common/client_registration_list.h"

#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {

IComponentBase* IdentityOf(IComponentBase* object) {
    void* p = nullptr;
    if (!object || Failed(object->QueryInterface(kIidComponentBase, &p)) || !p) return nullptr;
    auto* base = static_cast<IComponentBase*>(p);
    base->Release();
    return base;
}

uint32_t ObjectIdOf(IComponentBase* client) {
    void* p = nullptr;
    if (Failed(client->QueryInterface(kIidServedObject, &p)) || !p) return 0;
    auto* served = static_cast<IServedObject*>(p);
    uint32_t oid = 0;
    if (Failed(served->GetObjectId(&oid))) oid = 0;
    served->Release();
    return oid;
}

}  // namespace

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
    IComponentBase* identity = IdentityOf(client);
    RtVector<IComponentBase*> removed;
    {
        RtSpinLockGuard guard(lock_);
        for (uint64_t i = 0; i < entries_.Count();) {
            IComponentBase* c = entries_[i].client;
            if (c == client || (identity && IdentityOf(c) == identity)) {
                removed.PushBack(c);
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
    if (!always && cache.Count() == entries_.Count()) return;
    cache.Clear();
    for (const Entry& e : entries_) cache.PushBack(ObjectIdOf(e.client));
}
