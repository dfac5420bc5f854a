#include "planar/group/planar_group_component.h"

#include <cstring>

#include "planar/environment/component/environment_data.h"
#include "planar/environment/component/planar_environment_face.h"
#include "planar/environment/model/environment_model.h"
#include "planar/common/component_faces.h"
#include "planar/common/instance_to_op.h"
#include "runtime/component/component_object.h"
#include "runtime/services/fatal.h"

namespace {

constexpr uint32_t kGroupRing = 100;
constexpr uint32_t kGroupArea = 1;
constexpr uint32_t kGroupAreaSize = sizeof(PlanarGroupStatusArea);

HRESULT PutValue(uint32_t* length, void* data, const void* value, uint32_t size) {
    if (*length < size || !data) {
        *length = size;
        return kHrWrongSize;
    }
    std::memcpy(data, value, size);
    *length = size;
    return S_OK_;
}

}  // namespace

int32_t FindGroupByOid(IObjectServer* server, uint32_t oid, RtSharedPtr<PlanarGroupCore>& out) {
    constexpr int32_t kNotFound = int32_t(0x98118148u);
    void* p = nullptr;
    if (!server || Failed(server->GetObjectByOid(oid, kIidPlanarGroup, &p)) || !p) return kNotFound;
    auto* group = static_cast<IPlanarGroup*>(p);
    const HRESULT hr = group->GetGroupCore(&out);
    group->Release();
    return Failed(hr) || !out ? kNotFound : 0;
}

PlanarGroupComponent::PlanarGroupComponent()
    : McObjectBase(kClassIdPlanarGroup, kGroupRing, kGroupRing, true, true),
      core_(PlanarGroupCore::Create(&Logger())),
      executor_(MakeSharedInPlace<GroupCommandExecutor>(PrefixLog(), core_)),
      sequences_(MakeSharedInPlace<RecordedSequenceHandler>(RtSharedPtr<IPlanarCommandHandler>(executor_), PrefixLog())) {
}

PlanarGroupComponent::~PlanarGroupComponent() {
    sequences_.Reset();
    executor_.Reset();
    core_.Reset();
}

IComponentBase* CreatePlanarGroup() {
    PlanarGroupComponent* object = NewComObject<PlanarGroupComponent>();
    return object ? static_cast<IServedObject*>(object) : nullptr;
}

HRESULT PlanarGroupComponent::QueryClassInterface(const Guid& iid, void** out) {
    void* face = nullptr;
    if (iid == kIidMcCyclicObject) face = static_cast<IMcCyclicObject*>(this);
    else if (iid == kIidPlanarGroup) face = static_cast<IPlanarGroup*>(this);
    if (!face) return McObjectBase::QueryClassInterface(iid, out);
    AddRef();
    *out = face;
    return S_OK_;
}

HRESULT PlanarGroupComponent::GetGroupCore(RtSharedPtr<PlanarGroupCore>* core) {
    if (!core) return E_POINTER_;
    *core = core_;
    return S_OK_;
}

HRESULT PlanarGroupComponent::NextId(uint32_t* index, uint32_t* id) {
    static constexpr uint32_t kIds[3] = {0x05030010, 0x05030011, 0x050300E0};
    return NextListedId(kIds, index, id);
}

HRESULT PlanarGroupComponent::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    if (pid == kParamGroupMemberCount) {
        const uint32_t n = core_->MemberCount();
        return PutValue(length, data, &n, 4);
    }
    if (pid == kParamGroupState) {
        const uint16_t s = core_->Node().State();
        return PutValue(length, data, &s, 2);
    }
    const HRESULT hr = sequences_->GetParameter(pid, length, data);
    return hr == kHrUnknownParameter ? McObjectBase::ReadParameter(pid, length, data) : hr;
}

HRESULT PlanarGroupComponent::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    if (pid == kParamGroupMemberCount || pid == kParamGroupState) return S_OK_;
    return McObjectBase::WriteParameter(pid, length, data);
}

HRESULT PlanarGroupComponent::ClassDataAreaAccess(uint32_t area, uint32_t offset, uint32_t* length,
                                                  uint8_t** pointer) {
    if (area != kGroupArea) return kHrNullObject;
    return AccessAreaBytes(reinterpret_cast<uint8_t*>(&status_), kGroupAreaSize, offset, length, pointer);
}

HRESULT PlanarGroupComponent::GetDataAreaPointer(uint32_t area, uint32_t offset, uint32_t* size, uint8_t** out,
                                                 uint32_t flags) {
    return StatusAreaPointer(reinterpret_cast<uint8_t*>(&status_), kGroupAreaSize, area, offset, size, out, flags);
}

uint32_t PlanarGroupComponent::GetCommandQueue(uint32_t) { return kCommandQueueMpt; }

void PlanarGroupComponent::ExecuteCommandMet(int32_t* result, const McCommandRequest&, int64_t) {
    *result = int32_t(kHrCommandNotSupported);
}

void PlanarGroupComponent::ExecuteCommandMpt(int32_t* result, const McCommandRequest& request, int64_t) {
    sequences_->Execute(result, request);
}

HRESULT PlanarGroupComponent::CyclicCommands(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMet, time);
    return S_OK_;
}

HRESULT PlanarGroupComponent::CyclicOutput(int64_t) {
    core_->Node().Step();
    status_.state = core_->Node().State();
    status_.memberCount = core_->MemberCount();
    return S_OK_;
}

HRESULT PlanarGroupComponent::CyclicPrepare(int64_t time) {
    ProcessQueuedRequests(McCommandRings::kMpt, time);
    sequences_->CyclicPrepare(time);
    return S_OK_;
}

HRESULT PlanarGroupComponent::SetObjStatePS(const InitParameterList* list) {
    const HRESULT hr = McObjectBase::SetObjStatePS(list);
    if (Failed(hr)) {
        SetObjStateSP();
        return hr;
    }
    const SiblingEnvironment found = FindSiblingEnvironment(Server(), ParentId());
    if (found.environment) {
        environmentId_ = found.oid;
        found.environment->Release();
    }
    status_.groupId = ObjectId();
    core_->SetGroupId(ObjectId());
    return S_OK_;
}

HRESULT PlanarGroupComponent::SetObjStateSP() {
    const HRESULT hr = McObjectBase::SetObjStateSP();
    if (Succeeded(hr)) environmentId_ = 0;
    return hr;
}

HRESULT PlanarGroupComponent::BindEnvironment() {
    if (environmentId_ == 0) return S_OK_;
    void* p = nullptr;
    const HRESULT looked = Server() ? Server()->GetObjectByOid(environmentId_, kIidPlanarEnvironment, &p)
                                    : kHrInterfaceMissing;
    if (Failed(looked) || !p) {
        const HRESULT code = Failed(looked) ? looked : kHrInterfaceMissing;
        Logger().Log(kLogTypeError, "%s\"%s\" (OID: 0x%08x): Could not find environment (OID=0x%08x).", "", Name(),
                     ObjectId(), environmentId_);
        return code;
    }
    auto* environment = static_cast<IPlanarEnvironment*>(p);
    HRESULT hr = S_OK_;
    void* served = nullptr;
    if (Succeeded(environment->QueryInterface(kIidServedObject, &served)) && served) {
        hr = static_cast<IServedObject*>(served)->SetObjState(kObjStateOp, Server(), nullptr);
        static_cast<IServedObject*>(served)->Release();
    }
    if (Succeeded(hr) && environment->HasMovableParts()) {
        RtSharedPtr<PlanarEnvironmentModel> model = environment->GetEnvironmentModel();
        RtSharedPtr<PlanarEnvironmentData> data = environment->GetEnvironmentData();
        if (!model || !data) {
            hr = kHrInterfaceMissing;
        } else {
            core_->AssignEntries(*model);
            data->Manager().group = core_;
        }
    }
    environment->Release();
    return hr;
}

HRESULT PlanarGroupComponent::SetObjStateSO() {
    HRESULT hr = Instance() ? Instance()->RegisterCyclicObject(this) : kHrInterfaceMissing;
    if (Succeeded(hr)) {
        registered_ = 1;
        hr = BringInstanceToOp(Instance(), Server());
    }
    if (Succeeded(hr)) hr = BindEnvironment();
    if (Succeeded(hr)) hr = StorePlanarIdentity(blob_, ObjectId(), Name(), kClassIdPlanarGroup);
    if (Failed(hr)) SetObjStateOS();
    return hr;
}

HRESULT PlanarGroupComponent::SetObjStateOS() {
    if (registered_ && Instance() && Succeeded(Instance()->UnregisterCyclicObject(this))) registered_ = 0;
    return S_OK_;
}
