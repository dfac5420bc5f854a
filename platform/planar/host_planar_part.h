// The host's planar part: a configuration part as a planar environment
// reads it (positions with the size probe, active index, fixed flag, its
// tiles' ids), registered with its parent processing unit from SAFEOP on
// and taking its tiles' registrations, and the part's drive words over a
// simulated CiA 402 drive.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "host/host_identity.h"
#include "planar/simulated_cia402_drive.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

inline constexpr Guid kClassIdHostPlanarPart = GuidFrom("05FF0600-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostPlanarPart = "Kvhost::HostPlanarPart";

// The part table the environment reads (also init parameters, but for the
// tile ids, which are the registered tiles').
inline constexpr uint32_t kPidHostPartTileIds = 0x03178000;
inline constexpr uint32_t kPidHostPartTileCount = 0x03178002;
inline constexpr uint32_t kPidHostPartFixed = 0x03178003;        // u8
inline constexpr uint32_t kPidHostPartActiveIndex = 0x03178004;  // u16
inline constexpr uint32_t kPidHostPartPositions = 0x03178005;    // 12 bytes each {u32 system, i32 x, i32 y}
inline constexpr uint32_t kPidHostPartControlWord = 0x03178006;  // u16, written by the environment
inline constexpr uint32_t kPidHostPartStatusWord = 0x03178007;   // u16, one drive cycle per read
// The host's own: cycles the drive takes per step (u32, 2 when not given),
// and the fault switch (bool; also written at run time).
inline constexpr uint32_t kPidHostPartDriveDelay = 0x05FF0080;
inline constexpr uint32_t kPidHostPartDriveFault = 0x05FF0081;
inline constexpr uint32_t kHostPlanarPartMaxPositions = 4096;
// A transfer area's target: the Nux address (8 bytes) of the system it
// leads to; a part without it is no transfer area.
inline constexpr uint32_t kPidHostPartTarget = 0x03178008;

class HostPlanarPart final : public HostServedObject<kClassIdHostPlanarPart>, public IClientRegistration {
public:
    HostPlanarPart() = default;
    ~HostPlanarPart();
    HostPlanarPart(const HostPlanarPart&) = delete;
    HostPlanarPart& operator=(const HostPlanarPart&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    // The tiles.
    HRESULT AddClient(IComponentBase* client) override;
    HRESULT RemoveClient(IComponentBase* client) override;

    // For tests: the drive's state, the reads of the status word and the
    // writes of the control word.
    SimulatedCia402Drive::State DriveState();
    uint64_t StatusReads();
    uint64_t ControlWrites();

private:
    HRESULT Configure(const InitParameterList* list);
    HRESULT Write(uint32_t pid, uint32_t length, const void* data, bool init);
    HRESULT RegisterWithParent();
    void UnregisterFromParent();

    IObjectServer* server_ = nullptr;
    IClientRegistration* registration_ = nullptr;

    std::mutex lock_;  // everything below
    std::vector<uint8_t> positions_;
    bool hasPositions_ = false;
    uint16_t activeIndex_ = 0;
    uint8_t fixed_ = 0;
    bool hasTarget_ = false;
    uint8_t target_[8] = {};
    std::vector<IComponentBase*> tiles_;
    SimulatedCia402Drive drive_{2};
    uint64_t statusReads_ = 0;
    uint64_t controlWrites_ = 0;
};

class HostPlanarPartClassFactory final : public HostClassFactory<HostPlanarPart> {
public:
    HostPlanarPartClassFactory() : HostClassFactory(kClassIdHostPlanarPart, kClassNameHostPlanarPart) {}
};
