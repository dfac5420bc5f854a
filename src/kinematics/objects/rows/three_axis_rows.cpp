// The class rows of the serial three-axis machines.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/serial3/three_axes.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyS3D_CCC>;
template class CTrafoCore<KyS3D_CCC>;
template class CTrafoCoreDynamics<KyS3D_XYC>;
template class CTrafoCore<KyS3D_XYC>;
template class CTrafoCoreDynamics<KyS3D_XYZ>;
template class CTrafoCore<KyS3D_XYZ>;
template class CTrafoCoreDynamics<KyS3D_ZCCc>;
template class CTrafoCore<KyS3D_ZCCc>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyS3D_CCC", 0x05010130u, 'S', 3, 770, 0x05010130u, &CreateTrafoObjectCore<KyS3D_CCC>},
    {"KyS3D_CCCscara", 0x05010144u, 'S', 3, 770, 0x05010130u, &CreateTrafoObjectCore<KyS3D_CCC>},
    {"KyS3D_XYC", 0x05010100u, 'S', 3, 770, 0x05010100u, &CreateTrafoObjectCore<KyS3D_XYC>},
    {"KyS3D_XYZ", 0x05010088u, 'S', 3, 768, 0x05010088u, &CreateTrafoObjectCore<KyS3D_XYZ>},
    {"KyS3D_ZCCc", 0x05010160u, 'S', 3, 768, 0x05010160u, &CreateTrafoObjectCore<KyS3D_ZCCc>},
};
}  // namespace

TrafoClassRowSpan ThreeAxisTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
