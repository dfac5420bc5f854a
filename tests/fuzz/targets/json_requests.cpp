// Request texts from outside into the JSON request core: the input is cut
// at zero bytes into texts, each sent as one request with a cycle after it.
// A taken text (result 0) is answered exactly once, with JSON that parses,
// one answer per request element; a refused one never; afterwards nothing
// is left allocated. Then the history of a fake group holding malformed
// group and planar payloads, some made of the input's own bytes, is described.
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "../../runtime/platform_fakes.h"
#include "json/json_request_core.h"
#include "ortelia/ortelia.h"
#include "runtime/commands/command_interfaces.h"

namespace {
namespace json_requests_fuzz {

// Every answer's text lands here, and `refs` counts references still held on the sink. It starts
// at 0 because the test adds one reference by hand for each request and expects the core to give
// it back. `Release` deletes nothing, since the object lives on the stack.
class Answers final : public IPexAnswerTarget {
public:
    std::vector<std::string> texts;
    int refs = 0;
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    HRESULT QueryInterface(const Guid&, void** out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE_;
    }
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT result, uint32_t length, const void* data) override {
        // A request that fails still has to be reported inside the JSON text, so a failure code on
        // the answer itself counts as an error here.
        FUZZ_CHECK(result == S_OK_, "answer with a failure");
        // The text is copied by its length, without relying on a closing zero.
        texts.emplace_back(static_cast<const char*>(data), length);
        return S_OK_;
    }
};

// A finished command over bytes of its own, read only within its size word.
class HeldCommand final : public FakeObject<IMcCommand> {
public:
    explicit HeldCommand(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // The header is laid straight over the held bytes, which may be as few as 8. A reader has to
    // consult the size word before it touches a later field.
    McCommandHeader* GetCommandData() override { return reinterpret_cast<McCommandHeader*>(bytes_.data()); }
    void CommandComplete(int32_t) override {}
    void CommandGetResult(HRESULT* code, int32_t* result) override { *code = S_OK_, *result = 0; }
    uint32_t GetFeedbackKind() override { return 0; }
    void CommandReadFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    void CommandWriteFeedback(HRESULT* code, const void*, uint32_t) override { *code = E_FAIL_; }
    void CommandPeekFeedback(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }
    uint32_t GetUpdateKind() override { return 0; }
    void ReadUpdate(HRESULT* code, bool*, void*, uint32_t) override { *code = E_FAIL_; }
    void WriteChannel(HRESULT* code, const void*, uint32_t) override { *code = E_FAIL_; }
    void PeekChannel(HRESULT* code, void*, uint32_t) override { *code = E_FAIL_; }

private:
    std::vector<uint8_t> bytes_;
};

// Hands out the commands in `commands` as history items, each with a reference added for the
// receiver to release.
class HeldHistory final : public FakeObject<IMcCommandHistory> {
public:
    std::vector<HeldCommand*> commands;
    void GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) override {
        uint32_t n = 0;
        for (HeldCommand* c : commands) {
            // On entry `*count` is the room in `items`, on return the number filled in, so a small
            // array gets a shortened list with S_OK_.
            if (n == *count) break;
            c->AddRef();
            items[n++] = {c, 0, 0};
        }
        *count = n;
        *code = S_OK_;
    }
};

// A group payload of `type` whose size word is the buffer's length.
std::vector<uint8_t> GroupPayload(uint32_t type, std::vector<uint8_t> body) {
    // Type and size take the first 8 bytes, and the size counts them too: a body of 40 bytes gives
    // a size word of 48.
    std::vector<uint8_t> p(8);
    const uint32_t size = uint32_t(8 + body.size());
    std::memcpy(p.data(), &type, 4);
    std::memcpy(p.data() + 4, &size, 4);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

void DescribeHistory(const uint8_t* data, size_t size) {
    FakeObjectServer server;
    IObjectServer* serverField = &server;
    HeldHistory history;
    constexpr uint32_t kGroup = 0x05030400;
    server.Serve(kGroup, kIidMcCommandHistory, &history);
    // The body is 8 zero bytes, then the words of `sub`, then zeros. Read as type and size pairs
    // like the outer header, they give 109 with size 0 and 45 with size 16. A walk that advanced
    // by the size word alone would stand still at the first.
    std::vector<uint8_t> walk(8 + 16 + 16, 0);
    const uint32_t sub[] = {109, 0, 45, 16, 0, 0};
    std::memcpy(walk.data() + 8, sub, sizeof sub);
    std::vector<uint8_t> belt(104, 0);
    // The payload is 112 bytes with its header, so an offset of 96 leaves 16 bytes at best, far
    // too few for 1000 entries. A reader has to hold the count against the size word.
    const uint32_t beltCount = 1000, beltAt = 96;
    std::memcpy(belt.data() + 76, &beltCount, 4);
    std::memcpy(belt.data() + 80, &beltAt, 4);
    // With 8 bytes dropped and a new header of 8 put in front, a payload made from the input is at
    // most 1016 bytes long.
    const size_t used = size < 1016 ? size : 1016;
    std::vector<uint8_t> fromInput(data, data + used);
    // The ranges below begin at byte 8, which must exist even when the input is empty. Such an
    // input yields payloads that are a header and nothing else.
    if (fromInput.size() < 8) fromInput.resize(8, 0);
    std::vector<uint8_t> payloads[] = {GroupPayload(45, walk), GroupPayload(100, belt),
                                       GroupPayload(45, std::vector<uint8_t>(fromInput.begin() + 8, fromInput.end())),
                                       GroupPayload(110, std::vector<uint8_t>(fromInput.begin() + 8, fromInput.end())),
                                       // Planar payloads of the input's bytes: moves with limits, a
                                       // coordinate by its mode, a track move.
                                       GroupPayload(0x1047, std::vector<uint8_t>(fromInput.begin() + 8, fromInput.end())),
                                       GroupPayload(0x106E, std::vector<uint8_t>(fromInput.begin() + 8, fromInput.end())),
                                       GroupPayload(0x1074, std::vector<uint8_t>(fromInput.begin() + 8, fromInput.end()))};
    std::vector<HeldCommand*> held;
    for (auto& p : payloads) held.push_back(new HeldCommand(p));
    history.commands = held;
    {
        JsonRequestCore core(&serverField);
        Answers answers;
        JsonAnswerCallback cb;
        cb.sink = &answers;
        answers.AddRef();
        // The id goes in as a decimal number, 84083712 for 0x05030400, because JSON has no
        // hexadecimal form.
        const std::string text = R"({"requestType":"mcCommandHistory","objectId":)" + std::to_string(kGroup) + "}";
        FUZZ_CHECK(core.HandleJsonRequestText(text.data(), text.size(), cb) == S_OK_, "history taken");
        core.ProcessJsonCycle();
        FUZZ_CHECK(answers.texts.size() == 1, "history answered once");
        rapidjson::Document answer;
        answer.Parse(answers.texts.back().data(), answers.texts.back().size());
        FUZZ_CHECK(!answer.HasParseError(), "history answer is JSON");
    }
    // The commands are deleted after the block above has ended, so the core is gone before the
    // objects it was handed.
    for (HeldCommand* c : held) delete c;
}

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        // The core gets the address of a null server pointer, so requests in this loop have to be
        // answered with no object server present.
        IObjectServer* server = nullptr;
        JsonRequestCore core(&server);
        Answers answers;
        size_t start = 0;
        // `<=` lets an empty text through: empty input sends one empty request, and "a" followed
        // by a zero byte sends "a" and then an empty text.
        while (start <= size) {
            size_t end = start;
            while (end < size && data[end] != 0) ++end;
            const char* text = reinterpret_cast<const char*>(data + start);
            const size_t length = end - start;
            JsonAnswerCallback cb;
            cb.sink = &answers;
            // The reference handed over with the callback. It is added before the call because the
            // core may give it back during the call.
            answers.AddRef();
            const size_t had = answers.texts.size();
            const HRESULT hr = core.HandleJsonRequestText(text, length, cb);
            core.ProcessJsonCycle();
            if (hr == S_OK_) {
                FUZZ_CHECK(answers.texts.size() == had + 1, "a taken text answered once");
                rapidjson::Document request, answer;
                answer.Parse(answers.texts.back().data(), answers.texts.back().size());
                FUZZ_CHECK(!answer.HasParseError(), "answer is JSON: " + answers.texts.back().substr(0, 200));
                // The request is parsed again here to learn what shape its answer must have. A
                // leading byte order mark is cut off first, since rapidjson's parse of a plain
                // buffer would fail on it and a batch would then be expected to have a single
                // object as its answer.
                std::string copy(text, length);
                if (copy.size() >= 3 && copy.compare(0, 3, "\xEF\xBB\xBF") == 0) copy.erase(0, 3);
                request.Parse(copy.data(), copy.size());
                // An array of three requests needs an array of three answers, and an empty array
                // an empty one. A taken text that this parse rejects falls to the other branch and
                // must get one object.
                if (!request.HasParseError() && request.IsArray()) {
                    FUZZ_CHECK(answer.IsArray() && answer.Size() == request.Size(), "one answer per element");
                } else {
                    FUZZ_CHECK(answer.IsObject(), "one answer object");
                }
            } else {
                FUZZ_CHECK(hr == kHrJsonNotJson, "refusal code");
                FUZZ_CHECK(answers.texts.size() == had, "a refused text unanswered");
            }
            // Checked for taken and refused texts alike: the core gives the sink's reference back
            // in both cases, at the latest in the cycle after the request.
            FUZZ_CHECK(answers.refs == 0, "sink reference kept");
            // Steps over the zero byte. After the last text `end` equals `size`, so `start`
            // becomes `size + 1` and the loop ends.
            start = end + 1;
        }
    }
    DescribeHistory(data, size);
    // Compared after the core of the loop and the one in `DescribeHistory` have been destroyed, so
    // what they hold while alive does not count.
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "left allocated");
}

}  // namespace json_requests_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    json_requests_fuzz::Run(data, size);
    return 0;
}
