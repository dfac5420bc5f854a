// The track command executor: routing by type, logging, decoding failures,
// the disable and group-lookup failures reported through the status.
#include "planar/environment/tracks/track_command_executor.h"

#include <cstdarg>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "planar/environment/tracks/tracks_test_support.h"
#include "planar/support/planar_test_support.h"

namespace {
namespace track_executor_test {

using namespace tracks_test;

// Keeps each message as finished text beside its type, so a test can look for it after Execute has
// returned. The formatting has to happen inside Log, because the variable arguments are valid only
// during the call.
class LevelLogger final : public McLogger {
public:
    LevelLogger() : McLogger(nullptr, nullptr) {}
    void Log(uint32_t type, const char* format, ...) override {
        char buffer[512];
        va_list args;
        va_start(args, format);
        FormatToBufferV(buffer, sizeof buffer, format, args);
        va_end(args);
        lines.push_back({type, buffer});
    }
    struct Line {
        uint32_t type;
        std::string text;
    };
    std::vector<Line> lines;
};

// Writes 17, which differs from the -1 that Run starts with and from the 0 of the other successful
// commands. A 17 from Run therefore shows that the handler's own result came back unchanged.
class Geometry final : public ITrackGeometryCommands {
public:
    void ExecuteTrackGeometryCommand(int32_t& result, const McCommandRequest& request) override {
        types.push_back(request.command->GetCommandData()->type);
        result = 17;
    }
    std::vector<uint32_t> types;
};

class TestGroup final : public ITrackGroup {};

// Members are built in the order they are declared. The executor takes log, track and geometry, so
// it has to stay below them. Its lookup lambda captures this, so a Fixture must not be copied or
// moved.
struct Fixture {
    LevelLogger logger;
    LogPrefixAdapter log{logger, "track"};
    RtSharedPtr<FakeTrack> track = MakeTrack();
    Geometry geometry;
    RtSharedPtr<ITrackGroup> group = RtSharedPtr<ITrackGroup>(MakeSharedInPlace<TestGroup>());
    std::vector<uint32_t> lookedUp;
    TrackCommandExecutor executor{log,
                                  [this](uint32_t id, RtSharedPtr<ITrackGroup>& out) -> int32_t {
                                      // The id is recorded before it is checked, so a failed
                                      // lookup leaves a trace too. Only 0x2A finds the group.
                                      lookedUp.push_back(id);
                                      if (id != 0x2A) return int32_t(0x98118F3Au);
                                      out = group;
                                      return 0;
                                  },
                                  Core(track), &geometry};

    int32_t Run(PlanarTestCommand& command, uint32_t tag = 0x5150) {
        // Starting at -1 exposes a command for which Execute writes no result.
        int32_t result = -1;
        executor.Execute(result, McCommandRequest{&command, tag});
        return result;
    }
    // Only the end of a line is compared, since the adapter is built with a prefix, and only lines
    // of type 1 count. The length check must come first: for a text shorter than the tail, the
    // unsigned subtraction would wrap and compare would throw.
    bool Logged(const char* tail) const {
        for (const auto& l : logger.lines) {
            const std::string& t = l.text;
            if (l.type == 1 && t.size() >= std::strlen(tail) && t.compare(t.size() - std::strlen(tail), std::string::npos, tail) == 0)
                return true;
        }
        return false;
    }
};

TEST(TrackCommandExecutor, UnknownTypeAndDecodingFailures) {
    Fixture f;
    PlanarTestCommand unknown(0x1015, 16);
    EXPECT_EQ(f.Run(unknown), int32_t(0x98118143u));
    // The same type is accepted with 16 in the life cycle test, so the 17 alone causes this
    // refusal.
    PlanarTestCommand longEnable(0x1011, 17);
    EXPECT_EQ(f.Run(longEnable), int32_t(0x98118FE3u));
    PlanarTestCommand wrongFeedback(0x100B, 16, 1);
    EXPECT_EQ(f.Run(wrongFeedback), int32_t(0x98110705u));
    // A command refused this early reports through the result alone: nothing is logged and the
    // track is not called.
    EXPECT_TRUE(f.logger.lines.empty());
    EXPECT_TRUE(f.track->calls.empty());
    EXPECT_TRUE(unknown.feedback.empty());
    EXPECT_TRUE(longEnable.feedback.empty());
    EXPECT_TRUE(f.lookedUp.empty());
}

TEST(TrackCommandExecutor, LifeCycleAndGroupCommandsReachTheCore) {
    Fixture f;
    struct Case {
        uint32_t type;
        const char* text;
        const char* call;
    } cases[] = {{0x1011, "Enable.", "enable"},
                 {0x1012, "Disable.", "disable"},
                 {0x1014, "Reset.", "reset"},
                 {0x100C, "RemoveFromGroup.", "leave"}};
    for (const Case& c : cases) {
        PlanarTestCommand command(c.type, 16);
        EXPECT_EQ(f.Run(command), 0);
        EXPECT_TRUE(f.Logged(c.text)) << c.text;
        // Stops the test here if no call arrived, since back() on an empty vector is undefined.
        ASSERT_FALSE(f.track->calls.empty());
        EXPECT_EQ(f.track->calls.back(), c.call);
        ASSERT_TRUE(f.track->lastStatus);
        EXPECT_EQ(f.track->lastStatus->ClassFlag(), kStatusKindCallback);
        // The status refers to the command, which ends here.
        f.track->lastStatus.Reset();
    }
    PlanarTestCommand add(0x100B, 16);
    add.Put<uint32_t>(0, 0x2A);
    EXPECT_EQ(f.Run(add), 0);
    EXPECT_TRUE(f.Logged("AddToGroup: group (0x0000002a)."));
    EXPECT_EQ(f.track->calls.back(), "join");
    EXPECT_EQ(f.track->joinedGroup.Get(), f.group.Get());
    // add is declared after f and so destroyed before it. Without the reset the track would still
    // hold a status that refers to a dead command.
    f.track->lastStatus.Reset();
    // Geometry commands go to the handler, which writes the result.
    for (uint32_t type : {0x1023u, 0x102Bu, 0x1046u}) {
        PlanarTestCommand g(type, 48);
        EXPECT_EQ(f.Run(g), 17);
    }
    EXPECT_EQ(f.geometry.types.size(), 3u);
}

TEST(TrackCommandExecutor, FailedDisableAndUnknownGroupFinishTheStatus) {
    Fixture f;
    f.track->disableCode = int32_t(0x98118188u);
    PlanarTestCommand disable(0x1012, 16);
    // The command was accepted, so Execute gives 0. The track's refusal travels only in the
    // feedback, as the last error.
    EXPECT_EQ(f.Run(disable, 0xBEEF), 0);
    EXPECT_TRUE(f.Logged("Disable."));
    EXPECT_TRUE(f.track->calls.empty());
    // The reads below index with size() - 1, which would wrap on an empty list.
    ASSERT_FALSE(disable.feedback.empty());
    EXPECT_EQ(disable.LastState(), kCommandDone);
    EXPECT_EQ(disable.LastError(), int32_t(0x98118188u));
    EXPECT_EQ(disable.Field<uint64_t>(disable.feedback.size() - 1, 8), 6u);
    EXPECT_EQ(disable.Field<uint32_t>(disable.feedback.size() - 1, 16), 0xBEEFu);

    PlanarTestCommand add(0x100B, 16);
    add.Put<uint32_t>(0, 0x77);
    // Here the result does fail, with the lookup's own code, while the feedback carries a
    // different one, 0x98118148. The new tag, 9, must come back at offset 16 just as 0xBEEF did.
    EXPECT_EQ(f.Run(add, 9), int32_t(0x98118F3Au));
    EXPECT_TRUE(f.Logged("AddToGroup: group (0x00000077)."));
    // One entry in all: the disable before it looked up nothing, and the failed lookup was not
    // repeated.
    ASSERT_EQ(f.lookedUp.size(), 1u);
    EXPECT_EQ(f.lookedUp[0], 0x77u);
    EXPECT_TRUE(f.track->calls.empty());
    EXPECT_EQ(add.LastState(), kCommandDone);
    EXPECT_EQ(add.LastError(), int32_t(0x98118148u));
    EXPECT_EQ(add.Field<uint64_t>(add.feedback.size() - 1, 8), 6u);
    EXPECT_EQ(add.Field<uint32_t>(add.feedback.size() - 1, 16), 9u);
}

TEST(TrackCommandExecutor, CollisionAvoidanceDomainOfATrack) {
    RtSharedPtr<TrackCaDomain> d = MakeTrackCaDomain(true, 1234.5, 42);
    ASSERT_TRUE(d);
    RtSpinLockGuard guard(d->lock);
}

}  // namespace track_executor_test
}  // namespace
