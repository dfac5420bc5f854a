/*
 * Turns a number of orders into a request's order word, 0 for a number outside 1 to 4, and
 * converts jets to a frame state with a request built on the stack.
 */
#include "kinematics/base/chart_conversion.h"

#include "charts/base/chart_records.h"
#include "charts/classes/chart_factory.h"

uint32_t TwoAxisOrderWord(int top) {
    switch (top) {
    case 1: return kMcsOrdersPos;
    case 2: return kMcsOrdersPosVel;
    case 3: return kMcsOrdersPosVelAcc;
    case 4: return kMcsOrdersPosToJerk;
    default: return 0;
    }
}

int32_t ChartJetsToFrameState(const McsComponentLayout& chart, int top, const CoordinateJet* jets, FrameState& out) {
    McsChartRequest request = MakeMcsChartRequest(kMcsModeZero, kMcsWrapNone, TwoAxisOrderWord(top));
    return ComponentsToFrameState(nullptr, chart, &request, jets, nullptr, nullptr, &out);
}
