// A request core over a fake server for the command-group handlers: texts in,
// the answer text out; objects whose parameters are byte records.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_request_core.h"
#include "runtime/platform_fakes.h"

// A served object that answers everything but its parameter reads.
class ServedStub : public FakeObject<IServedObject> {
public:
    HRESULT GetClassId(Guid*) override { return S_OK_; }
    HRESULT GetObjectId(uint32_t*) override { return S_OK_; }
    HRESULT GetObjectName(char*, uint32_t) override { return S_OK_; }
    HRESULT SetObjectId(uint32_t) override { return S_OK_; }
    HRESULT SetObjectName(const char*) override { return S_OK_; }
    HRESULT SetObjState(uint32_t, IObjectServer*, const InitParameterList*) override { return S_OK_; }
    HRESULT GetObjState(uint32_t* s) override { return *s = 8, S_OK_; }
    HRESULT SetObjPara(uint32_t, uint32_t, const void*, uint32_t) override { return S_OK_; }
    HRESULT GetParentId(uint32_t*) override { return S_OK_; }
    HRESULT SetParentId(uint32_t) override { return S_OK_; }
};

// An object of the runtime as the handlers see it: parameters by id, each a
// byte record; reads copy at most the asked length, writes are kept.
class ParamObject final : public ServedStub {
public:
    std::map<uint32_t, std::vector<uint8_t>> params;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
    std::string name = "Object";
    bool answersSize = false;

    template <class T>
    void Set(uint32_t pid, const T& value) {
        std::vector<uint8_t> b(sizeof value);
        std::memcpy(b.data(), &value, sizeof value);
        params[pid] = b;
    }
    HRESULT GetObjectName(char* buffer, uint32_t length) override {
        if (!buffer || !length) return S_OK_;
        std::strncpy(buffer, name.c_str(), length - 1);
        buffer[length - 1] = '\0';
        return S_OK_;
    }
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        auto it = params.find(pid);
        if (it == params.end()) return Hr(0x98110710u);
        if (answersSize && !data) {  // a size query of a variable-sized parameter
            *length = static_cast<uint32_t>(it->second.size());
            return S_OK_;
        }
        const size_t n = std::min<size_t>(*length, it->second.size());
        std::memcpy(data, it->second.data(), n);
        *length = static_cast<uint32_t>(n);
        return S_OK_;
    }
    HRESULT SetObjPara(uint32_t pid, uint32_t length, const void* data, uint32_t) override {
        const auto* b = static_cast<const uint8_t*>(data);
        writes.push_back({pid, std::vector<uint8_t>(b, b + length)});
        return S_OK_;
    }
};

class AnswerSink final : public FakeObject<IPexAnswerTarget> {
public:
    std::vector<std::string> answers;
    HRESULT PexReadWriteRes(const PexRequestHeader*, HRESULT, uint32_t length, const void* data) override {
        answers.emplace_back(static_cast<const char*>(data), length);
        return S_OK_;
    }
};

// Takes commands and keeps them until the test is done.
class CommandTaker final : public FakeObject<IMcCommandTarget> {
public:
    std::vector<IMcCommand*> commands;
    ~CommandTaker() {
        for (IMcCommand* c : commands) c->Release();
    }
    void SubmitCommand(HRESULT* code, IMcCommand* command) override {
        command->AddRef();
        commands.push_back(command);
        *code = S_OK_;
    }
    uint32_t GetCommandQueue(uint32_t) override { return 0; }
    void ExecuteCommandMet(int32_t*, const McCommandRequest&, int64_t) override {}
    void ExecuteCommandMpt(int32_t*, const McCommandRequest&, int64_t) override {}
    // The payload of command i.
    template <class T>
    T Payload(size_t i) {
        T p;
        const McCommandHeader* h = commands.at(i)->GetCommandData();
        EXPECT_EQ(h->size, sizeof p);
        std::memcpy(&p, h, sizeof p);
        return p;
    }
};

// Hands out the commands it was given, newest first, the i-th taken at
// i * 1000.
class History final : public FakeObject<IMcCommandHistory> {
public:
    std::vector<IMcCommand*> commands;
    void GetCommandHistory(HRESULT* code, McCommandHistoryItem* items, uint32_t* count) override {
        uint32_t n = 0;
        for (auto it = commands.rbegin(); it != commands.rend() && n < *count; ++it, ++n) {
            (*it)->AddRef();
            items[n] = {*it, 0, int64_t(n) * 1000};
        }
        *count = n;
        *code = S_OK_;
    }
};

class JsonHandlerTest : public ::testing::Test {
protected:
    static constexpr uint32_t kObject = 0x01010010;  // 16842768

    JsonHandlerTest() {
        server.Serve(kObject, kIidServedObject, &object);
        server.Serve(kObject, kIidMcCommandTarget, &taker);
    }
    // The answer to one text (empty when none came at once).
    std::string Send(const std::string& text) {
        JsonAnswerCallback cb;
        cb.sink = &sink;
        cb.header = {0x05030000, 1, 0, 9};
        sink.AddRef();
        const size_t before = sink.answers.size();
        EXPECT_EQ(core.HandleJsonRequestText(text.data(), text.size(), cb), S_OK_) << text;
        return sink.answers.size() > before ? sink.answers.back() : std::string();
    }
    // A handler request on the test object with `data`.
    std::string Request(const std::string& name, const std::string& data, uint32_t oid = kObject) {
        return Send(R"({"requestType":")" + name + R"(","id":"t","objectId":)" + std::to_string(oid) +
                    R"(,"data":)" + data + "}");
    }
    // An "mcCommand" to the test object; the answer is empty while it is pending.
    std::string Command(const std::string& name, const std::string& data) {
        return Send(R"({"requestType":"mcCommand","cmd":")" + name + R"(","objectId":)" + std::to_string(kObject) +
                    R"(,"data":)" + data + "}");
    }
    static std::string Body(const std::string& inner, int32_t error = 0) {
        return R"({"body":{"id":"t")" + std::string(inner.empty() ? "" : ",") + inner + R"(},"header":{"success":)" +
               (error >= 0 ? "true" : "false") + R"(,"error":)" + std::to_string(error) +
               R"(,"objectId":16842768}})";
    }

    FakeObjectServer server;
    IObjectServer* serverField = &server;
    ParamObject object;
    CommandTaker taker;
    AnswerSink sink;
    JsonRequestCore core{&serverField};
};

// The description of a raw payload, as the history's "parameters" object.
inline std::string DescribeCommand(IJsonRequestHandler& handler, const std::vector<uint8_t>& payload) {
    JsonBuffer buf;
    JsonWriter w(buf);
    w.StartObject();
    handler.WriteCommandDescription(w, reinterpret_cast<const McCommandHeader*>(payload.data()));
    w.EndObject();
    return buf.GetString();
}

inline constexpr int32_t kBadField = int32_t(0x98118148u);  // -1743683256
