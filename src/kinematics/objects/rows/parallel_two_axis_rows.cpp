// The class rows of the planar parallel two-axis machines.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/parallel2/bent_lever.h"
#include "kinematics/parallel2/diagonal_slides.h"
#include "kinematics/parallel2/rail_table.h"
#include "kinematics/parallel2/scissors.h"
#include "kinematics/parallel2/two_actuators.h"
#include "kinematics/parallel2/two_arm_picker.h"
#include "kinematics/parallel2/two_carriage_arms.h"
#include "kinematics/parallel2/two_crank_linkage.h"
#include "kinematics/parallel2/two_wheel.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyP2D_2C>;
// Each class takes two lines, CTrafoCoreDynamics and CTrafoCore. Because the headers declare both
// extern, a unit that uses a core does not generate its code, so a pair dropped here shows up as
// unresolved symbols when linking, not as an error in this file.
template class CTrafoCore<KyP2D_2C>;
template class CTrafoCoreDynamics<KyP2D_2Cpicker>;
template class CTrafoCore<KyP2D_2Cpicker>;
template class CTrafoCoreDynamics<KyP2D_2Cspecific>;
template class CTrafoCore<KyP2D_2Cspecific>;
template class CTrafoCoreDynamics<KyP2D_2L>;
template class CTrafoCore<KyP2D_2L>;
template class CTrafoCoreDynamics<KyP2D_2X>;
template class CTrafoCore<KyP2D_2X>;
template class CTrafoCoreDynamics<KyP2D_2Xscissors>;
template class CTrafoCore<KyP2D_2Xscissors>;
template class CTrafoCoreDynamics<KyP2D_2Xscissors2>;
template class CTrafoCore<KyP2D_2Xscissors2>;
template class CTrafoCoreDynamics<KyP2D_2Xscissors3>;
template class CTrafoCore<KyP2D_2Xscissors3>;
template class CTrafoCoreDynamics<KyP2D_2Xtable>;
template class CTrafoCore<KyP2D_2Xtable>;
template class CTrafoCoreDynamics<KyP2D_2Y>;
template class CTrafoCore<KyP2D_2Y>;

namespace {
// Eleven rows share ten cores. KyP2D_2Cpicker2 has its own name and the id 0x0501001A, but repeats
// 0x05010006 in the sixth column and takes the creator of KyP2D_2Cpicker, so it has no
// instantiation above. In the other ten rows the second and sixth columns are equal.
const TrafoClassRow kRows[] = {
    {"KyP2D_2C", 0x05010056u, 'P', 2, 512, 0x05010056u, &CreateTrafoObjectCore<KyP2D_2C>},
    {"KyP2D_2Cpicker", 0x05010006u, 'P', 2, 512, 0x05010006u, &CreateTrafoObjectCore<KyP2D_2Cpicker>},
    {"KyP2D_2Cpicker2", 0x0501001Au, 'P', 2, 512, 0x05010006u, &CreateTrafoObjectCore<KyP2D_2Cpicker>},
    {"KyP2D_2Cspecific", 0x0501016Du, 'P', 2, 512, 0x0501016Du, &CreateTrafoObjectCore<KyP2D_2Cspecific>},
    {"KyP2D_2L", 0x0501011Eu, 'P', 2, 512, 0x0501011Eu, &CreateTrafoObjectCore<KyP2D_2L>},
    {"KyP2D_2X", 0x0501004Cu, 'P', 2, 512, 0x0501004Cu, &CreateTrafoObjectCore<KyP2D_2X>},
    {"KyP2D_2Xscissors", 0x05010007u, 'P', 2, 512, 0x05010007u, &CreateTrafoObjectCore<KyP2D_2Xscissors>},
    {"KyP2D_2Xscissors2", 0x05010046u, 'P', 2, 512, 0x05010046u, &CreateTrafoObjectCore<KyP2D_2Xscissors2>},
    {"KyP2D_2Xscissors3", 0x05010099u, 'P', 2, 512, 0x05010099u, &CreateTrafoObjectCore<KyP2D_2Xscissors3>},
    {"KyP2D_2Xtable", 0x05010096u, 'P', 2, 512, 0x05010096u, &CreateTrafoObjectCore<KyP2D_2Xtable>},
    {"KyP2D_2Y", 0x0501000Fu, 'P', 2, 512, 0x0501000Fu, &CreateTrafoObjectCore<KyP2D_2Y>},
};
}  // namespace

// The span points into the static array, so it stays valid for the whole run and the caller has
// nothing to free. The count follows the initializer, here 11, and as a constant that fits it may
// narrow from size_t to uint32_t inside the braces.
TrafoClassRowSpan ParallelTwoAxisTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
