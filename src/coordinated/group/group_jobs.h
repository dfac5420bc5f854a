// The jobs a group hands its member axes: a ticket holding the payload and
// the status the axis reports through, the payload kinds, their makers and
// the small shared blocks the payloads point at. The coordinated-motion group
// hands the same payloads to an axis directly (AxisGroupPort op 4); the
// collision-avoidance group posts tickets into the axis's command ring.
#pragma once

#include <cstdint>

#include "coordinated/group/group_requests.h"
#include "runtime/commands/command_queue.h"
#include "runtime/containers/rt_callable.h"

enum GroupJobKind : int32_t {
    kJobReset = 23,
    kJobJoinMotionGroup = 24,
    kJobLeave = 25,
    kJobJoinCaGroup = 37,
    kJobHalt = 38,
    kJobStop = 39,
};

// A job's payload; the kind says which of the derived payloads it is.
struct GroupJobPayload {
    explicit GroupJobPayload(int32_t k) : kind(k) {}
    virtual ~GroupJobPayload() = default;
    GroupJobPayload(const GroupJobPayload&) = delete;
    GroupJobPayload& operator=(const GroupJobPayload&) = delete;
    int32_t kind;
};

// Kind 24: the axis reads its setpoints from the group's channel at `slot`.
struct GroupSetpointSource final : GroupJobPayload {
    explicit GroupSetpointSource(IGroupAxisChannel* groupChannel, int32_t memberSlot = -1)
        : GroupJobPayload(kJobJoinMotionGroup), channel(groupChannel), slot(memberSlot) {}
    IGroupAxisChannel* channel;
    int32_t slot;
};

// Kind 25: the axis leaves its group and generates its own setpoints again.
struct GroupLeavePayload final : GroupJobPayload {
    explicit GroupLeavePayload(uint32_t f) : GroupJobPayload(kJobLeave), force(f) {}
    uint32_t force;  // 0 only at rest, 1 also while moving (with an error)
};

// What a member sees of its collision-avoidance group.
class ICaGroupView {
public:
    virtual ~ICaGroupView() = default;
    virtual bool IsGroupOperational() = 0;
    virtual uint32_t GetGroupOid() = 0;
};
class CaRailHost;
class CaGroupCore;
class ICaGroupHost;

// Kind 37: join a collision-avoidance group.
struct GroupJoinPayload final : GroupJobPayload {
    GroupJoinPayload() : GroupJobPayload(kJobJoinCaGroup) {}
    ICaGroupView* group = nullptr;
    CaRailHost* railHost = nullptr;
    CaGroupCore* groupCore = nullptr;
    // The group's parameters and registry as the member uses them.
    ICaGroupHost* host = nullptr;
    uint32_t slotIndex = 0;
    RtSharedPtr<CouplingNode> errorDispatcher;
    // Engaged by a group in ErrorStop: posted into the axis's own queue at the
    // take-over, so the axis enters Error.
    RtOptional<QueueEvent> error;
};

// Kinds 38 and 39, a halt or stop of every member: velocity 3e11 (cut to
// each axis's maximum), the command's deceleration as acceleration and
// deceleration.
struct GroupBrakePayload : GroupJobPayload {
    GroupBrakePayload(int32_t k, double deceleration, double jerk);
    double velocity;
    double acceleration;
    double deceleration;
    double jerk;
};
struct GroupHaltJobPayload final : GroupBrakePayload {
    GroupHaltJobPayload(double deceleration, double jerk, RtCallable<int32_t()> finished)
        : GroupBrakePayload(kJobHalt, deceleration, jerk), finished(static_cast<RtCallable<int32_t()>&&>(finished)) {}
    RtCallable<int32_t()> finished;  // 1 once the group's halt command ended
};
struct GroupStopJobPayload final : GroupBrakePayload {
    GroupStopJobPayload(double deceleration, double jerk, RtCallable<bool()> released, RtCallable<bool()> held)
        : GroupBrakePayload(kJobStop, deceleration, jerk),
          released(static_cast<RtCallable<bool()>&&>(released)),
          held(static_cast<RtCallable<bool()>&&>(held)) {}
    RtCallable<bool()> released;  // the stop command finished and was released
    RtCallable<bool()> held;      // still held
};

struct GroupStopFlags {
    uint8_t commandFinished;
    uint8_t released;
};

class GroupJobTicket {
public:
    GroupJobTicket(RtSharedPtr<GroupJobPayload> payload, RtSharedPtr<CommandStatus> status);
    ~GroupJobTicket();
    GroupJobTicket(const GroupJobTicket&) = delete;
    GroupJobTicket& operator=(const GroupJobTicket&) = delete;

    int32_t Kind() const { return payload ? payload->kind : 0; }

    RtSharedPtr<GroupJobPayload> payload;
    RtSharedPtr<CommandStatus> status;
};
// Tickets alive in the module (the leak report at unload reads it).
int64_t LiveGroupJobTickets();

// Each maker allocates one shared block (0xE8910102 raised when that fails).
RtSharedPtr<GroupJobPayload> MakeResetPayload();
RtSharedPtr<GroupJobPayload> MakeLeavePayload(uint32_t force);
RtSharedPtr<GroupJoinPayload> MakeJoinPayload();
RtSharedPtr<GroupJobPayload> MakeHaltPayload(double deceleration, double jerk, RtCallable<int32_t()> finished);
RtSharedPtr<GroupJobPayload> MakeStopPayload(double deceleration, double jerk, RtCallable<bool()> released,
                                             RtCallable<bool()> held);
RtSharedPtr<GroupSetpointSource> MakeGroupSetpointSource(IGroupAxisChannel* channel, int32_t slot);
RtSharedPtr<int32_t> MakeHaltFlag();
RtSharedPtr<GroupStopFlags> MakeStopFlags();
RtSharedPtr<GroupJobTicket> MakeGroupJobTicket(RtSharedPtr<GroupJobPayload> payload,
                                               RtSharedPtr<CommandStatus> status);
