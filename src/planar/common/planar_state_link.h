// What joins planar state nodes: the link between two nodes, the device
// adapter through which an owner plugs its hardware into its node, and the
// node of a mover that follows the part it stands on and, during a
// hand-over, a neighbour system's transfer node.
#pragma once

#include <cstdint>

#include "planar/common/planar_state_node.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr int32_t kHrMissingPartInformation = int32_t(0x9811817Eu);

// Listener face at the upstream node U, supplier face at the downstream
// node D. No lock: touched only from the owners' cycles and commands.
class PlanarStateLink final : public IPlanarStateSupplier, public IPlanarStateListener {
public:
    // Listener face.
    void OnStateChanged(uint16_t state, int32_t, uint16_t) override { state_ = state; }
    void OnEnableDropped() override { enableDropped_ = 1; }
    bool WantsEnable() override { return wantsEnable_ != 0; }
    bool WantsReset() override { return wantsReset_ != 0; }
    bool IsErrorAcknowledged() override { return errorAcknowledged_ != 0; }

    // Supplier face.
    void RequestEnable(int32_t* result) override;
    void WithdrawEnable() override;
    void RequestReset(int32_t* result) override;
    void WithdrawReset() override { wantsReset_ = 0; }
    void AcknowledgeError() override;
    bool IsEnableAccepted() override { return wantsEnable_ && !enableDropped_; }
    bool IsEnabled() override { return state_ == kPlanarEnabled; }
    bool IsResetDone() override;
    bool IsErrorPending() override { return state_ == kPlanarErrorPending; }
    bool IsDisabled() override { return state_ == kPlanarDisabled; }

    uint16_t LastState() const { return state_; }
    bool EnableDropped() const { return enableDropped_ != 0; }

private:
    uint16_t state_ = 0;
    uint8_t wantsEnable_ = 0;
    uint8_t enableDropped_ = 0;
    uint8_t errorAcknowledged_ = 0;
    uint8_t wantsReset_ = 0;
};

RtSharedPtr<PlanarStateLink> MakePlanarStateLink();

// An owner's device. Without hooks it enables, resets and disables at once.
class PlanarDeviceAdapter final : public IPlanarStateSupplier {
public:
    void RequestEnable(int32_t* result) override;
    void WithdrawEnable() override;
    void RequestReset(int32_t* result) override;
    void WithdrawReset() override;
    void AcknowledgeError() override {}
    bool IsEnableAccepted() override { return true; }
    bool IsEnabled() override { return isEnabled_ ? isEnabled_() : true; }
    bool IsResetDone() override { return isResetDone_ ? isResetDone_() : true; }
    bool IsErrorPending() override { return false; }
    bool IsDisabled() override { return isDisabled_ ? isDisabled_() : true; }

    // Each replaces the hook that was there; the source is left empty.
    void SetIsEnabledHook(RtCallable<bool()>& hook) { Replace(isEnabled_, hook); }
    void SetIsDisabledHook(RtCallable<bool()>& hook) { Replace(isDisabled_, hook); }
    void SetIsResetDoneHook(RtCallable<bool()>& hook) { Replace(isResetDone_, hook); }
    void SetStartEnableHook(RtCallable<void(int32_t*)>& hook) { Replace(startEnable_, hook); }
    void SetDisableHook(RtCallable<void()>& hook) { Replace(disable_, hook); }
    void SetStartResetHook(RtCallable<void(int32_t*)>& hook) { Replace(startReset_, hook); }
    void SetFinishResetHook(RtCallable<void()>& hook) { Replace(finishReset_, hook); }

private:
    template <class C>
    static void Replace(C& slot, C& source) {
        slot = C();
        slot = static_cast<C&&>(source);
        source = C();
    }
    RtCallable<bool()> isEnabled_;
    RtCallable<bool()> isDisabled_;
    RtCallable<bool()> isResetDone_;
    RtCallable<void(int32_t*)> startEnable_;
    RtCallable<void()> disable_;
    RtCallable<void(int32_t*)> startReset_;
    RtCallable<void()> finishReset_;
};

RtSharedPtr<PlanarDeviceAdapter> MakePlanarDeviceAdapter();

// The node of a mover core: its part link is a prerequisite once made, its
// system link while a neighbour system's node is attached.
class AttachableStateNode : public PlanarStateNode {
public:
    using PlanarStateNode::PlanarStateNode;
    ~AttachableStateNode() override;

    void CreateNodeLinks();
    void AttachPart(PlanarStateNode* part);
    void DetachPart();
    void AttachSystemNode(PlanarStateNode* system);
    void DetachSystemNode();
    // The mover's Enable: refused while links exist and no part is known.
    void RequestEnableWithPartCheck(const CommandRef& command, LogPrefixAdapter& logger);

    PlanarStateLink* PartLink() const { return partLink_.Get(); }
    PlanarStateLink* SystemLink() const { return systemLink_.Get(); }
    PlanarStateNode* AttachedPart() const { return part_; }
    PlanarStateNode* AttachedSystem() const { return system_; }

private:
    RtSharedPtr<PlanarStateLink> partLink_;
    RtSharedPtr<PlanarStateLink> systemLink_;
    PlanarStateNode* part_ = nullptr;
    PlanarStateNode* system_ = nullptr;
};
