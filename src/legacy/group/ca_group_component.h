// GroupCAForQd5_KCOM: the collision-avoidance group of legacy NC axes on
// one rail. A motion object that validates its parameters, builds its
// group, rail host and registry at SAFEOP to OP, executes the group
// commands, publishes its status area and runs the domain passes each
// cycle in its McInstance's execution task.
#pragma once

#include <atomic>
#include <cstdint>

#include "legacy/group/ca_group.h"
#include "runtime/containers/rt_optional.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/client_list.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr Guid kClassIdGroupCaForQd5 = GuidFrom("0503003E-0000-0000-F000-000000000064");
inline constexpr uint32_t kCaStatusArea = 1;
inline constexpr uint32_t kCaAuxArea = 2;
inline constexpr uint32_t kCaAuxAreaBytes = 128;
inline constexpr uint32_t kCaClipFlag = 1;

// The group's core: parameters, rail host and group.
class CaGroupCore final : public ICaParameterOwner {
public:
    CaGroupCore(IObjectServer* const* server, CaGroupStatusArea* status, McLogger* logger);
    virtual ~CaGroupCore();
    CaGroupCore(const CaGroupCore&) = delete;
    CaGroupCore& operator=(const CaGroupCore&) = delete;

    // 0 when the axis was a member or joining and is removed, else 1.
    virtual int32_t RemoveAxisByOid(uint32_t oid);

    // Rebuilds rail host and group, then activates (validates) the
    // parameters; the group stays built when that fails.
    HRESULT Start(uint32_t objectId, const char* name);
    // Parameters inactive, group and registry torn down.
    void Shut();
    void CyclicOutput();

    bool IsGroupBuilt() override { return group_.Engaged(); }
    bool IsRailLocked() override;
    McLogger* ParameterLogger() override { return logger_; }
    const char* ParameterOwnerName() override { return name_; }
    uint32_t ParameterOwnerId() override { return objectId_; }

    CaGroupParameterHolder& Parameters() { return parameters_; }
    CaGroup* Group() { return group_.Engaged() ? &group_.Value() : nullptr; }
    CaRailHost* RailHost() { return railHost_.Engaged() ? &railHost_.Value() : nullptr; }

private:
    void TearDown();

    IObjectServer* const* server_;
    CaGroupStatusArea* status_;
    RtOptional<CaRailHost> railHost_;
    RtOptional<CaGroup> group_;
    CaGroupParameterHolder parameters_;
    McLogger* logger_;
    const char* name_ = "";
    uint32_t objectId_ = 0;
};

// GroupCAInstanceCounter: counts the live objects of the class in the
// module's driver registry (the leak report at unload reads it).
class GroupCaInstanceCounter {
public:
    GroupCaInstanceCounter();
    ~GroupCaInstanceCounter();
    GroupCaInstanceCounter(const GroupCaInstanceCounter&) = delete;
    GroupCaInstanceCounter& operator=(const GroupCaInstanceCounter&) = delete;
    static int32_t Live();
};

class CaGroupComponent final : public McObjectBase, public IMcCyclicObject, public IClientRegistration {
public:
    CaGroupComponent();
    ~CaGroupComponent() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t) override { return S_OK_; }
    HRESULT CyclicOutput(int64_t time) override;
    HRESULT CyclicPrepare(int64_t) override { return S_OK_; }
    uint32_t McInstanceOid() override { return InstanceOid(); }

    HRESULT AddClient(IComponentBase* client) override;
    HRESULT RemoveClient(IComponentBase* client) override;

    // Area 1 the status area, 2 the auxiliary area. Length 0 asks for the
    // size; flags bit 0 clips a range that runs past the end.
    HRESULT AccessDataArea(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out, uint32_t flags);

    CaGroupCore& Core() { return core_; }
    const CaGroupStatusArea& StatusArea() const { return status_; }
    bool RegisteredCyclic() const { return registered_ != 0; }
    uint32_t ClientCount() { return clients_.Count(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    GroupCaInstanceCounter counter_;
    ClientList clients_;
    alignas(8) CaGroupStatusArea status_{};
    alignas(8) uint8_t auxArea_[kCaAuxAreaBytes] = {};
    CaGroupCore core_;
    uint8_t registered_ = 0;
};

// The class's creator: the object with reference count 0, or null.
IComponentBase* CreateGroupCaForQd5();
