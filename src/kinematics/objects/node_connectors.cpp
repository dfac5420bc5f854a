/*
 * Connects component objects to chains of the physical configuration. Parameters are stored first
 * and take effect on the step from PREOP to SAFEOP: a connector then creates its chain and holds
 * the wrapper, while a dependency looks up its parent's chain and switches one element. Pex writes
 * go to the live chain and leave the stored parameters alone, so the next such step starts from
 * the stored values again. Each class has one release routine, shared by the step back, a failed
 * step and the destructor.
 */
#include "kinematics/objects/node_connectors.h"

#include <cstddef>
#include <cstring>

#include "kinematics/base/kin_interfaces.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "kinematics/objects/config_binding.h"
#include "kinematics/objects/trafo_base.h"
#include "runtime/component/cm_class_patterns.h"

namespace {
namespace node_connectors_detail {

// The ids a connector hands on to its chain's wrapper.
bool IsChainInterface(const Guid& iid) {
    return iid == kIidKinTransform || iid == kIidKinFrameSource || iid == kIidKinNodeA || iid == kIidKinNodeC ||
           iid == kIidKinNodeD || iid == kIidKinCoordTransform || iid == kIidKinChainMember;
}

// The wrapper's own coordinate-transform face, which re-points its chain.
IChainWrapperCoordTransform* CoordTransformOf(IKinChainMember* member) {
    // The downcast relies on every member passed in answering this id with the wrapper's own face.
    // The returned face is counted, so each caller releases it.
    IKinCoordTransform* face = nullptr;
    if (member->QueryInterface(kIidKinCoordTransform, reinterpret_cast<void**>(&face)) < 0 || face == nullptr)
        return nullptr;
    return static_cast<IChainWrapperCoordTransform*>(face);
}

}  // namespace node_connectors_detail
}  // namespace

// ---- connector ----

uint32_t CNodeConnectorIdFace::AddRef() { return owner_.AddRef(); }
uint32_t CNodeConnectorIdFace::Release() { return owner_.Release(); }
HRESULT CNodeConnectorIdFace::QueryInterface(const Guid& iid, void** out) { return owner_.QueryInterface(iid, out); }

// An enumeration of one entry: the first call with index 0 gives the category and leaves the index
// at 1, the second returns 1 and leaves both outputs untouched.
HRESULT CNodeConnectorIdFace::NextId(uint32_t* index, uint32_t* id) {
    if (index == nullptr || id == nullptr) return E_POINTER_;
    if (*index != 0) return 1;
    *id = kNodeConnectorCategory;
    ++*index;
    return S_OK_;
}

CKyNodeConnector::CKyNodeConnector(uint32_t classId) : CCmObjectBase(ClassIdFrom(classId)), ids_(*this) {}

CKyNodeConnector::~CKyNodeConnector() { DropChain(); }

// The one map from id to field. Reading and writing both go through it, so they accept the same
// three ids.
uint32_t* CKyNodeConnector::Member(uint32_t pid) {
    switch (pid) {
        case kPidConnectorFromNode: return &fromNode_;
        case kPidConnectorToNode: return &toNode_;
        case kPidConnectorChartType: return &chartType_;
        default: return nullptr;
    }
}

HRESULT CKyNodeConnector::QueryClassInterface(const Guid& iid, void** out) {
    if (iid == kIidIdEnumeration) {
        AddRef();
        *out = static_cast<IIdEnumeration*>(&ids_);
        return S_OK_;
    }
    // Chain interfaces exist only while a wrapper is held. The caller then gets a pointer counted
    // on the wrapper, not on the connector; without a wrapper the ids fall through to the base
    // class.
    if (wrapper_ != nullptr && node_connectors_detail::IsChainInterface(iid)) return wrapper_->QueryInterface(iid, out);
    return CCmObjectBase::QueryClassInterface(iid, out);
}

HRESULT CKyNodeConnector::GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t flags) {
    if (flags != 0) return kHrFlagsNotZero;
    if (length == nullptr) return E_POINTER_;
    const uint32_t* member = Member(pid);
    if (member == nullptr) return kHrUnknownParameter;
    return ReadParamValue(*member, length, data);
}

HRESULT CKyNodeConnector::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    uint32_t* member = Member(pid);
    // The optional bit does not make an alias: 0x05018107 is not taken for the from node
    // 0x05010107 but ignored with 1, while 0x05010109, without the bit, is an unknown parameter.
    if (member == nullptr) return (pid & kPidOptionalBit) != 0 ? 1 : kHrUnknownParameter;
    return WriteParamValue(*member, length, data);
}

// The order matters: the chain id is read from the wrapper, so the removal from the configuration
// comes before the wrapper's release, and the configuration is released last. Cleared pointers
// make a second call harmless, which the destructor and the state steps rely on.
void CKyNodeConnector::DropChain() {
    if (wrapper_ != nullptr) {
        if (configChains_ != nullptr) (void)configChains_->RemoveChainWrapper(wrapper_->GetChainId());
        wrapper_->Release();
        wrapper_ = nullptr;
    }
    wrapperValue_ = 0;
    if (configChains_ != nullptr) configChains_->Release();
    configChains_ = nullptr;
}

HRESULT CKyNodeConnector::SetObjStatePS(const InitParameterList*) {
    DropChain();
    IPhysConfigA* config = nullptr;
    HRESULT hr = FindPhysicalConfiguration(Server(), &config);
    if (hr < 0) return hr;
    // `configChains_` carries its own reference from the query, so `config` can be released at
    // once.
    if (config != nullptr) {
        (void)config->QueryInterface(kIidPhysConfigB, reinterpret_cast<void**>(&configChains_));
        config->Release();
    }
    if (configChains_ == nullptr) return kHrNoPhysicalConfiguration;
    KinChainMemberRef chain = {nullptr, 0};
    hr = configChains_->CreateChain(fromNode_, toNode_, &chain);
    // Stored before the result is looked at, so that DropChain also gives back a member that came
    // with a failing result.
    wrapper_ = chain.member;
    wrapperValue_ = chain.value;
    if (hr >= 0 && wrapper_ == nullptr) hr = kHrNoChain;
    // Chart type 0 means none was set: the chain keeps the one it was created with.
    if (hr >= 0 && chartType_ != 0) hr = wrapper_->SetChartType(chartType_);
    // A connector left in PREOP holds no chain: the next attempt builds its own.
    if (hr < 0) DropChain();
    return hr;
}

HRESULT CKyNodeConnector::SetObjStateSP() {
    DropChain();
    return S_OK_;
}

// Takes the first four bytes and ignores any beyond them; the copy avoids an unaligned read. Every
// group other than the chart type and the from node is treated as the to node, so callers must
// pass only those three.
HRESULT CKyNodeConnector::PexWriteToChain(uint32_t group, uint32_t writeLength, const void* writeData) {
    if (writeData == nullptr || writeLength < sizeof(uint32_t)) return kHrWrongSize;
    if (wrapper_ == nullptr) return kHrNotOperational;
    uint32_t value = 0;
    std::memcpy(&value, writeData, sizeof value);
    if (group == kPidConnectorChartType) return wrapper_->SetChartType(value);
    IChainWrapperCoordTransform* face = node_connectors_detail::CoordTransformOf(wrapper_);
    if (face == nullptr) return kHrInterfaceMissing;
    const HRESULT hr = group == kPidConnectorFromNode ? face->SetFromNode(value) : face->SetToNode(value);
    face->Release();
    return hr;
}

HRESULT CKyNodeConnector::PexReadWriteInd(IPexAnswerTarget* answer, const PexRequestHeader* header, uint32_t group,
                                          uint32_t readLength, uint32_t writeLength, const void* writeData,
                                          uint32_t context) {
    if (answer == nullptr || header == nullptr) return E_POINTER_;
    const uint32_t command = header->command;
    switch (group) {
        case kPidConnectorChartType:
        case kPidConnectorFromNode:
        case kPidConnectorToNode:
            if (command == kPexCommandWrite) {
                const HRESULT hr = PexWriteToChain(group, writeLength, writeData);
                // A failed write is returned without an answer; any other result is sent to the
                // requester with no data. Reads leave the switch and are answered by the base
                // class.
                if (Failed(hr)) return hr;
                return Answer(answer, header, hr, 0, nullptr);
            }
            if (command != kPexCommandRead) return kHrPexWrongCommand;
            break;
        case kPexGroupTransformPoint:
            if (command != kPexCommandReadWrite) return kHrPexWrongCommand;
            return PexTransformPoint(static_cast<IServedObject*>(this), answer, header, readLength, writeLength,
                                     writeData);
        case kPexGroupBatchForward:
        case kPexGroupBatchBackward:
            if (command != kPexCommandReadWrite) return kHrPexWrongCommand;
            return PexTransformBatch(static_cast<IServedObject*>(this), answer, header,
                                     group == kPexGroupBatchForward, readLength, writeLength, writeData);
        default:
            break;
    }
    return CCmObjectBase::PexReadWriteInd(answer, header, group, readLength, writeLength, writeData, context);
}

// ---- node dependency ----

KyNodeDependency::KyNodeDependency() : CCmObjectBase(ClassIdFrom(kNodeDependencyClass)) {
    // The offsets are relative to NodeDependencyParams, so this table must always be used with
    // `&params_`, as the read and write methods do. The one-based ids store index minus one: a
    // written 3 becomes elementIndex 2.
    CmOwnedTable fresh;
    RegisterOneBasedIndexParam(*fresh.table, kPidDependencyElement, offsetof(NodeDependencyParams, elementIndex));
    RegisterParam4(*fresh.table, kPidDependencyActive, offsetof(NodeDependencyParams, active));
    RegisterOneBasedIndexParam(*fresh.table, kPidDependencyElementB, offsetof(NodeDependencyParams, elementIndex));
    // The low byte of the little-endian word.
    RegisterParam1(*fresh.table, kPidDependencyActiveByte, offsetof(NodeDependencyParams, active));
    SwapParameterTable(fresh.table);
}

KyNodeDependency::~KyNodeDependency() { DropParent(); }

void KyNodeDependency::DropParent() {
    if (parentChain_ != nullptr) parentChain_->Release();
    parentChain_ = nullptr;
}

HRESULT KyNodeDependency::ReadParameter(uint32_t pid, uint32_t* length, void* data) {
    return ReadParamById(ParameterTable(), &params_, pid, *length, data);
}

HRESULT KyNodeDependency::WriteParameter(uint32_t pid, uint32_t length, const void* data) {
    return WriteParamById(ParameterTable(), &params_, pid, length, data);
}

HRESULT KyNodeDependency::SetObjStatePS(const InitParameterList*) {
    DropParent();
    // Checked before the lookup: the server would answer for object 0 itself.
    if (ParentId() == 0) return kHrDependencyWithoutParent;
    if (Server() == nullptr) return kHrNoObjectServer;
    // A connector answers this interface with its wrapper, so as a parent it has to hold its chain
    // before the dependency takes this step.
    HRESULT hr = Server()->GetObjectByOid(ParentId(), kIidKinChainMember, reinterpret_cast<void**>(&parentChain_));
    if (hr < 0 || parentChain_ == nullptr) {
        DropParent();
        return hr < 0 ? hr : kHrInterfaceMissing;
    }
    IChainWrapperCoordTransform* face = node_connectors_detail::CoordTransformOf(parentChain_);
    RtSharedPtr<IKinGraphChain> chain;
    hr = face != nullptr ? face->GetChain(&chain) : kHrInterfaceMissing;
    if (face != nullptr) face->Release();
    if (hr >= 0 && !chain) hr = kHrNoChain;
    // With three elements, a written element 3 is index 2 and passes, while 4 is index 3 and
    // fails. Only the low byte of `active` counts, so 0x100 switches the element passive.
    if (hr >= 0 && params_.elementIndex >= chain->GetChainElementCount()) hr = kHrDependencyIndex;
    if (hr >= 0) hr = chain->SetChainElementActive(params_.elementIndex, static_cast<uint8_t>(params_.active & 0xFF));
    if (hr < 0) DropParent();
    // Positive results are flattened to S_OK_. The parent's reference is kept until the step back.
    return hr < 0 ? hr : S_OK_;
}

// Only the reference is given up; the element is not switched back.
HRESULT KyNodeDependency::SetObjStateSP() {
    DropParent();
    return S_OK_;
}

IComponentBase* CreateNodeConnectorFrame() { return CreateCmObject<KyNodeConnector_Frame>(); }
IComponentBase* CreateNodeConnectorTrafo() { return CreateCmObject<KyNodeConnector_Trafo>(); }
IComponentBase* CreateNodeDependency() { return CreateCmObject<KyNodeDependency>(); }
IComponentBase* CreateToolRepository() { return CreateCmObject<KyToolRepository>(); }
