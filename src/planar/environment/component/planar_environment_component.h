// PlanarEnvironment_KCOM: the component of one planar system. A shell on the
// motion-object base around the model, the data object (with the neighbour
// manager), the command handler and the recorded-sequence handler. It reads
// the layout from the configured objects at SAFEOP to OP, exchanges the
// drive words of movable parts every execution cycle and publishes a
// 16-byte status area.
#pragma once

#include <cstdint>

#include "planar/common/parameter_blob.h"
#include "planar/common/recorded_sequences.h"
#include "planar/environment/component/configuration_reading.h"
#include "planar/environment/component/environment_command_handler.h"
#include "planar/environment/component/environment_data.h"
#include "planar/environment/component/planar_environment_face.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr Guid kClassIdPlanarEnvironment = GuidFrom("050300CB-0000-0000-F000-000000000064");
inline constexpr Guid kIidPlanarEnvironmentAux1 = GuidFrom("20575D1B-4B03-4511-A75F-3D5F18542028");
inline constexpr Guid kIidPlanarEnvironmentAux2 = GuidFrom("573E2C0F-61BD-4520-9905-EA30C14D1279");
// Four bytes holding the object id of the processing unit; 0 stands for none.
inline constexpr uint32_t kParamProcessingUnit = 0x050300C0;
inline constexpr uint32_t kParamEnvironmentByte = 0x050301C0;
// List of 4-byte object ids, writable in the Init state. SetObjStatePS goes through it to pass on
// the context.
inline constexpr uint32_t kParamContextObjects = 0x05030238;
// List of 4-byte ids, writable in the Init state, that also feeds the neighbour manager's
// exclusion list.
inline constexpr uint32_t kParamExcludedMovers = 0x0503023A;
// The status word is read from each drive object and the control word below is written to it, both
// 2 bytes wide.
inline constexpr uint32_t kPidPartDriveStatus = 0x03178007;
inline constexpr uint32_t kPidPartDriveControl = 0x03178006;

// Part queries by part id, answered from the model at the time of the call. They return
// kHrNullObject when the model does not know the part.
class IPlanarEnvironmentAux1 : public IComponentBase {
public:
    virtual HRESULT GetPartState(uint32_t partId, uint16_t* state) = 0;
    virtual HRESULT GetPartForceDisable(uint32_t partId, uint8_t* flag) = 0;
    virtual HRESULT GetPartActivePositionIndex(uint32_t partId, int32_t* index) = 0;
    virtual HRESULT GetPartOrigin(uint32_t partId, double* x, double* y, uint64_t* reserved, uint32_t* frame) = 0;

protected:
    ~IPlanarEnvironmentAux1() = default;
};

// Neighbour queries by NUX address. The node state and the state word are set to 0 when no system
// is registered under the address.
class IPlanarEnvironmentAux2 : public IComponentBase {
public:
    virtual HRESULT GetNeighborNodeState(const NuxAddress& address, uint16_t* state) = 0;
    virtual HRESULT GetNeighborStateWord(const NuxAddress& address, uint16_t* word) = 0;
    virtual HRESULT IsNeighborSystemReady(const NuxAddress& address, uint8_t* ready) = 0;

protected:
    ~IPlanarEnvironmentAux2() = default;
};

// Published as raw bytes, so the field order is the layout readers see: environmentId at offset 0,
// groupId at 4, statorCount at 8 and boundaryCount at 12. Moving a field changes what they read
// without any compile error.
struct EnvironmentStatusArea {
    uint32_t environmentId = 0;
    uint32_t groupId = 0;
    uint32_t statorCount = 0;
    uint32_t boundaryCount = 0;
};
// Catches a field added or resized, which would also change kAreaSize and with it the range that
// the data area accessors accept.
static_assert(sizeof(EnvironmentStatusArea) == 16);

// One object with several interface faces on a common base. Adding a face also needs a branch in
// QueryClassInterface, or clients cannot obtain it.
class PlanarEnvironmentComponent final : public McObjectBase,
                                         public IMcCyclicObject,
                                         public IPlanarEnvironment,
                                         public IPlanarEnvironmentAux1,
                                         public IPlanarEnvironmentAux2 {
public:
    PlanarEnvironmentComponent();
    ~PlanarEnvironmentComponent() override;

    // The base and the interfaces each declare these three methods. Overriding them here gives
    // every face the same reference count and the same interface lookup.
    uint32_t AddRef() override { return KComObject::AddRef(); }
    uint32_t Release() override { return KComObject::Release(); }
    HRESULT QueryInterface(const Guid& iid, void** out) override { return KComObject::QueryInterface(iid, out); }

    HRESULT GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out, uint32_t flags);
    HRESULT NextId(uint32_t* index, uint32_t* id) override;

    uint32_t GetCommandQueue(uint32_t commandType) override;
    void ExecuteCommandMet(int32_t* result, const McCommandRequest& request, int64_t time) override;
    void ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t time) override;

    HRESULT CyclicInput(int64_t time) override;
    HRESULT CyclicCommands(int64_t time) override;
    HRESULT CyclicUpdate(int64_t time) override;
    HRESULT CyclicOutput(int64_t time) override;
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    // Both getters return shared pointers, so a caller can keep the model or the data object
    // beyond the component's own reference.
    RtSharedPtr<PlanarEnvironmentModel> GetEnvironmentModel() override { return model_; }
    RtSharedPtr<PlanarEnvironmentData> GetEnvironmentData() override { return data_; }
    const PlanarParameterBlob& Blob() const { return blob_; }
    // Becomes 0 again in SetObjStateOS, and so also after a failed SetObjStateSO.
    uint8_t HasMovableParts() override { return config_.movableParts; }

    HRESULT GetPartState(uint32_t partId, uint16_t* state) override;
    HRESULT GetPartForceDisable(uint32_t partId, uint8_t* flag) override;
    HRESULT GetPartActivePositionIndex(uint32_t partId, int32_t* index) override;
    HRESULT GetPartOrigin(uint32_t partId, double* x, double* y, uint64_t* reserved, uint32_t* frame) override;
    HRESULT GetNeighborNodeState(const NuxAddress& address, uint16_t* state) override;
    HRESULT GetNeighborStateWord(const NuxAddress& address, uint16_t* word) override;
    HRESULT IsNeighborSystemReady(const NuxAddress& address, uint8_t* ready) override;

    // The configuration read into the model again (also the command
    // handler's refresh).
    // The three steps of SAFEOP to OP after the registration.
    HRESULT ConnectProcessingUnit();
    // Passes a null unit object to the reading step if ConnectProcessingUnit has not created the
    // proxy, so it belongs after that call.
    HRESULT ReadProcessingUnit();
    // Sets the link service before the configuration is connected, because a neighbour system
    // receives it at construction.
    HRESULT ConnectParts();

    const EnvironmentStatusArea& Status() const { return status_; }
    // Valid for the component's whole life, as the constructor creates the handler and only the
    // destructor resets it.
    EnvironmentCommandHandler& Handler() { return *handler_; }
    const RtVector<RtSharedPtr<PartReader>>& Readers() const { return config_.readers; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    // Shared by the two id-list parameters. The list is one of the data object's, so other users
    // of that object see the change at once.
    HRESULT WriteIdList(RtVector<uint32_t>& list, uint32_t length, const void* data);
    template <class... A>
    void Error(const char* format, A... args) {
        Logger().Log(kLogTypeError, format, args...);
    }

    // Data area accessors hand out pointers into this member, so it has to stay in place as long
    // as the component lives.
    EnvironmentStatusArea status_;
    uint32_t processingUnitId_ = 0;
    RtSharedPtr<ProcessingUnitProxy> unit_;
    // Members are initialised in declaration order. The data object's initialiser uses the model,
    // so model_ has to stay declared before data_.
    RtSharedPtr<PlanarEnvironmentModel> model_;
    RtSharedPtr<PlanarEnvironmentData> data_;
    // Its callbacks point back to this component without owning it, so it must not be run after
    // the component is gone.
    RtSharedPtr<EnvironmentCommandHandler> handler_;
    RtSharedPtr<RecordedSequenceHandler> sequences_;
    // Handed to ReadProcessingUnit and ConnectParts; CyclicInput walks its readers every cycle.
    EnvironmentConfiguration config_;
    // Held only as the value of parameter 0x050301C0; nothing else in the component acts on it.
    uint8_t byte1C0_ = 0;
    // 1 while the object is on the instance's cyclic list, so that it is unregistered only if it
    // was registered.
    uint8_t registered_ = 0;
    // Stored by SetObjStateSO from the object id, name and class id, once the registration has
    // succeeded.
    PlanarParameterBlob blob_;
};

IComponentBase* CreatePlanarEnvironment();
