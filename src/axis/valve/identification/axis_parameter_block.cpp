#include "axis/valve/identification/axis_parameter_block.h"

AxisParameterBlock::AxisParameterBlock() : active_(&sets_[0]), pending_(&sets_[1]) { InitializeSpinLock(lock_); }

AxisParameterBlock::~AxisParameterBlock() { DeleteSpinLock(lock_); }

bool AxisParameterBlock::ReadPositionLimitEnforcement() const {
    AxisParameterSet* set;
    {
        RtSpinLockGuard guard(lock_);
        set = active_;
        set->useCount.fetch_add(1, std::memory_order_acquire);
    }
    const bool value = set->positionLimitEnforcementEnabled;
    set->useCount.fetch_sub(1, std::memory_order_release);
    return value;
}

bool AxisParameterBlock::BeginEdit() {
    RtSpinLockGuard guard(lock_);
    if (editing_ || pending_->useCount.load(std::memory_order_acquire) != 0) return false;
    editing_ = true;
    pending_->CopyValuesFrom(*active_);
    return true;
}

void AxisParameterBlock::EndEdit() {
    RtSpinLockGuard guard(lock_);
    editing_ = false;
}

HRESULT AxisParameterBlock::Commit() {
    if (!pending_) return kHrAxisParameterNoPendingSet;
    if (validationRequired_) {
        const HRESULT hr = validator_(validatorContext_, *pending_);
        validationPassed_ = Succeeded(hr);
        if (Failed(hr)) return hr;
    }
    RtSpinLockGuard guard(lock_);
    AxisParameterSet* former = active_;
    active_ = pending_;
    pending_ = former;
    changeFlags[0] = 1;
    changeFlags[1] = 1;
    return S_OK_;
}
