/*
 * Asks the instance for its served-object interface and requests OP through it, releasing the
 * queried reference afterwards whatever the result.
 */
#include "planar/common/instance_to_op.h"

#include "runtime/component/component_object.h"

HRESULT BringInstanceToOp(IMcInstance* instance, IObjectServer* server) {
    if (!instance) return kHrInterfaceMissing;
    void* face = nullptr;
    HRESULT hr = instance->QueryInterface(kIidServedObject, &face);
    // A query that succeeds without delivering a pointer also counts as a missing interface.
    if (Failed(hr) || !face) return Failed(hr) ? hr : kHrInterfaceMissing;
    auto* served = static_cast<IServedObject*>(face);
    hr = served->SetObjState(kObjStateOp, server, nullptr);
    served->Release();
    return hr == kHrBusy ? S_OK_ : hr;
}
