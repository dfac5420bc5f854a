// The velocities a directional box allows together with a given
// acceleration.
#pragma once

#include <algorithm>

#include "profiles/limits.h"

// {vmin, vmax} for an acceleration inside the hull of both pairs; the highest
// velocity drops to 0 outside the forward pair and the lowest to 0 outside
// the backward pair (bounds inclusive, no tolerance); empty outside both.
inline VelocityWindow VelocityRangeForAcceleration(const DirectionalLimitBox& box, double acceleration) {
    const double lowestAcc = std::min(box.aminForward, box.aminBackward);
    const double highestAcc = std::max(box.amaxForward, box.amaxBackward);
    if (!(acceleration >= lowestAcc && acceleration <= highestAcc)) return kEmptyVelocityWindow;
    VelocityWindow w{box.vmin, box.vmax};
    if (!(acceleration >= box.aminForward && acceleration <= box.amaxForward)) w.highest = 0.0;
    if (!(acceleration >= box.aminBackward && acceleration <= box.amaxBackward)) w.lowest = 0.0;
    return w;
}
