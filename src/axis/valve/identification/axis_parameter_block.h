// The axis's double-buffered parameter sets as far as a valve
// characterisation touches them: readers take the active set under the
// spin lock and hold its use count while reading; an edit copies the active
// set into the pending one (only while nobody reads that) and a commit
// exchanges the two under the lock. The axis objects own the block.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/interfaces/result_codes.h"
#include "runtime/services/spin_lock.h"

inline constexpr HRESULT kHrAxisParameterNoPendingSet = Hr(0x98110707u);

struct AxisParameterSet {
    std::atomic<uint32_t> useCount{0};
    bool positionLimitEnforcementEnabled = false;

    void CopyValuesFrom(const AxisParameterSet& other) {
        positionLimitEnforcementEnabled = other.positionLimitEnforcementEnabled;
    }
};

class AxisParameterBlock {
public:
    using Validator = HRESULT (*)(void* context, const AxisParameterSet& pending);

    AxisParameterBlock();
    ~AxisParameterBlock();
    AxisParameterBlock(const AxisParameterBlock&) = delete;
    AxisParameterBlock& operator=(const AxisParameterBlock&) = delete;

    bool ReadPositionLimitEnforcement() const;
    // False when an edit runs already or the pending set is still read.
    bool BeginEdit();
    void EndEdit();
    AxisParameterSet* Pending() { return pending_; }
    // Validates the pending set when asked to, then swaps it in and raises
    // both change flags; the former active set becomes the next pending one.
    HRESULT Commit();

    void RequireValidation(Validator validator, void* context) {
        validator_ = validator;
        validatorContext_ = context;
        validationRequired_ = validator != nullptr;
    }
    bool ValidationPassed() const { return validationPassed_; }
    bool Editing() const { return editing_; }
    uint8_t changeFlags[2] = {0, 0};

    // Held use counts by hand, as a reader in another task would.
    AxisParameterSet& Active() { return *active_; }

private:
    AxisParameterSet sets_[2];
    AxisParameterSet* active_;
    AxisParameterSet* pending_;
    mutable RtSpinLock lock_{};
    bool editing_ = false;
    bool validationRequired_ = false;
    bool validationPassed_ = false;
    Validator validator_ = nullptr;
    void* validatorContext_ = nullptr;
};
