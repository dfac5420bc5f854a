// A limit held at every speed and acceleration a path can reach at a point.
// The path planner asks its providers at path speed 0 and acceleration 0,
// where a coordinate's acceleration d1 s'' + d2 s'^2 and jerk
// d1 s''' + 3 d2 s' s'' + d3 s'^3 lack their terms in s' and s''. At such a
// request this limit answers its coordinates' bounds over the reach: speeds
// from 0 to the point's velocity bound (its own and the path box's) and
// accelerations within both, the acceleration reach narrowed until a part
// of the jerk at rest stays for the path at every state of it. A request at
// a given speed or acceleration is the inner limit's.
#pragma once

#include "motion/dynlimits/dyn_limit.h"

class ReachDynLimit final : public DynLimit {
public:
    // `limit` the coordinates' limits, `path` the path box the plan also keeps.
    ReachDynLimit(RtSharedPtr<DynLimit> limit, RtSharedPtr<DynLimit> path)
        : limit_(static_cast<RtSharedPtr<DynLimit>&&>(limit)), path_(static_cast<RtSharedPtr<DynLimit>&&>(path)) {}

    uint32_t GetDescriptorSize() const override { return limit_->GetDescriptorSize(); }
    HRESULT WriteDescriptor(uint8_t* buffer, uint32_t capacity) const override {
        return limit_->WriteDescriptor(buffer, capacity);
    }
    HRESULT ReadDescriptor(const uint8_t* d, uint32_t available) override {
        return limit_->ReadDescriptor(d, available);
    }
    RtSharedPtr<DynLimit> Clone() const override;
    int32_t GetKind() const override { return limit_->GetKind(); }
    void MergeDefaults(const DynLimit& other) override { limit_->MergeDefaults(other); }
    bool HasInvalidLimits() const override { return limit_->HasInvalidLimits(); }
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>& chart, uint32_t additionalAxisCount,
                       const RtSharedPtr<CMcsChart>& secondChart) override {
        return limit_->BindCharts(chart, additionalAxisCount, secondChart);
    }
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const override;
    bool GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const override {
        return limit_->GetVelocityBounds(jets, lower, upper);
    }
    bool GetAccelerationBounds(const JetSet& jets, double sd, double& lower, double& upper) const override;
    bool GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower, double& upper) const override;
    bool GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double& lower,
                                     double& upper) const override {
        return limit_->GetVelocityBoundsWithOffset(path, offset, lower, upper);
    }
    bool GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                         double& lower, double& upper) const override {
        return limit_->GetAccelerationBoundsWithOffset(path, offset, sd, lower, upper);
    }
    bool GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd, double sdd,
                                 double& lower, double& upper) const override {
        return limit_->GetJerkBoundsWithOffset(path, offset, sd, sdd, lower, upper);
    }
    bool IsWithinLimits(const JetSet& jets, uint32_t order, const DynLimitTolerances& tolerances) const override {
        return limit_->IsWithinLimits(jets, order, tolerances);
    }

private:
    // The reach at a point: speeds up to `speed`, accelerations within
    // [amin, amax]; `bounded` false where the limits leave it open (then the
    // requests are the inner limit's).
    struct Reach {
        bool bounded = false;
        double speed = 0, amin = 0, amax = 0;
    };
    Reach ReachAt(const JetSet& jets) const;
    bool Holds(const JetSet& jets, double speed, double fraction, double room, Reach& reach) const;
    double AccelerationShare(const JetSet& jets, double speed, double room, Reach& reach) const;
    void JerkOverReach(const JetSet& jets, const Reach& reach, bool refine, double& lower, double& upper) const;

    RtSharedPtr<DynLimit> limit_;
    RtSharedPtr<DynLimit> path_;
};
