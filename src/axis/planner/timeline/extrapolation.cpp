// Evaluation of a motion profile beyond its end. Kept apart from the knot
// trajectories: the profiles name some of their records like the planner.
#include "axis/planner/timeline/limit_box_advance.h"
#include "profiles/profile.h"

bool EvaluateWithExtrapolation(const Profile& profile, double t, ProfileState& out, const LimitBox& box) {
    double jerk = 0.0;
    const double end = profile.GetEndTime();
    if (t > end) {
        if (!profile.EvaluateAtTime(end, out.position, out.velocity, out.acceleration, jerk)) return false;
        out = AdvanceStateWithJerk(out, t - end, 0.0, box);
        return true;
    }
    return profile.EvaluateAtTime(t, out.position, out.velocity, out.acceleration, jerk);
}

ProfileState EvaluateStartState(const Profile& profile) {
    ProfileState s{0.0, 0.0, 0.0};
    double jerk = 0.0;
    (void)profile.EvaluateAtTime(0.0, s.position, s.velocity, s.acceleration, jerk);
    return s;
}
