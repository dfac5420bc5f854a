// A kinematic chain: a transformation core over a path of the node graph.
// Its joint DOFs are the concatenated DOFs of its active elements; its
// forward composes the elements' frame states along the path, its inverse
// solves through the path's one kinematic element (or a recognised closed
// form) or numerically over all joints. Elements on the upward part of the
// path (0 .. u-1) are applied inverted:
//   T = inv(F0) ... inv(F(u-1)) F(u) ... F(n-1).
#pragma once

#include "charts/base/mcs_chart.h"
#include "kinematics/base/grid_sampler.h"
#include "kinematics/base/param_double_buffer.h"
#include "kinematics/base/trafo_core_base.h"
#include "kinematics/chain/chain_element.h"
#include "kinematics/chain/chain_recognition.h"
#include "kinematics/graph/kin_node_graph.h"
#include "math/frames/twist_list.h"

#include <atomic>
#include <cmath>
#include <cstdint>

inline constexpr int32_t kChainNoKinematicElement = static_cast<int32_t>(0x98118F86u);
inline constexpr int32_t kChainSingularChart = static_cast<int32_t>(0x98118F82u);
inline constexpr int32_t kChainSingularMass = static_cast<int32_t>(0x98118120u);
inline constexpr int32_t kChainNoRates = static_cast<int32_t>(0x98118F87u);
inline constexpr int32_t kChainNoChart = static_cast<int32_t>(0x98118153u);
// The chart type that asks for the kinematic element's chart, whatever its type.
inline constexpr uint32_t kChainElementChartType = 3;
// The context's DOF arrays hold 16 jets; a longer chain does not evaluate.
inline constexpr int32_t kChainTooManyDofs = static_cast<int32_t>(0x9811070Bu);
// Positions within this of 0 count as an unset start of the numeric inverse.
inline constexpr double kChainZeroStart = 1e-12;
inline constexpr double kChainStartValue = 0.1;
// The probe step of the reach test (rad or mm on every joint).
inline constexpr double kChainReachProbe = 0.1;

class CKinChain;

// One of the two buffered coupling blocks of a chain.
struct CChainCouplingBlock {
    std::atomic<uint8_t> valid{0};
    std::atomic<int32_t> useCount{0};
    CKinChain* owner = nullptr;
    AcsDofCoupling coupling{};
    uint32_t companion = 0;

    CChainCouplingBlock() { InitAcsDofCoupling(coupling); }
    void CopyEditableFrom(const CChainCouplingBlock& other) {
        coupling = other.coupling;
        companion = other.companion;
    }
    int32_t ValidateTo();
};

// The chain's own part of a calculation context: the header every core has
// and the numeric inverse's twist list.
struct ChainContextHeader {
    CalcContext base;
    Frame3x4 twistFrame;
    Twist twists[kTrafoMaxCoordinates];
    TwistList list;
};

class CKinChain final : public CTrafoCoreBase, public IKinGraphChain {
public:
    explicit CKinChain(const RtSharedPtr<CKinNodeGraph>& graph);
    ~CKinChain() override;

    // ---- primary interface ----
    void CreateContextPool() override;
    int32_t StepBefore(CalcContext& context, int32_t direction) override;
    int32_t JointTorqueStep(CalcContext& context, int32_t direction) override;

    // ---- ITrafoAccess ----
    int32_t ActivateTrafoCore() override;
    void DeactivateTrafoCore() override;
    void DetachFromGraph() override;
    ITrafoDofSide* GetDofSide() override { return &dofSide_; }
    ITrafoAcsSide* GetAcsSide() override { return &acsSide_; }
    IKinCoupling* GetCoupling() override { return &coupling_; }
    IKinHeldFrameState* GetFrameStore() override { return &frameStore_; }
    IKinFrameMapping* GetDofFrameMapping() override { return &dofMapping_; }
    IKinFrameMapping* GetAcsFrameMapping() override { return &acsMapping_; }
    int32_t StoreResult(CalcContext& context, TrafoEvaluationRecord* record) override;

    // ---- IKinGraphChain ----
    const NodePath* GetNodePath() const override { return path_.Get(); }
    uint32_t GetFromNode() const override { return fromNode_; }
    uint32_t GetToNode() const override { return toNode_; }
    int32_t BuildChainPath(uint32_t fromNode, uint32_t toNode) override;
    int32_t RefreshChainCoupling() override;
    void AdoptKinematicConfigRecord() override;
    void RecomputeHeldFrameState() override { (void)RecomputeHeldFrameStateResult(); }
    void FinalizeChainPath() override;
    void LayoutChainContext() override;
    void BuildChainChart() override { (void)BuildChainChartResult(); }
    void UnfixElementsForNode(uint32_t nodeId) override;
    void DetachChain() override { DetachFromGraph(); }
    uint32_t GetChainId() const override { return chainId_; }
    CTrafoCoreBase* GetChainCore() override { return this; }
    uint32_t GetChainChartCount() override { return GetChartCoordinateCount(); }
    bool MapsDirectly() override;
    CMcsChart* GetChainChart() override { return chart_.Get(); }
    int32_t SetChainChartType(uint32_t type) override;
    uint32_t GetChainElementCount() const override { return ElementCount(); }
    int32_t SetChainElementActive(uint32_t index, uint8_t active) override;

    // The chart of the chain's type with the held pose as its reference;
    // 0x98118153 when a chart is wanted and none can be made.
    int32_t BuildChainChartResult();
    int32_t ComposeHeldFrames(uint32_t from, uint32_t to, Frame3x4& out);
    uint32_t chartType() const { return chartType_; }

    int32_t RecomputeHeldFrameStateResult();
    void RecountChain();
    size_t LayoutContext();

    // ---- the chain's evaluation (one context of its pool each) ----
    int32_t ChainForwardCompute(CalcContext& context);
    int32_t ChainInverseCompute(CalcContext& context);
    int32_t SolveThroughKinematicElement(CalcContext& context);
    int32_t ChainNumericInverse(CalcContext& context);
    // The numeric inverse in the coordinates of the request's chart (as many
    // as joints); its outcome in the context's iteration state.
    void ChainChartInverse(CalcContext& context, const FrameState& target, CMcsChart& chart);
    int32_t ChartJacobianAt(CalcContext& context, CMcsChart& chart, double* m, CoordinateJet* now);
    // The determinant of the chain chart's rates per joint at the jets'
    // positions: 0 unless the chart has as many coordinates as joints, the
    // NaN marker when they cannot be formed; on the solution branch of
    // `config` when given.
    double ChartDeterminantAt(const CoordinateJet* jets, const McsConfiguration* config = nullptr);
    IKinJacobian* GetJacobian() override { return &jacobianFace_; }
    // The body set's workspace samples: the grid over the actuators in the
    // chain's chart.
    void SampleJointSpace(RtVector<GridSample>& out, const GridAxisRange* grid, uint32_t gridCount) {
        SampleJointSpaceGrid(out, *this, chart_, grid, gridCount);
    }
    int32_t ChainBodyJacobian(CalcContext& context);
    // The joint solution that `record` selects for the pose of the context's
    // DOF jets, into `out` (joint-DOF-count jets); nothing without one.
    int32_t ChainAlternativeSolution(McsConfiguration* record, CoordinateJet* out, CalcContext& context);
    uint32_t AlternativeSolutionCount() const { return alternativeCount_; }
    // Joint forces for the context's DOF jets; `wrench` at the tool or null.
    int32_t ChainInverseDynamics(const CoordinateJet* jets, const Twist* wrench, double* forces, CalcContext& context);
    // Accelerations for the forces into `jets` (positions and rates read).
    int32_t ChainForwardDynamics(const double* forces, const Twist* wrench, CoordinateJet* jets, CalcContext& context);
    // Every element's link frame states (poses) for the joint jets
    // (positions), `LinkFrameCount()` entries in path order; 0x9811070b
    // when `capacity` holds fewer.
    int32_t ChainLinkStates(const KinEvalRequest& request, const CoordinateJet* jets, FrameState* links,
                            uint32_t capacity);
    int32_t ChainLinkPoses(const KinEvalRequest& request, const double* positions, Frame3x4* links, uint32_t capacity);
    // As a node the chain's link frames are its elements' (`LinkFrameCount()`).
    uint32_t GetLinkFrameCount() override { return linkFrameCount_; }
    int32_t EvaluateNodeLinkStates(const KinEvalRequest& request, const CoordinateJet* dofJets,
                                   FrameState* links) override {
        return ChainLinkStates(request, dofJets, links, linkFrameCount_);
    }
    int32_t EvaluateNodeLinkFrames(const KinEvalRequest& request, const double* positions, Frame3x4* links) override {
        return ChainLinkPoses(request, positions, links, linkFrameCount_);
    }
    // Adds the energies of every element's links at the context's DOF jets.
    int32_t ChainLinkEnergies(double& kinetic, double& potential, CalcContext& context);

    // ---- dynamics entry points: one context each, refused (0x98118120)
    // unless an element has dynamics and the chain is a plain serial one ----
    bool HasDynamics();
    // Elements, no upward steps, a root first node, one child per node but
    // the last, none for the last.
    bool DynamicsSupported();
    int32_t InverseDynamicsFromDofs(const KinEvalRequest& request, const CoordinateJet* jets, const Twist* wrench,
                                    double* forces);
    int32_t ForwardDynamicsFromDofs(const KinEvalRequest& request, const double* forces, const Twist* wrench,
                                    CoordinateJet* jets);
    // The actuator jets through the coupling to the joints, their forces,
    // and those back through the coupling to the actuators (with the drive
    // terms): one force per ACS coordinate into `acsForces`.
    int32_t InverseDynamicsFromAcs(const KinEvalRequest& request, const CoordinateJet* acsJets, const Twist* wrench,
                                   double* acsForces);
    // Both sums zeroed first.
    int32_t EnergyFromDofs(const KinEvalRequest& request, const CoordinateJet* jets, double& kinetic,
                           double& potential);
    IKinDynamics* GetDynamics() override { return &dynamicsFace_; }
    // A chain with actuators couples them to its joints: its stage gives the
    // actuator forces of InverseDynamicsFromAcs (no wrench), and fails as
    // that does for a chain without dynamics.
    bool HasAcsCouplingStage() override { return acsCount_ > 0; }
    int32_t ConvertAcsCouplingStage(const KinEvalRequest& request, const CoordinateJet* acsJets,
                                    double* values) override {
        return InverseDynamicsFromAcs(request, acsJets, nullptr, values);
    }

    // ---- path and counts ----
    uint32_t chainId() const { return chainId_; }
    void SetChainId(uint32_t id) { chainId_ = id; }
    uint32_t ElementCount() const { return static_cast<uint32_t>(elements_.Count()); }
    RtSharedPtr<IChainElement> GetElementAt(uint32_t i) const;
    uint32_t UpCount() const { return path_ ? path_->upCount : 0; }
    uint32_t JointDofCount() const { return jointDofCount_; }
    uint32_t PassiveDofCount() const { return passiveDofCount_; }
    uint32_t AllDofCount() const { return allDofCount_; }
    uint32_t AcsCount() const { return acsCount_; }
    uint32_t LinkFrameCount() const { return linkFrameCount_; }
    uint32_t KinematicElementIndex() const { return kinematicIndex_; }
    bool HasKinematicElement() const { return kinematicFlag_ != 0; }
    uint32_t ContextSize() const;
    // Node ids of the active elements in path order; returns the count.
    uint32_t GetActiveNodeIds(uint32_t* ids, uint32_t capacity) const;
    void GetDofCodes(RtVector<uint16_t>& out, bool allDofs);
    bool ContainsNode(uint32_t nodeId) const;
    // Chart coordinates without a chart: a single DOF-container element's.
    uint32_t GetChartCoordinateCount();
    RtSharedPtr<CKinNodeGraph> graph() const { return nodeGraph_; }

    int32_t BuildBlockCoupling(CChainCouplingBlock& block);

    // The closed-form search: the downward run of active elements, then the
    // upward one; `start` and `end` in scan order.
    bool ScanActiveRun(bool upward, uint32_t& start, uint32_t& end) const;
    bool CollectRunGeometry(uint32_t start, uint32_t end, ArmRunGeometry& geometry);
    void FindClosedFormElement();
    bool HasClosedFormElement() const { return static_cast<bool>(closedForm_); }
    // The graph node of the closed form's arm; 0 without one.
    uint32_t ClosedFormNodeId() const;

private:
    int32_t CommitChainCoupling();
    bool IsRotaryCode(uint16_t code) const;
    int32_t FitRates(ChainContextHeader& header, const Twist& target, double* out) const;
    bool ReachesTarget(CalcContext& context, const Frame3x4& target, const double* q);

    class DofSide;
    class AcsSide;
    class Coupling;
    class FrameStore;

    class DofSide final : public ITrafoDofSide {
    public:
        explicit DofSide(CKinChain& chain) : c_(chain) {}
        int32_t CheckModel() override { return 0; }
        int32_t GetSolutionConfiguration(const double* positions, McsConfiguration* config) override;
        int32_t GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) override;
        int32_t WrapPositions(const double*, double*) override { return 0; }
        int32_t WrapJets(const CoordinateJet*, CoordinateJet*) override { return 0; }
        int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) override;
        int32_t LoadDofInputs(CalcContext& context) override;
        uint32_t GetCount() override { return c_.jointDofCount_; }
        void CopyJets(CoordinateJet* buffer) override;
        void GetJets(RtVector<CoordinateJet>& out) override;
        CoordinateJet GetJet(uint32_t index) override;
        void GetPositions(RtVector<double>& out) override;
        double GetPosition(uint32_t index) override;
        int32_t FinishOutputs(CalcContext& context, double* forces) override;
        CalcContext* AcquireContext(const KinEvalRequest& request) override;
        void ReleaseContext(CalcContext* context) override { ReleaseCalcContext(context); }
        int32_t StepWithDynamics(CalcContext& context, int32_t direction) override {
            return c_.StepWithDynamics(context, direction);
        }
        int32_t WrapToRequestReference(CalcContext&) override { return 0; }
        int32_t Forward(CalcContext& context) override { return c_.ChainForwardCompute(context); }
        int32_t Inverse(CalcContext& context) override { return c_.ChainInverseCompute(context); }
        int32_t EvaluateAndCommit(const CoordinateJet* jets) override;
        void WriteBack(CalcContext&) override {}
        int32_t StoreResultFromContext(CalcContext& context) override { return c_.StoreResult(context, &c_.record_); }
        void UnregisterDofs() override {}
        RtSharedPtr<DofDescriptor> GetDofDescriptor(uint32_t index) override;
        void GetDofCodes(RtVector<uint16_t>& out) override { c_.GetDofCodes(out, false); }
        uint32_t GetGlobalDofIndex(uint32_t localIndex) override { return localIndex; }
        void CopyDofPositions(double* values) override;
        RtSharedPtr<McsChartReference> MakeChartReference() override { return {}; }
        int32_t WrapJetsToCurrent(CoordinateJet* jets) override;
        // Through the kinematic element's alternative solutions; a copy
        // without any.
        int32_t FlipSolutionBranch(const CoordinateJet* jets, const McsConfiguration* target,
                                   CoordinateJet* out) override {
            return FlipSolutionBranchWithContext(jets, target, out);
        }
        int32_t FlipSolutionBranchWithContext(const CoordinateJet* jets, const McsConfiguration* target,
                                              CoordinateJet* out) override;
        int32_t CheckInverseConfiguration(CalcContext&, const McsConfiguration*, CoordinateJet*) override {
            return 0;
        }
        int32_t CheckModelWithJets(const CoordinateJet*) override { return 0; }

    private:
        CKinChain& c_;
    };

    class AcsSide final : public ITrafoAcsSide {
    public:
        explicit AcsSide(CKinChain& chain) : c_(chain) {}
        int32_t CheckModel() override { return 0; }
        int32_t GetSolutionConfiguration(const double* positions, McsConfiguration* config) override {
            return c_.dofSide_.GetSolutionConfiguration(positions, config);
        }
        int32_t GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) override;
        int32_t WrapPositions(const double*, double*) override { return 0; }
        int32_t WrapJets(const CoordinateJet*, CoordinateJet*) override { return 0; }
        int32_t PrepareContext(CalcContext* context, CoordinateJet* jets) override;
        int32_t LoadDofInputs(CalcContext& context) override { return c_.dofSide_.LoadDofInputs(context); }
        uint32_t GetCount() override { return c_.acsCount_; }
        void CopyJets(CoordinateJet* buffer) override;
        void GetJets(RtVector<CoordinateJet>& out) override;
        CoordinateJet GetJet(uint32_t index) override;
        void GetPositions(RtVector<double>& out) override;
        double GetPosition(uint32_t index) override;
        int32_t FinishOutputs(CalcContext& context, double* forces) override;
        CalcContext* AcquireContext(const KinEvalRequest& request) override {
            return c_.dofSide_.AcquireContext(request);
        }
        void ReleaseContext(CalcContext* context) override { ReleaseCalcContext(context); }
        int32_t StepWithDynamics(CalcContext& context, int32_t direction) override {
            return c_.StepWithDynamics(context, direction);
        }
        int32_t WrapToRequestReference(CalcContext&) override { return 0; }
        int32_t Forward(CalcContext& context) override;
        int32_t Inverse(CalcContext& context) override { return c_.ChainInverseCompute(context); }
        int32_t EvaluateAndCommit(const CoordinateJet* jets) override;
        void WriteBack(CalcContext& context) override;
        int32_t StoreResultFromContext(CalcContext& context) override { return c_.StoreResult(context, &c_.record_); }

    private:
        CKinChain& c_;
    };

    class DynamicsFace final : public IKinDynamics {
    public:
        explicit DynamicsFace(CKinChain& chain) : c_(chain) {}
        bool HasDynamicsParameters() override { return c_.HasDynamics(); }
        int32_t InverseDynamicsFromDofs(const CoordinateJet* dofJets, const void*, double* forces,
                                        CalcContext& context) override {
            return c_.ChainInverseDynamics(dofJets, nullptr, forces, context);
        }

    private:
        CKinChain& c_;
    };

    class JacobianFace final : public IKinJacobian {
    public:
        explicit JacobianFace(CKinChain& chain) : c_(chain) {}
        int32_t GetDeterminantForJets(const CoordinateJet* dofJets, double* out) override {
            if (dofJets == nullptr || out == nullptr) return E_POINTER_;
            *out = c_.ChartDeterminantAt(dofJets);
            return std::isnan(*out) ? kChainNoChart : 0;
        }
        // The NaN marker is a value here, as for every core.
        int32_t GetDeterminant(CalcContext& context, double* out) override {
            if (out != nullptr) *out = c_.ChartDeterminantAt(context.dofJets, context.configRecord);
            return 0;
        }

    private:
        CKinChain& c_;
    };

    template <class Body>
    int32_t WithDynamicsContext(const KinEvalRequest& request, Body body);

    class Coupling final : public IKinCoupling {
    public:
        explicit Coupling(CKinChain& chain) : c_(chain) {}
        int32_t AcsToDof(const KinEvalRequest& request, const McsConfiguration*, const CoordinateJet* acsJets,
                         const double*, CoordinateJet* dofJets, double*) override;
        int32_t DofToAcs(const KinEvalRequest& request, const McsConfiguration*, const CoordinateJet* dofJets,
                         const double* dofForces, CoordinateJet* acsJets, double* acsForces) override;

    private:
        CKinChain& c_;
    };

    class FrameStore final : public IKinHeldFrameState {
    public:
        explicit FrameStore(CKinChain& chain) : c_(chain) {}
        void ClearHeldFrameState() override { c_.record_.heldSet = 0; }
        bool HasHeldFrameState() override { return c_.record_.heldSet != 0; }
        int32_t GetHeldFrameState(FrameState& out) override;
        int32_t GetCurrentPose(Frame3x4& out) override;
        int32_t ApplyFrameState(const FrameState& state) override;
        void HoldFrameState(const FrameState& state) override {
            c_.record_.held = state;
            c_.record_.heldSet = 1;
        }
        void RecomputeChains() override {}

    private:
        CKinChain& c_;
    };

    RtSharedPtr<CKinNodeGraph> nodeGraph_;
    uint32_t chainId_ = 0;
    ParamDoubleBuffer<CChainCouplingBlock> couplingBuffer_;
    uint32_t jointDofCount_ = 0;
    uint32_t alternativeCount_ = 0;
    uint32_t acsCount_ = 0;
    uint32_t passiveDofCount_ = 0;
    uint32_t allDofCount_ = 0;
    uint8_t allOfferLinkStates_ = 1;
    uint32_t movingLinkCount_ = 0;
    uint32_t linkFrameCount_ = 0;
    RtVector<RtSharedPtr<IChainElement>> elements_;
    RtSharedPtr<NodePath> path_;
    uint32_t fromNode_ = 0;
    uint32_t toNode_ = 0;
    RtSharedPtr<CChainClosedFormElement> closedForm_;
    RtSharedPtr<CMcsChart> chart_;
    uint32_t chartType_ = 2;
    uint32_t kinematicIndex_ = 0;
    uint32_t kinematicFlag_ = 0;
    DofSide dofSide_;
    AcsSide acsSide_;
    Coupling coupling_;
    FrameStore frameStore_;
    DynamicsFace dynamicsFace_;
    JacobianFace jacobianFace_;
    CTrafoFrameMapping dofMapping_;
    CTrafoFrameMapping acsMapping_;
};

// A new chain between two nodes, entered in the graph's chains; empty when
// the graph is empty or either id is not a valid node.
RtSharedPtr<CKinChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t fromNode,
                                            uint32_t toNode);

// The chain of one attachment point: the pair's old chain is dropped, the
// new one kept when it exists and activates.
struct ChainNodePair {
    uint32_t fromNode;
    uint32_t toNode;
    RtSharedPtr<CKinChain> chain;
};
RtSharedPtr<CKinChain> CreateAttachmentChain(ChainNodePair& pair, const RtSharedPtr<CKinNodeGraph>& graph);

// The module's chain factory (elements, chains and wrappers for the graph).
IKinChainFactory& ChainFactory();
// Installs it as the module's chain layer (a static initializer of the module).
void InitKinChainFactory();

// (code, positive byte) of a unit twist: 0x11/0x21/0x31 along x/y/z,
// 0x44/0x54/0x64 about them; code 1 when it is none of the twelve.
struct UnitTwistClass {
    uint16_t code;
    uint8_t positive;
};
UnitTwistClass ClassifyUnitTwist(const Twist& t);
