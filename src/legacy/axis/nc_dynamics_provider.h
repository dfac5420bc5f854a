// An NC axis's maximum and default dynamics, read from its parameters
// through the axis's link, for the command handlers and the standstill
// mode.
#pragma once

#include "legacy/axis/nc_axis_link.h"
#include "legacy/modes/mode_sources.h"

struct PositionRange {
    double minimum;
    double maximum;
};

class NcAxisDynamicsProvider final : public IAxisDynamicsProvider {
public:
    explicit NcAxisDynamicsProvider(LegacyNcAxisLink* link) : link_(link) {}

    // A failed read of velocity, acceleration or deceleration makes all four
    // the Invalid marker; a jerk the NC cannot answer is 10000 times the
    // larger of acceleration and deceleration.
    LimitSet GetMaximumDynamics() override;
    // The velocity is the Default marker; a failed read: all Invalid.
    LimitSet GetDefaultDynamics() override;
    // None for a legacy axis: the handlers then use (-inf, +inf).
    RtOptional<PositionRange> GetPositionLimits() const { return {}; }
    double ModuloPeriod() const { return 0.0; }
    // 0 when the NC cannot answer.
    double ModuloTolerance();

private:
    bool Read(uint32_t id, double& out);
    LegacyNcAxisLink* link_;
};
