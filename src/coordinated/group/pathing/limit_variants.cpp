/*
 * Creates a coordinates dynamic limit bound to a layout's charts, and fills such a limit from one
 * flat record array. The layout's counts split that array, so they must describe the records
 * passed in.
 */
#include "coordinated/group/pathing/limit_variants.h"

#include "motion/dynlimits/coordinates_dyn_limit.h"

HRESULT MakeLimitVariant(const VariantLayout& layout, RtSharedPtr<DynLimit>& out) {
    RtSharedPtr<DynLimit> fresh = ConstructCoordinatesDynLimit();
    if (const HRESULT hr = fresh->BindCharts(layout.mcsChart, layout.auxCount, layout.acsChart); hr < 0) return hr;
    // Replaced only after binding succeeds, so a failure keeps the caller's limit.
    out = std::move(fresh);
    return S_OK_;
}

HRESULT LoadLimitVariant(DynLimit& variant, const VariantLayout& layout, const LimitSet* records) {
    if (variant.GetKind() != kDynLimitCoordinates) return kHrCoordinatesBindState;
    auto& limit = static_cast<CoordinatesDynLimit&>(variant);
    if (layout.mcsCount > 0)
        if (const HRESULT hr = limit.SetChartLimits(layout.mcsChart, records); hr < 0) return hr;
    for (uint32_t k = 0; k < layout.auxCount; ++k) {
        const CoordinateEntryResult r = limit.FindOrAdd({kCoordinateKindAdditionalAxis, k});
        if (r.hr < 0 || !r.entry) return r.hr < 0 ? r.hr : kHrCoordinateNotInChart;
        // With mcsCount 6 and auxCount 2, axes 0 and 1 take records 6 and 7, and ACS records start
        // at 8.
        r.entry->limits = records[layout.mcsCount + k];
    }
    if (layout.acsCount > 0 && layout.acsChart)
        if (const HRESULT hr = limit.SetChartLimits(layout.acsChart, records + layout.mcsCount + layout.auxCount); hr < 0)
            return hr;
    return S_OK_;
}
