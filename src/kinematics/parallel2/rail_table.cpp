/*
 * Maps the two carriages to X and Y and back through constant 2x2 matrices rebuilt from the model
 * on each call, so rates use the same rows as positions. Both directions take their whole-period
 * shift from the record's turn count, which SolutionConfiguration derives from q2.
 */
#include "kinematics/parallel2/rail_table.h"

#include <cmath>

const uint16_t* KyP2D_2Xtable::DofCodes() {
    static const uint16_t codes[2] = {0x11, 0x11};
    return codes;
}

double KyP2D_2Xtable::PeriodShift(const Model& m, const CalcContext& c) {
    if (!(m.p20 > kP2dTablePeriodFloor) || c.configRecord == nullptr) return 0.0;
    return static_cast<double>(c.configRecord->turns[0]) * m.p20;
}

int32_t KyP2D_2Xtable::Forward(const Model& m, CalcContext& c) {
    const double inverseCross = 1.0 / m.railCross;
    const double ax = m.railNormal[1][0] * inverseCross, ay = m.railNormal[1][1] * inverseCross;
    // The X row sums to 1 and the Y row to 0, so moving both carriages by one period moves X by it
    // and leaves Y.
    const double toPlane[2][2] = {{-ax, ax + 1.0}, {-ay, ay}};
    return LinearPlanarForward(c, toPlane, PeriodShift(m, c));
}

int32_t KyP2D_2Xtable::Inverse(const Model& m, CalcContext& c) {
    const double t1 = -(m.railNormal[0][0] / m.railNormal[0][1]);
    const double t2 = -(m.railNormal[1][0] / m.railNormal[1][1]);
    const double toRails[2][2] = {{1.0, t1}, {1.0, t2}};
    return LinearPlanarInverse(c, toRails, PeriodShift(m, c));
}

int32_t KyP2D_2Xtable::SolutionConfiguration(const Model& m, const double* positions, McsConfiguration* config) {
    if (positions == nullptr) return kMissingInput;
    if (config == nullptr || !(m.p20 > kP2dTablePeriodFloor)) return 0;
    // floor, not truncation: q2 = -30 with P = 100 gives -1, so the shift of -100 counts q2 as 70.
    const double turns = std::floor(positions[1] / m.p20);
    if (!std::isfinite(turns)) return 0;
    if (turns >= 2147483647.0) config->turns[0] = 2147483647;
    else if (turns <= -2147483648.0) config->turns[0] = -2147483647 - 1;
    else config->turns[0] = static_cast<int32_t>(turns);
    return 0;
}
