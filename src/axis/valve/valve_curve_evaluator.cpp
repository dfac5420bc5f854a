/*
 * Evaluates a valve curve and replaces it near zero by a straight line through the origin, whose
 * reach on each side comes from a parameter set. Two sets take turns: writers change the raw
 * limits of the active one, a commit copies them into the inactive one, derives the effective
 * limits there and then swaps active_. Evaluate uses only effective limits, so a written limit
 * acts after a successful commit. The use count keeps a set from being refilled while an
 * evaluation still reads it.
 */
#include "axis/valve/valve_curve_evaluator.h"

#include <bit>
#include <cmath>

#include "axis/requests/special_numbers.h"

namespace {
namespace valve_evaluator_detail {

bool IsIgnore(double v) {
    return std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(kIgnoreMarker) || v == kPlcIgnore;
}

}  // namespace valve_evaluator_detail
}  // namespace

ValveCurveParameterSet::ValveCurveParameterSet() : positiveLimit(kIgnoreMarker), negativeLimit(kIgnoreMarker) {}

HRESULT ValveCurveParameterSet::CheckInterpolationLimits(McLogger* logger, const char* name, uint32_t oid) {
    using valve_evaluator_detail::IsIgnore;
    const bool positiveIgnored = IsIgnore(positiveLimit);
    // The negated range test also refuses a NaN that is not the ignore marker. Both effective
    // limits are assigned only after both checks pass, so a failure leaves them as they were.
    if (!positiveIgnored && !(positiveLimit >= -1e-12 && positiveLimit <= 1.0)) {
        if (logger)
            logger->Log(kLogTypeWarning,
                        "%s\"%s\" (OID: 0x%08x): Parameter \"Positive Interpolation Limit\" must have a value between "
                        "(including) 0.0 and 1.0 or the value '#Ignore'.",
                        "", name, oid);
        return kHrValveLimitInvalid;
    }
    const bool negativeIgnored = IsIgnore(negativeLimit);
    if (!negativeIgnored && !(negativeLimit >= 0.0 && negativeLimit <= 1.0)) {
        if (logger)
            logger->Log(kLogTypeWarning,
                        "%s\"%s\" (OID: 0x%08x): Parameter \"Negative Interpolation Limit\" must have a value between "
                        "(including) 0.0 and 1.0 or the value '#Ignore'.",
                        "", name, oid);
        return kHrValveLimitInvalid;
    }
    // The effective limits carry the sign of their side: a negative limit of 0.2 becomes -0.2. An
    // ignored limit becomes 0.0, which fails the strict comparisons in Evaluate and leaves the
    // plain curve.
    effectivePositive = positiveIgnored ? 0.0 : positiveLimit;
    effectiveNegative = negativeIgnored ? 0.0 : -negativeLimit;
    return S_OK_;
}

// Takes ownership of the table: the destructor frees it, whether it was passed in or made here.
ValveCurveEvaluator::ValveCurveEvaluator(const char* name, uint32_t oid, McLogger* logger, ValveCurveTable* table)
    : name_(name ? name : ""), oid_(oid), logger_(logger), table_(table ? table : MakeValveCurveTable()) {
    InitializeSpinLock(lock_);
}

ValveCurveEvaluator::~ValveCurveEvaluator() {
    FreeValveCurveTable(table_);
    DeleteSpinLock(lock_);
}

double ValveCurveEvaluator::Evaluate(double x) {
    ValveCurveParameterSet* set;
    {
        // Choosing the set and counting its use happen under one lock, so no commit can take it
        // for refilling in between.
        RtSpinLockGuard guard(lock_);
        set = &sets_[active_];
        set->useCount.fetch_add(1, std::memory_order_acq_rel);
    }
    const double lp = set->effectivePositive;
    const double ln = set->effectiveNegative;
    double value;
    if (x > 0.0 && std::isfinite(lp) && lp > 0.0 && x <= lp) {
        // With a limit of 0.2, an x of 0.05 gives a quarter of the curve value at 0.2.
        value = EvaluateValveCurve(*table_, lp) * x / lp;
    } else if (x < 0.0 && std::isfinite(ln) && ln < 0.0 && x >= ln) {
        value = std::fabs(x / ln) * EvaluateValveCurve(*table_, ln);
    } else {
        value = EvaluateValveCurve(*table_, x);
    }
    set->useCount.fetch_sub(1, std::memory_order_acq_rel);
    return value;
}

HRESULT ValveCurveEvaluator::CommitValveCurveParameters() {
    {
        RtSpinLockGuard guard(lock_);
        if (pending_ || running_) return kHrCommitPending;
        pending_ = true;
    }
    ValveCurveParameterSet* taken = nullptr;
    {
        RtSpinLockGuard guard(lock_);
        ValveCurveParameterSet& inactive = sets_[1 - active_];
        // New users are counted on the active set only, so a count of zero here cannot rise again
        // before the swap.
        if (!running_ && inactive.useCount.load(std::memory_order_acquire) == 0) {
            taken = &inactive;
            running_ = true;
        }
    }
    if (!taken) {
        RtSpinLockGuard guard(lock_);
        pending_ = false;
        return kHrParameterSetInUse;
    }
    {
        RtSpinLockGuard guard(lock_);
        const ValveCurveParameterSet& active = sets_[active_];
        taken->positiveLimit = active.positiveLimit;
        taken->negativeLimit = active.negativeLimit;
        taken->effectivePositive = active.effectivePositive;
        taken->effectiveNegative = active.effectiveNegative;
    }
    const HRESULT hr = taken->CheckInterpolationLimits(logger_, name_.CStr(), oid_);
    taken->checkPassed = Succeeded(hr);
    if (Failed(hr)) {
        // The running mark goes too, or no later commit could start.
        RtSpinLockGuard guard(lock_);
        pending_ = false;
        running_ = false;
        return hr;
    }
    {
        RtSpinLockGuard guard(lock_);
        active_ = 1 - active_;
        for (uint8_t* flag : changeFlags_)
            if (flag) *flag = 1;
    }
    RtSpinLockGuard guard(lock_);
    // After success pending_ stays set, so further commits return kHrCommitPending until
    // ClearPendingCommit is called.
    running_ = false;
    return S_OK_;
}

void ValveCurveEvaluator::ClearPendingCommit() {
    RtSpinLockGuard guard(lock_);
    pending_ = false;
}

HRESULT ValveCurveEvaluator::WriteInterpolationLimit(uint32_t pid, double value) {
    RtSpinLockGuard guard(lock_);
    ValveCurveParameterSet& active = sets_[active_];
    if (pid == kPidPositiveInterpolationLimit) {
        active.positiveLimit = value;
    } else if (pid == kPidNegativeInterpolationLimit) {
        active.negativeLimit = value;
    } else {
        return kHrUnknownParameter;
    }
    return S_OK_;
}

HRESULT ValveCurveEvaluator::ReadInterpolationLimit(uint32_t pid, double* value) {
    RtSpinLockGuard guard(lock_);
    const ValveCurveParameterSet& active = sets_[active_];
    if (pid == kPidPositiveInterpolationLimit) {
        *value = active.positiveLimit;
    } else if (pid == kPidNegativeInterpolationLimit) {
        *value = active.negativeLimit;
    } else {
        return kHrUnknownParameter;
    }
    return S_OK_;
}

// Takes the first free slot; false means all are in use. The flag must stay valid as long as
// commits can happen, since each successful one writes 1 to it.
bool ValveCurveEvaluator::RegisterChangeFlag(uint8_t* flag) {
    RtSpinLockGuard guard(lock_);
    for (uint8_t*& slot : changeFlags_) {
        if (!slot) {
            slot = flag;
            return true;
        }
    }
    return false;
}
