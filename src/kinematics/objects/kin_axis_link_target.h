// IKinAxisLinkTarget of a component object that owns a transformation core:
// how element objects (axis links, couplings) and the physical configuration
// reach that core, its graph and its node's chain.
#pragma once

#include <cstdint>

#include "kinematics/graph/physical_configuration.h"
#include "kinematics/base/trafo_core_face.h"
#include "kinematics/objects/config_binding.h"
#include "runtime/component/component_object.h"

// The target of object `oid` through the server (counted); the server's
// result as it stands.
HRESULT FindAxisLinkTarget(IObjectServer* server, uint32_t oid, IKinAxisLinkTarget** out);

// The face lives in its owner; its count is the owner's.
class CKinAxisLinkTarget final : public IKinAxisLinkTarget {
public:
    CKinAxisLinkTarget(KComObject& owner, const RtSharedPtr<ITrafoCore>& core, const CPhysConfigBinding& binding)
        : owner_(owner), core_(core), binding_(binding) {}
    CKinAxisLinkTarget(const CKinAxisLinkTarget&) = delete;
    CKinAxisLinkTarget& operator=(const CKinAxisLinkTarget&) = delete;

    uint32_t AddRef() override { return owner_.AddRef(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
    uint32_t Release() override { return owner_.Release(); }
    HRESULT GetCore(RtSharedPtr<ITrafoCore>* out) override;
    HRESULT GetCoreOwner(RtSharedPtr<IKinNodeGraph>* out) override;
    // No configuration, or one without IPhysConfigB: 0x9811815E; a lookup
    // that finds no chain: 0x9811815E.
    HRESULT ResolveNode(KinChainMemberRef* out, uint32_t create) override;
    // SAFEOP: to OP; OP: 0; else 0x98110712.
    HRESULT EnsureOp() override;

private:
    KComObject& owner_;
    const RtSharedPtr<ITrafoCore>& core_;
    const CPhysConfigBinding& binding_;
};
