// The status objects of requested commands: each holds the request's
// FeedbackWriter and hands its whole status record to it on every change,
// so the requester's command always carries the current state, error id and
// command-specific outputs. Also the holder through which a stop command
// polls its update channel, and the status reference of a request record.
#pragma once

#include <cstdint>
#include <cstring>

#include "axis/requests/request_unpacking.h"
#include "runtime/commands/command_status.h"
#include "runtime/containers/rt_shared_ptr.h"

enum StatusClass : uint32_t {
    kStatusClassPlain = 0,
    kStatusClassCoupling = 2,
    kStatusClassVelocity = 3,
    kStatusClassValveIdentification = 6,
    kStatusClassLoadControl = 7,
    kStatusClassLimitMotion = 8,
    kStatusClassWaitStable = 9,
    kStatusClass176 = 10,
    kStatusClassPhasing = 11,
};

// The status records: state and error id first, then the command's
// further outputs (zero at construction).
struct StatusRecord8 {
    StatusSlot status;
};
struct StatusRecord12 {
    StatusSlot status;
    uint32_t output;
};
struct StatusRecord16 {
    StatusSlot status;
    uint32_t outputs[2];
};
// Class 10: each value on its own 8-byte boundary.
struct StatusRecord176 {
    StatusSlot status;
    uint32_t a;
    uint32_t pad12;
    double b;
    double c;
    uint8_t d;
    uint8_t pad33[7];
    uint32_t e;
    uint32_t pad44;
};
static_assert(sizeof(StatusRecord8) == 8 && sizeof(StatusRecord12) == 12 && sizeof(StatusRecord16) == 16 &&
              sizeof(StatusRecord176) == 48);

// A status whose whole record goes to the requester on every change;
// `Extended` statuses also push changes of their further outputs. The record
// index is ignored: these statuses have the one record.
template <class Record, uint32_t Class, bool Extended>
class RequestStatusOf final : public CommandStatus {
public:
    static constexpr uint32_t kRecordSize = sizeof(Record);

    // The writer must have the record's size or be empty; anything else
    // reports 0x98110705.
    RequestStatusOf(HRESULT& hr, FeedbackWriter feedback)
        : CommandStatus(&record_.status, true), feedback_(std::move(feedback)) {
        if (feedback_ && feedback_.Size() != kRecordSize) hr = kHrWrongSize;
    }

    uint32_t ClassFlag() const override { return Class; }
    void OnStatusChanged() override {
        if (feedback_) feedback_(&record_);
    }
    void OnInfoChanged() override {
        if constexpr (Extended) OnStatusChanged();
    }
    StatusSlot* GetStatusSlot(uint32_t) override { return &record_.status; }

    Record& RecordData() { return record_; }

private:
    Record record_{};  // Init (0), no error, outputs 0
    FeedbackWriter feedback_;
};

using RequestStatus = RequestStatusOf<StatusRecord8, kStatusClassPlain, false>;
using CouplingStatus = RequestStatusOf<StatusRecord12, kStatusClassCoupling, true>;
using VelocityStatus = RequestStatusOf<StatusRecord12, kStatusClassVelocity, true>;
using ValveIdentificationStatus = RequestStatusOf<StatusRecord12, kStatusClassValveIdentification, true>;
using LoadControlStatus = RequestStatusOf<StatusRecord12, kStatusClassLoadControl, true>;
using LimitMotionStatus = RequestStatusOf<StatusRecord12, kStatusClassLimitMotion, true>;
using WaitStableStatus = RequestStatusOf<StatusRecord12, kStatusClassWaitStable, true>;
using Status176 = RequestStatusOf<StatusRecord176, kStatusClass176, true>;
using PhasingStatus = RequestStatusOf<StatusRecord16, kStatusClassPhasing, true>;

// A status that tells no requester.
class LocalCommandStatus final : public CommandStatus {
public:
    LocalCommandStatus() : CommandStatus(&slot_, true) {}
    StatusSlot* GetStatusSlot(uint32_t) override { return &slot_; }

private:
    StatusSlot slot_{kCommandInit, 0};
};

// Each maker allocates the status together with its count block (0xE8910102
// raised when that fails); a writer of the wrong size raises 0x98110705.
RtSharedPtr<CommandStatus> ConstructRequestStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeCouplingStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeVelocityStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeValveIdentificationStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeLoadControlStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeLimitMotionStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeWaitStableStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeStatus176(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakePhasingStatus(FeedbackWriter feedback);
RtSharedPtr<CommandStatus> MakeLocalCommandStatus();

// The further outputs of a class-10 record.
struct ExtendedFeedback176 {
    uint32_t a;
    double b;
    double c;
    uint8_t d;
    uint32_t e;
};

// Stores the values into the record and, when any differs from what it held
// (doubles compared bit for bit) and the notify flag is set, pushes the
// record. A status of another class is left alone.
void SetExtendedFeedback(CommandStatus& status, const ExtendedFeedback176& values);

// What a stop command polls: the last update it took and the reader.
struct SharedUpdateReader {
    explicit SharedUpdateReader(UpdateReader<Raw8> r) : reader(std::move(r)) {}

    RtOptional<Raw8> value;
    UpdateReader<Raw8> reader;
    uint8_t flag = 0;
};
RtSharedPtr<SharedUpdateReader> MakeSharedUpdateReader(UpdateReader<Raw8> reader);

// The status slot that the command layer completes when making the command
// fails.
struct StatusRef {
    RtSharedPtr<CommandStatus> status;
    uint32_t slot = 0;
};

// Moves `status` in (the source is left empty), releasing what the field held
// before, and selects slot 0.
void AssignStatusRef(StatusRef& field, RtSharedPtr<CommandStatus>&& status);
