// Axis command requests as a PLC block's instance memory hands them over:
// any payload of a request type the axis takes, with any update channel
// size, then cycles of the axis. Each request is refused or taken; the
// set-points stay finite; the axis lets go of the request when it is
// destroyed, and nothing stays allocated.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "axis/host_axis_owner.h"
#include "axis/requests/request_unpacking.h"
#include "fuzz_support.h"
#include "host/requester_command.h"
#include "ortelia/ortelia.h"

namespace {
namespace axis_requests_fuzz {

class QuietLogger final : public McLogger {
public:
    QuietLogger() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t, const char*, ...) override {}
};

// The external set-point request carries an in-process interface pointer of
// the requester's own; bytes in its place would be followed, so it is left
// out here, as a wild IMcCommand pointer would be.
constexpr uint32_t kTypeCarryingAPointer = 4260;

constexpr uint32_t kUpdateSizes[] = {1, 2, 4, 8, 16};

}  // namespace axis_requests_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = axis_requests_fuzz;
    FuzzInput in(data, size);
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    std::vector<HostRequesterCommand*> commands;
    {
        HostAxisParameterProvider provider;
        fz::QuietLogger logger;
        HostAxisOwner owner(provider, logger);
        int64_t now = 0;
        AxisSetpoint out;
        FUZZ_CHECK(owner.Cycle(now, &out) >= 0, "first cycle of an idle axis");
        for (int request = 0; request < 4 && !in.Empty(); ++request) {
            const RequestTypeRow& row = kRequestTypeRows[in.Byte() % kRequestTypeCount];
            if (row.type == fz::kTypeCarryingAPointer || !HostAxisOwner::Takes(row.type)) continue;
            std::vector<uint8_t> record(row.size, 0);
            const McCommandHeader header{row.type, row.size};
            std::memcpy(record.data(), &header, sizeof header);
            const std::vector<uint8_t> payload = in.Bytes(row.size - sizeof header);
            if (!payload.empty()) std::memcpy(record.data() + sizeof header, payload.data(), payload.size());
            const uint32_t updateSize = fz::kUpdateSizes[in.Byte() % 5];
            auto* command = new HostRequesterCommand(record, row.feedbackKind, FeedbackRecordSize(row.feedbackKind),
                                                     row.updateKind, updateSize);
            commands.push_back(command);
            owner.Execute(command);
            for (int cycle = 0; cycle < 1 + in.Byte() % 64; ++cycle) {
                now += 1000000;
                if (owner.Cycle(now, &out) < 0) continue;
                for (double v : out.values) FUZZ_CHECK(!std::isinf(v), "an infinite set-point");
            }
        }
    }
    for (HostRequesterCommand* c : commands) {
        FUZZ_CHECK(c->OutstandingReferences() == 0, "a request still held after its axis went");
        c->Release();
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == live, "blocks left allocated");
    return 0;
}
