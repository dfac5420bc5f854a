// The valve curve of a ValveCharacteristicCurve: the table and the two
// interpolation limits, between which the curve is replaced by a straight
// line through zero. The limits live in two parameter sets, the active one
// that evaluations read and an inactive one a commit checks and swaps in;
// use counts let a commit avoid readers without blocking them.
#pragma once

#include <atomic>
#include <cstdint>

#include "axis/valve/valve_curve_table.h"
#include "runtime/containers/rt_string.h"
#include "runtime/interfaces/result_codes.h"
#include "runtime/module/mc_logger.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kPidPositiveInterpolationLimit = 0x050301B5;
inline constexpr uint32_t kPidNegativeInterpolationLimit = 0x050301B6;
inline constexpr HRESULT kHrValveLimitInvalid = Hr(0x98118148u);
inline constexpr HRESULT kHrCommitPending = Hr(0x98110712u);
inline constexpr HRESULT kHrParameterSetInUse = Hr(0x98110707u);

class ValveCurveParameterSet {
public:
    ValveCurveParameterSet();
    virtual ~ValveCurveParameterSet() = default;  // 0
    // Derives the effective limits, or logs the first invalid one and
    // answers 0x98118148 leaving them as they were.
    virtual HRESULT CheckInterpolationLimits(McLogger* logger, const char* name, uint32_t oid);  // 1

    std::atomic<uint32_t> useCount{0};
    bool checkPassed = false;
    double positiveLimit;  // as set: a value, #Ignore or 1e301
    double negativeLimit;
    double effectivePositive = 0.0;
    double effectiveNegative = 0.0;  // stored negative
};

class ValveCurveEvaluator {
public:
    // Owns `table` (a table of MakeValveCurveTable; a fresh one when null).
    ValveCurveEvaluator(const char* name, uint32_t oid, McLogger* logger, ValveCurveTable* table = nullptr);
    virtual ~ValveCurveEvaluator();  // 0
    ValveCurveEvaluator(const ValveCurveEvaluator&) = delete;
    ValveCurveEvaluator& operator=(const ValveCurveEvaluator&) = delete;

    // Checks the active set's values in the inactive set and swaps it in;
    // 0x98110712 while a commit is pending or running, 0x98110707 while the
    // inactive set still has a reader.
    virtual HRESULT CommitValveCurveParameters();  // 1
    virtual void ClearPendingCommit();             // 2

    // The nonlinear value at x under the active limits; never waits.
    double Evaluate(double x);

    // The parameter values as written, taken over by the next commit.
    HRESULT WriteInterpolationLimit(uint32_t pid, double value);
    HRESULT ReadInterpolationLimit(uint32_t pid, double* value);

    // A byte set to 1 on every commit; two at most.
    bool RegisterChangeFlag(uint8_t* flag);

    ValveCurveTable& Table() { return *table_; }
    const ValveCurveParameterSet& ActiveSet() const { return sets_[active_]; }
    ValveCurveParameterSet& InactiveSet() { return sets_[1 - active_]; }

private:
    ValveCurveParameterSet sets_[2];
    uint32_t active_ = 0;
    bool pending_ = false;
    bool running_ = false;
    RtSpinLock lock_{};
    uint8_t* changeFlags_[2] = {nullptr, nullptr};
    RtString name_;
    uint32_t oid_;
    McLogger* logger_;
    ValveCurveTable* table_;
};
