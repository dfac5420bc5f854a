// A neighbouring runtime into which movers pass: a planar device with its
// own state node, the five neighbour-system commands and the nearest of its
// transfer links. The transfer links are software devices that follow a
// state their owner writes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "planar/common/planar_state_link.h"
#include "planar/environment/environment_faces.h"
#include "planar/mover/mover_records.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/interfaces.h"
#include "runtime/module/mc_logger.h"

inline constexpr int32_t kHrNeighborRefused = int32_t(0x9811813Eu);
inline constexpr int32_t kHrNeighborResetRefused = int32_t(0x9811817Fu);
inline constexpr int64_t kNeighborTransitionTimeout = 5000000000;
inline constexpr int64_t kNoRequestTime = -1234567890;

// The device of a transfer link: no hardware; `state` is written by the
// link's owner. Slot by slot: Enable, Disable, Reset, EndReset, FaultStop,
// IsPowered, IsEnabled, IsHealthy, HasError, IsDisabled.
class TransferLinkDevice final : public IPlanarStateSupplier {
public:
    void RequestEnable(int32_t* result) override;
    void WithdrawEnable() override;
    void RequestReset(int32_t* result) override;
    void WithdrawReset() override { resetRequested = 0; }
    void AcknowledgeError() override;
    bool IsEnableAccepted() override { return enabled && !inhibit; }
    bool IsEnabled() override { return state == kPlanarEnabled; }
    bool IsResetDone() override;
    bool IsErrorPending() override { return state == kPlanarErrorPending; }
    bool IsDisabled() override { return state == kPlanarDisabled; }

    uint8_t enabled = 0;
    uint8_t faulted = 0;
    uint8_t resetRequested = 0;
    uint16_t state = kPlanarDisabled;
    uint8_t inhibit = 0;
};

// One transfer area of a neighbour system: the part it lies on, the
// neighbour's frame offset and part, and the node a mover's system link
// attaches to while the mover passes.
class NeighborTransfer {
public:
    NeighborTransfer(uint32_t partId, const NuxAddress& address);
    NeighborTransfer(const NeighborTransfer&) = delete;
    NeighborTransfer& operator=(const NeighborTransfer&) = delete;

    uint32_t PartId() const { return partId_; }
    const NuxAddress& Address() const { return address_; }
    TransferLinkDevice& Device() { return *device_; }
    PlanarStateNode& Node() { return node_; }

    // Offset from this side's transfer part frame to the neighbour's frame
    // and the part the neighbour knows the area as: the area is a part of
    // the same id there, in the same frame, unless these are set.
    double offsetX = 0.0;
    double offsetY = 0.0;
    uint32_t remotePartId;

private:
    uint32_t partId_;
    NuxAddress address_;
    RtSharedPtr<TransferLinkDevice> device_;
    PlanarStateNode node_;
};

// The neighbouring runtime's device state: read, and asked for a new one.
class INeighborStateReader {
public:
    virtual ~INeighborStateReader() = default;
    virtual uint16_t ReadState() = 0;
    // False when the neighbour refuses.
    virtual bool RequestState(uint16_t state) = 0;
};

class NeighborSystem;

// Establishes the link to the neighbouring runtime and detects its movers.
// Each call is answered later (or at once) through the system's
// CompleteInitialize / CompleteDetection.
class INeighborLinkService {
public:
    virtual ~INeighborLinkService() = default;
    virtual void Establish(NeighborSystem& system) = 0;
    virtual void DetectMovers(NeighborSystem& system) = 0;
    // Once per cycle: carries the movers' hand-over records both ways.
    virtual void Exchange(NeighborSystem&) {}
};

// A mover of the environment as the neighbour systems see it.
struct NeighborMoverView {
    uint16_t state = kPlanarDisabled;
    // The system the mover belongs to; all zero when none.
    NuxAddress system{};
};

// The neighbour manager's face: the environment's movers.
class INeighborMoverSource {
public:
    virtual ~INeighborMoverSource() = default;
    virtual uint64_t MoverCount() const = 0;
    virtual NeighborMoverView MoverAt(uint64_t index) const = 0;
};

// A pending mover hand-over, found by its key.
struct HandoverRecord {
    uint32_t key = 0;
    uint16_t index = 0xFFFF;
    uint32_t moverId = 0;
};

// What a mover core publishes every cycle of a hand-over and reads back from
// the neighbouring side (184 bytes, little-endian).
struct MoverTransitionRecord {
    uint32_t moverId = 0;
    uint32_t hardwareId = 0;
    uint32_t partnerId = 0;
    uint16_t noValue = 0xFFFF;
    uint8_t grouped = 0;
    uint8_t reserved0 = 0;
    MoverSetStateRecord set{};
    uint16_t transitionState = 0;
    uint8_t reserved1[6] = {};
};
static_assert(sizeof(MoverTransitionRecord) == 184);
static_assert(offsetof(MoverTransitionRecord, set) == 16 && offsetof(MoverTransitionRecord, transitionState) == 176);

// A pending initialisation or mover detection.
struct NeighborRequest {
    uint8_t done = 0;     // initialised, resp. detected
    uint8_t pending = 0;  // initialising, resp. detecting
    CommandRef command;
};

class NeighborSystem {
public:
    NeighborSystem(const NuxAddress& address, RtSharedPtr<IPartEnvironment> environment,
                   RtSharedPtr<INeighborLinkService> linkService, INeighborMoverSource* manager, McLogger* logger);
    NeighborSystem(const NeighborSystem&) = delete;
    NeighborSystem& operator=(const NeighborSystem&) = delete;

    void InitializeNeighborSystem(const CommandRef& command);
    void DetectMoversNeighborSystem(const CommandRef& command);
    void EnableNeighborSystem(const CommandRef& command);
    void DisableNeighborSystem(const CommandRef& command);
    void ResetNeighborSystem(const CommandRef& command);

    // Once per cycle, from the neighbour manager: takes the time, finishes
    // the requests an empty link service has nothing to wait for, and steps
    // the node.
    void CyclicStep(int64_t now);

    // The link service's answers. Code 0: the request is done (with the
    // reader it installs for an initialisation); else it fails with it.
    void CompleteInitialize(int32_t code, RtSharedPtr<INeighborStateReader> reader);
    void CompleteDetection(int32_t code);

    RtSharedPtr<NeighborTransfer> FindNearestTransferLink(const PlanarPosition& p) const;
    HandoverRecord* TakeHandoverRecord(HandoverRecord* record) { return handovers_.Erase(record); }

    // The movers' hand-over records: this side's, carried to the neighbouring
    // controller, and the neighbour's, taken by the movers they name.
    // Publishing overwrites the record of the same mover id or appends.
    void PublishMoverRecord(const MoverTransitionRecord& record);
    // The first incoming record whose partner id is `key`, taken out; false
    // when there is none.
    bool TakeMoverRecord(uint32_t key, MoverTransitionRecord& out);
    RtVector<MoverTransitionRecord>& OutgoingMoverRecords() { return outgoing_; }
    RtVector<MoverTransitionRecord>& IncomingMoverRecords() { return incoming_; }

    // The device operations behind the node's adapter.
    int32_t CanEnableNeighborSystem();
    bool HasNoActiveMoverAtNeighbor() const;
    // The link service is empty, or the reader reports state 5.
    bool IsInitialized() const;

    const NuxAddress& Address() const { return address_; }
    PlanarStateNode& Node() { return node_; }
    RtVector<RtSharedPtr<NeighborTransfer>>& TransferLinks() { return links_; }
    RtVector<HandoverRecord>& HandoverRecords() { return handovers_; }
    const NeighborRequest& Initialization() const { return init_; }
    const NeighborRequest& Detection() const { return detect_; }
    int64_t CurrentTime() const { return now_; }
    int64_t EnableRequestTime() const { return enableTime_; }
    int64_t DisableRequestTime() const { return disableTime_; }
    int64_t ResetRequestTime() const { return resetTime_; }
    int64_t TransitionTimeout() const { return transitionTimeout_; }

private:
    void Warn(const char* text) const;
    void RejectInState(const CommandRef& command, uint16_t state) const;
    static void Accept(NeighborRequest& request, const CommandRef& command);
    static void Finish(NeighborRequest& request, int32_t code);

    RtVector<HandoverRecord> handovers_;
    RtVector<MoverTransitionRecord> outgoing_;
    RtVector<MoverTransitionRecord> incoming_;
    int64_t now_ = 0;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    PlanarStateNode node_;
    int64_t transitionTimeout_ = kNeighborTransitionTimeout;
    int64_t enableTime_ = kNoRequestTime;
    int64_t disableTime_ = kNoRequestTime;
    int64_t resetTime_ = kNoRequestTime;
    NuxAddress address_;
    RtSharedPtr<IPartEnvironment> environment_;
    RtSharedPtr<INeighborLinkService> linkService_;
    NeighborRequest init_;
    RtSharedPtr<INeighborStateReader> reader_;
    NeighborRequest detect_;
    INeighborMoverSource* manager_;
    RtVector<RtSharedPtr<NeighborTransfer>> links_;
    McLogger* logger_;
};
