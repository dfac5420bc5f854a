// Axis links: they tell their parent's transformation core which NC axes
// drive its DOFs. KyAxisLink binds one axis to the DOF its index names;
// KyAxisLink1D to KyAxisLink6D bind N axes to DOF 1..N of a core of exactly
// N DOFs. Binding happens at PREOP to SAFEOP and again on every parameter
// write while bound; the core keeps the holders.
#pragma once

#include <cstdint>

#include "kinematics/objects/axis_link_base.h"

inline constexpr uint32_t kAxisLinkClass = 0x05010165;
// KyAxisLink1D .. KyAxisLink6D: kAxisLinkNClassBase + N.
inline constexpr uint32_t kAxisLinkNClassBase = 0x05010152;
inline constexpr uint32_t kPidAxisLinkDofIndex = 0x05010160;
inline constexpr uint32_t kPidAxisLinkAxisNumber = 0x05010161;
// The N-axis links: the axis number of DOF i + 1 at kPidAxisLinkFirstAxis + i.
inline constexpr uint32_t kPidAxisLinkFirstAxis = 0x05010160;
inline constexpr uint32_t kAxisLinkMaxAxes = 6;

struct AxisLinkParams {
    int32_t dofIndex;  // zero-based
    int32_t axisNumber;
};

class KyAxisLink final : public CKinLinkElement {
public:
    KyAxisLink();
    const AxisLinkParams& Params() const { return params_; }

    HRESULT AttachLink() override;
    // Ready while the configuration is held.
    HRESULT AcsToDofReadiness() override;

protected:
    void* ParamArea() override { return &params_; }

private:
    AxisLinkParams params_ = {0, 0};
};

struct AxisLinkNParams {
    int32_t axisNumbers[kAxisLinkMaxAxes];
};

class KyAxisLinkN final : public CKinLinkElement {
public:
    // n from 1 to 6.
    explicit KyAxisLinkN(uint32_t n);
    uint32_t AxisCount() const { return n_; }
    const AxisLinkNParams& Params() const { return params_; }

    HRESULT AttachLink() override;
    HRESULT AcsToDofReadiness() override;

protected:
    void* ParamArea() override { return &params_; }

private:
    uint32_t n_;
    AxisLinkNParams params_ = {};
};

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateAxisLink();
IComponentBase* CreateAxisLink1D();
IComponentBase* CreateAxisLink2D();
IComponentBase* CreateAxisLink3D();
IComponentBase* CreateAxisLink4D();
IComponentBase* CreateAxisLink5D();
IComponentBase* CreateAxisLink6D();
