/*
 * Builds and runs a kinematic chain: the elements along the path between two nodes of a graph,
 * with the frame from one end to the other and the mapping between the coordinates of the active
 * nodes (ACS) and the joint DOFs. Building goes from path to elements, then to offsets and context
 * layout, then to the search for a closed-form arm, and ends with the held frame; each stage reads
 * what the one before it set. Activation commits the coupling block through which the ACS side
 * reaches the DOF side. Evaluations borrow a context from the chain's pool, fill its jets,
 * compute, store the result on success and give the context back. The DOF, ACS, coupling and
 * frame-store parts hold no chain data of their own here but work on the chain they refer to.
 */
#include "kinematics/chain/kin_chain.h"

#include "charts/classes/chart_factory.h"
#include "kinematics/chain/chain_recognition.h"
#include "kinematics/graph/kin_chain_wrapper.h"
#include "math/frames/frame_algebra.h"
#include "kinematics/kernels/frame_state_inverse.h"
#include "math/frames/frame_state.h"
#include "math/frames/frame_state_offsets.h"
#include "runtime/util/no_value.h"

#include <cstring>

namespace {
namespace kin_chain_detail {

constexpr FrameState kIdentityState = {kIdentityFrame, {}, {}, {}};

// Bounds loops and copies over the fixed jet, position and force arrays. With room for 16
// coordinates, a count of 20 becomes 16 and a count of 6 stays 6.
uint32_t Clamp16(uint32_t n) {
    return n > static_cast<uint32_t>(kTrafoMaxCoordinates) ? static_cast<uint32_t>(kTrafoMaxCoordinates) : n;
}

// Lets the graph make elements and chains through an interface. BuildChainPath casts the elements
// it gets back to IChainElement without a check, so whatever is made here must derive from that
// type.
class ChainElementFactory final : public IKinChainFactory {
public:
    RtSharedPtr<IKinChainElement> MakeTrafoElement(const RtSharedPtr<CTrafoCoreBase>& node) override {
        return MakeShared<CChainTrafoElement>(node);
    }
    RtSharedPtr<IKinChainElement> MakeBodyElement(const RtSharedPtr<CPrimitive3D>& body) override {
        return MakeShared<CChainBodyElement>(body);
    }
    RtSharedPtr<IKinGraphChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t fromNode,
                                                     uint32_t toNode) override {
        // The leading :: picks the free function; a plain call would find this method again and
        // recurse without end.
        return ::CreateKinematicChain(graph, fromNode, toNode);
    }
    IKinChainMember* CreateChainWrapper(const RtSharedPtr<IKinGraphChain>& chain, IComponentBase* configA,
                                        IComponentBase* configB, IObjectServer*, uint32_t) override {
        CKinChainWrapper* wrapper = CreateKinChainWrapper(chain, configA, configB);
        if (wrapper == nullptr) return nullptr;
        if (wrapper->core().ActivateTrafoCore() < 0) {
            // The caller gets null and so has no pointer to release; the reference has to be given
            // up here.
            wrapper->Release();
            return nullptr;
        }
        return wrapper;
    }
};

}  // namespace kin_chain_detail
}  // namespace

IKinChainFactory& ChainFactory() {
    // Built on the first call and alive until the program ends, so the pointer handed over by
    // InitKinChainFactory does not dangle while the program runs.
    static kin_chain_detail::ChainElementFactory factory;
    return factory;
}

void InitKinChainFactory() { SetKinChainFactory(&ChainFactory()); }

// Fills this block's coupling through the owning chain; a block without an owner has nothing to
// build and yields 0. Results of 2 and above become failures: 2 turns into 0x98110002, whose top
// bit makes it negative, so the usual "code < 0" tests catch it. 0, 1 and codes that are already
// negative pass unchanged.
int32_t CChainCouplingBlock::ValidateTo() {
    const int32_t r = owner != nullptr ? owner->BuildBlockCoupling(*this) : 0;
    if (r >= 2) return static_cast<int32_t>(static_cast<uint32_t>(r) | 0x98110000u);
    return r;
}

CKinChain::CKinChain(const RtSharedPtr<CKinNodeGraph>& graph)
    : nodeGraph_(graph), dofSide_(*this), acsSide_(*this), coupling_(*this), frameStore_(*this), dynamicsFace_(*this),
      jacobianFace_(*this),
      dofMapping_(dofSide_, true), acsMapping_(acsSide_, false) {
    graph_ = graph;
    // Both blocks of the buffer need the owner, since ValidateTo builds nothing in a block that
    // lacks one.
    couplingBuffer_.blockA().owner = this;
    couplingBuffer_.blockB().owner = this;
    defaultRequest_.mode = kTrafoOwnEvaluationMode;
    // No elements exist yet, so this pool is sized for the context header alone. RecountChain
    // replaces it once a path is known.
    CreateContextPool();
}

CKinChain::~CKinChain() { ClearCalcContextPool(poolHolder_); }

// Has to run again whenever the elements or the closed form change: LayoutContext rewrites the
// sub-context offsets, and contexts of the previous size no longer fit them.
void CKinChain::CreateContextPool() { ResetCalcContextPool(poolHolder_, LayoutContext()); }

// Runs the elements in path order and stops at the first negative code, so elements behind a
// failing one are not run.
int32_t CKinChain::StepBefore(CalcContext& context, int32_t direction) {
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        const int32_t code = elements_[i]->RunEvaluationSteps(context, direction);
        if (code < 0) return code;
    }
    return 0;
}

int32_t CKinChain::JointTorqueStep(CalcContext& context, int32_t) {
    // Returning 0 here leaves dofForces as they are. That is the normal outcome for a chain with a
    // closed form, for a context that does not ask for torques and, below, for a chain without
    // dynamics.
    if (closedForm_ || context.torqueFlag == 0) return 0;
    if (!HasDynamics()) return 0;
    return ChainInverseDynamics(context.dofJets, nullptr, context.dofForces, context);
}

// Repeated calls do nothing once the chain is active. The flag is set only after a successful
// commit.
int32_t CKinChain::ActivateTrafoCore() {
    if (activated_ != 0) return 0;
    const int32_t code = CommitChainCoupling();
    if (code >= 0) activated_ = 1;
    return code;
}

// A failed commit leaves no commit in progress (the buffer's activation
// clears its own flag), so a later activation can try again.
int32_t CKinChain::CommitChainCoupling() { return couplingBuffer_.Activate(); }

void CKinChain::DeactivateTrafoCore() {
    activated_ = 0;
    // Without this the frame store would go on handing out the frame held before the deactivation.
    record_.heldSet = 0;
    couplingBuffer_.Deactivate();
}

void CKinChain::DetachFromGraph() {
    defaultRequest_.mode = kTrafoOwnEvaluationMode;
    jointDofCount_ = 0;
    alternativeCount_ = 0;
    kinematicFlag_ = 0;
    elements_.Clear();
    closedForm_ = RtSharedPtr<CChainClosedFormElement>();
    acsCount_ = 0;
    path_ = RtSharedPtr<NodePath>();
    chart_ = RtSharedPtr<CMcsChart>();
    if (nodeGraph_) {
        // The local reference keeps the graph alive after both members have dropped theirs, so
        // RemoveChain still has an object to run on.
        RtSharedPtr<CKinNodeGraph> graph = nodeGraph_;
        nodeGraph_ = RtSharedPtr<CKinNodeGraph>();
        graph_ = RtSharedPtr<IKinNodeGraph>();
        // Last: the map may hold the last reference to this chain.
        const uint32_t id = chainId_;
        // Reset before the call, because no member may be touched after RemoveChain may have
        // destroyed this chain.
        chainId_ = 0;
        graph->RemoveChain(id);
        return;
    }
    chainId_ = 0;
}

// Makes an evaluation the chain's current state, but only for requests in the chain's own mode;
// others return 0 and change nothing. The elements store first. If one fails, the held frame, the
// record and the nodes' jets keep their previous values.
int32_t CKinChain::StoreResult(CalcContext& context, TrafoEvaluationRecord* record) {
    if (record == nullptr || context.request == nullptr || context.request->mode != kTrafoOwnEvaluationMode) return 0;
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        const int32_t code = elements_[i]->StoreModeTwoResult(context);
        if (code < 0) return code;
    }
    frameStore_.HoldFrameState(context.toolFrameState);
    record->frameState = context.toolFrameState;
    acsSide_.WriteBack(context);
    return 0;
}

RtSharedPtr<IChainElement> CKinChain::GetElementAt(uint32_t i) const {
    return i < elements_.Count() ? elements_[i] : RtSharedPtr<IChainElement>();
}

uint32_t CKinChain::ContextSize() const {
    return poolHolder_.pool != nullptr ? static_cast<uint32_t>(poolHolder_.pool->contextSize) : 0;
}

int32_t CKinChain::BuildChainPath(uint32_t fromNode, uint32_t toNode) {
    if (!nodeGraph_) return kTrafoNotAttached;
    // Looked up before any member changes: when there is no path, the chain keeps its previous
    // path and elements.
    RtSharedPtr<NodePath> path = nodeGraph_->FindNodePath(fromNode, toNode);
    if (!path) return kTrafoNotAttached;
    path_ = path;
    fromNode_ = fromNode;
    toNode_ = toNode;
    defaultRequest_.mode = kTrafoOwnEvaluationMode;
    jointDofCount_ = 0;
    alternativeCount_ = 0;
    kinematicFlag_ = 0;
    elements_.Clear();
    closedForm_ = RtSharedPtr<CChainClosedFormElement>();
    acsCount_ = 0;
    for (uint64_t i = 0; i < path->entries.Count(); ++i) {
        // A node for which the graph has no element is skipped, so elements_ can be shorter than
        // the path's entry list.
        RtSharedPtr<IKinChainElement> e = nodeGraph_->GetChainElement(path->entries[i].nodeId);
        // Every element the graph makes comes from the chain factory.
        if (e) elements_.PushBack(RtSharedPtr<IChainElement>(e, static_cast<IChainElement*>(e.Get())));
    }
    // The order matters. The recount finds the closed form that the config record is then copied
    // from, and it clears the fixed flags, so the held frame takes in every element.
    RecountChain();
    AdoptKinematicConfigRecord();
    return RecomputeHeldFrameStateResult();
}

// Gives each element its place in the chain's coordinate arrays: an offset is the sum of the
// counts before it. Active DOF counts of 1, 0 and 2 give offsets 0, 1 and 1 and a jointDofCount_
// of 3. Call it after any change to the elements or their active flags, since it also renews the
// context layout and the closed form.
void CKinChain::RecountChain() {
    jointDofCount_ = 0;
    acsCount_ = 0;
    allDofCount_ = 0;
    passiveDofCount_ = 0;
    allOfferLinkStates_ = 1;
    movingLinkCount_ = 0;
    linkFrameCount_ = 0;
    const uint32_t up = UpCount();
    uint32_t sums[4] = {0, 0, 0, 0};
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        IChainElement& e = *elements_[i];
        e.activeDofOffset = sums[0];
        e.passiveDofOffset = sums[1];
        e.allDofOffset = sums[2];
        e.linkFrameOffset = sums[3];
        // The first UpCount() elements are walked against their own direction. The frame
        // composition inverts the same ones, so both must use the same bound.
        e.reversed = i < up ? 1 : 0;
        sums[0] += e.GetActiveDofCount();
        sums[1] += e.GetPassiveDofCount();
        sums[2] += e.GetNodeDofCount();
        sums[3] += e.GetLinkFrameCount();
        movingLinkCount_ += e.GetMovingLinkCount();
        // Counts the DOFs the graph reports for the nodes of active elements. This may differ from
        // jointDofCount_, which is why a coupling stands between the two sides.
        if (e.active != 0 && nodeGraph_) acsCount_ += nodeGraph_->GetNodeDofCount(e.GetNodeId());
    }
    jointDofCount_ = sums[0];
    passiveDofCount_ = sums[1];
    allDofCount_ = sums[2];
    linkFrameCount_ = sums[3];
    // The recognition evaluates elements: their sub-contexts must be laid
    // out for this path first, and again once a closed form joins them.
    CreateContextPool();
    FinalizeChainPath();
    if (closedForm_) CreateContextPool();
}

// A run of active elements in scan order: downwards from the turning point
// u to the end, or upwards from u - 1 to element 0 (the nodes' own order).
// The run goes from the first to the last active element before an inactive
// one that follows an element with DOFs; an inactive element before any
// such element restarts it. False without an element with DOFs.
bool CKinChain::ScanActiveRun(bool upward, uint32_t& start, uint32_t& end) const {
    const uint32_t n = ElementCount();
    // Limited to n so that the indexes below stay inside the element array.
    const uint32_t u = UpCount() < n ? UpCount() : n;
    bool open = false, withDofs = false;
    const uint32_t count = upward ? u : n - u;
    for (uint32_t k = 0; k < count; ++k) {
        // With 5 elements and a turning point of 3, the upward scan visits 2, 1, 0 and the
        // downward scan visits 3, 4.
        const uint32_t i = upward ? u - 1 - k : u + k;
        IChainElement& e = *elements_[i];
        if (e.active == 0) {
            // Example in scan order: active without DOFs, inactive, active with one DOF, active
            // with one DOF, inactive. The first element is dropped by the restart, and the run
            // covers the third and fourth.
            if (withDofs) break;
            open = false;
            continue;
        }
        if (!open) start = i;
        open = true;
        end = i;
        withDofs = withDofs || e.GetActiveDofCount() != 0;
    }
    // On false, start and end may be unset or belong to a run without DOFs, so callers must not
    // use them.
    return withDofs;
}

// One-DOF joints only, in scan order: a joint's frame is its node's frame at
// position 0, its twist the node's unit-rate twist seen at that frame.
bool CKinChain::CollectRunGeometry(uint32_t start, uint32_t end, ArmRunGeometry& g) {
    g = ArmRunGeometry{};
    g.base = kIdentityFrame;
    g.tool = kIdentityFrame;
    Frame3x4 r = kIdentityFrame;  // the rotation so far (translation 0)
    Vec3 pending = {0, 0, 0};     // fixed offsets since the last joint
    // Works for both directions: start 4 and end 2 give 3 elements, and at(1) is then element 3.
    const uint32_t count = (start <= end ? end - start : start - end) + 1;
    auto at = [&](uint32_t k) { return start <= end ? start + k : start - k; };
    // A firstDof equal to count means no joint has been found. These bounds decide whether a fixed
    // element belongs to the base, to a link or to the tool, so they are needed before the main
    // loop.
    uint32_t firstDof = count, lastDof = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (elements_[at(k)]->GetActiveDofCount() != 0) {
            if (firstDof == count) firstDof = k;
            lastDof = k;
        }
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 0;
    // Evaluating elements needs a context whose sub-contexts match the present elements;
    // RecountChain lays the pool out before it gets here.
    CalcContext* context = dofSide_.AcquireContext(request);
    if (context == nullptr) return false;
    bool ok = true;
    Frame3x4 trailing = kIdentityFrame;
    for (uint32_t k = 0; k < count && ok; ++k) {
        IChainElement& e = *elements_[at(k)];
        const uint32_t d = e.GetActiveDofCount();
        // Turns away a run with a multi-DOF element, with more joints than an arm can hold, or
        // with a DOF whose offset lies outside the context's jet array.
        if (d > 1 || g.jointCount + d > kArmMaxJoints ||
            e.activeDofOffset + d > static_cast<uint32_t>(kTrafoMaxCoordinates)) {
            ok = false;
            break;
        }
        // Position 0 and unit rate for a joint, so the velocity in the element's frame state is
        // its unit twist. Elements without DOFs get rate 0. Filling all the jets saves working out
        // which one the element reads.
        for (uint32_t j = 0; j < kTrafoMaxCoordinates; ++j) context->dofJets[j] = {0.0, d != 0 ? 1.0 : 0.0, 0.0, 0.0};
        FrameState f = {kIdentityFrame, {}, {}, {}};
        if (e.ElementFrameState(*context, f) < 0) {
            ok = false;
            break;
        }
        if (d == 0) {
            // Fixed frames before the first joint gather in the base and those after the last
            // joint in trailing. Only those between two joints become part of a link.
            if (k < firstDof) PostMultiplyFrame(g.base, f.pose);
            else if (k > lastDof) PostMultiplyFrame(trailing, f.pose);
            else {
                // The offset is turned by the rotation before this element, so r may take in the
                // element's own rotation only afterwards. Without rotation, two fixed offsets of
                // 100 and 50 along one axis leave 150 in pending.
                pending = pending + Rotate(r.R, f.pose.t);
                PostMultiplyFrame(r, Frame3x4{f.pose.R, {0, 0, 0}});
            }
            continue;
        }
        // The twist at the joint frame, in the run base's orientation.
        const Twist body = InverseTransformTwist(f.pose, f.vel);
        // The link runs from the previous joint, or from the base for the first one, to this
        // joint: the fixed offsets gathered in between plus the joint's own translation at
        // position 0.
        g.links[g.linkCount++] = pending + Rotate(r.R, f.pose.t);
        PostMultiplyFrame(r, Frame3x4{f.pose.R, {0, 0, 0}});
        // The body twist is given in the joint's own frame, so r must already contain this joint's
        // rotation when it turns the twist into the run base's orientation.
        g.jointTwists[g.jointCount++] = {Rotate(r.R, body.v), Rotate(r.R, body.w)};
        // The next link is measured from this joint.
        pending = {0, 0, 0};
    }
    // Comes before the check of ok so that a rejected run gives its context back as well.
    dofSide_.ReleaseContext(context);
    if (!ok || g.jointCount == 0) return false;
    // The pending offset is zero here, because fixed offsets behind the last joint went into
    // trailing. The tool is therefore the summed rotation followed by the trailing frame.
    g.tool = Frame3x4{r.R, pending};
    PostMultiplyFrame(g.tool, trailing);
    return true;
}

// Looks for a run of active elements that a recognised arm can solve as a whole. On success it
// sets closedForm_, kinematicIndex_ and kinematicFlag_; otherwise closedForm_ is left empty and
// FinalizeChainPath chooses the kinematic element.
void CKinChain::FindClosedFormElement() {
    // A rebuild recognises the run again on its nodes' present geometry: the
    // arm made of the old one leaves the graph.
    if (closedForm_ && nodeGraph_) {
        CTrafoCoreBase* old = closedForm_->GetCore();
        const uint32_t id = old != nullptr ? old->nodeId() : 0;
        // Removes the node only if the id still leads to the old arm, so another node now found
        // under that id stays in the graph.
        if (id != 0 && nodeGraph_->GetKinematicNode(id).Get() == old) nodeGraph_->RemoveNodeRecursive(id);
    }
    closedForm_ = RtSharedPtr<CChainClosedFormElement>();
    uint32_t start = 0, end = 0;
    RtSharedPtr<CTrafoCoreBase> arm;
    bool upward = false;
    // The downward run is tried first. The upward one gets its turn only when the first pass gave
    // no arm, either for want of a run with DOFs or because its geometry was not recognised.
    for (int pass = 0; pass < 2 && !arm; ++pass) {
        upward = pass == 1;
        if (!ScanActiveRun(upward, start, end)) continue;
        ArmRunGeometry geometry;
        if (CollectRunGeometry(start, end, geometry)) arm = RecognizeArm(geometry);
    }
    if (!arm) return;
    // Offsets grow with the path index, so the lower end of the run holds its first joint
    // coordinate even when the run was scanned upwards.
    const uint32_t low = start < end ? start : end;
    // The span is the distance between the run's ends, one less than the number of elements: a run
    // from 4 to 2 has span 2 and covers three.
    RtSharedPtr<CChainClosedFormElement> c =
        MakeShared<CChainClosedFormElement>(arm, static_cast<int32_t>(start < end ? end - start : start - end));
    // An upward run is presented to the arm in its own order, reversed.
    c->reversed = elements_[start]->reversed;
    c->activeDofOffset = elements_[low]->activeDofOffset;
    if (nodeGraph_) {
        const uint32_t id = nodeGraph_->TakeNodeId();
        // With no id, or one that is already in use, the arm stays out of the graph but still
        // serves this chain as its closed form.
        if (id != 0 && !nodeGraph_->IsValidNode(id)) {
            arm->AttachToGraph(nodeGraph_, id);
            nodeGraph_->AddKinematicNode(arm, id);
        }
        // The arm moves with whatever moves the chain's far end.
        RtSharedPtr<CTrafoCoreBase> end = nodeGraph_->GetKinematicNode(c->reversed != 0 ? toNode_ : fromNode_);
        const uint32_t parent = end ? end->GetMovingParentId() : 0;
        // A missing end node or a parent id of 0 leaves the arm's moving parent as it was.
        if (parent != 0) (void)arm->SetMovingParentId(parent);
    }
    closedForm_ = c;
    // This is the run's start in scan order, hence its highest index for an upward run.
    // BuildChainChartResult allows for that.
    kinematicIndex_ = start;
    kinematicFlag_ = 1;
}

// Gives 0 both when there is no closed form and when it has no core.
uint32_t CKinChain::ClosedFormNodeId() const {
    CTrafoCoreBase* arm = closedForm_ ? closedForm_->GetCore() : nullptr;
    return arm != nullptr ? arm->nodeId() : 0;
}

void CKinChain::FinalizeChainPath() {
    // The kinematic element: a recognised closed form, else the last active
    // element with DOFs, counted only when it is the only one.
    kinematicIndex_ = 0;
    kinematicFlag_ = 0;
    FindClosedFormElement();
    if (!closedForm_) {
        // DOF counts of 0, 1, 0 give index 1 with the flag set. Counts of 1, 1 also give index 1,
        // but the flag stays 0 because no single element stands for the whole chain.
        uint32_t withDofs = 0;
        for (uint64_t i = 0; i < elements_.Count(); ++i) {
            if (elements_[i]->GetActiveDofCount() != 0) {
                kinematicIndex_ = static_cast<uint32_t>(i);
                ++withDofs;
            }
        }
        kinematicFlag_ = withDofs == 1 ? 1 : 0;
    }
    if (closedForm_) alternativeCount_ = closedForm_->GetAlternativeSolutionCount();
    else if (elements_.Count() == 1) alternativeCount_ = elements_[0]->GetAlternativeSolutionCount();
    // A flag set for the former layout has no meaning now, and a fixed element would be left out
    // of the held frame computed next.
    for (uint64_t i = 0; i < elements_.Count(); ++i) elements_[i]->fixed = 0;
}

// Packs the header, the elements' sub-contexts in path order and then the closed form's, each size
// rounded for alignment. The offsets are written into the elements themselves and the total is
// returned as the context size, so a call must be followed by a new pool of that size.
size_t CKinChain::LayoutContext() {
    size_t offset = AlignChainContextSize(sizeof(ChainContextHeader));
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        elements_[i]->subContextOffset = offset;
        offset += AlignChainContextSize(elements_[i]->GetContextSize());
    }
    if (closedForm_) {
        closedForm_->subContextOffset = offset;
        offset += AlignChainContextSize(closedForm_->GetContextSize());
    }
    return offset;
}

void CKinChain::LayoutChainContext() { CreateContextPool(); }

void CKinChain::AdoptKinematicConfigRecord() {
    // The closed form goes first because it stands for the whole run. Several elements without a
    // closed form have no common configuration, and the record then keeps its contents.
    if (closedForm_) (void)closedForm_->CopyConfigRecord(record_.config);
    else if (elements_.Count() == 1) (void)elements_[0]->CopyConfigRecord(record_.config);
}

// Composes both branches outwards from the turning point and joins them as inverse(up) * down.
// With plain translations along one axis, 30 up and 100 down give a held frame of 70.
int32_t CKinChain::RecomputeHeldFrameStateResult() {
    // Cleared first, so that a failing element leaves no held frame instead of an outdated one.
    record_.heldSet = 0;
    FrameState down = kin_chain_detail::kIdentityState;
    FrameState up = kin_chain_detail::kIdentityState;
    const uint32_t u = UpCount();
    for (uint64_t i = u; i < elements_.Count(); ++i) {
        if (elements_[i]->fixed != 0) continue;
        FrameState f;
        const int32_t code = elements_[i]->GetHeldFrameState(f);
        if (code < 0) return code;
        PostMultiplyFrameState(down, f);
    }
    // The test comes before the decrement: u = 2 visits 1 and then 0, and u = 0 visits nothing,
    // without the unsigned index wrapping round.
    for (uint64_t i = u; i-- > 0;) {
        if (elements_[i]->fixed != 0) continue;
        FrameState f;
        const int32_t code = elements_[i]->GetHeldFrameState(f);
        if (code < 0) return code;
        PostMultiplyFrameState(up, f);
    }
    FrameState held = InvertFrameState(up);
    PostMultiplyFrameState(held, down);
    frameStore_.HoldFrameState(held);
    return 0;
}

// A change at one fixed node frees all elements, not just that node's, and drops the held frame,
// which is composed without the fixed ones. Nodes that are not fixed in this chain change nothing.
void CKinChain::UnfixElementsForNode(uint32_t nodeId) {
    bool hit = false;
    for (uint64_t i = 0; i < elements_.Count(); ++i)
        if (elements_[i]->GetNodeId() == nodeId && elements_[i]->fixed != 0) hit = true;
    if (!hit) return;
    for (uint64_t i = 0; i < elements_.Count(); ++i) elements_[i]->fixed = 0;
    record_.heldSet = 0;
}

// Ids come in path order, and the coupling, CopyJets and WriteBack all rely on that same order to
// line up ACS coordinates with nodes. Ids beyond the capacity are left out, and the result counts
// only those written.
uint32_t CKinChain::GetActiveNodeIds(uint32_t* ids, uint32_t capacity) const {
    uint32_t n = 0;
    for (uint64_t i = 0; i < elements_.Count(); ++i)
        if (elements_[i]->active != 0 && n < capacity) ids[n++] = elements_[i]->GetNodeId();
    return n;
}

void CKinChain::GetDofCodes(RtVector<uint16_t>& out, bool allDofs) {
    out.Clear();
    RtVector<uint16_t> codes;
    for (uint64_t i = 0; i < elements_.Count(); ++i) {
        IChainElement& e = *elements_[i];
        if (!allDofs && e.active == 0) continue;
        e.GetNodeDofCodes(codes);
        // DOFs of inactive elements pass through PassiveDofCode; active ones keep their node's
        // code.
        for (uint64_t k = 0; k < codes.Count(); ++k) out.PushBack(e.active != 0 ? codes[k] : PassiveDofCode(codes[k]));
    }
}

bool CKinChain::ContainsNode(uint32_t nodeId) const {
    // Searches the path and not the elements, so a node for which the graph supplied no element is
    // found too.
    if (!path_) return false;
    for (uint64_t i = 0; i < path_->entries.Count(); ++i)
        if (path_->entries[i].nodeId == nodeId) return true;
    return false;
}

uint32_t CKinChain::GetChartCoordinateCount() {
    // A chart, when there is one, decides the count. Otherwise only a lone DOF container has
    // coordinates of its own to offer.
    if (chart_) return chart_->GetDofCount();
    if (elements_.Count() == 1 && elements_[0]->IsDofContainer()) return elements_[0]->GetNodeDofCount();
    return 0;
}

bool CKinChain::MapsDirectly() { return elements_.Count() == 1 && elements_[0]->IsDofContainer(); }

// Switching an element moves the offsets of those behind it and can make or break a closed-form
// run, so the chain is recounted in full. The coupling comes last, since it is built from the new
// counts and active nodes; its code is the one returned.
int32_t CKinChain::SetChainElementActive(uint32_t index, uint8_t active) {
    if (index >= ElementCount()) return kChainElementIndexOutOfRange;
    elements_[index]->active = active;
    RecountChain();
    AdoptKinematicConfigRecord();
    (void)RecomputeHeldFrameStateResult();
    return RefreshChainCoupling();
}

int32_t CKinChain::SetChainChartType(uint32_t type) {
    chartType_ = type;
    return BuildChainChartResult();
}

// The held frame states of elements [from, to) composed as the forward
// composes them (upward elements inverted; fixed ones skipped).
int32_t CKinChain::ComposeHeldFrames(uint32_t from, uint32_t to, Frame3x4& out) {
    // An empty range leaves the identity, which is what a kinematic element at either end of the
    // chain needs for that side.
    out = kIdentityFrame;
    const uint32_t u = UpCount();
    for (uint32_t i = from; i < to && i < ElementCount(); ++i) {
        if (elements_[i]->fixed != 0) continue;
        FrameState f;
        const int32_t code = elements_[i]->GetHeldFrameState(f);
        if (code < 0) return code;
        // Inverting each element while walking forwards matches inverse(up): for two upward
        // elements, inverse(e1 * e0) equals inverse(e0) * inverse(e1).
        if (i < u) InvertFrame(f.pose);
        PostMultiplyFrame(out, f.pose);
    }
    return 0;
}

int32_t CKinChain::BuildChainChartResult() {
    chart_ = RtSharedPtr<CMcsChart>();
    // The kinematic element's own chart when it is of the chain's type (or
    // type 3 asks for it): made with the frames before and after it, so its
    // coordinates are the element's wherever the chain mounts it.
    if (kinematicFlag_ != 0 && kinematicIndex_ < ElementCount()) {
        const uint32_t k = kinematicIndex_;
        IChainElement& e = closedForm_ ? static_cast<IChainElement&>(*closedForm_) : *elements_[k];
        // The number of elements the chart stands for, which base and tool must leave out. A
        // reversed closed form at k = 4 with span 2 covers 3 elements, so first is 4 + 1 - 3 = 2
        // and the tool begins at element 5.
        const uint32_t span = closedForm_ ? static_cast<uint32_t>(closedForm_->span()) + 1 : 1;
        // A reversed closed form's index is its run's last element in path order.
        const uint32_t first = closedForm_ && closedForm_->reversed != 0 ? k + 1 - span : k;
        Frame3x4 base = kIdentityFrame, tool = kIdentityFrame;
        if ((e.GetChartType() == chartType_ || chartType_ == kChainElementChartType) &&
            ComposeHeldFrames(0, first, base) >= 0 && ComposeHeldFrames(first + span, ElementCount(), tool) >= 0)
            chart_ = e.CreateElementChart(base, tool);
    }
    // Falls back to a general chart of the requested type when the kinematic element did not
    // supply one.
    if (!chart_ && chartType_ != kMcsChartInvalid && chartType_ != kMcsChartUnset) chart_ = CreateMcsChart(chartType_);
    if (chart_) {
        // Stays the identity when no frame is held, so the chart's preset is defined in that case
        // too.
        Frame3x4 pose = kIdentityFrame;
        (void)frameStore_.GetCurrentPose(pose);
        chart_->SetPresetFromPose(&pose);
        return 0;
    }
    // Type 1 names no chart: a node of that type has none to offer, so its
    // chain goes without one as with type 2.
    return chartType_ == kMcsChartUnset || chartType_ == kMcsChartInvalid ? 0 : kChainNoChart;
}

int32_t CKinChain::BuildBlockCoupling(CChainCouplingBlock& block) {
    // A chain without joint DOFs, ACS coordinates or a graph has nothing to couple. That counts as
    // success, and the block's coupling is not touched.
    if (jointDofCount_ == 0 || acsCount_ == 0 || !nodeGraph_) return 0;
    uint32_t ids[kTrafoMaxCoordinates];
    const uint32_t n = GetActiveNodeIds(ids, kTrafoMaxCoordinates);
    return nodeGraph_->BuildChainCoupling(ids, n, block.coupling);
}

int32_t CKinChain::RefreshChainCoupling() {
    ParamEditHandle<CChainCouplingBlock> edit = couplingBuffer_.BeginParameterEdit();
    // A handle without a block means the edit could not be opened; the caller gets the busy code
    // and nothing is changed.
    if (edit.block() == nullptr) return kParamEditBusy;
    const int32_t code = BuildBlockCoupling(*edit.block());
    // Leaves before Commit, so a coupling that could not be built is not committed.
    if (code < 0) return code;
    return edit.Commit();
}

// Works by exclusion: codes 0 to 2 and the listed ones are not rotary, and all others are, unknown
// codes included. Code 3 gives true and 0x10 gives false.
bool CKinChain::IsRotaryCode(uint16_t code) const {
    switch (code) {
        case 0x10: case 0x11: case 0x16: case 0x20: case 0x21: case 0x26:
        case 0x30: case 0x31: case 0x36: case 0x71: case 0x72: case 289: case 290:
            return false;
        default: return code > 2;
    }
}

// ---- DOF side ----

int32_t CKinChain::DofSide::GetSolutionConfiguration(const double* positions, McsConfiguration* config) {
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    const uint32_t n = kin_chain_detail::Clamp16(c_.jointDofCount_);
    if (positions != nullptr)
        for (uint32_t i = 0; i < n; ++i) jets[i].pos = positions[i];
    return GetJetConfiguration(jets, config);
}

int32_t CKinChain::DofSide::GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) {
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 1;
    CalcContext* context = AcquireContext(request);
    if (context == nullptr) return 0;
    const uint32_t n = kin_chain_detail::Clamp16(c_.jointDofCount_);
    // Only positions matter for the configuration, so the other parts of the jets are zeroed.
    for (uint32_t i = 0; i < n; ++i) context->dofJets[i] = {jets != nullptr ? jets[i].pos : 0.0, 0.0, 0.0, 0.0};
    // Redirects the context's record to the caller's, so that the element's result lands there
    // directly.
    if (config != nullptr) context->configRecord = config;
    int32_t code = 0;
    // The closed form takes precedence over the single kinematic element. With neither, the code
    // stays 0 and no configuration is worked out.
    if (c_.closedForm_) code = c_.closedForm_->ConfigFromPositions(*context);
    else if (c_.kinematicFlag_ != 0) code = c_.elements_[c_.kinematicIndex_]->ConfigFromPositions(*context);
    ReleaseContext(context);
    return code;
}

int32_t CKinChain::DofSide::PrepareContext(CalcContext* context, CoordinateJet* jets) {
    if (context == nullptr) return kTrafoNoFreeContext;
    // The context now works directly on the caller's buffer, without a copy, so the buffer must
    // stay valid as long as the context uses it.
    if (jets != nullptr) context->dofJets = jets;
    return 0;
}

int32_t CKinChain::DofSide::LoadDofInputs(CalcContext& context) {
    const uint32_t n = kin_chain_detail::Clamp16(c_.jointDofCount_);
    // Start jets in the request win; without them the evaluation begins from the elements' last
    // jets.
    if (context.request != nullptr && context.request->startJets != nullptr)
        CopyCoordinateJets(context.dofJets, context.request->startJets, n);
    else
        CopyJets(context.dofJets);
    return 0;
}

// Buffers hold 16 jets: a chain with more joint DOFs copies none.
void CKinChain::DofSide::CopyJets(CoordinateJet* buffer) {
    if (c_.jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return;
    for (uint64_t i = 0; i < c_.elements_.Count(); ++i) c_.elements_[i]->CopyLastJets(buffer);
}

void CKinChain::DofSide::GetJets(RtVector<CoordinateJet>& out) {
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    CopyJets(jets);
    out.Clear();
    for (uint32_t i = 0; i < kin_chain_detail::Clamp16(c_.jointDofCount_); ++i) out.PushBack(jets[i]);
}

CoordinateJet CKinChain::DofSide::GetJet(uint32_t index) {
    RtSharedPtr<DofDescriptor> d = GetDofDescriptor(index);
    // An index outside the chain gives a jet at rest at 0, whereas GetPosition reports the
    // no-value marker.
    return d ? d->current : CoordinateJet{0.0, 0.0, 0.0, 0.0};
}

void CKinChain::DofSide::GetPositions(RtVector<double>& out) {
    double values[kTrafoMaxCoordinates] = {};
    CopyDofPositions(values);
    out.Clear();
    for (uint32_t i = 0; i < kin_chain_detail::Clamp16(c_.jointDofCount_); ++i) out.PushBack(values[i]);
}

double CKinChain::DofSide::GetPosition(uint32_t index) {
    RtSharedPtr<DofDescriptor> d = GetDofDescriptor(index);
    // The marker lets callers tell a missing DOF from one that stands at position 0.
    return d ? d->current.pos : kNoValueMarker;
}

int32_t CKinChain::DofSide::FinishOutputs(CalcContext& context, double* forces) {
    if (forces != nullptr)
        std::memcpy(forces, context.dofForces, sizeof(double) * kin_chain_detail::Clamp16(c_.jointDofCount_));
    return 0;
}

CalcContext* CKinChain::DofSide::AcquireContext(const KinEvalRequest& request) {
    CalcContext* context = AcquireCalcContext(c_.poolHolder_, request);
    if (context != nullptr) {
        // Gravity is read on each acquisition, so a change in the graph reaches the next
        // evaluation without a rebuild. A detached chain computes with zero gravity.
        RtSharedPtr<CKinNodeGraph> graph = c_.nodeGraph_;
        const Vec3 g = graph ? graph->gravity() : Vec3{0.0, 0.0, 0.0};
        context->gravityVector[0] = g.x;
        context->gravityVector[1] = g.y;
        context->gravityVector[2] = g.z;
    }
    return context;
}

int32_t CKinChain::DofSide::EvaluateAndCommit(const CoordinateJet* jets) {
    CalcContext* context = AcquireContext(c_.defaultRequest_);
    if (context == nullptr) return kTrafoNoFreeContext;
    if (jets != nullptr) CopyCoordinateJets(context->dofJets, jets, kin_chain_detail::Clamp16(c_.jointDofCount_));
    int32_t code = Forward(*context);
    // A failed forward computation stores nothing; the context is released either way.
    if (code >= 0) code = StoreResultFromContext(*context);
    ReleaseContext(context);
    return code;
}

int32_t CKinChain::DofSide::FlipSolutionBranchWithContext(const CoordinateJet* jets, const McsConfiguration* target,
                                                          CoordinateJet* out) {
    if (jets == nullptr || out == nullptr) return E_POINTER_;
    const uint32_t n = kin_chain_detail::Clamp16(c_.jointDofCount_);
    // With no other branch to go to, or no target, the input is the answer. The caller may pass
    // the same array for both, and the copy is then skipped.
    if (c_.alternativeCount_ == 0 || target == nullptr) {
        if (out != jets) CopyCoordinateJets(out, jets, n);
        return 0;
    }
    KinEvalRequest request = KinematicDefaultRequest();
    request.mode = 1;
    CalcContext* context = AcquireContext(request);
    if (context == nullptr) return kTrafoNoFreeContext;
    CopyCoordinateJets(context->dofJets, jets, n);
    // The chain takes the record by non-const pointer, so it works on a copy and the caller's
    // target stays as it was.
    McsConfiguration record = *target;
    const int32_t code = c_.ChainAlternativeSolution(&record, out, *context);
    ReleaseContext(context);
    return code;
}

// Turns a chain-wide index into an element and its local index. With DOF counts 1, 0, 2, index 2
// drops to 1 after the first element, passes the second, and asks the third for its local DOF 1.
RtSharedPtr<DofDescriptor> CKinChain::DofSide::GetDofDescriptor(uint32_t index) {
    if (index >= c_.jointDofCount_) return {};
    for (uint64_t i = 0; i < c_.elements_.Count(); ++i) {
        IChainElement& e = *c_.elements_[i];
        const uint32_t n = e.GetActiveDofCount();
        if (index < n) return e.GetDofDescriptor(index);
        index -= n;
    }
    return {};
}

void CKinChain::DofSide::CopyDofPositions(double* values) {
    // A chain with too many DOFs writes nothing, so the values keep what the caller put there.
    if (c_.jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return;
    for (uint64_t i = 0; i < c_.elements_.Count(); ++i) c_.elements_[i]->CopyLastPositions(values);
}

int32_t CKinChain::DofSide::WrapJetsToCurrent(CoordinateJet* jets) {
    // Unlike the copying methods, this one reports an oversized chain, because the caller relies
    // on the jets having been wrapped.
    if (c_.jointDofCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return kChainTooManyDofs;
    for (uint64_t i = 0; i < c_.elements_.Count(); ++i) {
        const int32_t code = c_.elements_[i]->WrapJetsToCurrent(jets);
        if (code < 0) return code;
    }
    return 0;
}

// ---- ACS side ----

int32_t CKinChain::AcsSide::GetJetConfiguration(const CoordinateJet* jets, McsConfiguration* config) {
    // Without jets there is nothing to map; the DOF side then uses zero positions.
    if (jets == nullptr) return c_.dofSide_.GetJetConfiguration(nullptr, config);
    CoordinateJet dof[kTrafoMaxCoordinates] = {};
    // The configuration is judged on joint positions, so the ACS jets must pass through the
    // coupling first.
    const int32_t code = c_.coupling_.AcsToDof(KinematicDefaultRequest(), nullptr, jets, nullptr, dof, nullptr);
    if (code < 0) return code;
    return c_.dofSide_.GetJetConfiguration(dof, config);
}

int32_t CKinChain::AcsSide::PrepareContext(CalcContext* context, CoordinateJet* jets) {
    if (context == nullptr) return kTrafoNoFreeContext;
    if (jets != nullptr) context->acsJets = jets;
    return 0;
}

void CKinChain::AcsSide::CopyJets(CoordinateJet* buffer) {
    RtSharedPtr<CKinNodeGraph> graph = c_.nodeGraph_;
    // acsCount_ is the sum of the same node DOF counts used below, so this bound also keeps the
    // writes inside a full-size buffer.
    if (!graph || buffer == nullptr || c_.acsCount_ > static_cast<uint32_t>(kTrafoMaxCoordinates)) return;
    uint32_t ids[kTrafoMaxCoordinates];
    const uint32_t n = c_.GetActiveNodeIds(ids, kTrafoMaxCoordinates);
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        graph->CopyNodeDofJets(ids[i], buffer + at);
        // Packs the nodes without gaps: nodes with 2 and 1 DOFs write at 0 and 2.
        at += graph->GetNodeDofCount(ids[i]);
    }
}

void CKinChain::AcsSide::GetJets(RtVector<CoordinateJet>& out) {
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    CopyJets(jets);
    out.Clear();
    for (uint32_t i = 0; i < kin_chain_detail::Clamp16(c_.acsCount_); ++i) out.PushBack(jets[i]);
}

CoordinateJet CKinChain::AcsSide::GetJet(uint32_t index) {
    if (index >= c_.acsCount_ || index >= static_cast<uint32_t>(kTrafoMaxCoordinates))
        return {0.0, 0.0, 0.0, 0.0};
    CoordinateJet jets[kTrafoMaxCoordinates] = {};
    CopyJets(jets);
    return jets[index];
}

void CKinChain::AcsSide::GetPositions(RtVector<double>& out) {
    RtVector<CoordinateJet> jets;
    GetJets(jets);
    out.Clear();
    for (uint64_t i = 0; i < jets.Count(); ++i) out.PushBack(jets[i].pos);
}

double CKinChain::AcsSide::GetPosition(uint32_t index) {
    // Checked here as well as in GetJet, whose zero jet for a bad index would read as a real
    // position 0.
    if (index >= c_.acsCount_ || index >= static_cast<uint32_t>(kTrafoMaxCoordinates)) return kNoValueMarker;
    return GetJet(index).pos;
}

int32_t CKinChain::AcsSide::FinishOutputs(CalcContext& context, double* forces) {
    // Maps jets and forces back into the context in every case; the forces argument only asks for
    // an extra copy.
    const int32_t code = c_.coupling_.DofToAcs(*context.request, context.configRecord, context.dofJets,
                                               context.dofForces, context.acsJets, context.acsForces);
    if (code < 0) return code;
    if (forces != nullptr)
        std::memcpy(forces, context.acsForces, sizeof(double) * kin_chain_detail::Clamp16(c_.acsCount_));
    return code;
}

int32_t CKinChain::AcsSide::Forward(CalcContext& context) {
    // The joint jets have to be derived from the ACS jets before the chain computes, since its
    // elements work on DOF coordinates.
    const int32_t code = c_.coupling_.AcsToDof(*context.request, context.configRecord, context.acsJets,
                                               context.acsForces, context.dofJets, context.dofForces);
    if (code < 0) return code;
    return c_.ChainForwardCompute(context);
}

int32_t CKinChain::AcsSide::EvaluateAndCommit(const CoordinateJet* jets) {
    CalcContext* context = AcquireContext(c_.defaultRequest_);
    if (context == nullptr) return kTrafoNoFreeContext;
    if (jets != nullptr) CopyCoordinateJets(context->acsJets, jets, kin_chain_detail::Clamp16(c_.acsCount_));
    FrameState state;
    // The local state is only the output the call requires. What lasts is written by
    // StoreResultFromContext, and only if this succeeds.
    int32_t code = RunForwardToFrameState(*this, nullptr, &c_.record_.forwardData, state, context);
    if (code >= 0) code = StoreResultFromContext(*context);
    ReleaseContext(context);
    return code;
}

void CKinChain::AcsSide::WriteBack(CalcContext& context) {
    RtSharedPtr<CKinNodeGraph> graph = c_.nodeGraph_;
    // The evaluation's request decides, else the chain's own.
    const KinEvalRequest& request = context.request != nullptr ? *context.request : c_.defaultRequest_;
    // Both flags must be set: a request that asks for write-back still writes nothing when the
    // chain's default has it at 0.
    if (!graph || context.acsJets == nullptr || request.writeBack == 0 || c_.defaultRequest_.writeBack == 0) return;
    uint32_t ids[kTrafoMaxCoordinates];
    const uint32_t n = c_.GetActiveNodeIds(ids, kTrafoMaxCoordinates);
    uint32_t at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t count = graph->GetNodeDofCount(ids[i]);
        // Tested before the jets are read, so a node whose DOFs would run past the ACS array is
        // not written. Nodes before it keep their new jets.
        if (at + count > static_cast<uint32_t>(kTrafoMaxCoordinates)) return;
        (void)graph->SetNodeDofJets(ids[i], context.acsJets + at, count);
        at += count;
    }
}

// ---- coupling ----

int32_t CKinChain::Coupling::AcsToDof(const KinEvalRequest& request, const McsConfiguration*,
                                      const CoordinateJet* acsJets, const double*, CoordinateJet* dofJets, double*) {
    // The coupling is read through the guard, so the guard must live until the mapping has
    // returned.
    ActiveModelGuard<CChainCouplingBlock> guard(c_.couplingBuffer_);
    if (guard.result() < 0) return guard.result();
    return MapAcsToDofJets(guard->coupling, request, acsJets, dofJets);
}

int32_t CKinChain::Coupling::DofToAcs(const KinEvalRequest& request, const McsConfiguration*,
                                      const CoordinateJet* dofJets, const double* dofForces, CoordinateJet* acsJets,
                                      double* acsForces) {
    ActiveModelGuard<CChainCouplingBlock> guard(c_.couplingBuffer_);
    if (guard.result() < 0) return guard.result();
    return MapDofToAcsJets(guard->coupling, request, dofJets, dofForces, acsJets, acsForces);
}

// ---- held frame state ----

int32_t CKinChain::FrameStore::GetHeldFrameState(FrameState& out) {
    // On this code the output is not touched, so a caller can set a fallback beforehand, as
    // BuildChainChartResult does with the identity pose.
    if (c_.record_.heldSet == 0) return kTrafoNoHeldFrameState;
    out = c_.record_.held;
    return 0;
}

int32_t CKinChain::FrameStore::GetCurrentPose(Frame3x4& out) {
    if (c_.record_.heldSet == 0) return kTrafoNoHeldFrameState;
    out = c_.record_.held.pose;
    return 0;
}

// Moves the chain to a given frame state by the inverse, passing the chain's own configuration
// record to the solver. The local ACS jets are dropped; the lasting result is stored from the
// context, and only after a successful inverse.
int32_t CKinChain::FrameStore::ApplyFrameState(const FrameState& state) {
    CalcContext* context = c_.acsSide_.AcquireContext(c_.defaultRequest_);
    if (context == nullptr) return kTrafoNoFreeContext;
    CoordinateJet acs[kTrafoMaxCoordinates] = {};
    int32_t code = RunInverseFromFrameState(c_.acsSide_, state, &c_.record_.config, acs, nullptr, context);
    if (code >= 0) code = c_.acsSide_.StoreResultFromContext(*context);
    c_.acsSide_.ReleaseContext(context);
    return code;
}

// ---- creation ----

RtSharedPtr<CKinChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t fromNode,
                                            uint32_t toNode) {
    if (!graph || !graph->IsValidNode(fromNode) || !graph->IsValidNode(toNode)) return {};
    RtSharedPtr<CKinChain> chain = MakeShared<CKinChain>(graph);
    (void)chain->BuildChainPath(fromNode, toNode);
    // The chain is registered and returned whatever the path build gave, so a chain without
    // elements is possible here.
    chain->SetChainId(graph->AddChain(chain));
    return chain;
}

// Replaces the pair's chain. The old one is detached before the new one is created, and the pair
// ends up with either an activated chain or none; one that fails to activate is detached again.
RtSharedPtr<CKinChain> CreateAttachmentChain(ChainNodePair& pair, const RtSharedPtr<CKinNodeGraph>& graph) {
    if (pair.chain) pair.chain->DetachChain();
    pair.chain = RtSharedPtr<CKinChain>();
    RtSharedPtr<CKinChain> chain = CreateKinematicChain(graph, pair.fromNode, pair.toNode);
    if (chain && chain->ActivateTrafoCore() >= 0) pair.chain = chain;
    else if (chain) chain->DetachChain();
    return pair.chain;
}
