// Durations that come in as seconds from outside and are kept in
// nanoseconds. A finite value too long for the i64 clock saturates at a
// quarter of its range (about 73 years), so sums with clock times still fit.
#pragma once

#include <cmath>
#include <cstdint>

inline constexpr int64_t kLongestDurationNs = INT64_MAX / 4;

// NaN and negative values give 0.
inline int64_t DurationSecondsToNs(double seconds) {
    if (!(seconds > 0.0)) return 0;
    const double ns = seconds * 1e9;
    if (ns >= double(kLongestDurationNs)) return kLongestDurationNs;
    return static_cast<int64_t>(ns);
}
