/*
 * Serves neighbour systems by matching each system's address to a peer object held in a table.
 * FindNeighborPeers fills the table through AddPeer from the objects the server lists in the peer
 * category, and the references taken there last until the service is destroyed. Establish and
 * DetectMovers ask the peer and answer the system before they return. Exchange swaps hand-over
 * records through fixed stack buffers and merges what comes back into the system's incoming list.
 */
#include "planar/environment/devices/neighbor_peer.h"

#include <cstring>

#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/result_codes.h"

namespace {
namespace neighbor_peer_detail {

// The peer's link state as the neighbour system reads it; holds the peer.
class PeerStateReader final : public INeighborStateReader {
public:
    // The peer must not be null. The reader takes its own reference, so it stays usable even if
    // the service that made it goes first.
    explicit PeerStateReader(INeighborPeer* peer) : peer_(peer) { peer_->AddRef(); }
    ~PeerStateReader() override { peer_->Release(); }
    PeerStateReader(const PeerStateReader&) = delete;
    PeerStateReader& operator=(const PeerStateReader&) = delete;
    uint16_t ReadState() override { return peer_->ReadLinkState(); }
    bool RequestState(uint16_t state) override { return peer_->RequestLinkState(state) != 0; }

private:
    INeighborPeer* peer_;
};

}  // namespace neighbor_peer_detail
}  // namespace

using namespace neighbor_peer_detail;

PeerLinkService::~PeerLinkService() {
    for (Entry& e : peers_) e.peer->Release();
}

void PeerLinkService::AddPeer(INeighborPeer* peer) {
    NuxAddress a{};
    // The first peer of an address wins; a null peer or one whose address cannot be read is left
    // out without a reference being taken.
    if (!peer || Failed(peer->GetPeerAddress(&a)) || Find(a)) return;
    peer->AddRef();
    peers_.PushBack({a, peer});
}

// The pointer is borrowed: no reference is added, and the table's own one keeps it alive.
INeighborPeer* PeerLinkService::Find(const NuxAddress& address) const {
    for (const Entry& e : peers_)
        if (NuxAddressEquals(e.address, address)) return e.peer;
    return nullptr;
}

void PeerLinkService::Establish(NeighborSystem& system) {
    INeighborPeer* peer = Find(system.Address());
    if (!peer) return system.CompleteInitialize(kHrNeighborAddressUnknown, {});
    const int32_t code = peer->EstablishLink();
    // Room for the answers, so that the cycle's exchange takes no memory.
    system.IncomingMoverRecords().Reserve(kMaxPeerRecords);
    system.CompleteInitialize(code, code == 0 ? RtSharedPtr<INeighborStateReader>(MakeSharedInPlace<PeerStateReader>(peer))
                                              : RtSharedPtr<INeighborStateReader>());
}

void PeerLinkService::DetectMovers(NeighborSystem& system) {
    INeighborPeer* peer = Find(system.Address());
    // A missing peer is answered too, so the system's request does not stay pending.
    system.CompleteDetection(peer ? peer->DetectPeerMovers() : kHrNeighborAddressUnknown);
}

void PeerLinkService::Exchange(NeighborSystem& system) {
    // The records cross to the peer as raw bytes, so their size must match the agreed one exactly.
    static_assert(sizeof(MoverTransitionRecord) == kTransitionRecordSize);
    INeighborPeer* peer = Find(system.Address());
    RtVector<MoverTransitionRecord>& out = system.OutgoingMoverRecords();
    if (!peer) {
        out.Clear();
        return;
    }
    const uint32_t count = out.Count() > kMaxPeerRecords ? kMaxPeerRecords : uint32_t(out.Count());
    MoverTransitionRecord sent[kMaxPeerRecords];
    for (uint32_t i = 0; i < count; ++i) sent[i] = out[i];
    // Emptied before the call, so the records leave the list even when the exchange fails.
    out.Clear();
    MoverTransitionRecord got[kMaxPeerRecords];
    uint32_t received = 0;
    if (Failed(peer->ExchangeRecords(reinterpret_cast<const uint8_t*>(sent), count, reinterpret_cast<uint8_t*>(got),
                                     kMaxPeerRecords, &received)))
        return;
    // The count comes from the peer; a value above 16 would make the loop read past the end of
    // got.
    if (received > kMaxPeerRecords) received = kMaxPeerRecords;
    RtVector<MoverTransitionRecord>& in = system.IncomingMoverRecords();
    // Two records for partner 7 in one batch leave a single entry, the later one.
    for (uint32_t i = 0; i < received; ++i) {
        // The newest record for a partner stands for it.
        bool replaced = false;
        for (MoverTransitionRecord& held : in)
            if (held.partnerId == got[i].partnerId) {
                held = got[i];
                replaced = true;
                break;
            }
        if (!replaced) in.PushBack(got[i]);
    }
}

RtSharedPtr<PeerLinkService> FindNeighborPeers(IObjectServer* server) {
    IObjectCategoryIndex* index = nullptr;
    if (!server || Failed(server->QueryInterface(kIidObjectCategoryIndex, reinterpret_cast<void**>(&index))) || !index)
        return {};
    IObjectIdEnumerator* ids = nullptr;
    const HRESULT listed = index->EnumerateCategory(kNeighborPeerCategory, &ids);
    index->Release();
    if (Failed(listed) || !ids) return {};
    RtSharedPtr<PeerLinkService> service;
    for (;;) {
        uint32_t oid = 0, fetched = 0;
        if (Failed(ids->Next(1, &oid, &fetched)) || fetched == 0) break;
        void* p = nullptr;
        if (Failed(server->GetObjectByOid(oid, kIidNeighborPeer, &p)) || !p) continue;
        auto* peer = static_cast<INeighborPeer*>(p);
        // Made at the first object that yields the peer interface, so the result stays null when
        // none does.
        if (!service) service = MakeSharedInPlace<PeerLinkService>();
        service->AddPeer(peer);
        // AddPeer has taken its own reference if it kept the peer; this drops the one from the
        // lookup.
        peer->Release();
    }
    ids->Release();
    return service;
}
