// The class rows of the serial four-axis machines with a linear first joint.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_linear.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyS4D_XCBbC>;
template class CTrafoCore<KyS4D_XCBbC>;
template class CTrafoCoreDynamics<KyS4D_XCZC>;
template class CTrafoCore<KyS4D_XCZC>;
template class CTrafoCoreDynamics<KyS4D_XYZA>;
template class CTrafoCore<KyS4D_XYZA>;
template class CTrafoCoreDynamics<KyS4D_XYZC>;
template class CTrafoCore<KyS4D_XYZC>;
template class CTrafoCoreDynamics<KyS4D_XZCC>;
template class CTrafoCore<KyS4D_XZCC>;
template class CTrafoCoreDynamics<KyS4D_XZCX>;
template class CTrafoCore<KyS4D_XZCX>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyS4D_XCBbC", 0x0501016Eu, 'S', 4, 1024, 0x0501016Eu, &CreateTrafoObjectCore<KyS4D_XCBbC>},
    {"KyS4D_XCZC", 0x05010053u, 'S', 4, 1024, 0x05010053u, &CreateTrafoObjectCore<KyS4D_XCZC>},
    {"KyS4D_XYZA", 0x0501007Bu, 'S', 4, 1025, 0x0501007Bu, &CreateTrafoObjectCore<KyS4D_XYZA>},
    {"KyS4D_XYZC", 0x05010174u, 'S', 4, 1024, 0x05010174u, &CreateTrafoObjectCore<KyS4D_XYZC>},
    {"KyS4D_XZCC", 0x05010064u, 'S', 4, 1024, 0x05010064u, &CreateTrafoObjectCore<KyS4D_XZCC>},
    {"KyS4D_XZCX", 0x0501010Bu, 'S', 4, 1024, 0x0501010Bu, &CreateTrafoObjectCore<KyS4D_XZCX>},
};
}  // namespace

TrafoClassRowSpan FourAxisLinearTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
