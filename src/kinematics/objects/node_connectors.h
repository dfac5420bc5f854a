// The node connectors, the node dependency and the tool repository: small
// components that work on the physical configuration's chains.
//  - KyNodeConnector_Frame and KyNodeConnector_Trafo (alike but for their
//    class id) stand for the chain between two nodes: from PREOP to SAFEOP
//    until SAFEOP to PREOP they hold its wrapper and hand on its kinematic
//    interfaces; Pex writes re-point or re-chart that chain.
//  - KyNodeDependency switches one element of its parent's chain active or
//    passive when it goes to SAFEOP (the effect stays in the chain).
//  - KyToolRepository has no parameters and no behaviour of its own.
#pragma once

#include <cstdint>

#include "kinematics/graph/physical_configuration.h"
#include "runtime/component/cm_object_base.h"
#include "runtime/module/class_factory_table.h"

inline constexpr uint32_t kNodeConnectorFrameClass = 0x0501011B;
inline constexpr uint32_t kNodeConnectorTrafoClass = 0x05010094;
inline constexpr uint32_t kNodeDependencyClass = 0x05010163;
inline constexpr uint32_t kToolRepositoryClass = 0x0501009C;

inline constexpr uint32_t kNodeConnectorCategory = 0x05010003;
inline constexpr uint32_t kPidConnectorFromNode = 0x05010107;
inline constexpr uint32_t kPidConnectorToNode = 0x05010108;
inline constexpr uint32_t kPidConnectorChartType = 0x0501007F;

// Both forms of the dependency's two parameters work on the same members.
inline constexpr uint32_t kPidDependencyElement = 0x0501009A;     // one-based u32
inline constexpr uint32_t kPidDependencyActive = 0x0501009B;      // u32, its low byte used
inline constexpr uint32_t kPidDependencyElementB = 0x0501019A;    // one-based u32
inline constexpr uint32_t kPidDependencyActiveByte = 0x0501019B;  // the low byte of the same u32

inline constexpr HRESULT kHrNoPhysicalConfiguration = Hr(0x98118162u);
inline constexpr HRESULT kHrDependencyWithoutParent = Hr(0x9811818Cu);
inline constexpr HRESULT kHrDependencyIndex = Hr(0x98118F8Au);

class CKyNodeConnector;

class CNodeConnectorIdFace final : public IIdEnumeration {
public:
    explicit CNodeConnectorIdFace(CKyNodeConnector& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // Index 0: 0x05010003, index advanced, 0; any other index 1.
    HRESULT NextId(uint32_t* index, uint32_t* id) override;

private:
    CKyNodeConnector& owner_;
};

class CKyNodeConnector : public CCmObjectBase {
public:
    explicit CKyNodeConnector(uint32_t classId);
    ~CKyNodeConnector() override;

    // Flags 0x98110702; unknown id 0x98110703; a buffer below 4 bytes gets
    // the size 4 and 0x98110705.
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) override;
    // Writes of 0x0501007F, 0x05010107, 0x05010108 go to the held chain
    // (never to the parameters); without one 0x98110712. Reads and the
    // transformation groups as the object layer answers them.
    HRESULT PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                            uint32_t readLength, uint32_t writeLength, const void* writeData,
                            uint32_t context) override;

    IKinChainMember* Wrapper() const { return wrapper_; }
    uint32_t WrapperValue() const { return wrapperValue_; }
    uint32_t FromNode() const { return fromNode_; }
    uint32_t ToNode() const { return toNode_; }
    uint32_t ChartType() const { return chartType_; }

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // Exactly 4 bytes of a known id; another id with bit 0x8000: 1, ignored.
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    // The configuration's chain from `fromNode` to `toNode`, re-charted when
    // a chart type is set. A failure lets go of everything the step took.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    // The chain's wrapper goes back to the configuration.
    HRESULT SetObjStateSP() override;

private:
    uint32_t* Member(uint32_t pid);
    void DropChain();
    HRESULT PexWriteToChain(uint32_t group, uint32_t writeLength, const void* writeData);

    CNodeConnectorIdFace ids_;
    IPhysConfigB* configChains_ = nullptr;
    IKinChainMember* wrapper_ = nullptr;
    uint32_t wrapperValue_ = 0;
    uint32_t fromNode_ = 0;
    uint32_t toNode_ = 0;
    uint32_t chartType_ = 0;
};

class KyNodeConnector_Frame final : public CKyNodeConnector {
public:
    KyNodeConnector_Frame() : CKyNodeConnector(kNodeConnectorFrameClass) {}
};

class KyNodeConnector_Trafo final : public CKyNodeConnector {
public:
    KyNodeConnector_Trafo() : CKyNodeConnector(kNodeConnectorTrafoClass) {}
};

struct NodeDependencyParams {
    uint32_t elementIndex = 0;  // zero-based
    uint32_t active = 1;
};

class KyNodeDependency final : public CCmObjectBase {
public:
    KyNodeDependency();
    ~KyNodeDependency() override;

    const NodeDependencyParams& Params() const { return params_; }

protected:
    HRESULT ReadParameter(uint32_t pid, uint32_t* length, void* data) override;
    HRESULT WriteParameter(uint32_t pid, uint32_t length, const void* data) override;
    // Parent 0: 0x9811818C. The parent's chain; an index below its element
    // count sets the element's active byte, else 0x98118F8A.
    HRESULT SetObjStatePS(const InitParameterList* list) override;
    HRESULT SetObjStateSP() override;

private:
    void DropParent();

    NodeDependencyParams params_;
    IKinChainMember* parentChain_ = nullptr;
};

class KyToolRepository final : public CCmObjectBase {
public:
    KyToolRepository() : CCmObjectBase(ClassIdFrom(kToolRepositoryClass)) {}
};

// The classes' creators: null when the object's memory is exhausted.
IComponentBase* CreateNodeConnectorFrame();
IComponentBase* CreateNodeConnectorTrafo();
IComponentBase* CreateNodeDependency();
IComponentBase* CreateToolRepository();
