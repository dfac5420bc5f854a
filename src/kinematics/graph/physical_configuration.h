// KyPhysicalConfiguration: the component object of one machine set-up. It
// owns the node graph with its DOF link registry and axis links, keeps the
// components that registered their nodes and the chain wrappers it handed
// out, and lends the graph its object server for the axis links. Other
// components find it by category 0x05010002.
#pragma once

#include <cstdint>

#include "kinematics/base/trafo_core_face.h"
#include "runtime/component/cm_object_base.h"
#include "kinematics/graph/kin_node_graph.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_tree_map.h"

inline constexpr uint32_t kPhysicalConfigurationClass = 0x05010092;
inline constexpr uint32_t kPhysicalConfigurationCategory = 0x05010002;
inline constexpr Guid kIidPhysConfigA = GuidFrom("1E218E7F-CC37-408D-9D76-AD937AD86809");
inline constexpr Guid kIidPhysConfigB = GuidFrom("1BC193A2-FA00-4B5B-B852-C4E8C618C9AC");
inline constexpr Guid kIidKinAxisLinkTarget = GuidFrom("C48E401D-F447-4DC4-8AE4-BD4424056AC5");

inline constexpr HRESULT kHrNotRegistered = Hr(0x98118F9Au);
inline constexpr HRESULT kHrNoEntry = Hr(0x98118FA3u);
inline constexpr HRESULT kHrNoChain = Hr(0x98118F3Eu);
inline constexpr HRESULT kHrNotOperational = Hr(0x98110712u);
inline constexpr uint32_t kPidChartType = 0x0501007F;
// The chart type that names no chart.
inline constexpr uint32_t kNoChartType = 1;

struct KinChainMemberRef {
    IKinChainMember* member;
    uint32_t value;
};

// How a transformation component takes part in a configuration.
class IKinAxisLinkTarget : public IComponentBase {
public:
    // A new use of the core that stands for the component's node.
    virtual HRESULT GetCore(RtSharedPtr<ITrafoCore>* out) = 0;  // 3
    // The graph holding the core's node; empty while it is not attached.
    virtual HRESULT GetCoreOwner(RtSharedPtr<IKinNodeGraph>* out) = 0;  // 4
    // The chain of the component's node: made when `create` is set, else
    // only looked up (0x9811815E when there is none).
    virtual HRESULT ResolveNode(KinChainMemberRef* out, uint32_t create) = 0;  // 5
    // SAFEOP to OP; OP: 0; any other state 0x98110712.
    virtual HRESULT EnsureOp() = 0;  // 6

protected:
    ~IKinAxisLinkTarget() = default;
};

struct KinComponentRef {
    IKinAxisLinkTarget* target;
    uint32_t value;
};

// The drive-torque values J1, J2, g, Fc, d.
struct AxisLinkValues {
    double J1, J2, g, Fc, d;
};

class IPhysConfigA : public IComponentBase {
public:
    virtual HRESULT GetGraph(RtSharedPtr<CKinNodeGraph>* out) = 0;                          // 3
    // The caller's reference is taken over in every case.
    virtual HRESULT RegisterComponent(KinComponentRef component) = 0;                       // 4
    virtual HRESULT UnregisterComponent(uint32_t oid) = 0;                                  // 5
    virtual HRESULT ConnectNodes(uint32_t parentId, uint32_t childId) = 0;                  // 6
    virtual HRESULT AddDofLink(AcsToDofDescription* d) = 0;                                 // 7
    virtual HRESULT AddCoupling(AcsToDofDescription* d, uint32_t* couplingId) = 0;          // 8
    virtual HRESULT RemoveCoupling(uint32_t couplingId) = 0;                                // 9
    virtual HRESULT UpdateAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) = 0;     // 10
    // The model's answer (a refused set keeps the old one).
    virtual HRESULT ConfigureCoupling(uint32_t couplingId, const AcsToDofDescription* d) = 0;  // 11
    virtual HRESULT SetAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) = 0;        // 12
    virtual HRESULT RemoveAxisLinkEntry(uint32_t entryId) = 0;                              // 13
    virtual HRESULT FindComponent(uint32_t oid, KinComponentRef* inout) = 0;                // 14
    virtual HRESULT GetNodeDofCount(uint32_t nodeId, uint32_t* out) = 0;                    // 15
    virtual HRESULT GetKinematicNodePose(uint32_t nodeId, Frame3x4* out) = 0;               // 16

protected:
    ~IPhysConfigA() = default;
};

class IPhysConfigB : public IComponentBase {
public:
    virtual HRESULT GetOrCreateChain(uint32_t nodeId, KinChainMemberRef* inout) = 0;              // 3
    virtual HRESULT CreateChain(uint32_t fromNode, uint32_t toNode, KinChainMemberRef* inout) = 0;  // 4
    virtual HRESULT FindChain(uint32_t nodeId, KinChainMemberRef* out) = 0;                       // 5
    virtual HRESULT RemoveChainWrapper(uint32_t chainId) = 0;                                     // 6

protected:
    ~IPhysConfigB() = default;
};

class KyPhysicalConfiguration;

class PhysConfigIdFace final : public IIdEnumeration {
public:
    explicit PhysConfigIdFace(KyPhysicalConfiguration& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    // Index 0: the category, index advanced, 0; any other index 1.
    HRESULT NextId(uint32_t* index, uint32_t* id) override;

private:
    KyPhysicalConfiguration& owner_;
};

class PhysConfigAFace final : public IPhysConfigA {
public:
    explicit PhysConfigAFace(KyPhysicalConfiguration& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT GetGraph(RtSharedPtr<CKinNodeGraph>* out) override;
    HRESULT RegisterComponent(KinComponentRef component) override;
    HRESULT UnregisterComponent(uint32_t oid) override;
    HRESULT ConnectNodes(uint32_t parentId, uint32_t childId) override;
    HRESULT AddDofLink(AcsToDofDescription* d) override;
    HRESULT AddCoupling(AcsToDofDescription* d, uint32_t* couplingId) override;
    HRESULT RemoveCoupling(uint32_t couplingId) override;
    HRESULT UpdateAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) override;
    HRESULT ConfigureCoupling(uint32_t couplingId, const AcsToDofDescription* d) override;
    HRESULT SetAxisLinkEntry(uint32_t entryId, const AxisLinkValues* v) override;
    HRESULT RemoveAxisLinkEntry(uint32_t entryId) override;
    HRESULT FindComponent(uint32_t oid, KinComponentRef* inout) override;
    HRESULT GetNodeDofCount(uint32_t nodeId, uint32_t* out) override;
    HRESULT GetKinematicNodePose(uint32_t nodeId, Frame3x4* out) override;

private:
    KyPhysicalConfiguration& owner_;
};

class PhysConfigBFace final : public IPhysConfigB {
public:
    explicit PhysConfigBFace(KyPhysicalConfiguration& owner) : owner_(owner) {}
    uint32_t AddRef() override;
    HRESULT QueryInterface(const Guid& iid, void** out) override;
    uint32_t Release() override;
    HRESULT GetOrCreateChain(uint32_t nodeId, KinChainMemberRef* inout) override;
    HRESULT CreateChain(uint32_t fromNode, uint32_t toNode, KinChainMemberRef* inout) override;
    HRESULT FindChain(uint32_t nodeId, KinChainMemberRef* out) override;
    HRESULT RemoveChainWrapper(uint32_t chainId) override;

private:
    KyPhysicalConfiguration& owner_;
};

class KyPhysicalConfiguration final : public CCmObjectBase {
public:
    KyPhysicalConfiguration();
    ~KyPhysicalConfiguration() override;

    IIdEnumeration* Ids() { return &ids_; }
    IPhysConfigA* ConfigA() { return &a_; }
    IPhysConfigB* ConfigB() { return &b_; }
    const RtSharedPtr<CKinNodeGraph>& graph() const { return graph_; }
    uint64_t ComponentCount() const { return components_.Count(); }
    uint64_t ChainWrapperCount() const { return chainWrappers_.Count(); }
    // Live configurations of the module.
    static int32_t Live();

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override;
    // The base's step, then the graph's axis links take the server.
    HRESULT SetObjStateIP(IObjectServer* server, const InitParameterList* list) override;
    // Hands back every chain wrapper.
    HRESULT SetObjStateSP() override;
    // Hands back every chain wrapper handed out in PREOP (each holds the
    // configuration: kept, neither would ever go) and every component, then
    // the base's step.
    HRESULT SetObjStatePI() override;

private:
    friend class PhysConfigAFace;
    friend class PhysConfigBFace;

    struct Component {
        IKinAxisLinkTarget* target = nullptr;
        uint32_t value = 0;
    };
    struct Wrapper {
        IKinChainMember* member = nullptr;
        uint32_t value = 0;
    };

    void ReleaseComponents();
    void ReleaseWrappers();

    PhysConfigIdFace ids_;
    PhysConfigAFace a_;
    PhysConfigBFace b_;
    RtSharedPtr<CKinNodeGraph> graph_;
    RtTreeMap<uint32_t, Component> components_;
    RtTreeMap<uint32_t, Wrapper> chainWrappers_;
};

// The class's creator: null when the object's memory is exhausted.
IComponentBase* CreatePhysicalConfiguration();

inline constexpr uint32_t kPrivateConfigurationOid = 0xFFFFFFFFu;
inline constexpr HRESULT kHrNoObjectServer = Hr(0x98118F7Bu);
// A configuration of a component's own (object id 0xFFFFFFFF) brought to
// PREOP with the component's server; *out takes its IPhysConfigA. Without
// server 0x98118F7B; a failed step destroys it and is returned.
HRESULT CreatePrivatePhysicalConfiguration(IObjectServer* server, IPhysConfigA** out);
