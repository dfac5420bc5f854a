// Following a desired state (a leader seen through a coupling) that may not
// be reachable in one cycle, without leaving a limit box: the context keeps
// the last setpoint it let through, the box, and the recent per-cycle
// velocities from which it estimates the acceleration really in progress.
// Nothing here allocates once the context has been reset.
#pragma once

#include <cstdint>

#include "profiles/limits.h"
#include "profiles/profile.h"

inline constexpr int32_t kHrSyncStateNotFinite = static_cast<int32_t>(0x98118148u);
inline constexpr int32_t kHrSyncNoElapsedTime = static_cast<int32_t>(0x98118FCEu);
inline constexpr int32_t kHrSyncProfileDoesNotFit = static_cast<int32_t>(0x98118F5Du);

struct OptionalSample {
    double value;
    uint8_t valid;
};

// Velocities at successive cycle instants, oldest at head.
class VelocitySampleRing {
public:
    static constexpr uint64_t kInlineEntries = 10;

    VelocitySampleRing();
    // Own inline storage with the same samples (heap only when they do not fit).
    VelocitySampleRing(const VelocitySampleRing& other);
    VelocitySampleRing& operator=(const VelocitySampleRing&) = delete;
    ~VelocitySampleRing();

    // Grows the storage to n entries when it holds fewer; the entries in use move along.
    void Reserve(uint64_t n);
    // Rotates the slots in use so that the head entry comes first.
    void Linearize();
    // Marks the held samples empty; head and count 0.
    void Clear();
    // Takes over the other ring, which is left empty.
    void MoveAssign(VelocitySampleRing& other);
    // Grows the ring to n slots (storage reserved, the new slots empty).
    void Resize(uint64_t n);

    // Writes behind the newest sample, overwriting the oldest when full.
    void Push(double velocity);
    // The i-th sample from the oldest; an empty slot raises 0xE8910006.
    double At(uint64_t i) const;
    void DropOldest(uint64_t n);
    void DropNewest(uint64_t n);

    uint64_t Size() const { return size_; }
    uint64_t Capacity() const { return capacity_; }
    uint64_t Count() const { return count_; }
    uint64_t Head() const { return head_; }
    bool OnHeap() const { return storage_ != inline_; }

private:
    OptionalSample& Slot(uint64_t i) { return storage_[(head_ + i) % size_]; }
    const OptionalSample& Slot(uint64_t i) const { return storage_[(head_ + i) % size_]; }
    void ReleaseHeap();

    OptionalSample* storage_;
    uint64_t size_ = 0;
    uint64_t capacity_ = kInlineEntries;
    OptionalSample inline_[kInlineEntries] = {};
    uint64_t head_ = 0;
    uint64_t count_ = 0;
};

struct AccelerationEstimate {
    double rate;
    double age;  // of the estimate window's middle, behind the newest sample
};

struct SavedContextState {
    MotionState1D state;
    double time;
};

class PlannerContext {
public:
    PlannerContext();
    PlannerContext(const PlannerContext&) = default;
    PlannerContext& operator=(const PlannerContext&) = delete;

    // Clamps the desired state to what is reachable since the context's time and commits it.
    int32_t LimitTarget(const MotionState1D& desired, double t, MotionState1D& out);
    // Plans a catch-up towards the desired state, takes its state at t and commits it.
    int32_t PlanTracking(const MotionState1D& desired, double t, MotionState1D& out, const PhaseBuffer& buffer);
    // Undoes the commits after the saved state and time.
    void Rewind(const SavedContextState& saved);
    AccelerationEstimate EstimateAcceleration() const;
    void PushState(const MotionState1D& state, double t);
    void DropElapsedSamples(double t);
    // Cycles in an interval: whole cycles, one more from 0.9 of a cycle on.
    uint64_t ElapsedCycles(double interval) const;
    // Takes over another context's state, its samples moved in.
    void AssignFrom(PlannerContext& other);

    MotionState1D state = {0.0, 0.0, 0.0};
    double time;
    LimitBox limits = {};
    uint8_t clampVelocityToPosition = 1;
    uint8_t clampAccelerationToVelocity = 1;
    double cycle;
    VelocitySampleRing samples;

private:
    void LimitTargetVelocity(MotionState1D& out, double dt) const;
    void LimitTargetAcceleration(MotionState1D& out, double dt) const;
    double WindowMiddleVelocity() const;
};

void ResetPlannerContext(PlannerContext& context, const MotionState1D& state, double time, double cycle,
                         const LimitBox& box);

// Velocity transition from the start towards the target's velocity and
// acceleration (velocity bounds open), its state after d written to the
// target (continued inside the box beyond its end) and its phases, positions
// relative to the start, to the buffer.
int32_t PlanTransitionPreview(const MotionState1D& start, MotionState1D& target, double d, LimitBox& box,
                              const PhaseBuffer& buffer);

// True when the state is admissible in the box; otherwise the state becomes
// the one a brake towards the nearer velocity bound reaches after d, and the
// answer is false (also for non-finite input, which changes nothing).
bool LimitStateToBox(const MotionState1D& start, MotionState1D& state, double d, const LimitBox& box);
