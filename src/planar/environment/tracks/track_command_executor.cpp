/*
 * Routes a track command request by its type number: geometry types go to a separate handler, the
 * others become a checked view and then a call on the track core. Errors found before a status
 * exists are returned through result alone. Once a status has been made from the view's reply, the
 * outcome travels through that status, which is handed to the core or completed here on failure.
 */
#include "planar/environment/tracks/track_command_executor.h"

#include <cstring>

#include "planar/common/command_views.h"

namespace {

// The set has gaps, so it is no range test: 0x1025 matches, 0x1026 does not.
bool IsGeometryCommand(uint32_t type) {
    switch (type) {
        case 0x1023: case 0x1024: case 0x1025: case 0x102B: case 0x102C:
        case 0x103E: case 0x103F: case 0x1045: case 0x1046:
            return true;
        default:
            return false;
    }
}

// Kind 6 (failed) with the request's tag.
StatusDetail FailedWithTag(uint32_t tag) { return {kDetailFailed, tag}; }

RtSharedPtr<PlanarCommandStatus> StatusOf(const CommandView& view) {
    return RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply));
}

}  // namespace

// trackCore must hold a core, because the commands call through it. geometryCommands may be null;
// Execute then answers geometry types with kHrCommandNotSupported.
TrackCommandExecutor::TrackCommandExecutor(LogPrefixAdapter& logger, TrackGroupLookup groupLookup,
                                           RtSharedPtr<ITrackCore> trackCore, ITrackGeometryCommands* geometryCommands)
    : logger_(logger),
      groupLookup_(static_cast<TrackGroupLookup&&>(groupLookup)),
      trackCore_(static_cast<RtSharedPtr<ITrackCore>&&>(trackCore)),
      geometryCommands_(geometryCommands) {}

void TrackCommandExecutor::Execute(int32_t& result, const McCommandRequest& request) {
    const McCommandHeader* data = request.command ? request.command->GetCommandData() : nullptr;
    // A request without a command or data gets type 0 instead of a read through null.
    const uint32_t type = data ? data->type : 0;
    if (type == kTrackCommandAddToGroup) {
        AddTrackToGroup(result, request);
        return;
    }
    if (IsGeometryCommand(type)) {
        if (geometryCommands_) geometryCommands_->ExecuteTrackGeometryCommand(result, request);
        else result = int32_t(kHrCommandNotSupported);
        return;
    }
    CommandView view;
    const char* text = nullptr;
    switch (type) {
        case kTrackCommandRemoveFromGroup: view = MakeRemoveFromGroupView(request), text = "RemoveFromGroup."; break;
        case kTrackCommandEnable: view = MakeEnableView(request), text = "Enable."; break;
        case kTrackCommandDisable: view = MakeDisableView(request), text = "Disable."; break;
        case kTrackCommandReset: view = MakeResetView(request), text = "Reset."; break;
        default: result = int32_t(kHrCommandNotSupported); return;
    }
    // This check comes before StatusOf, so a rejected view makes no status and reports only its
    // code.
    if (!view.Ok()) {
        result = view.code;
        return;
    }
    logger_.Log(1, "%s", text);
    RtSharedPtr<PlanarCommandStatus> status = StatusOf(view);
    ITrackCore* core = trackCore_.Get();
    switch (type) {
        case kTrackCommandRemoveFromGroup: core->LeaveGroup(status); break;
        case kTrackCommandEnable: core->RequestEnable(status); break;
        case kTrackCommandReset: core->RequestReset(status); break;
        // Only Disable gets here, as the first switch returned for unknown types. RequestDisable
        // runs only after DisableTrack gives 0; otherwise the status is completed at once with
        // that error and the request's tag.
        default: {
            const int32_t e = core->DisableTrack();
            if (e != 0) CommandRef(status, 0).CompleteWithDetail(e, FailedWithTag(request.tag));
            else core->RequestDisable(status);
            break;
        }
    }
    // Zero even when DisableTrack failed: that error is reported through the status.
    result = 0;
}

void TrackCommandExecutor::AddTrackToGroup(int32_t& result, const McCommandRequest& request) {
    const CommandView view = MakeAddToGroupView(request);
    if (!view.Ok()) {
        result = view.code;
        return;
    }
    uint32_t groupId = 0;
    // Copying the bytes makes no demand on the payload's alignment.
    std::memcpy(&groupId, view.payload, sizeof groupId);
    logger_.Log(1, "AddToGroup: group (0x%08x).", groupId);
    RtSharedPtr<PlanarCommandStatus> status = StatusOf(view);
    RtSharedPtr<ITrackGroup> group;
    // An empty lookup counts as a failed one, so group is not used in either case.
    const int32_t e = groupLookup_ ? groupLookup_(groupId, group) : int32_t(0x98118148u);
    if (e != 0) {
        // The status gets this fixed code whatever the lookup returned, while result carries the
        // lookup's own.
        CommandRef(status, 0).CompleteWithDetail(int32_t(0x98118148u), FailedWithTag(request.tag));
        result = e;
        return;
    }
    trackCore_->JoinGroup(status, group);
    result = 0;
}

RtSharedPtr<TrackCaDomain> MakeTrackCaDomain(bool closedLoop, double length, uint32_t trackId) {
    return MakeSharedInPlace<CaDomainBlock>(false, closedLoop, length, trackId, 0.0);
}
