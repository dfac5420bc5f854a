// The dynamic-limit variants of a group's member axes, kept apart from the
// group's headers (the per-coordinate limit's names are its own).
#pragma once

#include "charts/base/mcs_chart.h"
#include "motion/dynlimits/dyn_limit.h"
#include "profiles/limits.h"

// A fresh per-coordinate limit bound to the layout's charts and additional
// axes, or the binding's failure.
struct VariantLayout {
    RtSharedPtr<CMcsChart> mcsChart;
    RtSharedPtr<CMcsChart> acsChart;
    uint32_t mcsCount;
    uint32_t auxCount;
    uint32_t acsCount;
};
HRESULT MakeLimitVariant(const VariantLayout& layout, RtSharedPtr<DynLimit>& out);
// Records in group order (MCS, additional, ACS) into the variant.
HRESULT LoadLimitVariant(DynLimit& variant, const VariantLayout& layout, const LimitSet* records);
