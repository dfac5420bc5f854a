/*
 * Checks a command against its table row before its payload is read, and logs commands that ended
 * in rejection. A view that passes carries a payload pointer into the command's own data, not a
 * copy, and a reply holding a reference to the command. A view that fails has a null payload and
 * an empty reply.
 */
#include "planar/common/command_views.h"

#include <cstring>

CommandView MakeCommandView(const CommandViewRow& row, const McCommandRequest& envelope) {
    CommandView view;
    IMcCommand* command = envelope.command;
    const McCommandHeader* data = command ? command->GetCommandData() : nullptr;
    if (!data || data->type != row.type) {
        view.code = kHrViewWrongType;
        return view;
    }
    // With 24 bytes, a Halt command (at least 16) passes, while an Enable command (exactly 16)
    // gets kHrViewWrongSize.
    if (row.atLeast ? data->size < row.size : data->size != row.size) {
        view.code = kHrViewWrongSize;
        return view;
    }
    if (command->GetFeedbackKind() != row.feedbackKind || command->GetUpdateKind() != 0) {
        view.code = kHrWrongSize;
        return view;
    }
    view.payload = reinterpret_cast<const uint8_t*>(data) + sizeof(McCommandHeader);
    const uint32_t recordSize = row.feedbackKind == kFeedbackKindSyncCommand ? kSyncCommandFeedbackSize : kCommandFeedbackSize;
    view.reply = CommandReply(command, envelope.tag, recordSize);
    return view;
}

uint32_t FeedbackRecordSize(uint32_t kind) {
    switch (kind) {
        case 1: return 8;
        case 258: case 259: case 260: case 261: case 262: case 264: case 513: return 12;
        case 263: return 48;
        case 265: return 16;
        case 0x301: return 20;
        case 0x302: return 24;
        default: return 0;
    }
}

void CommandRejectionLogger::operator()(IMcCommand* command, int32_t) const {
    if (!command) return;
    const uint32_t size = FeedbackRecordSize(command->GetFeedbackKind());
    if (size == 0) return;
    // 48 is the largest size FeedbackRecordSize returns; a larger kind needs a larger buffer. The
    // smallest is 8, so the state and error read below are always covered.
    alignas(8) uint8_t record[48] = {};
    HRESULT code = S_OK_;
    command->CommandReadFeedback(&code, record, size);
    if (code < 0) return;
    int32_t state = 0;
    int32_t error = 0;
    std::memcpy(&state, record, 4);
    std::memcpy(&error, record + 4, 4);
    // Error codes with the top bit set, such as 0x9811070B, are negative as int32_t; positive
    // codes are not logged.
    if (state == kCommandDone && error < 0) logger_.Log(1, "Command rejected (error ID: 0x%08x).", uint32_t(error));
}
