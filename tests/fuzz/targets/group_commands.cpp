// Group commands as requesters hand them over: records of every type the
// group takes (and others), of any size and channel kinds, to a group
// without axes in its execution task and to its command readers, between
// cycles with any user override. Each command is refused or taken; the
// status stays a valid group status; no command is held once the group is
// gone, and nothing stays allocated.
#include <cmath>
#include <cstring>
#include <vector>

#include "coordinated/group/commands/group_command_readers.h"
#include "coordinated/group/core/group_core.h"
#include "fuzz_support.h"
#include "host/requester_command.h"
#include "ortelia/ortelia.h"

namespace {
namespace group_commands_fuzz {

constexpr uint32_t kTypes[] = {36, 37, 40, 41, 112, 113, 114, 4209, 45, 46, 58, 100, 102, 107, 109, 115, 38};
constexpr uint32_t kKinds[] = {0, 1, 0x201, 2};
constexpr double kOverrides[] = {0.5, 1.0, 1.5, -0.25, NAN, INFINITY, 0.0};

}  // namespace group_commands_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fz = group_commands_fuzz;
    FuzzInput in(data, size);
    const int64_t live = OrteliaGetMemStats().liveBlocks;
    std::vector<HostRequesterCommand*> commands;
    {
        FuzzLogger logger;
        IObjectServer* server = nullptr;
        CmGroupCore core(&server, logger);
        FUZZ_CHECK(core.StartOperation(0x05030400, "Grp", 0.001, 0.01, 0x05000200) >= 0, "start of a fresh group");
        int64_t now = 0;
        for (int n = 0; n < 16 && !in.Empty(); ++n) {
            const uint8_t pick = in.Byte();
            const uint32_t type = pick < 0xF0 ? fz::kTypes[pick % 17] : in.U32();
            const uint32_t recordSize = 8 + in.Byte() % 64;
            std::vector<uint8_t> record(recordSize, 0);
            const McCommandHeader header{type, in.Byte() < 0xF0 ? recordSize : in.U32()};
            if (header.size != recordSize) continue;  // a record states its own size
            std::memcpy(record.data(), &header, sizeof header);
            const std::vector<uint8_t> payload = in.Bytes(recordSize - sizeof header);
            if (!payload.empty()) std::memcpy(record.data() + sizeof header, payload.data(), payload.size());
            const uint32_t feedbackKind = fz::kKinds[in.Byte() % 4];
            const uint32_t updateKind = in.Byte() % 3;
            auto* command = new HostRequesterCommand(record, feedbackKind, feedbackKind == 0x201 ? 12 : 8, updateKind, 8);
            commands.push_back(command);
            const McCommandRequest request{command, 0};
            const int32_t result = in.Byte() & 1 ? core.ExecuteCommandInMet(request) : core.ExecuteCommandInMpt(request);
            (void)result;
            for (const auto& read : {ReadMovePathRequest, ReadBlockerRequest, ReadTrackGroup3DRequest,
                                     ReadTrackConveyorBeltRequest, ReadSetCoordinateTransformRequest}) {
                const GroupCommandRead v = read(request);
                if (!v.Engaged()) continue;
                FUZZ_CHECK(v.PayloadSize() + sizeof header == recordSize, "a payload past its record");
                uint32_t sum = 0;
                for (uint32_t i = 0; i < v.PayloadSize(); ++i) sum += v.Payload()[i];
                (void)sum;
            }
            core.Input().requestedOverride = fz::kOverrides[in.Byte() % 7];
            for (int cycle = 0; cycle < 1 + in.Byte() % 4; ++cycle) {
                now += 1000000;
                core.ApplyUserOverride();
                core.DrainEvents();
                if (const HRESULT hr = core.ComputeSetpoints(now); hr < 0) core.PostEvent(hr, 1);
                core.ProcessStopRequests();
                core.CyclicOutput();
                const GroupStatusArea& s = core.Status();
                FUZZ_CHECK(s.reportedState <= 10, "a group state outside the codes");
                FUZZ_CHECK(s.actualOverride >= 0.0 && s.actualOverride <= 1.0, "an override outside [0, 1]");
                FUZZ_CHECK(s.axisCount == 0, "an axis bound without an object");
            }
        }
        core.StopOperation();
    }
    for (HostRequesterCommand* c : commands) {
        FUZZ_CHECK(c->OutstandingReferences() == 0, "a command still held after its group went");
        c->Release();
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == live, "blocks left allocated");
    return 0;
}
