/*
 * Repeats the state captured at the start under new time stamps until the dwell time has run out.
 * OnStart sets the origin that Evaluate measures from; the end of the dwell and an abort both
 * clear it.
 */
#include "axis/commands/holding/dwell_time_command.h"

DwellTimeCommand::DwellTimeCommand(StatusRef status, int64_t dwellNs, double position)
    : AxisCommandBase(std::move(status)), position_(position), dwellDuration_(dwellNs) {}

HRESULT DwellTimeCommand::OnStart(const AxisState5& s) {
    const int64_t start = FoldTime(s.time, s.offset);
    // A further start during a dwell refreshes the held state but keeps the origin, so the dwell
    // is not prolonged.
    if (!dwelling_) {
        dwelling_ = true;
        dwellStart_ = start;
    }
    velocity_ = s.velocity;
    acceleration_ = s.acceleration;
    position_ = s.position;
    time_ = start;
    return S_OK_;
}

AxisSetpointResult DwellTimeCommand::Evaluate(int64_t t) {
    time_ = t;
    bool done = false;
    // Strictly after: a dwell of 0 never ends in the cycle it starts in.
    if (dwelling_ && dwellDuration_ < t - dwellStart_) {
        dwelling_ = false;
        dwellStart_ = 0;
        done = true;
    }
    return AxisSetpointResult::Of(AxisSetpoint::Motion(velocity_, acceleration_, position_, t, 0.0), done);
}

HRESULT DwellTimeCommand::OnSetpointModified(const std::optional<AxisState5>& modified) {
    return modified ? kHrCommandNotAllowed : S_OK_;
}

std::optional<double> DwellTimeCommand::GetTargetPosition() const {
    if (!std::isfinite(position_)) return std::nullopt;
    return position_;
}

void DwellTimeCommand::OnAbort(int32_t) {
    dwelling_ = false;
    dwellStart_ = 0;
}
