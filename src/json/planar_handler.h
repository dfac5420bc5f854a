// The JSON API's handler for planar movers, tracks, groups and environments:
// their feedback read from parameter records, and the planar commands
// (planar_commands.h) with their history descriptions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_request_core.h"

// Parameters the requests read.
inline constexpr uint32_t kPlanarPidObjectState = 0x050300B6;      // u16: mover, track, group
inline constexpr uint32_t kPlanarPidSetpointMode = 0x050300DB;     // u16: mover
inline constexpr uint32_t kPlanarPidStandard = 0x0503C007;         // 20 bytes
inline constexpr uint32_t kPlanarPidSetValues = 0x0503C008;        // 160 bytes
inline constexpr uint32_t kPlanarPidActValues = 0x0503C009;        // 112 bytes
inline constexpr uint32_t kPlanarPidCoordModes = 0x0503C00A;       // five u16
inline constexpr uint32_t kPlanarPidTrackValues = 0x0503C003;      // 40 bytes
inline constexpr uint32_t kPlanarPidSequencerState = 0x05030174;   // u16
inline constexpr uint32_t kPlanarPidSequencerIndex = 0x05030173;   // u64
inline constexpr uint32_t kPlanarPidTrackGroup = 0x050300C3;       // u32
inline constexpr uint32_t kPlanarPidTrackMode = 0x050300C4;        // u16
inline constexpr uint32_t kPlanarPidTrackMovers = 0x050300C5;      // u32
inline constexpr uint32_t kPlanarPidTrackMoving = 0x050300C6;      // u32
inline constexpr uint32_t kPlanarPidTrackMoverIds = 0x05030149;    // u32 array
inline constexpr uint32_t kPlanarPidTrackGeometry = 0x050300DA;    // element stream
inline constexpr uint32_t kPlanarPidGroupCount = 0x050300C9;       // u32
inline constexpr uint32_t kPlanarPidSegments = 0x050301D9;         // 40-byte records
inline constexpr uint32_t kPlanarPidEnvironmentMovers = 0x05030181;  // 12-byte records

inline constexpr HRESULT kHrPlanarNeedSize = Hr(0x98110705u);
inline constexpr HRESULT kHrPlanarBadGeometry = Hr(0x98110706u);

// At most this many movers per getInstances; a variable-sized parameter
// is read up to this many bytes.
inline constexpr size_t kPlanarMaxListedMovers = 1024;
inline constexpr uint32_t kPlanarMaxParameterBytes = 1u << 20;

class CPlanarMotionJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader* data) override;
    bool MatchCommandName(const char* name, size_t length) override;
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
