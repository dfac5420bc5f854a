/*
 * Hands out zeroed evaluation buffers from a reference-counted pool with a fixed number of slots.
 * A claim takes a busy byte and a reference under the pool's lock, then clears the buffer, points
 * its tables at its own arrays and takes over the request's flags. A release clears the byte and
 * drops the reference. The holder has a reference of its own, so whichever side lets go last frees
 * the pool.
 */
#include "kinematics/base/calc_context.h"

#include "runtime/services/memory.h"

#include <cstring>
#include <new>

namespace {
namespace calc_context_pool_detail {

// Only a tally that orders no other memory, so relaxed access is enough.
std::atomic<int32_t> g_livePools{0};

constexpr FrameState kIdentityFrameState = {kIdentityFrame, {}, {}, {}};

// Runs when the last reference is gone, so no claimed context can still need the lock or a buffer.
// Placement new built the pool, hence the explicit destructor call.
void DestroyPool(CalcContextPool* pool) {
    DeleteSpinLock(pool->lock);
    for (int i = kCalcContextSlots - 1; i >= 0; --i)
        if (pool->buffers[i] != nullptr) MemFree(pool->buffers[i]);
    pool->~CalcContextPool();
    MemFree(pool);
    g_livePools.fetch_sub(1, std::memory_order_relaxed);
}

void DropPoolRef(CalcContextPool* pool) {
    // fetch_sub gives the count before the drop, so 1 marks the last owner.
    if (pool != nullptr && pool->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) DestroyPool(pool);
}

}  // namespace calc_context_pool_detail
}  // namespace

void ResetCalcContextPool(CalcContextPoolHolder& holder, size_t contextSize) {
    namespace d = calc_context_pool_detail;
    if (contextSize < sizeof(CalcContext)) contextSize = sizeof(CalcContext);
    void* raw = MemAllocOrRaise(sizeof(CalcContextPool));
    CalcContextPool* pool = new (raw) CalcContextPool{};
    pool->contextSize = contextSize;
    // A failed allocation leaves that buffer and the ones after it null.
    for (int i = 0; i < kCalcContextSlots; ++i) {
        void* buffer = MemAlloc(contextSize);
        if (buffer == nullptr) break;
        std::memset(buffer, 0, contextSize);
        pool->buffers[i] = buffer;
    }
    InitializeSpinLock(pool->lock);
    pool->refs.store(1, std::memory_order_relaxed);
    d::g_livePools.fetch_add(1, std::memory_order_relaxed);
    CalcContextPool* old = holder.pool;
    holder.pool = pool;
    // Dropped only after the new pool is in place. With two contexts still claimed the old count
    // goes from 3 to 2, and the second release destroys that pool.
    d::DropPoolRef(old);
}

void ClearCalcContextPool(CalcContextPoolHolder& holder) {
    CalcContextPool* old = holder.pool;
    holder.pool = nullptr;
    calc_context_pool_detail::DropPoolRef(old);
}

int32_t LiveCalcContextPools() { return calc_context_pool_detail::g_livePools.load(std::memory_order_relaxed); }

CalcContext* AcquireCalcContext(CalcContextPoolHolder& holder, const KinEvalRequest& request) {
    CalcContextPool* pool = holder.pool;
    if (pool == nullptr) return nullptr;
    int slot = -1;
    void* buffer = nullptr;
    {
        RtSpinLockGuard guard(pool->lock);
        for (int i = 0; i < kCalcContextSlots; ++i) {
            if (pool->busy[i] == 0) {
                slot = i;
                break;
            }
        }
        if (slot < 0) return nullptr;
        pool->busy[slot] = 1;
        buffer = pool->buffers[slot];
        if (buffer == nullptr) return nullptr;  // the slot stays taken
        // Counted before the lock is left, so a holder reset during the fill cannot free the
        // buffer.
        pool->refs.fetch_add(1, std::memory_order_relaxed);
    }
    // The busy byte owns the buffer: no lock needed for the fill.
    std::memset(buffer, 0, pool->contextSize);
    CalcContext* context = static_cast<CalcContext*>(buffer);
    // Must follow the memset, which wipes it; the release finds its pool through this pointer.
    context->pool = pool;
    InitCalcContext(*context, slot);
    BindCalcContextRequest(*context, request);
    return context;
}

void ReleaseCalcContext(CalcContext* context) {
    if (context == nullptr || context->slotIndex < 0 || context->slotIndex >= kCalcContextSlots) return;
    CalcContextPool* pool = context->pool;
    if (pool == nullptr) return;
    {
        RtSpinLockGuard guard(pool->lock);
        // From here another claim may zero this buffer, so the pool pointer was copied beforehand
        // and the context must not be read again.
        pool->busy[context->slotIndex] = 0;
    }
    calc_context_pool_detail::DropPoolRef(pool);
}

// The pointers refer into the context itself, so a bytewise copy would still point at the source
// until this runs on it.
void InitCalcContext(CalcContext& c, int32_t slot) {
    c.slotIndex = slot;
    c.configRecord = &c.ownConfigRecord;
    c.forwardData = &c.ownForwardData;
    c.acsJets = c.ownAcsJets;
    c.acsForces = c.ownAcsForces;
    c.dofJets = c.ownDofJets;
    c.dofForces = c.ownDofForces;
    c.localLinkStates = c.ownLocalLinkStates;
    c.linkPoses = c.ownLinkPoses;
    c.globalLinkStates = c.ownGlobalLinkStates;
    c.globalLinkStatesEnd = c.ownGlobalLinkStates + kTrafoMaxLinks;
    c.ownConfigRecord = MakeMcsConfiguration();
    c.localToolFrameState = calc_context_pool_detail::kIdentityFrameState;
    c.toolFrameState = calc_context_pool_detail::kIdentityFrameState;
    c.mechanismFrameState = calc_context_pool_detail::kIdentityFrameState;
    c.solverWorkspace = nullptr;
    c.jacobianValid = 0;
}

// Keeps the request's address, so the request must outlive the evaluation.
void BindCalcContextRequest(CalcContext& c, const KinEvalRequest& r) {
    c.request = &r;
    for (int i = 0; i < 4; ++i) c.orderFlags[i] = r.orders[i];
    c.torqueFlag = r.jointTorque;
    c.needsExtended = (r.linkFrameFlag | r.jointTorque | r.distanceFlags[0] | r.distanceFlags[1] | r.extendedFlag |
                       r.jacobianFlags[0] | r.jacobianFlags[1]) != 0
                          ? 1
                          : 0;
    // Extended work implies the state: jointTorque alone sets both flags, stateFlag alone sets
    // only this one.
    c.needsState = (c.needsExtended | r.stateFlag | r.stateFlag2) != 0 ? 1 : 0;
    c.localLinkStates = c.ownLocalLinkStates;
    c.linkPoses = c.ownLinkPoses;
}

// Compares the squared norm with the tolerance, without a root: at 1e-8, residuals 6e-5 and 6e-5
// sum to 7.2e-9 and pass. A NaN residual makes the comparison false.
bool CheckResidualConverged(IterationState& state, int n) {
    if (n <= 0) {
        state.converged = state.tolerance > 0.0 ? 1 : 0;
        return state.converged != 0;
    }
    if (n > kTrafoMaxResiduals) n = kTrafoMaxResiduals;
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += state.residuals[i] * state.residuals[i];
    state.converged = s < state.tolerance ? 1 : 0;
    return state.converged != 0;
}
