#include "planar/common/planar_state_link.h"

void PlanarStateLink::RequestEnable(int32_t* result) {
    wantsEnable_ = 1;
    enableDropped_ = 0;
    *result = 0;
}

void PlanarStateLink::WithdrawEnable() {
    wantsEnable_ = 0;
    enableDropped_ = 0;
}

void PlanarStateLink::RequestReset(int32_t* result) {
    errorAcknowledged_ = 0;
    wantsReset_ = 1;
    *result = 0;
}

void PlanarStateLink::AcknowledgeError() {
    wantsEnable_ = 0;
    errorAcknowledged_ = 1;
    wantsReset_ = 0;
}

bool PlanarStateLink::IsResetDone() {
    return state_ != kPlanarError && state_ != kPlanarErrorPending && state_ != kPlanarResetting;
}

RtSharedPtr<PlanarStateLink> MakePlanarStateLink() { return MakeSharedInPlace<PlanarStateLink>(); }

void PlanarDeviceAdapter::RequestEnable(int32_t* result) {
    *result = 0;
    if (startEnable_) startEnable_(result);
}

void PlanarDeviceAdapter::WithdrawEnable() {
    if (disable_) disable_();
}

void PlanarDeviceAdapter::RequestReset(int32_t* result) {
    *result = 0;
    if (startReset_) startReset_(result);
}

void PlanarDeviceAdapter::WithdrawReset() {
    if (finishReset_) finishReset_();
}

RtSharedPtr<PlanarDeviceAdapter> MakePlanarDeviceAdapter() { return MakeSharedInPlace<PlanarDeviceAdapter>(); }

AttachableStateNode::~AttachableStateNode() {
    if (part_ && partLink_) part_->RemoveDependant(partLink_.Get());
    if (system_ && systemLink_) system_->RemoveDependant(systemLink_.Get());
}

void AttachableStateNode::CreateNodeLinks() {
    partLink_ = MakePlanarStateLink();
    systemLink_ = MakePlanarStateLink();
    AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(partLink_));
}

void AttachableStateNode::AttachPart(PlanarStateNode* part) {
    if (part == part_ || !partLink_) return;
    if (part_) part_->RemoveDependant(partLink_.Get());
    part_ = part;
    if (part_) part_->AddDependant(RtSharedPtr<IPlanarStateListener>(partLink_));
}

void AttachableStateNode::DetachPart() {
    if (part_ && partLink_) part_->RemoveDependant(partLink_.Get());
    if (partLink_) partLink_->OnStateChanged(kPlanarInvalid, 0, kTargetDisabled);
    part_ = nullptr;
    DetachSystemNode();
    RequestDisable(CommandRef());
}

void AttachableStateNode::AttachSystemNode(PlanarStateNode* system) {
    if (system == system_ || !systemLink_ || !system) return;
    if (system_) {
        system_->RemoveDependant(systemLink_.Get());
        system_ = nullptr;
    }
    system->AddDependant(RtSharedPtr<IPlanarStateListener>(systemLink_));
    systemLink_->WithdrawEnable();
    systemLink_->WithdrawReset();
    int32_t r = 0;
    switch (State()) {
        case kPlanarEnabling:
        case kPlanarEnabled:
            systemLink_->RequestEnable(&r);
            if (r < 0) return;
            // The caller repeats the attachment until the system node is enabled.
            if (State() == kPlanarEnabled && system->State() != kPlanarEnabled) return;
            break;
        case kPlanarResetting:
            systemLink_->RequestReset(&r);
            if (r < 0) return;
            break;
        case kPlanarError: systemLink_->AcknowledgeError(); break;
        default: break;
    }
    system_ = system;
    systemLink_->OnStateChanged(system->State(), 0, kTargetDisabled);
    AddPrerequisite(RtSharedPtr<IPlanarStateSupplier>(systemLink_));
}

void AttachableStateNode::DetachSystemNode() {
    if (!systemLink_) return;
    ErasePrerequisite(systemLink_.Get());
    systemLink_->WithdrawEnable();
    systemLink_->WithdrawReset();
    if (system_) {
        system_->Step();
        system_->RemoveDependant(systemLink_.Get());
    }
    systemLink_->OnStateChanged(kPlanarInvalid, 0, kTargetDisabled);
    system_ = nullptr;
}

void AttachableStateNode::RequestEnableWithPartCheck(const CommandRef& command, LogPrefixAdapter& logger) {
    if (partLink_ && !part_) {
        logger.Log(2, "Rejected command: Mover can not be enabled, missing part information.");
        command.SetState(kCommandDone, kHrMissingPartInformation);
        return;
    }
    RequestEnable(command);
}
