// How an object of the coordinated-motion layer comes to its physical
// configuration: the one configured in the system (found by category), or,
// when none is, a private one it makes and walks along with its own states.
#pragma once

#include <cstdint>

#include "kinematics/graph/physical_configuration.h"
#include "runtime/component/component_interfaces.h"

inline constexpr HRESULT kHrConfigAmbiguous = Hr(0x9811815Eu);
inline constexpr uint32_t kPrivateConfigOid = kPrivateConfigurationOid;

// The one object of category 0x05010002 as IPhysConfigA (counted), null
// when there is none. No server 0x98118F7B; two or more 0x9811815E. A
// server without a category index holds none that could be found.
HRESULT FindPhysicalConfiguration(IObjectServer* server, IPhysConfigA** out);

class CPhysConfigBinding {
public:
    CPhysConfigBinding() = default;
    ~CPhysConfigBinding();
    CPhysConfigBinding(const CPhysConfigBinding&) = delete;
    CPhysConfigBinding& operator=(const CPhysConfigBinding&) = delete;

    // Find, else make a private configuration (object id 0xFFFFFFFF) and
    // take it to PREOP with the server. A private one already held is used
    // again. On failure nothing is held but a private one held before.
    HRESULT Acquire(IObjectServer* server);
    // Makes the private configuration; a failure leaves none.
    HRESULT CreatePrivate(IObjectServer* server);

    IPhysConfigA* Config() const { return config_; }
    IServedObject* PrivateConfig() const { return private_; }
    // Moves a private configuration one step to `state`; 0 without one.
    HRESULT StepPrivate(uint32_t state, IObjectServer* server);
    // Lets go of the configuration reference; a private one stays made.
    void ReleaseConfig();
    // A private configuration to INIT and let go; its result (0 without).
    HRESULT ReleasePrivate();

private:
    IPhysConfigA* config_ = nullptr;
    IServedObject* private_ = nullptr;
};
