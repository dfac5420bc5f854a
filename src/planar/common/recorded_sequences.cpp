#include "planar/common/recorded_sequences.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "runtime/interfaces/guid.h"
#include "runtime/services/fatal.h"
#include "runtime/services/memory.h"
#include "runtime/util/time_units.h"

namespace {

struct TypeIdRow {
    uint32_t type;
    Guid id;
};

// 175 and 4107 share one id.
constexpr TypeIdRow kTypeIds[] = {
    {175, GuidFrom("B43D3F1C-E01B-47F6-87A0-162018712056")},
    {177, GuidFrom("0D46FD22-6A71-41A9-BDEC-86C4215A00ED")},
    {178, GuidFrom("BA6A52D6-0E7A-4AD5-B8C8-D6D554B353A6")},
    {181, GuidFrom("D2F9C4C3-AE63-42B4-8712-9A4650270E8E")},
    {4107, GuidFrom("B43D3F1C-E01B-47F6-87A0-162018712056")},
    {4108, GuidFrom("C1FD90BB-06C2-4FFB-8F6A-127B105C8487")},
    {4113, GuidFrom("E76BAA6C-1D14-427D-B0C2-D434E1D7ED69")},
    {4114, GuidFrom("103776CB-26F9-4597-9554-6FD8BED78B27")},
    {4116, GuidFrom("FFF962BD-28F5-4612-AD68-5EC483A6A7E2")},
    {4117, GuidFrom("0226D54F-A572-4FC7-BCCC-09A1B2195ED5")},
    {4118, GuidFrom("D7857FCF-5BAA-461A-81A0-93CB574FED18")},
    {4120, GuidFrom("06BD2E97-67FB-4D88-86AE-6E024CF1C86F")},
    {4131, GuidFrom("AC575E0A-2E4B-4797-87A5-B8CC6E85D30F")},
    {4132, GuidFrom("8C52E03A-8ED2-48A4-AFA8-30B2A56EEEBF")},
    {4133, GuidFrom("94278D8C-9581-427C-AD99-AA125366F2CC")},
    {4139, GuidFrom("1ADAE30B-6EB8-4C94-94FA-72D1583DEE28")},
    {4140, GuidFrom("C65088CF-9551-4039-BAEC-4451EC38FDE1")},
    {4150, GuidFrom("31187CFE-888B-4748-B91A-8116C34AF3F4")},
    {4151, GuidFrom("F01342AE-50D6-4CB6-93E0-76C713976CAE")},
    {4155, GuidFrom("BF0DDDEF-093E-40CC-811D-10C483A20750")},
    {4156, GuidFrom("21EA429A-E06C-4C84-9187-09533E210296")},
    {4158, GuidFrom("9DF85461-0E26-4A3F-8CCA-B73C56857E68")},
    {4159, GuidFrom("713518A2-1562-474F-A80E-F0FEE5261208")},
    {4160, GuidFrom("FD03B169-702E-4F7B-8C9E-0E31F5ED7BEA")},
    {4161, GuidFrom("9F1A9E6B-4F3F-4D70-814E-CFD36703EAE1")},
    {4162, GuidFrom("C2443322-6A2A-433F-9022-AF7BA34F2D19")},
    {4163, GuidFrom("073BA8F0-FCC9-4AA4-BC82-14A37D2F366A")},
    {4164, GuidFrom("008FD533-494F-4C65-A35E-2856AC27E01E")},
    {4165, GuidFrom("322A4F95-649F-46CE-9FD0-4DC4DD77DB16")},
    {4166, GuidFrom("0A5A2AC5-52DB-4399-8DFD-05E360F6D068")},
    {4167, GuidFrom("3F7CFFF8-0F02-479B-9754-EE67A7763FF3")},
    {4173, GuidFrom("9F6EB599-1CA8-4783-B006-0D9865CB805C")},
    {4176, GuidFrom("4BA2705C-9AC1-4E84-AA1C-6B585DFF4EF2")},
    {4181, GuidFrom("930468DF-D532-41C4-9B5A-7E8ADD7326D5")},
    {4185, GuidFrom("BC6723C6-FA9C-4D25-B5BB-5BC12D5885F3")},
    {4186, GuidFrom("C8F841B3-571E-4702-8AE8-3549F34B4083")},
    {4187, GuidFrom("14D5C52F-33A1-45C7-9DF7-B086EA132F6D")},
    {4198, GuidFrom("4CE0EAC0-45E3-4F36-A04D-440CFB5FE1B4")},
    {4201, GuidFrom("9D6B84E5-10BD-45D9-B561-D52FBE0675D7")},
    {4202, GuidFrom("B4BF7EEA-B46D-4976-9C21-4A6F2995C15A")},
    {4203, GuidFrom("F9323D69-FFE5-482D-8865-6DFF59543276")},
    {4204, GuidFrom("C9269B91-B242-4178-9BF8-222FD5E95C82")},
    {4205, GuidFrom("60D779C0-6F35-4DE3-B374-0D867BD1743D")},
    {4206, GuidFrom("4BD56E31-355C-4115-9B72-DD655238033B")},
    {4207, GuidFrom("9480F639-2041-4780-9C07-C04E121DA5C2")},
    {4208, GuidFrom("3622E142-365C-403A-AB25-44D3D5ED7FB6")},
    {4212, GuidFrom("E6BE3FE5-BD0A-47EF-9BA7-3AE6CAA9BCFD")},
    {4213, GuidFrom("DF295D5F-014C-4539-A6C1-FA3D1D65D43D")},
    {4214, GuidFrom("9E1878F3-C863-4634-AAB9-30D5B8F800D5")},
    {4215, GuidFrom("C7443F86-1EA6-4313-8C9A-52F8E485EA62")},
    {4216, GuidFrom("76914873-3930-4055-97FB-E49B97CA13A7")},
    {4217, GuidFrom("ED1A24AE-76FE-41BD-A412-99B1338F4906")},
    {4218, GuidFrom("06BCA059-A05A-4A3B-A607-97C7282E4685")},
    {4219, GuidFrom("93133891-69E3-4CF4-B769-EEA3230BB0E0")},
    {4220, GuidFrom("CD04EFA0-4D00-4038-AAAB-B5A8F50A9505")},
    {4223, GuidFrom("A3B7D1E5-2F4C-4A89-B6E0-7D9F1C3E5A82")},
    {4224, GuidFrom("C4D8E2F6-3A5B-4B90-C7F1-8E0A2D4F6B93")},
};

// The largest wait whose nanoseconds fit the i64 clock.
constexpr double kLongestWaitSeconds = 9.223372036854775e9;

template <class T>
T PayloadAt(const McCommandHeader* data, uint32_t offset) {
    T v{};
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(data) + sizeof(McCommandHeader) + offset, sizeof v);
    return v;
}

void CopyOut(uint32_t* length, void* buffer, const void* source, uint64_t size, HRESULT* code) {
    if (*length < size) {
        *length = uint32_t(size);
        *code = kHrWrongSize;
        return;
    }
    if (size) std::memcpy(buffer, source, size);
    *length = uint32_t(size);
    *code = S_OK_;
}

}  // namespace

bool TypeIdOfCommand(uint32_t type, uint8_t (&id)[16]) {
    for (const TypeIdRow& row : kTypeIds) {
        if (row.type != type) continue;
        std::memcpy(id, &row.id, 16);
        return true;
    }
    std::memset(id, 0, 16);
    return false;
}

// ---- steps ----------------------------------------------------------------

SequenceStep SequenceStep::Wait(double seconds) {
    SequenceStep s;
    s.value_ = std::bit_cast<uint64_t>(seconds);
    return s;
}

SequenceStep SequenceStep::Command(IMcCommand* command, uint32_t slotValue) {
    SequenceStep s;
    s.command_ = command;
    s.slotValue_ = slotValue;
    if (command) command->AddRef();
    return s;
}

SequenceStep::SequenceStep(const SequenceStep& other)
    : command_(other.command_), slotValue_(other.slotValue_), value_(other.value_) {
    if (command_) command_->AddRef();
}

SequenceStep::SequenceStep(SequenceStep&& other) noexcept
    : command_(std::exchange(other.command_, nullptr)), slotValue_(other.slotValue_), value_(other.value_) {}

SequenceStep& SequenceStep::operator=(SequenceStep other) noexcept {
    std::swap(command_, other.command_);
    std::swap(slotValue_, other.slotValue_);
    std::swap(value_, other.value_);
    return *this;
}

SequenceStep::~SequenceStep() {
    if (command_) command_->Release();
}

double SequenceStep::WaitSeconds() const { return command_ ? 0.0 : std::bit_cast<double>(value_); }

// ---- player ---------------------------------------------------------------

SequencePlayer::SequencePlayer(const SequenceSteps& steps, uint64_t rounds, uint64_t initialIndex, uint64_t lastIndex,
                               LogPrefixAdapter& logger, IPlanarCommandHandler& handler)
    : current_(initialIndex - 1), last_(lastIndex), rounds_(rounds), steps_(steps), logger_(logger), handler_(handler) {
    replays_.Resize(steps_.Count());
    for (uint64_t i = 0; i < steps_.Count(); ++i)
        if (steps_[i].Held()) replays_[i] = MemNew<ReplayCommand>(steps_[i].Held());
    status_ = MakeSharedInPlace<PlainPlanarStatus>();
    status_->SetState(kCommandActive, 0, 0);
}

SequencePlayer::~SequencePlayer() {
    if (!finished_) Finish(0);
    if (active_) active_->Release();
    for (ReplayCommand* r : replays_)
        if (r) r->Release();
}

ReplayCommand* SequencePlayer::TakeReplay(uint64_t index) {
    ReplayCommand*& kept = replays_[index];
    // Someone still holds the previous round's replay: it keeps it.
    if (kept && kept->RefCount() != 1) {
        kept->Release();
        kept = nullptr;
    }
    if (!kept) kept = MemNew<ReplayCommand>(steps_[index].Held());
    kept->Rearm();
    kept->AddRef();
    return kept;
}

void SequencePlayer::Step(int64_t time) {
    if (finished_) return;
    if (active_) {
        if (active_->Pending() || !active_->HasFeedback()) return;
        CommandFeedbackRecord record;
        HRESULT code = S_OK_;
        active_->CommandReadFeedback(&code, &record, kCommandFeedbackSize);
        if (code < 0) return;
        switch (record.state) {
            case kCommandDone:
                active_->Release();
                active_ = nullptr;
                if (record.errorId < 0) return Finish(record.errorId);
                break;
            case kCommandAborted:
                active_->Release();
                active_ = nullptr;
                return Finish(0);
            case kCommandInvalid:
                active_->Release();
                active_ = nullptr;
                return Finish(kHrReplayInvalid);
            default: return;
        }
    }
    if (time < deadline_) return;
    if (steps_.Empty()) return Finish(0);
    ++current_;
    if (current_ >= steps_.Count()) {
        ++round_;
        current_ = 0;
    }
    if (rounds_ != 0 && (round_ > rounds_ || (round_ == rounds_ && current_ > last_))) {
        status_->Complete(0, 0);
        status_.Reset();
        return Finish(0);
    }
    const SequenceStep& step = steps_[current_];
    if (!step.Held()) {
        const double seconds = step.WaitSeconds();
        const int64_t ns = DurationSecondsToNs(seconds);
        deadline_ = time > INT64_MAX - ns ? INT64_MAX : time + ns;
        logger_.Log(1, "Wait: %.2f seconds.", seconds);
        return;
    }
    ReplayCommand* replay = TakeReplay(current_);
    int32_t result = 0;
    handler_.Execute(&result, McCommandRequest{replay, step.SlotValue()});
    replay->CommandComplete(result);
    if (result < 0) {
        replay->Release();
        return Finish(result);
    }
    active_ = replay;
    deadline_ = 0;
}

void SequencePlayer::Finish(int32_t code) {
    for (const SequenceStep& step : steps_) {
        IMcCommand* command = step.Held();
        if (!command || command->GetFeedbackKind() != kFeedbackKindCommand) continue;
        // What a fresh one-slot status would write: Aborted for 0, else Done
        // with the code.
        CommandFeedbackRecord record{code == 0 ? kCommandAborted : kCommandDone, code, 0, 0};
        HRESULT ignored = S_OK_;
        command->CommandWriteFeedback(&ignored, &record, kCommandFeedbackSize);
    }
    steps_.Clear();
    if (status_) {
        if (code == 0)
            status_->SetState(kCommandAborted, 0, 0);
        else
            status_->Complete(code, 0);
        status_.Reset();
    }
    finished_ = 1;
}

// ---- handler --------------------------------------------------------------

RecordedSequenceHandler::RecordedSequenceHandler(RtSharedPtr<IPlanarCommandHandler> handler, LogPrefixAdapter& logger)
    : handler_(std::move(handler)), logger_(logger) {
    InitializeSpinLock(streamLock_);
}

RecordedSequenceHandler::~RecordedSequenceHandler() {
    for (SequencePlayer* p : players_) MemDelete(p);
    MemFree(stream_);
    DeleteSpinLock(streamLock_);
}

void RecordedSequenceHandler::Execute(int32_t* result, const McCommandRequest& envelope) {
    const McCommandHeader* data = envelope.command ? envelope.command->GetCommandData() : nullptr;
    const uint32_t type = data ? data->type : 0;
    CommandView view;
    switch (type) {
        case kCmdStartSequenceRecording:
            view = MakeStartSequenceRecordingView(envelope);
            if (!view.Ok()) break;
            logger_.Log(1, "StartSequenceRecording.");
            *result = StartRecording();
            return;
        case kCmdInsertWaitInSequence: {
            view = MakeInsertWaitInSequenceView(envelope);
            if (!view.Ok()) break;
            const double seconds = PayloadAt<double>(data, 0);
            logger_.Log(1, "InsertWaitInSequence: %f seconds.", seconds);
            *result = InsertWait(seconds);
            return;
        }
        case kCmdSaveRecordingSequence: {
            view = MakeSaveRecordingSequenceView(envelope);
            if (!view.Ok()) break;
            const uint64_t id = PayloadAt<uint64_t>(data, 0);
            logger_.Log(1, "SaveRecordingSequence: sequence id %lld.", (long long)id);
            *result = Save(id);
            return;
        }
        case kCmdStopActiveSequence:
            view = MakeStopActiveSequenceView(envelope);
            if (!view.Ok()) break;
            logger_.Log(1, "StopActiveSequence.");
            *result = Stop();
            return;
        case kCmdStartRecordedSequence: {
            view = MakeStartRecordedSequenceView(envelope);
            if (!view.Ok()) break;
            const uint64_t id = PayloadAt<uint64_t>(data, 0);
            const uint64_t rounds = PayloadAt<uint64_t>(data, 8);
            const uint64_t first = PayloadAt<uint64_t>(data, 16);
            const uint64_t last = PayloadAt<uint64_t>(data, 24);
            logger_.Log(1, "StartRecordedSequence: sequence if %lld, final round %lld, initial index %lld, after last index %lld",
                        (long long)id, (long long)rounds, (long long)first, (long long)last);
            *result = StartRecorded(id, rounds, first, last);
            return;
        }
        default:
            if (state_ == kRecording) {
                Record(envelope);
                *result = 0;
                return;
            }
            *result = 0;
            if (handler_) handler_->Execute(result, envelope);
            return;
    }
    *result = view.code;
}

int32_t RecordedSequenceHandler::StartRecording() {
    if (state_ != kIdle) return kHrSequenceNotAllowed;
    state_ = kRecording;
    return 0;
}

int32_t RecordedSequenceHandler::InsertWait(double seconds) {
    // NaN, negative, infinite and too long for the clock alike.
    if (state_ != kRecording || !(seconds >= 0.0) || !(seconds < kLongestWaitSeconds)) return kHrSequenceNotAllowed;
    current_.PushBack(SequenceStep::Wait(seconds));
    uint8_t id[16];
    TypeIdOfCommand(kCmdInsertWaitInSequence, id);
    AppendToByteStream(id, 16, &seconds, 8);
    return 0;
}

int32_t RecordedSequenceHandler::Save(uint64_t id) {
    if (state_ != kRecording) return kHrSequenceNotAllowed;
    // The id indexes the saved sequences: a huge id would size them.
    if (id > kMaxSequenceId) return kHrSequenceOutOfRange;
    if (saved_.Count() < id + 1) saved_.Resize(id + 1);
    saved_[id] = current_;
    current_.Clear();
    return 0;
}

int32_t RecordedSequenceHandler::StartRecorded(uint64_t id, uint64_t rounds, uint64_t first, uint64_t last) {
    // Players replay through the command handler.
    if (!handler_) return kHrSequenceNotAllowed;
    if (id == UINT64_MAX) {
        if (state_ != kRecording || current_.Empty()) return kHrSequenceNotAllowed;
        AddPlayer(current_, rounds, first, last);
        current_.Clear();
        state_ = kPlaying;
        return 0;
    }
    if (state_ == kRecording) return kHrSequenceNotAllowed;
    if (id >= saved_.Count()) return kHrSequenceOutOfRange;
    const SequenceSteps& steps = saved_[id];
    if (steps.Empty()) return kHrSequenceEmpty;
    if (first >= steps.Count() || last >= steps.Count()) return kHrSequenceOutOfRange;
    AddPlayer(steps, rounds, first, last);
    state_ = kPlaying;
    return 0;
}

int32_t RecordedSequenceHandler::Stop() {
    if (state_ != kPlaying) return kHrSequenceNotAllowed;
    StopAll();
    return 0;
}

void RecordedSequenceHandler::StopAll() {
    state_ = kIdle;
    for (SequencePlayer* p : players_) {
        p->Finish(0);
        MemDelete(p);
    }
    players_.Clear();
}

void RecordedSequenceHandler::AddPlayer(const SequenceSteps& steps, uint64_t rounds, uint64_t first, uint64_t last) {
    players_.Reserve(players_.Count() + 1);
    players_.PushBack(MemNew<SequencePlayer>(steps, rounds, first, last, logger_, *handler_));
}

void RecordedSequenceHandler::Record(const McCommandRequest& envelope) {
    const McCommandHeader* data = envelope.command->GetCommandData();
    current_.PushBack(SequenceStep::Command(envelope.command, envelope.tag));
    uint8_t id[16];
    TypeIdOfCommand(data->type, id);
    const uint32_t body = data->size > sizeof(McCommandHeader) ? data->size - uint32_t(sizeof(McCommandHeader)) : 0;
    AppendToByteStream(id, 16, reinterpret_cast<const uint8_t*>(data) + sizeof(McCommandHeader), body);
}

void RecordedSequenceHandler::AppendToByteStream(const void* a, uint32_t na, const void* b, uint32_t nb) {
    const uint64_t add = uint64_t(na) + nb;
    uint8_t* old = nullptr;
    if (streamSize_ + add > streamCapacity_) {
        const uint64_t capacity = ((2 * (streamCapacity_ + add)) + 7) & ~uint64_t(7);
        auto* fresh = static_cast<uint8_t*>(MemAllocOrRaise(capacity));
        RtSpinLockGuard guard(streamLock_);
        if (streamSize_) std::memcpy(fresh, stream_, streamSize_);
        old = stream_;
        stream_ = fresh;
        streamCapacity_ = capacity;
    }
    {
        RtSpinLockGuard guard(streamLock_);
        std::memcpy(stream_ + streamSize_, a, na);
        if (nb) std::memcpy(stream_ + streamSize_ + na, b, nb);
        streamSize_ += add;
    }
    MemFree(old);
}

HRESULT RecordedSequenceHandler::GetParameter(uint32_t id, uint32_t* length, void* buffer) {
    HRESULT code = S_OK_;
    switch (id) {
        case kPidSequenceState: CopyOut(length, buffer, &state_, sizeof state_, &code); return code;
        case kPidPlayerIndices: {
            if (state_ != kPlaying) {
                *length = 0;
                return S_OK_;
            }
            const uint64_t need = players_.Count() * 8;
            if (*length < need) {
                *length = uint32_t(need);
                return kHrWrongSize;
            }
            for (uint64_t i = 0; i < players_.Count(); ++i) {
                const SequencePlayer& p = *players_[i];
                const uint64_t index = p.CurrentIndex() < p.StepCount() ? p.CurrentIndex() : 0;
                std::memcpy(static_cast<uint8_t*>(buffer) + i * 8, &index, 8);
            }
            *length = uint32_t(need);
            return S_OK_;
        }
        case kPidSavedStepCounts: {
            const uint64_t need = saved_.Count() * 8;
            if (*length < need) {
                *length = uint32_t(need);
                return kHrWrongSize;
            }
            for (uint64_t i = 0; i < saved_.Count(); ++i) {
                const uint64_t n = saved_[i].Count();
                std::memcpy(static_cast<uint8_t*>(buffer) + i * 8, &n, 8);
            }
            *length = uint32_t(need);
            return S_OK_;
        }
        case kPidRecordedStream: {
            // Read from the object server's thread while the task may move it.
            RtSpinLockGuard guard(streamLock_);
            CopyOut(length, buffer, stream_, streamSize_, &code);
            return code;
        }
        default: return kHrUnknownParameter;
    }
}

void RecordedSequenceHandler::CyclicPrepare(int64_t time) {
    if (state_ != kPlaying) return;
    for (SequencePlayer* p : players_) p->Step(time);
}
