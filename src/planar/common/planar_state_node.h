// The enable, disable and reset state machine of every planar object. The
// owner calls Step once per cycle; commands and errors may be posted from
// any task through the one-request mailbox.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/common/planar_state_interfaces.h"
#include "runtime/containers/rt_callable.h"
#include "runtime/services/spin_lock.h"

inline constexpr int32_t kHrPlanarStateRejected = int32_t(0x98118151u);
inline constexpr int32_t kHrPrerequisiteErrorPending = int32_t(0x981143A0u);
inline constexpr int32_t kHrPrerequisiteLost = int32_t(0x9811818Fu);
inline constexpr int32_t kHrResetAbandoned = int32_t(0x98118124u);

// Target: 0 none, 1 to Disabled after a reset, 2 back to Enabled after it.
inline constexpr uint16_t kTargetNone = 0;
inline constexpr uint16_t kTargetDisabled = 1;
inline constexpr uint16_t kTargetEnabled = 2;

struct StateRequest {
    uint16_t kind;
    int32_t error;
    uint16_t target;
    CommandRef command;
};

struct EffectiveStatus {
    uint16_t state;
    int32_t error;
    uint16_t target;
    CommandRef command;
};

class PlanarStateNode {
public:
    PlanarStateNode(RtSharedPtr<IPlanarStateSupplier> device, bool strict);
    virtual ~PlanarStateNode();
    PlanarStateNode(const PlanarStateNode&) = delete;
    PlanarStateNode& operator=(const PlanarStateNode&) = delete;

    // The posted request when there is one, else the current values.
    EffectiveStatus GetEffectiveStatus();
    uint16_t GetEffectiveState();

    void RequestEnable(const CommandRef& command);
    void RequestDisable(const CommandRef& command);
    void RequestReset(const CommandRef& command);
    void RaiseError(int32_t error, uint16_t target);
    void PostRequest(StateRequest request);
    void Step();

    void AddPrerequisite(const RtSharedPtr<IPlanarStateSupplier>& supplier);
    void ErasePrerequisite(const IPlanarStateSupplier* supplier);
    // Into the dependants and the mirror's set; removal from both.
    void AddDependant(const RtSharedPtr<IPlanarStateListener>& listener);
    void RemoveDependant(const IPlanarStateListener* listener);
    void SetDependantMirror(const RtSharedPtr<IPlanarStateMirror>& mirror);

    void SetCanLeaveErrorPendingHook(RtCallable<bool()> hook) { canLeaveErrorPending_ = static_cast<RtCallable<bool()>&&>(hook); }
    void SetErrorHook(RtCallable<void(int32_t, uint16_t&)> hook) { onError_ = static_cast<RtCallable<void(int32_t, uint16_t&)>&&>(hook); }
    void SetRejectionCode(int32_t code) { rejectionCode_ = code; }

    uint16_t State() const { return state_; }
    int32_t Error() const { return error_; }
    uint16_t Target() const { return target_; }
    int32_t RejectionCode() const { return rejectionCode_; }
    bool Strict() const { return strict_ != 0; }
    const PlanarSupplierSet& Prerequisites() const { return prerequisites_; }
    const PlanarListenerSet& Dependants() const { return dependants_; }
    IPlanarStateSupplier& Device() { return *device_; }

protected:
    void FinishActiveCommand();
    void AbortActiveCommand(int32_t error);
    int32_t RequestEnableFromPrerequisites();
    int32_t RequestResetFromPrerequisites();
    void WithdrawEnableFromPrerequisites();
    void WithdrawResetFromPrerequisites();

private:
    void Reject(const CommandRef& c, uint16_t state) const;
    static void Fail(const CommandRef& c, int32_t result);
    static void Done(const CommandRef& c);
    void SetTargetDisabledAndFinish(const CommandRef& c);
    void CallErrorHook(int32_t error, uint16_t& target);
    bool AllPrerequisitesEnabled();
    bool AllPrerequisitesResetDone();
    bool AnyDependantWantsEnable();
    bool AnyDependantWantsReset();
    void DropEnableOfDependants();

    void ApplyPosted();
    void StepDisabled();
    void StepEnabling();
    void StepEnabled();
    void StepDisabling();
    void StepError();
    void StepErrorPending();
    void StepResetting();

    StateRequest posted_{};
    uint8_t hasPosted_ = 0;
    RtSpinLock lock_{};
    uint16_t state_ = kPlanarDisabled;
    int32_t error_ = 0;
    uint16_t target_ = kTargetDisabled;
    CommandRef active_;
    int32_t rejectionCode_ = kHrPlanarStateRejected;
    RtCallable<bool()> canLeaveErrorPending_;
    RtCallable<void(int32_t, uint16_t&)> onError_;
    uint8_t enableStarted_ = 0;
    uint8_t resetStarted_ = 0;
    PlanarListenerSet dependants_;
    RtSharedPtr<IPlanarStateSupplier> device_;
    PlanarSupplierSet prerequisites_;
    RtSharedPtr<IPlanarStateMirror> mirror_;
    uint8_t strict_;
};
