#include "planar/common/command_views.h"
#include "planar/group/group_core.h"

GroupCommandExecutor::GroupCommandExecutor(LogPrefixAdapter& logger, RtSharedPtr<PlanarGroupCore> core)
    : logger_(logger), core_(static_cast<RtSharedPtr<PlanarGroupCore>&&>(core)) {}

void GroupCommandExecutor::Execute(int32_t* out, const McCommandRequest& request) {
    int32_t& result = *out;
    const McCommandHeader* data = request.command ? request.command->GetCommandData() : nullptr;
    CommandView view;
    const char* text = nullptr;
    switch (data ? data->type : 0) {
        case kGroupCommandEnable: view = MakeEnableView(request), text = "Enable."; break;
        case kGroupCommandDisable: view = MakeDisableView(request), text = "Disable."; break;
        case kGroupCommandReset: view = MakeResetView(request), text = "Reset."; break;
        default: result = int32_t(kHrCommandNotSupported); return;
    }
    if (!view.Ok()) {
        result = view.code;
        return;
    }
    logger_.Log(1, "%s", text);
    const CommandRef ref(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
    PlanarStateNode& node = core_->Node();
    switch (data->type) {
        case kGroupCommandEnable: node.RequestEnable(ref); break;
        case kGroupCommandDisable: node.RequestDisable(ref); break;
        default: node.RequestReset(ref); break;
    }
    result = 0;
}
