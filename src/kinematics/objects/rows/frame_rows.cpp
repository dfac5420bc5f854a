// The class rows of the frame transformations.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/frames/frames.h"
#include "kinematics/objects/trafo_object_core.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyT0D_Displacement>;
template class CTrafoCore<KyT0D_Displacement>;
template class CTrafoCoreDynamics<KyT0D_Offset>;
template class CTrafoCore<KyT0D_Offset>;
template class CTrafoCoreDynamics<KyT1D_Linear>;
template class CTrafoCore<KyT1D_Linear>;
template class CTrafoCoreDynamics<KyT2D_Dynamic>;
template class CTrafoCore<KyT2D_Dynamic>;
template class CTrafoCoreDynamics<KyFrame_Static>;
template class CTrafoCore<KyFrame_Static>;
template class CTrafoCoreDynamics<KyFrame_Tracking>;
template class CTrafoCore<KyFrame_Tracking>;

namespace {
const TrafoClassRow kRows[] = {
    {"KyT0D_Displacement", 0x05010131u, 'T', 0, 1, 0x05010131u, &CreateTrafoObjectCore<KyT0D_Displacement>},
    {"KyT0D_Offset", 0x05010032u, 'T', 0, 1, 0x05010032u, &CreateTrafoObjectCore<KyT0D_Offset>},
    {"KyT1D_Linear", 0x05010045u, 'T', 0, 1, 0x05010045u, &CreateTrafoObjectCore<KyT1D_Linear>},
    {"KyT2D_Dynamic", 0x05010044u, 'T', 0, 1, 0x05010044u, &CreateTrafoObjectCore<KyT2D_Dynamic>},
};
}  // namespace

TrafoClassRowSpan FrameTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
