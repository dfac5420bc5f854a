/*
 * Supplies the groundwork for dynamic limits: descriptor headers, the jet set they are evaluated
 * on and tolerant comparison with a limit. A reader checks the header first, and its length then
 * bounds what may be read. EvaluateLimits puts one direction into a fresh jet set and lets the
 * virtual bound methods fill the box.
 */
#include "motion/dynlimits/dyn_limit.h"

#include <cmath>

bool ReadDynLimitHeader(const uint8_t* d, uint32_t available, DynLimitHeader& header) {
    if (d == nullptr || available < kDynLimitHeaderSize) return false;
    header.version = LoadDescriptorU16(d);
    header.type = LoadDescriptorU16(d + 2);
    header.length = LoadDescriptorU32(d + 4);
    // A length that passes is also readable, so a caller that finds length >= 56 may read 56 bytes
    // without consulting available again.
    return header.length >= kDynLimitHeaderSize && header.length <= available;
}

void WriteDynLimitHeader(uint8_t* buffer, uint16_t type, uint32_t length) {
    StoreDescriptorU16(buffer, kDynLimitDescriptorVersion);
    StoreDescriptorU16(buffer + 2, type);
    StoreDescriptorU32(buffer + 4, length);
}

void JetSet::Init() {
    frame = FrameState{};
    frame.pose.R.m[0] = frame.pose.R.m[4] = frame.pose.R.m[8] = 1.0;
    // The constructor zeroes entryCount beforehand because this loop reads it.
    for (uint64_t i = 0; i < entryCount && i < 3; ++i) entries[i].chart.Reset();
    entryCount = 0;
    additionalAxisCount = 0;
    originVelocity = originAcceleration = originJerk = Vec3{0, 0, 0};
    angularVelocity = angularAcceleration = angularJerk = Vec3{0, 0, 0};
}

void JetSet::CopyFrom(const JetSet& other) {
    frame = other.frame;
    if (this == &other) return;
    const uint64_t n = other.entryCount < 3 ? other.entryCount : 3;
    for (uint64_t i = 0; i < n; ++i) {
        entries[i].chart = other.entries[i].chart;
        std::memcpy(entries[i].chartData, other.entries[i].chartData, sizeof entries[i].chartData);
        std::memcpy(entries[i].jets, other.entries[i].jets, sizeof entries[i].jets);
        entries[i].jetCount = other.entries[i].jetCount;
    }
    // Surplus entries would otherwise keep their charts alive.
    for (uint64_t i = n; i < entryCount && i < 3; ++i) entries[i].chart.Reset();
    entryCount = n;
    std::memcpy(additionalAxes, other.additionalAxes, sizeof additionalAxes);
    additionalAxisCount = other.additionalAxisCount;
}

// The relative tolerance applies to the mean of x and limit: with limit 100, absolute 1 and
// relative 0.02, x = 102 fails the first test but passes the last, as 100 + 0.02 * 101 = 102.02.
bool PassesUpperLimit(double x, double limit, double absolute, double relative) {
    if (x <= limit + absolute) return true;
    // Infinities are settled here because the sum below would become infinite or NaN, and its
    // negated comparison would let them pass.
    if (x == INFINITY || limit == -INFINITY) return false;
    return !(x > limit + std::fabs(relative * 0.5 * (limit + x)));
}

bool PassesLowerLimit(double x, double limit, double absolute, double relative) {
    if (x >= limit - absolute) return true;
    if (limit == INFINITY || x == -INFINITY) return false;
    return !(x < limit - std::fabs(relative * 0.5 * (limit + x)));
}

LimitBox DynLimit::EvaluateLimits(const double direction[6]) const {
    LimitBox box{kNoValueMarker, kNoValueMarker, kNoValueMarker,
                 kNoValueMarker, kNoValueMarker, kNoValueMarker};
    JetSet jets;
    jets.originVelocity = Vec3{direction[0], direction[1], direction[2]};
    jets.angularVelocity = Vec3{direction[3], direction[4], direction[5]};
    GetVelocityBounds(jets, box.vmin, box.vmax);
    GetAccelerationBounds(jets, 0.0, box.amin, box.amax);
    GetJerkBounds(jets, 0.0, 0.0, box.jmin, box.jmax);
    jets.Init();
    return box;
}
