// The class rows of the serial two-axis machines.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/serial12/linear_rotary_axes.h"
#include "kinematics/serial12/rotating_coordinates.h"
#include "kinematics/serial12/two_linear_axes.h"
#include "kinematics/serial12/two_link_arms.h"
#include "kinematics/serial12/two_rotary_axes.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyS2D_AB>;
template class CTrafoCore<KyS2D_AB>;
template class CTrafoCoreDynamics<KyS2D_BC>;
template class CTrafoCore<KyS2D_BC>;
template class CTrafoCoreDynamics<KyS2D_CA>;
template class CTrafoCore<KyS2D_CA>;
template class CTrafoCoreDynamics<KyS2D_CB>;
template class CTrafoCore<KyS2D_CB>;
template class CTrafoCoreDynamics<KyS2D_CCc>;
template class CTrafoCore<KyS2D_CCc>;
template class CTrafoCoreDynamics<KyS2D_CCc2>;
template class CTrafoCore<KyS2D_CCc2>;
template class CTrafoCoreDynamics<KyS2D_XC>;
template class CTrafoCore<KyS2D_XC>;
template class CTrafoCoreDynamics<KyS2D_XY>;
template class CTrafoCore<KyS2D_XY>;
template class CTrafoCoreDynamics<KyS2D_ZC>;
template class CTrafoCore<KyS2D_ZC>;
// This pair comes last here, while its row stands between KyS2D_CCc2 and KyS2D_XC. When adding a
// class, check for both the pair and the row, since neither list is derived from the other.
template class CTrafoCoreDynamics<KyS2D_refXC>;
template class CTrafoCore<KyS2D_refXC>;

namespace {
// Ten rows, one for each core instantiated above. The fifth column is not uniform in this family:
// it is 1 for AB, BC, CA and CB, 512 for the next five rows and 515 for KyS2D_ZC, so a new row
// cannot simply copy it from its neighbour.
const TrafoClassRow kRows[] = {
    {"KyS2D_AB", 0x05010101u, 'S', 2, 1, 0x05010101u, &CreateTrafoObjectCore<KyS2D_AB>},
    {"KyS2D_BC", 0x0501011Fu, 'S', 2, 1, 0x0501011Fu, &CreateTrafoObjectCore<KyS2D_BC>},
    {"KyS2D_CA", 0x05010124u, 'S', 2, 1, 0x05010124u, &CreateTrafoObjectCore<KyS2D_CA>},
    {"KyS2D_CB", 0x05010093u, 'S', 2, 1, 0x05010093u, &CreateTrafoObjectCore<KyS2D_CB>},
    {"KyS2D_CCc", 0x05010018u, 'S', 2, 512, 0x05010018u, &CreateTrafoObjectCore<KyS2D_CCc>},
    {"KyS2D_CCc2", 0x0501016Fu, 'S', 2, 512, 0x0501016Fu, &CreateTrafoObjectCore<KyS2D_CCc2>},
    {"KyS2D_refXC", 0x05010098u, 'S', 2, 512, 0x05010098u, &CreateTrafoObjectCore<KyS2D_refXC>},
    {"KyS2D_XC", 0x05010141u, 'S', 2, 512, 0x05010141u, &CreateTrafoObjectCore<KyS2D_XC>},
    {"KyS2D_XY", 0x0501007Du, 'S', 2, 512, 0x0501007Du, &CreateTrafoObjectCore<KyS2D_XY>},
    {"KyS2D_ZC", 0x0501011Du, 'S', 2, 515, 0x0501011Du, &CreateTrafoObjectCore<KyS2D_ZC>},
};
}  // namespace

// Returns a view of the array, not a copy. With ten rows the division of the array's size by one
// row's size gives 10, so no separate count has to be kept in step.
TrafoClassRowSpan TwoAxisTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
