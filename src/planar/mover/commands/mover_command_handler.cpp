#include "planar/mover/commands/mover_command_handler.h"

#include <cstring>

#include "planar/common/command_views.h"

namespace {

constexpr int32_t kErrNotSupported = int32_t(0x98118143u);
constexpr int32_t kErrBadTriggerCode = int32_t(0x98118F3Au);

}  // namespace

void MoverCommandHandler::ExecuteMoverCommand(int32_t* result, const McCommandRequest& request) {
    const McCommandHeader* data = request.command ? request.command->GetCommandData() : nullptr;
    const uint32_t type = data ? data->type : 0;
    CommandView view;
    const char* text = nullptr;
    switch (type) {
        case mover_command::kEnable: view = MakeEnableView(request), text = "Enable."; break;
        case mover_command::kDisable: view = MakeDisableView(request), text = "Disable."; break;
        case mover_command::kReset: view = MakeResetView(request), text = "Reset."; break;
        case mover_command::kTriggerError: view = MakeTriggerErrorView(request); break;
        default: *result = kErrNotSupported; return;
    }
    if (!view.Ok()) {
        *result = view.code;
        return;
    }
    if (text) logger_.Log(1, "%s", text);
    const CommandRef command(RtSharedPtr<PlanarCommandStatus>(MakeCallbackCommandStatus(view.reply)), 0);
    switch (type) {
        case mover_command::kEnable: core_.Enable(command); break;
        case mover_command::kDisable: core_.Disable(command); break;
        case mover_command::kReset: core_.Reset(command); break;
        default: TriggerError(request, view.payload, command); break;
    }
    *result = 0;
}

void MoverCommandHandler::TriggerError(const McCommandRequest&, const uint8_t* payload, const CommandRef& command) {
    uint32_t code = 0;
    std::memcpy(&code, payload, 4);
    logger_.Log(1, "TriggerError: errorId (0x%08x).", code);
    // A bare 16-bit code becomes a planar error of the mover; anything
    // else is no code a caller may raise and stops the mover for good.
    if (code != 0 && code <= 0xFFFF) core_.Node().RaiseError(int32_t(0x98110000u | code), kTargetEnabled);
    else core_.Node().RaiseError(kErrBadTriggerCode, kTargetDisabled);
    command.CompleteWithDetail(0, StatusDetail{});
}
