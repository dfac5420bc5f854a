// Command views: a command's type, size and feedback channel checked
// against one row of the view table before anything reads its payload.
#pragma once

#include <cstdint>

#include "planar/common/callback_command_status.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/objects/mc_object_base.h"

inline constexpr HRESULT kHrViewWrongType = Hr(0x98118F34u);
inline constexpr HRESULT kHrViewWrongSize = Hr(0x98118FE3u);

// One row: the type, the size (exact, or at least), the feedback kind.
struct CommandViewRow {
    uint32_t type;
    uint32_t size;
    bool atLeast;
    uint32_t feedbackKind;
};

// Ok: code 0, the payload and the reply; failed: the code alone.
struct CommandView {
    HRESULT code = S_OK_;
    const uint8_t* payload = nullptr;
    CommandReply reply;
    bool Ok() const { return code == S_OK_; }
};

// Checks in order: type, size, feedback kind and no update channel. The
// command is not touched either way.
CommandView MakeCommandView(const CommandViewRow& row, const McCommandRequest& envelope);

template <const CommandViewRow& Row>
CommandView MakeViewOf(const McCommandRequest& envelope) {
    return MakeCommandView(Row, envelope);
}

#define KV_PLANAR_VIEW(name, type, size, atLeast, kind)                          \
    inline constexpr CommandViewRow k##name##Row{type, size, atLeast, kind};     \
    inline CommandView Make##name##View(const McCommandRequest& envelope) {      \
        return MakeViewOf<k##name##Row>(envelope);                               \
    }

// Mover commands.
KV_PLANAR_VIEW(AddToGroup, 4107, 16, false, 0x301)
KV_PLANAR_VIEW(RemoveFromGroup, 4108, 16, false, 0x301)
KV_PLANAR_VIEW(Enable, 4113, 16, false, 0x301)
KV_PLANAR_VIEW(Disable, 4114, 16, false, 0x301)
KV_PLANAR_VIEW(Reset, 4116, 16, false, 0x301)
KV_PLANAR_VIEW(SetPosition, 4117, 40, false, 0x301)
KV_PLANAR_VIEW(TriggerError, 4118, 16, false, 0x301)
KV_PLANAR_VIEW(StartExternalSetpointGeneration, 4120, 24, false, 0x301)
KV_PLANAR_VIEW(StopExternalSetpointGeneration, 4160, 16, false, 0x301)
KV_PLANAR_VIEW(JoinTrack, 4162, 32, true, 0x301)
KV_PLANAR_VIEW(LeaveTrack, 4163, 56, true, 0x301)
KV_PLANAR_VIEW(MoveToPosition, 4167, 56, true, 0x301)
KV_PLANAR_VIEW(Halt, 4173, 16, true, 0x301)
KV_PLANAR_VIEW(GearInPosOnTrackWithMasterMover, 4176, 144, true, 0x302)
KV_PLANAR_VIEW(AdoptTrackOrientation, 4181, 24, true, 0x301)
KV_PLANAR_VIEW(GearInPosOnTrack, 4185, 120, true, 0x302)
KV_PLANAR_VIEW(LeaveSystemAt, 4198, 64, false, 0x301)
KV_PLANAR_VIEW(MoveX, 4201, 32, true, 0x301)
KV_PLANAR_VIEW(MoveY, 4202, 32, true, 0x301)
KV_PLANAR_VIEW(MoveZ, 4203, 24, true, 0x301)
KV_PLANAR_VIEW(MoveA, 4204, 24, true, 0x301)
KV_PLANAR_VIEW(MoveB, 4205, 24, true, 0x301)
KV_PLANAR_VIEW(MoveC, 4206, 32, true, 0x301)
KV_PLANAR_VIEW(MoveOnTrackVelocity, 4207, 72, false, 0x301)
KV_PLANAR_VIEW(HaltOnTrack, 4208, 40, false, 0x301)
KV_PLANAR_VIEW(MoveOnTrack, 4212, 88, false, 0x301)
KV_PLANAR_VIEW(CoupleTo, 4213, 16, false, 0x301)
KV_PLANAR_VIEW(Decouple, 4214, 16, false, 0x301)
KV_PLANAR_VIEW(PushX, 4215, 24, false, 0x301)
KV_PLANAR_VIEW(StartAxisSetpointGeneration, 4259, 64, false, 0x301)

// Environment commands.
KV_PLANAR_VIEW(AddStator, 4150, 24, false, 0x301)
KV_PLANAR_VIEW(Clear, 4151, 16, false, 0x301)
KV_PLANAR_VIEW(CreateBoundary, 4155, 16, false, 0x301)
KV_PLANAR_VIEW(ActivatePosition, 4156, 16, false, 0x301)
KV_PLANAR_VIEW(AllowEnable, 4161, 16, false, 0x301)
KV_PLANAR_VIEW(ForceEnable, 4164, 16, false, 0x301)
KV_PLANAR_VIEW(ForceDisable, 4186, 16, false, 0x301)
KV_PLANAR_VIEW(PartReset, 4187, 16, false, 0x301)
KV_PLANAR_VIEW(EnableNeighborSystem, 4191, 16, false, 0x301)
KV_PLANAR_VIEW(ResetNeighborSystem, 4197, 16, false, 0x301)
KV_PLANAR_VIEW(InitializeNeighborSystem, 4210, 16, false, 0x301)
KV_PLANAR_VIEW(DetectMoversNeighborSystem, 4211, 16, false, 0x301)
KV_PLANAR_VIEW(DisableNeighborSystem, 4222, 16, false, 0x301)
KV_PLANAR_VIEW(ExcludeFromMulticomputing, 4223, 16, false, 0x301)
KV_PLANAR_VIEW(IncludeInMulticomputing, 4224, 16, false, 0x301)

// Recorded-sequence commands: feedback kind 1.
KV_PLANAR_VIEW(StartSequenceRecording, 175, 16, false, 1)
KV_PLANAR_VIEW(InsertWaitInSequence, 177, 16, false, 1)
KV_PLANAR_VIEW(StartRecordedSequence, 178, 40, false, 1)
KV_PLANAR_VIEW(StopActiveSequence, 181, 16, false, 1)
KV_PLANAR_VIEW(SaveRecordingSequence, 182, 16, false, 1)

#undef KV_PLANAR_VIEW

// Installed as an object's command listener: after each executed command it
// logs "Command rejected (error ID: 0x%08x)." when the command is already
// final with an error.
class CommandRejectionLogger {
public:
    explicit CommandRejectionLogger(LogPrefixAdapter& logger) : logger_(logger) {}
    void operator()(IMcCommand* command, int32_t result) const;

private:
    LogPrefixAdapter& logger_;
};

// The feedback record size of a kind; 0 for a kind the logger does not read.
uint32_t FeedbackRecordSize(uint32_t kind);
