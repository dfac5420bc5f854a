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
        pClients.Set(i, nullptr);
        MemDelete(client);
    }
    pClients.Destroy();
}

CPexWatchClient::CPexWatchClient(CPexWatchServerR0* owner, const NuxAddress& client, uint64_t minWatchSize,
                                 int32_t selector)
    : m_nuxClientAddr(client),
      server(owner),
      m_cbWatchSize(minWatchSize),
      m_cbNoteBufSize(minWatchSize + kNoteBufferExtra),
      sourceSelector(selector) {
    m_pWatches.Init();
    InitializeSpinLock(lock);
}

CPexWatchClient::~CPexWatchClient() {
    for (int32_t i = 0; i < m_pWatches.Count(); ++i) MemDelete(static_cast<PexWatch*>(m_pWatches.Get(i)));
    m_pWatches.Destroy();
    MemFree(notificationBuffer);
    if (clock) clock->Release();
    DeleteSpinLock(lock);
}

uint32_t CPexWatchClient::AddWatch(const PexWatch& watch) {
    auto* copy = static_cast<PexWatch*>(MemAlloc(sizeof(PexWatch)));
    if (!copy) return kPexErrNoMemory;
    ::new (copy) PexWatch(watch);
    copy->client = this;
    if (!m_pWatches.SetGrow(m_pWatches.Count(), copy)) {
        MemFree(copy);
        return kPexErrNoMemory;
    }
    return 0;
}

// Sampling and the notification stream come with the watch records' own
// operations; a pass is counted so the update's walk can be seen.
uint32_t CPexWatchClient::Update(uint64_t) {
    ++updates;
    return 0;
}
