// CTrafoBase: the component shell of every class that owns a transformation
// core. It binds the core into the physical configuration as a node, walks
// the core and a private configuration along its own states, answers the
// kinematic interfaces by forwarding to the core, passes parameters to the
// core, and serves the point, batch and node Pex requests.
#pragma once

#include <cstdint>

#include "runtime/component/cm_object_base.h"
#include "runtime/component/cm_pex_services.h"
#include "kinematics/objects/config_binding.h"
#include "kinematics/objects/kin_axis_link_target.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/containers/rt_vector.h"

inline constexpr HRESULT kHrPexWrongCommand = Hr(0x98110704u);
inline constexpr HRESULT kHrPexInRtTask = Hr(0x98110709u);
inline constexpr HRESULT kHrPexCountTooSmall = Hr(0x9811070Bu);
inline constexpr HRESULT kHrNonFinite = Hr(0x98114C02u);

inline constexpr uint32_t kPexGroupTransformPoint = 0x0503020D;
inline constexpr uint32_t kPexGroupBatchForward = 0x0503020E;
inline constexpr uint32_t kPexGroupBatchBackward = 0x05030211;
inline constexpr uint32_t kPexGroupNodeVector = 0x0503021A;
inline constexpr uint32_t kPexGroupNodeMode = 0x0503021B;

class CTrafoBase;

template <class I>
class CTrafoFace : public I {
public:
    explicit CTrafoFace(CTrafoBase& owner) : owner_(owner) {}
    CTrafoFace(const CTrafoFace&) = delete;
    CTrafoFace& operator=(const CTrafoFace&) = delete;
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;

protected:
    CTrafoBase& owner_;
};

class CKinTransformFace final : public CTrafoFace<IKinTransform> {
public:
    using CTrafoFace::CTrafoFace;
    HRESULT QueryAcsCount(uint32_t* out) override;
    HRESULT QueryDofWord(uint32_t* out) override;
    HRESULT TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference, const CoordinateJet* input,
                              FrameState* output) override;
    HRESULT TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference, const FrameState* input,
                              CoordinateJet* output) override;
    HRESULT TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference, const CoordinateJet* input,
                              FrameState* output) override;
    HRESULT TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference, const FrameState* input,
                              CoordinateJet* output) override;
};

class CKinFrameSourceFace final : public CTrafoFace<IKinFrameSource> {
public:
    using CTrafoFace::CTrafoFace;
    HRESULT QueryDofCount() override;
    HRESULT Unsupported4() override { return kHrFrameOpUnsupported; }
    HRESULT ForwardByValues(const KinEvalRequest* request, const void* ignored, const CoordinateJet* dofs,
                            uint32_t count, FrameState* out) override;
    HRESULT ForwardToFrame(const KinEvalRequest* request, const void* ignored, const CoordinateJet* const* dofs,
                           uint32_t count, Frame3x4* out) override;
    HRESULT Unsupported7() override { return kHrFrameOpUnsupported; }
    HRESULT BackwardByValues(const KinEvalRequest* request, const void* ignored, const FrameState* input,
                             CoordinateJet* out, uint32_t count) override;
    HRESULT BackwardFromFrame(const KinEvalRequest* request, const void* ignored, const Frame3x4* frame, double* out,
                              uint32_t count) override;
};

class CKinObstacleGeometryFace final : public CTrafoFace<IKinObstacleGeometry> {
public:
    using CTrafoFace::CTrafoFace;
    HRESULT QueryCurrentPose(Frame3x4* out) override;
    HRESULT GetGlobalPose(Frame3x4* out) override;
};

// One per DOF; an object id of 0 marks an empty holder.
struct TrafoDofRef {
    IComponentBase* ref = nullptr;
    uint32_t oid = 0;
};

class CTrafoBase : public CCmObjectBase {
public:
    // `core` must be set: the creators never make an object without one.
    CTrafoBase(const Guid& classId, RtSharedPtr<ITrafoCore> core, uint32_t defaultChart);
    ~CTrafoBase() override;

    // The core's check messages name the object: it takes the id too.
    HRESULT SetObjectId(uint32_t oid) override;
    // The core reads; the context word goes to no one.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t context) override;
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

    const RtSharedPtr<ITrafoCore>& Core() const { return m_spCore; }
    CTrafoCoreBase& CoreAccess() const { return m_spCore->Access(); }
    // The core's count as it stands: an attachment's grows with its hooks.
    uint32_t DofCount() const { return m_spCore->Access().GetDofSide()->GetCount(); }
    const CPhysConfigBinding& Binding() const { return binding_; }
    const RtVector<TrafoDofRef>& DofRefs() const { return m_dofRefs; }
    RtVector<TrafoDofRef>& DofRefs() { return m_dofRefs; }
    IKinTransform* Transform() { return &transform_; }
    IKinFrameSource* FrameSource() { return &frameSource_; }
    IKinAxisLinkTarget* AxisLinkTarget() { return &axisLinkTarget_; }
    uint32_t DefaultChart() const { return defaultChart_; }

    // The generic transformation slots.
    HRESULT TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference, const CoordinateJet* input,
                              FrameState* output);
    HRESULT TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference, const FrameState* input,
                              CoordinateJet* output);
    HRESULT TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference, const CoordinateJet* input,
                              FrameState* output);
    HRESULT TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference, const FrameState* input,
                              CoordinateJet* output);

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The class's chart type into 0x0501007F.
    HRESULT SetDefaultParameters() override;
    HRESULT FinishInit() override { return BindPhysicalConfiguration(); }
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSO() override;
    HRESULT SetObjStateOS() override;
    HRESULT SetObjStateSP() override;
    HRESULT SetObjStatePI() override;

    // Find or make the configuration, register the core as a node.
    HRESULT BindPhysicalConfiguration();
    HRESULT LinkToPredecessor();

private:
    HRESULT FetchDofRefs();
    void DropDofRefs();
    HRESULT PexSetNode(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                       uint32_t writeLength, const void* writeData);

    CKinObstacleGeometryFace obstacle_;
    CKinFrameSourceFace frameSource_;
    CKinTransformFace transform_;
    CKinAxisLinkTarget axisLinkTarget_;
    RtSharedPtr<ITrafoCore> m_spCore;
    uint32_t m_nDofCount = 0;
    CPhysConfigBinding binding_;
    uint32_t defaultChart_;
    RtVector<TrafoDofRef> m_dofRefs;
};

// The shared Pex services of the object layer (CheckFiniteValues and
// PexReadRowTable are the coordinated objects').
// Read 80, write 88 bytes (else 0x98110705): eight values, the
// configuration record, the direction byte; answers eight values and the
// record. Through the object's IKinCoordTransform, else its IAcsToDof.
HRESULT PexTransformPoint(IComponentBase* object, IPexAnswerTarget* answer, const PexRequestHeader* header,
                          uint32_t readLength, uint32_t writeLength, const void* writeData);
// Groups 0x0503020E (forward) and 0x05030211 (backward): a header, then the
// points' values; refused in a real-time task. Through the object's
// IKinCoordTransform.
HRESULT PexTransformBatch(IComponentBase* object, IPexAnswerTarget* answer, const PexRequestHeader* header,
                          bool forward, uint32_t readLength, uint32_t writeLength, const void* writeData);
// The calculation request of the point and batch services.
KinEvalRequest PexPointRequest(const KinPointConfig& config);
