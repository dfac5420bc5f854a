// The class rows of the serial four-axis machines with a rotary first joint.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/serial4/four_axes.h"
#include "kinematics/serial4/four_axes_pitch.h"
#include "kinematics/serial4/four_axes_rotary.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyS4D_CBBB>;
template class CTrafoCore<KyS4D_CBBB>;
template class CTrafoCoreDynamics<KyS4D_CBBbC>;
template class CTrafoCore<KyS4D_CBBbC>;
template class CTrafoCoreDynamics<KyS4D_CCZC>;
template class CTrafoCore<KyS4D_CCZC>;
template class CTrafoCoreDynamics<KyS4D_CZXC>;
template class CTrafoCore<KyS4D_CZXC>;
template class CTrafoCoreDynamics<KyS4D_ZCBbC>;
template class CTrafoCore<KyS4D_ZCBbC>;
template class CTrafoCoreDynamics<KyS4D_ZCCC>;
template class CTrafoCore<KyS4D_ZCCC>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyS4D_CBBB", 0x05010127u, 'S', 4, 1026, 0x05010127u, &CreateTrafoObjectCore<KyS4D_CBBB>},
    {"KyS4D_CBBbC", 0x0501009Bu, 'S', 4, 1024, 0x0501009Bu, &CreateTrafoObjectCore<KyS4D_CBBbC>},
    {"KyS4D_CCZC", 0x0501002Au, 'S', 4, 1024, 0x0501002Au, &CreateTrafoObjectCore<KyS4D_CCZC>},
    {"KyS4D_CZXC", 0x0501005Fu, 'S', 4, 1024, 0x0501005Fu, &CreateTrafoObjectCore<KyS4D_CZXC>},
    {"KyS4D_ZCBbC", 0x05010050u, 'S', 4, 1024, 0x05010050u, &CreateTrafoObjectCore<KyS4D_ZCBbC>},
    {"KyS4D_ZCCC", 0x0501015Du, 'S', 4, 1024, 0x0501015Du, &CreateTrafoObjectCore<KyS4D_ZCCC>},
};
}  // namespace

TrafoClassRowSpan FourAxisRotaryTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
