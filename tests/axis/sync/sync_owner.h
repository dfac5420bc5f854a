// Plays the owner of a sync generator: a leader that stands, moves, ramps or
// slows down, one Update and GetSetpoint per cycle, the setpoint fed back as
// the last one unless the test overwrites it, outer limits set again after a
// cycle that entered state 2 or 3; every cycle recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "axis/sync/sync_generator.h"
#include "runtime/services/memory.h"
#include "runtime/util/no_value.h"

namespace sync_owner {

using LeaderMotion = std::function<MotionState1D(double)>;

inline LeaderMotion StandingLeader(double p) {
    return [p](double) { return MotionState1D{0.0, 0.0, p}; };
}
inline LeaderMotion ConstantLeader(double p0, double v) {
    return [=](double t) { return MotionState1D{v, 0.0, p0 + v * t}; };
}
inline LeaderMotion RampLeader(double p0, double v0, double a) {
    return [=](double t) { return MotionState1D{v0 + a * t, a, p0 + v0 * t + 0.5 * a * t * t}; };
}
// Constant velocity v, then v * factor from time ts on (a velocity step).
inline LeaderMotion SlowingLeader(double p0, double v, double ts, double factor) {
    return [=](double t) {
        if (t < ts) return MotionState1D{v, 0.0, p0 + v * t};
        return MotionState1D{v * factor, 0.0, p0 + v * ts + v * factor * (t - ts)};
    };
}

inline CouplingSetup MakeSetup(double ratio, double leaderSync, double followerSync, int64_t cycleNs = 1000000) {
    CouplingSetup s{};
    s.ratio = ratio;
    s.leaderSyncPosition = leaderSync;
    s.followerSyncPosition = followerSync;
    s.cycleTime = cycleNs;
    s.allowBelowLeaderVelocity = 1;
    s.allowAboveLeaderVelocity = 1;
    s.allowReversal = 1;
    s.lowerPositionBound = kNoValueMarker;
    s.leaderStartDistance = kNoValueMarker;
    return s;
}

struct CycleRecord {
    double t;
    double dt;
    int32_t result;
    int32_t state;
    bool produced;
    bool overwritten;  // the last setpoint before this cycle was set by the test
    MotionState1D leader;
    MotionState1D setpoint;
};

class SyncOwner {
public:
    SyncOwner(int32_t kind, const CouplingSetup& setup, const LimitBox& box, const LimitBox& outer,
              LeaderMotion leader, const MotionState1D& followerStart, bool setOuter = true)
        : leader_(std::move(leader)), outer_(outer), setOuter_(setOuter), last_(followerStart) {
        cycle_ = static_cast<double>(setup.cycleTime) / 1e9;
        memory_ = MemAlloc(kSyncGeneratorBytes);
        EXPECT_TRUE(CreateSyncGenerator(kind, memory_, kSyncGeneratorBytes, setup));
        gen_ = static_cast<SyncProfileGenerator*>(memory_);
        gen_->Configure(box, setup);
        if (setOuter_) gen_->SetOuterLimits(outer_);
    }
    ~SyncOwner() {
        gen_->~SyncProfileGenerator();
        MemFree(memory_);
    }
    SyncOwner(const SyncOwner&) = delete;
    SyncOwner& operator=(const SyncOwner&) = delete;

    SyncProfileGenerator& Gen() { return *gen_; }
    const std::vector<CycleRecord>& Records() const { return records_; }
    double Time() const { return t_; }
    const MotionState1D& Last() const { return last_; }

    const CycleRecord& Cycle() {
        t_ = static_cast<double>(++k_) * cycle_;
        dt_ += cycle_;
        const MotionState1D L = leader_(t_);
        const int32_t before = gen_->state;
        int32_t r = 0;
        gen_->Update(r, t_, L, last_, dt_);
        CycleRecord rec{t_, dt_, r, gen_->state, false, overwritten_, L, last_};
        if (r >= 0) {
            gen_->GetSetpoint(r, t_, rec.setpoint);
            rec.produced = true;
            last_ = rec.setpoint;
            dt_ = 0.0;
            overwritten_ = false;
        }
        const int32_t now = gen_->state;
        if (setOuter_ && now != before && (now == kSyncSynchronised || now == kSyncUnderLimits))
            gen_->SetOuterLimits(outer_);
        records_.push_back(rec);
        return records_.back();
    }
    void Run(int cycles) {
        for (int i = 0; i < cycles; ++i) Cycle();
    }
    // Runs until the state is reached (true) or the cycles are used up.
    bool RunUntilState(int32_t state, int maxCycles) {
        for (int i = 0; i < maxCycles; ++i)
            if (Cycle().state == state) return true;
        return false;
    }
    void OverwriteLast(const MotionState1D& s) {
        last_ = s;
        overwritten_ = true;
    }

    // Consecutive setpoints move as their velocities and accelerations say:
    // no position jump anywhere in the run.
    void ExpectNoPositionJump() const {
        const CycleRecord* prev = nullptr;
        for (const CycleRecord& r : records_) {
            if (!r.produced) continue;
            if (prev != nullptr && !r.overwritten) {
                const double dt = r.t - prev->t;
                const double dp = r.setpoint.position - prev->setpoint.position;
                const double mean = (prev->setpoint.velocity + r.setpoint.velocity) * dt / 2.0;
                const double amax = std::max(std::fabs(prev->setpoint.acceleration), std::fabs(r.setpoint.acceleration));
                EXPECT_LE(std::fabs(dp - mean), amax * dt * dt + 1e-9) << "at t = " << r.t;
            }
            prev = &r;
        }
    }

private:
    LeaderMotion leader_;
    LimitBox outer_;
    bool setOuter_;
    MotionState1D last_;
    double cycle_ = 0.001;
    double t_ = 0.0;
    double dt_ = 0.0;
    int64_t k_ = 0;
    bool overwritten_ = false;
    void* memory_ = nullptr;
    SyncProfileGenerator* gen_ = nullptr;
    std::vector<CycleRecord> records_;
};

}  // namespace sync_owner
