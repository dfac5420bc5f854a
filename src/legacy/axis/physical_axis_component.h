// PhysicalAxisLegacy_KCOM: the component through which an axis of the legacy
// NC driver takes part in the motion runtime. A shell on the motion-object
// base around the NC link and the PhysicalAxis core: it answers parameters,
// moves through the life cycle, runs the McInstance's cyclic calls on the
// core and hands it the commands of the collision-avoidance blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "axis/requests/axis_interfaces.h"
#include "legacy/axis/physical_axis.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/objects/client_list.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr Guid kClassIdPhysicalAxisLegacy = GuidFrom("05030031-0000-0000-F000-000000000064");
inline constexpr uint32_t kPidJoinedCaGroup = 0x5030010u;
inline constexpr uint32_t kPidStatusSnapshot = 0x50300B0u;
inline constexpr uint32_t kPidCoupleBothWays = 0x5030155u;
inline constexpr uint32_t kPidGearInInSync = 0x5030170u;

// Counts the live legacy axis objects in the module's driver registry (a
// member of each); the leak report at the module's stop reads it.
class PhysicalAxisInstanceCounter {
public:
    PhysicalAxisInstanceCounter();
    ~PhysicalAxisInstanceCounter();
    PhysicalAxisInstanceCounter(const PhysicalAxisInstanceCounter&) = delete;
    PhysicalAxisInstanceCounter& operator=(const PhysicalAxisInstanceCounter&) = delete;
    static int32_t Live();
};

class PhysicalAxisLegacyComponent final : public McObjectBase, public IMcCyclicObject {
public:
    PhysicalAxisLegacyComponent();
    ~PhysicalAxisLegacyComponent() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t time) override;
    HRESULT CyclicOutput(int64_t time) override;
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    PhysicalAxis& Core() { return *core_; }
    LegacyNcAxisLink& Link() { return *link_; }
    bool StandaloneBound() const { return standaloneBound_; }
    bool RegisteredCyclic() const { return registered_ != 0; }
    uint32_t ClientCount() { return clients_.Count(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    // The faces a group and the couplings ask of the axis; counted through it.
    class AuxFace final : public IAxisAux {
    public:
        explicit AuxFace(PhysicalAxisLegacyComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        int32_t GetAxisGroupPort(RtSharedPtr<AxisGroupPort>* port) override;

    private:
        PhysicalAxisLegacyComponent& owner_;
    };
    class AxisFace final : public IAxis {
    public:
        explicit AxisFace(PhysicalAxisLegacyComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override;
        int32_t GetAxisId(uint32_t* oid) override;

    private:
        PhysicalAxisLegacyComponent& owner_;
    };
    class NodeFace final : public IMcCouplingNodeProvider {
    public:
        explicit NodeFace(PhysicalAxisLegacyComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT GetCouplingNode(RtSharedPtr<CouplingNode>* node) override;

    private:
        PhysicalAxisLegacyComponent& owner_;
    };

    class ClientFace final : public IClientRegistration {
    public:
        explicit ClientFace(PhysicalAxisLegacyComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT AddClient(IComponentBase* client) override { return owner_.clients_.Add(client); }
        HRESULT RemoveClient(IComponentBase* client) override { return owner_.clients_.Remove(client); }

    private:
        PhysicalAxisLegacyComponent& owner_;
    };

    void ApplyPendingCoupling();

    bool standaloneBound_ = false;
    IComponentBase* ncTask_ = nullptr;
    RtSharedPtr<LegacyNcAxisLink> link_;
    RtSharedPtr<PhysicalAxis> core_;
    uint8_t registered_ = 0;
    // The coupling flag as written from the object server's thread (-1
    // none); the execution task applies it.
    std::atomic<int32_t> pendingCoupling_{-1};
    AxisFace axisFace_{*this};
    AuxFace auxFace_{*this};
    NodeFace nodeFace_{*this};
    ClientFace clientFace_{*this};
    ClientList clients_;
    PhysicalAxisInstanceCounter counter_;
};

// The class's creator: the object with reference count 0, or null.
IComponentBase* CreatePhysicalAxisLegacy();
