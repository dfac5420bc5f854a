// The mover's NC-axis face: a frequency-response measurement of one of its
// coordinates as tools and the legacy NC address an axis (start and stop,
// signal conversion, the axis parameters they read). Reference counting and
// every other interface go to the mover.
#pragma once

#include <cstdint>

#include "planar/mover/hardware_mover_interface.h"
#include "runtime/interfaces/legacy_nc_interfaces.h"

inline constexpr Guid kIidNcAxisAux3 = GuidFrom("05000003-0000-0000-E000-000000000064");
inline constexpr Guid kIidNcAxisAux4 = GuidFrom("05000004-0000-0000-E000-000000000064");
inline constexpr Guid kIidPlanarMoverAux2 = GuidFrom("E2BC86FF-8622-42FA-B79E-316509E3B164");

class INcAxisAux3 : public IComponentBase {
public:
    virtual HRESULT ConvertToRaw(uint32_t type, uint32_t count, uint32_t valuesLength, uint32_t rawLength,
                                 const double* values, void* raw) = 0;  // 3
    virtual HRESULT ConvertFromRaw(uint32_t type, uint32_t count, uint32_t rawLength, uint32_t valuesLength,
                                   const void* raw, double* values) = 0;  // 4

protected:
    ~INcAxisAux3() = default;
};

class INcAxisAux4 : public IComponentBase {
public:
    virtual HRESULT QuerySignal(uint8_t allowed, uint32_t signal) = 0;  // 3
    virtual HRESULT GetSignalCount(uint32_t* count) = 0;                // 4

protected:
    ~INcAxisAux4() = default;
};

class IPlanarMoverAux2 : public IComponentBase {
public:
    virtual HRESULT StartBodePlot(uint32_t requester, uint32_t coordinate, double value) = 0;  // 3
    virtual HRESULT StopBodePlot(uint32_t requester) = 0;                                     // 4

protected:
    ~IPlanarMoverAux2() = default;
};

class PlanarMoverCore;

class PlanarMoverNcAxis final : public INcAxisControl, public INcAxisAux3, public INcAxisAux4, public IPlanarMoverAux2 {
public:
    PlanarMoverNcAxis(IComponentBase& mover, PlanarMoverCore& core, RtSharedPtr<HardwareMoverInterface> hardware)
        : mover_(mover), core_(core), hardware_(static_cast<RtSharedPtr<HardwareMoverInterface>&&>(hardware)) {}

    uint32_t AddRef() override { return mover_.AddRef(); }
    uint32_t Release() override { return mover_.Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    // The face's own ids (INcAxisControl, Aux3, Aux4, the mover's Aux2), null for others.
    void* Face(const Guid& iid);

    HRESULT ResetAxis() override { return E_NOTIMPL_; }
    HRESULT RaiseAxisError(uint32_t code) override;
    HRESULT ConvertToRaw(uint32_t type, uint32_t count, uint32_t valuesLength, uint32_t rawLength,
                         const double* values, void* raw) override;
    HRESULT ConvertFromRaw(uint32_t type, uint32_t count, uint32_t rawLength, uint32_t valuesLength, const void* raw,
                           double* values) override;
    HRESULT QuerySignal(uint8_t allowed, uint32_t signal) override;
    HRESULT GetSignalCount(uint32_t* count) override;
    HRESULT StartBodePlot(uint32_t requester, uint32_t coordinate, double value) override;
    HRESULT StopBodePlot(uint32_t requester) override;

    // The axis parameters tools read; 0x98110703 for any other id.
    HRESULT GetParameter(uint32_t pid, uint32_t* length, void* data);

private:
    IComponentBase& mover_;
    PlanarMoverCore& core_;
    RtSharedPtr<HardwareMoverInterface> hardware_;
    int64_t events_ = 0;
    uint32_t requester_ = 0;
    uint32_t channels_[2] = {0, 0};
};
