/*
 * Converts between ACS axis values and joint values for six kinds of coupling, carrying position,
 * velocity, acceleration and jerk together as one jet. The base class finds a model's inputs in
 * the caller's parallel id and jet arrays and hands a single jet to Forward or Inverse; the
 * two-input models work on the arrays directly. Spiral, drum, hydraulic and crank compute only
 * after SetParameters has accepted a set and derived its constants. Spiral and drum invert by a
 * Newton search from warmStart_, which the sync calls set from the axis position.
 */
#include "kinematics/graph/acs_dof_models.h"

#include "charts/kernels/scalar_jets.h"
#include "kinematics/kernels/jet_arithmetic.h"
#include "math/frames/coordinate_jet.h"

#include <cmath>

namespace {
namespace acs_dof_models_detail {

constexpr double kPi = 3.14159265358979323846;
// The answer to a null jet pointer, kept apart from kAcsDofRefused, which stands for values or
// parameters that do not fit.
constexpr int32_t kNullJet = static_cast<int32_t>(0x80004003u);

// The first match wins, so a repeated id further on is ignored. A null list counts as an empty
// one.
int Find(const uint32_t* ids, uint32_t count, uint32_t id) {
    if (ids == nullptr) return -1;
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

// (a x0 + offset, a x1, a x2, a x3)
CoordinateJet Affine(const CoordinateJet& x, double a, double offset) {
    // The offset is constant in time, so it enters the position only.
    return CoordinateJet{a * x.pos + offset, a * x.vel, a * x.acc, a * x.jerk};
}

CoordinateJet Negated(const CoordinateJet& x) { return CoordinateJet{-x.pos, -x.vel, -x.acc, -x.jerk}; }

// The time derivatives of theta where f(theta(t)) = y(t), order by order,
// from f's first three derivatives at theta; the value is set by the caller.
void InverseDerivatives(CoordinateJet& theta, const CoordinateJet& y, double f1, double f2, double f3) {
    // Solves y' = f1 theta', y'' = f2 theta'^2 + f1 theta'' and the third order in turn; each line
    // needs the results above it, and f1 must not be 0. For f = theta^2 at theta = 2 (f1 = 4, f2 =
    // 2, f3 = 0) with y' = 8 and no higher terms: vel = 2, acc = -8 / 4 = -2, jerk = 24 / 4 = 6.
    theta.vel = y.vel / f1;
    theta.acc = (y.acc - f2 * theta.vel * theta.vel) / f1;
    theta.jerk = (y.jerk - f3 * theta.vel * theta.vel * theta.vel - 3.0 * f2 * theta.vel * theta.acc) / f1;
}

// ---- spiral: arc length of r = b theta from 0 to theta -------------------------

double SpiralLength(double b, double theta) {
    // The closed integral of b sqrt(1 + theta^2). It rises strictly for b > 0, so a length belongs
    // to one angle only, and it is odd: a negative angle gives a negative length. With b = 1 and
    // theta = 1 it is 0.5 (1.4142 + 0.8814) = 1.1478.
    return 0.5 * b * (theta * std::sqrt(1.0 + theta * theta) + std::asinh(theta));
}

CoordinateJet SpiralLengthJet(double b, const CoordinateJet& th) {
    // The jet of 1 + theta^2, each order by the product rule. Its value is at least 1, so the root
    // below and the divisions by it stay clear of 0.
    const CoordinateJet u{th.pos * th.pos + 1.0, 2.0 * th.pos * th.vel, 2.0 * (th.vel * th.vel + th.pos * th.acc),
                          2.0 * (3.0 * th.vel * th.acc + th.pos * th.jerk)};
    const CoordinateJet root = kin_jets::Sqrt<3>(u);
    const CoordinateJet p = kin_jets::Mul<3>(th, root);
    const double s = root.pos;
    // q1 to q3 are the derivatives of asinh(theta), whose slope is 1 / s. Each is written with the
    // lower ones, so they have to be computed in this order.
    const double q1 = th.vel / s;
    const double q2 = (th.acc - q1 * q1 * th.pos) / s;
    const double q3 = (th.jerk - 3.0 * th.pos * q1 * q2) / s - q1 * q1 * q1;
    const double h = 0.5 * b;
    return CoordinateJet{h * (p.pos + std::asinh(th.pos)), h * (p.vel + q1), h * (p.acc + q2), h * (p.jerk + q3)};
}

// ---- drum: wound length over the layers ------------------------------------------

// The last segment reached and the length wound up to theta.
struct DrumPoint {
    double length;
    bool winding;  // the last segment winds a layer (else it changes layer)
    double e;      // angle into the last segment
    double t0;     // rope path per radian at the segment's start
    double m;      // growth of it per radian in a layer change
    bool complete; // false: past the rope's length or the segment cap, continued linearly
};

// Bounds the walk for absurd angles or ropes; real drums have a few layers.
constexpr int kDrumSegmentCap = 4096;

// Walks the rope from the empty drum, layer by layer, until theta is used up. Winding segments
// alternate with half-turn layer changes. With n = 3 and theta = 7.5 pi: 6 pi in the first layer,
// pi in the change, and the last 0.5 pi in the second layer at the raised radius.
DrumPoint DrumWound(const CAcsDofParams& set, double theta) {
    const double R = set.p[0], d = set.p[2], Lr = set.p[3];
    const int n = set.drumTurns;
    const double h = set.drumRise;
    // The rope moves along the drum by its thickness d per turn, so each radian adds d / (2 pi)
    // sideways; together with the radius this gives the helix length per radian.
    const double l = d / (2.0 * kPi);
    const double l2 = l * l;
    // Lengths are measured on the rope's centre line, half a thickness above the drum's surface.
    double r = R + 0.5 * d;
    DrumPoint pt{0.0, true, 0.0, 0.0, 0.0, true};
    double u = 0.0;
    bool winding = true;
    int windings = 0;
    for (int segment = 0;; ++segment) {
        double span;
        if (winding) {
            ++windings;
            // Odd layers hold n turns and even ones n - 1.
            span = (windings % 2 == 1 ? n : n - 1) * 2.0 * kPi;
        } else {
            span = kPi;
        }
        // NaN stays NaN.
        const double e = theta - u > span ? span : theta - u;
        const double t0 = std::sqrt(r * r + l2);
        pt.winding = winding;
        pt.e = e;
        pt.t0 = t0;
        if (winding) {
            pt.m = 0.0;
            pt.length += e * t0;
        } else {
            // The radius rises before m is taken, so m spreads the growth from this layer's path
            // per radian to the next one's over the half turn. After the full pi the slope is t0 +
            // pi m, exactly the next layer's t0, and the length has no kink for the Newton search.
            r += h;
            pt.m = (std::sqrt(r * r + l2) - t0) / kPi;
            // The integral of t0 + m e over the angle into the change.
            pt.length += e * e * pt.m * 0.5 + e * t0;
        }
        u += e;
        winding = !winding;
        // Also ends the walk for NaN and for theta at or below 0. A negative theta ends in the
        // first segment with e = theta, which gives a negative length on the first layer's slope.
        if (!(u < theta)) break;
        // Reached only while some angle is left over, so a rope that runs out exactly at the end
        // of theta is still reported as complete.
        if (pt.length > Lr || segment + 1 >= kDrumSegmentCap) {
            // The rest at the next layer's path per radian: still rising,
            // so a search from far out steps straight back.
            const double t = std::sqrt(r * r + l2);
            pt.complete = false;
            pt.winding = true;
            pt.e = theta - u;
            pt.t0 = t;
            pt.m = 0.0;
            pt.length += pt.e * t;
            break;
        }
    }
    return pt;
}

CoordinateJet DrumLengthJet(const DrumPoint& pt, const CoordinateJet& th) {
    // In a layer the path per radian is constant, so each derivative is scaled alike. In a change
    // the slope itself grows by m per radian, which adds the terms below: with e = 2, m = 0.5, t0
    // = 10, theta' = 3 and theta'' = 0, the velocity is 33 and the acceleration 9 * 0.5 = 4.5.
    if (pt.winding) return CoordinateJet{pt.length, th.vel * pt.t0, th.acc * pt.t0, th.jerk * pt.t0};
    const double e = pt.e, m = pt.m, t0 = pt.t0;
    return CoordinateJet{pt.length, th.vel * (e * m + t0), (th.vel * th.vel + e * th.acc) * m + th.acc * t0,
                         (3.0 * th.vel * th.acc + e * th.jerk) * m + th.jerk * t0};
}

// The derivative of the length by the angle at the point reached, the same factor DrumLengthJet
// puts on the velocity.
double DrumSlope(const DrumPoint& pt) { return pt.winding ? pt.t0 : pt.e * pt.m + pt.t0; }

// Newton from the warm start on the wound length; false without convergence.
bool DrumAngle(const CAcsDofParams& set, double warm, const CoordinateJet& x, CoordinateJet& theta) {
    // The joint value is the free rope: total length less p[4] less what is wound. With Lr = 100,
    // p[4] = 5 and x = 60, the search looks for 35 wound.
    const double target = set.p[3] - x.pos - set.p[4];
    double th = warm;
    for (int evaluation = 0; evaluation < CAcsDofModel_Drum::kEvaluationLimit; ++evaluation) {
        const DrumPoint pt = DrumWound(set, th);
        const double err = pt.length - target;
        const double slope = DrumSlope(pt);
        // A point on the linear continuation lies on no real layer and so is not accepted, however
        // small the error; it only guides the next step.
        if (pt.complete && std::fabs(err) < 1e-9) {
            theta.pos = th;
            // The wound length falls as the joint value grows, hence the negated jet. Within a
            // segment the length is at most quadratic in the angle, so its second derivative is m
            // or 0 and its third is 0.
            InverseDerivatives(theta, Negated(x), slope, pt.winding ? 0.0 : pt.m, 0.0);
            return true;
        }
        th -= err / slope;
        // A NaN target or a broken step ends the search here instead of using up the remaining
        // evaluations.
        if (!std::isfinite(th)) return false;
    }
    return false;
}

// ---- crank ------------------------------------------------------------------------

// 1e-12 beyond either end of [0, pi] still counts as inside.
bool CrankAngleInRange(double& phi) {
    constexpr double kTol = 1e-12;
    // The two wraps leave an angle from the open half turn where it was: -4 becomes 2.283 and is
    // accepted, while -1 becomes 5.283, goes back to -1 and is refused.
    if (phi < -kTol) phi += 2.0 * kPi;
    if (phi > kPi + kTol) phi -= 2.0 * kPi;
    if (phi < -kTol || phi > kPi + kTol) return false;
    // Clamps what the tolerance let in, so that callers get an angle truly within [0, pi].
    phi = phi < 0.0 ? 0.0 : (phi > kPi ? kPi : phi);
    return true;
}

}  // namespace acs_dof_models_detail
}  // namespace

// ---- base ------------------------------------------------------------------------------

CAcsDofModel::CAcsDofModel(int32_t kind, int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB,
                           uint32_t inputCount)
    : couplingId_(couplingId), acsIds_{acsIdA, acsIdB}, jointId_(jointId), inputCount_(inputCount),
      weights_{1.0, 1.0} {
    // Defaults depend on the kind; a derived constructor may overwrite single entries afterwards,
    // so this has to run in the base.
    InitAcsDofParams(params_, kind);
}

int CAcsDofModel::FindInput(uint32_t i, const uint32_t* acsIds, uint32_t count) const {
    return acs_dof_models_detail::Find(acsIds, count, acsIds_[i]);
}

int32_t CAcsDofModel::WeightedSum(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                  CoordinateJet& joint) const {
    // Unlike ForwardFromAcs in the base, a missing input is no refusal: the joint becomes a zero
    // jet and the code is 0. With weights 1 and 1, inputs 2 and 3 give 5; with -1 and 1 they give
    // 1.
    const int ia = acsJets ? FindInput(0, acsIds, count) : -1;
    const int ib = acsJets ? FindInput(1, acsIds, count) : -1;
    joint = CoordinateJet{};
    if (ia < 0 || ib < 0) return 0;
    joint = kin_jets::Add<3>(kin_jets::Scale<3>(acsJets[ia], weights_[0]),
                             kin_jets::Scale<3>(acsJets[ib], weights_[1]));
    return 0;
}

int32_t CAcsDofModel::SetParameters(const CAcsDofParams&) { return 0; }
// The default conversions succeed without touching their jets; a model with a real relation has to
// override them.
int32_t CAcsDofModel::Forward(const CoordinateJet*, CoordinateJet*) { return 0; }
int32_t CAcsDofModel::Inverse(const CoordinateJet*, CoordinateJet*) { return 0; }

int32_t CAcsDofModel::ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                     CoordinateJet& joint) {
    const int i = acsJets ? FindInput(0, acsIds, count) : -1;
    if (i < 0) {
        // Cleared so that a caller who ignores the code reads zeros and not an old joint value.
        joint = CoordinateJet{};
        return kAcsDofRefused;
    }
    return Forward(&acsJets[i], &joint);
}

int32_t CAcsDofModel::InverseToAcs(const CoordinateJet& joint, const uint32_t* acsIds, uint32_t count,
                                   CoordinateJet* acsJets) {
    const int i = acsJets ? FindInput(0, acsIds, count) : -1;
    // A refusal here leaves the caller's jets as they were; otherwise only the slot of the model's
    // own id is handed on for writing.
    if (i < 0) return kAcsDofRefused;
    return Inverse(&joint, &acsJets[i]);
}

double CAcsDofModel::OffsetFromAcs(const CoordinateJet*, const uint32_t*, uint32_t, const double*) { return 0.0; }
// Models that keep nothing between calls have nothing to sync.
void CAcsDofModel::SyncFromAcs(const uint32_t*, uint32_t, const CoordinateJet*) {}
void CAcsDofModel::SyncFromAcsTargets(const uint32_t*, uint32_t, const CoordinateJet*) {}

// ---- spiral ----------------------------------------------------------------------------

CAcsDofModel_Spiral::CAcsDofModel_Spiral(int32_t couplingId, uint32_t jointId, uint32_t acsId)
    : CAcsDofModel(kAcsDofSpiral, couplingId, jointId, acsId, 0, 1) {}

int32_t CAcsDofModel_Spiral::SetParameters(const CAcsDofParams& set) {
    using namespace acs_dof_models_detail;
    // Checks run on a copy, so a refused set leaves the parameters and constants in use untouched.
    CAcsDofParams next = params_;
    if (next.Assign(set) != 0) return kAcsDofRefused;
    if (CheckSpiralParams(next) != 0) return kAcsDofRefused;
    const double b = next.spiralPitch, R0 = next.p[0], S = next.p[2];
    params_ = next;
    adopted_ = true;
    // On r = b theta the start radius is reached at R0 / b; with R0 = 50 and b = 2 that is 25 rad.
    // The length s0_ below that angle is no material, so it is added to S: an axis at 0 gives the
    // joint value sMax_ - s0_ = S, and the joint reaches 0 when the length S is wound up.
    theta0_ = R0 / b;
    s0_ = SpiralLength(b, theta0_);
    sMax_ = S + s0_;
    // Without a start radius the start angle serves until the first sync.
    warmStart_ = R0 > 0.0 ? S / (R0 * 2.0 * kPi) + theta0_ : theta0_;
    return 0;
}

int32_t CAcsDofModel_Spiral::Forward(const CoordinateJet* acs, CoordinateJet* joint) {
    using namespace acs_dof_models_detail;
    if (acs == nullptr || joint == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    // The axis is in degrees; the ratio and the conversion bring it to radians on the spiral,
    // counted from the start angle.
    const CoordinateJet theta = Affine(*acs, params_.ratio * kCouplingDegToRad, theta0_);
    const CoordinateJet a = SpiralLengthJet(params_.spiralPitch, theta);
    *joint = CoordinateJet{sMax_ - a.pos, -a.vel, -a.acc, -a.jerk};
    // The joint jet is already written when the range check refuses, and OffsetFromAcs reads it
    // without looking at the code. NaN fails both comparisons and is refused as well.
    return joint->pos >= 0.0 && joint->pos <= params_.p[2] ? 0 : kAcsDofRefused;
}

int32_t CAcsDofModel_Spiral::Inverse(const CoordinateJet* joint, CoordinateJet* acs) {
    using namespace acs_dof_models_detail;
    if (joint == nullptr || acs == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const CoordinateJet& x = *joint;
    // Written as a negated range so that NaN is refused before the search starts.
    if (!(x.pos >= 0.0 && x.pos <= params_.p[2])) return kAcsDofRefused;
    const double b = params_.spiralPitch;
    const double target = sMax_ - x.pos;
    double th = warmStart_;
    for (int step = 0;; ++step) {
        const double err = SpiralLength(b, th) - target;
        // The tolerance is on the length, not on the angle, and the angle is not refined further.
        // Feeding the result back through Forward can therefore miss the joint value by almost
        // 0.001.
        if (std::fabs(err) < 0.001) break;
        // Tested after the error, so the last permitted step still gets its result checked.
        if (step == kIterationLimit) return kAcsDofRefused;
        // The slope is at least b, so the division is sound even at theta = 0.
        th -= err / (b * std::sqrt(th * th + 1.0));
    }
    // dA/dtheta = b sqrt(u), then b theta / sqrt(u), b / u^1.5 with u = theta^2 + 1.
    const double u = th * th + 1.0;
    const double su = std::sqrt(u);
    CoordinateJet theta{th, 0.0, 0.0, 0.0};
    InverseDerivatives(theta, Negated(x), b * su, b * th / su, b / (u * su));
    // Undoes the scaling in Forward; the start angle is taken off the position first, as it was
    // added last there.
    const double back = kAcsDofRadToDeg / params_.ratio;
    *acs = CoordinateJet{(theta.pos - theta0_) * back, theta.vel * back, theta.acc * back, theta.jerk * back};
    return 0;
}

double CAcsDofModel_Spiral::OffsetFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                          const double* values) {
    const int i = acsJets ? FindInput(0, acsIds, count) : -1;
    if (i < 0 || values == nullptr) return 0.0;
    CoordinateJet joint{};
    (void)ForwardFromAcs(acsJets, acsIds, count, joint);
    // Shifts the axis's entry in values by how far the joint is from its full length S. At axis 0
    // the joint equals S and the entry comes back unchanged, up to rounding.
    return values[i] + params_.p[2] - joint.pos;
}

void CAcsDofModel_Spiral::SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) {
    const int i = acsJets ? FindInput(0, acsIds, count) : -1;
    // A missing position (NaN) would only spoil the next search.
    if (i >= 0 && std::isfinite(acsJets[i].pos))
        warmStart_ = acsJets[i].pos * params_.ratio * kCouplingDegToRad + theta0_;
}

// Targets serve as a search start just as actual positions do.
void CAcsDofModel_Spiral::SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) {
    SyncFromAcs(acsIds, count, acsJets);
}

// ---- drum ------------------------------------------------------------------------------

CAcsDofModel_Drum::CAcsDofModel_Drum(int32_t couplingId, uint32_t jointId, uint32_t acsId)
    : CAcsDofModel(kAcsDofDrum, couplingId, jointId, acsId, 0, 1) {}

int32_t CAcsDofModel_Drum::SetParameters(const CAcsDofParams& set) {
    using namespace acs_dof_models_detail;
    CAcsDofParams next = params_;
    if (next.Assign(set) != 0) return kAcsDofRefused;
    if (CheckDrumParams(next) != 0) return kAcsDofRefused;
    // The angle at which L0 of rope is wound (phi0 = 0 during the search).
    const double Lr = next.p[3], Lf = next.p[4], L0 = next.p[5];
    // DrumAngle takes a joint value, so L0 is turned into the one that has exactly L0 wound: with
    // Lr = 100, Lf = 5 and L0 = 20, x = 75 and the search target is 100 - 75 - 5 = 20. The
    // derivatives are 0 as only the angle is wanted.
    const CoordinateJet x{Lr - Lf - L0, 0.0, 0.0, 0.0};
    if (!(x.pos >= 0.0 && x.pos <= Lr - Lf + 1e-12)) return kAcsDofRefused;
    CoordinateJet theta{};
    // The search uses the new set, and nothing is adopted before it succeeds.
    if (!DrumAngle(next, warmStart_, x, theta)) return kAcsDofRefused;
    params_ = next;
    adopted_ = true;
    // Forward adds this angle and Inverse takes it off, so an axis at 0 stands for L0 of rope
    // wound.
    phi0_ = theta.pos / next.ratio * kAcsDofRadToDeg * next.ratio * kCouplingDegToRad;
    return 0;
}

int32_t CAcsDofModel_Drum::Forward(const CoordinateJet* acs, CoordinateJet* joint) {
    using namespace acs_dof_models_detail;
    if (acs == nullptr || joint == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const CoordinateJet theta = Affine(*acs, params_.ratio * kCouplingDegToRad, phi0_);
    const DrumPoint pt = DrumWound(params_, theta.pos);
    const CoordinateJet L = DrumLengthJet(pt, theta);
    const double Lr = params_.p[3], Lf = params_.p[4];
    *joint = CoordinateJet{Lr - L.pos - Lf, -L.vel, -L.acc, -L.jerk};
    // The jet is written even when the code is a refusal, which covers too much rope wound, a
    // joint outside its range and NaN. The small margin at the upper end absorbs rounding with an
    // almost empty drum.
    return pt.complete && joint->pos >= 0.0 && joint->pos <= Lr - Lf + 1e-12 ? 0 : kAcsDofRefused;
}

int32_t CAcsDofModel_Drum::Inverse(const CoordinateJet* joint, CoordinateJet* acs) {
    using namespace acs_dof_models_detail;
    if (joint == nullptr || acs == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const double Lr = params_.p[3], Lf = params_.p[4];
    if (!(joint->pos >= 0.0 && joint->pos <= Lr - Lf + 1e-12)) return kAcsDofRefused;
    // The search fills a local jet, so the caller's axis value stays as it was when no angle is
    // found.
    CoordinateJet theta{};
    if (!DrumAngle(params_, warmStart_, *joint, theta)) return kAcsDofRefused;
    const double back = kAcsDofRadToDeg / params_.ratio;
    *acs = CoordinateJet{(theta.pos - phi0_) * back, theta.vel * back, theta.acc * back, theta.jerk * back};
    return 0;
}

void CAcsDofModel_Drum::SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) {
    const int i = acsJets ? FindInput(0, acsIds, count) : -1;
    if (i >= 0 && std::isfinite(acsJets[i].pos)) warmStart_ = acsJets[i].pos * params_.ratio * kCouplingDegToRad;
}

void CAcsDofModel_Drum::SyncFromAcsTargets(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) {
    SyncFromAcs(acsIds, count, acsJets);
}

// ---- hydraulic ---------------------------------------------------------------------------

CAcsDofModel_Hydraulic::CAcsDofModel_Hydraulic(int32_t couplingId, uint32_t jointId, uint32_t acsId)
    : CAcsDofModel(kAcsDofHydraulic, couplingId, jointId, acsId, 0, 1) {}

int32_t CAcsDofModel_Hydraulic::SetParameters(const CAcsDofParams& set) {
    using namespace acs_dof_models_detail;
    CAcsDofParams next = params_;
    if (next.Assign(set) != 0) return kAcsDofRefused;
    const double ax = next.p[0], ay = next.p[1], bx = next.p[2], by = next.p[3];
    // Both x parts positive makes both arms longer than 0, which keeps k2_ above 0 for the
    // divisions in Forward.
    if (!(ax > 0.0) || !(bx > 0.0)) return kAcsDofRefused;
    params_ = next;
    adopted_ = true;
    const double a = std::sqrt(ax * ax + ay * ay);
    const double b = std::sqrt(bx * bx + by * by);
    alpha_ = ay == 0.0 ? (ax > 0.0 ? 0.0 : kPi) : std::atan2(ay, ax);
    beta_ = by == 0.0 ? (bx > 0.0 ? 0.0 : kPi) : std::atan2(by, bx);
    // Constants of the law of cosines, X^2 = c2_ - k2_ cos(gamma), for a triangle with the arms a
    // and b and the cylinder length X as its third side.
    c2_ = a * a + b * b;
    k2_ = 2.0 * a * b;
    return 0;
}

int32_t CAcsDofModel_Hydraulic::Forward(const CoordinateJet* acs, CoordinateJet* joint) {
    using namespace acs_dof_models_detail;
    if (acs == nullptr || joint == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const CoordinateJet X = kin_jets::Mul<3>(*acs, *acs);
    // cos(gamma) = (c2_ - X^2) / k2_. With arms 3 and 4 and length 5, c2_ = 25 and k2_ = 24, so
    // the cosine is 0 and gamma a right angle; with both arm offsets 0 the joint is then -pi/2.
    const CoordinateJet u = Affine(X, -1.0 / k2_, c2_ / k2_);
    // The triangle closes only for lengths from |a - b| to a + b, 1 to 7 with arms 3 and 4. NaN is
    // refused too.
    if (!(std::fabs(u.pos) <= 1.0)) return kAcsDofRefused;
    CoordinateJet gamma{};
    AcosJetPosToJerk(&gamma.pos, &u.pos);
    *joint = CoordinateJet{gamma.pos - kPi + alpha_ + beta_, gamma.vel, gamma.acc, gamma.jerk};
    return 0;
}

int32_t CAcsDofModel_Hydraulic::Inverse(const CoordinateJet* joint, CoordinateJet* acs) {
    using namespace acs_dof_models_detail;
    if (joint == nullptr || acs == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    // Gets gamma back from the joint angle by reversing the offsets in Forward.
    const CoordinateJet v{kPi - (beta_ + alpha_ - joint->pos), joint->vel, joint->acc, joint->jerk};
    CoordinateJet s{}, c{};
    SinCosOfCoordinateJet(s, c, v);
    *acs = kin_jets::Sqrt<3>(Affine(c, -k2_, c2_));
    return 0;
}

// ---- crank -------------------------------------------------------------------------------

CAcsDofModel_Crank::CAcsDofModel_Crank(int32_t couplingId, uint32_t jointId, uint32_t acsId)
    : CAcsDofModel(kAcsDofCrank, couplingId, jointId, acsId, 0, 1) {}

int32_t CAcsDofModel_Crank::SetParameters(const CAcsDofParams& set) {
    CAcsDofParams next = params_;
    if (next.Assign(set) != 0) return kAcsDofRefused;
    // Crank and rod need a positive length; the offset p[2] may have either sign or be 0.
    if (!(next.p[0] > 0.0) || !(next.p[1] > 0.0)) return kAcsDofRefused;
    params_ = next;
    adopted_ = true;
    return 0;
}

int32_t CAcsDofModel_Crank::Forward(const CoordinateJet* acs, CoordinateJet* joint) {
    using namespace acs_dof_models_detail;
    if (acs == nullptr || joint == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const double r = params_.p[0], l = params_.p[1], e = params_.p[2];
    CoordinateJet s{}, c{};
    // The axis value goes in as radians, without the ratio and degree conversion of the spiral and
    // the drum.
    SinCosOfCoordinateJet(s, c, *acs);
    const CoordinateJet s2 = kin_jets::Mul<3>(s, s);
    // The rod's reach along x squared, l^2 - (e + r sin(phi))^2, multiplied out so that each order
    // comes from the jets of sin and sin^2. With r = 3, l = 5, e = 1 and phi = pi/2 it is 25 - 16
    // = 9, so the rod spans 3.
    const CoordinateJet D{l * l - (e * e + r * r * s2.pos + 2.0 * e * r * s.pos),
                          -(2.0 * e * r * s.vel + r * r * s2.vel), -(2.0 * e * r * s.acc + r * r * s2.acc),
                          -(2.0 * e * r * s.jerk + r * r * s2.jerk)};
    // Below 0 the rod is too short to reach the slide line at this angle.
    if (!(D.pos >= 0.0)) return kAcsDofRefused;
    CoordinateJet w = kin_jets::Sqrt<3>(D);
    // The slide lies on either side of the crank pin; the branch picks the side, and Inverse tests
    // its candidates against the same choice.
    if (params_.branch == 0) w = Negated(w);
    *joint = kin_jets::Add<3>(Affine(c, r, 0.0), w);
    return 0;
}

// r (x cos phi - e sin phi) = K / 2 with K = x^2 + e^2 + r^2 - l^2; with
// x cos phi - e sin phi = R cos(phi + psi): phi = -psi +- acos(K / (2 r R)).
int32_t CAcsDofModel_Crank::Inverse(const CoordinateJet* joint, CoordinateJet* acs) {
    using namespace acs_dof_models_detail;
    if (joint == nullptr || acs == nullptr) return kNullJet;
    if (!adopted_) return kAcsDofRefused;
    const double r = params_.p[0], l = params_.p[1], e = params_.p[2];
    const CoordinateJet& x = *joint;
    const CoordinateJet ej{e, 0.0, 0.0, 0.0};
    CoordinateJet R{};
    Hypot2JetPosToJerk(&R.pos, &x.pos, &ej.pos);
    // With x and e both 0 the equation no longer depends on the angle, so there is nothing to
    // solve for.
    if (!(R.pos > 0.0)) return kAcsDofRefused;
    CoordinateJet psi{};
    Atan2JetPosToJerk(&psi.pos, &ej.pos, &x.pos);
    const CoordinateJet X = kin_jets::Mul<3>(x, x);
    const CoordinateJet K{X.pos + e * e + r * r - l * l, X.vel, X.acc, X.jerk};
    const CoordinateJet cosine = kin_jets::Div<3>(K, Affine(R, 2.0 * r, 0.0));
    // The margin lets through a cosine that rounding pushed just past 1 where crank and rod line
    // up.
    if (!(std::fabs(cosine.pos) <= 1.0 + 1e-8)) return kAcsDofRefused;
    CoordinateJet a{};
    AcosJetPosToJerk(&a.pos, &cosine.pos);
    const double sigma = params_.branch != 0 ? 1.0 : -1.0;
    // The plus solution is tried first and wins if both fit. With r = 3, l = 5, e = 0 and x = 4: K
    // = 0, a = pi/2 and psi = 0, so phi = pi/2 fits at once on the positive branch.
    for (const double sign : {1.0, -1.0}) {
        CoordinateJet phi = kin_jets::Sub<3>(Affine(a, sign, 0.0), psi);
        // May shift the angle by a full turn; the derivatives in phi are not affected by that.
        if (!CrankAngleInRange(phi.pos)) continue;
        const double rod = x.pos - r * std::cos(phi.pos);
        // The rod's x part must have the sign of the branch, or Forward would return the other
        // slide position. The margin keeps a rod standing square to the slide line, whose part is
        // 0 up to rounding.
        if (sigma * rod < -1e-9 * l) continue;
        *acs = phi;
        return 0;
    }
    return kAcsDofRefused;
}

// ---- ratio and projection ----------------------------------------------------------------

CAcsDofModel_Ratio::CAcsDofModel_Ratio(int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB)
    : CAcsDofModel(kAcsDofRatio, couplingId, jointId, acsIdA, acsIdB, 2) {
    // Both axes take half of the joint until a sync finds the real split.
    params_.p[0] = 0.5;
}

int32_t CAcsDofModel_Ratio::ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                           CoordinateJet& joint) {
    return WeightedSum(acsJets, acsIds, count, joint);
}

int32_t CAcsDofModel_Ratio::InverseToAcs(const CoordinateJet& joint, const uint32_t* acsIds, uint32_t count,
                                         CoordinateJet* acsJets) {
    const int ia = acsJets ? FindInput(0, acsIds, count) : -1;
    const int ib = acsJets ? FindInput(1, acsIds, count) : -1;
    if (ia < 0 || ib < 0) return 0;
    // The first part is taken before anything is written and the second is the remainder, so the
    // two add up to the joint. With a split of 0.25, a joint value of 8 gives 2 and 6.
    const CoordinateJet partA = kin_jets::Scale<3>(joint, params_.p[0]);
    acsJets[ib] = kin_jets::Sub<3>(joint, partA);
    acsJets[ia] = partA;
    return 0;
}

void CAcsDofModel_Ratio::SyncFromAcs(const uint32_t* acsIds, uint32_t count, const CoordinateJet* acsJets) {
    const int ia = acsJets ? FindInput(0, acsIds, count) : -1;
    const int ib = acsJets ? FindInput(1, acsIds, count) : -1;
    double sum = 0.0;
    if (ia >= 0) sum += weights_[0] * acsJets[ia].pos;
    if (ib >= 0) sum += weights_[1] * acsJets[ib].pos;
    // Without the first input its share is unknown and the split stays. If only the second is
    // missing, the sum is the first alone and the split becomes 1.
    if (ia < 0) return;
    // Both at rest at 0 (or a sum that vanishes) tells nothing: keep the split.
    const double split = weights_[0] * acsJets[ia].pos / sum;
    // Positions 2 and 6 with weights 1 give 2 / 8 = 0.25, which the next InverseToAcs uses.
    if (std::isfinite(split)) params_.p[0] = split;
}

CAcsDofModel_Project::CAcsDofModel_Project(int32_t couplingId, uint32_t jointId, uint32_t acsIdA, uint32_t acsIdB)
    : CAcsDofModel(kAcsDofProject, couplingId, jointId, acsIdA, acsIdB, 2) {
    // Makes the joint the second input minus the first: 2 and 5 give 3.
    weights_[0] = -1.0;
}

int32_t CAcsDofModel_Project::ForwardFromAcs(const CoordinateJet* acsJets, const uint32_t* acsIds, uint32_t count,
                                             CoordinateJet& joint) {
    return WeightedSum(acsJets, acsIds, count, joint);
}

// ---- factory -------------------------------------------------------------------------------

RtSharedPtr<CAcsDofModel> MakeAcsToDofModel(int32_t kind, int32_t couplingId, uint32_t jointId, uint32_t acsIdA,
                                            uint32_t acsIdB) {
    // Ids are checked before anything is built: a one-input model must not drive the axis it
    // reads, and a two-input model needs two different ids, since equal ones would find the same
    // slot twice. The second id plays no part for one-input kinds.
    switch (kind) {
        case kAcsDofSpiral:
        case kAcsDofDrum:
        case kAcsDofHydraulic:
        case kAcsDofCrank:
            if (jointId == acsIdA) return {};
            break;
        case kAcsDofRatio:
        case kAcsDofProject:
            if (acsIdA == acsIdB) return {};
            break;
        default:
            return {};
    }
    switch (kind) {
        case kAcsDofSpiral: return MakeShared<CAcsDofModel_Spiral>(couplingId, jointId, acsIdA);
        case kAcsDofDrum: return MakeShared<CAcsDofModel_Drum>(couplingId, jointId, acsIdA);
        case kAcsDofHydraulic: return MakeShared<CAcsDofModel_Hydraulic>(couplingId, jointId, acsIdA);
        case kAcsDofCrank: return MakeShared<CAcsDofModel_Crank>(couplingId, jointId, acsIdA);
        case kAcsDofRatio: return MakeShared<CAcsDofModel_Ratio>(couplingId, jointId, acsIdA, acsIdB);
        // Only kAcsDofProject can arrive here, as the switch above has turned unknown kinds away.
        // A new kind needs an entry in both switches.
        default: return MakeShared<CAcsDofModel_Project>(couplingId, jointId, acsIdA, acsIdB);
    }
}
