/*
 * Wraps kinematic cores as component objects and connects hooks to them. The three attachment
 * classes share one shell that differs only in the class id, core, hook access and default chart
 * it is created with. A hook finds its parent through the object server, asks for IAttachFrame and
 * passes its node ids and pose, which the shell forwards to the hook access of its core. The
 * tracking frame serves its data cells on two paths, mapped pointers and parameter reads, both
 * through AccessDataCell. The interface faces are members of their objects and forward reference
 * counting to them.
 */
#include "kinematics/objects/attach_objects.h"

#include "kinematics/frames/frames.h"
#include "kinematics/graph/physical_configuration.h"
#include "kinematics/objects/trafo_object_core.h"
#include "math/frames/angle_sequences.h"
#include "runtime/component/cm_class_patterns.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/services/memory.h"

#include <cstddef>
#include <cstring>

namespace {
namespace attach_objects_detail {

class CAttachObject;

// Has no count of its own: all three base operations go to the owner, so a client holding only
// this face keeps the whole object alive.
class CAttachFrameFace final : public IAttachFrame {
public:
    explicit CAttachFrameFace(CAttachObject& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4* frame) override;

private:
    // A plain reference: the owner contains this face, and a counted one would keep the owner
    // alive forever.
    CAttachObject& owner_;
};

// One shell for the three classes: the core's hook access is what differs.
class CAttachObject final : public CTrafoBase {
public:
    CAttachObject(uint32_t classId, RtSharedPtr<ITrafoCore> core, RtSharedPtr<IAttachHookAccess> hooks,
                  uint32_t defaultChart)
        : CTrafoBase(ClassIdFrom(classId), static_cast<RtSharedPtr<ITrafoCore>&&>(core), defaultChart),
          face_(*this), hooks_(static_cast<RtSharedPtr<IAttachHookAccess>&&>(hooks)) {}

    IAttachHookAccess& hooks() { return *hooks_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (iid == kIidAttachFrame) {
            AddRef();
            *out = static_cast<IAttachFrame*>(&face_);
            return S_OK_;
        }
        return CTrafoBase::QueryClassInterface(iid, out);
    }

private:
    CAttachFrameFace face_;
    // Refers to the core, which the base holds longer than this member.
    RtSharedPtr<IAttachHookAccess> hooks_;
};

uint32_t CAttachFrameFace::AddRef() { return owner_.AddRef(); }
uint32_t CAttachFrameFace::Release() { return owner_.Release(); }
HRESULT CAttachFrameFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }
HRESULT CAttachFrameFace::AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4* frame) {
    if (frame == nullptr) return E_POINTER_;
    // The core stays alive for the call even if the object is released.
    RtSharedPtr<ITrafoCore> core = owner_.Core();
    return owner_.hooks().AddHookFrame(startNodeId, endNodeId, *frame);
}

// The object core of an attachment class with its hook access beside it.
template <class Class>
class CAttachObjectCore final {
public:
    static IComponentBase* Create(uint32_t defaultChart) {
        RtSharedPtr<CTrafoObjectCore<Class>> core = MakeShared<CTrafoObjectCore<Class>>(ClassIdFrom(Class::kClassId));
        RtSharedPtr<CAttachHookAccess<Class>> access = MakeShared<CAttachHookAccess<Class>>(*core);
        RtSharedPtr<IAttachHookAccess> hooks(access, static_cast<IAttachHookAccess*>(access.Get()));
        void* block = MemAlloc(sizeof(CAttachObject));
        if (block == nullptr) return nullptr;
        // Until the constructor is through, the guard owns the raw block and gives it back on an
        // early exit.
        MemBlockGuard guard(block);
        RtSharedPtr<ITrafoCore> face(core, static_cast<ITrafoCore*>(core.Get()));
        auto* object = ::new (block) CAttachObject(Class::kClassId, static_cast<RtSharedPtr<ITrafoCore>&&>(face),
                                                   static_cast<RtSharedPtr<IAttachHookAccess>&&>(hooks),
                                                   defaultChart);
        guard.Release();
        return static_cast<IServedObject*>(object);
    }
};

}  // namespace attach_objects_detail
}  // namespace

IComponentBase* CreateAttachXyzcb() {
    return attach_objects_detail::CAttachObjectCore<KyAttach_XYZCB>::Create(1281);
}
IComponentBase* CreateAttachXyzc() { return attach_objects_detail::CAttachObjectCore<KyAttach_XYZC>::Create(1024); }
IComponentBase* CreateAttachXyz() { return attach_objects_detail::CAttachObjectCore<KyAttach_XYZ>::Create(1024); }

// ---- robotic hook ----

KyRoboticHook::KyRoboticHook() : CCmObjectBase(ClassIdFrom(kClassIdRoboticHook)) {
    CmOwnedTable fresh;
    RegisterParam4(*fresh.table, kPidHookStartNode, offsetof(RoboticHookParams, startNodeId));
    RegisterParam4(*fresh.table, kPidHookEndNode, offsetof(RoboticHookParams, endNodeId));
    // The ids run with the array index: i = 2 ties 0x0501002C to position[2] and 0x05010062 to
    // anglesDeg[2].
    for (uint32_t i = 0; i < 3; ++i) {
        RegisterArrayParam8(*fresh.table, kPidHookX + i, offsetof(RoboticHookParams, position), i);
        RegisterArrayParam8(*fresh.table, kPidHookA + i, offsetof(RoboticHookParams, anglesDeg), i);
    }
    SwapParameterTable(fresh.table);
}

HRESULT KyRoboticHook::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) {
    if (length == nullptr) return E_POINTER_;
    return ReadParamById(ParameterTable(), &params_, pid, *length, data);
}

HRESULT KyRoboticHook::SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) {
    return WriteParamById(ParameterTable(), &params_, pid, length, data);
}

// Computed afresh on each call from the parameters, which stay in degrees. Angles of 90, 0, 0 give
// 1.5708 rad about z, so the hook's x axis points along the reference y axis.
Frame3x4 KyRoboticHook::HookFrame() const {
    Frame3x4 frame = kIdentityFrame;
    const Vec3 angles = {params_.anglesDeg[0] * kHookDegToRad, params_.anglesDeg[1] * kHookDegToRad,
                         params_.anglesDeg[2] * kHookDegToRad};
    RotationFromAnglesZYX(angles, frame.R);
    frame.t = {params_.position[0], params_.position[1], params_.position[2]};
    return frame;
}

// The pose is taken once, in this step: a later SetObjPara changes params_ but not the frame
// already handed over.
HRESULT KyRoboticHook::SetObjStatePS(const InitParameterList*) {
    if (Server() == nullptr) return kHrNoObjectServer;
    IAttachFrame* parent = nullptr;
    HRESULT hr = Server()->GetObjectByOid(ParentId(), kIidAttachFrame, reinterpret_cast<void**>(&parent));
    if (hr < 0) return hr;
    if (parent == nullptr) return kHrInterfaceMissing;
    const Frame3x4 frame = HookFrame();
    hr = parent->AddHookFrame(params_.startNodeId, params_.endNodeId, &frame);
    // Gives back the reference from the lookup, whether or not the hook was taken.
    parent->Release();
    return hr;
}

IComponentBase* CreateRoboticHook() { return CreateCmObject<KyRoboticHook>(); }

// ---- tracking frame shell ----

uint32_t CTrackingDataFace::AddRef() { return owner_.AddRef(); }
uint32_t CTrackingDataFace::Release() { return owner_.Release(); }
HRESULT CTrackingDataFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

HRESULT CTrackingDataFace::MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) {
    if (pointer == nullptr) return E_POINTER_;
    // The hold comes before the cell lookup, so a pointer is handed out only once the object is
    // held in OP.
    HRESULT hr = owner_.HoldOrGoOp();
    if (hr < 0) return hr;
    uint32_t size = length;
    // With clip off, a range past the cell's end is refused rather than shortened: length 4 at
    // offset 6 fails since 10 > 8. A length of 0 is refused too, because an out pointer is given.
    hr = owner_.AccessDataCell(area, offset, &size, pointer, false);
    if (hr < 0) {
        (void)owner_.OpRelease();
        return hr;
    }
    // Counted only once the mapping stands; each count matches one hold that UnmapArea gives back.
    mappings_.fetch_add(1, std::memory_order_acq_rel);
    return hr;
}

HRESULT CTrackingDataFace::UnmapArea() {
    // Takes one off only if the count is still above zero. A failed exchange reloads n and the
    // zero test runs again, so of two threads racing for the last mapping one gets
    // kHrInvalidState; a plain decrement would wrap 0 to 4294967295.
    uint32_t n = mappings_.load(std::memory_order_acquire);
    do {
        if (n == 0) return kHrInvalidState;
    } while (!mappings_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire));
    return owner_.OpRelease();
}

HRESULT CTrackingDataFace::QueryArea(uint32_t area, uint32_t* size) {
    if (size == nullptr) return E_POINTER_;
    uint32_t value = 0;
    // Size 0 without an out pointer makes this a size query, answered with 8 at offset 0; no hold
    // on OP is taken for it.
    const HRESULT hr = owner_.AccessDataCell(area, 0, &value, nullptr, false);
    if (hr >= 0) *size = value;
    return hr;
}

CTrackingFrameObject::CTrackingFrameObject(RtSharedPtr<ITrafoCore> core)
    : CTrafoBase(ClassIdFrom(kClassIdFrameTracking), static_cast<RtSharedPtr<ITrafoCore>&&>(core), 1),
      dataFace_(*this) {}

HRESULT CTrackingFrameObject::AccessDataCell(uint32_t type, uint32_t offset, uint32_t* size, uint8_t** out, bool clip) {
    // Types 3 to 8 map to cells_[0] to cells_[5].
    if (type < kTrackingFirstCellType || type >= kTrackingFirstCellType + kTrackingCellCount) return kHrDataCellType;
    if (size == nullptr) return E_POINTER_;
    if (*size == 0) {
        if (out != nullptr || offset > 8) return kHrDataCellType;
        *size = 8 - offset;
        return S_OK_;
    }
    if (out == nullptr) return E_POINTER_;
    if (offset > 7) return kHrDataCellOffset;
    // Summed in 64 bits, as offset 4 plus size 0xFFFFFFFF would wrap to 3 in 32 bits and pass.
    // With clip, offset 6 and size 4 become size 2.
    if (static_cast<uint64_t>(offset) + *size > 8 && clip) *size = 8 - offset;
    if (static_cast<uint64_t>(offset) + *size > 8) return kHrDataCellRange;
    *out = cells_[type - kTrackingFirstCellType] + offset;
    return S_OK_;
}

HRESULT CTrackingFrameObject::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) {
    if ((pid & 0x80000000u) == 0) return CTrafoBase::GetObjPara(pid, length, data, context);
    if (length == nullptr) return E_POINTER_;
    // Example: 0xC400000A has bits 31 and 30 set, type 4 and offset 10, so it reads bit 2 of byte
    // 1 in cells_[1].
    const uint32_t type = (pid >> 24) & 0x3Fu;
    const bool bits = (pid & 0x40000000u) != 0;
    const uint32_t offset = pid & 0x00FFFFFFu;
    // A read always asks for the cell's address, so size 0 is a size query
    // with an out pointer: the cell refuses it and nothing is written.
    uint32_t size = *length == 0 ? 0 : bits ? 1 : *length;
    uint8_t* cell = nullptr;
    if (size != 0 && data == nullptr) return E_POINTER_;
    // Clipping is on, so 0x83000006 with length 4 copies 2 bytes and reports length 2.
    const HRESULT hr = AccessDataCell(type, bits ? offset / 8 : offset, &size, &cell, true);
    if (hr < 0) return hr;
    if (bits) {
        *static_cast<uint8_t*>(data) = static_cast<uint8_t>((*cell >> (offset % 8)) & 1u);
        *length = 1;
    } else {
        std::memcpy(data, cell, size);
        *length = size;
    }
    return S_OK_;
}

HRESULT CTrackingFrameObject::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidDataArea) {
        AddRef();
        *out = static_cast<IDataArea*>(&dataFace_);
        return S_OK_;
    }
    return CTrafoBase::QueryClassInterface(iid, out);
}

HRESULT CTrackingFrameObject::SetObjStateSO() {
    const HRESULT hr = CTrafoBase::SetObjStateSO();
    if (hr < 0) return hr;
    ParamLock().LowerConfigLockByOne();
    return static_cast<HRESULT>(ParamLock().Count(1));
}

IComponentBase* CreateTrackingFrame() {
    // The core exists before the block is allocated; when that allocation fails, the shared
    // pointer drops the core on return.
    RtSharedPtr<ITrafoCore> core = CreateTrafoObjectCore<KyFrame_Tracking>(ClassIdFrom(kClassIdFrameTracking));
    void* block = MemAlloc(sizeof(CTrackingFrameObject));
    if (block == nullptr) return nullptr;
    MemBlockGuard guard(block);
    auto* object = ::new (block) CTrackingFrameObject(static_cast<RtSharedPtr<ITrafoCore>&&>(core));
    guard.Release();
    return static_cast<IServedObject*>(object);
}
