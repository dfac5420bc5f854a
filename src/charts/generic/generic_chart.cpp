/*
 * Builds a coordinate set block by block in two parallel lists and converts split jets through the
 * list that fits the target. The adapters keep only a pointer to the chart and read its flags and
 * lists at call time, so blocks appended later take effect. MakeLists must run before anything
 * touches the lists, which is why MakeCoordinateLayout calls it before handing out a chart.
 */
#include "charts/generic/generic_chart.h"

namespace generic_chart_adapters {

template <class I, int T>
HRESULT Adapter<I, T>::ToTargetSplit(const McsChartRequest* request, const McsSplitJets* split,
                                     const McsConfiguration*, Jets* out) {
    // T must agree with the Jets type of the interface: 4 pairs with FrameState2D, 5 with
    // FrameState.
    if constexpr (T == 4) return GenericChartToFrameState2D(*chart_, request, split, out);
    if constexpr (T == 5) return GenericChartToFrameState(*chart_, request, split, out);
    return S_OK_;
}

template <class I, int T>
bool Adapter<I, T>::DeterminesAllCoordinates() {
    if constexpr (T == 0) return chart_->point2DComplete != 0;
    if constexpr (T == 1) return chart_->pointComplete != 0;
    if constexpr (T == 4) return chart_->frame2DComplete != 0;
    return false;
}

// The member templates are defined in this source file, so each pair the chart holds has to be
// instantiated here to link.
template class Adapter<IMcsPoint2DAdapter, 0>;
template class Adapter<IMcsPointAdapter, 1>;
template class Adapter<IMcsRotation2DAdapter, 2>;
template class Adapter<IMcsRotationAdapter, 3>;
template class Adapter<IMcsFrame2DAdapter, 4>;
template class Adapter<IMcsFrameAdapter, 5>;
template class Adapter<IMcsPose2DComposedAdapter, 6>;
template class Adapter<IMcsPoseComposedAdapter, 7>;

}  // namespace generic_chart_adapters

CMcsGenericChart::CMcsGenericChart()
    : point2D_(this),
      point_(this),
      rotation2D_(this),
      rotation_(this),
      frame2D_(this),
      frame_(this),
      pose2DComposed_(this),
      poseComposed_(this) {}

void CMcsGenericChart::MakeLists() {
    planar_ = MakeShared<CoordinateComponentList>(true);
    spatial_ = MakeShared<CoordinateComponentList>(false);
}

RtVector<uint16_t>* CMcsGenericChart::GetDofCodes(RtVector<uint16_t>* out) const {
    if (out) CollectCoordinateCodes(*spatial_, *out);
    return out;
}

uint32_t CMcsGenericChart::GetDofCode(uint32_t index) const {
    // Walks the blocks, reducing index to a block-local one: with blocks of 3 and 2 values, index
    // 4 becomes 1 in the second.
    for (int32_t i = 0; i < spatial_->Count(); ++i) {
        const CoordinateComponent* c = spatial_->At(i);
        const uint32_t values = static_cast<uint32_t>(c->Values());
        if (index < values) return c->GetBlockDofCode(index);
        index -= values;
    }
    // Reached when index is at or past the total number of values.
    return 0;
}

uint32_t CMcsGenericChart::GetDofCount() const { return static_cast<uint32_t>(spatial_->Values()); }

RtSharedPtr<CMcsGenericChart> MakeCoordinateLayout() {
    RtSharedPtr<CMcsGenericChart> chart = MakeSharedInPlace<CMcsGenericChart>();
    chart->MakeLists();
    return chart;
}

CMcsGenericChart& AddScalarCoordinate(CMcsGenericChart& chart) {
    AppendPlanarXYComponent(chart.Planar());
    AddOpaqueComponent(chart.Planar(), 1, 1);
    // The slot is reserved before the block is allocated, so a failure to grow the list cannot
    // strand a new raw pointer.
    chart.Spatial().ReserveOne();
    chart.Spatial().Append(MemNew<SpatialXYZComponent>());
    chart.point2DComplete = 0;
    chart.frame2DComplete = 0;
    return chart;
}

CMcsGenericChart& AddRotationCoordinate(CMcsGenericChart& chart) {
    AddOpaqueComponent(chart.Planar(), 3, 9);
    chart.Spatial().ReserveOne();
    chart.Spatial().Append(MemNew<RotationMatrixComponent>());
    // Clearing is one-way: no later block sets a flag back to 1, so the order of blocks does not
    // affect the flags.
    chart.point2DComplete = 0;
    chart.pointComplete = 0;
    chart.frame2DComplete = 0;
    return chart;
}

CMcsGenericChart& AddXYCoordinates(CMcsGenericChart& chart) {
    AppendPlanarXYComponent(chart.Planar());
    chart.Spatial().ReserveOne();
    chart.Spatial().Append(MemNew<SpatialXYComponent>());
    return chart;
}

HRESULT GenericChartToFrameState2D(const CMcsGenericChart& chart, const McsChartRequest* request,
                                   const McsSplitJets* input, FrameState2D* out) {
    const McsSplitJets none = {nullptr, nullptr, nullptr, nullptr};
    // A null request, input or out skips the conversion and still returns S_OK_.
    if (request && input && out) ConvertBlocksToTarget(chart.Planar(), request, input, out, &none);
    return S_OK_;
}

HRESULT GenericChartToFrameState(const CMcsGenericChart& chart, const McsChartRequest* request,
                                 const McsSplitJets* input, FrameState* out) {
    const McsSplitJets none = {nullptr, nullptr, nullptr, nullptr};
    if (request && input && out) ConvertBlocksToTarget(chart.Spatial(), request, input, out, &none);
    return S_OK_;
}
