// The actuator-to-DOF coupling objects: each names how actuator coordinates
// of its parent node drive one of the node's DOFs and, from PREOP to SAFEOP
// until SAFEOP to PREOP, registers that with the physical configuration.
// The six kinds with a mapping model (spiral, drum, hydraulic, crank, ratio,
// projection) become couplings of the configuration; the linear kind sets a
// coefficient; the stub registers nothing.
#pragma once

#include <cstdint>

#include "kinematics/graph/acs_dof_params.h"
#include "kinematics/objects/axis_link_base.h"

inline constexpr uint32_t kAcsDofStubClass = 0x05010166;
inline constexpr uint32_t kAcsDofLinearClass = 0x05010167;
inline constexpr uint32_t kAcsDofSpiralClass = 0x05010168;
inline constexpr uint32_t kAcsDofDrumClass = 0x05010169;
inline constexpr uint32_t kAcsDofHydraulicClass = 0x05010170;
inline constexpr uint32_t kAcsDofCrankClass = 0x05010173;
inline constexpr uint32_t kAcsDofRatioClass = 0x0501016A;
inline constexpr uint32_t kAcsDofProjectClass = 0x0501016B;

inline constexpr uint32_t kPidCouplingAcsIndexA = 0x05010160;
inline constexpr uint32_t kPidCouplingAcsIndexB = 0x05010161;
inline constexpr uint32_t kPidCouplingDofIndex = 0x05010170;
// Scales and model parameters from here on, per kind.
inline constexpr uint32_t kPidCouplingValues = 0x05010180;

// A coupling with a mapping model. Its parameter set is what it registers;
// an online write reaches the model at once and a set the model refuses is
// refused as a whole (0x98118F87), leaving the object's and the model's
// parameters as they were.
class KyAcsToDofModelCoupling final : public CKinLinkElement {
public:
    // One of the six model kinds.
    explicit KyAcsToDofModelCoupling(int32_t kind);
    const CAcsDofParams& Params() const { return params_; }
    uint32_t CouplingId() const { return couplingId_; }

    // Registers the set; a set the model refuses removes the coupling again.
    HRESULT AttachLink() override;
    HRESULT DetachLink() override;
    // Ready once a coupling id was handed out.
    HRESULT AcsToDofReadiness() override;

protected:
    void* ParamArea() override { return &params_; }
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;

private:
    CAcsDofParams params_;
    uint32_t couplingId_ = 0;
};

// The linear coupling: scale A is the coefficient of (ACS A, DOF).
class KyAcsToDofLinear final : public CKinLinkElement {
public:
    KyAcsToDofLinear();
    const CAcsDofParams& Params() const { return params_; }

    HRESULT AttachLink() override;
    HRESULT AcsToDofReadiness() override;

protected:
    void* ParamArea() override { return &params_; }

private:
    CAcsDofParams params_;
};

struct AcsDofStubParams {
    int32_t dofIndex;  // zero-based
    double value;      // stored and reported only
};

// A placeholder DOF without actuator.
class KyAcsToDofStub final : public CKinLinkElement {
public:
    KyAcsToDofStub();
    const AcsDofStubParams& Params() const { return params_; }

    HRESULT AttachLink() override;
    HRESULT AcsToDofReadiness() override;

protected:
    void* ParamArea() override { return &params_; }

private:
    AcsDofStubParams params_ = {0, 0.0};
};

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateAcsToDofStub();
IComponentBase* CreateAcsToDofLinear();
IComponentBase* CreateAcsToDofSpiral();
IComponentBase* CreateAcsToDofDrum();
IComponentBase* CreateAcsToDofHydraulic();
IComponentBase* CreateAcsToDofCrank();
IComponentBase* CreateAcsToDofRatio();
IComponentBase* CreateAcsToDofProject();
