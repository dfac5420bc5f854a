// The part's path operations, apart from the rest of the part: the race
// programs build the part without the path and sampling code.
#include "geometry/2d/paths/sampled_path_curve_2d.h"
#include "motion/paths/derived_paths.h"
#include "planar/environment/model/planar_part.h"

RtSharedPtr<IPathGeometry> PlanarPart::MakeOffsetPath(const RtSharedPtr<IPathGeometry>& path) const {
    const double offset[3] = {originX_, originY_, 0.0};
    RtSharedPtr<IPathGeometry> inner = path;
    return RtSharedPtr<IPathGeometry>(MakeShared<CTranslatedPath>(static_cast<RtSharedPtr<IPathGeometry>&&>(inner), offset));
}

bool PlanarPart::SplitPathOverCoordinateSystem(const RtSharedPtr<IPathGeometry>& path, CrossingPlan& items) const {
    while (!items.Empty()) items.Truncate(items.Count() - 1);
    if (stators_.Empty()) return true;
    RtSharedPtr<CoordinateSystem> c;
    if (GetActivePartPosition(c) != 0 || !path) return false;
    const CSampledPathCurve2D curve(MakeOffsetPath(path), 0.01);
    return PlanCrossings(*c, curve, *this, items);
}
