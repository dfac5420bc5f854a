// The axis-style commands of a mover and the master axis of
// GearInPosOnTrack, as the handler reaches them.
#include "planar/motion/track/jobs/axis_command_track_job.h"
#include "planar/motion/track/track_motion_planner.h"
#include "planar/mover/commands/mover_axis_requests.h"
#include "planar/mover/commands/mover_command_handler.h"

namespace {
namespace mover_axis_commands_detail {

constexpr int32_t kErrNotInAxisGeneration = int32_t(0x98118151u);

// Passes finished records back to the handler that started the build. It holds a plain reference
// and lives on the stack of ExecuteAxisCommand, so it must not be kept beyond that call.
class HandlerSink final : public IAxisRequestSink {
public:
    explicit HandlerSink(MoverCommandHandler& handler) : handler_(handler) {}
    int32_t Dispatch(AxisCommandRequest& record) override { return handler_.DispatchAxisRequest(record); }

private:
    MoverCommandHandler& handler_;
};

}  // namespace mover_axis_commands_detail
}  // namespace

using namespace mover_axis_commands_detail;

void MoverCommandHandler::ExecuteAxisCommand(int32_t* result, const McCommandRequest& request) {
    HandlerSink sink(*this);
    *result = BuildAxisRequest(request, server_, core_.Motion().Logger(), sink);
}

int32_t MoverCommandHandler::DispatchAxisRequest(AxisCommandRequest& record) {
    CMoverMotion& motion = core_.Motion();
    // An axis command needs the mover to be on a track with an axis-command job active. A refusal
    // here returns through the sink to the builder, which writes the error into the command's
    // status.
    if (motion.GetEffectiveModeRecord().mode != kModeOnTrack) return kErrNotInAxisGeneration;
    TrackJob* job = motion.TrackPlanner().ActiveJob();
    // The type id check is what makes the static_cast below valid; keep it ahead of the cast.
    if (!job || job->GetTypeId() != kJobTypeAxisCommand) return kErrNotInAxisGeneration;
    return static_cast<AxisCommandTrackJob*>(job)->Processor().Dispatch(record);
}

int32_t MoverCommandHandler::ResolveMasterAxis(uint32_t oid, RtSharedPtr<IMasterAxis>& out) {
    return ResolveMasterAxisOf(server_, oid, out);
}
