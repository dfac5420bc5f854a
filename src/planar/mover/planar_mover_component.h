// PlanarMover_KCOM: the component of one planar mover. A shell on the
// motion-object base around the mover's cyclic exchange: its identity, the
// queue each command type goes to, its parameters and the mapping of its
// records at SAFEOP to OP.
#pragma once

#include <cstdint>

#include "planar/mover/commands/mover_command_handler.h"
#include "planar/mover/mover_cyclic_interfaces.h"
#include "planar/mover/planar_mover_core.h"
#include "planar/mover/planar_mover_nc_axis.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "planar/common/command_views.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/services/spin_lock.h"

inline constexpr Guid kClassIdPlanarMover = GuidFrom("050300C6-0000-0000-F000-000000000064");

// What SAFEOP to OP leaves for tools: key 1 the object id, 2 the class id,
// 4 the name with its zero. Fixed room, no allocation.
class MoverParameterBlob {
public:
    static constexpr uint32_t kKeys = 4, kRoom = 256;
    HRESULT Set(uint32_t key, const void* data, uint32_t length);
    // Null when the key was never set.
    const uint8_t* Get(uint32_t key, uint32_t* length) const;
    void Clear();

private:
    struct Entry {
        uint32_t key = 0;
        uint32_t length = 0;
        uint8_t bytes[kRoom] = {};
    };
    Entry entries_[kKeys];
};

// x, y, c and the part id, written by the cycle, read by any task.
struct MoverPositionSnapshot {
    double x = 0.0;
    double y = 0.0;
    double c = 0.0;
    uint32_t partId = 0;
};

inline constexpr Guid kIidPlanarMoverAux1 = GuidFrom("A6E2BE53-03AA-4650-A26C-28EC8ED5CDB5");

// The mover's position for other objects: set position while Enabled, else
// the hardware's actual one.
class IPlanarMoverAux1 : public IComponentBase {
public:
    virtual MoverPositionSnapshot GetPositionSnapshot() = 0;

protected:
    ~IPlanarMoverAux1() = default;
};

class PlanarMoverComponent final : public McObjectBase,
                                   public IMcCyclicObject,
                                   public IPlanarMoverPart,
                                   public IPlanarMoverAux1 {
public:
    PlanarMoverComponent();
    ~PlanarMoverComponent() override;

    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    // Negative ids reach the exchange before the base's data-area access:
    // only the exchange can tell a write over a PLC pointer variable.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t flags) override;

    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** out, uint32_t flags) {
        return cyclic_.GetDataAreaPointer(area, offset, length, out, flags);
    }
    HRESULT GetMappedPointer(uint32_t pkyid, uint32_t* length, uint8_t** out) {
        return cyclic_.GetMappedPointer(pkyid, length, out);
    }
    HRESULT NextId(uint32_t* index, uint32_t* id) override;

    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t) override {
        handler_->ExecuteMoverCommand(result, request);
    }
    // The sequence commands are the sequence handler's; others pass it (or
    // are recorded while it records).
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t) override {
        sequences_->Execute(result, request);
    }

    HRESULT CyclicInput(int64_t) override { return S_OK_; }
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t time) override;
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    PlanarMoverCore* GetMoverCore() override { return &core_; }
    PlanarMoverNcAxis& NcAxis() { return ncAxis_; }
    MoverPositionSnapshot GetPositionSnapshot() override;

    MoverCyclicInterfaces& Cyclic() { return cyclic_; }
    PlanarMoverCore& Core() { return core_; }
    RecordedSequenceHandler& Sequences() { return *sequences_; }
    const MoverParameterBlob& Blob() const { return blob_; }
    bool Registered() const { return registered_ != 0; }
    uint32_t EnvironmentId() const { return environmentId_; }
    ITaskPexPort* LegacyNcAccess() const { return legacyNc_.Get(); }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    // Logs the commands that are final with an error when their drain ends.
    class RejectionListener final : public IMcCommandListener {
    public:
        explicit RejectionListener(LogPrefixAdapter& logger) : log(logger) {}
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 1; }
        HRESULT QueryInterface(const Guid&, void** out) override {
            if (out) *out = nullptr;
            return kHrNullObject;
        }
        void CommandExecuted(const McCommandRequest& request, int32_t result) override { log(request.command, result); }
        CommandRejectionLogger log;
    };
    // The environment found beside the mover, brought to OP; its model goes
    // to the core when its parts may move. None is no fault.
    HRESULT AttachEnvironment();
    // The execution task's legacy NC port, for the axis-style commands'
    // checks; a task without one leaves it empty.
    void TakeLegacyNcAccess();

    MoverCyclicInterfaces cyclic_;
    PlanarMoverCore core_;
    RtSharedPtr<MoverCommandHandler> handler_;
    RtSharedPtr<RecordedSequenceHandler> sequences_;
    MoverParameterBlob blob_;
    RejectionListener rejections_;
    PlanarMoverNcAxis ncAxis_;
    MoverPositionSnapshot snapshot_;
    RtSpinLock snapshotLock_{};
    uint32_t environmentId_ = 0;
    uint8_t registered_ = 0;
    ObjectRef<ITaskPexPort> legacyNc_;
};

IComponentBase* CreatePlanarMover();
