// PlanarGroup_KCOM: the component of a planar group. A shell on the
// motion-object base around the group core, its command executor and the
// recorded-sequence handler; it publishes the 12-byte status area and binds
// the environment beside it at SAFEOP to OP.
#pragma once

#include <cstdint>

#include "planar/common/parameter_blob.h"
#include "planar/common/recorded_sequences.h"
#include "planar/group/group_core.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr Guid kClassIdPlanarGroup = GuidFrom("050300C9-0000-0000-F000-000000000064");
// Chosen here: the group's face towards environments, tracks and movers.
inline constexpr Guid kIidPlanarGroup = GuidFrom("3F6A52C1-8D0E-4B7A-9C45-E21D07B8A963");
inline constexpr uint32_t kParamGroupMemberCount = 0x050300C9;
inline constexpr uint32_t kParamGroupState = 0x050300B6;

class IPlanarGroup : public IComponentBase {
public:
    virtual HRESULT GetGroupCore(RtSharedPtr<PlanarGroupCore>* core) = 0;  // 3

protected:
    ~IPlanarGroup() = default;
};

// The group's core by the group's object id; 0x98118148 when none.
int32_t FindGroupByOid(IObjectServer* server, uint32_t oid, RtSharedPtr<PlanarGroupCore>& out);

struct PlanarGroupStatusArea {
    uint32_t groupId = 0;
    uint32_t memberCount = 0;
    uint16_t state = kPlanarDisabled;
    uint16_t reserved = 0;
};
static_assert(sizeof(PlanarGroupStatusArea) == 12);

class PlanarGroupComponent final : public McObjectBase, public IMcCyclicObject, public IPlanarGroup {
public:
    PlanarGroupComponent();
    ~PlanarGroupComponent() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out, uint32_t flags);
    HRESULT NextId(uint32_t* index, uint32_t* id) override;

    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t time) override;
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    HRESULT GetGroupCore(RtSharedPtr<PlanarGroupCore>* core) override;

    const PlanarGroupStatusArea& Status() const { return status_; }
    const PlanarParameterBlob& Blob() const { return blob_; }
    bool Registered() const { return registered_ != 0; }
    const RtSharedPtr<PlanarGroupCore>& Core() const { return core_; }
    uint32_t EnvironmentId() const { return environmentId_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    HRESULT BindEnvironment();

    PlanarGroupStatusArea status_;
    RtSharedPtr<PlanarGroupCore> core_;
    RtSharedPtr<GroupCommandExecutor> executor_;
    RtSharedPtr<RecordedSequenceHandler> sequences_;
    uint32_t environmentId_ = 0;
    uint8_t registered_ = 0;
    PlanarParameterBlob blob_;
};

IComponentBase* CreatePlanarGroup();
