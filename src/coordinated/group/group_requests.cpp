/*
 * Turns raw group command requests into typed ones and holds the small status helpers around them.
 * Each unpacker passes its command type and payload to Unpack, which tests the envelope first and
 * builds the request only when that passes. A stop also gets a watcher on its second channel.
 */
#include "coordinated/group/group_requests.h"

#include <utility>

namespace {
namespace group_requests_detail {

// Size of the {state, result} record that ReportProgress writes.
inline constexpr uint32_t kProgressBytes = 8;

template <class P>
OptionalRequest<P> Unpack(const McCommandRequest& request, uint32_t type, uint32_t updateKind) {
    // The expected record size is the command header plus the payload, so an add-axis command
    // needs 16 bytes after the header.
    const HRESULT hr =
        CheckRequestEnvelope(request.command, type, sizeof(McCommandHeader) + sizeof(P), kFeedbackStatus, updateKind);
    if (hr < 0) return OptionalRequest<P>(hr);
    return OptionalRequest<P>(request.command, request.tag, kProgressBytes);
}

}  // namespace group_requests_detail
}  // namespace

using group_requests_detail::Unpack;

bool SameIdent(const IdentInGroup& a, const IdentInGroup& b) {
    if (a.kind != b.kind) return false;
    // For kind 1 the values 0x200 and 0x10200 are the same coordinate; for kind 2 they are
    // different axes.
    const uint32_t mask = a.kind == kIdentMcs ? 0xFFFFu : 0xFFFFFFFFu;
    return (static_cast<uint32_t>(a.value) & mask) == (static_cast<uint32_t>(b.value) & mask);
}

RtSharedPtr<CommandStatus> TryMakeCommandStatus(HRESULT* error) {
    RtSharedPtr<CommandStatus> status = MakeShared<BasicCommandStatus>();
    if (error) *error = status ? S_OK_ : E_OUTOFMEMORY_;
    return status;
}

RtSharedPtr<MultiCommandStatus> TryMakeMultiCommandStatus(uint32_t count) { return MakeMultiCommandStatus(count); }

bool CompletionWatcher::Ended() {
    if (ended_) return true;
    // No value from the reader leaves the watcher waiting. Once ended_ is set, the channel is not
    // read again, so a later nonzero byte cannot undo the end.
    if (const RtOptional<Raw8> value = reader_(); value.Engaged() && value.Value().bytes[0] == 0) ended_ = true;
    return ended_;
}

OptionalRequest<Raw8> UnpackRequest40(const McCommandRequest& request) {
    return Unpack<Raw8>(request, kGroupCommandReset, kUpdateNone);
}
OptionalRequest<GroupHaltPayload> UnpackRequest46(const McCommandRequest& request) {
    return Unpack<GroupHaltPayload>(request, kGroupCommandHalt, kUpdateNone);
}
GroupStopRequest UnpackRequest102(const McCommandRequest& request) {
    GroupStopRequest out{Unpack<GroupStopPayload>(request, kGroupCommandStop, kUpdateStop), {}};
    // Only an accepted request gets a reader on the channel; a refused one keeps the empty
    // watcher.
    if (out.request.Engaged()) out.watcher = CompletionWatcher(UpdateReader<Raw8>(request.command, request.tag));
    return out;
}
OptionalRequest<IdentInGroup> UnpackRequest112(const McCommandRequest& request) {
    return Unpack<IdentInGroup>(request, kGroupCommandRemoveAxis, kUpdateNone);
}
OptionalRequest<Raw8> UnpackRequest113(const McCommandRequest& request) {
    return Unpack<Raw8>(request, kGroupCommandUngroupAll, kUpdateNone);
}
OptionalRequest<GroupAddAxisPayload> UnpackRequest114(const McCommandRequest& request) {
    return Unpack<GroupAddAxisPayload>(request, kGroupCommandAddAxis, kUpdateNone);
}

void ReportProgress(const FeedbackWriter& writer, int32_t state, int32_t result) {
    const McCommandFeedback record{static_cast<uint32_t>(state), result};
    writer(&record);
}
