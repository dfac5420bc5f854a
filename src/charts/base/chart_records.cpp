/*
 * Builds the default request and configuration records and translates the four order flags to and
 * from one word.
 */
#include "charts/base/chart_records.h"

#include <cstring>

McsChartRequest MakeMcsChartRequest(int32_t mode, int32_t wrap, uint32_t orderWord) {
    McsChartRequest r;
    // Clears the padding as well as the fields set below.
    std::memset(&r, 0, sizeof(r));
    r.mode = mode;
    r.wrap = wrap;
    r.unused16 = 1;
    SetMcsOrderWord(r, orderWord);
    r.unused8[0] = r.unused8[1] = 1;
    r.unused32 = 50;
    r.unusedDouble = 100.0;
    r.unusedTolerance = 1e-8;
    return r;
}

void SetMcsOrderWord(McsChartRequest& request, uint32_t orderWord) {
    // Shifts keep the word independent of the machine's byte order: 0x00010101 gives orders 1, 1,
    // 1, 0.
    for (int k = 0; k < 4; ++k) request.orders[k] = static_cast<uint8_t>(orderWord >> (8 * k));
}

uint32_t McsOrderWord(const McsChartRequest& request) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= uint32_t(request.orders[k]) << (8 * k);
    return word;
}

uint32_t PromotedMcsOrderWord(const McsChartRequest& request) {
    // The highest flag decides and lower gaps are filled: orders 0, 0, 1, 0 give 0x00010101.
    if (request.orders[3]) return kMcsOrdersPosToJerk;
    if (request.orders[2]) return kMcsOrdersPosVelAcc;
    if (request.orders[1]) return kMcsOrdersPosVel;
    if (request.orders[0]) return kMcsOrdersPos;
    return 0;
}

McsConfiguration MakeMcsConfiguration() {
    McsConfiguration c;
    std::memset(&c, 0, sizeof(c));
    c.kind = kMcsConfigurationKind;
    return c;
}
