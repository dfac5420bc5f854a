// Request texts from outside into the JSON request core: the input is cut
// at zero bytes into texts, each sent as one request with a cycle after it.
// A taken text (result 0) is answered exactly once, with JSON that parses,
// one answer per request element; a refused one never; afterwards nothing
// is left allocated.
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "json/json_request_core.h"
#include "ortelia/ortelia.h"

namespace {
namespace json_requests_fuzz {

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
        FUZZ_CHECK(result == S_OK_, "answer with a failure");
        texts.emplace_back(static_cast<const char*>(data), length);
        return S_OK_;
    }
};

void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        IObjectServer* server = nullptr;
        JsonRequestCore core(&server);
        Answers answers;
        size_t start = 0;
        while (start <= size) {
            size_t end = start;
            while (end < size && data[end] != 0) ++end;
            const char* text = reinterpret_cast<const char*>(data + start);
            const size_t length = end - start;
            JsonAnswerCallback cb;
            cb.sink = &answers;
            answers.AddRef();
            const size_t had = answers.texts.size();
            const HRESULT hr = core.HandleJsonRequestText(text, length, cb);
            core.ProcessJsonCycle();
            if (hr == S_OK_) {
                FUZZ_CHECK(answers.texts.size() == had + 1, "a taken text answered once");
                rapidjson::Document request, answer;
                answer.Parse(answers.texts.back().data(), answers.texts.back().size());
                FUZZ_CHECK(!answer.HasParseError(), "answer is JSON: " + answers.texts.back().substr(0, 200));
                std::string copy(text, length);
                if (copy.size() >= 3 && copy.compare(0, 3, "\xEF\xBB\xBF") == 0) copy.erase(0, 3);
                request.Parse(copy.data(), copy.size());
                if (!request.HasParseError() && request.IsArray()) {
                    FUZZ_CHECK(answer.IsArray() && answer.Size() == request.Size(), "one answer per element");
                } else {
                    FUZZ_CHECK(answer.IsObject(), "one answer object");
                }
            } else {
                FUZZ_CHECK(hr == kHrJsonNotJson, "refusal code");
                FUZZ_CHECK(answers.texts.size() == had, "a refused text unanswered");
            }
            FUZZ_CHECK(answers.refs == 0, "sink reference kept");
            start = end + 1;
        }
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "left allocated");
}

}  // namespace json_requests_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    json_requests_fuzz::Run(data, size);
    return 0;
}
