// The base of every transformation core: its default request, evaluation
// record, context pool and node-graph handle, the interfaces its evaluation
// code is reached through, and the forward and inverse pipelines over them.
// Every side holds at most 16 coordinates; every buffer here is fixed.
#pragma once

#include "charts/base/chart_records.h"
#include "charts/base/chart_reference.h"
#include "kinematics/base/calc_context.h"
#include "kinematics/base/dof_descriptors.h"
#include "kinematics/base/kin_node_graph.h"
#include "math/frames/pose_node.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/interfaces/guid.h"

#include <cstdint>

inline constexpr int32_t kTrafoDirectionInverse = 0;
inline constexpr int32_t kTrafoDirectionForward = 1;
inline constexpr int32_t kTrafoNoHeldFrameState = static_cast<int32_t>(0x98118F4Cu);
inline constexpr int32_t kTrafoNotAttached = static_cast<int32_t>(0x98118120u);
inline constexpr int32_t kTrafoNoSolution = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kTrafoInvalidParameter = static_cast<int32_t>(0x98118156u);
// The request mode of a core's own (committing) evaluations.
inline constexpr uint32_t kTrafoOwnEvaluationMode = 2;

// The slots both evaluation sides share (slot 5, the dynamics hook, belongs
// to the dynamics face). The DOF side works on the DOF jets, the ACS side on
// the actuator jets of the node's axis-link slots.
class CMcsChart;
struct RigidBodyRecord;

class ITrafoSide {
public:
    virtual int32_t CheckModel() = 0;                                                            // 0
    // The configuration (branch, turns) of a solution.
    virtual int32_t GetSolutionConfiguration(const double* positions, McsConfiguration* config) = 0;  // 1
    virtual int32_t GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) = 0;     // 2
    virtual int32_t WrapPositions(const double* reference, double* values) = 0;                 // 3
    virtual int32_t WrapJets(const CoordinateJet* reference, CoordinateJet* jets) = 0;          // 4
    // Null context: 0x98118F8A. Given jets become the side's jets of the context.
    virtual int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) = 0;               // 6
    // The DOF jets an inverse starts from.
    virtual int32_t LoadDofInputs(CalcContext& context) = 0;                                      // 7
    virtual uint32_t GetCount() = 0;                                                              // 8
    virtual void CopyJets(CoordinateJet* buffer) = 0;                                             // 9
    virtual void GetJets(RtVector<CoordinateJet>& out) = 0;                                       // 10
    virtual CoordinateJet GetJet(uint32_t index) = 0;                                             // 11
    virtual void GetPositions(RtVector<double>& out) = 0;                                         // 12
    virtual double GetPosition(uint32_t index) = 0;                                               // 13
    // The side's forces into `forces` (null: none wanted).
    virtual int32_t FinishOutputs(CalcContext& context, double* forces) = 0;                     // 14
    virtual CalcContext* AcquireContext(const KinEvalRequest& request) = 0;                      // 15
    virtual void ReleaseContext(CalcContext* context) = 0;                                       // 16
    virtual int32_t StepWithDynamics(CalcContext& context, int32_t direction) = 0;               // 17
    virtual int32_t WrapToRequestReference(CalcContext& context) = 0;                            // 18
    virtual int32_t Forward(CalcContext& context) = 0;                                           // 19
    virtual int32_t Inverse(CalcContext& context) = 0;                                           // 20
    virtual int32_t EvaluateAndCommit(const CoordinateJet* jets) = 0;                            // 21
    // DOF side: AdoptDofJets; ACS side: PublishAcsValues.
    virtual void WriteBack(CalcContext& context) = 0;                                            // 22
    virtual int32_t StoreResultFromContext(CalcContext& context) = 0;                            // 23

protected:
    ~ITrafoSide() = default;
};

class ITrafoDofSide : public ITrafoSide {
public:
    virtual void UnregisterDofs() = 0;                                                      // 24
    virtual RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t index) = 0;                // 25
    virtual void GetDofCodes(RtVector<uint16_t>& out) = 0;                                  // 26
    virtual uint32_t GetGlobalDofIndex(uint32_t localIndex) = 0;                            // 27
    virtual void CopyDofPositions(double* values) = 0;                                      // 28
    virtual RtSharedPtr<McsChartReference> MakeChartReference() = 0;                        // 29
    // Positions moved next to the current ones (a quarter period).
    virtual int32_t WrapJetsToCurrent(CoordinateJet* jets) = 0;                             // 30
    // `jets` moved to the solution branch `target` names, into `out` (the
    // same pose; a copy when they are on it or the class has one branch).
    virtual int32_t FlipSolutionBranch(const CoordinateJet* jets, const McsConfiguration* target,
                                       CoordinateJet* out) = 0;                            // 31
    // The same in a context of the side's own (none free: 0x98118F8A).
    virtual int32_t FlipSolutionBranchWithContext(const CoordinateJet* jets, const McsConfiguration* target,
                                                  CoordinateJet* out) = 0;                 // 32
    // The model's check, or for a class with solution branches the joints
    // that reach the forward's pose of the context's DOF jets in `config`,
    // copied to `out` (the context's own configuration stays).
    virtual int32_t CheckInverseConfiguration(CalcContext& context, const McsConfiguration* config,
                                              CoordinateJet* out) = 0;                     // 33
    virtual int32_t CheckModelWithJets(const CoordinateJet* jets) = 0;                      // 34

protected:
    ~ITrafoDofSide() = default;
};

class ITrafoAcsSide : public ITrafoSide {
protected:
    ~ITrafoAcsSide() = default;
};

// The actuator-to-DOF coupling of the active parameter block.
class IKinCoupling {
public:
    virtual int32_t AcsToDof(const KinEvalRequest& request, const McsConfiguration* config, const CoordinateJet* acsJets,
                             const double* acsForces, CoordinateJet* dofJets, double* dofForces) = 0;  // 2
    virtual int32_t DofToAcs(const KinEvalRequest& request, const McsConfiguration* config, const CoordinateJet* dofJets,
                             const double* dofForces, CoordinateJet* acsJets, double* acsForces) = 0;  // 3

protected:
    ~IKinCoupling() = default;
};

// Filled by the classes that have a Jacobian.
class IKinJacobian {
public:
    // < 0 when there is no value.
    virtual int32_t GetDeterminantForJets(const CoordinateJet* dofJets, double* out) = 0;  // 0
    virtual int32_t GetDeterminant(CalcContext& context, double* out) = 0;                // 4

protected:
    ~IKinJacobian() = default;
};

// Filled by the classes that have a dynamics model.
class IKinDynamics {
public:
    virtual bool HasDynamicsParameters() = 0;  // 1
    // One force or torque per DOF into `forces`.
    virtual int32_t InverseDynamicsFromDofs(const CoordinateJet* dofJets, const void* unused, double* forces,
                                            CalcContext& context) = 0;  // 5

protected:
    ~IKinDynamics() = default;
};

// The frame state a core holds (its last committed one).
class IKinHeldFrameState {
public:
    virtual void ClearHeldFrameState() = 0;                      // 0
    virtual bool HasHeldFrameState() = 0;                        // 1
    virtual int32_t GetHeldFrameState(FrameState& out) = 0;      // 2
    virtual int32_t GetCurrentPose(Frame3x4& out) = 0;           // 3
    virtual int32_t ApplyFrameState(const FrameState& state) = 0;  // 4
    virtual void HoldFrameState(const FrameState& state) = 0;    // 5
    virtual void RecomputeChains() = 0;                          // 6

protected:
    ~IKinHeldFrameState() = default;
};

// Pose and frame-state mappings beside a side; the group adaptor offers the
// same face.
class IKinFrameMapping {
public:
    virtual int32_t ForwardFromPositions(const KinEvalRequest& request, const double* positions,
                                         TrafoForwardData* forwardData, Frame3x4& out) = 0;  // 0
    virtual int32_t ForwardFromValueArrays() = 0;                                          // 1
    virtual int32_t ForwardWithContext(const KinEvalRequest& request, CoordinateJet* jets,
                                       TrafoForwardData* forwardData, FrameState& out) = 0;  // 2
    virtual int32_t InverseToPositions(const KinEvalRequest& request, const Frame3x4& pose,
                                       McsConfiguration* config, double* out) = 0;           // 3
    virtual int32_t InverseToValueArrays() = 0;                                            // 4
    virtual int32_t InverseWithContext(const KinEvalRequest& request, const FrameState& state,
                                       McsConfiguration* config, CoordinateJet* out) = 0;    // 5

protected:
    ~IKinFrameMapping() = default;
};

// The mapping over one side. On the ACS side slots 0 and 3 return 0 and do
// nothing.
class CTrafoFrameMapping final : public IKinFrameMapping {
public:
    CTrafoFrameMapping(ITrafoSide& side, bool dofSide) : side_(side), dofSide_(dofSide) {}
    int32_t ForwardFromPositions(const KinEvalRequest& request, const double* positions, TrafoForwardData* forwardData,
                                 Frame3x4& out) override;
    int32_t ForwardFromValueArrays() override { return 0; }
    int32_t ForwardWithContext(const KinEvalRequest& request, CoordinateJet* jets, TrafoForwardData* forwardData,
                               FrameState& out) override;
    int32_t InverseToPositions(const KinEvalRequest& request, const Frame3x4& pose, McsConfiguration* config,
                               double* out) override;
    int32_t InverseToValueArrays() override { return 0; }
    int32_t InverseWithContext(const KinEvalRequest& request, const FrameState& state, McsConfiguration* config,
                               CoordinateJet* out) override;

private:
    ITrafoSide& side_;
    bool dofSide_;
};

// The core's results of its own evaluations and its committed records.
struct TrafoEvaluationRecord {
    CoordinateJet jets[kTrafoMaxCoordinates];
    McsConfiguration config;       // the status record
    FrameState frameState;
    TrafoForwardData forwardData;  // the limits record
    FrameState held;
    uint8_t heldSet;
    double determinant;
    uint8_t determinantValid;
    DistanceResultPoints obstacleResult;
    DistanceResultPoints workspaceResult;
};

// Counts the live cores of the module (diagnostics only).
class TrafoInstanceCounter {
public:
    TrafoInstanceCounter();
    ~TrafoInstanceCounter();
    TrafoInstanceCounter(const TrafoInstanceCounter&) = delete;
    TrafoInstanceCounter& operator=(const TrafoInstanceCounter&) = delete;
    static int32_t Live();
};

class CTrafoCoreBase {
public:
    CTrafoCoreBase();
    virtual ~CTrafoCoreBase();
    CTrafoCoreBase(const CTrafoCoreBase&) = delete;
    CTrafoCoreBase& operator=(const CTrafoCoreBase&) = delete;

    // ---- primary interface ----
    // Creates the context pool with the class's context size; until then
    // every acquisition fails.
    virtual void CreateContextPool() = 0;                                    // 1
    virtual int32_t StepBefore(CalcContext& context, int32_t direction);     // 2
    virtual int32_t JointTorqueStep(CalcContext& context, int32_t direction);  // 3
    virtual int32_t StepAfter(CalcContext& context);                         // 4

    // ---- ITrafoAccess ----
    virtual int32_t ActivateTrafoCore() = 0;                                 // 0
    virtual void DeactivateTrafoCore();                                      // 1
    virtual void DetachFromGraph();                                          // 2
    RtSharedPtr<IKinNodeGraph> GetNodeGraphHandle() const { return graph_; }  // 3
    const KinEvalRequest& GetDefaultRequest() const { return defaultRequest_; }  // 4, 5
    KinEvalRequest& GetDefaultRequest() { return defaultRequest_; }
    const TrafoEvaluationRecord& GetEvaluationRecord() const { return record_; }  // 6, 7
    TrafoEvaluationRecord& GetEvaluationRecord() { return record_; }
    virtual ITrafoDofSide* GetDofSide() = 0;                                 // 8, 9
    virtual ITrafoAcsSide* GetAcsSide() = 0;                                 // 10, 11
    virtual IKinCoupling* GetCoupling() = 0;                                 // 12, 13
    virtual IKinHeldFrameState* GetFrameStore() = 0;                         // 14, 15
    virtual IKinJacobian* GetJacobian();                                     // 20, 21
    virtual IKinDynamics* GetDynamics();                                     // 22, 23
    CalcContextPoolHolder* GetContextPoolHolder() { return &poolHolder_; }  // 28, 29
    // The evaluation steps after a forward or inverse compute.
    int32_t StepWithDynamics(CalcContext& context, int32_t direction);      // 30
    virtual int32_t StoreResult(CalcContext& context, TrafoEvaluationRecord* record) = 0;  // 31

    // The mappings beside the two sides.
    virtual IKinFrameMapping* GetDofFrameMapping() = 0;
    virtual IKinFrameMapping* GetAcsFrameMapping() = 0;

    int32_t ComputeJointTorquesStep(CalcContext& context, int32_t direction);

    // The coupling steps of a block's validation: a hook the chain's coupling
    // fills, then binding to the physical configuration (0 when detached).
    virtual int32_t CouplingHook0(AcsDofCoupling& coupling);
    virtual int32_t AttachCouplingToConfiguration(AcsDofCoupling& coupling);

    // The stage beside the ACS side that the group's ACS view offers: one
    // value per ACS coordinate from the ACS jets. A core without one answers
    // false, and its conversion 0x98118120.
    virtual bool HasAcsCouplingStage() { return false; }
    virtual int32_t ConvertAcsCouplingStage(const KinEvalRequest& request, const CoordinateJet* acsJets,
                                            double* values) {
        (void)request;
        (void)acsJets;
        (void)values;
        return kTrafoNotAttached;
    }

    // The node whose motion moves the active model's base; 0 for none.
    virtual uint32_t GetMovingParentId();
    // Makes `id` the node that moves the model's base (a commit of the
    // model); 0x98118120 for a core without a model.
    virtual int32_t SetMovingParentId(uint32_t id);

    // The link to the NC axis of the number from the core's numbered-link
    // cache (each number asked for once while the core is linked to its
    // server); empty when there is no such axis or no server.
    virtual RtSharedPtr<IKinAxisLink> ResolveAxisLinkByNumber(uint32_t number);

    // The rigid bodies' mass properties per link (about the link origin, in
    // link coordinates) for a parameter block being claimed; the default
    // leaves the block's copy.
    virtual void GatherLinkMasses(SpatialInertia* out, uint32_t capacity);

    // A chain's recursive Newton-Euler passes through the node, everything in
    // world coordinates about the world origin: the state of the node's end
    // from the state of its base and the context's DOF jets; the joint forces
    // and the wrench at the node's base from the wrench at its end (after the
    // link pass on the same context). 0x98118120 for a node without them.
    virtual int32_t ChainLinkPass(CalcContext& context, const FrameState& base, FrameState& end);
    virtual int32_t ChainWrenchPass(CalcContext& context, const Twist& end, double* forces, Twist& base);
    // After the link pass on the same context: adds the kinetic and
    // potential energies of the node's links (the context's gravity).
    virtual int32_t ChainLinkEnergy(CalcContext& context, double& kinetic, double& potential);
    // Jet i from the axis link of DOF i; a failure unless every DOF has one.
    virtual int32_t ReadAxisJets(CoordinateJet* jets);
    // The node's N + 2 link frame states (poses) for its DOF jets
    // (positions), in one context of its own; 0x98118120 without links.
    virtual int32_t EvaluateNodeLinkStates(const KinEvalRequest& request, const CoordinateJet* dofJets,
                                           FrameState* links);
    virtual int32_t EvaluateNodeLinkFrames(const KinEvalRequest& request, const double* positions, Frame3x4* links);

    // The class id of the component behind the core; null when it has none.
    virtual const Guid* GetClassId() const { return nullptr; }
    // How many further joint solutions the inverse can give for one pose
    // (through the configuration record); 0 for none.
    virtual uint32_t GetAlternativeSolutionCount() { return 0; }
    // Frames of the node's link chain (base, links, end): N + 2 unless the
    // class chains more; what EvaluateNodeLinkStates writes.
    virtual uint32_t GetLinkFrameCount() { return GetDofSide() != nullptr ? GetDofSide()->GetCount() + 2 : 2; }
    // The body of the node's link `link` (its model's record and the rigid
    // bodies on it); zeros for a core without link bodies.
    virtual void GetNodeLinkBody(uint32_t link, RigidBodyRecord& out);
    // The node's chart type code; 1 (none) for a core without a chart.
    virtual uint32_t GetNodeChartType() { return 1; }
    // A new chart of the node's type made with `base` before and `tool`
    // after the node (a class whose chart depends on its frames sets them);
    // empty when the type has none.
    virtual RtSharedPtr<CMcsChart> CreateNodeChart(const Frame3x4& base, const Frame3x4& tool);
    // The class's word beside its DOF count (1 for a linear axis followed by
    // a turn about z that sets it); what the shell reports outward.
    virtual uint32_t GetDofWord() const { return 0; }

    // ---- what the node graph needs of a kinematic node ----
    // The node's place in the pose tree; null for a core without one.
    virtual CPoseNode* GetPoseNode() { return nullptr; }
    // Descriptor i gets global DOF id first + i; returns the DOF count.
    virtual uint32_t AssignDofIndices(uint32_t first) {
        (void)first;
        return 0;
    }
    // The joints the kinematics solves beside the DOFs (passive joints), in
    // the class's order: their count, and descriptor i (its current value
    // the last stored evaluation's), empty beyond the count.
    virtual uint32_t GetInternalJointCount() { return 0; }
    virtual RtSharedPtr<DofDescriptor> GetInternalJoint(uint32_t index) {
        (void)index;
        return {};
    }
    virtual const IKinNodeCompatibility* GetCompatibility() const { return nullptr; }
    virtual const IKinAcsView* GetAcsView() const { return nullptr; }

    // Detaches first; an empty handle leaves the core detached.
    void AttachToGraph(const RtSharedPtr<IKinNodeGraph>& graph, uint32_t nodeId);
    uint32_t nodeId() const { return nodeId_; }
    bool activated() const { return activated_ != 0; }
    uint32_t objectId() const { return objectId_; }
    void SetObjectId(uint32_t id) { objectId_ = id; }
    void SetMessageSink(IKinMessageSink* sink) { sink_ = sink; }
    IKinMessageSink* messageSink() const { return sink_; }

protected:
    friend class CTrafoAcsSideBase;

    TrafoInstanceCounter counter_;
    uint8_t activated_ = 0;
    KinEvalRequest defaultRequest_;
    TrafoEvaluationRecord record_;
    CalcContextPoolHolder poolHolder_;
    RtSharedPtr<IKinNodeGraph> graph_;
    uint32_t nodeId_ = 0;
    uint32_t objectId_ = 0;
    IKinMessageSink* sink_ = nullptr;
};

// ---- pipelines (the context has been claimed by the caller) ----

// Side 6, forward data, side 19, the result frame state to `out`, side 17
// forward. `out` has the computed state even when the steps fail.
int32_t RunForwardToFrameState(ITrafoSide& side, CoordinateJet* jets, TrafoForwardData* forwardData, FrameState& out,
                               CalcContext* context);
// Side 6, configuration, the state into the context, 7 (result ignored),
// 20, 17 inverse, 18, 14 with `forces`.
int32_t RunInverseFromFrameState(ITrafoSide& side, const FrameState& state, McsConfiguration* config,
                                 CoordinateJet* jets, double* forces, CalcContext* context);

// The state's pose with zero twists.
void FrameStateFromPose(const Frame3x4& pose, FrameState& out);

class CMcsChart;
struct GridAxisRange;
struct GridSample;
// The grid sampler over a core: coupling, forward with the core's default
// request and the chart's coordinates of each point.
void SampleJointSpaceGrid(RtVector<GridSample>& out, CTrafoCoreBase& core, const RtSharedPtr<CMcsChart>& chart,
                          const GridAxisRange* grid, uint32_t gridCount);

// The spectrum of a Jacobian result (element 0 the determinant slot, then the
// rows): for a square one of 1 + n^2 values (n up to 7), the singular values
// and directions of J J^T (useGram) or of its inverse; anything else, empty.
void GetJacobianSpectrum(const RtVector<double>& jacobian, bool useGram, RtVector<double>& out);
// The same over a caller's buffer of `count` values; a reused `out` with room
// allocates nothing.
void GetJacobianSpectrum(const double* jacobian, uint64_t count, bool useGram, RtVector<double>& out);
