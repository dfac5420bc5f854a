// The host's neighbouring controller: stands in for the other planar
// system at a configured Nux address. An environment with a transfer area
// towards that address reaches it as its neighbour system's link service
// and state reader; every cycle it takes this side's hand-over records and
// answers each with its partner's (by the default answers, or as scripted).
// It records the saved messages a host track connection receives and
// writes that connection's in-connection data: 3 once the link stands (no
// mover halted), 4 for a mover whose leave it confirms, 3 for one it halts.
// A mover that asked to leave by the connection gets no partner records.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host_identity.h"
#include "planar/environment/devices/neighbor_peer.h"
#include "planar/host_track_connection.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

inline constexpr Guid kClassIdHostNeighborPeer = GuidFrom("05FF0603-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostNeighborPeer = "Kvhost::HostNeighborPeer";

inline constexpr uint32_t kPidHostPeerAddress = 0x05FF00B0;       // 8 bytes, required
inline constexpr uint32_t kPidHostPeerConnection = 0x05FF00B1;    // u32: a HostTrackConnection
inline constexpr uint32_t kPidHostPeerLinkState = 0x05FF00B2;     // u16 (5), also at run time
inline constexpr uint32_t kPidHostPeerFreeMovers = 0x05FF00B3;    // u32 (1)
inline constexpr uint32_t kPidHostPeerConfirmCycles = 0x05FF00B4; // u32 (10)
inline constexpr uint32_t kPidHostPeerHaltLeave = 0x05FF00B5;     // u8 (0)
inline constexpr uint32_t kPidHostPeerScript = 0x05FF00B6;        // 8 bytes per answer
inline constexpr uint32_t kPidHostPeerLinkCode = 0x05FF00B7;      // i32 (0)
inline constexpr uint32_t kPidHostPeerMessages = 0x05FF00B8;      // read: 20 bytes per message
inline constexpr uint32_t kHostPeerMaxScript = 64;

// A scripted answer: the partner's transition state for `cycles` records
// (0: for good), with part id 0 when bit 0 of flags is set.
struct HostPeerAnswer {
    uint16_t state;
    uint16_t flags;
    uint32_t cycles;
};
static_assert(sizeof(HostPeerAnswer) == 8);

// The partner's transition state for this side's: Requested and
// ControlRequested are released to, Active stays released, ControlReleased
// is taken (Active), Finishing and Finished are mirrored; 0 for no answer.
uint16_t DefaultPeerAnswer(uint16_t state);

class HostNeighborPeer final : public HostServedObject<kClassIdHostNeighborPeer>, public INeighborPeer, public IIdEnumeration {
public:
    HostNeighborPeer() = default;
    ~HostNeighborPeer();
    HostNeighborPeer(const HostNeighborPeer&) = delete;
    HostNeighborPeer& operator=(const HostNeighborPeer&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    HRESULT NextId(uint32_t* index, uint32_t* id) override;

    HRESULT GetPeerAddress(NuxAddress* address) override;
    int32_t EstablishLink() override;
    int32_t DetectPeerMovers() override { return 0; }
    uint16_t ReadLinkState() override { return linkState_.load(); }
    uint8_t RequestLinkState(uint16_t state) override;
    HRESULT ExchangeRecords(const uint8_t* outgoing, uint32_t count, uint8_t* incoming, uint32_t capacity,
                            uint32_t* received) override;

    // What the run prints and tests read.
    std::vector<HostSavedMessage> SavedMessages();
    std::vector<uint16_t> RequestedLinkStates();
    // The transition state in the record this mover published at the latest
    // exchange; -1 when it published none (no hand-over running).
    int32_t PublishedTransition(uint32_t mover);
    // Why the last configuration was refused; empty when it was not.
    const std::string& ConfigError() const { return configError_; }
    uint64_t Cycles();

private:
    struct PendingLeave {
        uint32_t mover;
        uint32_t cycles;
    };
    HRESULT Configure(const InitParameterList* list);
    HRESULT Write(uint32_t pid, uint32_t length, const void* data);
    HRESULT Refuse(HRESULT code, const std::string& why);
    void OnMessage(const HostSavedMessage& message);
    void WriteInData(uint16_t state, uint32_t mover);
    bool Answer(const uint8_t* record, uint8_t* answer);

    IObjectServer* server_ = nullptr;
    std::string configError_;

    NuxAddress address_{};
    bool hasAddress_ = false;
    uint32_t connectionId_ = 0;
    HostTrackConnection* connection_ = nullptr;
    std::atomic<uint16_t> linkState_{5};
    uint32_t freeMovers_ = 1;
    uint32_t confirmCycles_ = 10;
    uint8_t haltLeave_ = 0;
    int32_t linkCode_ = 0;
    std::vector<HostPeerAnswer> script_;

    std::mutex lock_;  // everything below
    bool linked_ = false;
    uint64_t cycles_ = 0;
    size_t scriptAt_ = 0;
    uint32_t scriptUsed_ = 0;
    std::vector<PendingLeave> pending_;
    std::vector<uint32_t> leaving_;  // asked to leave by the connection
    std::vector<HostSavedMessage> messages_;
    std::vector<uint16_t> requested_;
    std::vector<std::pair<uint32_t, uint16_t>> published_;  // mover, state of the latest exchange
};

class HostNeighborPeerClassFactory final : public HostClassFactory<HostNeighborPeer> {
public:
    HostNeighborPeerClassFactory() : HostClassFactory(kClassIdHostNeighborPeer, kClassNameHostNeighborPeer) {}
};
