// Requests and resets from a second thread against the execution loop. Runs
// in the planar tests and, on its own, under ThreadSanitizer (tests/tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "planar/motion/coordinates/coordinate_planner.h"
#include "planar/support/counting_status.h"

namespace {

constexpr int64_t kMs = 1000000;

struct Seeded {
    std::mt19937_64 rng;
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
};

// Random requests and resets from a second thread while the execution loop
// runs: setpoints stay continuous (integration of the previous one, within
// the jerk term), within the limits, and every status becomes final once.
TEST(CoordinatePlannerSeeded, RequestsFromASecondThreadKeepTheSetpointSound) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        CoordinatePlanner planner(0, 0.0, RtSharedPtr<CoordinateStateSource>());
        constexpr double kLo = -50, kHi = 50;
        std::vector<CountedCommand> commands(300);
        std::atomic<int> issued{0};
        // A reset may jump the setpoint: counted before it starts and after
        // it ends, so the cycle loop can tell which samples it may separate.
        std::atomic<uint64_t> resetsStarted{0}, resetsFinished{0};
        std::thread requester([&] {
            Seeded r{std::mt19937_64(seed)};
            for (auto& c : commands) {
                const CoordinateDynamics d{r.Uniform(1, 10), r.Uniform(10, 100), r.Uniform(10, 100), r.Uniform(100, 1000)};
                switch (r.rng() % 5) {
                    case 0: planner.RequestPositionMove(r.Uniform(-40, 40), d, c.Ref(), {kLo, kHi, 1}); break;
                    case 1: planner.RequestVelocityMove(r.Uniform(-1, 1) * d.velocity, d, c.Ref(), {}); break;
                    case 2: planner.AcceptPlannerCommand(d, c.Ref()); break;
                    case 3: planner.RequestPositionMove(r.Uniform(-40, 40), d, c.Ref(), {}); break;
                    default:
                        resetsStarted.fetch_add(1);
                        planner.ResetPlannerToStandstill(planner.LastTime(), 0.0);
                        resetsFinished.fetch_add(1);
                        c.status->SetState(kCommandDone, 0, 0);
                        break;
                }
                issued.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        int64_t now = 0;
        uint64_t finishedBeforePrev = resetsFinished.load();
        CoordinateHoldState prev = planner.GetHoldState();
        while (issued.load() < int(commands.size())) {
            const uint64_t finishedBefore = resetsFinished.load();
            now += kMs;
            planner.Update(now);
            const CoordinateHoldState s = planner.GetHoldState();
            const uint64_t startedAfter = resetsStarted.load();
            ASSERT_TRUE(std::isfinite(s.position) && std::isfinite(s.velocity));
            const double dt = 1e-3;
            // Velocity moves may run far; a reset may jump: the trapezoid
            // check only where no reset can lie between the two samples,
            // however the threads interleave under load.
            const bool noResetBetween = startedAfter == finishedBeforePrev;
            finishedBeforePrev = finishedBefore;
            if (noResetBetween) {
                const double dp = s.position - prev.position - dt * (s.velocity + prev.velocity) / 2 +
                                  dt * dt * (s.acceleration - prev.acceleration) / 12;
                const double dv = s.velocity - prev.velocity - dt * (s.acceleration + prev.acceleration) / 2;
                EXPECT_LE(std::fabs(dp), 2000 * dt * dt * dt + 1e-9 * 50) << seed << " at " << now << " kind " << planner.ActiveKind() << " v " << prev.velocity << " -> " << s.velocity << " a " << prev.acceleration << " -> " << s.acceleration;
                EXPECT_LE(std::fabs(dv), 2000 * dt * dt + 1e-9 * 50) << seed << " at " << now << " kind " << planner.ActiveKind() << " v " << prev.velocity << " -> " << s.velocity << " a " << prev.acceleration << " -> " << s.acceleration;
            }
            prev = s;
        }
        requester.join();
        CountedCommand last;
        planner.RequestImmediateStop(0, last.Ref());
        planner.Update(now + kMs);
        for (auto& c : commands) ASSERT_EQ(c.status->finals, 1) << seed;
        EXPECT_EQ(last.status->finals, 1);
    }
}

}  // namespace
