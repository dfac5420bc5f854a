/*
 * Binds the DOFs of a parent's kinematic core to axis numbers held as parameters. KyAxisLink binds
 * one chosen DOF, KyAxisLinkN the whole row from DOF 0 upwards. Both fetch the core from the
 * parent when they attach and leave the binding itself to the core's DOF links. Readiness does not
 * look at that result, only at whether a physical configuration exists.
 */
#include "kinematics/objects/axis_link.h"

#include <cstddef>

#include "runtime/component/cm_class_patterns.h"

namespace {
namespace axis_link_detail {

// The parent's core and its DOF links; kHrElementNotBound for a core
// without them.
HRESULT ParentCore(IKinAxisLinkTarget* parent, RtSharedPtr<ITrafoCore>& core, ITrafoDofLinks*& links) {
    // links is a bare pointer obtained from the core, so the caller must keep core alive for as
    // long as it uses links.
    const HRESULT hr = parent->GetCore(&core);
    if (hr < 0) return hr;
    links = core ? core->GetDofLinks() : nullptr;
    return links != nullptr ? hr : kHrElementNotBound;
}

template <uint32_t N>
IComponentBase* CreateN() {
    KyAxisLinkN* object = NewComObject<KyAxisLinkN>(N);
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

}  // namespace axis_link_detail
}  // namespace

KyAxisLink::KyAxisLink() : CKinLinkElement(ClassIdFrom(kAxisLinkClass)) {
    CmOwnedTable fresh;
    RegisterOneBasedIndexParam(*fresh.table, kPidAxisLinkDofIndex, offsetof(AxisLinkParams, dofIndex));
    RegisterParam4(*fresh.table, kPidAxisLinkAxisNumber, offsetof(AxisLinkParams, axisNumber));
    SwapParameterTable(fresh.table);
}

HRESULT KyAxisLink::AttachLink() {
    if (ParentId() == 0) return kHrElementNotBound;
    // A parent id without a parent interface passes here with nothing bound, while KyAxisLinkN
    // refuses it.
    if (Parent() == nullptr) return S_OK_;
    RtSharedPtr<ITrafoCore> core;
    ITrafoDofLinks* links = nullptr;
    const HRESULT hr = axis_link_detail::ParentCore(Parent(), core, links);
    if (hr < 0) return hr;
    // The core checks the index against its DOFs.
    return links->LinkDofToAxisNumber(static_cast<uint32_t>(params_.dofIndex),
                                      static_cast<uint32_t>(params_.axisNumber), ServerContext());
}

HRESULT KyAxisLink::AcsToDofReadiness() { return PhysConfig() != nullptr ? S_OK_ : kHrElementNotBound; }

KyAxisLinkN::KyAxisLinkN(uint32_t n) : CKinLinkElement(ClassIdFrom(kAxisLinkNClassBase + n)), n_(n) {
    CmOwnedTable fresh;
    // Axis i sits on id kPidAxisLinkFirstAxis + i; the second bound stops the registration at
    // kAxisLinkMaxAxes entries.
    for (uint32_t i = 0; i < n_ && i < kAxisLinkMaxAxes; ++i)
        RegisterArrayParam4(*fresh.table, kPidAxisLinkFirstAxis + i, offsetof(AxisLinkNParams, axisNumbers), i);
    SwapParameterTable(fresh.table);
}

HRESULT KyAxisLinkN::AttachLink() {
    if (ParentId() == 0) return kHrElementNotBound;
    if (Parent() == nullptr) return kHrElementNotBound;
    RtSharedPtr<ITrafoCore> core;
    ITrafoDofLinks* links = nullptr;
    HRESULT hr = axis_link_detail::ParentCore(Parent(), core, links);
    if (hr < 0) return hr;
    // Checked before the first binding, so a three-axis link on a two-DOF core is refused with no
    // DOF changed.
    if (core->GetDofCount() != n_) return kHrElementNotBound;
    // DOFs bound before a failure keep their new axes.
    for (uint32_t i = 0; i < n_ && hr >= 0; ++i)
        hr = links->LinkDofToAxisNumber(i, static_cast<uint32_t>(params_.axisNumbers[i]), ServerContext());
    // The first failure ends the loop: if DOF 1 is refused, DOF 2 is not tried and the error of
    // DOF 1 is returned.
    return hr;
}

HRESULT KyAxisLinkN::AcsToDofReadiness() { return PhysConfig() != nullptr ? S_OK_ : kHrElementNotBound; }

IComponentBase* CreateAxisLink() { return CreateCmObject<KyAxisLink>(); }
IComponentBase* CreateAxisLink1D() { return axis_link_detail::CreateN<1>(); }
IComponentBase* CreateAxisLink2D() { return axis_link_detail::CreateN<2>(); }
IComponentBase* CreateAxisLink3D() { return axis_link_detail::CreateN<3>(); }
IComponentBase* CreateAxisLink4D() { return axis_link_detail::CreateN<4>(); }
IComponentBase* CreateAxisLink5D() { return axis_link_detail::CreateN<5>(); }
IComponentBase* CreateAxisLink6D() { return axis_link_detail::CreateN<6>(); }
