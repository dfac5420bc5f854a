// Stand-ins for the planar system's configuration objects: a processing
// unit, a part and a tile. Parts register with their processing unit and
// tiles with their part at PREOP to SAFEOP; each parent lists its children's
// ids as the parameters the environment reads. Every other id answers
// 0x98110703, so that the environment takes its defaults.
#pragma once

#include <cstdint>

#include "planar/common/client_registration_list.h"
#include "runtime/component/component_object.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/services/spin_lock.h"

inline constexpr Guid kClassIdProcessingUnitMock = GuidFrom("050300CF-0000-0000-F000-000000000064");
inline constexpr Guid kClassIdPartMock = GuidFrom("050300D0-0000-0000-F000-000000000064");
inline constexpr Guid kClassIdTileMock = GuidFrom("050300D1-0000-0000-F000-000000000064");

inline constexpr uint32_t kPidUnitPartCount = 0x03170011;
inline constexpr uint32_t kPidUnitPartIds = 0x03170012;
inline constexpr uint32_t kPidPartTileIds = 0x03178000;
inline constexpr uint32_t kPidPartTileCount = 0x03178002;
inline constexpr uint32_t kPidPartFixed = 0x03178003;
inline constexpr uint32_t kPidPartActiveIndex = 0x03178004;
inline constexpr uint32_t kPidPartPositions = 0x03178005;
inline constexpr uint32_t kPidTilePosition = 0x03176018;

// A child's registration with its parent's client list.
class MockParentLink {
public:
    explicit MockParentLink(KComObject& owner) : owner_(owner) {}
    ~MockParentLink() { Unregister(); }
    // 0, 0x9811070C (no parent) or 0x9811070E (no client registration).
    HRESULT Register();
    void Unregister();
    bool Registered() const { return registration_ != nullptr; }
    uint8_t disabled = 0;

private:
    KComObject& owner_;
    IClientRegistration* registration_ = nullptr;
};

// The processing unit and the part answer IClientRegistration.
class ParentMockBase : public KComObject, public IClientRegistration {
public:
    explicit ParentMockBase(const Guid& classId) : KComObject(classId) {}
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }
    // Ids served only for reading answer 0x98110703 to a write, also those
    // with bit 15 set (which the base would take as optional).
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;
    HRESULT AddClient(IComponentBase* client) override { return clients_.AddClient(client); }
    HRESULT RemoveClient(IComponentBase* client) override { return clients_.RemoveClient(client); }
    ClientRegistrationList& Clients() { return clients_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The child-id list: 4 bytes per id, refreshed when the count moved.
    HRESULT ReadChildIds(uint32_t* length, void* data);
    HRESULT ReadChildCount(uint32_t* length, void* data);
    virtual bool IsReadOnly(uint32_t pid) const = 0;

    ClientRegistrationList clients_;
    RtVector<uint32_t> childIds_;
};

class HovrelProcessingUnitMock final : public ParentMockBase {
public:
    HovrelProcessingUnitMock() : ParentMockBase(kClassIdProcessingUnitMock) {}

protected:
    bool IsReadOnly(uint32_t pid) const override { return pid == kPidUnitPartCount || pid == kPidUnitPartIds; }
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;
};

struct MockPartPosition {
    uint32_t coordinateSystemId;
    int32_t x;
    int32_t y;
};
static_assert(sizeof(MockPartPosition) == 12);

class HovrelPartMock final : public ParentMockBase {
public:
    HovrelPartMock() : ParentMockBase(kClassIdPartMock), link_(*this) {}
    const RtVector<MockPartPosition>& Positions() const { return positions_; }
    MockParentLink& Link() { return link_; }

protected:
    bool IsReadOnly(uint32_t pid) const override {
        return pid == kPidPartTileIds || pid == kPidPartTileCount || pid == kPidPartFixed;
    }
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

private:
    MockParentLink link_;
    RtVector<MockPartPosition> positions_;
    uint16_t activeIndex_ = 0;
    uint8_t fixed_ = 0;
};

class QHS9071Mock final : public KComObject {
public:
    QHS9071Mock() : KComObject(kClassIdTileMock), link_(*this) {}
    MockParentLink& Link() { return link_; }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

private:
    MockParentLink link_;
    int32_t position_[2] = {0, 0};
};

// The creators: the object with reference count 0, or null.
IComponentBase* CreateProcessingUnitMock();
IComponentBase* CreatePartMock();
IComponentBase* CreateTileMock();
