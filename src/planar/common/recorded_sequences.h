// Recording of the commands a planar object receives and their playback by
// sequence players, any number of rounds. Everything runs in the object's
// preparation task; only the recorded byte stream is also read from the
// object server's thread.
#pragma once

#include <cstdint>

#include "planar/common/command_ref.h"
#include "planar/common/command_views.h"
#include "planar/common/replay_command.h"
#include "runtime/commands/command_interfaces.h"
#include "runtime/containers/rt_shared_ptr.h"
#include "runtime/containers/rt_vector.h"
#include "runtime/objects/mc_object_base.h"
#include "runtime/services/spin_lock.h"

inline constexpr uint32_t kCmdStartSequenceRecording = 175;
inline constexpr uint32_t kCmdInsertWaitInSequence = 177;
inline constexpr uint32_t kCmdStartRecordedSequence = 178;
inline constexpr uint32_t kCmdStopActiveSequence = 181;
inline constexpr uint32_t kCmdSaveRecordingSequence = 182;

inline constexpr uint32_t kPidSequenceState = 0x05030174;
inline constexpr uint32_t kPidPlayerIndices = 0x05030173;
inline constexpr uint32_t kPidSavedStepCounts = 0x050301A9;
inline constexpr uint32_t kPidRecordedStream = 0x05030228;

inline constexpr int32_t kHrSequenceNotAllowed = int32_t(0x98118151u);
inline constexpr int32_t kHrSequenceOutOfRange = int32_t(0x98118198u);
inline constexpr int32_t kHrSequenceEmpty = int32_t(0x981181B1u);
inline constexpr int32_t kHrReplayInvalid = int32_t(0x98118F34u);
// Saved sequences are indexed by id; ids above this are refused.
inline constexpr uint64_t kMaxSequenceId = 65535;

// The object's command handler: where commands go that no sequence records.
class IPlanarCommandHandler {
public:
    virtual ~IPlanarCommandHandler() = default;
    virtual void Execute(int32_t* result, const McCommandRequest& envelope) = 0;
};

// A command step holds a counted command reference; a wait step holds its
// wait time in seconds.
class SequenceStep {
public:
    SequenceStep() = default;
    static SequenceStep Wait(double seconds);
    static SequenceStep Command(IMcCommand* command, uint32_t slotValue);
    SequenceStep(const SequenceStep& other);
    SequenceStep(SequenceStep&& other) noexcept;
    SequenceStep& operator=(SequenceStep other) noexcept;
    ~SequenceStep();

    IMcCommand* Held() const { return command_; }
    uint32_t SlotValue() const { return slotValue_; }
    double WaitSeconds() const;

private:
    IMcCommand* command_ = nullptr;
    uint32_t slotValue_ = 0;
    uint64_t value_ = 0;
};

using SequenceSteps = RtVector<SequenceStep>;

class SequencePlayer {
public:
    SequencePlayer(const SequenceSteps& steps, uint64_t rounds, uint64_t initialIndex, uint64_t lastIndex,
                   LogPrefixAdapter& logger, IPlanarCommandHandler& handler);
    // An unfinished player finishes with 0 first.
    ~SequencePlayer();
    SequencePlayer(const SequencePlayer&) = delete;
    SequencePlayer& operator=(const SequencePlayer&) = delete;

    void Step(int64_t time);
    void Finish(int32_t code);

    bool Finished() const { return finished_ != 0; }
    uint64_t CurrentIndex() const { return current_; }
    uint64_t StepCount() const { return steps_.Count(); }
    uint64_t Round() const { return round_; }
    int64_t WaitDeadline() const { return deadline_; }
    const PlainPlanarStatus* Status() const { return status_.Get(); }

private:
    ReplayCommand* TakeReplay(uint64_t index);

    uint64_t current_;
    uint64_t last_;
    uint64_t round_ = 1;
    uint64_t rounds_;
    SequenceSteps steps_;
    // One reusable replay per step, made with the player.
    RtVector<ReplayCommand*> replays_;
    ReplayCommand* active_ = nullptr;
    int64_t deadline_ = 0;
    RtSharedPtr<PlainPlanarStatus> status_;
    LogPrefixAdapter& logger_;
    IPlanarCommandHandler& handler_;
    uint8_t finished_ = 0;
};

class RecordedSequenceHandler {
public:
    enum State : uint16_t { kIdle = 0, kRecording = 1, kPlaying = 2 };

    RecordedSequenceHandler(RtSharedPtr<IPlanarCommandHandler> handler, LogPrefixAdapter& logger);
    ~RecordedSequenceHandler();
    RecordedSequenceHandler(const RecordedSequenceHandler&) = delete;
    RecordedSequenceHandler& operator=(const RecordedSequenceHandler&) = delete;

    void Execute(int32_t* result, const McCommandRequest& envelope);
    // 0x98110703 for an id it does not answer; a short buffer gives
    // 0x98110705 with the needed length.
    HRESULT GetParameter(uint32_t id, uint32_t* length, void* buffer);
    void StopAll();
    // The preparation-task cycle: steps every player while Playing.
    void CyclicPrepare(int64_t time);

    uint16_t State() const { return state_; }
    const SequenceSteps& CurrentRecording() const { return current_; }
    uint64_t PlayerCount() const { return players_.Count(); }
    SequencePlayer& Player(uint64_t i) { return *players_[i]; }

private:
    int32_t StartRecording();
    int32_t InsertWait(double seconds);
    int32_t Save(uint64_t id);
    int32_t StartRecorded(uint64_t id, uint64_t rounds, uint64_t first, uint64_t last);
    int32_t Stop();
    void Record(const McCommandRequest& envelope);
    void AddPlayer(const SequenceSteps& steps, uint64_t rounds, uint64_t first, uint64_t last);
    void AppendToByteStream(const void* a, uint32_t na, const void* b, uint32_t nb);

    uint16_t state_ = kIdle;
    SequenceSteps current_;
    RtVector<SequenceSteps> saved_;
    RtVector<SequencePlayer*> players_;
    uint8_t* stream_ = nullptr;
    uint64_t streamSize_ = 0;
    uint64_t streamCapacity_ = 0;
    RtSpinLock streamLock_{};
    RtSharedPtr<IPlanarCommandHandler> handler_;
    LogPrefixAdapter& logger_;
};

// The 16-byte type id a recorded command is stored under; zero for a type
// without one. True when the type has an id.
bool TypeIdOfCommand(uint32_t type, uint8_t (&id)[16]);
