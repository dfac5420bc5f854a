#include "coordinated/group/group_requests.h"

namespace {

std::atomic<int64_t> liveTickets{0};

template <class View>
View Unpack(const McCommandRequest& request, uint32_t type, uint32_t size, uint32_t updateKind) {
    const HRESULT hr = CheckRequestEnvelope(request.command, type, size, kFeedbackStatus, updateKind);
    if (hr < 0) return View(hr);
    return View(request.command, request.tag, FeedbackRecordSize(kFeedbackStatus));
}

constexpr uint32_t kHeader = sizeof(McCommandHeader);
constexpr double kGroupBrakeVelocity = 3e11;

}  // namespace

bool SameIdent(const IdentInGroup& a, const IdentInGroup& b) {
    if (a.kind != b.kind) return false;
    return a.kind == 1 ? (a.value & 0xFFFFu) == (b.value & 0xFFFFu) : a.value == b.value;
}

GroupResetRequest UnpackGroupReset(const McCommandRequest& r) {
    return Unpack<GroupResetRequest>(r, kGroupReset, kHeader + 8, kUpdateNone);
}
GroupHaltRequest UnpackGroupHalt(const McCommandRequest& r) {
    return Unpack<GroupHaltRequest>(r, kGroupHalt, kHeader + sizeof(GroupHaltPayload), kUpdateNone);
}
GroupStopRequest UnpackGroupStop(const McCommandRequest& r) {
    return Unpack<GroupStopRequest>(r, kGroupStop, kHeader + sizeof(GroupStopPayload), kUpdateStop);
}
GroupRemoveAxisRequest UnpackGroupRemoveAxis(const McCommandRequest& r) {
    return Unpack<GroupRemoveAxisRequest>(r, kGroupRemoveAxis, kHeader + sizeof(GroupAxisPayload), kUpdateNone);
}
GroupUngroupAllRequest UnpackGroupUngroupAll(const McCommandRequest& r) {
    return Unpack<GroupUngroupAllRequest>(r, kGroupUngroupAll, kHeader + 8, kUpdateNone);
}
GroupAddAxisRequest UnpackGroupAddAxis(const McCommandRequest& r) {
    return Unpack<GroupAddAxisRequest>(r, kGroupAddAxis, kHeader + sizeof(GroupAddAxisPayload), kUpdateNone);
}

GroupBrakePayload::GroupBrakePayload(int32_t k, double d, double j)
    : GroupJobPayload(k), velocity(kGroupBrakeVelocity), acceleration(d), deceleration(d), jerk(j) {}

GroupJobTicket::GroupJobTicket(RtSharedPtr<GroupJobPayload> p, RtSharedPtr<CommandStatus> s)
    : payload(static_cast<RtSharedPtr<GroupJobPayload>&&>(p)), status(static_cast<RtSharedPtr<CommandStatus>&&>(s)) {
    liveTickets.fetch_add(1, std::memory_order_relaxed);
}

GroupJobTicket::~GroupJobTicket() { liveTickets.fetch_sub(1, std::memory_order_relaxed); }

int64_t LiveGroupJobTickets() { return liveTickets.load(std::memory_order_relaxed); }

RtSharedPtr<GroupJobPayload> MakeResetPayload() { return MakeSharedInPlace<GroupJobPayload>(kJobReset); }
RtSharedPtr<GroupJobPayload> MakeLeavePayload(uint32_t force) { return MakeSharedInPlace<GroupLeavePayload>(force); }
RtSharedPtr<GroupJoinPayload> MakeJoinPayload() { return MakeSharedInPlace<GroupJoinPayload>(); }
RtSharedPtr<GroupJobPayload> MakeHaltPayload(double d, double j, RtCallable<int32_t()> finished) {
    return MakeSharedInPlace<GroupHaltJobPayload>(d, j, static_cast<RtCallable<int32_t()>&&>(finished));
}
RtSharedPtr<GroupJobPayload> MakeStopPayload(double d, double j, RtCallable<bool()> released,
                                             RtCallable<bool()> held) {
    return MakeSharedInPlace<GroupStopJobPayload>(d, j, static_cast<RtCallable<bool()>&&>(released),
                                                  static_cast<RtCallable<bool()>&&>(held));
}
RtSharedPtr<GroupJobPayload> MakeGroupSetpointSource(IGroupAxisChannel* channel, int32_t slot) {
    return MakeSharedInPlace<GroupSetpointSourcePayload>(channel, slot);
}
RtSharedPtr<int32_t> MakeHaltFlag() { return MakeSharedInPlace<int32_t>(0); }
RtSharedPtr<GroupStopFlags> MakeStopFlags() { return MakeSharedInPlace<GroupStopFlags>(GroupStopFlags{0, 0}); }
RtSharedPtr<GroupJobTicket> MakeGroupJobTicket(RtSharedPtr<GroupJobPayload> payload,
                                               RtSharedPtr<CommandStatus> status) {
    return MakeSharedInPlace<GroupJobTicket>(static_cast<RtSharedPtr<GroupJobPayload>&&>(payload),
                                             static_cast<RtSharedPtr<CommandStatus>&&>(status));
}
RtSharedPtr<CommandStatus> TryMakeCommandStatus() { return MakeSharedInPlace<BasicCommandStatus>(); }
RtSharedPtr<MultiCommandStatus> TryMakeMultiCommandStatus(uint32_t n) { return MakeMultiCommandStatus(n); }
