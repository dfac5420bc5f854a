/*
 * Takes a member's input record over into the guard's working copy and restarts the guard at a
 * given state. The copy is made under the record's spin lock, while the snapshot holder and the
 * prediction cache are updated after its release. A restart takes waiting input first, then
 * rewrites both snapshot slots under their own lock.
 */
#include "collision/guard/guard_core.h"

void CaGuardCore::InitGuardCore(const RtSharedPtr<CaMemberInput>& input,
                                const RtSharedPtr<CaMemberSnapshots>& snapshots) {
    input_ = input;
    snapshots_ = snapshots;
    holder_.snapshots = snapshots_.Get();
    holder_.config.Reset();
}

bool CaGuardCore::ApplyConfiguration(const CaPositionRelation* relation, const RtSharedPtr<CSpaceGraph>* graph) {
    bool taken = false;
    if (input_) {
        CaMemberInput& in = *input_;
        AcquireSpinLock(in.lock);
        if (in.changed) {
            // The flag is cleared under the lock that covers the copy, so a repeated call without
            // a new change takes nothing.
            in.changed = 0;
            config_ = in.config;
            active_ = in.active;
            freeLimits_ = in.freeLimits;
            stateCode_ = in.stateCode;
            transitionRequest_ = in.transitionRequest;
            taken = true;
        }
        ReleaseSpinLock(in.lock);
        if (taken) holder_.config.Emplace(config_);
    }
    if (relation) relation_ = *relation;
    if (graph) {
        graph_ = *graph;
        converter_ = CaSpaceConverter(graph_);
    }
    // A new source or graph makes every cached prediction stale.
    if (taken || relation || graph) ownCache_.ResetCache(config_.stopProfileSource, graph_);
    return taken || relation || graph;
}

void CaGuardCore::ResetGuard(const TimedMotionState& s, const CaLoopInfo& loop) {
    const CaPositionRelation relation{2, loop.period, loop.domainId};
    ApplyConfiguration(&relation, nullptr);
    // LastMemberState prefers a pending state to the snapshots, so a leftover one would hide the
    // restart state.
    pendingSet_ = false;
    publishedTime_ = kCaNoTimeNs;
    if (!snapshots_) return;
    RtSpinLockGuard hold(snapshots_->lock);
    CaSnapshotSlot& first = snapshots_->slots[0];
    first.config.Reset();
    first.state = PublishedStateOf(s);
    snapshots_->slots[1].config.Reset();
    snapshots_->slots[1].state = CaPublishedState{};
}
