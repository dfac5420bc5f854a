/*
 * Clients are kept as counted pointers in a growing array, with the spin lock held just for the
 * array's own steps. Calls into clients and memory calls happen outside it, because a client may
 * call back into the list and would then wait on a lock its own thread holds. Add, Remove and Grow
 * therefore check the array again after each gap.
 */
#include "runtime/objects/client_list.h"

#include <cstring>

#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/services/memory.h"

ClientList::ClientList() { InitializeSpinLock(lock_); }

ClientList::~ClientList() {
    Clear();
    MemFree(clients_);
    DeleteSpinLock(lock_);
}

void ClientList::Clear() {
    // The entries are taken out under the lock and released outside it.
    for (;;) {
        IServedObject* entry = nullptr;
        {
            RtSpinLockGuard guard(lock_);
            if (!count_) return;
            entry = clients_[--count_];
        }
        if (entry) entry->Release();
    }
}

void ClientList::Grow(uint32_t capacity) {
    auto* grown = static_cast<IServedObject**>(MemAllocOrRaise(sizeof(IServedObject*) * capacity));
    IServedObject** old = nullptr;
    {
        RtSpinLockGuard guard(lock_);
        // Two adders can both find 4 of 4 used and allocate 8; the second one finds the capacity
        // already there and frees its own block.
        if (capacity_ >= capacity) {
            old = grown;
        } else {
            if (count_) std::memcpy(grown, clients_, sizeof(IServedObject*) * count_);
            old = clients_;
            clients_ = grown;
            capacity_ = capacity;
        }
    }
    MemFree(old);
}

HRESULT ClientList::Add(IComponentBase* object) {
    // The reference from QueryInterface becomes the list's own. A null object or a refusal still
    // adds an entry, a null one.
    IServedObject* served = nullptr;
    if (object && (Failed(object->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&served)))))
        served = nullptr;
    for (;;) {
        uint32_t capacity;
        {
            RtSpinLockGuard guard(lock_);
            if (count_ < capacity_) {
                clients_[count_++] = served;
                return S_OK_;
            }
            capacity = capacity_ ? capacity_ * 2 : 4;
        }
        Grow(capacity);
    }
}

HRESULT ClientList::Remove(IComponentBase* object) {
    // Each entry is compared outside the lock (the comparison calls the
    // objects); it is removed only when it still stands where it was read.
    uint32_t i = 0;
    for (;;) {
        IServedObject* entry = nullptr;
        {
            RtSpinLockGuard guard(lock_);
            if (i >= count_) return S_OK_;
            entry = clients_[i];
            // This extra reference keeps the entry alive during the comparison outside the lock.
            if (entry) entry->AddRef();
        }
        const bool same = entry ? SameObject(entry, object) : object == nullptr;
        bool removed = false;
        if (same) {
            RtSpinLockGuard guard(lock_);
            if (i < count_ && clients_[i] == entry) {
                std::memmove(clients_ + i, clients_ + i + 1, sizeof(IServedObject*) * (count_ - i - 1));
                --count_;
                removed = true;
            }
        }
        if (entry) {
            entry->Release();
            // The second release is for the list's own reference.
            if (removed) entry->Release();
        }
        // After a removal the next entry has moved into i, so i stays: removing A from A, B, A
        // leaves B.
        if (!removed) ++i;
    }
}

uint32_t ClientList::Count() {
    RtSpinLockGuard guard(lock_);
    return count_;
}
