// What a group and its member axes share: the setpoint channel the axes read
// their setpoints through, the statuses a group makes for its axes' answers,
// the watcher of a stop's release, and the unpackers of the group commands
// that act on axes. The coordinated-motion group and the legacy
// collision-avoidance group both build on these; the jobs a group hands its
// axes are in group_jobs.h.
#pragma once

#include <cstdint>

#include "axis/commands/axis_command_dispatcher.h"
#include "axis/requests/request_unpacking.h"
#include "axis/valve/multi_command_status.h"
#include "runtime/commands/command_status.h"
#include "runtime/commands/coupling_graph.h"
#include "runtime/containers/rt_shared_ptr.h"

// The setpoint of one coordinate.
struct AxisSetpointEntry {
    double velocity;
    double acceleration;
    double position;
    int64_t time;  // ns
};
static_assert(sizeof(AxisSetpointEntry) == 32);

// The per-axis extra of an ACS coordinate: a value of the transformation's
// coupling stage and whether it holds.
struct AxisSetpointExtra {
    double value;
    uint8_t valid;
    uint8_t reserved[7];
};
static_assert(sizeof(AxisSetpointExtra) == 16);

// What a group hands its member axes.
class IGroupAxisChannel {
public:
    virtual ~IGroupAxisChannel() = default;  // 0
    // The axis's entry of this cycle; `extra` (may be null) for an ACS index.
    virtual void ReadAxisSetpoint(HRESULT* result, int32_t axisIndex, AxisSetpointEntry* entry,
                                  AxisSetpointExtra* extra) = 0;                                      // 1
    virtual void WriteAxisSetpoint(HRESULT* result, int32_t axisIndex, const AxisSetpointEntry& entry) = 0;  // 2
    virtual void GetGroupCouplingNode(RtSharedPtr<CouplingNode>* node) = 0;                          // 3
};

// ---- statuses ------------------------------------------------------------------

// A shared status with one slot; empty (with the code) when it cannot be made.
RtSharedPtr<CommandStatus> TryMakeCommandStatus(HRESULT* error);
// The reset aggregate: one sub-status per axis; Done with the first error
// when all are done, Aborted when one is. 0xE8910102 raised when it cannot
// be allocated.
RtSharedPtr<MultiCommandStatus> TryMakeMultiCommandStatus(uint32_t count);

// The release of a stop: the requester's second channel, read each poll; the
// end once its low byte reads 0 (latched).
class CompletionWatcher {
public:
    CompletionWatcher() = default;
    explicit CompletionWatcher(UpdateReader<Raw8> reader) : reader_(std::move(reader)) {}
    CompletionWatcher(CompletionWatcher&&) noexcept = default;
    CompletionWatcher& operator=(CompletionWatcher&&) noexcept = default;

    bool Ended();

private:
    UpdateReader<Raw8> reader_;
    bool ended_ = false;
};

// ---- unpackers ---------------------------------------------------------------------

// {kind, value}: 1 MCS coordinate (512 + index or a DOF code in the low 16
// bits), 2 ACS axis, 3 additional axis (zero-based).
struct IdentInGroup {
    int32_t kind;
    int32_t value;
};
static_assert(sizeof(IdentInGroup) == 8);
// What a free record of a group's axis table holds.
inline constexpr IdentInGroup kFreeIdent{0, -1};
// Kind 1 compares the low 16 bits of the values, any other kind all 32.
bool SameIdent(const IdentInGroup& a, const IdentInGroup& b);

enum IdentKind : int32_t {
    kIdentMcs = 1,
    kIdentAcs = 2,
    kIdentAux = 3,
};

struct GroupHaltPayload {
    double deceleration;
    double jerk;
    uint16_t bufferMode;
    uint8_t reserved[6];
};
struct GroupStopPayload {
    double deceleration;
    double jerk;
};
struct GroupAddAxisPayload {
    IdentInGroup ident;
    uint32_t axisOid;
    uint32_t reserved;
};
static_assert(sizeof(GroupHaltPayload) == 24 && sizeof(GroupStopPayload) == 16 && sizeof(GroupAddAxisPayload) == 16);

inline constexpr uint32_t kGroupCommandReset = 40;
inline constexpr uint32_t kGroupCommandHalt = 46;
inline constexpr uint32_t kGroupCommandStop = 102;
inline constexpr uint32_t kGroupCommandRemoveAxis = 112;
inline constexpr uint32_t kGroupCommandUngroupAll = 113;
inline constexpr uint32_t kGroupCommandAddAxis = 114;

// A Stop: the request and the watcher of its release on the second channel.
struct GroupStopRequest {
    OptionalRequest<GroupStopPayload> request;
    CompletionWatcher watcher;
};

// Checks in this order: type (0x98118F34), record size (0x98118FE3), channel
// kinds (0x98110705). A failing unpack takes no reference.
OptionalRequest<Raw8> UnpackRequest40(const McCommandRequest& request);
OptionalRequest<GroupHaltPayload> UnpackRequest46(const McCommandRequest& request);
GroupStopRequest UnpackRequest102(const McCommandRequest& request);
OptionalRequest<IdentInGroup> UnpackRequest112(const McCommandRequest& request);
OptionalRequest<Raw8> UnpackRequest113(const McCommandRequest& request);
OptionalRequest<GroupAddAxisPayload> UnpackRequest114(const McCommandRequest& request);

// The 8-byte progress record {state, result} through a writer.
void ReportProgress(const FeedbackWriter& writer, int32_t state, int32_t result);
