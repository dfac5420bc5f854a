// What the node graph and the configuration need of the kinematic chains,
// their elements and their wrappers. The chain layer fills it through an
// IKinChainFactory; without one, no chain or element is ever made.
#pragma once

#include "math/frames/pose_node.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/interfaces.h"

#include <cstdint>

class CKinNodeGraph;
class CTrafoCoreBase;
class CPrimitive3D;
class CMcsChart;

inline constexpr uint32_t kNodePathNotRegistered = 0xFFFFFF;
inline constexpr int32_t kChainElementIndexOutOfRange = static_cast<int32_t>(0x98118F8Au);
inline constexpr uint8_t kNodePathUp = 0;    // the element applied inverted
inline constexpr uint8_t kNodePathDown = 1;  // applied forward

struct NodePathEntry {
    uint32_t nodeId;
    RtSharedPtr<CPoseNode> pose;  // empty when the id is not registered
    uint8_t direction;
};

struct NodePath {
    RtVector<NodePathEntry> entries;
    uint32_t upCount = 0;
    uint32_t downCount = 0;
    uint32_t cursor = kNodePathNotRegistered;
};

// One element of a chain (a transformation or a body on the path).
class IKinChainElement {
public:
    virtual ~IKinChainElement() = default;
};

// A kinematic chain as the graph drives it.
class IKinGraphChain {
public:
    virtual ~IKinGraphChain() = default;
    // Null before the chain has a path.
    virtual const NodePath* GetNodePath() const = 0;
    virtual uint32_t GetFromNode() const = 0;
    virtual uint32_t GetToNode() const = 0;
    virtual int32_t BuildChainPath(uint32_t fromNode, uint32_t toNode) = 0;
    virtual int32_t RefreshChainCoupling() = 0;
    virtual void AdoptKinematicConfigRecord() = 0;
    virtual void RecomputeHeldFrameState() = 0;
    virtual void FinalizeChainPath() = 0;
    virtual void LayoutChainContext() = 0;
    virtual void BuildChainChart() = 0;
    virtual void UnfixElementsForNode(uint32_t nodeId) = 0;
    // Leaves the graph (the core's detach).
    virtual void DetachChain() = 0;

    // ---- what the chain wrapper needs (a chain without them answers none) ----
    virtual uint32_t GetChainId() const { return 0; }
    // The chain as a transformation core.
    virtual CTrafoCoreBase* GetChainCore() { return nullptr; }
    // The chart's coordinates (a single DOF container's without a chart).
    virtual uint32_t GetChainChartCount() { return 0; }
    // A single element that maps through the coupling alone.
    virtual bool MapsDirectly() { return false; }
    virtual CMcsChart* GetChainChart() { return nullptr; }
    // The chart type the chain builds its chart for.
    virtual int32_t SetChainChartType(uint32_t type) {
        (void)type;
        return 0;
    }
    // The elements on the chain's path.
    virtual uint32_t GetChainElementCount() const { return 0; }
    // Makes element `index` active (non-zero) or passive and recounts the
    // chain's DOFs and coupling; 0x98118F8A for an index not below the count.
    virtual int32_t SetChainElementActive(uint32_t index, uint8_t active) {
        (void)index;
        (void)active;
        return kChainElementIndexOutOfRange;
    }
};

// The chain wrapper a configuration hands out.
class IKinChainMember : public IComponentBase {
public:
    virtual uint32_t GetChainId() = 0;                 // 3
    virtual bool ContainsNode(uint32_t nodeId) = 0;    // 4
    virtual int32_t SetChartType(uint32_t type) = 0;   // 5
    // True when the chain runs from `fromNode` to `toNode` now: a chain that
    // only passes through a node answers for another node's pose.
    virtual bool ServesPath(uint32_t fromNode, uint32_t toNode) = 0;  // 6

protected:
    ~IKinChainMember() = default;
};

class IKinChainFactory {
public:
    virtual RtSharedPtr<IKinChainElement> MakeTrafoElement(const RtSharedPtr<CTrafoCoreBase>& node) = 0;
    virtual RtSharedPtr<IKinChainElement> MakeBodyElement(const RtSharedPtr<CPrimitive3D>& body) = 0;
    // The chain from one node to another; it enters itself in the graph's
    // chains (CKinNodeGraph::AddChain).
    virtual RtSharedPtr<IKinGraphChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph,
                                                             uint32_t fromNode, uint32_t toNode) = 0;
    // An activated wrapper over the chain (one reference for the caller),
    // null when activation fails. The wrapper keeps its own references.
    virtual IKinChainMember* CreateChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA,
                                                IComponentBase* configB, IObjectServer* server,
                                                uint32_t serverValue) = 0;

protected:
    ~IKinChainFactory() = default;
};

// The module's chain layer, once it is there; null until then.
IKinChainFactory* GetKinChainFactory();
void SetKinChainFactory(IKinChainFactory* factory);
