// A CiA 402 drive as a planar part's status word shows it: each status
// read is one cycle; the drive takes one step towards what the last control
// word asks once `delayCycles` cycles have passed since the step before.
// The fault switch holds it in Fault; a rising fault-reset bit (7) takes it
// out once the switch is off.
#pragma once

#include <cstdint>

class SimulatedCia402Drive {
public:
    enum State : uint16_t {
        kSwitchOnDisabled,
        kReadyToSwitchOn,
        kSwitchedOn,
        kOperationEnabled,
        kFault,
    };

    explicit SimulatedCia402Drive(uint32_t delayCycles = 0) : delay_(delayCycles) {}

    void SetDelay(uint32_t cycles) { delay_ = cycles; }
    void SetFault(bool on) {
        fault_ = on;
        if (on) {
            resetEdge_ = false;
            state_ = kFault;
            waited_ = 0;
        }
    }
    bool Fault() const { return fault_; }
    void WriteControl(uint16_t word) {
        // A reset while the fault switch holds is lost, as on a drive whose
        // fault is still there.
        if ((word & 0x80) && !(control_ & 0x80) && !fault_) resetEdge_ = true;
        control_ = word;
    }
    uint16_t Control() const { return control_; }
    State Current() const { return state_; }

    // One cycle: maybe a step, then the status word.
    uint16_t ReadStatus() {
        const State next = Next();
        if (next == state_) {
            waited_ = 0;
        } else if (waited_ >= delay_) {
            if (state_ == kFault) resetEdge_ = false;
            state_ = next;
            waited_ = 0;
        } else {
            ++waited_;
        }
        return StatusWord(state_);
    }

    static uint16_t StatusWord(State s) {
        switch (s) {
            case kReadyToSwitchOn: return 0x0021;
            case kSwitchedOn: return 0x0023;
            case kOperationEnabled: return 0x1027;
            case kFault: return 0x0008;
            default: return 0x0040;
        }
    }

private:
    // The state the control word asks for, one transition at a time.
    State Next() const {
        if (fault_) return kFault;
        if (state_ == kFault) return resetEdge_ ? kSwitchOnDisabled : kFault;
        const uint16_t c = control_;
        if ((c & 0x02) == 0 || (c & 0x04) == 0) return kSwitchOnDisabled;  // disable voltage, quick stop
        if ((c & 0x87) == 0x06) return kReadyToSwitchOn;                    // shutdown
        if ((c & 0x8F) == 0x07)                                            // switch on
            return state_ == kSwitchOnDisabled ? kSwitchOnDisabled : kSwitchedOn;
        if ((c & 0x8F) == 0x0F) {  // enable operation
            if (state_ == kReadyToSwitchOn) return kSwitchedOn;
            if (state_ == kSwitchedOn) return kOperationEnabled;
            return state_;
        }
        return state_;
    }

    uint32_t delay_;
    uint32_t waited_ = 0;
    uint16_t control_ = 0;
    bool resetEdge_ = false;
    bool fault_ = false;
    State state_ = kSwitchOnDisabled;
};
