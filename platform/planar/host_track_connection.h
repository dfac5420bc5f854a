// The host's track connection: stands in for the neighbour side of a
// hand-over. Its pose and tangent are init parameters; the in-connection
// data (what the neighbour's cyclic exchange would deliver) and the out
// side's readiness are written by tests or at run time. The planar side
// reaches it through ITrackConnectionSource and leaves its holder here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "host/host_identity.h"
#include "planar/common/track_connection_source.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/module_interfaces.h"

inline constexpr Guid kClassIdHostTrackConnection = GuidFrom("05FF0601-0000-0000-E000-000000000064");
inline constexpr const char* kClassNameHostTrackConnection = "Kvhost::HostTrackConnection";

inline constexpr uint32_t kPidHostConnectionPose = 0x05FF0090;      // 3 f64: x, y, c (degrees)
inline constexpr uint32_t kPidHostConnectionTangent = 0x05FF0091;   // 3 f64: x, y, c (degrees)
inline constexpr uint32_t kPidHostConnectionTrack = 0x05FF0092;     // u32: the neighbour's track
inline constexpr uint32_t kPidHostConnectionInData = 0x05FF0093;    // 16 bytes, also at run time
inline constexpr uint32_t kPidHostConnectionOutReady = 0x05FF0094;  // u8, also at run time
// The host's own face: the object itself, for host objects beside it.
inline constexpr Guid kIidHostTrackConnection = GuidFrom("05FF0601-0001-0000-E000-000000000064");

// A saved message as the connection received it.
struct HostSavedMessage {
    uint64_t value;
    uint16_t type;
    uint32_t sendingMover;
    uint32_t sequence;
};

class HostTrackConnection final : public HostServedObject<kClassIdHostTrackConnection>,
                                  public ITrackConnectionSource,
                                  public ISavedMessageSink {
public:
    HostTrackConnection() = default;
    ~HostTrackConnection();
    HostTrackConnection(const HostTrackConnection&) = delete;
    HostTrackConnection& operator=(const HostTrackConnection&) = delete;

    uint32_t AddRef() override { return AddRefObject(); }
    uint32_t Release() override { return ReleaseObject(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override;

    HRESULT SetObjState(uint32_t target, IObjectServer* server, const InitParameterList* list) override;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    HRESULT GetConfiguredPose(double* values) override;
    HRESULT ReadInConnectionData(uint8_t* data) override;
    uint8_t IsOutConnectionReady() override { return outReady_.load(); }
    HRESULT SetHolder(IComponentBase* holder) override;
    IComponentBase* GetHolder() override;

    // Kept in order, and handed to the listener (called outside the lock).
    HRESULT TakeSavedMessage(const uint8_t* record, uint32_t length) override;
    std::vector<HostSavedMessage> SavedMessages();
    void SetMessageListener(std::function<void(const HostSavedMessage&)> listener);
    void WriteInData(const uint8_t (&data)[16]);

private:
    HRESULT Write(uint32_t pid, uint32_t length, const void* data, bool init);
    void DropHolder();

    IObjectServer* server_ = nullptr;
    double pose_[6] = {0, 0, 0, 1, 0, 0};
    uint32_t track_ = 0;
    std::atomic<uint8_t> outReady_{0};
    std::mutex lock_;  // the in data and the holder
    uint8_t inData_[16] = {};
    IComponentBase* holder_ = nullptr;
    std::vector<HostSavedMessage> messages_;
    std::function<void(const HostSavedMessage&)> listener_;
};

class HostTrackConnectionClassFactory final : public HostClassFactory<HostTrackConnection> {
public:
    HostTrackConnectionClassFactory()
        : HostClassFactory(kClassIdHostTrackConnection, kClassNameHostTrackConnection) {}
};
