// One column of a cam table's point table as the support values of the
// spline construction.
#pragma once

#include <cstdint>

#include "axis/cam/motion_function.h"
#include "runtime/util/no_value.h"

// One column of a cam table's point table, read from point `first` on.
inline constexpr uint32_t kPointColumnMaster = 0;
inline constexpr uint32_t kPointColumnSlave = 1;
struct CamPointColumnView {
    const CamPoint* points;
    uint32_t column;
    uint32_t first;
};
// A column other than master or slave yields the no-value marker.
inline double PointColumnValue(const CamPointColumnView& view, uint32_t index) {
    const CamPoint& p = view.points[view.first + index];
    if (view.column == kPointColumnMaster) return p.MasterPosition;
    if (view.column == kPointColumnSlave) return p.SlavePosition;
    return kNoValueMarker;
}

// The view as a support-value source of the spline construction.
class CamPointColumn final : public PointSource {
public:
    explicit CamPointColumn(const CamPointColumnView& view) : view_(view) {}
    double Value(uint32_t index) const override { return PointColumnValue(view_, index); }

private:
    CamPointColumnView view_;
};
