/*
 * Builds payloads and tickets, each as one shared block, and counts the tickets that exist. The
 * makers move callables and pointers into the new block, so the caller's references pass on to it.
 * The ticket's constructor and destructor keep the count that LiveGroupJobTickets reads.
 */
#include "coordinated/group/group_jobs.h"

#include <atomic>

namespace {

std::atomic<int64_t> liveTickets{0};

constexpr double kGroupBrakeVelocity = 3e11;

}  // namespace

// One deceleration fills two fields: d = 500 gives acceleration 500 and deceleration 500.
GroupBrakePayload::GroupBrakePayload(int32_t k, double d, double j)
    : GroupJobPayload(k), velocity(kGroupBrakeVelocity), acceleration(d), deceleration(d), jerk(j) {}

GroupJobTicket::GroupJobTicket(RtSharedPtr<GroupJobPayload> p, RtSharedPtr<CommandStatus> s)
    : payload(static_cast<RtSharedPtr<GroupJobPayload>&&>(p)), status(static_cast<RtSharedPtr<CommandStatus>&&>(s)) {
    // Relaxed order is enough because the counter orders no other memory. Tickets cannot be
    // copied, so each addition here is matched by one subtraction in the destructor.
    liveTickets.fetch_add(1, std::memory_order_relaxed);
}

GroupJobTicket::~GroupJobTicket() { liveTickets.fetch_sub(1, std::memory_order_relaxed); }

int64_t LiveGroupJobTickets() { return liveTickets.load(std::memory_order_relaxed); }

RtSharedPtr<GroupJobPayload> MakeResetPayload() { return MakeSharedInPlace<GroupJobPayload>(kJobReset); }
RtSharedPtr<GroupJobPayload> MakeLeavePayload(uint32_t force) { return MakeSharedInPlace<GroupLeavePayload>(force); }
// Returns the derived type so that the caller can fill in the group, host and slot, which start as
// null and 0.
RtSharedPtr<GroupJoinPayload> MakeJoinPayload() { return MakeSharedInPlace<GroupJoinPayload>(); }
RtSharedPtr<GroupJobPayload> MakeHaltPayload(double d, double j, RtCallable<int32_t()> finished) {
    return MakeSharedInPlace<GroupHaltJobPayload>(d, j, static_cast<RtCallable<int32_t()>&&>(finished));
}
RtSharedPtr<GroupJobPayload> MakeStopPayload(double d, double j, RtCallable<bool()> released,
                                             RtCallable<bool()> held) {
    return MakeSharedInPlace<GroupStopJobPayload>(d, j, static_cast<RtCallable<bool()>&&>(released),
                                                  static_cast<RtCallable<bool()>&&>(held));
}
// The source stores the channel as a plain pointer and does not keep it alive.
RtSharedPtr<GroupSetpointSource> MakeGroupSetpointSource(IGroupAxisChannel* channel, int32_t slot) {
    return MakeSharedInPlace<GroupSetpointSource>(channel, slot);
}
RtSharedPtr<int32_t> MakeHaltFlag() { return MakeSharedInPlace<int32_t>(0); }
RtSharedPtr<GroupStopFlags> MakeStopFlags() { return MakeSharedInPlace<GroupStopFlags>(GroupStopFlags{0, 0}); }
RtSharedPtr<GroupJobTicket> MakeGroupJobTicket(RtSharedPtr<GroupJobPayload> payload,
                                               RtSharedPtr<CommandStatus> status) {
    return MakeSharedInPlace<GroupJobTicket>(static_cast<RtSharedPtr<GroupJobPayload>&&>(payload),
                                             static_cast<RtSharedPtr<CommandStatus>&&>(status));
}
