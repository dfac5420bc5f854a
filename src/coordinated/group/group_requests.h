// What the coordinated-motion group and the collision-avoidance group of
// legacy axes share: the unpackers of the group commands, the jobs a group
// hands to its member axes (a ticket holding the payload and the status the
// axis reports through) and the small shared blocks the jobs point at.
#pragma once

#include <atomic>
#include <cstdint>

#include "axis/requests/request_unpacking.h"
#include "axis/valve/multi_command_status.h"
#include "coordinated/group/group_axis_channel.h"
#include "runtime/commands/command_status.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/containers/rt_callable.h"

// ---- group commands ----

// Kind 1 compares the low 16 bits of the values, any other kind all 32.
struct IdentInGroup {
    uint32_t kind;
    uint32_t value;
};
static_assert(sizeof(IdentInGroup) == 8);
inline constexpr IdentInGroup kFreeIdent{0, 0xFFFFFFFFu};
bool SameIdent(const IdentInGroup& a, const IdentInGroup& b);

struct GroupHaltPayload {
    double deceleration;
    double jerk;
    uint8_t unused[8];
};
struct GroupStopPayload {
    double deceleration;
    double jerk;
};
struct GroupAxisPayload {
    IdentInGroup ident;
};
struct GroupAddAxisPayload {
    IdentInGroup ident;
    uint32_t axisOid;
    uint32_t unused;
};

enum GroupCommandType : uint32_t {
    kGroupEnable = 36,
    kGroupDisable = 37,
    kGroupReset = 40,
    kGroupHalt = 46,
    kGroupStop = 102,
    kGroupRemoveAxis = 112,
    kGroupUngroupAll = 113,
    kGroupAddAxis = 114,
};

using GroupResetRequest = OptionalRequest<RawPayload<8>>;
using GroupHaltRequest = OptionalRequest<GroupHaltPayload>;
using GroupStopRequest = CheckedRequest<GroupStopPayload, UpdateValueOf<kUpdateStop>::Type>;
using GroupRemoveAxisRequest = OptionalRequest<GroupAxisPayload>;
using GroupUngroupAllRequest = OptionalRequest<RawPayload<8>>;
using GroupAddAxisRequest = OptionalRequest<GroupAddAxisPayload>;

// Checks in order: type (0x98118F34), size (0x98118FE3), feedback kind 1 and
// update kind (0x98110705). A failed unpack holds no reference.
GroupResetRequest UnpackGroupReset(const McCommandRequest& request);
GroupHaltRequest UnpackGroupHalt(const McCommandRequest& request);
GroupStopRequest UnpackGroupStop(const McCommandRequest& request);
GroupRemoveAxisRequest UnpackGroupRemoveAxis(const McCommandRequest& request);
GroupUngroupAllRequest UnpackGroupUngroupAll(const McCommandRequest& request);
GroupAddAxisRequest UnpackGroupAddAxis(const McCommandRequest& request);

// ---- group jobs ----

enum GroupJobKind : int32_t {
    kJobReset = 23,
    kJobJoinMotionGroup = 24,
    kJobLeave = 25,
    kJobJoinCaGroup = 37,
    kJobHalt = 38,
    kJobStop = 39,
};

struct GroupJobPayload {
    explicit GroupJobPayload(int32_t k) : kind(k) {}
    virtual ~GroupJobPayload() = default;
    GroupJobPayload(const GroupJobPayload&) = delete;
    GroupJobPayload& operator=(const GroupJobPayload&) = delete;
    int32_t kind;
};

struct GroupLeavePayload final : GroupJobPayload {
    explicit GroupLeavePayload(uint32_t f) : GroupJobPayload(kJobLeave), force(f) {}
    uint32_t force;  // 0 remove one axis, 1 ungroup all
};

// The record a member posts into its group's error ring.
struct GroupErrorRecord {
    int32_t code;
    int32_t code2;
    uint32_t sourceOid;
    uint64_t sequence;
    uint32_t sourceOid2;
    uint32_t flag;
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

struct GroupJoinPayload final : GroupJobPayload {
    GroupJoinPayload() : GroupJobPayload(kJobJoinCaGroup) {}
    ICaGroupView* group = nullptr;
    CaRailHost* railHost = nullptr;
    CaGroupCore* groupCore = nullptr;
    uint32_t slotIndex = 0;
    RtSharedPtr<CouplingNode> errorDispatcher;
    RtOptional<GroupErrorRecord> error;
};

// A halt or stop of every member: velocity 3e11 (cut to each axis's
// maximum), the command's deceleration as acceleration and deceleration.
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

// The setpoint source of kind 24: the group's channel and the member's slot.
struct GroupSetpointSourcePayload final : GroupJobPayload {
    GroupSetpointSourcePayload(IGroupAxisChannel* c, int32_t s)
        : GroupJobPayload(kJobJoinMotionGroup), channel(c), slot(s) {}
    IGroupAxisChannel* channel;
    int32_t slot;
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
RtSharedPtr<GroupJobPayload> MakeGroupSetpointSource(IGroupAxisChannel* channel, int32_t slot);
RtSharedPtr<int32_t> MakeHaltFlag();
RtSharedPtr<GroupStopFlags> MakeStopFlags();
RtSharedPtr<GroupJobTicket> MakeGroupJobTicket(RtSharedPtr<GroupJobPayload> payload,
                                               RtSharedPtr<CommandStatus> status);
// A status with one slot, and one with n sub-slots.
RtSharedPtr<CommandStatus> TryMakeCommandStatus();
RtSharedPtr<MultiCommandStatus> TryMakeMultiCommandStatus(uint32_t n);
