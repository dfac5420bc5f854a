// A neighbouring controller reached through an object of another binary
// (the host's stand-in for the other side): a plain face, and the link
// service over it that the neighbour systems of an environment use to
// establish the link, read its state and exchange hand-over records.
#pragma once

#include <cstdint>

#include "planar/environment/devices/neighbor_manager.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/guid.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/pexclient/nux_address.h"

// Chosen here: the face, and the category its objects list so that an
// environment finds them.
inline constexpr Guid kIidNeighborPeer = GuidFrom("3D7A91C4-0B62-4E58-A1F3-6C29E84B07D5");
inline constexpr uint32_t kNeighborPeerCategory = 0x05030022;

class INeighborPeer : public IComponentBase {
public:
    virtual HRESULT GetPeerAddress(NuxAddress* address) = 0;  // 3
    // 0 once the link stands; else the failure.
    virtual int32_t EstablishLink() = 0;     // 4
    virtual int32_t DetectPeerMovers() = 0;  // 5
    // The link's state as the neighbour system reads it (5: linked).
    virtual uint16_t ReadLinkState() = 0;                 // 6
    virtual uint8_t RequestLinkState(uint16_t state) = 0;  // 7, 1 when taken
    // Once per cycle: this side's records go out (count of 184-byte
    // records), the peer's come back (at most `capacity`).
    virtual HRESULT ExchangeRecords(const uint8_t* outgoing, uint32_t count, uint8_t* incoming, uint32_t capacity,
                                    uint32_t* received) = 0;  // 8

protected:
    ~INeighborPeer() = default;
};

// At most this many records cross in one cycle, of this size.
inline constexpr uint32_t kMaxPeerRecords = 16;
inline constexpr uint32_t kTransitionRecordSize = 184;

// One link service for all neighbour systems of an environment: each
// system is served by the peer of its address; a system without one fails
// its initialisation with 0x98110706.
class PeerLinkService final : public INeighborLinkService {
public:
    ~PeerLinkService() override;
    // Counted; a peer of an address already held is ignored.
    void AddPeer(INeighborPeer* peer);
    uint64_t PeerCount() const { return peers_.Count(); }

    void Establish(NeighborSystem& system) override;
    void DetectMovers(NeighborSystem& system) override;
    // This side's records go to the peer and leave the list; the peer's
    // replace the incoming records for the same partner.
    void Exchange(NeighborSystem& system) override;

private:
    struct Entry {
        NuxAddress address;
        INeighborPeer* peer;
    };
    INeighborPeer* Find(const NuxAddress& address) const;

    RtVector<Entry> peers_;
};

// The peers the object server lists; null when there are none.
RtSharedPtr<PeerLinkService> FindNeighborPeers(IObjectServer* server);
