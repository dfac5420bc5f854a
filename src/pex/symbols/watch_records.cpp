/*
 * Builds and tears down two levels of ownership: a list deletes its clients, and a client destroys
 * its watches and frees its notification buffer, clock reference and lock.
 */
#include "pex/symbols/watch_records.h"

#include <new>

#include "pex/server/pex_records.h"
#include "runtime/services/memory.h"

namespace {

constexpr uint64_t kNoteBufferExtra = 25;

}  // namespace

CPexWatchClientList::CPexWatchClientList() { pClients.Init(); }

CPexWatchClientList::~CPexWatchClientList() {
    for (int32_t i = 0; i < pClients.Count(); ++i) {
        auto* client = static_cast<CPexWatchClient*>(pClients.Get(i));
        // The slot is emptied first, so the list never points to a client that is being destroyed.
        pClients.Set(i, nullptr);
        MemDelete(client);
    }
    pClients.Destroy();
}

// The buffer size follows from the watch size: 1000 bytes give a 1025-byte buffer.
CPexWatchClient::CPexWatchClient(CPexWatchServerR0* owner, const NuxAddress& client, uint64_t minWatchSize,
                                 int32_t selector)
    : m_nuxClientAddr(client),
      server(owner),
      m_cbWatchSize(minWatchSize),
      m_cbNoteBufSize(minWatchSize + kNoteBufferExtra),
      sourceSelector(selector) {
    m_pWatches.Init();
    InitializeSpinLock(lock);
    NewBuffer();
}

CPexWatchClient::~CPexWatchClient() {
    for (int32_t i = 0; i < m_pWatches.Count(); ++i)
        if (auto* w = static_cast<PexWatch*>(m_pWatches.Get(i))) PexDestroyWatch(w);
    m_pWatches.Destroy();
    if (notificationBuffer) MemFreeRaw(notificationBuffer);
    if (clock) clock->Release();
    DeleteSpinLock(lock);
}

