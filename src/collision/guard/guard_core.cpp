#include "collision/guard/guard_core.h"

void CaGuardCore::InitGuardCore(const RtSharedPtr<CaMemberInput>& input) {
    input_ = input;
    config_.Reset();
}

void CaGuardCore::ResetGuard(const TimedMotionState& state, const CaLoopInfo& loop) {
    config_.Reset();
    pending_ = state;
    pendingSet_ = true;
    loop_ = loop;
}

void CaGuardCore::ApplyConfiguration() {
    if (!input_) return;
    CaMemberInput& in = *input_;
    RtSpinLockGuard hold(in.lock);
    if (in.changed == 0 && config_.Engaged()) return;
    config_.Emplace(in.config);
    in.changed = 0;
}
