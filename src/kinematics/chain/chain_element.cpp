/*
 * Evaluates single nodes of a kinematic chain inside the chain's own calculation context. An
 * evaluation carves the element's sub-context, which points into the chain's jet and force arrays
 * at the element's offset, and then runs the wrapped node's forward, inverse or dynamics on it, so
 * results land directly in the chain's arrays. An active node is driven by those arrays, a passive
 * one by its axis links or its last jets, held in the sub-context. Body elements have no DOFs and
 * contribute just their local pose. The offsets and the fixed, active and reversed flags must be
 * set before an evaluation, as the carve takes them as they are.
 */
#include "kinematics/chain/chain_element.h"

#include "geometry/3d/entity_3d.h"
#include "kinematics/base/trafo_core.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <cstring>

namespace {
namespace chain_element_detail {

constexpr FrameState kRestingIdentity = {kIdentityFrame, {}, {}, {}};

// The whole state is reset first, so no twist from an earlier use of `out` survives beside the new
// pose.
void PoseWithZeroTwists(const Frame3x4& pose, FrameState& out) {
    out = kRestingIdentity;
    out.pose = pose;
}

}  // namespace chain_element_detail
}  // namespace

// Keeps the high hex digit and turns the low one into 6, so 0x54 becomes 0x56. Just the six
// single-axis codes are mapped; any other input, an already passive 0x16 included, gives 1.
uint16_t PassiveDofCode(uint16_t code) {
    switch (code) {
        case 0x11: return 0x16;
        case 0x21: return 0x26;
        case 0x31: return 0x36;
        case 0x44: return 0x46;
        case 0x54: return 0x56;
        case 0x64: return 0x66;
        default: return 1;
    }
}

CalcContext& IChainElement::CarveSubContext(CalcContext& chain) {
    CalcContext& sub = *reinterpret_cast<CalcContext*>(reinterpret_cast<char*>(&chain) + subContextOffset);
    InitCalcContext(sub, -1);
    // The sub-context lives inside the chain's block, so no pool owns it and it is not released on
    // its own.
    sub.pool = nullptr;
    sub.request = chain.request;
    sub.configRecord = chain.configRecord;
    sub.forwardData = chain.forwardData;
    for (int i = 0; i < 4; ++i) sub.orderFlags[i] = chain.orderFlags[i];
    sub.torqueFlag = chain.torqueFlag;
    sub.needsState = chain.needsState;
    sub.needsExtended = chain.needsExtended;
    // These are aliases, not copies: with activeDofOffset 3, sub.dofJets[0] is the chain's jet 3,
    // and a write here changes the chain. Each carve binds them anew, which undoes a redirection
    // made by LoadPassiveJets.
    sub.dofJets = chain.dofJets + activeDofOffset;
    sub.dofForces = chain.dofForces + activeDofOffset;
    // A node without DOFs has no slice: a class that reads jets anyway (the
    // two-angle frame) sees zeros, as in its own evaluations, never the next
    // element's jets or what lies past the caller's array.
    if (GetNodeDofCount() == 0) {
        for (CoordinateJet& j : sub.ownDofJets) j = {0.0, 0.0, 0.0, 0.0};
        sub.dofJets = sub.ownDofJets;
    }
    for (int i = 0; i < 3; ++i) sub.gravityVector[i] = chain.gravityVector[i];
    return sub;
}

// ---- transformation element ----

uint32_t CChainTrafoElement::GetNodeId() {
    CPoseNode* pose = node_->GetPoseNode();
    return pose != nullptr ? static_cast<uint32_t>(pose->nodeId) : node_->nodeId();
}

uint32_t CChainTrafoElement::GetChildNodeCount() {
    CPoseNode* pose = node_->GetPoseNode();
    return pose != nullptr ? pose->GetChildNodeCount() : 0;
}

bool CChainTrafoElement::HasParentNode() {
    CPoseNode* pose = node_->GetPoseNode();
    return pose != nullptr && pose->HasParentNode();
}

// Rounded up to the 16-byte boundary, so that the next element's sub-context starts aligned: a
// pool size of 100 gives 112. Without a pool the element asks for no room.
size_t CChainTrafoElement::GetContextSize() {
    CalcContextPool* pool = node_->GetContextPoolHolder()->pool;
    return pool != nullptr ? AlignChainContextSize(pool->contextSize) : 0;
}

int32_t CChainTrafoElement::CopyConfigRecord(McsConfiguration& out) {
    out = node_->GetEvaluationRecord().config;
    return 0;
}

int32_t CChainTrafoElement::GetHeldFrameState(FrameState& out) {
    IKinHeldFrameState* store = node_->GetFrameStore();
    // Any result other than kTrafoNoHeldFrameState is final; the computed fallback below is for
    // DOF containers alone.
    const int32_t code = store != nullptr ? store->GetHeldFrameState(out) : kTrafoNoHeldFrameState;
    if (code != kTrafoNoHeldFrameState || !IsDofContainer()) return code;
    // A container holds a frame state only while its core is started; its
    // DOFs move nothing, so otherwise its frame is the one of any values,
    // with zero twists, and relative to its parent as a commit holds it (the
    // forward's output carries a moving parent's pose as well).
    ITrafoDofSide* side = node_->GetDofSide();
    if (side == nullptr) return code;
    KinEvalRequest request = node_->GetDefaultRequest();
    // Order 0 throughout: the fallback needs a pose and no derivatives.
    for (uint8_t& order : request.orders) order = 0;
    CalcContext* context = side->AcquireContext(request);
    CoordinateJet rest[kTrafoMaxCoordinates] = {};
    int32_t forward = side->PrepareContext(context, rest);
    if (forward >= 0) {
        context->forwardData = &node_->GetEvaluationRecord().forwardData;
        forward = side->Forward(*context);
        if (forward >= 0) out = {context->localToolFrameState.pose, {}, {}, {}};
    }
    if (context != nullptr) side->ReleaseContext(context);
    // If the fallback fails, the caller gets the store's original code rather than the forward's,
    // and `out` is not written by the fallback.
    return forward < 0 ? code : 0;
}

// The DOF containers of two to eight DOFs: {0501014C-...} to {05010152-...}.
bool CChainTrafoElement::IsDofContainer() {
    const Guid* id = node_->GetClassId();
    if (id == nullptr || id->data1 < 0x0501014Cu || id->data1 > 0x05010152u) return false;
    const Guid tail = GuidFrom("00000000-0000-0000-F000-000000000064");
    return id->data2 == tail.data2 && id->data3 == tail.data3 &&
           std::memcmp(id->data4, tail.data4, sizeof(tail.data4)) == 0;
}

// Only a static frame ({0501007E-...}) folds: its own forward, once.
bool CChainTrafoElement::FoldStaticFrame(FrameState& frame) {
    const Guid* id = node_->GetClassId();
    if (id == nullptr || !(*id == GuidFrom("0501007E-0000-0000-F000-000000000064"))) return false;
    FrameState f;
    IKinFrameMapping* mapping = node_->GetDofFrameMapping();
    if (mapping == nullptr ||
        mapping->ForwardWithContext(node_->GetDefaultRequest(), nullptr, &node_->GetEvaluationRecord().forwardData,
                                    f) < 0)
        return false;
    // Reached after a successful forward, so a false return leaves both `frame` and the element as
    // they were. Once `fixed` is set, ElementFrameState returns without writing and the frame is
    // not applied a second time.
    PostMultiplyFrameState(frame, f);
    fixed = 1;
    return true;
}

// The node reads the chain's jets directly at its offset and writes the configuration into the
// chain's record, without a sub-context.
int32_t CChainTrafoElement::ConfigFromPositions(CalcContext& chain) {
    ITrafoDofSide* side = node_->GetDofSide();
    return side->GetJetConfiguration(chain.dofJets + activeDofOffset, chain.configRecord);
}

int32_t CChainTrafoElement::RunEvaluationSteps(CalcContext& chain, int32_t direction) {
    if (fixed != 0 || GetActiveDofCount() == 0) return 0;
    CalcContext& sub = CarveSubContext(chain);
    // In this mode the node runs on its own default request and its own evaluation record, not on
    // the chain's, so the steps work with the node's configuration and forward data. The jet and
    // force slices remain the chain's.
    if (chain.request != nullptr && chain.request->mode == kTrafoOwnEvaluationMode) {
        BindCalcContextRequest(sub, node_->GetDefaultRequest());
        sub.configRecord = &node_->GetEvaluationRecord().config;
        sub.forwardData = &node_->GetEvaluationRecord().forwardData;
    }
    return node_->StepWithDynamics(sub, direction);
}

int32_t CChainTrafoElement::StoreModeTwoResult(CalcContext& chain) {
    if (fixed != 0 || GetActiveDofCount() == 0) return 0;
    CalcContext& sub = CarveSubContext(chain);
    // The node's own forward fills the sub-context the store reads.
    const int32_t code = node_->GetDofSide()->Forward(sub);
    if (code < 0) return code;
    return node_->StoreResult(sub, &node_->GetEvaluationRecord());
}

uint32_t CChainTrafoElement::GetNodeDofCount() { return node_->GetDofSide()->GetCount(); }

void CChainTrafoElement::GetNodeDofCodes(RtVector<uint16_t>& out) { node_->GetDofSide()->GetDofCodes(out); }

// The index counts active DOFs, so a passive node yields an empty pointer for every index.
RtSharedPtr<DofDescriptor> CChainTrafoElement::GetDofDescriptor(uint32_t index) {
    if (index >= GetActiveDofCount()) return {};
    return node_->GetDofSide()->GetDofDescriptor(index);
}

void CChainTrafoElement::CopyLastJets(CoordinateJet* buffer) {
    if (buffer != nullptr && GetActiveDofCount() != 0) node_->GetDofSide()->CopyJets(buffer + activeDofOffset);
}

void CChainTrafoElement::CopyLastPositions(double* buffer) {
    if (buffer != nullptr && GetActiveDofCount() != 0)
        node_->GetDofSide()->CopyDofPositions(buffer + activeDofOffset);
}

int32_t CChainTrafoElement::WrapJetsToCurrent(CoordinateJet* jets) {
    if (jets == nullptr || GetActiveDofCount() == 0) return 0;
    return node_->GetDofSide()->WrapJetsToCurrent(jets + activeDofOffset);
}

// When the element is fixed, `out` is not written, so the caller must preset it; the chain passes
// a state at rest. An active node takes the chain's jets, a passive one its axis jets, and a
// passive one without complete axis data falls back to the held state.
int32_t CChainTrafoElement::ElementFrameState(CalcContext& chain, FrameState& out) {
    if (fixed != 0) return 0;
    CalcContext& sub = CarveSubContext(chain);
    // A reversed closed form swaps the chain's own jets in place. The second call below swaps them
    // back and is reached on failure too, so the chain's order survives a failed forward.
    OrderDofSlice(sub);
    int32_t code;
    if (active != 0) {
        code = node_->GetDofSide()->Forward(sub);
        if (code >= 0) out = sub.toolFrameState;
    } else if (LoadPassiveJets(sub)) {
        // Driven by its axes, not by the chain: where the axes are now.
        code = node_->GetDofSide()->Forward(sub);
        if (code >= 0) out = sub.toolFrameState;
    } else {
        code = GetHeldFrameState(out);
    }
    OrderDofSlice(sub);
    return code;
}

bool CChainTrafoElement::LoadPassiveJets(CalcContext& sub) {
    // Redirected to the sub-context's own storage first, so that reading the axes never overwrites
    // jets of the chain.
    sub.dofJets = sub.ownDofJets;
    sub.acsJets = sub.ownAcsJets;
    for (uint32_t i = 0; i < kTrafoMaxCoordinates; ++i) sub.ownDofJets[i] = sub.ownAcsJets[i] = {0.0, 0.0, 0.0, 0.0};
    const uint32_t n = GetNodeDofCount();
    if (n > static_cast<uint32_t>(kTrafoMaxCoordinates)) return false;
    // The node's links are held per DOF: link i's jet is DOF i's.
    if (node_->ReadAxisJets(sub.dofJets) >= 0) return true;
    // Cleared again because a failed read may have filled some of the jets already; the node's
    // last jets then replace them.
    for (uint32_t i = 0; i < n; ++i) sub.dofJets[i] = {0.0, 0.0, 0.0, 0.0};
    node_->GetDofSide()->CopyJets(sub.dofJets);
    return false;
}

// The result goes through the aliased slice straight into the chain's jets. The second
// OrderDofSlice turns the node's order back into the chain's. Fixed and passive elements have
// nothing to solve and report success.
int32_t CChainTrafoElement::ElementInverse(CalcContext& chain, const FrameState& target) {
    if (fixed != 0 || GetActiveDofCount() == 0) return 0;
    CalcContext& sub = CarveSubContext(chain);
    OrderDofSlice(sub);
    sub.toolFrameState = target;
    const int32_t code = node_->GetDofSide()->Inverse(sub);
    OrderDofSlice(sub);
    return code;
}

int32_t CChainTrafoElement::ElementLinkStates(CalcContext& chain, FrameState* states, Frame3x4* poses) {
    if (fixed != 0) return 0;
    CalcContext& sub = CarveSubContext(chain);
    // The return value does not matter here: with or without axis links the sub-context now holds
    // usable jets, at worst the node's last ones.
    if (active == 0) (void)LoadPassiveJets(sub);
    const KinEvalRequest request = sub.request != nullptr ? *sub.request : KinematicDefaultRequest();
    // The states take precedence: when both arrays are given, `poses` is not written.
    if (states != nullptr) return node_->EvaluateNodeLinkStates(request, sub.dofJets, states + linkFrameOffset);
    if (poses == nullptr) return 0;
    double positions[kTrafoMaxCoordinates] = {};
    const uint32_t n = GetNodeDofCount();
    for (uint32_t i = 0; i < n && i < static_cast<uint32_t>(kTrafoMaxCoordinates); ++i) positions[i] = sub.dofJets[i].pos;
    return node_->EvaluateNodeLinkFrames(request, positions, poses + linkFrameOffset);
}

bool CChainTrafoElement::HasDynamics() {
    IKinDynamics* dynamics = node_->GetDynamics();
    return dynamics != nullptr && dynamics->HasDynamicsParameters();
}

// Unlike ElementFrameState this does not test `fixed`: the dynamics visit each element of the
// path, folded ones included.
int32_t CChainTrafoElement::ElementLinkPass(CalcContext& chain, FrameState& state) {
    CalcContext& sub = CarveSubContext(chain);
    if (active == 0) (void)LoadPassiveJets(sub);
    // Copied because `state` is both the input and the output of the node's pass.
    const FrameState in = state;
    return node_->ChainLinkPass(sub, in, state);
}

int32_t CChainTrafoElement::ElementWrenchPass(CalcContext& chain, Twist& wrench) {
    CalcContext& sub = CarveSubContext(chain);
    double discarded[kTrafoMaxCoordinates] = {};
    double* forces = sub.dofForces;
    if (active == 0) {
        (void)LoadPassiveJets(sub);
        // The chain's force array has no place for a passive node, so its joint forces go to a
        // local array and are dropped; the wrench itself is still passed on.
        forces = discarded;
    }
    const Twist in = wrench;
    return node_->ChainWrenchPass(sub, in, forces, wrench);
}

int32_t CChainTrafoElement::ElementLinkEnergy(CalcContext& chain, double& kinetic, double& potential) {
    CalcContext& sub = CarveSubContext(chain);
    // The carve has pointed the jets back at the chain's slice, so the passive jets are loaded
    // again even though the link pass did so before.
    if (active == 0) (void)LoadPassiveJets(sub);
    return node_->ChainLinkEnergy(sub, kinetic, potential);
}

// ---- closed-form element ----

void CChainClosedFormElement::OrderDofSlice(CalcContext& sub) {
    if (reversed == 0) return;
    // The active count is 0 for a passive element, so nothing is swapped then. With three DOFs
    // jets 0 and 2 change places and the middle one stays.
    const uint32_t k = GetActiveDofCount();
    for (uint32_t j = 0; j < k / 2; ++j) {
        const CoordinateJet t = sub.dofJets[j];
        sub.dofJets[j] = sub.dofJets[k - 1 - j];
        sub.dofJets[k - 1 - j] = t;
    }
}

// The base version calls the virtual OrderDofSlice on both sides of the forward, so the reversal
// happens there.
int32_t CChainClosedFormElement::ElementFrameState(CalcContext& chain, FrameState& out) {
    return CChainTrafoElement::ElementFrameState(chain, out);
}

int32_t CChainClosedFormElement::ElementInverse(CalcContext& chain, const FrameState& target) {
    return CChainTrafoElement::ElementInverse(chain, target);
}

// The base version hands over the chain's slice unreordered, so the reversal has to be made and
// undone here.
int32_t CChainClosedFormElement::ConfigFromPositions(CalcContext& chain) {
    CalcContext& sub = CarveSubContext(chain);
    OrderDofSlice(sub);
    const int32_t code = node_->GetDofSide()->GetJetConfiguration(sub.dofJets, chain.configRecord);
    OrderDofSlice(sub);
    return code;
}

// ---- body element ----

uint32_t CChainBodyElement::GetNodeId() { return static_cast<uint32_t>(body_->nodeId); }
uint32_t CChainBodyElement::GetChildNodeCount() { return body_->GetChildNodeCount(); }
bool CChainBodyElement::HasParentNode() { return body_->HasParentNode(); }

int32_t CChainBodyElement::GetHeldFrameState(FrameState& out) {
    chain_element_detail::PoseWithZeroTwists(body_->GetLocalPose(), out);
    return 0;
}

bool CChainBodyElement::FoldStaticFrame(FrameState& frame) {
    PostMultiplyFrame(frame.pose, body_->GetLocalPose());
    fixed = 1;
    return true;
}

// A fixed body leaves `out` untouched, as its pose is already part of the state it was folded
// into.
int32_t CChainBodyElement::ElementFrameState(CalcContext&, FrameState& out) {
    if (fixed == 0) chain_element_detail::PoseWithZeroTwists(body_->GetLocalPose(), out);
    return 0;
}

// Applied whether or not the body is fixed; the zero twists add no motion of the body relative to
// its parent.
int32_t CChainBodyElement::ElementLinkPass(CalcContext&, FrameState& state) {
    FrameState pose;
    chain_element_detail::PoseWithZeroTwists(body_->GetLocalPose(), pose);
    PostMultiplyFrameState(state, pose);
    return 0;
}
