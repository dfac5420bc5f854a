/*
 * Turns a type code into an initialised chart object, or an empty handle when no chart fits.
 * CreateMcsChart sorts the code into a numeric band, and the band names the number of coordinates.
 * The creator for that number then looks up the traits record and accepts it only if its count
 * agrees. Types with a class of their own are matched first, and the remaining ones are chosen by
 * the record's added members and count. Each chart is built from its record and initialised before
 * its handle is returned.
 */
#include "charts/classes/chart_factory.h"

#include "charts/classes/axis_angle_charts.h"
#include "charts/classes/azimuth_euler_charts.h"
#include "charts/classes/head_angle_charts.h"
#include "charts/classes/pivot_arm_chart.h"
#include "charts/classes/derived_angle_charts.h"
#include "charts/classes/mirrored_five_axis_charts.h"
#include "charts/classes/mcs_chart_classes.h"
#include "charts/classes/polar_charts.h"
#include "charts/classes/low_dof_charts.h"
#include "charts/classes/rtp_chart.h"
#include "charts/classes/six_dof_chart.h"
#include "charts/classes/yza_chart.h"
#include "charts/classes/zba_chart.h"

namespace {
namespace chart_factory_detail {

// Owned first, initialised second: a raise out of the initialisation
// releases the chart through its handle.
template <class Chart>
RtSharedPtr<CMcsChart> MakeChart(const McsChartClassTraits& traits) {
    RtSharedPtr<Chart> chart = MakeShared<Chart>(traits);
    chart->Initialise();
    return chart;
}

// The order of the tests matters: the first match decides, and the generic classes at the end take
// whatever is left.
RtSharedPtr<CMcsChart> MakeOfCount(uint32_t type, uint8_t count) {
    const McsChartClassTraits* traits = FindMcsChartClass(type);
    // An unknown code and a known code of another size both give an empty handle, so a record of
    // count 3 asked for through CreateMcsChart2D yields nothing.
    if (!traits || traits->count != count) return RtSharedPtr<CMcsChart>();
    if (type == kMcsChartXYZ) return MakeChart<CMcsChartXYZ>(*traits);
    if (type == kMcsChartXY) return MakeChart<CMcsChartXY>(*traits);
    if (type == kMcsChartZC) return MakeChart<CMcsChartZC>(*traits);
    if (type == kMcsChartXYC) return MakeChart<CMcsChartXYC>(*traits);
    if (type == kMcsChartYZA) return MakeChart<CMcsChartYZA>(*traits);
    if (type == kMcsChartZBA) return MakeChart<CMcsChartZBA>(*traits);
    if (type == kMcsChartXYZC || type == kMcsChartXYZA || type == kMcsChartXYZB || type == kMcsChartXYZabC)
        return MakeChart<CMcsAxisAngleChart>(*traits);
    if (type == kMcsChartXYZCB || type == kMcsChartXYZCBi || type == kMcsChartXYZCA) return MakeChart<CMcsFiveAxisChart>(*traits);
    if (type == kMcsChartXYZcB || type == kMcsChartXYZcBParam) return MakeChart<CMcsDerivedAngleChart>(*traits);
    if (type == kMcsChartXiYZiCA || type == kMcsChartXiYiZiCA) return MakeChart<CMcsMirroredFiveAxisChart>(*traits);
    // One class serves both codes and tells them apart by the type in the record, so the traits
    // passed on must be those of the requested code.
    if (type == kMcsChartRZCB || type == kMcsChartRZCBC) return MakeChart<CMcsCylindricalEulerChart>(*traits);
    if (type == kMcsChartXYZcBC || type == kMcsChartXYZBC) return MakeChart<CMcsHeadEulerChart>(*traits);
    if (type == kMcsChartXYZcBcC) return MakeChart<CMcsPivotArmChart>(*traits);
    if (type == kMcsChartCBtoBA || type == kMcsChartCBtoBAi || type == kMcsChartCBtoAB || type == kMcsChartCBtoABi ||
        type == kMcsChartCBtoABLegacy)
        return MakeChart<CMcsHeadAngleChart>(*traits);
    if (type == kMcsChartRTP) return MakeChart<CMcsChartRTP>(*traits);
    if (type == kMcsChartRP || type == kMcsChartCX || type == kMcsChartRPZ) return MakeChart<CMcsPolarChart>(*traits);
    // Reached only by types without a branch above; a type named there ignores its members entry
    // here.
    switch (traits->members) {
        case McsAddedMembers::kFrames:
            return MakeChart<CMcsFramedChart>(*traits);
        case McsAddedMembers::kFramesAndParameters:
            return MakeChart<CMcsFramedParameterChart>(*traits);
        case McsAddedMembers::kNone:
            break;
    }
    if (traits->count == 6) return MakeChart<CMcsSixDofChart>(*traits);
    return MakeChart<CMcsTableChart>(*traits);
}

}  // namespace chart_factory_detail
}  // namespace

RtSharedPtr<CMcsChart> CreateMcsChart2D(uint32_t type) { return chart_factory_detail::MakeOfCount(type, 2); }
RtSharedPtr<CMcsChart> CreateMcsChart3D(uint32_t type) { return chart_factory_detail::MakeOfCount(type, 3); }
RtSharedPtr<CMcsChart> CreateMcsChart4D(uint32_t type) { return chart_factory_detail::MakeOfCount(type, 4); }
RtSharedPtr<CMcsChart> CreateMcsChart5D(uint32_t type) { return chart_factory_detail::MakeOfCount(type, 5); }
RtSharedPtr<CMcsChart> CreateMcsChart6D(uint32_t type) { return chart_factory_detail::MakeOfCount(type, 6); }

RtSharedPtr<CMcsChart> CreateMcsChart(uint32_t type) {
    if (type == kMcsChartInvalid || type == kMcsChartUnset) return RtSharedPtr<CMcsChart>();
    // The bands are tested from the top, so each test needs only its lower bound: 1300 fails the
    // first, passes the second and goes to the five-coordinate creator. Codes 512 to 767 are what
    // remains for two coordinates.
    if (type > 1535) return CreateMcsChart6D(type);
    if (type > 1279) return CreateMcsChart5D(type);
    if (type > 1023) return CreateMcsChart4D(type);
    if (type > 767) return CreateMcsChart3D(type);
    if (type < 512) return RtSharedPtr<CMcsChart>();
    return CreateMcsChart2D(type);
}
