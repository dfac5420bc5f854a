// Request texts in, answer texts out: the built-in kinds, batches, command
// submission and the cyclic answering, over a fake server and target.
#include "json/json_request_core.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json_handler_fixture.h"
#include "runtime/platform_fakes.h"
#include "ortelia/ortelia.h"
#include "runtime/services/memory.h"

namespace {

// Drives a JsonRequestCore with request texts and compares the answer texts, with fakes for the
// object server, the command target and the receiver of the answers. Requests such as a ping are
// answered inside the Send call. A command is handed to the target and stays pending until the
// test completes it; then one ProcessJsonCycle writes the answer and the next one sends it. The
// tests therefore step the cycle by hand and count answers between the steps. Reference counts are
// checked as well, since callbacks, objects and commands are all shared through them. The last two
// tests use the mailbox and the command object directly, without a core.
class Sink final : public FakeObject<IPexAnswerTarget> {
public:
    std::vector<std::string> answers;
    std::vector<HRESULT> results;
    HRESULT PexReadWriteRes(const PexRequestHeader* header, HRESULT result, uint32_t length, const void* data) override {
        // 77 is the id Send puts into the callback's header, so an answer has to come back with
        // the header of its own request.
        EXPECT_EQ(header->invokeId, 77u);
        results.push_back(result);
        // Built from pointer and length, so the data needs no terminating zero.
        answers.emplace_back(static_cast<const char*>(data), length);
        return S_OK_;
    }
};

// Takes every command and keeps a reference until the test completes it.
class Target final : public FakeObject<IMcCommandTarget> {
public:
    std::vector<IMcCommand*> commands;
    HRESULT submitResult = S_OK_;
    // Gives back the references taken in SubmitCommand, one for each command kept.
    ~Target() {
        for (IMcCommand* c : commands) c->Release();
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        *code = submitResult;
        // A refused command is neither kept nor referenced, so the destructor has nothing to
        // release for it.
        if (Failed(submitResult)) return;
        command->AddRef();
        commands.push_back(command);
    }
    uint32_t GetCommandQueue(uint32_t) override { return 0; }
    void ExecuteCommandMet(int32_t*, const McCommandRequest&, int64_t) override {}
    void ExecuteCommandMpt(int32_t*, const McCommandRequest&, int64_t) override {}
};

// Builds "Test.Move" as an 8-byte payload with feedback kind 0x106 and a
// one-byte channel; "Test.Fail" fails with 0x98118001.
class TestHandler final : public IJsonRequestHandler {
public:
    bool MatchRequestName(const char* n, size_t l) override { return JsonNameEquals(n, l, "Test.get"); }
    // The type BuildCommand puts into the payload. The history finds the handler for a command's
    // description by it.
    bool IsKnownCommandType(const McCommandHeader* d) override { return d->type == 0x7E57; }
    bool MatchCommandName(const char* n, size_t l) override {
        return JsonNameEquals(n, l, "Test.Move") || JsonNameEquals(n, l, "Test.Fail");
    }
    // The core has already opened the body object, so only members are added here. The returned 3
    // is not negative and therefore arrives as a success with "error":3.
    HRESULT HandleRequest(JsonWriter& w, const JsonRequest& r, IObjectServer*) override {
        w.Key("seen");
        w.Uint(r.objectId);
        return 3;
    }
    JsonCommandRequest BuildCommand(const char* n, size_t l, const JsonValue&, uint32_t oid) override {
        JsonCommandRequest r;
        r.objectId = oid;
        // Returns without a payload; the code in result becomes the error of the answer.
        if (JsonNameEquals(n, l, "Test.Fail")) {
            r.result = Hr(0x98118001u);
            return r;
        }
        r.valid = true;
        // The payload is nothing but its header: the type and its own size of 8 bytes. The tests
        // never free it after handing it over.
        r.payload = static_cast<McCommandHeader*>(MemAlloc(sizeof(McCommandHeader)));
        *r.payload = {0x7E57, 8};
        r.feedbackKind = 0x106;
        // The feedback record holds a 4-byte state, a 4-byte result code and an in-position byte,
        // filled up to 12. Writes of another size are refused.
        r.feedbackSize = 12;
        r.channelKind = 1;
        r.channelSize = 1;
        return r;
    }
    void WriteCommandDescription(JsonWriter& w, const McCommandHeader*) override {
        w.Key("commandType");
        w.String("Test.Move");
    }
};

// 16842768 in decimal, as it appears in the JSON texts.
constexpr uint32_t kAxis = 0x01010010;

class JsonRequestsTest : public ::testing::Test {
protected:
    // The axis serves only the command target at first; tests that need a served object or a
    // history add it themselves.
    JsonRequestsTest() {
        server.Serve(kAxis, kIidMcCommandTarget, &target);
        core.SetHandler(0, MemNew<TestHandler>());
    }
    HRESULT Send(const std::string& text) {
        JsonAnswerCallback cb;
        cb.sink = &sink;
        cb.header = {kOidJsonAppProbe, 77, 0, 9};
        // The reference that goes with the callback. The core gives it back after the answer, or
        // when it refuses the text, which is why tests expect sink.refs to be 1 again.
        sink.AddRef();
        // The result tells only whether the text was taken as JSON. A request that fails still
        // returns S_OK here and carries its error in the answer.
        return core.HandleJsonRequestText(text.data(), text.size(), cb);
    }
    std::string Last() { return sink.answers.empty() ? "" : sink.answers.back(); }
    static std::string Move(uint32_t oid = kAxis) {
        return R"({"requestType":"mcCommand","cmd":"Test.Move","objectId":)" + std::to_string(oid) + R"(,"data":{}})";
    }
    static constexpr uint32_t kOidJsonAppProbe = 0x05030000;

    FakeObjectServer server;
    IObjectServer* serverField = &server;
    Target target;
    Sink sink;
    // Declared last and so destroyed first, while the server, target and sink it works with still
    // exist.
    JsonRequestCore core{&serverField};
};

// Negative numbers in the answers are HRESULTs read as signed: -1743683256 is 0x98118148, and
// Test.Fail's 0x98118001 shows up as -1743683583. Where "Test.get" has no "data" it is refused as
// a bad request; with "data":0 it gets as far as the object lookup, which fails because the axis
// serves no such object here.
TEST_F(JsonRequestsTest, ImmediateAnswers) {
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {R"({"requestType":"PING"})", R"({"body":{"ping":true},"header":{"success":true,"error":0}})"},
        {"[]", "[]"},
        {R"([{"requestType":"ping"},{"requestType":"nothing"}])",
         R"([{"body":{"ping":true},"header":{"success":true,"error":0}},{"header":{"success":false,"error":-1743683256}}])"},
        {R"({"requestType":"mcCommand","cmd":"X","objectId":1000,"data":{}})",
         R"({"header":{"success":false,"error":-1743683256,"objectId":1000},"body":{"description":"App/Driver version mismatch detected. Please check package versions."}})"},
        {R"({"requestType":"mcCommand","cmd":"X","data":{}})",
         R"({"header":{"success":false,"error":-1743683259},"body":{"description":"App/Driver version mismatch detected. Please check package versions."}})"},
        {R"({"requestType":"mcCommand","cmd":"Test.Fail","objectId":1048576,"data":{}})",
         R"({"header":{"success":false,"error":-1743683583,"objectId":1048576},"body":{"description":"App/Driver version mismatch detected. Please check package versions."}})"},
        // Elements that are no request keep their place.
        {R"([1,{"objectId":5},{"requestType":7}])",
         R"([{"header":{"success":false,"error":-1743714554}},{"header":{"success":false,"error":-1743683256,"objectId":5}},{"header":{"success":false,"error":-1743683256}}])"},
        // "objectId" is found without case, only over its whole length.
        {R"({"requestType":"ping","OBJECTID":9,"objectIdX":4})", R"({"body":{"ping":true},"header":{"success":true,"error":0,"objectId":9}})"},
        {R"({"requestType":"ping","objectId":5.5})", R"({"body":{"ping":true},"header":{"success":true,"error":0}})"},
        {R"({"requestType":"mcFeedback","objectId":1000,"invokeId":1})", R"({"header":{"success":false,"error":-1743683259,"objectId":1000}})"},
        {R"({"requestType":"mcFeedback","objectId":16842768})", R"({"header":{"success":false,"error":-1743683256,"objectId":16842768}})"},
        {R"({"requestType":"mcFeedback","objectId":16842768,"invokeId":4})",
         R"({"header":{"success":false,"error":-1743683256,"objectId":16842768,"invokeId":4}})"},
        {R"({"requestType":"mcContinuousUpdate","objectId":16842768,"invokeId":4})",
         R"({"body":{},"header":{"success":false,"error":-1743683256,"objectId":16842768,"invokeId":4}})"},
        // A failing lookup of the history is the answer's code.
        {R"({"requestType":"mcCommandHistory","objectId":16842768})", R"({"header":{"success":false,"error":-1743714532,"objectId":16842768}})"},
        {R"({"requestType":"Test.get","objectId":16842768})",
         R"({"body":{"description":"App/Driver version mismatch detected. Please check package versions."},"header":{"success":false,"error":-1743683256,"objectId":16842768}})"},
        {R"({"requestType":"test.GET","id":"q","objectId":16842768,"data":0})",
         R"({"body":{"id":"q"},"header":{"success":false,"error":-1743714531,"objectId":16842768}})"},
    };
    for (const auto& c : cases) {
        const size_t before = sink.answers.size();
        ASSERT_EQ(Send(c.request), S_OK_) << c.request;
        // Exactly one answer for each text, a batch included, and it is there before Send returns.
        ASSERT_EQ(sink.answers.size(), before + 1) << c.request;
        EXPECT_EQ(Last(), c.answer) << c.request;
        // The transport result stays S_OK even where the request failed; the failure is told only
        // in the header text.
        EXPECT_EQ(sink.results.back(), S_OK_);
    }
    EXPECT_EQ(sink.refs, 1);
    EXPECT_EQ(core.DeferredCount(), 0u);
}

TEST_F(JsonRequestsTest, HandlerRequestReachesTheObject) {
    FakeComponent axis;
    server.Serve(kAxis, kIidServedObject, &axis);
    ASSERT_EQ(Send(R"({"requestType":"Test.get","id":"q","objectId":16842768,"data":{}})"), S_OK_);
    EXPECT_EQ(Last(), R"({"body":{"id":"q","seen":16842768},"header":{"success":true,"error":3,"objectId":16842768}})");
    // The reference taken by the lookup has been given back after the request.
    EXPECT_EQ(axis.refs, 1);
}

TEST_F(JsonRequestsTest, RefusedTextsGetNoAnswer) {
    // The last text nests 33 arrays, one more than the parser allows.
    for (const std::string& text : {std::string("abc"), std::string(""), std::string(33, '[') + std::string(33, ']')})
        EXPECT_EQ(Send(text), kHrJsonNotJson);
    EXPECT_TRUE(sink.answers.empty());
    // The callback's reference is released although no answer was sent.
    EXPECT_EQ(sink.refs, 1);
}

// The final result decides the header: 1 is a success and is passed on, -5 is a failure and is
// passed on, and the positive 0x4123 is reported as the failure 0x98114123, which is -1743699677.
TEST_F(JsonRequestsTest, CommandsAreAnsweredFromTheCycle) {
    const struct {
        int32_t result;
        const char* header;
    } cases[] = {
        {1, R"("success":true,"error":1)"},
        {0x4123, R"("success":false,"error":-1743699677)"},
        {-5, R"("success":false,"error":-5)"},
    };
    // Follows the invoke ids, which start at 1 in a new core, and so also counts the answers
    // expected so far.
    uint32_t invoke = 0;
    for (const auto& c : cases) {
        ++invoke;
        ASSERT_EQ(Send(Move()), S_OK_);
        EXPECT_TRUE(sink.answers.empty() || sink.answers.size() == invoke - 1);
        // A cycle over an unfinished command must send nothing.
        core.ProcessJsonCycle();
        EXPECT_EQ(sink.answers.size(), invoke - 1) << "still pending";
        target.commands.back()->CommandComplete(c.result);
        core.ProcessJsonCycle();  // writes the answer
        EXPECT_EQ(sink.answers.size(), invoke - 1);
        core.ProcessJsonCycle();  // sends it
        ASSERT_EQ(sink.answers.size(), invoke);
        EXPECT_EQ(Last(), std::string(R"({"header":{)") + c.header + R"(,"objectId":16842768,"invokeId":)" +
                              std::to_string(invoke) + R"(},"body":{}})");
    }
    EXPECT_EQ(core.PendingCount(), 0u);
}

// Invoke ids count over every object, not per target.
TEST_F(JsonRequestsTest, InvokeIdsCountOverEveryObject) {
    Target second;
    server.Serve(0x01010020, kIidMcCommandTarget, &second);
    ASSERT_EQ(Send(Move()), S_OK_);
    ASSERT_EQ(Send(Move(0x01010020)), S_OK_);
    ASSERT_EQ(target.commands.size(), 1u);
    ASSERT_EQ(second.commands.size(), 1u);
    target.commands[0]->CommandComplete(0);
    second.commands[0]->CommandComplete(0);
    // One cycle writes the answers of both commands and the next sends both, in the order of their
    // invoke ids.
    core.ProcessJsonCycle();
    core.ProcessJsonCycle();
    ASSERT_EQ(sink.answers.size(), 2u);
    EXPECT_EQ(sink.answers[0], R"({"header":{"success":true,"error":0,"objectId":16842768,"invokeId":1},"body":{}})");
    EXPECT_EQ(sink.answers[1], R"({"header":{"success":true,"error":0,"objectId":16842784,"invokeId":2},"body":{}})");
}

// A batch gives one answer, held back until its last command is finished. Inside it the ping comes
// first although it stood second in the request; the commands follow in their own order.
TEST_F(JsonRequestsTest, BatchWaitsForItsCommandsInOrder) {
    ASSERT_EQ(Send("[" + Move() + R"(,{"requestType":"ping"},)" + Move() + "]"), S_OK_);
    ASSERT_EQ(target.commands.size(), 2u);
    target.commands[0]->CommandComplete(0);
    // Two cycles would be enough to answer a single command, so the silence after them shows that
    // the batch waits for the second one.
    core.ProcessJsonCycle();
    core.ProcessJsonCycle();
    EXPECT_TRUE(sink.answers.empty());
    target.commands[1]->CommandComplete(0);
    core.ProcessJsonCycle();
    EXPECT_TRUE(sink.answers.empty());
    core.ProcessJsonCycle();
    ASSERT_EQ(sink.answers.size(), 1u);
    EXPECT_EQ(Last(), R"([{"body":{"ping":true},"header":{"success":true,"error":0}},)"
                      R"({"header":{"success":true,"error":0,"objectId":16842768,"invokeId":1},"body":{}},)"
                      R"({"header":{"success":true,"error":0,"objectId":16842768,"invokeId":2},"body":{}}])");
}

TEST_F(JsonRequestsTest, FeedbackChannelAndTheLastFive) {
    // The counter is set just before its end, so six commands cross the overflow.
    core.SetSequence(0xFFFFFFFEu);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Send(Move()), S_OK_);
    // Invoke ids 0xFFFFFFFF, then 1..5: 0 is never given.
    auto feedback = [&](uint32_t id) {
        Send(R"({"requestType":"mcFeedback","objectId":16842768,"invokeId":)" + std::to_string(id) + "}");
        return Last();
    };
    // Only the last five commands can still be asked about, so the sixth has pushed out the
    // oldest, commands[0]. From here on commands[i] has invoke id i.
    EXPECT_EQ(feedback(0xFFFFFFFFu), R"({"header":{"success":false,"error":-1743683256,"objectId":16842768,"invokeId":4294967295}})");
    // No record has been written yet, so the state is "Init"; "inPosition" is missing as long as
    // the command is unfinished.
    EXPECT_EQ(feedback(1), R"({"body":{"state":"Init","errorId":0},"header":{"success":true,"error":0,"objectId":16842768,"invokeId":1}})");
    target.commands[1]->CommandComplete(0);
    // Little-endian: state 3 is "Done", the next four bytes are 0x98118143 and give the error id
    // 33091, and the 1 is the in-position byte. The remaining three bytes are zero.
    const unsigned char record[12] = {3, 0, 0, 0, 0x43, 0x81, 0x11, 0x98, 1};
    HRESULT hr = 0;
    // 8 bytes instead of 12: refused with kHrJsonWrongSize. The full record is taken even though
    // the command is already complete.
    target.commands[1]->CommandWriteFeedback(&hr, record, 8);
    EXPECT_EQ(hr, kHrJsonWrongSize);
    target.commands[1]->CommandWriteFeedback(&hr, record, 12);
    EXPECT_EQ(feedback(1), R"({"body":{"state":"Done","errorId":33091,"inPosition":true},"header":{"success":true,"error":0,"objectId":16842768,"invokeId":1}})");

    // The update arrives at the command as the byte 1 in its channel.
    Send(R"({"requestType":"mcContinuousUpdate","objectId":16842768,"invokeId":2})");
    EXPECT_EQ(Last(), R"({"body":{},"header":{"success":true,"error":0,"objectId":16842768,"invokeId":2}})");
    bool changed = false;
    uint8_t value = 0;
    target.commands[2]->ReadUpdate(&hr, &changed, &value, 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 1);
    // A value is reported as changed only once; reading again without a new write finds nothing
    // new.
    target.commands[2]->ReadUpdate(&hr, &changed, &value, 1);
    EXPECT_FALSE(changed);
    // The channel of this command is one byte wide, so eight bytes are refused.
    EXPECT_EQ(core.WriteJsonCommandChannel(kAxis, 2, "12345678", 8), kHrJsonWrongSize);
    for (IMcCommand* c : target.commands) c->CommandComplete(0);
    for (int i = 0; i < 3; ++i) core.ProcessJsonCycle();
    // Four immediate answers, from three feedback requests and one update, and one for each of the
    // six commands.
    EXPECT_EQ(sink.answers.size(), 4u + 6u);
}

TEST_F(JsonRequestsTest, HistoryDescribesEveryRequestersCommands) {
    History history;
    server.Serve(kAxis, kIidMcCommandHistory, &history);
    const std::string ask = R"({"requestType":"mcCommandHistory","objectId":16842768})";
    ASSERT_EQ(Send(ask), S_OK_);
    // An empty history gives the count alone, without a "commands" member.
    EXPECT_EQ(Last(), R"({"body":{"commandCount":0},"header":{"success":true,"error":0,"objectId":16842768}})");
    for (int i = 0; i < 2; ++i) Send(Move());
    // A command of another requester, of a type no handler knows.
    auto* payload = static_cast<McCommandHeader*>(MemAlloc(sizeof(McCommandHeader)));
    *payload = {0x1234, 8};
    // Neither the type 0x1234 nor the feedback kind 0x999 is known, so the entry reads "Unknown"
    // for the command and "Invalid" for the feedback. It is listed all the same.
    CJsonCommand* other = CJsonCommand::Create(payload, 0x999, 0, 0, 0);
    // The test's own reference, which keeps the command alive until the Release below.
    other->AddRef();
    other->CommandComplete(0);
    // Completing the older move makes its entry show "inPosition", while the unfinished one has
    // only state and error id. Both stay "Init", as no feedback was written.
    target.commands[0]->CommandComplete(0);
    history.commands = {target.commands[0], target.commands[1], other};
    ASSERT_EQ(Send(ask), S_OK_);
    // Newest first: the foreign command at 0, then the second move at 1000 and the first at 2000.
    EXPECT_EQ(Last(), R"({"body":{"commandCount":3,"commands":[)"
                      R"({"initialProcessingTime":0,"parameters":{"commandType":"Unknown"},"feedback":{"state":"Invalid","errorId":33091}},)"
                      R"({"initialProcessingTime":1000,"parameters":{"commandType":"Test.Move"},"feedback":{"state":"Init","errorId":0}},)"
                      R"({"initialProcessingTime":2000,"parameters":{"commandType":"Test.Move"},"feedback":{"state":"Init","errorId":0,"inPosition":false}}]},)"
                      R"("header":{"success":true,"error":0,"objectId":16842768}})");
    // Reaching 0 shows that the references the history handed out were all given back. This must
    // come after the last history request, because the list holds bare pointers.
    EXPECT_EQ(other->Release(), 0u);
    target.commands[1]->CommandComplete(0);
    for (int i = 0; i < 2; ++i) core.ProcessJsonCycle();
}

// A command that never reaches a target is answered at once, without an invoke id and without
// waiting for a cycle. The error is the target's own code in the first case and that of the failed
// lookup in the second.
TEST_F(JsonRequestsTest, FailedSubmissionsAnswerAtOnce) {
    target.submitResult = Hr(0x98110777u);
    ASSERT_EQ(Send(Move()), S_OK_);
    EXPECT_EQ(Last(), R"({"header":{"success":false,"error":-1743714441,"objectId":16842768},"body":{}})");
    ASSERT_EQ(Send(Move(0x01010020)), S_OK_);
    EXPECT_EQ(Last(), R"({"header":{"success":false,"error":-1743714532,"objectId":16842784},"body":{}})");
    EXPECT_EQ(core.PendingCount(), 0u);
}

TEST_F(JsonRequestsTest, PendingCommandsAreBounded) {
    std::string batch = "[";
    // 1000 elements stay below the 1024 that an array may have, so the batch itself is not
    // refused.
    for (int i = 0; i < 1000; ++i) batch += (i ? "," : "") + Move();
    batch += "]";
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Send(batch), S_OK_);
    EXPECT_EQ(core.PendingCount(), 4000u);
    std::string more = "[";
    for (int i = 0; i < 100; ++i) more += (i ? "," : "") + Move();
    more += "]";
    ASSERT_EQ(Send(more), S_OK_);
    // 4000 commands are pending and 100 more are asked for; those that fit under kJsonMaxPending
    // are taken and the rest are refused one by one.
    EXPECT_EQ(core.PendingCount(), kJsonMaxPending);
    for (IMcCommand* c : target.commands) c->CommandComplete(0);
    core.ProcessJsonCycle();
    core.ProcessJsonCycle();
    ASSERT_EQ(sink.answers.size(), 5u);
    // -1743683260 is the code of the refused commands. It stands among the others in the last
    // batch's answer, which had to wait for the commands that were accepted.
    EXPECT_NE(sink.answers.back().find(R"("error":-1743683260)"), std::string::npos);
}

// The cycle runs on the JSON task every tick: with commands pending and none
// finishing it only walks them and may not allocate.
TEST_F(JsonRequestsTest, CycleWithPendingCommandsAllocatesNothing) {
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Send(Move()), S_OK_);
    ASSERT_EQ(core.PendingCount(), 10u);
    // Run once before the count is taken, so anything a first cycle may set up is not measured.
    core.ProcessJsonCycle();
    const int64_t before = OrteliaGetMemStats().allocations;
    for (int i = 0; i < 500; ++i) core.ProcessJsonCycle();
    EXPECT_EQ(OrteliaGetMemStats().allocations, before);
    EXPECT_EQ(core.PendingCount(), 10u);
    EXPECT_TRUE(sink.answers.empty());
}

TEST(CommandMailbox, ReaderNeverSeesATornRecord) {
    CommandMailbox box;
    ASSERT_TRUE(box.Create(24));
    // Each record {i, ~i, i * 3} can be checked by itself: for i = 2 it is {2, ~2, 6}, and words
    // mixed from two records break one of the relations.
    constexpr uint64_t kRecords = 1000000;
    std::thread writer([&] {
        for (uint64_t i = 1; i <= kRecords; ++i) {
            const uint64_t r[3] = {i, ~i, i * 3};
            box.Publish(r);
        }
    });
    uint64_t last = 0;
    bool torn = false, backwards = false;
    // Records may be skipped when the writer is faster, but the last one has to arrive or the loop
    // would not end.
    while (last < kRecords) {
        uint64_t r[3];
        box.Claim(r);
        // Both words are zero only before the first Publish, as records start at i = 1 and ~i is
        // then not zero.
        if (r[0] == 0 && r[1] == 0) continue;
        torn |= r[1] != ~r[0] || r[2] != r[0] * 3;
        // Claiming the same record again is fine, an older one is not.
        backwards |= r[0] < last;
        last = r[0];
    }
    // The thread has to be joined before its object is destroyed, and afterwards no Publish can
    // run alongside the Peek.
    writer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(backwards);
    uint64_t r[3];
    // Peek still finds the last record although Claim has already taken it.
    box.Peek(r);
    EXPECT_EQ(r[0], kRecords);
}

TEST(CJsonCommand, ResultIsWrittenOnce) {
    // No payload, feedback or channel: the command carries only its result.
    CJsonCommand* c = CJsonCommand::Create(nullptr, 0, 0, 0, 0);
    c->AddRef();
    HRESULT hr = 0;
    int32_t r = 0;
    c->CommandGetResult(&hr, &r);
    EXPECT_EQ(hr, kHrCommandStillPending);
    char buf[8];
    // Before completion even an empty read reports pending; afterwards the same call is a misuse,
    // since there is no feedback to read.
    c->CommandPeekFeedback(&hr, buf, 0);
    EXPECT_EQ(hr, kHrCommandStillPending);
    c->CommandComplete(1);
    c->CommandGetResult(&hr, &r);
    EXPECT_EQ(r, 1);
    c->CommandPeekFeedback(&hr, buf, 0);
    EXPECT_EQ(hr, kHrCommandMisused);
    // A second completion neither keeps the 1 nor stores the 0: the result turns into
    // kHrCommandMisused.
    c->CommandComplete(0);
    c->CommandGetResult(&hr, &r);
    EXPECT_EQ(r, kHrCommandMisused);
    EXPECT_EQ(c->Release(), 0u);
}

}  // namespace
