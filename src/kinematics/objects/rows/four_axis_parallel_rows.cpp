// The class rows of the four-axis parallel and the hybrid machines.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/hybrid3/cardan_hybrid.h"
#include "kinematics/hybrid3/five_bar_hybrid.h"
#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/parallel3/hybrid_delta.h"
#include "kinematics/parallel4/cable_robot.h"
#include "kinematics/parallel4/cable_sag.h"
#include "kinematics/parallel4/paired_guides.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyH3D_2CC>;
template class CTrafoCore<KyH3D_2CC>;
template class CTrafoCoreDynamics<KyH3D_2XZ>;
template class CTrafoCore<KyH3D_2XZ>;
template class CTrafoCoreDynamics<KyH4D_3CC>;
template class CTrafoCore<KyH4D_3CC>;
template class CTrafoCoreDynamics<KyP4D_4L>;
template class CTrafoCore<KyP4D_4L>;
template class CTrafoCoreDynamics<KyP4D_4Lsag>;
template class CTrafoCore<KyP4D_4Lsag>;
template class CTrafoCoreDynamics<KyP4D_4X>;
template class CTrafoCore<KyP4D_4X>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyP4D_4L", 0x05010080u, 'P', 4, 768, 0x05010080u, &CreateTrafoObjectCore<KyP4D_4L>},
    {"KyP4D_4Lsag", 0x0501015Eu, 'P', 4, 768, 0x0501015Eu, &CreateTrafoObjectCore<KyP4D_4Lsag>},
    {"KyP4D_4X", 0x0501009Eu, 'P', 4, 1024, 0x0501009Eu, &CreateTrafoObjectCore<KyP4D_4X>},
    {"KyH3D_2CC", 0x0501009Au, 'H', 3, 770, 0x0501009Au, &CreateTrafoObjectCore<KyH3D_2CC>},
    {"KyH3D_2XZ", 0x0501009Du, 'H', 3, 768, 0x0501009Du, &CreateTrafoObjectCore<KyH3D_2XZ>},
    {"KyH4D_3CC", 0x05010120u, 'H', 4, 1024, 0x05010120u, &CreateTrafoObjectCore<KyH4D_3CC>},
};
}  // namespace

TrafoClassRowSpan ParallelHybridTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
