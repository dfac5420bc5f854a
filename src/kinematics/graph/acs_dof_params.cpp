/*
 * Sets up, copies and checks coupling parameter sets, with the kind deciding which fields count. A
 * set starts in InitAcsDofParams, takes new numbers through Assign, and gets its derived spiral or
 * drum fields from the check functions, so those fields are recomputed and not copied.
 */
#include "kinematics/graph/acs_dof_params.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {
namespace acs_dof_params_detail {

constexpr double kPi = 3.14159265358979323846;

bool UsableScale(double k) { return std::isfinite(k) && k != 0.0; }

void CopyParams(CAcsDofParams& to, const CAcsDofParams& from, int count) {
    for (int i = 0; i < count; ++i) to.p[i] = from.p[i];
}

}  // namespace acs_dof_params_detail
}  // namespace

void InitAcsDofParams(CAcsDofParams& set, int32_t kind) {
    // Must come first, since it also clears kind; both input indices become 0, so a fresh
    // two-input set is invalid until one changes.
    std::memset(&set, 0, sizeof(set));
    set.kind = kind;
    set.unitFactor = 1.0;
    set.branch = 1;
    switch (kind) {
        case kAcsDofSpiral:
        case kAcsDofDrum:
        case kAcsDofHydraulic:
        case kAcsDofCrank:
            set.ratio = 1.0;
            break;
        case kAcsDofProject:
            set.ratio = 1.0;
            set.scaleB = 1.0;
            break;
        default:
            break;
    }
}

int32_t CAcsDofParams::Assign(const CAcsDofParams& other) {
    using namespace acs_dof_params_detail;
    if (other.kind != kind) return kAcsDofRefused;
    switch (kind) {
        case kAcsDofSpiral:
            ratio = other.ratio;
            CopyParams(*this, other, 3);
            (void)CheckSpiralParams(*this);
            break;
        case kAcsDofDrum:
            ratio = other.ratio;
            // Even when the check refuses, p and ratio stay replaced while drumTurns and drumRise
            // keep their earlier values.
            CopyParams(*this, other, 6);
            (void)CheckDrumParams(*this);
            break;
        case kAcsDofHydraulic:
            ratio = other.ratio;
            CopyParams(*this, other, 4);
            break;
        case kAcsDofCrank:
            ratio = other.ratio;
            CopyParams(*this, other, 3);
            branch = other.branch;
            break;
        case kAcsDofProject:
            // Only scaleC is taken over; ratio and scaleB keep the target's values.
            scaleC = other.scaleC;
            break;
        default:
            break;
    }
    return 0;
}

bool CAcsDofParams::IsValid() const {
    if (kind == kAcsDofRatio || kind == kAcsDofProject) return acsIndexA != acsIndexB;
    return true;
}

int32_t CheckSpiralParams(CAcsDofParams& set) {
    using namespace acs_dof_params_detail;
    set.spiralPitch = set.p[1] * 0.5 / kPi;
    // The negated comparisons also refuse NaN, which a plain p[0] < 0.0 would let through.
    if (!(set.spiralPitch > 0.0) || !(set.p[0] >= 0.0) || !(set.p[2] > 0.0)) return kAcsDofRefused;
    if (!UsableScale(set.ratio)) return kAcsDofRefused;
    return 0;
}

int32_t CheckDrumParams(CAcsDofParams& set) {
    using namespace acs_dof_params_detail;
    const double* p = set.p;
    if (!(p[0] >= 0.0)) return kAcsDofRefused;
    if (!(p[1] + 1e-12 >= 3.0 * p[2])) return kAcsDofRefused;
    if (!(p[2] > 0.0)) return kAcsDofRefused;
    if (!(p[3] > 0.0)) return kAcsDofRefused;
    if (!(p[4] >= 0.0)) return kAcsDofRefused;
    if (!(p[5] >= 0.0)) return kAcsDofRefused;
    // The slack absorbs rounding: 0.1 + 0.2 slightly exceeds 0.3 in doubles, yet passes.
    if (!(p[3] + 1e-12 >= p[4] + p[5])) return kAcsDofRefused;
    if (!UsableScale(set.ratio)) return kAcsDofRefused;
    const double turns = std::trunc(p[1] / p[2] + 1e-12);
    // Guards the cast below, which is undefined for NaN, infinity or values beyond int32_t.
    if (!(turns <= static_cast<double>(std::numeric_limits<int32_t>::max()))) return kAcsDofRefused;
    // With p[1] = 10 and p[2] = 3, 3.33 truncates to 3, giving 2.
    set.drumTurns = static_cast<int32_t>(turns) - 1;
    set.drumRise = std::sqrt(3.0) * 0.5 * p[2];
    return 0;
}
