// The group's command readers and unpackers, its record pool and its
// composite statuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "axis/support/requester_command.h"
#include "coordinated/group/commands/group_command_readers.h"
#include "coordinated/group/commands/group_records.h"
#include "coordinated/group/group_requests.h"
#include "runtime/container_test_support.h"
#include "runtime/services/fatal.h"

namespace {

// What one reader answers for a command: 0 with a reference added, or the
// refusal.
using Reader = std::function<HRESULT(IMcCommand*)>;

// The view is still alive while the references are compared, so an engaged view must hold at least
// one of its own. A refusal returns the view's error code.
template <class View>
HRESULT Outcome(const View& v, IMcCommand* command, int refsBefore, const TestRequesterCommand& c) {
    if (!v.Engaged()) return v.Error();
    EXPECT_EQ(v.Command(), command);
    EXPECT_GT(c.refs, refsBefore);
    return S_OK_;
}

// One reader with the command it accepts. exact tells whether a longer record is refused or taken.
struct ReaderRow {
    const char* name;
    uint32_t type, size;
    bool exact;
    uint32_t feedbackKind, updateKind;
    std::function<HRESULT(TestRequesterCommand&)> read;
};

// Wraps an unpacker for the table. The count is taken before the unpacking, and the view dies when
// the lambda returns, so the caller sees the count after its release.
template <class F>
std::function<HRESULT(TestRequesterCommand&)> Via(F unpack) {
    return [unpack](TestRequesterCommand& c) {
        const int before = c.refs;
        const auto v = unpack(McCommandRequest{&c, 0});
        return Outcome(v, &c, before, c);
    };
}

// Command 102 has a lambda of its own because its result wraps the view in a member, beside a
// watcher. The kinds are what the reader demands of the two channels.
std::vector<ReaderRow> Rows() {
    return {
        {"40", 40, 16, true, 1, 0, Via(UnpackRequest40)},
        {"46", 46, 32, true, 1, 0, Via(UnpackRequest46)},
        {"102", 102, 24, true, 1, 1,
         [](TestRequesterCommand& c) {
             const int before = c.refs;
             const GroupStopRequest v = UnpackRequest102(McCommandRequest{&c, 0});
             if (v.request.Engaged()) {
                 EXPECT_GT(c.refs, before);
             }
             return v.request.Engaged() ? S_OK_ : v.request.Error();
         }},
        {"112", 112, 16, true, 1, 0, Via(UnpackRequest112)},
        {"113", 113, 16, true, 1, 0, Via(UnpackRequest113)},
        {"114", 114, 24, true, 1, 0, Via(UnpackRequest114)},
        {"4209", 4209, 16, true, 0, 0, Via(UnpackRequest4209)},
        {"MovePath", 45, 16, false, 1, 0, Via(ReadMovePathRequest)},
        {"TrackConveyorBelt", 100, 96, false, 0x201, 0, Via(ReadTrackConveyorBeltRequest)},
        {"TrackGroup3D", 115, 96, false, 0x201, 0, Via(ReadTrackGroup3DRequest)},
        {"SetCoordinateTransform", 58, 16, true, 1, 0, Via(ReadSetCoordinateTransformRequest)},
        {"Blocker", 107, 24, true, 1, 0, Via(ReadBlockerRequest)},
    };
}

// Each refused command differs from the accepted one in a single property, so each code can be
// traced to one check.
TEST(GroupReaders, EveryReaderChecksTypeSizeAndChannels) {
    for (const ReaderRow& r : Rows()) {
        const auto make = [&](uint32_t type, uint32_t size, uint32_t fb, uint32_t upd) {
            return std::make_unique<TestRequesterCommand>(type, size, fb, 8, upd, 8);
        };
        auto ok = make(r.type, r.size, r.feedbackKind, r.updateKind);
        EXPECT_EQ(r.read(*ok), S_OK_) << r.name;
        EXPECT_EQ(ok->refs, 1) << r.name;  // the view gave its references back
        auto longer = make(r.type, r.size + 8, r.feedbackKind, r.updateKind);
        EXPECT_EQ(r.read(*longer), r.exact ? Hr(0x98118FE3u) : S_OK_) << r.name;
        // One byte less than the record is too short, also for the readers that take longer ones.
        auto shorter = make(r.type, r.size - 1, r.feedbackKind, r.updateKind);
        EXPECT_EQ(r.read(*shorter), Hr(0x98118FE3u)) << r.name;
        // The next number can be a real command: 112 + 1 is 113, with the same size and channels,
        // so the type is all that tells them apart.
        auto type = make(r.type + 1, r.size, r.feedbackKind, r.updateKind);
        EXPECT_EQ(r.read(*type), Hr(0x98118F34u)) << r.name;
        // Flipping the lowest bit gives a different kind for each row: 0 becomes 1, 1 becomes 0,
        // 0x201 becomes 0x200.
        auto channel1 = make(r.type, r.size, r.feedbackKind ^ 1, r.updateKind);
        EXPECT_EQ(r.read(*channel1), Hr(0x98110705u)) << r.name;
        auto channel2 = make(r.type, r.size, r.feedbackKind, r.updateKind ^ 1);
        EXPECT_EQ(r.read(*channel2), Hr(0x98110705u)) << r.name;
        for (auto* c : {longer.get(), shorter.get(), type.get(), channel1.get(), channel2.get()})
            EXPECT_EQ(c->refs, 1) << r.name;
    }
}

// A command whose record is exactly its declared size, so that a read past
// it is a heap overflow.
class ExactRecord final : public IMcCommand {
public:
    // The bytes are copied into an array of just that length, with no spare room a faulty read
    // could land in.
    ExactRecord(const std::vector<uint8_t>& bytes, uint32_t fb, uint32_t upd)
        : data_(new uint8_t[bytes.size()]), feedbackKind_(fb), updateKind_(upd) {
        std::copy(bytes.begin(), bytes.end(), data_.get());
    }
    // The counts are constants: the object lives on the test's stack and is not deleted through
    // its references.
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    McCommandHeader* GetCommandData() override { return reinterpret_cast<McCommandHeader*>(data_.get()); }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t*) override { *code = S_OK_; }
    uint32_t GetFeedbackKind() override { return feedbackKind_; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = S_OK_; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    uint32_t GetUpdateKind() override { return updateKind_; }
    void ReadUpdate(HRESULT* code, bool* changed, void*, uint32_t) override { *code = S_OK_, *changed = false; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = E_FAIL_; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    uint32_t feedbackKind_, updateKind_;
};

// The seed is fixed, so a failing record comes again in the next run.
TEST(GroupReaders, RandomRecordsAreNeverReadPastTheirEnd) {
    std::mt19937 rng(97);
    const uint32_t types[] = {40, 45, 46, 58, 100, 102, 107, 112, 113, 114, 115, 4209, 41, 7};
    for (int n = 0; n < 4000; ++n) {
        // 8 to 127 bytes. Eight is the least, because the header is copied over the start of the
        // record.
        const uint32_t size = 8 + rng() % 120;
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes) b = uint8_t(rng());
        // About one record in four gets a size drawn on its own; unless it happens to match, the
        // next line skips it. The 14 is the length of types and has to change with it.
        const McCommandHeader header{types[rng() % 14], rng() % 4 ? size : uint32_t(rng() % 200)};
        if (header.size != size) continue;  // a record always states its own size
        std::memcpy(bytes.data(), &header, sizeof header);
        const uint32_t kinds[] = {0, 1, 0x201, 2};
        // Type, size and both channel kinds are drawn independently, so many records are refused
        // and the engaged ones are those where all of them fit.
        ExactRecord c(bytes, kinds[rng() % 4], rng() % 3);
        const McCommandRequest r{&c, 0};
        // Each engaged view's payload is read in full.
        if (auto v = UnpackRequest46(r); v.Engaged()) (void)v.Payload().jerk;
        if (auto v = UnpackRequest102(r); v.request.Engaged()) (void)v.request.Payload().jerk;
        if (auto v = UnpackRequest114(r); v.Engaged()) (void)v.Payload().axisOid;
        if (auto v = UnpackRequest112(r); v.Engaged()) (void)v.Payload().value;
        if (auto v = UnpackRequest40(r); v.Engaged()) (void)v.Payload();
        if (auto v = UnpackRequest113(r); v.Engaged()) (void)v.Payload();
        for (const auto& read : {ReadMovePathRequest, ReadBlockerRequest, ReadTrackGroup3DRequest,
                                 ReadTrackConveyorBeltRequest, ReadSetCoordinateTransformRequest}) {
            const GroupCommandRead v = read(r);
            if (!v.Engaged()) continue;
            uint32_t sum = 0;
            // Adding up touches each payload byte the view claims to have, so a size that is too
            // large leaves the array.
            for (uint32_t i = 0; i < v.PayloadSize(); ++i) sum += v.Payload()[i];
            (void)sum;
            // The payload is what follows the 8 bytes of the header.
            EXPECT_EQ(v.PayloadSize() + 8, size);
        }
    }
}

// A non-zero low byte means the requester still holds the stop, and zero ends it. Before the first
// write there is no release, and after the end a new hold does not revive the watcher.
TEST(GroupReaders, TheStopWatcherEndsWhenTheRequesterReleases) {
    TestRequesterCommand stop(102, 24, 1, 8, 1, 8);
    GroupStopRequest v = UnpackRequest102(McCommandRequest{&stop, 0});
    ASSERT_TRUE(v.request.Engaged());
    EXPECT_FALSE(v.watcher.Ended());  // nothing written yet
    const uint8_t held[8] = {1};
    stop.WriteUpdate(held, 8);
    EXPECT_FALSE(v.watcher.Ended());
    // The second byte is set on purpose: a watcher that tested the whole value would take it for a
    // hold.
    const uint8_t released[8] = {0, 1};  // only the low byte counts
    stop.WriteUpdate(released, 8);
    EXPECT_TRUE(v.watcher.Ended());
    stop.WriteUpdate(held, 8);
    EXPECT_TRUE(v.watcher.Ended());
}

TEST(GroupRecordPool, TheThirtyFirstRecordComesFromTheHeapAndGoesBack) {
    auto pool = std::make_unique<GroupRecordPool>();
    // Read after the pool exists, so the pool's own block is not part of the difference. The
    // checks also rely on the growth of the std::vector below not being counted.
    const int64_t live = container_test::LiveBlocks();
    std::vector<RtSharedPtr<CommandHandleStatus>> records;
    for (int i = 0; i < 30; ++i) records.push_back(MakeCommandHandle(pool.get(), FeedbackWriter()));
    // All 30 places are in use, without a single new live block.
    EXPECT_EQ(pool->FreeCount(), 0u);
    EXPECT_EQ(container_test::LiveBlocks(), live);
    for (const auto& r : records) EXPECT_TRUE(pool->Contains(r.Get()));
    records.push_back(MakeCommandHandle(pool.get(), FeedbackWriter()));
    // With the pool exhausted the next record is still created, but outside it.
    EXPECT_FALSE(pool->Contains(records.back().Get()));
    EXPECT_EQ(container_test::LiveBlocks(), live + 1);
    // The heap record goes back to the heap: the live count falls while the pool's free count
    // stays 0.
    records.back().Reset();
    EXPECT_EQ(container_test::LiveBlocks(), live);
    EXPECT_EQ(pool->FreeCount(), 0u);
    records.clear();
    EXPECT_EQ(pool->FreeCount(), 30u);

    void* block = pool->Take();
    // An address inside a block is not a block's start and is refused as foreign. The refusal
    // leaves the block taken, so giving it back properly still works.
    EXPECT_EQ(container_test::RaisedCode([&] { pool->Give(static_cast<char*>(block) + 16); }),
              FatalErrorCode(kFatalForeignBlock));
    pool->Give(block);
    // The second return of the same block has its own code, apart from the foreign one.
    EXPECT_EQ(container_test::RaisedCode([&] { pool->Give(block); }), FatalErrorCode(kFatalBlockNotInUse));
    EXPECT_EQ(FatalErrorCode(kFatalForeignBlock), 0xE881000Du);
    EXPECT_EQ(FatalErrorCode(kFatalBlockNotInUse), 0xE881000Eu);
}

TEST(GroupRecordPool, ACommandHandleWritesItsProgress) {
    GroupRecordPool pool;
    TestRequesterCommand move(45, 16, 1, 8);
    {
        // The inner scope ends the handle before the checks, so the reference its writer holds on
        // the command is back by then.
        RtSharedPtr<CommandHandleStatus> handle = MakeCommandHandle(&pool, FeedbackWriter(&move, 0, 8));
        handle->SetState(kCommandActive, 0, 0);
        // An error is not a state of its own: the record becomes Done and carries the code. The
        // later Complete neither adds a third feedback nor clears the error.
        handle->Complete(int32_t(0x98118140u), 0);
        handle->Complete(0, 0);  // Done is final
    }
    ASSERT_EQ(move.feedback.size(), 2u);
    EXPECT_EQ(move.StateOf(1), kCommandDone);
    EXPECT_EQ(move.ErrorOf(1), int32_t(0x98118140u));
    EXPECT_EQ(move.refs, 1);
}

// The fold a combined state follows, written out independently.
int32_t ExpectedCombined(int32_t s0, int32_t s1) {
    if (s0 == s1) return s0;
    if (s0 == -1 || s1 == -1) return -1;
    if (s0 == 4 || s1 == 4) return 4;
    if (s0 == 2 || s1 == 2 || s0 == 3 || s1 == 3) return 2;
    if (s0 == 1 || s1 == 1) return 1;
    return s0;
}

// All 36 pairs of states from -1 to 4, each with a new parent and status, so that no final state
// carries over to the next pair.
TEST(DualCommandStatus, CombinesEveryPairOfChildStates) {
    for (int32_t s0 = -1; s0 <= 4; ++s0) {
        for (int32_t s1 = -1; s1 <= 4; ++s1) {
            auto parent = MakeShared<BasicCommandStatus>();
            DualCommandStatus dual(StatusRef{RtSharedPtr<CommandStatus>(parent), 0});
            // Written straight into the slots, past SetState, so the fold has to be started by the
            // explicit Combine.
            dual.GetStatusSlot(0)->state = s0;
            dual.GetStatusSlot(1)->state = s1;
            dual.Combine();
            const int32_t expected = ExpectedCombined(s0, s1);
            EXPECT_EQ(dual.PrimaryState(), expected) << s0 << " " << s1;
            // The parent follows a change (Init is no change).
            EXPECT_EQ(parent->PrimaryState(), expected == 0 ? 0 : expected) << s0 << " " << s1;
        }
    }
    // Through the slots: Done and Active is Active, both Done is Done, an
    // error completes at once.
    auto parent = MakeShared<BasicCommandStatus>();
    DualCommandStatus dual(StatusRef{RtSharedPtr<CommandStatus>(parent), 0});
    int fired = 0;
    // Counts how often the listener runs: once for the whole sequence, although two slots
    // complete.
    AddListener(dual, RtCallable<void()>([&] { ++fired; }));
    dual.SetState(kCommandActive, 0, 1);
    dual.Complete(0, 0);
    EXPECT_EQ(dual.PrimaryState(), kCommandActive);
    dual.Complete(0, 1);
    EXPECT_EQ(dual.PrimaryState(), kCommandDone);
    EXPECT_EQ(parent->PrimaryState(), kCommandDone);
    EXPECT_EQ(fired, 1);
    // An empty reference means no parent; the status works the same without one.
    DualCommandStatus failing(StatusRef{});
    // Slot 1 is untouched, yet the error in slot 0 completes the whole.
    failing.Complete(int32_t(0x98118140u), 0);
    EXPECT_EQ(failing.PrimaryState(), kCommandDone);
    EXPECT_EQ(failing.PrimaryErrorId(), int32_t(0x98118140u));
    DualCommandStatus aborted(StatusRef{});
    aborted.SetState(kCommandAborted, 0, 1);
    EXPECT_EQ(aborted.PrimaryState(), kCommandAborted);
    aborted.Complete(0, 0);  // Aborted stays
    EXPECT_EQ(aborted.PrimaryState(), kCommandAborted);
}

TEST(ForwardingCommandStatus, PassesEveryChangeToItsParentSlot) {
    auto parent = MakeShared<MultiCommandStatus>(2);
    // Bound to slot 1, so the child's own slot 0 has to arrive at another index in the parent.
    ForwardingCommandStatus child(StatusRef{RtSharedPtr<CommandStatus>(parent), 1});
    child.SetState(kCommandActive, 0, 0);
    EXPECT_EQ(parent->GetStatusRecord(1)->state, kCommandActive);
    child.Complete(int32_t(0x98118148u), 0);
    EXPECT_EQ(child.PrimaryState(), kCommandDone);
    EXPECT_EQ(parent->GetStatusRecord(1)->errorId, int32_t(0x98118148u));
    // The parent's slot 0 has had no change at all, so a completion without an error would not
    // have been enough here.
    EXPECT_EQ(parent->PrimaryState(), kCommandDone);  // an error completes the parent

    ForwardingCommandStatus aborted(StatusRef{});
    aborted.SetState(kCommandAborted, 0, 0);
    EXPECT_EQ(aborted.PrimaryState(), kCommandAborted);
    // Aborted is not final for SetState: Invalid still replaces it.
    aborted.SetState(kCommandInvalid, 0, 0);
    EXPECT_EQ(aborted.PrimaryState(), kCommandInvalid);
}

}  // namespace
