// What the element objects of a kinematic configuration share: axis links,
// actuator-to-DOF couplings and drive torques find the system's physical
// configuration at PREOP to SAFEOP (or make a private one, theirs until
// their PREOP to INIT); axis links and couplings also bind to their parent
// object's IKinAxisLinkTarget and attach to its core or node.
#pragma once

#include <cstdint>

#include "runtime/component/cm_object_base.h"
#include "kinematics/graph/physical_configuration.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/objects/config_binding.h"
#include "kinematics/objects/kin_axis_link_target.h"

inline constexpr Guid kIidAcsToDof = GuidFrom("3ABE34B7-CE67-4804-BF2D-BE89AB0502C6");
inline constexpr HRESULT kHrElementNotBound = Hr(0x98118F78u);
inline constexpr HRESULT kHrCouplingRefused = Hr(0x98118F87u);
// The element's point-transform group: read-write only.
inline constexpr uint32_t kElementPexTransformPoint = 0x0503020D;

// One coordinate of the point transform's input and output arrays.
struct AcsToDofCoordinate {
    uint64_t lead;
    double position;
    double further[3];
    double marker;
    uint64_t tail[6];
};
inline constexpr uint32_t kAcsToDofCoordinateCount = 11;

// The conversions of an element between actuator and DOF coordinates; the
// elements compute nothing here and only report whether they are ready.
class IAcsToDof : public IComponentBase {
public:
    virtual HRESULT AcsToDofForward(const KinEvalRequest* request, const AcsToDofCoordinate* in,
                                    AcsToDofCoordinate* out) = 0;  // 3
    virtual HRESULT AcsToDofBackward(const KinEvalRequest* request, const AcsToDofCoordinate* in,
                                     AcsToDofCoordinate* out) = 0;  // 4

protected:
    ~IAcsToDof() = default;
};

// The point transform's IAcsToDof step: the eight values in the positions
// of the first input records (every record starts zero with the no-value
// ignore marker), the positions of the first eight output records back.
HRESULT AcsToDofPoint(IAcsToDof& face, const KinEvalRequest& request, const double* in, bool forward,
                      double* out);

class CKinConfigElement : public CCmObjectBase {
public:
    explicit CKinConfigElement(const Guid& classId);
    ~CKinConfigElement() override;

    IPhysConfigA* PhysConfig() const { return binding_.Config(); }
    // The private configuration this element made, null when it uses the
    // system's.
    IServedObject* PrivateConfiguration() const { return binding_.PrivateConfig(); }

protected:
    // The private one made earlier, else the system's, else a new private one.
    HRESULT AcquireConfiguration() { return binding_.Acquire(Server()); }
    void ReleaseConfiguration() { binding_.ReleaseConfig(); }
    // A private configuration goes to INIT and is let go (its result, when
    // it fails, is the step's), then the base's step.
    HRESULT SetObjStatePI() override;

private:
    CPhysConfigBinding binding_;
};

class CKinLinkElement;

class CKinAcsToDofFace final : public IAcsToDof {
public:
    explicit CKinAcsToDofFace(CKinLinkElement& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT AcsToDofForward(const KinEvalRequest* request, const AcsToDofCoordinate* in,
                            AcsToDofCoordinate* out) override;
    HRESULT AcsToDofBackward(const KinEvalRequest* request, const AcsToDofCoordinate* in,
                             AcsToDofCoordinate* out) override;

private:
    CKinLinkElement& owner_;
};

// An element under a parent: parameters through its table over the class's
// parameter area, PREOP to SAFEOP finds the configuration, binds the parent
// and attaches; SAFEOP to PREOP detaches and lets both go.
class CKinLinkElement : public CKinConfigElement {
public:
    explicit CKinLinkElement(const Guid& classId);
    ~CKinLinkElement() override;

    IKinAxisLinkTarget* Parent() const { return parent_.Get(); }
    virtual HRESULT AttachLink() = 0;
    virtual HRESULT DetachLink() { return S_OK_; }
    // What the IAcsToDof entries answer.
    virtual HRESULT AcsToDofReadiness() = 0;

    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    // The table's write, then AfterParameterWrite.
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    // Base: with both references held, AttachLink again.
    virtual HRESULT AfterParameterWrite();
    virtual void* ParamArea() = 0;

    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

    // The parent's IKinAxisLinkTarget by the parent id; the server's code.
    HRESULT BindToParentObject();

private:
    CKinAcsToDofFace acs_;
    ObjectRef<IKinAxisLinkTarget> parent_;
};
