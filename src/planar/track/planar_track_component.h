// PlanarTrack_KCOM: the component of a planar track. A shell on the
// motion-object base around the track object with its state node, the
// geometry configuration, the command executor and the recorded-sequence
// handler; it publishes the 20-byte status area and builds the configured
// geometry at SAFEOP to OP.
#pragma once

#include <cstdint>

#include "planar/common/client_registration_list.h"
#include "planar/common/parameter_blob.h"
#include "planar/common/planar_state_link.h"
#include "planar/common/planar_state_node.h"
#include "planar/common/recorded_sequences.h"
#include "planar/track/track_geometry_config.h"
#include "planar/track/track_object.h"
#include "runtime/objects/mc_cyclic_lists.h"
#include "runtime/objects/mc_object_base.h"

// Given to the base in the constructor and stored again with the object's id and name when
// SetObjStateSO fills blob_.
inline constexpr Guid kClassIdPlanarTrack = GuidFrom("050300C8-0000-0000-F000-000000000064");
// Chosen here: the track's faces towards other tracks and the planners.
inline constexpr Guid kIidPlanarTrack = GuidFrom("7C2E9A41-5B13-4F6D-8E02-A94D3B61C7F5");
// Answers positions in both directions: from a place along the track to a pose, and from a point
// to the nearest place along the track.
inline constexpr Guid kIidPlanarTrackAux = GuidFrom("D41B7E08-2A96-4C53-B1F7-3E85C0A92D64");

// The way from one track to another. FindTrackByOid uses it to fetch the shared track object, and
// the geometry's resolveConfig callback uses it to reach the other track's configuration.
class IPlanarTrack : public IComponentBase {
public:
    // Gives shared ownership, so the result may be kept after this interface has been released.
    virtual HRESULT GetTrackCore(RtSharedPtr<TrackObject>* core) = 0;    // 3
    // A borrowed pointer to a member of the component: it adds no reference and must not be kept
    // beyond the component's life.
    virtual TrackGeometryConfig* GetGeometryConfig() = 0;                // 4

protected:
    ~IPlanarTrack() = default;
};

// The track's core by the track's object id; 0x98118148 when none. With a
// name buffer the track's name is read into it first (empty when it has none).
int32_t FindTrackByOid(IObjectServer* server, uint32_t oid, char* name, uint32_t nameSize,
                       RtSharedPtr<TrackObject>& out);

// Both queries depend on the node state: unless the track is enabled they return 0x98110712 and
// leave the outputs as they were.
class IPlanarTrackAux : public IComponentBase {
public:
    virtual HRESULT GetPoseAtPosition(double position, double* x, double* y, double* c, uint32_t* partId) = 0;  // 3
    virtual HRESULT GetNearestPosition(double x, double y, uint32_t refSys, double* position) = 0;              // 4

protected:
    ~IPlanarTrackAux() = default;
};

// Exposed as raw bytes, so the field order is part of the interface: offsets are 0, 4, 8, 10, 12
// and 16. The two 16-bit fields together fill one 4-byte slot, which keeps the following counters
// aligned without padding.
struct PlanarTrackStatusArea {
    // Written once at the change from init to pre-operational; the other fields are refreshed by
    // each CyclicUpdate.
    uint32_t trackId = 0;
    uint32_t groupId = 0;
    uint16_t state = kPlanarDisabled;
    // Tools read it before the first cycle.
    uint16_t mode = kTrackStanding;
    uint32_t registeredMovers = 0;
    uint32_t movingMovers = 0;
};
// Checks the total only: swapping two fields of equal size would still compile but move their
// offsets for readers.
static_assert(sizeof(PlanarTrackStatusArea) == 20);

// One object behind several interface bases, all sharing a single reference count. Commands,
// parameters and state changes arrive through the McObjectBase overrides, cyclic calls through
// IMcCyclicObject.
class PlanarTrackComponent final : public McObjectBase,
                                   public IMcCyclicObject,
                                   public IPlanarTrack,
                                   public IPlanarTrackAux,
                                   public IClientRegistration {
public:
    PlanarTrackComponent();
    ~PlanarTrackComponent() override;

    // Several bases declare these three methods; a single override here settles them all on the
    // count and the interface lookup of KComObject.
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
    HRESULT CyclicUpdate(int64_t time) override;
    HRESULT CyclicOutput(int64_t) override { return S_OK_; }
    HRESULT CyclicPrepare(int64_t time) override;
    uint32_t McInstanceOid() override { return InstanceOid(); }

    HRESULT GetTrackCore(RtSharedPtr<TrackObject>* core) override;
    TrackGeometryConfig* GetGeometryConfig() override { return &geometry_; }
    HRESULT GetPoseAtPosition(double position, double* x, double* y, double* c, uint32_t* partId) override;
    HRESULT GetNearestPosition(double x, double y, uint32_t refSys, double* position) override;
    HRESULT AddClient(IComponentBase* client) override { return clients_.AddClient(client); }
    HRESULT RemoveClient(IComponentBase* client) override { return clients_.RemoveClient(client); }
    ClientRegistrationList& Clients() { return clients_; }

    const PlanarTrackStatusArea& Status() const { return status_; }
    PlanarStateNode& Node() { return node_; }
    // A reference to the member itself: copy the pointer to keep the track beyond the component's
    // life.
    const RtSharedPtr<TrackObject>& Track() const { return track_; }
    const PlanarParameterBlob& Blob() const { return blob_; }
    bool Registered() const { return registered_ != 0; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length, uint8_t** pointer) override;
    HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;

private:
    // Parameters over Pex: the group is the parameter id.
    class PexFace final : public IPexReadWrite {
    public:
        // Keeps a plain reference, which is enough because the face is a member of its owner.
        // Forwarding the count means that a client holding only this interface still keeps the
        // whole component alive.
        explicit PexFace(PlanarTrackComponent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                uint32_t readLength, uint32_t writeLength, const void* writeData,
                                uint32_t context) override;

    private:
        PlanarTrackComponent& owner_;
    };

    // Returns 0 on success, also when there is no environment and therefore no part; it may then
    // clear partId_.
    int32_t ResolvePart();
    int32_t LookupTrack(uint32_t oid, IPlanarTrack*& out);
    int32_t ResolveConnectionObject(uint32_t oid, RtSharedPtr<TrackConnection>& out);
    int32_t ResolveGroup(uint32_t oid, RtSharedPtr<ITrackGroup>& out);

    PlanarTrackStatusArea status_;
    // The order of these members matters: node_ is constructed from adapter_ and geometry_ from
    // track_, so each source must be declared before its user.
    RtSharedPtr<TrackObject> track_;
    RtSharedPtr<PlanarDeviceAdapter> adapter_;
    PlanarStateNode node_;
    // 0 means no environment was found. Set on the way to SAFEOP and cleared again on the way
    // back.
    uint32_t environmentId_ = 0;
    // 0 means none is configured; ResolvePart then accepts the model's part if there is just one.
    uint32_t partId_ = 0;
    TrackGeometryConfig geometry_;
    RtSharedPtr<TrackCommandExecutor> executor_;
    RtSharedPtr<RecordedSequenceHandler> sequences_;
    // Nonzero while the instance has this object in its cyclic list, as far as the last successful
    // call tells.
    uint8_t registered_ = 0;
    ClientRegistrationList clients_;
    PlanarParameterBlob blob_;
    // Receives the component while it is still being constructed, which is fine because the face
    // only stores the reference at that point.
    PexFace pex_{*this};
};

// Null if the object could not be created.
IComponentBase* CreatePlanarTrack();
