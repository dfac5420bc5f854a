// The dynamics, energy, link-record and geometry-query faces of a class core
// (CTrafoCore<Class> derives from this): the dynamics entry points over one
// context each, the link energies, the records through which the node gives
// its link frames to a chain, the node's link frame chain with its rigid
// bodies, the collision queries against the configuration's entity, path
// reachability and the evaluation steps before and after the dynamics. The
// core's own overrides of StepBefore, StepAfter and GetDynamics forward here.
//
// Optional class hooks (all static, all beside the class's Forward):
//   int32_t DynamicsTerms(const Model&, CalcContext&, double* forces);
//       the DOF forces (null: not wanted) once the kinematics are in the context
//   void LinkFrames(const Model&, const CalcContext&, Frame3x4* links);
//       local poses of links 1 .. N + 1 (N + 1: the flange on link N)
//   void LinkStates(const Model&, const CalcContext&, FrameState* links);
//       frame states of links 1 .. N + 1 in base coordinates
//   int32_t ForwardDynamicsTerms(const Model&, CalcContext&, const double* forces, CoordinateJet* jets);
//       the DOF accelerations for the forces into the jets (else 0: massless)
//   static constexpr bool kModelHoldsLinkBodies;
//       the model's link bodies already hold the rigid bodies on the links
//   void LinkEnergy(const Model&, const FrameState* links, const Vec3& gravity, bool withPotential,
//                   double& kinetic, double& potential);
//       the energies of the links' bodies, in place of one body per link
//   static constexpr bool kSingleLinkFrame;
//       the node's link frame chain is the node's own frame alone
//   static constexpr std::array<uint32_t, K> kLinkFrameGroups;
//       a tree of branches from the base, one per entry with that many
//       frames chained one below the other (parallel machines: one per arm);
//       the frame count is 1 + their sum, the last frame carries the tool,
//       the link count is the frame count - 2 and the nesting flag is clear
//       (link k is the base's child k - 1). LinkFrames then writes local
//       poses of frames 1 .. count - 1 relative to their parents, LinkStates
//       base-coordinate states. Frame 0 is the base frame without the offset
//       vector: the class's frames carry that themselves.
//   static constexpr uint32_t kLinkFrameCount;
//       a serial chain of that many frames (joints beyond the DOFs, e.g. a
//       parallel machine's passive ones) in place of N + 2
// Without them links 1 .. N sit on the base at rest and link N + 1 is the
// mechanism's frame.
#pragma once

#include "geometry/bodies/body_sets.h"
#include "kinematics/base/grid_sampler.h"
#include "kinematics/base/kin_param_block.h"
#include "kinematics/base/param_double_buffer.h"
#include "kinematics/base/trafo_core_base.h"
#include "math/frames/exp_map.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"
#include "motion/paths/path_geometry.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

inline constexpr double kTrafoEnergyScale = 1e-6;
inline constexpr double kTrafoMassThreshold = 1e-8;
// Samples of a path check: at i L / 24 for i = 0 .. 24.
inline constexpr uint32_t kTrafoPathIntervals = 24;

template <class Class>
class CTrafoCore;

// A class whose Newton-Euler template carries the chain's wrench pass: the
// serial form, and the tree form whose projection takes the jets.
template <class Class>
concept TrafoSerialChainDynamics = requires(const typename Class::Model& m, CalcContext& c, const FrameState& s,
                                            const CoordinateJet* q, const Twist& w, double* f) {
    Class::Dynamics::EvaluateLinks(m, q, s, c);
    Class::Dynamics::ProjectJointForces(m, w, f, c);
};
template <class Class>
concept TrafoTreeChainDynamics = requires(const typename Class::Model& m, CalcContext& c, const FrameState& s,
                                          const CoordinateJet* q, const Twist& w, double* f) {
    Class::Dynamics::EvaluateLinks(m, q, s, c);
    Class::Dynamics::ProjectJointForces(m, q, w, f, c);
};

template <class Class>
inline constexpr bool kTrafoLinkTree = requires { Class::kLinkFrameGroups; };
// Frames of the class's link chain: base, links, end.
template <class Class>
consteval uint32_t TrafoLinkFrameCount() {
    if constexpr (kTrafoLinkTree<Class>) {
        uint32_t n = 1;
        for (uint32_t g : Class::kLinkFrameGroups) n += g;
        return n;
    } else if constexpr (requires { Class::kLinkFrameCount; }) {
        return Class::kLinkFrameCount;
    } else {
        return Class::kDofCount + 2;
    }
}

// Base 0, links 1 .. n, end n + 1.
RtSharedPtr<CLinkFrameChain> MakeTrafoLinkChain(uint32_t dofCount);
// One base frame, then one branch per group.
RtSharedPtr<CLinkFrameChain> MakeTrafoLinkTree(const uint32_t* groups, uint32_t groupCount);
// The parent of `frame` (>= 1) in such a tree: 0 for a group's first frame,
// else the frame before it.
uint32_t TrafoLinkTreeParent(const uint32_t* groups, uint32_t groupCount, uint32_t frame);
// Base-coordinate states of frames 1 .. (sum of the groups) from their local
// states, frame 0's state given in `global`.
void ComposeTrafoLinkTree(const uint32_t* groups, uint32_t groupCount, const FrameState* local, FrameState* global);
// Lends the chain to the context for one call.
class TrafoLentLinkChain {
public:
    TrafoLentLinkChain(CalcContext& context, const CLinkFrameChain* chain) : context_(context) {
        context_.linkChain = chain;
    }
    ~TrafoLentLinkChain() { context_.linkChain = nullptr; }
    TrafoLentLinkChain(const TrafoLentLinkChain&) = delete;
    TrafoLentLinkChain& operator=(const TrafoLentLinkChain&) = delete;

private:
    CalcContext& context_;
};
// Kinetic and potential energy of one body (about the link origin, in link
// coordinates) on a link with the given state, added to the sums (scaled).
void AddBodyEnergy(const SpatialInertia& body, const FrameState& link, const Vec3& gravity, bool withPotential,
                   double& kinetic, double& potential);
SpatialInertia AddSpatialInertia(const SpatialInertia& a, const SpatialInertia& b);

template <class Class>
class CTrafoCoreDynamics {
public:
    using Model = typename Class::Model;
    using Block = CKinParamBlock<Model>;
    static constexpr uint32_t kLinks = TrafoLinkFrameCount<Class>();
    static_assert(kLinks <= static_cast<uint32_t>(kTrafoMaxLinks), "a context holds at most 32 links");
    // Where a chain's link pass keeps the node's incoming state for its
    // wrench pass: past the node's links, which the chain's carving leaves.
    static constexpr uint32_t kKeptBaseSlot = static_cast<uint32_t>(kTrafoMaxLinks) - 1;

    // ---- link records: nesting flag 1, N DOFs, N + 2 links (a class frame
    // count: frames - 2 joints; a link tree: flag 0, frames - 2 links) ----
    uint8_t GetLinkNestingFlag() const { return kTrafoLinkTree<Class> ? 0 : 1; }
    uint32_t GetLinkDofCount() const { return kLinks - 2; }
    uint32_t GetLinkCount() const { return kLinks; }

    // The configuration's gravity vector into the context; zeros when the
    // node is not attached.
    void CopyContextVector3(CalcContext& context) {
        RtSharedPtr<IKinNodeGraph> graph = C().graph_;
        const Vec3 g = graph ? graph->GetGravityVector() : Vec3{0.0, 0.0, 0.0};
        context.gravityVector[0] = g.x;
        context.gravityVector[1] = g.y;
        context.gravityVector[2] = g.z;
    }

    // ---- dynamics entry points: one context each; only an isolated node
    // with a dynamics model computes (else 0x98118120) ----
    int32_t InverseDynamicsFromDofs(const KinEvalRequest& request, const CoordinateJet* dofJets, double* forces) {
        return WithDynamicsContext(request, [&](CalcContext& context) {
            if (dofJets != nullptr) CopyCoordinateJets(context.dofJets, dofJets, C().DofCount());
            return ComputeDynamics(context, forces);
        });
    }
    // ACS jets through the coupling, the dynamics, the DOF forces back to
    // actuator torques; the first failure is the result. Both mappings take
    // the coupling's default request: a torque query is no evaluation of the
    // core's own, so a caller's mode 2 must not move the coupling models'
    // warm starts.
    int32_t InverseDynamicsFromAcs(const KinEvalRequest& request, const CoordinateJet* acsJets, double* acsTorques) {
        return WithDynamicsContext(request, [&](CalcContext& context) {
            Core& c = C();
            if (acsJets != nullptr) CopyCoordinateJets(context.acsJets, acsJets, AcsCount());
            const KinEvalRequest mapping = KinematicDefaultRequest();
            int32_t code = c.coupling_.AcsToDof(mapping, context.configRecord, context.acsJets, context.acsForces,
                                                context.dofJets, context.dofForces);
            if (code >= 0) code = ComputeDynamics(context, context.dofForces);
            if (code >= 0)
                code = c.coupling_.DofToAcs(mapping, context.configRecord, context.dofJets, context.dofForces,
                                            context.acsJets, acsTorques != nullptr ? acsTorques : context.acsForces);
            return code;
        });
    }
    // The caller's jets are the context's and get the accelerations; the
    // forces (null: zeros) are what the drives apply.
    int32_t ForwardDynamicsFromDofs(const KinEvalRequest& request, CoordinateJet* dofJets,
                                    const double* forces = nullptr) {
        return WithDynamicsContext(request, [&](CalcContext& context) {
            if (dofJets != nullptr) context.dofJets = dofJets;
            for (uint32_t i = 0, n = C().DofCount(); i < n; ++i)
                context.dofForces[i] = forces != nullptr ? forces[i] : 0.0;
            return ComputeDofAccelerations(dofJets, context);
        });
    }
    // A refused call (no context, no mass, not isolated) leaves both sums.
    int32_t EnergyFromDofs(const KinEvalRequest& request, const CoordinateJet* dofJets, double& kinetic,
                           double& potential) {
        return WithDynamicsContext(request, [&](CalcContext& context) {
            kinetic = 0.0;
            potential = 0.0;
            return ComputeEnergy(dofJets, kinetic, potential, context);
        });
    }

    // The kinematics in the context (a forward when it holds no frame yet),
    // the gravity vector, then the class's dynamics terms with the chain lent.
    int32_t ComputeDynamics(CalcContext& context, double* forces) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        const int32_t code = PrepareDynamicsKinematics(context);
        if (code < 0) return code;
        TrafoLentLinkChain lent(context, linkChain_.Get());
        if constexpr (requires { Class::DynamicsTerms(guard->model, context, forces); })
            return Class::DynamicsTerms(guard->model, context, forces);
        (void)forces;
        return 0;
    }
    // As ComputeDynamics; the jets' accelerations are 0 (a massless node).
    int32_t ComputeDofAccelerations(CoordinateJet* dofJets, CalcContext& context) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        const int32_t code = PrepareDynamicsKinematics(context);
        if (code < 0) return code;
        TrafoLentLinkChain lent(context, linkChain_.Get());
        if (dofJets == nullptr) return Class::kMissingInput;
        if constexpr (requires { Class::ForwardDynamicsTerms(guard->model, context, context.dofForces, dofJets); })
            return Class::ForwardDynamicsTerms(guard->model, context, context.dofForces, dofJets);
        for (uint32_t i = 0, n = C().DofCount(); i < n; ++i) dofJets[i].acc = 0.0;
        return 0;
    }
    // The energy at the given DOF jets (null: the context's): the forward
    // and the link states are computed here, so the sums never come from a
    // context nothing was evaluated in.
    int32_t ComputeEnergy(const CoordinateJet* dofJets, double& kinetic, double& potential, CalcContext& context) {
        FrameState result;
        int32_t code = CopyResultFrameState(context, result);
        if (code < 0) return code;
        if (dofJets != nullptr && dofJets != context.dofJets)
            CopyCoordinateJets(context.dofJets, dofJets, C().DofCount());
        code = C().dofSide_.Forward(context);
        if (code >= 0) code = C().CheckStrictDomain(context);
        if (code < 0) return code;
        {
            ActiveModelGuard<Block> guard(C().buffer_);
            if (guard.result() < 0) return guard.result();
            if (context.globalLinkStates == nullptr) return Class::kMissingInput;
            WriteMechanismLinkStates(guard->model, context, context.globalLinkStates);
            FinishLinkStates(guard->model, context.globalLinkStates);
        }
        return AddLinkEnergy(kinetic, potential, context);
    }

    // ---- energy face ----
    // The link's body: the model's record plus the rigid bodies on the link
    // as the active block gathered them; zeros without a valid model.
    void GetLinkBody(RigidBodyRecord& out, uint32_t link) {
        ActiveModelGuard<Block> guard(C().buffer_);
        std::memset(&out, 0, sizeof(out));
        if (guard.result() < 0) return;
        out = std::bit_cast<RigidBodyRecord>(LinkBodyOf(*guard.block(), link));
    }
    int32_t CopyResultFrameState(CalcContext& context, FrameState& out) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        TrafoLentLinkChain lent(context, linkChain_.Get());
        out = context.toolFrameState;
        return 0;
    }
    // A massless node: N zero forces; the context's wrench is handed out
    // whenever the model is valid.
    int32_t ComputeDofForces(const CoordinateJet* input, double* forces, double* wrench, CalcContext& context) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        int32_t code = Class::kMissingInput;
        {
            TrafoLentLinkChain lent(context, linkChain_.Get());
            if (input != nullptr && forces != nullptr) {
                for (uint32_t i = 0, n = C().DofCount(); i < n; ++i) forces[i] = 0.0;
                code = 0;
            }
        }
        if (wrench != nullptr) std::memcpy(wrench, context.baseReactionWrench, sizeof(context.baseReactionWrench));
        return code;
    }
    // Adds the energies of links 0 .. N + 1 (their states in the context's
    // link-state area, spatial twists) to the sums; potential energy only
    // with the request's gravity flag.
    int32_t AddLinkEnergy(double& kinetic, double& potential, CalcContext& context) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        CopyContextVector3(context);
        const FrameState* states = context.globalLinkStates;
        if (states == nullptr || context.globalLinkStatesEnd - states < static_cast<ptrdiff_t>(kLinks))
            return Class::kMissingInput;
        const Vec3 g = {context.gravityVector[0], context.gravityVector[1], context.gravityVector[2]};
        const bool withPotential = context.request != nullptr && context.request->flags[1] != 0;
        if constexpr (requires(const Model& m, double& e) { Class::LinkEnergy(m, states, g, withPotential, e, e); }) {
            Class::LinkEnergy(guard->model, states, g, withPotential, kinetic, potential);
            return 0;
        }
        for (uint32_t i = 0; i < kLinks; ++i)
            AddBodyEnergy(LinkBodyOf(*guard.block(), i), states[i], g, withPotential, kinetic, potential);
        return 0;
    }

    // ---- a chain's passes through a node without passes of its own ----
    // The node's forward in the chain's sub-context; its link states, put on
    // the incoming state, stay in the sub-context's own link states for the
    // energy, as the frames keep theirs.
    int32_t ChainNodeLinkPass(CalcContext& context, const FrameState& base, FrameState& end) {
        int32_t code = C().dofSide_.Forward(context);
        if (code >= 0) code = C().CheckStrictDomain(context);
        if (code < 0) return code;
        FrameState* links = context.ownGlobalLinkStates;
        {
            ActiveModelGuard<Block> guard(C().buffer_);
            if (guard.result() < 0) return guard.result();
            WriteMechanismLinkStates(guard->model, context, links);
            FinishLinkStates(guard->model, links);
        }
        for (uint32_t i = 0; i < kLinks; ++i) {
            FrameState world = base;
            PostMultiplyFrameStateAcc(world, links[i]);
            links[i] = world;
        }
        end = base;
        PostMultiplyFrameStateAcc(end, context.toolFrameState);
        if constexpr (kLinks < static_cast<uint32_t>(kTrafoMaxLinks)) context.ownGlobalLinkStates[kKeptBaseSlot] = base;
        return 0;
    }
    // After that pass on the same sub-context, for a class with a Newton-Euler
    // template: its link recursion from the kept incoming state, the wrench at
    // the end taken into the tool frame, the joint forces (the class's
    // factors) and the node's base reaction back in world coordinates about
    // the world origin. 0x98118120 for a class without one.
    int32_t ChainNodeWrenchPass(CalcContext& context, const Twist& end, double* forces, Twist& base) {
        if constexpr ((TrafoSerialChainDynamics<Class> || TrafoTreeChainDynamics<Class>) &&
                      kLinks < static_cast<uint32_t>(kTrafoMaxLinks)) {
            using Dynamics = typename Class::Dynamics;
            ActiveModelGuard<Block> guard(C().buffer_);
            if (guard.result() < 0) return guard.result();
            if (context.dofJets == nullptr || forces == nullptr) return Class::kMissingInput;
            const Model& m = guard->model;
            const FrameState in = context.ownGlobalLinkStates[kKeptBaseSlot];
            FrameState global[kTrafoMaxLinks];
            context.localLinkStates = context.ownLocalLinkStates;
            context.globalLinkStates = global;
            context.globalLinkStatesEnd = global + kTrafoMaxLinks;
            int32_t code = 0;
            {
                TrafoLentLinkChain lent(context, linkChain_.Get());
                if constexpr (requires { Class::EvaluateForwardState(m, context); })
                    code = Class::EvaluateForwardState(m, context);
                if (code >= 0) code = Dynamics::EvaluateLinks(m, context.dofJets, in, context);
                if (code >= 0) {
                    const Twist external = InverseTransformWrench(context.toolFrameState.pose, end);
                    if constexpr (TrafoSerialChainDynamics<Class>)
                        code = Dynamics::ProjectJointForces(m, external, forces, context);
                    else
                        code = Dynamics::ProjectJointForces(m, context.dofJets, external, forces, context);
                }
            }
            context.globalLinkStates = context.ownGlobalLinkStates;
            context.globalLinkStatesEnd = context.ownGlobalLinkStates + kTrafoMaxLinks;
            if (code < 0) return code;
            const double* r = context.baseReactionWrench;
            base = TransformWrench(in.pose, Twist{{r[0], r[1], r[2]}, {r[3], r[4], r[5]}});
            return 0;
        } else {
            (void)context;
            (void)end;
            (void)forces;
            (void)base;
            return kTrafoNotAttached;
        }
    }
    // The energies of the links the pass left in the sub-context.
    int32_t ChainNodeLinkEnergy(CalcContext& context, double& kinetic, double& potential) {
        context.globalLinkStates = context.ownGlobalLinkStates;
        context.globalLinkStatesEnd = context.ownGlobalLinkStates + kTrafoMaxLinks;
        return AddLinkEnergy(kinetic, potential, context);
    }

    // ---- link records ----
    // A forward at the jets, then link states 0 and N + 1 into `links`.
    int32_t EvaluateLinkStates(const KinEvalRequest& request, const CoordinateJet* dofJets, FrameState* links) {
        return WithForwardContext(request, [&](CalcContext& context) {
            if (dofJets != nullptr) CopyCoordinateJets(context.dofJets, dofJets, C().DofCount());
        }, [&](CalcContext& context) {
            context.localLinkStates = links;
            context.linkPoses = nullptr;
            if constexpr (kHasLinkStates) {
                ActiveModelGuard<Block> guard(C().buffer_);
                if (guard.result() < 0) return guard.result();
                if (links != nullptr) Class::LinkStates(guard->model, context, links);
            }
            return FillLinkStates(context);
        });
    }
    // A forward at the positions, then link frames 0 and N + 1 into `links`.
    int32_t EvaluateLinkFrames(const KinEvalRequest& request, const double* positions, Frame3x4* links) {
        return WithForwardContext(request, [&](CalcContext& context) {
            if (positions != nullptr)
                for (uint32_t i = 0, n = C().DofCount(); i < n; ++i) context.dofJets[i] = {positions[i], 0.0, 0.0, 0.0};
        }, [&](CalcContext& context) {
            context.linkPoses = links;
            context.localLinkStates = nullptr;
            if constexpr (kHasLinkFrames) {
                ActiveModelGuard<Block> guard(C().buffer_);
                if (guard.result() < 0) return guard.result();
                if (links != nullptr) Class::LinkFrames(guard->model, context, links);
            }
            return FillLinkFrames(context);
        });
    }
    // Link 0 := the base frame, link N + 1 := link N + 1 times the tool
    // frame; links 1 .. N are left as they are.
    int32_t FillLinkFrames(CalcContext& context) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        const Model& m = guard->model;
        if (context.dofJets != nullptr) GatherJetPositions(context.dofJets, context.dofPositions, C().DofCount());
        ToMechanismFrame(m, context);
        if (context.linkPoses == nullptr) return Class::kMissingInput;
        context.linkPoses[0] = LinkBaseFrame(m);
        PostMultiplyFrame(context.linkPoses[kLinks - 1], m.toolFrame);
        context.linkPosesFilled = 1;
        return 0;
    }
    // Link state 0 := the base frame at rest, the pose of link state N + 1
    // times the tool frame (its spatial twists hold for the tool too).
    int32_t FillLinkStates(CalcContext& context) {
        ActiveModelGuard<Block> guard(C().buffer_);
        if (guard.result() < 0) return guard.result();
        const Model& m = guard->model;
        ToMechanismFrame(m, context);
        if (context.dofJets == nullptr || context.localLinkStates == nullptr) return Class::kMissingInput;
        FinishLinkStates(m, context.localLinkStates);
        return 0;
    }

    // ---- evaluation steps around the dynamics ----
    // Before: the mechanism pose and the DOF positions for the dynamics, and
    // the link frames when the request needs them.
    int32_t PrepareDynamicsInputs(CalcContext& context) {
        if (context.needsState == 0) return 0;
        {
            ActiveModelGuard<Block> guard(C().buffer_);
            if (guard.result() < 0) return guard.result();
            ApplyBaseAndToolOffsetsToPose(guard->model.OffsetSettings(), context.localToolFrameState.pose,
                                          context.mechanismFrameState.pose);
            if (context.dofJets != nullptr)
                GatherJetPositions(context.dofJets, context.dofPositions, C().DofCount());
        }
        if (context.needsExtended == 0) return 0;
        return FillOwnLinkFrames(context);
    }
    // After: the obstacle distance and the workspace clearance the request
    // asks for, while the machine has collision bodies. A committing
    // evaluation measures in its store instead, once the chain has moved to
    // the new frames (measured here they would describe the last commit).
    int32_t StoreGeometryResults(CalcContext& context) {
        if (context.request == nullptr || context.request->mode == kTrafoOwnEvaluationMode) return 0;
        MeasureGeometry(context);
        return 0;
    }
    IKinDynamics* DynamicsFace() { return &dynamicsFace_; }

    // ---- rigid bodies ----
    // The body joins the set; the blocks are committed unchanged so the
    // active one gathers it. When no block can be claimed now, the next
    // commit of any writer gathers it (every claim gathers the bodies).
    uint32_t AddRigidBody(uint32_t link, const RigidBodyRecord& record) {
        const SpatialInertia inertia = std::bit_cast<SpatialInertia>(record);
        const uint32_t id = rigidBodies_->AddRigidBody(link, &inertia);
        if (id != 0) GatherRigidBodies();
        return id;
    }
    // The blocks committed unchanged, so the active one gathers the set as
    // it stands (the commit's result is not looked at).
    void GatherRigidBodies() {
        ParamEditHandle<Block> edit = C().buffer_.BeginParameterEdit();
        if (edit.block() != nullptr) (void)edit.Commit();
    }
    RtSharedPtr<CRigidBodySet> GetRigidBodySet() const { return rigidBodies_; }
    void GatherLinkMassesInto(SpatialInertia* out, uint32_t capacity) {
        for (uint32_t i = 0; i < capacity; ++i) out[i] = SpatialInertia{};
        if (linkChain_->FrameCount() <= capacity) rigidBodies_->GetLinkMassProperties(out);
    }

    // ---- collision queries against the configuration's entity ----
    // Empty when detached or the configuration has none.
    RtSharedPtr<CGeometry3D> GetConfigurationEntity() const {
        RtSharedPtr<IKinNodeGraph> graph = C().graph_;
        return graph ? graph->GetConfigurationEntity() : RtSharedPtr<CGeometry3D>();
    }
    // False without collision bodies or without an entity.
    bool IntersectsConfigurationEntity() const {
        RtSharedPtr<CGeometry3D> entity = GetConfigurationEntity();
        const Core& c = C();
        if (!entity || c.collisions_->BodyCount() == 0) return false;
        return c.collisions_->Composite().Intersects(*entity);
    }
    // The quiet NaN without collision bodies or without an entity.
    double DistanceToConfigurationEntity() const {
        RtSharedPtr<CGeometry3D> entity = GetConfigurationEntity();
        const Core& c = C();
        if (!entity || c.collisions_->BodyCount() == 0) return std::bit_cast<double>(0x7FF8000000000000ull);
        return c.collisions_->Composite().Distance(*entity);
    }
    RtSharedPtr<CSegment3D> DistanceResultToConfigurationEntity() const {
        RtSharedPtr<CGeometry3D> entity = GetConfigurationEntity();
        const Core& c = C();
        if (!entity || c.collisions_->BodyCount() == 0) return {};
        return c.collisions_->Composite().DistanceResult(*entity);
    }

    // ---- workspace face ----
    // A new, empty set over the chain; an empty handle keeps the old set.
    void SetWorkspaceChain(const RtSharedPtr<CLinkFrameChain>& chain) {
        if (!chain) return;
        Core& c = C();
        c.workspace_ = MakeShared<CWorkspaceSolidSet>(chain);
        c.currentSolid_ = 0;
    }
    // The current solid's pose; false when the set does not hold it.
    bool SetWorkspaceSolidPose(const Frame3x4& pose) {
        WorkspaceBodyRecord* solid = CurrentSolid();
        if (solid == nullptr) return false;
        solid->SetLocalPose(pose);
        return true;
    }
    // The current solid's extents; false when the set does not hold it or
    // the solid refuses them.
    bool SetWorkspaceSolidSize(double x, double y, double z) {
        WorkspaceBodyRecord* solid = CurrentSolid();
        if (solid == nullptr || !solid->entity) return false;
        return solid->entity->SetDimensions(&x, &y, &z);
    }
    // The grid in a new chart of the class's type (none for type 1), or in
    // the class's own workspace chart.
    void SampleJointSpace(RtVector<GridSample>& out, const GridAxisRange* grid, uint32_t gridCount) {
        if constexpr (requires(Core& c) { Class::CreateWorkspaceChart(c); })
            SampleJointSpaceGrid(out, C(), Class::CreateWorkspaceChart(C()), grid, gridCount);
        else
            SampleJointSpaceGrid(out, C(), C().GetNodeChart(), grid, gridCount);
    }
    // Samples the path at i L / 24 (i = 0 .. 24, L its linear length) up to
    // accelerations; every sample must evaluate and invert.
    bool IsPathReachable(IPathGeometry& path) {
        const double length = path.GetLinearLength();
        if (!std::isfinite(length) || length < 0.0) return false;
        KinEvalRequest request = KinematicDefaultRequest();
        request.mode = 1;
        request.orders[0] = request.orders[1] = request.orders[2] = 1;
        request.orders[3] = 0;
        for (uint32_t i = 0; i <= kTrafoPathIntervals; ++i) {
            CMotionState state;
            HRESULT result = S_OK_;
            EvaluateAtLinearLength(path, result, static_cast<double>(i) * length / kTrafoPathIntervals, state, 2);
            if (Failed(result)) return false;
            McsConfiguration status = MakeMcsConfiguration();
            CoordinateJet jets[kTrafoMaxCoordinates] = {};
            if (C().dofMapping_.InverseWithContext(request, state.frame, &status, jets) < 0) return false;
        }
        return true;
    }

protected:
    CTrafoCoreDynamics()
        : linkChain_(MakeClassLinkChain()),
          rigidBodies_(MakeShared<CRigidBodySet>(linkChain_)),
          dynamicsFace_(*this) {}

    // The store's link-chain step: the chain follows the stored link frames
    // while the machine has collision bodies or the request asks for it.
    // Frames the evaluation did not fill are filled here, so the chain never
    // takes a context's unset frames.
    void StoreLinkChain(CalcContext& context, TrafoEvaluationRecord& record) {
        UpdateLinkChain(context);
        MeasureGeometry(context);
        record.obstacleResult = context.obstacleResult;
        record.workspaceResult = context.workspaceResult;
    }

    RtSharedPtr<CLinkFrameChain> linkChain_;
    RtSharedPtr<CRigidBodySet> rigidBodies_;

private:
    using Core = CTrafoCore<Class>;
    static constexpr bool kHasLinkStates = requires(const Model& m, const CalcContext& c, FrameState* l) {
        Class::LinkStates(m, c, l);
    };
    static constexpr bool kHasLinkFrames = requires(const Model& m, const CalcContext& c, Frame3x4* l) {
        Class::LinkFrames(m, c, l);
    };
    static RtSharedPtr<CLinkFrameChain> MakeClassLinkChain() {
        if constexpr (requires { Class::kSingleLinkFrame; }) {
            return MakeShared<CLinkFrameChain>();
        } else if constexpr (kTrafoLinkTree<Class>) {
            return MakeTrafoLinkTree(Class::kLinkFrameGroups.data(),
                                     static_cast<uint32_t>(Class::kLinkFrameGroups.size()));
        } else {
            return MakeTrafoLinkChain(kLinks - 2);
        }
    }
    Core& C() { return static_cast<Core&>(*this); }
    const Core& C() const { return static_cast<const Core&>(*this); }

    class Dynamics final : public IKinDynamics {
    public:
        explicit Dynamics(CTrafoCoreDynamics& core) : c_(core) {}
        bool HasDynamicsParameters() override { return c_.C().HasDynamicsModel(); }
        int32_t InverseDynamicsFromDofs(const CoordinateJet*, const void*, double* forces,
                                        CalcContext& context) override {
            return c_.ComputeDynamics(context, forces);
        }

    private:
        CTrafoCoreDynamics& c_;
    };

    uint32_t AcsCount() {
        const uint32_t n = C().acsSide_.GetCount();
        return n > static_cast<uint32_t>(kTrafoMaxCoordinates) ? static_cast<uint32_t>(kTrafoMaxCoordinates) : n;
    }

    template <class Body>
    int32_t WithDynamicsContext(const KinEvalRequest& request, Body body) {
        Core& c = C();
        CalcContext* context = c.dofSide_.AcquireContext(request);
        if (context == nullptr) return kTrafoNoFreeContext;
        const int32_t code = c.HasDynamicsModel() && c.IsIsolatedNode() ? body(*context) : kTrafoNotAttached;
        c.dofSide_.ReleaseContext(context);
        return code;
    }
    template <class Load, class Fill>
    int32_t WithForwardContext(const KinEvalRequest& request, Load load, Fill fill) {
        Core& c = C();
        CalcContext* context = c.dofSide_.AcquireContext(request);
        if (context == nullptr) return kTrafoNoFreeContext;
        load(*context);
        FrameState state;
        int32_t code = RunForwardToFrameState(c.dofSide_, nullptr, nullptr, state, context);
        if (code >= 0) code = c.CheckStrictDomain(*context);
        if (code >= 0) code = fill(*context);
        c.dofSide_.ReleaseContext(context);
        return code;
    }

    // A forward when the context's frame is still the identity, the gravity
    // vector, then the class's strict domain.
    int32_t PrepareDynamicsKinematics(CalcContext& context) {
        if (IsIdentityFrame(context.localToolFrameState.pose)) {
            const int32_t code = C().dofSide_.Forward(context);
            if (code < 0) return code;
        }
        CopyContextVector3(context);
        return C().CheckStrictDomain(context);
    }

    static void ToMechanismFrame(const Model& m, CalcContext& context) {
        m.RemoveParentMotion(context.toolFrameState, context.localToolFrameState);
        ApplyBaseAndToolOffsets(m.OffsetSettings(), context.localToolFrameState, context.mechanismFrameState);
    }
    static Frame3x4 LinkBaseFrame(const Model& m) {
        if constexpr (!kTrafoLinkTree<Class>) return m.LinkBaseFrame();
        Frame3x4 base = kIdentityFrame;
        m.GetBaseFrame(base);
        return base;
    }
    static void FinishLinkStates(const Model& m, FrameState* links) {
        FrameStateFromPose(LinkBaseFrame(m), links[0]);
        PostMultiplyFrame(links[kLinks - 1].pose, m.toolFrame);
    }
    // Links 1 .. N + 1 (before the tool) of the class, else the defaults.
    static void WriteMechanismLinkFrames(const Model& m, const CalcContext& context, Frame3x4* links) {
        if constexpr (kHasLinkFrames) {
            Class::LinkFrames(m, context, links);
        } else {
            for (uint32_t i = 1; i + 1 < kLinks; ++i) links[i] = kIdentityFrame;
            links[kLinks - 1] = context.mechanismFrameState.pose;
        }
    }
    static void WriteMechanismLinkStates(const Model& m, const CalcContext& context, FrameState* links) {
        if constexpr (kHasLinkStates) {
            Class::LinkStates(m, context, links);
        } else {
            for (uint32_t i = 1; i + 1 < kLinks; ++i) FrameStateFromPose(m.LinkBaseFrame(), links[i]);
            links[kLinks - 1] = context.mechanismFrameState;
            PreMultiplyFrameStateByFrame(links[kLinks - 1], m.LinkBaseFrame());
        }
    }
    // The context's own link frames for the chain: the mechanism's links,
    // then base and tool.
    int32_t FillOwnLinkFrames(CalcContext& context) {
        if (context.linkPoses == nullptr) return Class::kMissingInput;
        {
            ActiveModelGuard<Block> guard(C().buffer_);
            if (guard.result() < 0) return guard.result();
            ToMechanismFrame(guard->model, context);
            WriteMechanismLinkFrames(guard->model, context, context.linkPoses);
        }
        return FillLinkFrames(context);
    }

    static SpatialInertia LinkBodyOf(const Block& block, uint32_t link) {
        const SpatialInertia own = std::bit_cast<SpatialInertia>(block.model.GetLinkBody(link));
        if constexpr (requires { Class::kModelHoldsLinkBodies; }) return own;
        if (link >= static_cast<uint32_t>(kTrafoMaxLinks)) return own;
        return AddSpatialInertia(own, block.linkMasses[link]);
    }

    void UpdateLinkChain(CalcContext& context) {
        if (Class::kDofCount == 0 || context.request == nullptr) return;
        if (C().collisions_->BodyCount() == 0 && context.request->linkFrameFlag == 0) return;
        if (context.linkPosesFilled == 0 && FillOwnLinkFrames(context) < 0) return;
        if (context.linkPoses != nullptr) linkChain_->SetLocalPoses(context.linkPoses);
    }
    void MeasureGeometry(CalcContext& context) {
        Core& c = C();
        if (context.request == nullptr || c.collisions_->BodyCount() == 0) return;
        if (context.request->distanceFlags[0] != 0)
            StoreDistanceResultPoints(context.obstacleResult, DistanceResultToConfigurationEntity());
        if (context.request->distanceFlags[1] != 0)
            StoreDistanceResultPoints(context.workspaceResult, c.WorkspaceClearanceResult());
    }

    WorkspaceBodyRecord* CurrentSolid() {
        Core& c = C();
        return c.currentSolid_ == 0 ? nullptr : c.workspace_->FindSolid(c.currentSolid_);
    }

    Dynamics dynamicsFace_;
};
