// A command's dynamic limits as magnitudes (all > 0), in this order.
#pragma once

struct LimitRecord {
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};
