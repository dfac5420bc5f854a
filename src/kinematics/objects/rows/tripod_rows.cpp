// The class rows of the linear-drive three-axis machines.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/parallel3/rail_tripod.h"
#include "kinematics/parallel3/telescopic_tripod.h"
#include "kinematics/parallel3/three_legs.h"
#include "kinematics/parallel3/triaglide.h"
#include "kinematics/parallel3/triangle.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyP3D_3L>;
template class CTrafoCore<KyP3D_3L>;
template class CTrafoCoreDynamics<KyP3D_3Ltripod>;
template class CTrafoCore<KyP3D_3Ltripod>;
template class CTrafoCoreDynamics<KyP3D_3Xtripod>;
template class CTrafoCore<KyP3D_3Xtripod>;
template class CTrafoCoreDynamics<KyP3D_3Ztriaglide>;
template class CTrafoCore<KyP3D_3Ztriaglide>;
template class CTrafoCoreDynamics<KyP3D_3Ztriangle>;
template class CTrafoCore<KyP3D_3Ztriangle>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyP3D_3L", 0x05010115u, 'P', 3, 768, 0x05010115u, &CreateTrafoObjectCore<KyP3D_3L>},
    {"KyP3D_3Ltripod", 0x0501010Au, 'P', 3, 769, 0x0501010Au, &CreateTrafoObjectCore<KyP3D_3Ltripod>},
    {"KyP3D_3Xtripod", 0x05010086u, 'P', 3, 768, 0x05010086u, &CreateTrafoObjectCore<KyP3D_3Xtripod>},
    {"KyP3D_3Ztriaglide", 0x05010005u, 'P', 3, 768, 0x05010005u, &CreateTrafoObjectCore<KyP3D_3Ztriaglide>},
    {"KyP3D_3Ztriangle", 0x05010073u, 'P', 3, 769, 0x05010073u, &CreateTrafoObjectCore<KyP3D_3Ztriangle>},
};
}  // namespace

TrafoClassRowSpan TripodTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
