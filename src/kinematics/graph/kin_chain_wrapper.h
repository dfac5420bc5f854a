// The chain wrapper: the reference-counted object a physical configuration
// hands out for a kinematic chain. It presents the chain like a
// transformation component (transform, frame source, the node interfaces,
// the coordinate transform) and maps each call to the chain's evaluation
// sides: ACS values are the axis-link slots of the chain's active nodes,
// machine coordinates the chain's chart.
#pragma once

#include "kinematics/base/trafo_core_base.h"
#include "kinematics/graph/kin_chain_seam.h"
#include "kinematics/base/kin_interfaces.h"
#include "runtime/interfaces/guid.h"

#include <atomic>
#include <cstdint>

// These ids are compared in CKinChainWrapper::QueryInterface, which picks the face to hand out; a
// new face needs both an id and a branch there.
inline constexpr Guid kIidChainWrapperNodeA = GuidFrom("05010001-0000-0000-E000-000000000064");
inline constexpr Guid kIidChainWrapperNodeC = GuidFrom("0500000F-0000-0000-E000-000000000064");
inline constexpr Guid kIidChainWrapperNodeD = GuidFrom("05010007-0000-0000-E000-000000000064");
inline constexpr Guid kIidChainWrapperCoordTransform = GuidFrom("A5FCF52A-024B-49D8-A04D-13693374A622");
// Answered with the same face as the coordinate transform id, so both queries yield the same
// pointer.
inline constexpr Guid kIidChainWrapperChainMember = GuidFrom("75E72899-413E-4864-80DB-B2B9760F4BB1");
// Not an interface id: it is the value the faces return from GetClassId.
inline constexpr Guid kClassIdNodeConnectorTrafo = GuidFrom("05010094-0000-0000-F000-000000000064");

// The top bit is set in these codes, so as int32_t they are negative (0x9811070B is -1743714549)
// and the usual test code < 0 catches them. This one stands for a wrong kind, count, check word or
// position pointer.
inline constexpr int32_t kWrapperBadRequest = static_cast<int32_t>(0x9811070Bu);
// Given by the frame source when the caller's count differs from the chain's DOF count, or exceeds
// 16 where local arrays are used.
inline constexpr int32_t kWrapperCountMismatch = static_cast<int32_t>(0x98118154u);
inline constexpr int32_t kWrapperNotSupported = static_cast<int32_t>(0x98118F73u);
// Used by node interface A for a null count pointer; the other faces answer E_POINTER_ in that
// case.
inline constexpr int32_t kWrapperNullOutput = static_cast<int32_t>(0x98118F8Cu);
// Also returned by ConfigureChart for a chain that maps directly, if it has no chart, even though
// such a chain can still be evaluated.
inline constexpr int32_t kWrapperNoChart = static_cast<int32_t>(0x98118153u);
inline constexpr int32_t kWrapperNoInterface = static_cast<int32_t>(0x9811071Au);
// Marks a kind 2 request as deliberately filled before its untyped extra pointer is cast.
inline constexpr uint32_t kChainRequestCheck = 4711;

// What a caller of node interface A fills.
struct ChainEvalRequest {
    uint32_t kind;  // 1 plain, 2 with extra data
    // Number of ACS values for a forward call, of chart coordinates for an inverse one; it must
    // match the chain exactly.
    uint32_t inCount;
    uint32_t outCount;
    // Required, and must not be the same pointer as outPositions.
    const double* inPositions;
    // Rates are optional: a null array is read as zeros, and velocity and acceleration can be left
    // out independently.
    const double* inVelocities;
    const double* inAccelerations;
    double* outPositions;
    // Null when the caller does not need the rates; the values are then computed but not stored.
    double* outVelocities;
    double* outAccelerations;
    // Read as an McsConfiguration and only used during the call; with kind 1 it is ignored.
    const void* extra;  // kind 2: a configuration record
    uint32_t check;     // 4711 with kind 2
};

// The arrays of a direct-array call (node interfaces C and D).
struct ChainArrays {
    // Filled by Evaluate from a checked request, or by the coordinate transform face with
    // positions only. The struct owns nothing, so the arrays must live until the call returns.
    const double* inPositions;
    const double* inVelocities;
    const double* inAccelerations;
    // At most 16, as for outCount. Inputs beyond this count are taken as zero.
    uint32_t inCount;
    double* outPositions;
    double* outVelocities;
    double* outAccelerations;
    uint32_t outCount;
};

// The transform face is the objects' IKinTransform; the wrapper's face adds
// its own destroy and class-id slots behind it.
class IChainWrapperTransform : public IKinTransform {
public:
    // Order matters here: the trailing numbers are positions in the virtual table, so a method
    // inserted higher up would shift the ones below for callers built against the old layout.
    virtual void Destroy() = 0;       // 9
    virtual Guid GetClassId() = 0;    // 10

protected:
    // Protected and not virtual, so nobody can delete the object through this interface; its
    // lifetime is ended by Release.
    ~IChainWrapperTransform() = default;
};

class IChainWrapperNodeA : public IComponentBase {
public:
    virtual int32_t EvaluateForward(ChainEvalRequest* r) = 0;                    // 3
    virtual int32_t EvaluateInverse(ChainEvalRequest* r) = 0;                    // 4
    // Lets a caller test a request without evaluating it; the check word of kind 2 is not part of
    // this test and is looked at only during evaluation.
    virtual int32_t ValidateRequest(const ChainEvalRequest* r, bool forward) = 0;  // 5
    virtual int32_t GetCounts(uint32_t* chartCount, uint32_t* dofCount) = 0;     // 6

protected:
    ~IChainWrapperNodeA() = default;
};

// The counts, the setters and the point transforms are the node interfaces
// the transformation objects call: the same types, not look-alikes.
using IChainWrapperNodeC = IKinNodeC;
using IChainWrapperNodeD = IKinNodeD;
using ChainPointConfig = KinPointConfig;

// Slots 3 and 4 (point transforms over plain positions, zero rates) are
// IKinCoordTransform's.
class IChainWrapperCoordTransform : public IKinCoordTransform {
public:
    // Changing one end rebuilds the whole path and keeps the other end; the result code is that of
    // the rebuild.
    virtual int32_t SetFromNode(uint32_t id) = 0;        // 5
    virtual int32_t SetToNode(uint32_t id) = 0;          // 6
    virtual int32_t SetChartType(uint32_t type) = 0;     // 7
    virtual int32_t SetChartTypeAgain(uint32_t type) = 0;  // 8
    virtual int32_t GetChain(RtSharedPtr<IKinGraphChain>* out) = 0;  // 9
    virtual int32_t GetChainId(uint32_t* out) = 0;       // 10
    virtual uint32_t GetFromNode() = 0;                  // 11
    virtual uint32_t GetToNode() = 0;                    // 12
    // The answer comes through the byte, 1 or 0; the return value only reports a null pointer.
    virtual int32_t ContainsNode(uint32_t id, uint8_t* out) = 0;  // 13
    virtual int32_t ConfigureChart(const void* a, const void* b, const void* c) = 0;  // 14
    // Changes the core's default request, which other faces use whenever no request is passed.
    virtual int32_t SetRequestMode(uint32_t mode) = 0;   // 15

protected:
    ~IChainWrapperCoordTransform() = default;
};

class IChainWrapperClassId : public IComponentBase {
public:
    virtual Guid GetClassId() = 0;  // 3

protected:
    ~IChainWrapperClassId() = default;
};

// One object with several interface faces as members. The faces hold no state of their own beyond
// a reference back, so count, chain and configuration exist once. Instances come from
// CreateKinChainWrapper, since Release frees the memory through the runtime allocator.
class CKinChainWrapper final : public IKinChainMember {
public:
    CKinChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA, IComponentBase* configB);
    ~CKinChainWrapper();
    // A copy would carry faces that still refer to the source object, so copying is ruled out.
    CKinChainWrapper(const CKinChainWrapper&) = delete;
    CKinChainWrapper& operator=(const CKinChainWrapper&) = delete;

    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    uint32_t GetChainId() override { return chain_->GetChainId(); }
    bool ContainsNode(uint32_t nodeId) override;
    int32_t SetChartType(uint32_t type) override { return chain_->SetChainChartType(type); }
    // Both ends must match, in this direction. For a chain from 5 to 9 passing through 7,
    // ServesPath(5, 9) is true and ServesPath(5, 7) false, although ContainsNode(7) is true. The
    // path test comes first because the end nodes mean nothing without a path.
    bool ServesPath(uint32_t fromNode, uint32_t toNode) override {
        return chain_->GetNodePath() != nullptr && chain_->GetFromNode() == fromNode && chain_->GetToNode() == toNode;
    }

    // ---- the mappings ----
    int32_t ValidateRequest(const ChainEvalRequest* r, bool forward);
    // Adds the kind 2 checks to ValidateRequest and then runs with the core's default request, so
    // the mode set by SetRequestMode takes effect here.
    int32_t Evaluate(ChainEvalRequest* r, bool forward);
    // A null request selects the core's default one, and a null extra the core's own
    // configuration. These two do not compare the counts with the chain's; Evaluate does that for
    // its callers.
    int32_t TransformForward(const KinEvalRequest* request, const void* extra, const ChainArrays& a);
    int32_t TransformInverse(const KinEvalRequest* request, const void* extra, const ChainArrays& a);
    // The flag picks the ACS or the DOF side; both variants borrow a calculation context and
    // answer kTrafoNoFreeContext when none is left. The jets are passed as mutable, so callers
    // hand in a local copy.
    int32_t ForwardOnSide(bool acs, const KinEvalRequest& r, const void* extra, CoordinateJet* jets, FrameState& out);
    int32_t InverseOnSide(bool acs, const KinEvalRequest& r, const FrameState& in, const void* extra,
                          CoordinateJet* jets);
    // The transform slots: a null request is the chain's default one. Without
    // a reference the ACS forward commits and answers the held frame state.
    int32_t ForwardSlot(bool acs, const KinEvalRequest* r, McsConfiguration* reference, const CoordinateJet* input,
                        FrameState* output);
    int32_t InverseSlot(bool acs, const KinEvalRequest* r, McsConfiguration* reference, const FrameState* input,
                        CoordinateJet* output);
    int32_t ConfigureChart(const void* a, const void* b, const void* c);
    // Mode 1 is a weak request that does not replace another non-zero mode.
    void SetRequestMode(uint32_t mode);
    uint32_t AcsCount();
    uint32_t ChartCount() { return chain_->GetChainChartCount(); }
    uint32_t DofCount();
    // Dereferenced without a test; this relies on the creator having refused chains that have no
    // core.
    CTrafoCoreBase& core() { return *chain_->GetChainCore(); }
    const RtSharedPtr<IKinGraphChain>& chain() const { return chain_; }

private:
    // Supplies the three base methods for a face by sending them to the wrapper, so a reference
    // taken on one face may be released on another, and any face can be queried for the others.
    template <class Face>
    class FaceBase : public Face {
    public:
        explicit FaceBase(CKinChainWrapper& w) : w_(w) {}
        uint32_t AddRef() override { return w_.AddRef(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return w_.QueryInterface(iid, out); }
        uint32_t Release() override { return w_.Release(); }

    protected:
        // A plain reference is enough because the face is a member of the wrapper and cannot
        // outlive it.
        CKinChainWrapper& w_;
    };

    class TransformFace final : public FaceBase<IChainWrapperTransform> {
    public:
        using FaceBase::FaceBase;
        HRESULT QueryAcsCount(uint32_t* out) override;
        HRESULT QueryDofWord(uint32_t* out) override;
        HRESULT TransformAcsToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                  const CoordinateJet* input, FrameState* output) override;
        HRESULT TransformMcsToAcs(const KinEvalRequest* request, McsConfiguration* reference,
                                  const FrameState* input, CoordinateJet* output) override;
        HRESULT TransformDofToMcs(const KinEvalRequest* request, McsConfiguration* reference,
                                  const CoordinateJet* input, FrameState* output) override;
        HRESULT TransformMcsToDof(const KinEvalRequest* request, McsConfiguration* reference,
                                  const FrameState* input, CoordinateJet* output) override;
        // Does nothing on purpose of ownership: the face is embedded in the wrapper, whose memory
        // goes only when the shared count reaches 0.
        void Destroy() override {}
        Guid GetClassId() override { return kClassIdNodeConnectorTrafo; }
    };

    class FrameSourceFace final : public FaceBase<IKinFrameSource> {
    public:
        using FaceBase::FaceBase;
        // The count itself is the return value, not a status: a chain with 6 DOFs answers 6, so
        // comparing the result with S_OK_ tells nothing about success.
        HRESULT QueryDofCount() override { return static_cast<HRESULT>(w_.DofCount()); }
        HRESULT Unsupported4() override { return kWrapperNotSupported; }
        HRESULT ForwardByValues(const KinEvalRequest* request, const void* ignored, const CoordinateJet* dofs,
                                uint32_t count, FrameState* out) override;
        // Takes an array of pointers to jets, not an array of jets as ForwardByValues does. Null
        // entries count as position 0, and velocities in the jets are ignored.
        HRESULT ForwardToFrame(const KinEvalRequest* request, const void* ignored, const CoordinateJet* const* dofs,
                               uint32_t count, Frame3x4* out) override;
        HRESULT Unsupported7() override { return kWrapperNotSupported; }
        HRESULT BackwardByValues(const KinEvalRequest* request, const void* ignored, const FrameState* input,
                                 CoordinateJet* out, uint32_t count) override;
        HRESULT BackwardFromFrame(const KinEvalRequest* request, const void* ignored, const Frame3x4* frame,
                                  double* out, uint32_t count) override;
    };

    class NodeAFace final : public FaceBase<IChainWrapperNodeA> {
    public:
        using FaceBase::FaceBase;
        // Both directions share one path through the wrapper; the flag decides which count belongs
        // to the input and which to the output.
        int32_t EvaluateForward(ChainEvalRequest* r) override { return w_.Evaluate(r, true); }
        int32_t EvaluateInverse(ChainEvalRequest* r) override { return w_.Evaluate(r, false); }
        int32_t ValidateRequest(const ChainEvalRequest* r, bool forward) override {
            return w_.ValidateRequest(r, forward);
        }
        int32_t GetCounts(uint32_t* chartCount, uint32_t* dofCount) override;
    };

    class NodeCFace final : public FaceBase<IChainWrapperNodeC> {
    public:
        using FaceBase::FaceBase;
        HRESULT GetAcsCount(uint32_t* out) override;
        HRESULT GetMcsCount(uint32_t* out) override;
    };

    class NodeDFace final : public FaceBase<IChainWrapperNodeD> {
    public:
        using FaceBase::FaceBase;
        // The vectors' values have no effect; what matters is the chart test and the possible
        // change of mode 0 to 1.
        HRESULT SetNodeVector(const double* a, const double* b, const double* c) override {
            return w_.ConfigureChart(a, b, c);
        }
        // Reports 0 even when the wrapper keeps its present mode, so the return value does not
        // prove that the mode changed.
        HRESULT SetNodeMode(uint32_t mode) override {
            w_.SetRequestMode(mode);
            return 0;
        }
    };

    class CoordTransformFace final : public FaceBase<IChainWrapperCoordTransform> {
    public:
        using FaceBase::FaceBase;
        HRESULT Forward(const KinEvalRequest& r, ChainPointConfig*, const double* in, uint32_t inCount, double* out,
                        uint32_t outCount) override {
            // Only positions are passed: null rate arrays make the input rates zero and suppress
            // rate outputs. The point configuration is ignored, so the core's own record is used.
            return w_.TransformForward(&r, nullptr, {in, nullptr, nullptr, inCount, out, nullptr, nullptr, outCount});
        }
        HRESULT Backward(const KinEvalRequest& r, ChainPointConfig*, const double* in, uint32_t inCount, double* out,
                         uint32_t outCount) override {
            return w_.TransformInverse(&r, nullptr, {in, nullptr, nullptr, inCount, out, nullptr, nullptr, outCount});
        }
        // For a chain from 3 to 8, SetFromNode(5) builds the path from 5 to 8. Moving both ends
        // takes two calls and builds an intermediate path in between, which must be possible for
        // the first call to succeed.
        int32_t SetFromNode(uint32_t id) override { return w_.chain_->BuildChainPath(id, w_.chain_->GetToNode()); }
        int32_t SetToNode(uint32_t id) override { return w_.chain_->BuildChainPath(w_.chain_->GetFromNode(), id); }
        int32_t SetChartType(uint32_t type) override { return w_.SetChartType(type); }
        int32_t SetChartTypeAgain(uint32_t type) override { return w_.SetChartType(type); }
        // Hands out the chain itself, through which a caller can change the path this wrapper
        // works on.
        int32_t GetChain(RtSharedPtr<IKinGraphChain>* out) override;
        int32_t GetChainId(uint32_t* out) override;
        uint32_t GetFromNode() override { return w_.chain_->GetFromNode(); }
        uint32_t GetToNode() override { return w_.chain_->GetToNode(); }
        int32_t ContainsNode(uint32_t id, uint8_t* out) override;
        int32_t ConfigureChart(const void* a, const void* b, const void* c) override {
            return w_.ConfigureChart(a, b, c);
        }
        int32_t SetRequestMode(uint32_t mode) override {
            w_.SetRequestMode(mode);
            return 0;
        }
    };

    class ClassIdFace final : public FaceBase<IChainWrapperClassId> {
    public:
        using FaceBase::FaceBase;
        Guid GetClassId() override { return kClassIdNodeConnectorTrafo; }
    };

    // The faces are built first and only store the wrapper's reference; their constructors must
    // not call into it, because the members below do not exist yet.
    TransformFace transform_;
    FrameSourceFace frameSource_;
    NodeAFace nodeA_;
    NodeCFace nodeC_;
    NodeDFace nodeD_;
    CoordTransformFace coordTransform_;
    ClassIdFace classId_;
    // Starts at 0 and not at 1, so whoever constructs the wrapper has to call AddRef before
    // passing it on.
    std::atomic<uint32_t> refs_{0};
    // May be null. It is kept alive by a counted reference and answers queries for the served
    // object.
    IComponentBase* config_;
    uint32_t value_ = 0;
    // Held only to keep it alive: beyond AddRef and Release the wrapper makes no call on it. May
    // be null.
    IComponentBase* configChains_;
    // Declared last and therefore destroyed first among the members, after the destructor body has
    // detached the chain.
    RtSharedPtr<IKinGraphChain> chain_;
};

// A wrapper over the chain with one reference for the caller.
CKinChainWrapper* CreateKinChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA,
                                        IComponentBase* configB);
