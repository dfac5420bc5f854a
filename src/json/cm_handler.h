// The JSON API's handler for coordinated-motion groups: the group's
// feedback, chart type, axes and setpoints, the administration commands and
// the history descriptions of every group command type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_request_core.h"

// The group command types, shared with the PLC blocks.
inline constexpr uint32_t kCmGroupEnable = 36;
inline constexpr uint32_t kCmGroupDisable = 37;
inline constexpr uint32_t kCmGroupReset = 40;
inline constexpr uint32_t kCmSetSetpointSource = 41;
inline constexpr uint32_t kCmMovePath = 45;
inline constexpr uint32_t kCmGroupHalt = 46;
inline constexpr uint32_t kCmSetCoordinateTransform = 58;
inline constexpr uint32_t kCmTrackConveyorBelt = 100;
inline constexpr uint32_t kCmGroupStop = 102;
inline constexpr uint32_t kCmDwellTime = 103;
inline constexpr uint32_t kCmBlocker = 107;
inline constexpr uint32_t kCmMoveLinear = 109;
inline constexpr uint32_t kCmMoveCircular = 110;
inline constexpr uint32_t kCmMoveBlending = 111;
inline constexpr uint32_t kCmRemoveAxis = 112;
inline constexpr uint32_t kCmUngroupAllAxes = 113;
inline constexpr uint32_t kCmAddAxis = 114;

// The group parameters getInstance reads.
inline constexpr uint32_t kCmPidStatusAddress = 0x050300E6;  // 8, answered in-process only
inline constexpr uint32_t kCmPidChartType = 0x05030200;      // 4
inline constexpr uint32_t kCmPidMcsAxes = 0x050300E7;
inline constexpr uint32_t kCmPidAcsAxes = 0x050300E9;
inline constexpr uint32_t kCmPidAuxAxes = 0x050300E8;
inline constexpr uint32_t kCmPidMcsSetpoints = 0x050300EE;
inline constexpr uint32_t kCmPidAcsSetpoints = 0x050300F0;
inline constexpr uint32_t kCmPidAuxSetpoints = 0x050300EF;

// The status block's bytes this handler reads, and the group's data area
// that holds the same block.
inline constexpr uint32_t kCmStatusBlockSize = 120;
inline constexpr uint32_t kCmStatusAreaNumber = 1;

// At most this many ids or setpoint records per list.
inline constexpr uint32_t kCmMaxListed = 256;

struct CmPlainPayload {  // Enable, Disable, Reset, UngroupAll
    McCommandHeader head;
    uint8_t reserved[8];
};
static_assert(sizeof(CmPlainPayload) == 16);

struct CmSetpointSourcePayload {
    McCommandHeader head;
    uint16_t source;
    uint8_t reserved[6];
};
static_assert(sizeof(CmSetpointSourcePayload) == 16);

struct CmIdentInGroup {
    uint32_t kind;
    uint32_t value;
};

struct CmAddAxisPayload {
    McCommandHeader head;
    CmIdentInGroup ident;
    uint32_t oid;
    uint8_t reserved[4];
};
static_assert(sizeof(CmAddAxisPayload) == 24 && offsetof(CmAddAxisPayload, oid) == 16);

struct CmHaltPayload {
    McCommandHeader head;
    double deceleration;
    double jerk;
    uint16_t bufferMode;
    uint8_t reserved[6];
};
static_assert(sizeof(CmHaltPayload) == 32 && offsetof(CmHaltPayload, bufferMode) == 24);

// The text of a group axis identifier.
const char* CmIdentInGroupText(uint32_t kind, uint32_t value);

class CCmJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader* data) override;
    bool MatchCommandName(const char* name, size_t length) override;
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
