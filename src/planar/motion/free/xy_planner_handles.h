// Handle and path helpers the XY planner's two sources share.
#pragma once

#include <cmath>
#include <limits>

#include "motion/paths/path_geometry.h"
#include "planar/environment/floor/reservation_table.h"

namespace xy_planner {

// Takes the handle's binding out, so that it can be released after the
// footprint lock is dropped.
inline SlotHandle TakeHandle(SlotHandle& h) {
    SlotHandle out;
    out.table = static_cast<RtWeakPtr<ReservationTable>&&>(h.table);
    out.index = h.index;
    h.table.Reset();
    h.index = 0;
    return out;
}

inline bool Alive(const SlotHandle& h) { return bool(h.table.Lock()); }

// x, y, c of the path at u; false when not finite.
inline bool EvaluateXyc(IPathGeometry& path, double u, double out[3]) {
    out[0] = out[1] = out[2] = std::numeric_limits<double>::quiet_NaN();
    path.Evaluate(u, out, nullptr, nullptr, nullptr);
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

}  // namespace xy_planner
