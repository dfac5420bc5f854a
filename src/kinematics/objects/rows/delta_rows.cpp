// The class rows of the rotary deltas and the three-arm planar machine.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/parallel3/rotary_delta.h"
#include "kinematics/parallel3/rotary_delta_t.h"
#include "kinematics/parallel3/rotary_delta_y.h"
#include "kinematics/parallel3/three_arm_planar.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyP3D_3C>;
template class CTrafoCore<KyP3D_3C>;
template class CTrafoCoreDynamics<KyP3D_3Cdelta>;
template class CTrafoCore<KyP3D_3Cdelta>;
template class CTrafoCoreDynamics<KyP3D_3CdeltaT>;
template class CTrafoCore<KyP3D_3CdeltaT>;
template class CTrafoCoreDynamics<KyP3D_3CdeltaY>;
template class CTrafoCore<KyP3D_3CdeltaY>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyP3D_3C", 0x05010106u, 'P', 3, 770, 0x05010106u, &CreateTrafoObjectCore<KyP3D_3C>},
    {"KyP3D_3Cdelta", 0x05010009u, 'P', 3, 768, 0x05010009u, &CreateTrafoObjectCore<KyP3D_3Cdelta>},
    {"KyP3D_3Cdelta2", 0x05010015u, 'P', 3, 768, 0x05010009u, &CreateTrafoObjectCore<KyP3D_3Cdelta>},
    {"KyP3D_3CdeltaT", 0x05010129u, 'P', 3, 768, 0x05010129u, &CreateTrafoObjectCore<KyP3D_3CdeltaT>},
    {"KyP3D_3CdeltaY", 0x05010142u, 'P', 3, 768, 0x05010142u, &CreateTrafoObjectCore<KyP3D_3CdeltaY>},
};
}  // namespace

TrafoClassRowSpan DeltaTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
