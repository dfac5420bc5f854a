// The JSON API's handler for linear movers: their feedback and operator
// inputs through the movers' parameters, and the move, enable and disable
// commands with their history descriptions.
#pragma once

#include <cstdint>

#include "json/json_request_core.h"

inline constexpr uint32_t kJsonLinearMoveToPosition = 0x1063;
inline constexpr uint32_t kJsonLinearEnable = 0x10AA;
inline constexpr uint32_t kJsonLinearDisable = 0x10AB;

// The mover's parameters the handler reads and writes.
inline constexpr uint32_t kPidLinearStandard = 0x0503C01E;     // 24 bytes
inline constexpr uint32_t kPidLinearSetValues = 0x0503C01F;    // 40 bytes
inline constexpr uint32_t kPidLinearActValues = 0x0503C020;    // 48 bytes
inline constexpr uint32_t kPidLinearForward = 0x0503023C;      // u8
inline constexpr uint32_t kPidLinearBackward = 0x0503023B;     // u8
inline constexpr uint32_t kPidLinearVelocityOverride = 0x05030231;  // f64

struct LinearMovePayload {
    McCommandHeader head;
    double targetPosition;
    double limits[4];  // velocity, acceleration, deceleration, jerk
    uint16_t bufferMode;
    uint8_t reserved0[2];
    uint32_t referenceSystem;
    uint16_t direction;
    uint8_t reserved1[6];
};
static_assert(sizeof(LinearMovePayload) == 64 && offsetof(LinearMovePayload, bufferMode) == 48 &&
              offsetof(LinearMovePayload, referenceSystem) == 52 && offsetof(LinearMovePayload, direction) == 56);

struct LinearEnablePayload {
    McCommandHeader head;
    uint8_t reserved[8];
};
static_assert(sizeof(LinearEnablePayload) == 16);

// The text of a mover state of the standard record.
const char* LinearMoverStateText(uint16_t state);

class CLinearMotionJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader* data) override;
    bool MatchCommandName(const char* name, size_t length) override;
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
