// The host's planar processing unit: the parent its parts and transfer
// areas register with (a HostPlanarPart that has a target Nux address is a
// transfer area), listing their ids as the environment reads them. Every
// other id answers 0x98110703, so that the environment takes its defaults.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/host_identity.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

inline constexpr Guid kClassIdHostProcessingUnit = GuidFrom("05FF0604-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostProcessingUnit = "Kvhost::HostProcessingUnit";

inline constexpr uint32_t kPidHostUnitPartCount = 0x03170011;
inline constexpr uint32_t kPidHostUnitPartIds = 0x03170012;
inline constexpr uint32_t kPidHostUnitAreaCount = 0x03170021;
inline constexpr uint32_t kPidHostUnitAreaIds = 0x03170022;

class HostProcessingUnit final : public HostServedObject<kClassIdHostProcessingUnit>, public IClientRegistration {
public:
    HostProcessingUnit() = default;
    ~HostProcessingUnit();
    HostProcessingUnit(const HostProcessingUnit&) = delete;
    HostProcessingUnit& operator=(const HostProcessingUnit&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return Hr(0x98110703u); }

    HRESULT AddClient(IComponentBase* client) override;
    HRESULT RemoveClient(IComponentBase* client) override;

private:
    // The registered children's ids in registration order: the transfer
    // areas, or the parts.
    std::vector<uint32_t> Ids(bool areas);

    IObjectServer* server_ = nullptr;
    std::mutex lock_;
    std::vector<IServedObject*> children_;
};

class HostProcessingUnitClassFactory final : public HostClassFactory<HostProcessingUnit> {
public:
    HostProcessingUnitClassFactory() : HostClassFactory(kClassIdHostProcessingUnit, kClassNameHostProcessingUnit) {}
};
