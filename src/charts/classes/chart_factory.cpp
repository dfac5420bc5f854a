#include "charts/classes/chart_factory.h"

#include "charts/classes/mcs_chart_classes.h"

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

RtSharedPtr<CMcsChart> MakeOfCount(uint32_t type, uint8_t count) {
    const McsChartClassTraits* traits = FindMcsChartClass(type);
    if (!traits || traits->count != count) return RtSharedPtr<CMcsChart>();
    switch (traits->members) {
        case McsAddedMembers::kFrames:
            return MakeChart<CMcsFramedChart>(*traits);
        case McsAddedMembers::kFramesAndParameters:
            return MakeChart<CMcsFramedParameterChart>(*traits);
        case McsAddedMembers::kNone:
            break;
    }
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
    if (type > 1535) return CreateMcsChart6D(type);
    if (type > 1279) return CreateMcsChart5D(type);
    if (type > 1023) return CreateMcsChart4D(type);
    if (type > 767) return CreateMcsChart3D(type);
    if (type < 512) return RtSharedPtr<CMcsChart>();
    return CreateMcsChart2D(type);
}
