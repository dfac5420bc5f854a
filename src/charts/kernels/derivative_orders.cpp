/*
 * Scans the order flags from each end, stopping at the first hit: 0, 1, 0, 1 gives 3 and 1.
 */
#include "charts/kernels/derivative_orders.h"

void DecodeDerivativeOrderRange(const uint8_t* flags, int32_t* out) {
    int32_t highest = -1, lowest = -1;
    for (int32_t k = 3; k >= 0 && highest < 0; --k)
        if (flags[k] != 0) highest = k;
    for (int32_t k = 0; k <= 3 && lowest < 0; ++k)
        if (flags[k] != 0) lowest = k;
    out[0] = highest;
    out[1] = lowest;
}
