// The line against a circle or disc on plain numbers: the routines' steps
// (the flat path in the plane, else the rim point nearest the line and the
// line's foot from it, moved back) with the result a length and pose, as
// the entities leave it; the circle or disc against the line from it,
// moved back and reversed.
#pragma once

#include <cstdint>

#include "geometry/3d/primitives_3d.h"
#include "geometry/3d/segment_state_3d.h"

// LineCircleDistanceResult and LineDiscDistanceResult (the line posed by P
// in the round piece's frame; `radius` as the entity holds it): the result's
// length and pose. False where it has no result or P is not finite (the
// entities' chain decides).
bool LineCirclePosed(double radius, const Frame3x4& P, segment_state::Posed& out);
bool LineDiscPosed(double radius, const Frame3x4& P, segment_state::Posed& out);

// The line first against a circle or disc.
constexpr bool LineRoundPairs(uint32_t a, uint32_t b) {
    namespace gt = geometry_type;
    return a == gt::kLine3D && (b == gt::kCircle3D || b == gt::kDisc3D);
}
// LineCirclePosed or LineDiscPosed by B's type (A the line).
bool LineRoundPosed(const CGeometry3D& B, const Frame3x4& P, segment_state::Posed& out);
