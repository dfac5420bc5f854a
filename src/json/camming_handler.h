// The JSON API's handler for cam tables: a table read (name, points, the
// sampled curve, its characteristics), a preview curve from the request's
// own points through a table of its own, and a table's points replaced.
#pragma once

#include <cstdint>

#include "axis/coupling/cam_table_interface.h"
#include "json/json_request_core.h"

// A sampled curve has at most this many samples.
inline constexpr uint32_t kJsonCamSamples = 101;
// The most points read back from a stored table.
inline constexpr uint32_t kJsonCamMaxPoints = 65536;

// A point before its JSON members are read.
CamPoint JsonCamPointPreset();
// One point object into `point`; "inflectionPoint" only when asked.
HRESULT ReadJsonCamPoint(const JsonValue& object, bool inflection, CamPoint* point);
// The five values of a point: marker texts (and their PLC numbers), "NaN"
// for the plain quiet NaN, a number, or null.
void WriteCamPointValue(JsonWriter& w, double value);

class CCammingJsonHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* name, size_t length) override;
    bool IsKnownCommandType(const McCommandHeader*) override { return false; }
    bool MatchCommandName(const char*, size_t) override { return false; }
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& request, IObjectServer* server) override;
    JsonCommandRequest BuildCommand(const char* name, size_t length, const JsonValue& data,
                                    uint32_t objectId) override;
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader* data) override;
};
