/*
 * Builds the status objects through which a command reports back to its requester, and updates the
 * extra outputs of one status class. Each factory taking a FeedbackWriter moves it into the new
 * status, which from then on pushes its record through it. SetExtendedFeedback later changes such
 * a record in place and triggers at most one push per call.
 */
#include "axis/requests/request_status.h"

namespace {
namespace request_status_detail {

template <class S>
RtSharedPtr<CommandStatus> MakeStatus(FeedbackWriter&& feedback) {
    // The status constructor reports a writer of the wrong size through an HRESULT, hence the
    // checked factory. An empty writer is accepted and leaves a status that pushes nothing.
    return MakeSharedInPlaceChecked<S>(std::move(feedback));
}

template <class T>
bool StoreIfDifferent(T& field, T value) {
    // Compares bits, not values: a NaN rewritten with the same bits is no change, while 0.0
    // replaced by -0.0 is one.
    const bool differs = std::memcmp(&field, &value, sizeof(T)) != 0;
    field = value;
    return differs;
}

}  // namespace request_status_detail
}  // namespace

RtSharedPtr<CommandStatus> ConstructRequestStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<RequestStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeCouplingStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<CouplingStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeVelocityStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<VelocityStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeValveIdentificationStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<ValveIdentificationStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeLoadControlStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<LoadControlStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeLimitMotionStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<LimitMotionStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeWaitStableStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<WaitStableStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeStatus176(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<Status176>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakePhasingStatus(FeedbackWriter feedback) {
    return request_status_detail::MakeStatus<PhasingStatus>(std::move(feedback));
}
RtSharedPtr<CommandStatus> MakeLocalCommandStatus() { return MakeSharedInPlace<LocalCommandStatus>(); }

void SetExtendedFeedback(CommandStatus& status, const ExtendedFeedback176& values) {
    auto* status176 = dynamic_cast<Status176*>(&status);
    if (!status176) return;
    StatusRecord176* record = &status176->RecordData();
    using request_status_detail::StoreIfDifferent;
    bool changed = StoreIfDifferent(record->b, values.b);
    // Keep |= here: a short-circuiting || would skip the remaining stores after the first
    // difference.
    changed |= StoreIfDifferent(record->c, values.c);
    changed |= StoreIfDifferent(record->d, values.d);
    changed |= StoreIfDifferent(record->e, values.e);
    changed |= StoreIfDifferent(record->a, values.a);
    // With the notify flag off, the new values stay in the record and go out with its next push.
    if (changed && status.NotifyHook()) status.OnInfoChanged();
}

RtSharedPtr<SharedUpdateReader> MakeSharedUpdateReader(UpdateReader<Raw8> reader) {
    return MakeSharedInPlace<SharedUpdateReader>(std::move(reader));
}

void AssignStatusRef(StatusRef& field, RtSharedPtr<CommandStatus>&& status) {
    field.status = std::move(status);
    field.slot = 0;
}
