// A motion object over a real hardware mover interface, cycled by hand.
#pragma once

#include <cmath>
#include <numbers>

#include "planar/motion/free/free_move_test_support.h"
#include "planar/mover/motion/mover_motion.h"
#include "planar/support/counting_status.h"

namespace motion_test {

constexpr int64_t kMs = 1000000;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

struct Mover {
    RtSharedPtr<HardwareMoverInterface> hardware = MakeSharedInPlace<HardwareMoverInterface>(nullptr);
    RtSharedPtr<CMoverMotion> m;
    int64_t now = 0;
    int64_t period = kMs;

    explicit Mover(double x = 0, double y = 0, double c = 0) {
        const double initial[6] = {x, y, 0, 0, 0, c};
        m = MakeMoverMotion(0, initial, hardware);
    }
    void Cycle() {
        now += period;
        m->MoverMotionCycle(now);
    }
    // Cycles until the command is final (at most n cycles); the cycles run.
    int RunUntilFinal(const CountedCommand& c, int n = 200000) {
        for (int k = 1; k <= n; ++k) {
            Cycle();
            if (c.State() == kCommandDone || c.State() == kCommandAborted) return k;
        }
        return -1;
    }
    MotionModeRecord Mode() { return m->GetEffectiveModeRecord(); }
    double C() const { return m->SetState().position[5]; }
};

inline int32_t Code(uint32_t code) { return int32_t(code); }

// A free target at (x, y) on part 0, the default dynamics.
inline PathTarget FreeTarget(double x, double y, uint8_t useOrientation = 0) {
    PathTarget t;
    t.x = x;
    t.y = y;
    t.useOrientation = useOrientation;
    return t;
}

}  // namespace motion_test
