// The component side of the attachments and their hooks, and the tracking
// frame's shell.
//  - KyAttach_XYZCB, KyAttach_XYZC, KyAttach_XYZ: CTrafoBase over their
//    attachment core, with IAttachFrame through which hooks register.
//  - KyRoboticHook: at PREOP to SAFEOP hands its pose (position, ZYX angles
//    in degrees) and node pair to its parent's IAttachFrame; the result is
//    the step's, so a hook whose frame was not taken stays in PREOP.
//  - KyFrame_Tracking: CTrafoBase over the tracking-frame core with six
//    8-byte data cells (types 3 to 8) that IDataArea maps and bit-31
//    parameter ids read; parameter writes stay open in OP.
#pragma once

#include <atomic>
#include <cstdint>

#include "kinematics/frames/attachments.h"
#include "kinematics/objects/trafo_base.h"
#include "runtime/component/cm_object_base.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/interfaces/guid.h"

inline constexpr Guid kIidAttachFrame = GuidFrom("68423892-9636-454B-AF4A-03D849BA3B64");

inline constexpr uint32_t kPidHookStartNode = 0x05010107;
inline constexpr uint32_t kPidHookEndNode = 0x05010108;
inline constexpr uint32_t kPidHookX = 0x0501002A;  // to 0x0501002C
inline constexpr uint32_t kPidHookA = 0x05010060;  // to 0x05010062
inline constexpr double kHookDegToRad = 0.01745329251994329;

inline constexpr uint32_t kTrackingCellCount = 6;
inline constexpr uint32_t kTrackingFirstCellType = 3;
inline constexpr HRESULT kHrDataCellType = Hr(0x9811070Bu);
inline constexpr HRESULT kHrDataCellOffset = Hr(0x98110706u);
inline constexpr HRESULT kHrDataCellRange = Hr(0x98110705u);

// {68423892-...}: hooks register here (after the three base operations).
class IAttachFrame : public IComponentBase {
public:
    virtual HRESULT AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4* frame) = 0;  // 3

protected:
    ~IAttachFrame() = default;
};

struct RoboticHookParams {
    uint32_t startNodeId = 0;
    uint32_t endNodeId = 0;
    double position[3] = {0.0, 0.0, 0.0};
    double anglesDeg[3] = {0.0, 0.0, 0.0};
};

class KyRoboticHook final : public CCmObjectBase {
public:
    KyRoboticHook();
    // Table access in every state, no lock consulted.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t context) override;
    // Rotation Rz(A) Ry(B) Rx(C), translation (x, y, z).
    Frame3x4 HookFrame() const;

protected:
    HRESULT SetObjStatePS(const InitParameterList* list) override;

private:
    RoboticHookParams params_;
};

class CTrackingFrameObject;

class CTrackingDataFace final : public IDataArea {
public:
    explicit CTrackingDataFace(CTrackingFrameObject& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // Holds the object in OP (bringing it there from SAFEOP) while mapped; a
    // refused cell takes the hold back.
    HRESULT MapArea(uint32_t length, uint32_t offset, uint32_t area, uint8_t** pointer) override;
    // Without a mapping left 0x98110712: the release would give up the count
    // that stands for OP itself, and the object could never leave OP again.
    HRESULT UnmapArea() override;
    HRESULT QueryArea(uint32_t area, uint32_t* size) override;

private:
    CTrackingFrameObject& owner_;
    std::atomic<uint32_t> mappings_{0};
};

class CTrackingFrameObject final : public CTrafoBase {
public:
    explicit CTrackingFrameObject(RtSharedPtr<ITrafoCore> core);
    // Bit 31 set: a data cell (type bits 24-29, bit 30 bit addressing, the
    // low 24 bits the offset); else the core's parameter. Size 0 asks the
    // size (1 for a bit) and writes nothing.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    // The cell of the type at the byte offset; size 0 asks the size.
    HRESULT AccessDataCell(uint32_t type, uint32_t offset, uint32_t* size, uint8_t** out, bool clip);

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // CTrafoBase's step, then the configuration lock taken back: parameter
    // writes reach the core in OP.
    HRESULT SetObjStateSO() override;

private:
    friend class CTrackingDataFace;
    CTrackingDataFace dataFace_;
    uint8_t cells_[kTrackingCellCount][8] = {};
};

IComponentBase* CreateAttachXyzcb();
IComponentBase* CreateAttachXyzc();
IComponentBase* CreateAttachXyz();
IComponentBase* CreateRoboticHook();
IComponentBase* CreateTrackingFrame();
