// What the main axis of a valve characterisation shares with its client
// axes (all in one task): the step machine's events passed on to every
// client, the main side's state that the clients poll through their
// notifier, and the client-error record by which a failing client ends the
// main command.
#pragma once

#include <cstdint>

#include "axis/commands/external/axis_state_reader.h"
#include "axis/valve/identification/valve_identification.h"
#include "runtime/containers/rt_vector.h"

// An axis's actual state as the characterisation reads it; a state
// without time is taken at `t`.
ValveActualState ReadValveActualState(AxisStateReader* states, int64_t t);

// A record of the main side handed with an event: the value first, the
// position third.
struct ValveEventRecord {
    double value;
    double acceleration;
    double position;
    int64_t time;
};

// The events a client characterisation follows (slots 2 to 10 of the
// client context are the events 1 to 9).
class ValveClientEvents {
public:
    virtual void LinearizationEnabled(const ValveEventRecord& r0, const ValveEventRecord& r1) = 0;   // 1
    virtual void LinearizationDisabled(const ValveEventRecord& r0, const ValveEventRecord& r1) = 0;  // 2
    virtual void Started() = 0;                                                                      // 3
    virtual void RestoreLinearization() = 0;                                                         // 4
    virtual void MeasurementStarted(const ValveEventRecord& r0, const ValveEventRecord& r1) = 0;     // 5
    virtual void MeasurementFinished(const ValveEventRecord& r0, const ValveEventRecord& r1) = 0;    // 6
    virtual void NewRun(uint32_t direction) = 0;                                                     // 7
    virtual void MeasurementAccepted() = 0;                                                          // 8
    virtual void CurveCopied() = 0;                                                                  // 9

protected:
    ~ValveClientEvents() = default;
};

// Flags and values of the client notifier.
enum ValveNotifierItem : uint32_t {
    kNotifierMainStarted = 1,
    kNotifierMainRunning = 2,
    kNotifierMainPaused = 3,
    kNotifierMainStep = 4,
    kNotifierMainDirection = 5,
    kNotifierMainPointCount = 6,
};

class ValveCharacterizationRun final : public CharacterizationEventSink {
public:
    ValveCharacterizationRun();
    ValveCharacterizationRun(const ValveCharacterizationRun&) = delete;
    ValveCharacterizationRun& operator=(const ValveCharacterizationRun&) = delete;

    // Clients come and go with their commands; at most the request's ten.
    bool AddClient(ValveClientEvents* client);
    void RemoveClient(ValveClientEvents* client);
    uint64_t ClientCount() const { return clients_.Count(); }

    // The client notifier: operations 1 to 3 flags, 4 to 6 values, 7 a
    // client's failure (the first code is kept).
    bool Flag(uint32_t item) const;
    uint32_t Value(uint32_t item) const;
    void ReportClientFailure(int32_t code);

    // The client-error record the main command reads.
    bool ClientFailed() const { return clientErrorFlag_ != 0; }
    int32_t ClientError() const { return clientError_; }

    // The main side, once per cycle of the main command.
    void SetMainRecords(const ValveEventRecord& setpoint, const ValveEventRecord& actual);
    void SetMainSetpointVelocity(double v) { mainSetpointVelocity_ = v; }
    void SetMainReferenceVelocity(double v) { mainReferenceVelocity_ = v; }
    double MainSetpointVelocity() const { return mainSetpointVelocity_; }
    // The output the main axis applies: its setpoint velocity over its
    // reference velocity.
    double MainOutput() const {
        return mainReferenceVelocity_ > 1e-12 ? mainSetpointVelocity_ / mainReferenceVelocity_ : 0.0;
    }
    void SetMainState(bool paused, uint32_t step, uint32_t direction, uint32_t points);
    void MainStarted();
    // The first end counts: the command's result, or a failure when it goes
    // without one (an abort).
    void MainEnded(HRESULT result);
    // Also for a main that ended before it started.
    bool MainOver() const { return ended_; }
    HRESULT MainResult() const { return mainResult_; }
    void RestoreClientLinearization();

    // The step machine's events, to every client.
    void LinearizationEnabled() override;
    void LinearizationDisabled() override;
    void MeasurementStarted() override;
    void MeasurementFinished() override;
    void NewRun(uint32_t direction) override;
    void MeasurementAccepted() override;
    void CurveCopied() override;

private:
    RtVector<ValveClientEvents*> clients_;
    ValveEventRecord r0_{0.0, 0.0, 0.0, kValveNoTime};
    ValveEventRecord r1_{0.0, 0.0, 0.0, kValveNoTime};
    double mainSetpointVelocity_ = 0.0;
    double mainReferenceVelocity_ = 0.0;
    bool started_ = false;
    bool running_ = false;
    bool ended_ = false;
    bool paused_ = false;
    uint32_t step_ = 0;
    uint32_t direction_ = 0;
    uint32_t points_ = 0;
    HRESULT mainResult_ = S_OK_;
    int32_t clientError_ = 0;
    uint8_t clientErrorFlag_ = 0;
};
