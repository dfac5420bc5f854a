/*
 * Joins a track and its movers through shared RukMoverBlueprint bodies: the track writes geometry
 * into a body, and the blueprint object answers position conversions from it. The small face
 * classes only forward to their owner, while state changes drive the work. A blueprint's
 * SetObjStatePS calls AddMover on its parent, and the track's SetObjStateSO runs Activate, which
 * builds the rail and then the mover lines. The track keeps two maps under the same keys,
 * interfaces_ for references to blueprint objects and movers_ for bodies, so adding and removing
 * must treat them as a pair.
 */
#include "kinematics/objects/ruk_track_objects.h"

#include <cstring>

#include "runtime/component/cm_class_patterns.h"
#include "runtime/component/parameter_bindings.h"
#include "runtime/interfaces/result_codes.h"

namespace {
namespace ruk_track_objects_detail {

// The blueprint's parameters: where each lives in the body and its size.
struct BlueprintParam {
    uint32_t pid;
    uint32_t size;
};
// The three 8-byte ids 0x05010023 to 0x05010025 are the single elements of the 24-byte vector
// 0x05010020, so a write through one is seen through the other. The id 0x05010021 is also the
// track's total rail length; which field it means depends on the object addressed.
constexpr BlueprintParam kBlueprintParams[] = {
    {0x05010020, 24}, {0x05010023, 8}, {0x05010024, 8}, {0x05010025, 8},
    {0x05010021, 8},  {0x05010040, 8}, {0x05010022, 24},
};

double* BlueprintField(RukMoverBlueprint& body, uint32_t pid, uint32_t& size) {
    for (const BlueprintParam& p : kBlueprintParams) {
        if (p.pid != pid) continue;
        size = p.size;
        switch (pid) {
            case 0x05010020: return body.offsetVector;
            case 0x05010023: return &body.offsetVector[0];
            case 0x05010024: return &body.offsetVector[1];
            case 0x05010025: return &body.offsetVector[2];
            case 0x05010021: return &body.auxScalarA;
            case 0x05010040: return &body.auxScalarB;
            // The table has already limited the ids, so only 0x05010022 arrives here. A new table
            // entry without its own case would silently land on auxVector.
            default: return body.auxVector;
        }
    }
    return nullptr;
}

// Freed again when a registration's allocation raises.
FieldTable* BuildTrackTable(const CRukTrackModel& model) {
    CmOwnedTable owned;
    model.BuildParamTable(*owned.table, &model);
    FieldTable* table = owned.table;
    // Taking the pointer out keeps the destructor of owned from freeing the table. From here it
    // belongs to CRukTrackCore, which frees it in its destructor.
    owned.table = nullptr;
    return table;
}

}  // namespace ruk_track_objects_detail
}  // namespace

// ---- track model ----

int32_t CRukTrackModel::DerivedValues() {
    // A rail of 3000 gives (3000 - 1000) * 0.5 = 1000 for each straight, and a rail of exactly
    // 1000 gives 0. A custom track keeps its initial 0.
    if (standard_) straightLength = (totalRailLength - kRukStandardCurvesLength) * 0.5;
    return 0;
}

int32_t CRukTrackModel::ParameterCheck(const char** message) {
    // The test asks for what is valid because a comparison with NaN is false: NaN thus falls
    // through to the error, whereas a test for rail < 1000 would let it pass.
    if (!standard_ || totalRailLength >= kRukStandardCurvesLength) return 0;
    if (message != nullptr)
        *message = "Invalid parameter in RukStandard (OID: 0x%08x)! Total rail length must be > 1000!";
    return kHrRukInvalidParameter;
}

// Fields are registered as offsets from origin, so the table must later be used with a base of the
// same layout; SetParameter and GetParameter pass &model_ for that. A custom track does not
// register the rail length.
void CRukTrackModel::BuildParamTable(FieldTable& table, const void* origin) const {
    BuildModelBaseParamTable(table, origin);
    RegisterArrayParam8(table, kPidRukTrackOrigin, FieldOffset(origin, &trackOrigin), 0);
    if (standard_) RegisterArrayParam8(table, kPidRukTotalRailLength, FieldOffset(origin, &totalRailLength), 0);
}

// ---- track core ----

CRukTrackCore::CRukTrackCore(bool standard)
    : model_(standard), track_(CreateRukTrack()), table_(ruk_track_objects_detail::BuildTrackTable(model_)) {}

CRukTrackCore::~CRukTrackCore() { FieldTable::DestroyMap(table_); }

HRESULT CRukTrackCore::SetParameter(uint32_t pid, uint32_t size, const void* data) {
    if (data == nullptr) return E_POINTER_;
    return WriteParamById(*table_, &model_, pid, size, data);
}

HRESULT CRukTrackCore::GetParameter(uint32_t pid, uint32_t size, void* data) {
    if (data == nullptr) return E_POINTER_;
    return ReadParamById(*table_, &model_, pid, size, data);
}

HRESULT CRukTrackCore::BuildTrack() {
    if (!model_.standard()) return S_OK_;
    const int32_t applied = model_.ApplyModelBaseParams(nullptr);
    if (applied < 0) return applied;
    // straightLength is a derived value, so the base step has to succeed before the layout is
    // built from it.
    return track_->BuildStandard(model_.straightLength);
}

HRESULT CRukTrackCore::BuildBody(RukMoverBlueprint& body) {
    // The origin is copied, so a later parameter write on the track reaches a registered body only
    // when this runs again, for example at the next Activate.
    body.trackOrigin = model_.trackOrigin;
    return body.BuildModuleTable(track_->Elements(), track_->ElementCount());
}

HRESULT CRukTrackCore::Activate() {
    HRESULT hr = BuildTrack();
    // A track without elements is no error: the step succeeds and the registered bodies are left
    // as they are.
    if (Failed(hr) || track_->ElementCount() == 0) return hr;
    for (auto p = movers_.First(); p.node != nullptr; ++p) {
        if (!p->value) continue;
        hr = BuildBody(*p->value);
        if (Failed(hr)) return hr;
    }
    return hr;
}

HRESULT CRukTrackCore::AddBody(uint32_t key, const RtSharedPtr<RukMoverBlueprint>& body) {
    if (!body || HasMover(key)) return S_OK_;
    HRESULT hr = S_OK_;
    if (track_->ElementCount() > 0) {
        hr = BuildBody(*body);
        if (Failed(hr)) return hr;
    }
    // The key is recorded only after the line was built, so a refused body keeps its former
    // moverKey.
    body->moverKey = key;
    movers_.FindOrInsert(key) = body;
    return hr;
}

void CRukTrackCore::RemoveBody(uint32_t key) {
    if (movers_.Find(key) != nullptr) movers_.Erase(key);
}

uint32_t CRukTrackCore::KeyOf(const RukMoverBlueprint* body) const {
    if (body == nullptr) return 0;
    auto* node = movers_.Find(body->moverKey);
    // RemoveBody does not reset moverKey, so a body may carry a stale key whose slot is gone or
    // holds another body. Comparing the pointers settles it; 0 means not registered.
    return node != nullptr && node->value.Get() == body ? node->key : 0;
}

// ---- track object ----

uint32_t CRukMoverFace::AddRef() { return owner_.AddRef(); }
// The face has no count of its own: a reference to it keeps the whole track object alive.
uint32_t CRukMoverFace::Release() { return owner_.Release(); }
HRESULT CRukMoverFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }
HRESULT CRukMoverFace::AddMover(IComponentObject* mover) { return owner_.AddMover(mover); }
HRESULT CRukMoverFace::RemoveMover(uint32_t key) { return owner_.RemoveMover(key); }

CKyRukTrack::CKyRukTrack(uint32_t classId)
    : CCmObjectBase(ClassIdFrom(classId)), mover_(*this),
      core_(MakeShared<CRukTrackCore>(classId == kRukStandardClass)) {}

CKyRukTrack::~CKyRukTrack() {
    for (auto p = interfaces_.First(); p.node != nullptr; ++p)
        if (p->value != nullptr) p->value->Release();
}

HRESULT CKyRukTrack::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidRukMover) {
        AddRef();
        *out = static_cast<IRukMover*>(&mover_);
        return S_OK_;
    }
    return CCmObjectBase::QueryClassInterface(iid, out);
}

HRESULT CKyRukTrack::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (length == nullptr) return E_POINTER_;
    return core_->GetParameter(pid, *length, data);
}

HRESULT CKyRukTrack::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return core_->SetParameter(pid, length, data);
}

HRESULT CKyRukTrack::SetObjStateSO() {
    const HRESULT locked = CCmObjectBase::SetObjStateSO();
    if (Failed(locked)) return locked;
    const HRESULT hr = core_->Activate();
    if (Failed(hr)) ParamLock().LowerConfigLockByOne();
    return hr;
}

HRESULT CKyRukTrack::AddMover(IComponentObject* mover) {
    if (mover == nullptr) return kHrRukNotAMover;
    IRukMoverBlueprint* face = nullptr;
    if (Failed(mover->QueryInterface(kIidRukMoverBlueprint, reinterpret_cast<void**>(&face))) || face == nullptr)
        return kHrRukNotAMover;
    RtSharedPtr<RukMoverBlueprint> body;
    const HRESULT got = face->GetBlueprint(body);
    // A body registered already keeps its key: nothing changes.
    if (Failed(got) || core_->KeyOf(body.Get()) != 0) {
        face->Release();
        return got;
    }
    uint32_t oid = 0;
    (void)mover->GetObjectId(&oid);
    // An automatic key is drawn only for a mover with id 0, so movers with an id use up no
    // numbers.
    const uint32_t key = oid != 0 ? oid : core_->TakeAutoKey();
    IRukMoverBlueprint*& held = interfaces_.FindOrInsert(key);
    // A new slot starts out null and takes over the reference. If the slot already holds this very
    // face, the second reference is given back.
    if (held != face) {
        if (held != nullptr) held->Release();
        held = face;
    } else {
        face->Release();
    }
    if (core_->HasMover(key) || !body) return got;
    const HRESULT built = core_->AddBody(key, body);
    if (Failed(built)) {
        // Not registered at all: the mover line could not be built.
        held->Release();
        // held refers to the slot inside the map, so the release must come before the erase.
        interfaces_.Erase(key);
        return built;
    }
    return got;
}

HRESULT CKyRukTrack::RemoveMover(uint32_t key) {
    auto* node = interfaces_.Find(key);
    if (node == nullptr) return S_OK_;
    if (node->value != nullptr) node->value->Release();
    interfaces_.Erase(key);
    core_->RemoveBody(key);
    return S_OK_;
}

// ---- mover blueprint ----

uint32_t CRukBlueprintFace::AddRef() { return owner_.AddRef(); }
uint32_t CRukBlueprintFace::Release() { return owner_.Release(); }
HRESULT CRukBlueprintFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }
HRESULT CRukBlueprintFace::GetBlueprint(RtSharedPtr<RukMoverBlueprint>& out) {
    // Hands out the same body, not a copy; this is how a line built by the track becomes visible
    // to the conversions below.
    out = owner_.BodyHandle();
    return S_OK_;
}

uint32_t CNcPositionFace::AddRef() { return owner_.AddRef(); }
uint32_t CNcPositionFace::Release() { return owner_.Release(); }
HRESULT CNcPositionFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }
HRESULT CNcPositionFace::TrackToMover(const NcPositionRecord* in, NcPositionRecord* out) {
    if (in == nullptr || out == nullptr) return E_POINTER_;
    return owner_.Body().TrackToMover(*in, *out);
}
HRESULT CNcPositionFace::MoverToTrack(const NcPositionRecord* in, NcPositionRecord* out) {
    if (in == nullptr || out == nullptr) return E_POINTER_;
    return owner_.Body().MoverToTrack(*in, *out);
}
HRESULT CNcPositionFace::TrackToMoverDistance(const double* start, const double* distance, double* out) {
    if (start == nullptr || distance == nullptr || out == nullptr) return E_POINTER_;
    return owner_.Body().TrackToMoverDistance(*start, *distance, *out);
}
HRESULT CNcPositionFace::MoverToTrackDistance(const double* start, const double* distance, double* out) {
    if (start == nullptr || distance == nullptr || out == nullptr) return E_POINTER_;
    return owner_.Body().MoverToTrackDistance(*start, *distance, *out);
}

KyRukMoverBlueprint::KyRukMoverBlueprint()
    : CCmObjectBase(ClassIdFrom(kRukMoverBlueprintClass)), blueprint_(*this), position_(*this),
      body_(CreateMoverBlueprint()) {}

KyRukMoverBlueprint::~KyRukMoverBlueprint() { DropTrack(); }

// Gives up the reference only and does not unregister the mover. Clearing the pointer makes a
// repeated call harmless.
void KyRukMoverBlueprint::DropTrack() {
    if (track_ != nullptr) track_->Release();
    track_ = nullptr;
}

HRESULT KyRukMoverBlueprint::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidRukMoverBlueprint) {
        AddRef();
        *out = static_cast<IRukMoverBlueprint*>(&blueprint_);
        return S_OK_;
    }
    if (iid == kIidLegacyNcPosition) {
        AddRef();
        *out = static_cast<ILegacyNcPosition*>(&position_);
        return S_OK_;
    }
    return CCmObjectBase::QueryClassInterface(iid, out);
}

HRESULT KyRukMoverBlueprint::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) {
    if (context != 0) return kHrFlagsNotZero;
    if (length == nullptr) return E_POINTER_;
    uint32_t size = 0;
    const double* field = ruk_track_objects_detail::BlueprintField(*body_, pid, size);
    if (field == nullptr) return kHrUnknownParameter;
    // The size is compared before data is checked, so a caller can ask for it with a null buffer:
    // length 0 for 0x05010020 returns kHrWrongSize and sets the length to 24.
    if (*length < size) {
        *length = size;
        return kHrWrongSize;
    }
    if (data == nullptr) return E_POINTER_;
    std::memcpy(data, field, size);
    *length = size;
    return S_OK_;
}

HRESULT KyRukMoverBlueprint::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) {
    if (context != 0) return kHrFlagsNotZero;
    uint32_t size = 0;
    double* field = ruk_track_objects_detail::BlueprintField(*body_, pid, size);
    if (field == nullptr) return (pid & kPidOptionalBit) != 0 ? 1 : kHrUnknownParameter;
    if (length != size) return kHrWrongSize;
    if (data == nullptr) return E_POINTER_;
    std::memcpy(field, data, size);
    return S_OK_;
}

HRESULT KyRukMoverBlueprint::SetObjStatePS(const InitParameterList*) {
    // Releases a track kept from an earlier step, which would otherwise leak when track_ is
    // overwritten below.
    DropTrack();
    // Object 0 would be the server's own answer, never a track.
    if (ParentId() == 0 || Server() == nullptr) return S_OK_;
    IRukMover* track = nullptr;
    const HRESULT found = Server()->GetObjectByOid(ParentId(), kIidRukMover, reinterpret_cast<void**>(&track));
    if (Failed(found) || track == nullptr) {
        if (track != nullptr) track->Release();
        return S_OK_;
    }
    const HRESULT hr = track->AddMover(static_cast<IComponentObject*>(this));
    if (Failed(hr)) {
        track->Release();
        return hr;
    }
    // The reference obtained from the server is kept here, not released, so the track outlives the
    // registration.
    track_ = track;
    return S_OK_;
}

HRESULT KyRukMoverBlueprint::SetObjStateSP() {
    // While registered, track and blueprint hold references to each other, and RemoveMover ends
    // the track's side. It must come before DropTrack, which clears the pointer it is called
    // through.
    if (track_ != nullptr) (void)track_->RemoveMover(body_->moverKey);
    DropTrack();
    return S_OK_;
}

IComponentBase* CreateRukStandard() { return CreateCmObject<KyRukStandard>(); }
IComponentBase* CreateRukCustom() { return CreateCmObject<KyRukCustom>(); }
IComponentBase* CreateRukMoverBlueprint() { return CreateCmObject<KyRukMoverBlueprint>(); }
