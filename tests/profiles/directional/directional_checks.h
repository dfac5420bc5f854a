// Independent checks of plans under direction-dependent acceleration bounds:
// each phase is integrated from its own start record and sampled densely.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "profiles/profile_checks.h"
#include "profiles/limits.h"
#include "profiles/profile.h"

namespace test {

// Velocity inside [vmin, vmax], the acceleration inside the window of the
// direction of motion (either window at standstill), jerks only jmin, 0, jmax.
inline ::testing::AssertionResult StaysInDirectionalBox(const PhaseBuffer& b, const DirectionalLimitBox& box,
                                                        double tol) {
    // Scaling by the largest bound, but never by less than 1, makes the tolerance relative for
    // large limits and keeps it at plain tol for small ones: with bounds of -2 and 2, tol 1e-9
    // allows 2e-9.
    const double vs = std::max({1.0, std::fabs(box.vmin), std::fabs(box.vmax)});
    const double as = std::max({1.0, std::fabs(box.aminForward), std::fabs(box.amaxForward),
                                std::fabs(box.aminBackward), std::fabs(box.amaxBackward)});
    auto inside = [&](double v, double a) {
        if (v < box.vmin - tol * vs || v > box.vmax + tol * vs) return false;
        const bool fwd = a >= box.aminForward - tol * as && a <= box.amaxForward + tol * as;
        const bool bwd = a >= box.aminBackward - tol * as && a <= box.amaxBackward + tol * as;
        // This close to zero the sign of the velocity may be mere rounding, so it can't choose the
        // window. A plan that reverses passes through here and may hold an acceleration that only
        // one window allows.
        if (std::fabs(v) <= tol * vs) return fwd || bwd;
        return v > 0.0 ? fwd : bwd;
    };
    // Count() phases have Count() + 1 records. The last one is checked as a state but starts no
    // phase, hence the break before its jerk is read.
    for (uint32_t i = 0; i <= b.Count(); ++i) {
        const PhaseRecord& r = b.records[i];
        if (!inside(r.velocity, r.acceleration))
            return ::testing::AssertionFailure() << "record " << i << " (" << r.velocity << ", " << r.acceleration
                                                 << ") outside\n" << Dump(b);
        if (i == b.Count()) break;
        if (!(r.jerk == box.jmin || r.jerk == 0.0 || r.jerk == box.jmax))
            return ::testing::AssertionFailure() << "phase " << i << " jerk " << r.jerk;
        const double d = b.records[i + 1].time - r.time;
        constexpr int kSamples = 64;
        for (int k = 1; k < kSamples; ++k) {
            const Integrated s = IntegratePhase(r, d * k / kSamples);
            if (!inside(s.v, s.a))
                return ::testing::AssertionFailure() << "phase " << i << " passes (" << s.v << ", " << s.a
                                                     << ")\n" << Dump(b);
        }
        // Velocity peaks where the acceleration crosses zero, which can fall between two samples.
        // From acceleration 2 with jerk -10 that is at tau = 0.2. A constant acceleration has no
        // such inner peak, and tau would divide by zero.
        if (r.jerk != 0.0) {
            const double tau = -r.acceleration / r.jerk;
            if (tau > 0.0 && tau < d) {
                const Integrated s = IntegratePhase(r, tau);
                if (!inside(s.v, s.a))
                    return ::testing::AssertionFailure() << "phase " << i << " peaks at velocity " << s.v;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test
