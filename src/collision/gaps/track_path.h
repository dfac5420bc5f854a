// What a planar member hands the gap calculators about its place in the
// plane: the track path it moves on and its shape, both held weakly (the
// track and the mover own them).
#pragma once

#include "collision/spaces/space_values.h"
#include "geometry/2d/entity_2d.h"
#include "math/frames/geometry_types.h"
#include "runtime/containers/rt_shared_ptr.h"

// A track path: the pose (sin, cos, x, y) at a position along it, the
// position given in a space the path knows. The planar track paths
// implement it.
class ICaTrackPath {
public:
    virtual ~ICaTrackPath() = default;
    virtual Pose2D PoseAt(const TaggedValue& position) const = 0;
};

// Disengaged for members without a place in the plane (axes).
struct CaGeometryRef {
    RtWeakPtr<ICaTrackPath> path;
    RtWeakPtr<CGeometry2D> shape;
    bool engaged = false;
};
