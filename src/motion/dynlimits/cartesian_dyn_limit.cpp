#include "motion/dynlimits/cartesian_dyn_limit.h"

#include <cmath>

#include "math/frames/frame_algebra.h"

namespace {
namespace cartesian_dyn_limit_detail {

// No admissible value: callers see lower > upper.
bool SetEmptyRange(double& lower, double& upper) {
    bool changed = false;
    if (upper != upper || upper > -1) {
        upper = -1;
        changed = true;
    }
    if (lower != lower || lower < 1) {
        lower = 1;
        changed = true;
    }
    return changed;
}

bool Symmetric(double c, double& lower, double& upper) {
    bool changed = TightenUpper(upper, c);
    changed |= TightenLower(lower, -c);
    return changed;
}

struct CartesianJets {
    Vec3 v, a, j;
};

CartesianJets CartesianOfState(const CMotionState& state) {
    CartesianJets o;
    OriginVelAccJerkOfFrameState(state.frame, o.v, o.a, o.j);
    return o;
}

}  // namespace cartesian_dyn_limit_detail
}  // namespace

CartesianDynLimit::CartesianDynLimit(bool xyz)
    : velocity(INFINITY), acceleration(INFINITY), jerk(INFINITY), xyz_(xyz) {}

HRESULT CartesianDynLimit::WriteDescriptor(uint8_t* buffer, uint32_t capacity) const {
    if (buffer == nullptr || capacity < 32) return kHrDynLimitBadDescriptor;
    WriteDynLimitHeader(buffer, TypeCode(), 32);
    StoreDescriptorF64(buffer + 8, velocity);
    StoreDescriptorF64(buffer + 16, acceleration);
    StoreDescriptorF64(buffer + 24, jerk);
    return S_OK_;
}

HRESULT CartesianDynLimit::ReadDescriptor(const uint8_t* d, uint32_t available) {
    DynLimitHeader h;
    if (!ReadDynLimitHeader(d, available, h) || h.version != kDynLimitDescriptorVersion ||
        h.type != TypeCode() || h.length < 32)
        return kHrDynLimitBadDescriptor;
    velocity = LoadDescriptorF64(d + 8);
    acceleration = LoadDescriptorF64(d + 16);
    jerk = LoadDescriptorF64(d + 24);
    return S_OK_;
}

void CartesianDynLimit::MergeDefaults(const DynLimit& other) {
    if (other.GetKind() != GetKind()) return;
    const auto& o = static_cast<const CartesianDynLimit&>(other);
    if (IsDefaultLimit(velocity)) velocity = o.velocity;
    if (IsDefaultLimit(acceleration)) acceleration = o.acceleration;
    if (IsDefaultLimit(jerk)) jerk = o.jerk;
}

bool CartesianDynLimit::HasInvalidLimits() const {
    for (double x : {velocity, acceleration, jerk})
        if (IsNoValueMarker(x) || (IsFiniteLimit(x) && (x == kPlcInvalid || x < 0))) return true;
    return false;
}

bool CartesianDynLimit::GetVelocityBounds(const JetSet& jets, double& lower, double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const Vec3& v = jets.originVelocity;
    const Vec3& a = jets.originAcceleration;
    const Vec3& j = jets.originJerk;
    bool changed = false;
    const double vv = Dot(v, v);
    if (vv != 0 && IsFiniteLimit(velocity)) changed |= Symmetric(velocity / std::sqrt(vv), lower, upper);
    const double aa = Dot(a, a);
    if (aa > 1e-12 && IsFiniteLimit(acceleration)) {
        const double m = 0.99999 * acceleration;
        changed |= Symmetric(std::pow(m * m / aa, 0.25), lower, upper);
    }
    const double jj = Dot(j, j);
    if (jj > 1e-12 && IsFiniteLimit(jerk)) {
        const double m = 0.99998 * jerk;
        changed |= Symmetric(std::pow(m * m / jj, 1.0 / 6.0), lower, upper);
    }
    return changed;
}

bool CartesianDynLimit::GetAccelerationBounds(const JetSet& jets, double sd, double& lower,
                                              double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const Vec3& v = jets.originVelocity;
    const Vec3& a = jets.originAcceleration;
    const Vec3& j = jets.originJerk;
    bool changed = false;
    const double vv = Dot(v, v);
    const double sd2 = sd * sd;
    if (vv != 0 && IsFiniteLimit(acceleration)) {
        const double d = -sd2 * Dot(v, a);
        const double D = (acceleration * acceleration - sd2 * sd2 * Dot(a, a)) * vv + d * d;
        if (D >= 0) {
            const double r = std::sqrt(D);
            changed |= TightenUpper(upper, (d + r) / vv);
            changed |= TightenLower(lower, (d - r) / vv);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    const double aa = Dot(a, a);
    if (sd != 0 && aa > 1e-12 && IsFiniteLimit(jerk)) {
        const double J = 0.99999 * jerk;
        const double c = 3.0 * sd2 * sd2 * Dot(a, j);
        const double e = 9.0 * sd2 * aa;
        const double D = c * c - (sd2 * sd2 * sd2 * Dot(j, j) - J * J) * e;
        if (D >= 0) {
            const double r = std::sqrt(D);
            changed |= TightenUpper(upper, (r - c) / e);
            changed |= TightenLower(lower, (-c - r) / e);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    return changed;
}

bool CartesianDynLimit::GetJerkBounds(const JetSet& jets, double sd, double sdd, double& lower,
                                      double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const Vec3& v = jets.originVelocity;
    const Vec3& a = jets.originAcceleration;
    const Vec3& j = jets.originJerk;
    const double vv = Dot(v, v);
    if (!IsFiniteLimit(jerk) || vv == 0) return false;
    const double vj = Dot(v, j), va = Dot(v, a);
    const double sd2 = sd * sd;
    const double D = jerk * jerk * vv - sd2 * sd2 * sd2 * (Dot(j, j) * vv - vj * vj) -
                     6.0 * sd2 * sd2 * sdd * (Dot(a, j) * vv - vj * va) -
                     9.0 * sd2 * sdd * sdd * (Dot(a, a) * vv - va * va);
    if (D < 0) return SetEmptyRange(lower, upper);
    const double m = -(sd2 * sd * vj + 3.0 * sd * sdd * va) / vv;
    const double r = std::sqrt(D) / vv;
    bool changed = TightenUpper(upper, m + r);
    changed |= TightenLower(lower, m - r);
    return changed;
}

bool CartesianDynLimit::GetVelocityBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                    double& lower, double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const CartesianJets p = CartesianOfState(path);
    const CartesianJets o = CartesianOfState(offset);
    bool changed = false;
    const double pp = Dot(p.v, p.v);
    if (pp != 0 && IsFiniteLimit(velocity)) {
        const double po = Dot(p.v, o.v);
        const double D = (velocity * velocity - Dot(o.v, o.v)) * pp + po * po;
        if (D >= 0) {
            changed |= TightenUpper(upper, (std::sqrt(D) - po) / pp);
            changed |= TightenLower(lower, (-po - std::sqrt(D)) / pp);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    const double aa = Dot(p.a, p.a);
    if (aa > 1e-12 && IsFiniteLimit(acceleration)) {
        const double A = 0.99999 * acceleration;
        const double ao = Dot(p.a, o.a);
        const double D = (A * A - Dot(o.a, o.a)) * aa + ao * ao;
        const double x = D >= 0 ? (std::sqrt(D) - ao) / aa : -1.0;
        if (D >= 0 && x >= 0) {
            changed |= Symmetric(std::sqrt(x), lower, upper);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    const double jj = Dot(p.j, p.j);
    if (jj > 1e-12 && IsFiniteLimit(jerk)) {
        const double J = 0.99998 * jerk;
        const double jo = Dot(p.j, o.j);
        const double D = (J * J - Dot(o.j, o.j)) * jj + jo * jo;
        if (D >= 0) {
            changed |= TightenLower(lower, std::cbrt((-jo - std::sqrt(D)) / jj));
            changed |= TightenUpper(upper, std::cbrt((std::sqrt(D) - jo) / jj));
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    return changed;
}

bool CartesianDynLimit::GetAccelerationBoundsWithOffset(const CMotionState& path, const CMotionState& offset,
                                                        double sd, double& lower, double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const CartesianJets p = CartesianOfState(path);
    const CartesianJets o = CartesianOfState(offset);
    bool changed = false;
    const double pp = Dot(p.v, p.v);
    const double sd2 = sd * sd;
    if (pp != 0 && IsFiniteLimit(acceleration)) {
        const double d = -(sd2 * Dot(p.v, p.a) + Dot(p.v, o.a));
        const double D = (acceleration * acceleration - sd2 * sd2 * Dot(p.a, p.a) - Dot(o.a, o.a) -
                          2.0 * sd2 * Dot(p.a, o.a)) * pp + d * d;
        if (D >= 0) {
            changed |= TightenUpper(upper, (d + std::sqrt(D)) / pp);
            changed |= TightenLower(lower, (d - std::sqrt(D)) / pp);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    const double aa = Dot(p.a, p.a);
    if (sd != 0 && aa > 1e-12 && IsFiniteLimit(jerk)) {
        const double J = 0.99999 * jerk;
        const double c = 3.0 * sd * (sd2 * sd * Dot(p.a, p.j) + Dot(p.a, o.j));
        const double e = 9.0 * sd2 * aa;
        const double D = c * c - (sd2 * sd2 * sd2 * Dot(p.j, p.j) + 2.0 * sd2 * sd * Dot(p.j, o.j) +
                                  Dot(o.j, o.j) - J * J) * e;
        if (D >= 0) {
            changed |= TightenUpper(upper, (std::sqrt(D) - c) / e);
            changed |= TightenLower(lower, (-c - std::sqrt(D)) / e);
        } else {
            changed |= SetEmptyRange(lower, upper);
        }
    }
    return changed;
}

bool CartesianDynLimit::GetJerkBoundsWithOffset(const CMotionState& path, const CMotionState& offset, double sd,
                                                double sdd, double& lower, double& upper) const {
    using namespace cartesian_dyn_limit_detail;
    const CartesianJets p = CartesianOfState(path);
    const CartesianJets o = CartesianOfState(offset);
    const double pp = Dot(p.v, p.v);
    if (pp == 0 || !IsFiniteLimit(jerk)) return false;
    const double sd2 = sd * sd, sd3 = sd2 * sd;
    const double f = -(sd3 * Dot(p.v, p.j) + 3.0 * sd * sdd * Dot(p.v, p.a) + Dot(p.v, o.j));
    const double ww = 9.0 * sd2 * sdd * sdd * Dot(p.a, p.a) + sd3 * sd3 * Dot(p.j, p.j) + Dot(o.j, o.j) +
                      6.0 * sd2 * sd2 * sdd * Dot(p.a, p.j) + 6.0 * sd * sdd * Dot(p.a, o.j) +
                      2.0 * sd3 * Dot(p.j, o.j);
    const double D = (jerk * jerk - ww) * pp + f * f;
    if (D < 0) return SetEmptyRange(lower, upper);
    bool changed = TightenLower(lower, (f - std::sqrt(D)) / pp);
    changed |= TightenUpper(upper, (f + std::sqrt(D)) / pp);
    return changed;
}

bool CartesianDynLimit::IsWithinLimits(const JetSet& jets, uint32_t order,
                                       const DynLimitTolerances& tol) const {
    Vec3 v, a, j;
    OriginVelAccJerkOfFrameState(jets.frame, v, a, j);
    if (order >= 1 && !PassesUpperLimit(std::sqrt(Dot(v, v)), velocity, tol.velocityAbsolute, tol.velocityRelative))
        return false;
    if (order >= 2 && !PassesUpperLimit(std::sqrt(Dot(a, a)), acceleration, tol.accelerationAbsolute,
                                        tol.accelerationRelative))
        return false;
    if (order >= 3 && !PassesUpperLimit(std::sqrt(Dot(j, j)), jerk, tol.jerkAbsolute, tol.jerkRelative))
        return false;
    return true;
}

RtSharedPtr<DynLimit> CartesianXYDynLimit::Clone() const {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CartesianXYDynLimit>(*this));
}
RtSharedPtr<DynLimit> CartesianXYZDynLimit::Clone() const {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CartesianXYZDynLimit>(*this));
}
RtSharedPtr<DynLimit> ConstructCartesianXYDynLimit() {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CartesianXYDynLimit>());
}
RtSharedPtr<DynLimit> ConstructCartesianXYZDynLimit() {
    return RtSharedPtr<DynLimit>(MakeSharedInPlace<CartesianXYZDynLimit>());
}
