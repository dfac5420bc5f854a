// Test constraints and helpers of the free-move planner tests.
#pragma once

#include <cmath>

#include "math/frames/frame_algebra.h"
#include "motion/dynlimits/dyn_limit.h"
#include "planar/environment/floor_test_objects.h"
#include "planar/motion/free/free_move_types.h"
#include "runtime/containers/rt_shared_ptr.h"
#include <vector>

namespace free_test {

// The same box in every direction (scaled by the direction's length).
class BoxDynLimit final : public DynLimit {
public:
    // Holds one box for every direction and ignores where the mover is. The planner is limited
    // only through the three bound methods without an offset; the offset variants report no bound
    // and IsWithinLimits accepts everything.
    explicit BoxDynLimit(const LimitBox& box) : box_(box) {}
    uint32_t GetDescriptorSize() const override { return 0; }
    // There is no serialized form: the size is 0, and both writing and reading answer the same
    // error code.
    HRESULT WriteDescriptor(uint8_t*, uint32_t) const override { return Hr(0x98118148u); }
    HRESULT ReadDescriptor(const uint8_t*, uint32_t) override { return Hr(0x98118148u); }
    RtSharedPtr<DynLimit> Clone() const override { return MakeShared<BoxDynLimit>(box_); }
    int32_t GetKind() const override { return 98; }
    void MergeDefaults(const DynLimit&) override {}
    bool HasInvalidLimits() const override { return false; }
    HRESULT BindCharts(const RtSharedPtr<CMcsChart>&, uint32_t, const RtSharedPtr<CMcsChart>&) override {
        return S_OK_;
    }
    void GetRequiredFrameDerivatives(uint8_t& translational, uint8_t& angular) const override {
        translational = 1;
        angular = 1;
    }
    // Length of the direction over translation and rotation together, with linear and angular
    // parts weighted equally.
    static double Norm(const JetSet& j) {
        return std::sqrt(Dot(j.originVelocity, j.originVelocity) + Dot(j.angularVelocity, j.angularVelocity));
    }
    // Turns the box into bounds on the speed along the path: with a direction of length 2 and vmax
    // 500 the upper bound is 250. A zero direction would divide by zero, so it returns false and
    // leaves both bounds as they came.
    bool GetVelocityBounds(const JetSet& j, double& lower, double& upper) const override {
        const double n = Norm(j);
        if (n == 0) return false;
        TightenLower(lower, box_.vmin / n);
        TightenUpper(upper, box_.vmax / n);
        return true;
    }
    // Scales amin and amax by the length alone. The unnamed path speed is ignored, so curvature
    // does not narrow the bounds.
    bool GetAccelerationBounds(const JetSet& j, double, double& lower, double& upper) const override {
        const double n = Norm(j);
        if (n == 0) return false;
        TightenLower(lower, box_.amin / n);
        TightenUpper(upper, box_.amax / n);
        return true;
    }
    bool GetJerkBounds(const JetSet& j, double, double, double& lower, double& upper) const override {
        const double n = Norm(j);
        if (n == 0) return false;
        TightenLower(lower, box_.jmin / n);
        TightenUpper(upper, box_.jmax / n);
        return true;
    }
    bool GetVelocityBoundsWithOffset(const CMotionState&, const CMotionState&, double&, double&) const override {
        return false;
    }
    bool GetAccelerationBoundsWithOffset(const CMotionState&, const CMotionState&, double, double&,
                                         double&) const override {
        return false;
    }
    bool GetJerkBoundsWithOffset(const CMotionState&, const CMotionState&, double, double, double&,
                                 double&) const override {
        return false;
    }
    bool IsWithinLimits(const JetSet&, uint32_t, const DynLimitTolerances&) const override { return true; }

private:
    LimitBox box_;
};

// Builds a symmetric box from positive magnitudes: Limits(500, 5000, 1e5) allows velocities from
// -500 to 500. A negative argument would swap lower and upper.
inline RtSharedPtr<DynLimit> Limits(double v, double a, double j) {
    return MakeShared<BoxDynLimit>(LimitBox{-v, v, -a, a, -j, j});
}

// Parts by id; positions in a part's frame are read over its origin.
class TwoParts final : public IFreeMoveEnvironment {
public:
    std::vector<RtSharedPtr<floor_test::Part>> parts;
    PartLookup FindPartHoldingPosition(const PlanarPosition& p) override {
        // Starts as a global point. If a part has the position's frame id, its origin is added:
        // (10, 20) on a part at (1000, 0) becomes (1010, 20). An unknown frame id leaves the
        // coordinates global.
        Vec2 g{p.x, p.y};
        for (auto& part : parts)
            if (part->ObjectId() == p.frameId) g = {p.x + part->FrameOrigin().x, p.y + part->FrameOrigin().y};
        // The first part that contains the point wins, so where parts overlap their order in the
        // vector decides.
        for (auto& part : parts)
            if (part->TestPoint({g.x, g.y, 0}) == 0) return {0, RtSharedPtr<IFloorPart>(part)};
        return {kErrNoPartUnderPoint, {}};
    }
    // Needs at least one entry in parts.
    PlanarPosition StartPosition() override { return {100, 100, parts[0]->ObjectId()}; }
};

}  // namespace free_test
