/*
 * Runs one neighbouring runtime as a planar device: commands arrive at any point between cycles,
 * and CyclicStep moves them on. Initialise and detect are tracked as requests that the link
 * service answers through CompleteInitialize and CompleteDetection, while enable, disable and
 * reset go to the state node, which calls back through the adapter's hooks. The reader installed
 * by a successful initialisation decides whether the system counts as initialised. Movers publish
 * into the outgoing records and take from the incoming ones, and the link service's Exchange
 * carries both.
 */
#include "planar/environment/devices/neighbor_system.h"

#include <cmath>

#include "runtime/pexclient/nux_address.h"

// Only the wish is noted; IsEnabled answers from the state the owner writes, so the link counts as
// enabled once the owner has followed.
void TransferLinkDevice::RequestEnable(int32_t* result) {
    enabled = 1;
    inhibit = 0;
    *result = 0;
}

void TransferLinkDevice::WithdrawEnable() {
    enabled = 0;
    inhibit = 0;
}

void TransferLinkDevice::RequestReset(int32_t* result) {
    faulted = 0;
    resetRequested = 1;
    *result = 0;
}

// The enable wish falls with the error, so the link has to be enabled anew afterwards.
void TransferLinkDevice::AcknowledgeError() {
    enabled = 0;
    faulted = 1;
    resetRequested = 0;
}

bool TransferLinkDevice::IsResetDone() {
    return state != kPlanarError && state != kPlanarErrorPending && state != kPlanarResetting;
}

// The node is built on the device, so device_ must stay declared before node_.
NeighborTransfer::NeighborTransfer(uint32_t partId, const NuxAddress& address)
    : remotePartId(partId),
      partId_(partId),
      address_(address),
      device_(MakeSharedInPlace<TransferLinkDevice>()),
      node_(RtSharedPtr<IPlanarStateSupplier>(device_), false) {}

NeighborSystem::NeighborSystem(const NuxAddress& address, RtSharedPtr<IPartEnvironment> environment,
                               RtSharedPtr<INeighborLinkService> linkService, INeighborMoverSource* manager,
                               McLogger* logger)
    : adapter_(MakePlanarDeviceAdapter()),
      node_(RtSharedPtr<IPlanarStateSupplier>(adapter_), false),
      address_(address),
      environment_(static_cast<RtSharedPtr<IPartEnvironment>&&>(environment)),
      linkService_(static_cast<RtSharedPtr<INeighborLinkService>&&>(linkService)),
      manager_(manager),
      logger_(logger) {
    // RejectInState reads this code back, so refusals made here and by the node carry the same
    // one.
    node_.SetRejectionCode(kHrNeighborRefused);
    // Disable, EndReset and FaultStop do nothing; IsPowered is true and
    // HasError false, as the adapter answers without hooks.
    NeighborSystem* self = this;
    // The hooks keep a plain pointer to this object, which must therefore stay at its address;
    // copying is deleted for that reason to hold.
    RtCallable<void(int32_t*)> enable = [self](int32_t* r) { *r = self->CanEnableNeighborSystem(); };
    adapter_->SetStartEnableHook(enable);
    RtCallable<void(int32_t*)> reset = [self](int32_t* r) {
        *r = 0;
        if (self->reader_ && !self->reader_->RequestState(kPlanarEnabled)) *r = kHrNeighborResetRefused;
    };
    adapter_->SetStartResetHook(reset);
    RtCallable<bool()> enabled = [] { return true; };
    adapter_->SetIsEnabledHook(enabled);
    // Without a reader this is true; with one, it is false only while the neighbour reports
    // Disabled.
    RtCallable<bool()> healthy = [self] { return !(self->reader_ && self->reader_->ReadState() == kPlanarDisabled); };
    adapter_->SetIsResetDoneHook(healthy);
    // A disable is not complete while a mover that is not Disabled still belongs to the
    // neighbour's address.
    RtCallable<bool()> disabled = [self] { return self->HasNoActiveMoverAtNeighbor(); };
    adapter_->SetIsDisabledHook(disabled);
}

void NeighborSystem::Warn(const char* text) const {
    if (logger_) logger_->Log(kLogTypeWarning, "%s", text);
}

void NeighborSystem::RejectInState(const CommandRef& command, uint16_t state) const {
    ReportCommandSlotState(command, MotionCode(node_.RejectionCode()), RejectedDetail(state));
}

// Callers accept only while the request is not pending, and Finish empties the slot, so the abort
// concerns a command only if that rule is broken.
void NeighborSystem::Accept(NeighborRequest& request, const CommandRef& command) {
    command.SetState(kCommandActive, 0);
    request.command.SetState(kCommandAborted, 0);
    request.command = command;
    request.done = 0;
    request.pending = 1;
}

void NeighborSystem::Finish(NeighborRequest& request, int32_t code) {
    // Late or repeated answers end here, which also lets CyclicStep call this every cycle.
    if (!request.pending) return;
    request.pending = 0;
    request.done = code == 0 ? 1 : 0;
    // The request is settled and its slot emptied before the command is told the outcome.
    CommandRef command = static_cast<CommandRef&&>(request.command);
    request.command = CommandRef();
    if (code == 0)
        command.SetState(kCommandDone, 0);
    else
        ReportCommandSlotState(command, MotionCode(code), FailedDetail());
}

// Read live on each call, so a lost link ends the initialised state without a new command. The
// neighbour reports a standing link with the value named kPlanarError here; it does not mean a
// fault in this place.
bool NeighborSystem::IsInitialized() const {
    return !linkService_ || (reader_ && reader_->ReadState() == kPlanarError);
}

void NeighborSystem::InitializeNeighborSystem(const CommandRef& command) {
    const uint16_t state = node_.State();
    if (state != kPlanarDisabled) return RejectInState(command, state);
    if (init_.pending || detect_.pending) {
        Warn("Rejected initialize: Neighbor system is busy.");
        ReportCommandSlotState(command, kHrNeighborRefused, FailedDetail());
        return;
    }
    // Must come before Establish, which may answer at once: CompleteInitialize ignores an answer
    // while nothing is pending.
    Accept(init_, command);
    if (linkService_) linkService_->Establish(*this);
}

void NeighborSystem::DetectMoversNeighborSystem(const CommandRef& command) {
    const uint16_t state = node_.State();
    if (state != kPlanarDisabled) return RejectInState(command, state);
    const bool initialized = IsInitialized();
    if (initialized && !init_.pending && !detect_.pending) {
        Accept(detect_, command);
        if (linkService_) linkService_->DetectMovers(*this);
        return;
    }
    if (linkService_ && !initialized)
        Warn("Rejected mover detection: Neighbor system is not initialized.");
    else
        Warn("Rejected mover detection: Neighbor system is busy.");
    ReportCommandSlotState(command, kHrNeighborRefused, FailedDetail());
}

// The node's own Enable, Disable and Reset decide by its effective state
// exactly as these commands do; the system only stamps the request times.
void NeighborSystem::EnableNeighborSystem(const CommandRef& command) {
    // The stamp is the time of the last CyclicStep, 0 before the first, and is set even if the
    // node then refuses the command.
    enableTime_ = now_;
    node_.RequestEnable(command);
}

void NeighborSystem::DisableNeighborSystem(const CommandRef& command) {
    disableTime_ = now_;
    node_.RequestDisable(command);
}

void NeighborSystem::ResetNeighborSystem(const CommandRef& command) {
    resetTime_ = now_;
    node_.RequestReset(command);
}

int32_t NeighborSystem::CanEnableNeighborSystem() {
    // Tested before IsInitialized, so that a running first initialisation is reported as such and
    // not as a missing one.
    if (init_.pending) {
        Warn("Rejected enable: Neighbor system is initializing.");
        return kHrNeighborRefused;
    }
    if (!IsInitialized()) {
        Warn("Rejected enable: Neighbor system is not initialized.");
        return kHrNeighborRefused;
    }
    if (detect_.pending) {
        Warn("Rejected enable: Neighbor system is detecting movers.");
        return kHrNeighborRefused;
    }
    return 0;
}

bool NeighborSystem::HasNoActiveMoverAtNeighbor() const {
    if (!manager_) return true;
    const uint64_t n = manager_->MoverCount();
    for (uint64_t i = 0; i < n; ++i) {
        const NeighborMoverView mover = manager_->MoverAt(i);
        if (mover.state != kPlanarDisabled && NuxAddressEquals(mover.system, address_)) return false;
    }
    return true;
}

void NeighborSystem::CompleteInitialize(int32_t code, RtSharedPtr<INeighborStateReader> reader) {
    if (!init_.pending) return;
    // The reader is in place before the command reads Done. A failed attempt keeps the reader of
    // an earlier success.
    if (code == 0 && reader) reader_ = static_cast<RtSharedPtr<INeighborStateReader>&&>(reader);
    Finish(init_, code);
}

void NeighborSystem::CompleteDetection(int32_t code) { Finish(detect_, code); }

void NeighborSystem::CyclicStep(int64_t now) {
    now_ = now;
    // With no link service there is nothing to wait for, so a request accepted since the last
    // cycle is Done in this one.
    if (!linkService_) {
        Finish(init_, 0);
        Finish(detect_, 0);
    } else {
        // Exchanged ahead of the node's step, so records published since the last cycle leave
        // first.
        linkService_->Exchange(*this);
    }
    node_.Step();
}

// Keeps one record per mover id: publishing mover 4 twice before an exchange sends only the
// second.
void NeighborSystem::PublishMoverRecord(const MoverTransitionRecord& record) {
    for (MoverTransitionRecord& r : outgoing_) {
        if (r.moverId != record.moverId) continue;
        r = record;
        return;
    }
    outgoing_.PushBack(record);
}

bool NeighborSystem::TakeMoverRecord(uint32_t key, MoverTransitionRecord& out) {
    for (MoverTransitionRecord& r : incoming_) {
        if (r.partnerId != key) continue;
        out = r;
        // Erasing shifts the list under the loop, so the record is copied first and the search
        // ends here.
        incoming_.Erase(&r);
        return true;
    }
    return false;
}

RtSharedPtr<NeighborTransfer> NeighborSystem::FindNearestTransferLink(const PlanarPosition& p) const {
    if (links_.Empty()) return {};
    // A single link is returned unchecked; neither its part nor the distance is looked at.
    if (links_.Count() == 1) return links_[0];
    const RtSharedPtr<NeighborTransfer>* best = nullptr;
    double bestDistance = 1.7976931348623157e308;
    for (const auto& link : links_) {
        // With two or more links and no environment no distance can be found, and the result is
        // null.
        if (!link || !environment_) continue;
        const EnvironmentPartLookup found = environment_->FindPartByOid(link->PartId());
        if (found.code != 0 || !found.part) continue;
        double d = 0.0;
        if (!found.part->DistanceToPosition(p, d) || std::isnan(d)) continue;
        // Strictly less, so the earlier link wins a tie: distances 0.3, 0.1 and 0.1 give the
        // second link.
        if (d < bestDistance) {
            bestDistance = d;
            best = &link;
        }
    }
    return best ? *best : RtSharedPtr<NeighborTransfer>();
}
