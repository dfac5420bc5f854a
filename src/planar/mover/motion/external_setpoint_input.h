// The producers' side of a mover's external setpoint ring. The ring takes one
// writer, but records come from three places (parameter writes on the object
// server's thread, the hand-over in the execution task, the start of a
// generation in the preparation task): producers serialise on one spin lock,
// under which the last record is kept too. The reader (the cycle) takes no
// lock. Header-only, so the race program can build it with the stream alone.
#pragma once

#include "planar/motion/free/setpoint_stream.h"
#include "planar/mover/mover_records.h"
#include "runtime/services/spin_lock.h"

class ExternalSetpointInput {
public:
    ExternalSetpointInput() { InitializeSpinLock(lock_); }
    ~ExternalSetpointInput() { DeleteSpinLock(lock_); }
    ExternalSetpointInput(const ExternalSetpointInput&) = delete;
    ExternalSetpointInput& operator=(const ExternalSetpointInput&) = delete;

    // False when the ring was full (the stream counts it).
    bool Push(SetpointStream& stream, const MoverSetStateRecord& record) {
        SetpointSample sample;
        for (int i = 0; i < 6; ++i) {
            sample.positions[i] = record.position[i];
            sample.velocities[i] = record.velocity[i];
            sample.accelerations[i] = record.acceleration[i];
        }
        sample.time = record.time;
        sample.frameId = record.partId;
        RtSpinLockGuard guard(lock_);
        last_ = record;
        return stream.PushExternalSetpoint(sample);
    }

    MoverSetStateRecord Last() {
        RtSpinLockGuard guard(lock_);
        return last_;
    }

private:
    RtSpinLock lock_{};
    MoverSetStateRecord last_{};
};
