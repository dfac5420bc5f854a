// The model of the attachments: a payload carried by up to eight hooks, each
// the end of a kinematic chain of the configuration with a fixed hook frame
// (the hook point in payload coordinates). The DOFs are the chains' joints in
// hook order; every validation resolves the chains anew and sums the payload
// body. The count lives in the block, so what callers size their buffers by
// changes only when a block becomes active.
#pragma once

#include "kinematics/base/kin_model_base.h"
#include "kinematics/chain/kin_chain.h"
#include "math/frames/geometry_types.h"

#include <cstdint>

inline constexpr uint32_t kAttachMaxHooks = 8;
inline constexpr uint32_t kPidAttachParam0 = 0x05010020;
inline constexpr uint32_t kPidAttachParam1 = 0x05010021;
// Every hook inconsistency, at validation and in evaluations.
inline constexpr int32_t kAttachHookFault = static_cast<int32_t>(0x98118F80u);
inline constexpr double kAttachMassThreshold = 1e-9;
// Hooks of the two-angle class lie in the x-z plane of hook 0's frame.
inline constexpr double kAttachPlanarTolerance = 1e-9;

// Which rotations the payload has about hook 0's chain end.
enum class AttachKind : uint8_t { kXyzcb, kXyzc, kXyz };

// A hook's chain. The graph keeps every chain it made registered, and
// rebuilds it on each commit of its nodes: the last holder besides the graph
// takes the chain out, so a chain no hook holds any more is neither kept nor
// rebuilt. Both parameter blocks share it while its pair stands.
class HookChainRef {
public:
    HookChainRef() = default;
    HookChainRef(const HookChainRef& other) : chain_(other.chain_) {}
    HookChainRef& operator=(const HookChainRef& other) { return *this = other.chain_; }
    HookChainRef& operator=(const RtSharedPtr<CKinChain>& chain) {
        if (chain.Get() == chain_.Get()) return *this;
        RtSharedPtr<CKinChain> kept = chain;
        Drop();
        chain_ = kept;
        return *this;
    }
    ~HookChainRef() { Drop(); }

    explicit operator bool() const { return static_cast<bool>(chain_); }
    CKinChain* operator->() const { return chain_.Get(); }
    CKinChain& operator*() const { return *chain_; }
    operator const RtSharedPtr<CKinChain>&() const { return chain_; }

private:
    void Drop() {
        // The graph's handle and this one: no other holder reads the chain.
        if (chain_ && chain_->graph() && chain_.UseCount() == 2) chain_->DetachChain();
        chain_ = RtSharedPtr<CKinChain>();
    }
    RtSharedPtr<CKinChain> chain_;
};

struct HookEntry {
    Frame3x4 hookFrame;
    uint32_t startNodeId;
    uint32_t endNodeId;
    HookChainRef chain;
    // The chain's joint and actuator counts when it was resolved.
    uint32_t dofCount;
    uint32_t acsCount;
};

class CAttachModel : public CKinModelBase {
public:
    explicit CAttachModel(AttachKind kind);

    // Resolves every hook's chain: 0x98118F80 without a configuration, for
    // a pair the configuration cannot chain, a chain that does not start,
    // more joints than a context holds, or (two angles) a hook off the x-z
    // plane of hook 0's frame. A failure leaves 0 DOFs.
    int32_t ClassStepWithNode(CTrafoCoreBase* node) override;
    // The payload body: link-0 bodies, own body and tool load, summed as
    // they are.
    int32_t ClassStepAfterBase(CTrafoCoreBase* node) override;
    // Two hooks at least, a mass, inertia about each rotation the class has.
    bool HasDynamicsParameters() const override;
    RigidBodyRecord GetLinkBody(uint32_t linkIndex) const override;
    // The class's own values first: 0x05010020 (and 0x05010021 with two
    // angles), then the model base's.
    void BuildParamTable(FieldTable& table, const void* origin) const override;

    // Appends a hook, or replaces the frame of the hook on the same node
    // pair (two hooks on one chain never agree); false when eight are held.
    bool AddHook(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4& frame);

    AttachKind kind() const { return kind_; }
    uint32_t dofCount() const { return dofCount_; }
    uint32_t acsCount() const { return acsCount_; }
    const SpatialInertia& payloadBody() const { return payloadBody_; }

    uint32_t hookCount = 0;
    HookEntry hooks[kAttachMaxHooks];
    double attachParams[2] = {0.0, 0.0};

private:
    AttachKind kind_;
    uint32_t dofCount_ = 0;
    uint32_t acsCount_ = 0;
    SpatialInertia payloadBody_ = {};
};
