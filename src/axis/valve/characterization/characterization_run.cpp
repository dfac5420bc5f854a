#include "axis/valve/characterization/characterization_run.h"

#include "axis/valve/valve_requests.h"

ValveActualState ReadValveActualState(AxisStateReader* states, int64_t t) {
    if (!states) return {0.0, 0.0, 0.0, t};
    const LimiterState a = states->CurrentMotion();
    return {a.velocity, a.acceleration, a.position, a.time == kValveNoTime ? t : a.time};
}

ValveCharacterizationRun::ValveCharacterizationRun() {
    // Room for every client, so no event or cycle allocates.
    clients_.Reserve(kValveClientSlots);
}

bool ValveCharacterizationRun::AddClient(ValveClientEvents* client) {
    if (!client || clients_.Count() >= kValveClientSlots) return false;
    clients_.PushBack(client);
    return true;
}

void ValveCharacterizationRun::RemoveClient(ValveClientEvents* client) {
    for (uint64_t i = 0; i < clients_.Count(); ++i) {
        if (clients_[i] != client) continue;
        clients_.Erase(clients_.begin() + i);
        return;
    }
}

bool ValveCharacterizationRun::Flag(uint32_t item) const {
    switch (item) {
        case kNotifierMainStarted: return started_;
        case kNotifierMainRunning: return running_;
        case kNotifierMainPaused: return paused_;
        default: return false;
    }
}

uint32_t ValveCharacterizationRun::Value(uint32_t item) const {
    switch (item) {
        case kNotifierMainStep: return step_;
        case kNotifierMainDirection: return direction_;
        case kNotifierMainPointCount: return points_;
        default: return 0;
    }
}

void ValveCharacterizationRun::ReportClientFailure(int32_t code) {
    if (clientErrorFlag_ || code >= 0) return;
    clientError_ = code;
    clientErrorFlag_ = 1;
}

void ValveCharacterizationRun::SetMainRecords(const ValveEventRecord& setpoint, const ValveEventRecord& actual) {
    r0_ = setpoint;
    r1_ = actual;
}

void ValveCharacterizationRun::SetMainState(bool paused, uint32_t step, uint32_t direction, uint32_t points) {
    paused_ = paused;
    step_ = step;
    direction_ = direction;
    points_ = points;
}

void ValveCharacterizationRun::MainStarted() {
    if (ended_) return;
    started_ = true;
    running_ = true;
    for (ValveClientEvents* c : clients_) c->Started();
}

void ValveCharacterizationRun::MainEnded(HRESULT result) {
    if (ended_) return;
    ended_ = true;
    running_ = false;
    mainResult_ = result;
}

void ValveCharacterizationRun::RestoreClientLinearization() {
    for (ValveClientEvents* c : clients_) c->RestoreLinearization();
}

void ValveCharacterizationRun::LinearizationEnabled() {
    for (ValveClientEvents* c : clients_) c->LinearizationEnabled(r0_, r1_);
}
void ValveCharacterizationRun::LinearizationDisabled() {
    for (ValveClientEvents* c : clients_) c->LinearizationDisabled(r0_, r1_);
}
void ValveCharacterizationRun::MeasurementStarted() {
    for (ValveClientEvents* c : clients_) c->MeasurementStarted(r0_, r1_);
}
void ValveCharacterizationRun::MeasurementFinished() {
    for (ValveClientEvents* c : clients_) c->MeasurementFinished(r0_, r1_);
}
void ValveCharacterizationRun::NewRun(uint32_t direction) {
    for (ValveClientEvents* c : clients_) c->NewRun(direction);
}
void ValveCharacterizationRun::MeasurementAccepted() {
    for (ValveClientEvents* c : clients_) c->MeasurementAccepted();
}
void ValveCharacterizationRun::CurveCopied() {
    for (ValveClientEvents* c : clients_) c->CurveCopied();
}
