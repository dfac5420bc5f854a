// Position spaces with closed-form maps for the space-graph tests: forward
// (out of the provider's space) p -> f(p) with the chain rule on velocity
// and acceleration, inverse its inverse. Each remembers what it was asked.
#pragma once

#include <cmath>

#include "axis/commands/companions/position_spaces.h"
#include "runtime/containers/rt_shared_ptr.h"

namespace collision_test {

// With c the space's constant: Offset is f(p) = p + c, Scale is c p, Cubic is p + c p^3. Cubic
// alone has a non-zero second derivative, so it is the kind that shows a missing velocity-squared
// term in an acceleration.
enum class MapKind { Offset, Scale, Cubic };

// Forward and Inverse are the plain closed forms a test compares with; FromAxisSpace and
// ToAxisSpaceChecked answer with the same forms but record the question first.
class FakeSpace final : public PositionSpace {
public:
    FakeSpace(int32_t id, MapKind kind, double c) : id_(id), kind_(kind), c_(c) {}

    // f and its derivatives at p.
    double F(double p) const {
        switch (kind_) {
            case MapKind::Offset: return p + c_;
            case MapKind::Scale: return c_ * p;
            case MapKind::Cubic: return p + c_ * p * p * p;
        }
        return 0.0;
    }
    // First derivative, taken at a position in the provider's space: Cubic with c = 0.1 at p = 2
    // gives 1 + 0.3 * 4 = 2.2.
    double F1(double p) const {
        return kind_ == MapKind::Scale ? c_ : kind_ == MapKind::Cubic ? 1.0 + 3.0 * c_ * p * p : 1.0;
    }
    double F2(double p) const { return kind_ == MapKind::Cubic ? 6.0 * c_ * p : 0.0; }
    double FInverse(double x) const {
        switch (kind_) {
            case MapKind::Offset: return x - c_;
            case MapKind::Scale: return x / c_;
            case MapKind::Cubic: {
                double p = x;
                // Newton's iteration from p = x, a fixed 60 steps with no convergence test. For c_
                // >= 0 the divisor F1 is at least 1.
                for (int k = 0; k < 60; ++k) p -= (F(p) - x) / F1(p);
                return p;
            }
        }
        return 0.0;
    }
    SpaceState Forward(const SpaceState& s) const {
        return {F1(s.position) * s.velocity,
                F1(s.position) * s.acceleration + F2(s.position) * s.velocity * s.velocity, F(s.position), 0};
    }
    // The position comes first because both derivatives are taken at p, not at the incoming
    // position; the acceleration then needs the new velocity.
    SpaceState Inverse(const SpaceState& s) const {
        const double p = FInverse(s.position);
        const double v = s.velocity / F1(p);
        return {v, (s.acceleration - F2(p) * v * v) / F1(p), p, id_};
    }

    HRESULT ToAxisSpace(SpaceState&) override { return kHrSpaceUnknown; }
    HRESULT SetReference(const SpaceState&) override { return S_OK_; }
    // The call is counted and its argument kept before the failure check, so refused calls show up
    // too; on failure out is left as it was.
    HRESULT FromAxisSpace(const SpaceState& s, SpaceState& out) override {
        ++calls;
        asked = s;
        if (failing) return kHrSpaceNotBound;
        out = Inverse(s);
        return S_OK_;
    }
    HRESULT ToAxisSpaceChecked(const SpaceState& s, SpaceState& out) override {
        ++calls;
        asked = s;
        if (failing) return kHrSpaceUnknown;
        out = Forward(s);
        return S_OK_;
    }
    ValueResult ConvertValue(double value, double) override { return {S_OK_, value}; }
    ValueResult ConvertValueBack(double value, double) override { return {S_OK_, value}; }
    HRESULT ValidateState(const SpaceState&) override { return S_OK_; }
    bool IsKnownSpace(int32_t id) override { return id == 0 || id == id_; }
    HRESULT ConvertForTarget(SpaceState&, int32_t*) override { return kHrSpaceUnknown; }
    HRESULT ConvertForTargetSecond(SpaceState&, int32_t*) override { return kHrSpaceUnknown; }
    int32_t GetSpaceId() override { return id_; }

    bool failing = false;
    int calls = 0;
    // The space id -99 stands for "not asked yet": tests set it again and look whether a
    // conversion replaced it.
    SpaceState asked{0, 0, 0, -99};

private:
    int32_t id_;
    MapKind kind_;
    double c_;
};

inline RtSharedPtr<FakeSpace> MakeFakeSpace(int32_t id, MapKind kind, double c) {
    return MakeShared<FakeSpace>(id, kind, c);
}

}  // namespace collision_test
