// The JSON API's handler for hydraulic valves: a valve curve read (with its
// extrapolated ends, or a preview of new points through a curve model of
// its own) and written, and the valve identification and curve file
// commands with their history descriptions.
#pragma once

#include <cstdint>

#include "axis/valve/valve_requests.h"
#include "json/json_request_core.h"

inline constexpr uint32_t kJsonValveIdentification = 0x1067;
inline constexpr uint32_t kJsonValveCurveFileAccess = 0x1068;
// The most points a curve holds: two full sides and the zero point.
inline constexpr uint32_t kJsonValveCurveMaxPoints = 2 * kValveCurveSideCapacity + 1;

struct JsonValveIdentCommand {
    McCommandHeader head;
    ValveIdentificationPayload p;
};
static_assert(sizeof(JsonValveIdentCommand) == 176);

struct JsonValveFileCommand {
    McCommandHeader head;
    ValveCurveFilePayload p;
};
static_assert(sizeof(JsonValveFileCommand) == 280 && offsetof(JsonValveFileCommand, p.filePath) == 20);

class CFluidPowerJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader* data) override;
    bool MatchCommandName(const char* name, size_t length) override;
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
