// The class rows of the single axes and the oval track.
#include "kinematics/objects/rows/trafo_class_rows.h"

#include "kinematics/frames/ruk_circular.h"
#include "kinematics/objects/trafo_object_core.h"
#include "kinematics/serial12/single_axes.h"

// The family's class cores, compiled here once; their headers declare them
// extern, so no other unit or test compiles them again.
template class CTrafoCoreDynamics<KyS1D_A>;
template class CTrafoCore<KyS1D_A>;
template class CTrafoCoreDynamics<KyS1D_B>;
template class CTrafoCore<KyS1D_B>;
template class CTrafoCoreDynamics<KyS1D_C>;
template class CTrafoCore<KyS1D_C>;
template class CTrafoCoreDynamics<KyS1D_Cdh>;
template class CTrafoCore<KyS1D_Cdh>;
// The instantiations and the rows need not be in the same order: this class stands between
// KyS1D_Cdh and KyS1D_X here but is the last row of the table. Only the pairing by type matters.
template class CTrafoCoreDynamics<KyS1D_RukCircular>;
template class CTrafoCore<KyS1D_RukCircular>;
template class CTrafoCoreDynamics<KyS1D_X>;
template class CTrafoCore<KyS1D_X>;
template class CTrafoCoreDynamics<KyS1D_Y>;
template class CTrafoCore<KyS1D_Y>;
template class CTrafoCoreDynamics<KyS1D_Z>;
template class CTrafoCore<KyS1D_Z>;
template class CTrafoCoreDynamics<KyS1D_Zdh>;
template class CTrafoCore<KyS1D_Zdh>;

namespace {
// Nine rows for nine cores, each with the same id in the second and sixth columns. A row holds
// just the address of its creator, so building the table creates no object.
const TrafoClassRow kRows[] = {
    {"KyS1D_A", 0x0501008Au, 'S', 1, 1, 0x0501008Au, &CreateTrafoObjectCore<KyS1D_A>},
    {"KyS1D_B", 0x0501008Bu, 'S', 1, 1, 0x0501008Bu, &CreateTrafoObjectCore<KyS1D_B>},
    {"KyS1D_C", 0x05010087u, 'S', 1, 1, 0x05010087u, &CreateTrafoObjectCore<KyS1D_C>},
    {"KyS1D_Cdh", 0x0501008Fu, 'S', 1, 1, 0x0501008Fu, &CreateTrafoObjectCore<KyS1D_Cdh>},
    {"KyS1D_X", 0x0501008Cu, 'S', 1, 1, 0x0501008Cu, &CreateTrafoObjectCore<KyS1D_X>},
    {"KyS1D_Y", 0x0501008Du, 'S', 1, 1, 0x0501008Du, &CreateTrafoObjectCore<KyS1D_Y>},
    {"KyS1D_Z", 0x0501008Eu, 'S', 1, 1, 0x0501008Eu, &CreateTrafoObjectCore<KyS1D_Z>},
    {"KyS1D_Zdh", 0x05010090u, 'S', 1, 1, 0x05010090u, &CreateTrafoObjectCore<KyS1D_Zdh>},
    {"KyS1D_RukCircular", 0x0501014Bu, 'S', 1, 1, 0x0501014Bu, &CreateTrafoObjectCore<KyS1D_RukCircular>},
};
}  // namespace

// Callers see the rows through this function alone, since kRows has internal linkage and the other
// family files use the same name for their own arrays. The count is 9 and grows with the table.
TrafoClassRowSpan SingleAxisTrafoRows() { return {kRows, sizeof(kRows) / sizeof(kRows[0])}; }
