// The range of derivative orders a chart conversion computes.
#pragma once

#include <cstdint>

// From the four order flags (position, velocity, acceleration, jerk; non-zero
// = requested): out[0] the highest requested order, out[1] the lowest (0 to
// 3, -1 when none). Flags between the two are not looked at: a conversion
// computes every order in between.
void DecodeDerivativeOrderRange(const uint8_t* flags, int32_t* out);
