#include "coordinated/group/commands/group_command_readers.h"

GroupCommandRead::GroupCommandRead(IMcCommand* command, uint32_t tag, uint32_t progressBytes)
    : progress(command, tag, progressBytes), command_(command), tag_(tag) {
    const McCommandHeader* header = command->GetCommandData();
    payload_ = reinterpret_cast<const uint8_t*>(header) + sizeof(McCommandHeader);
    payloadSize_ = header->size - static_cast<uint32_t>(sizeof(McCommandHeader));
}

GroupCommandRead ReadGroupCommand(const McCommandRequest& request, const GroupReaderRule& rule) {
    IMcCommand* command = request.command;
    const McCommandHeader* header = command ? command->GetCommandData() : nullptr;
    if (!header || header->type != rule.type) return GroupCommandRead(kHrRequestWrongType);
    const bool sizeOk = rule.exact ? header->size == rule.size : header->size >= rule.size;
    if (!sizeOk) return GroupCommandRead(kHrRequestWrongSize);
    if (command->GetFeedbackKind() != rule.feedbackKind || command->GetUpdateKind() != kUpdateNone)
        return GroupCommandRead(kHrRequestWrongChannel);
    return GroupCommandRead(command, request.tag, rule.progressBytes);
}
