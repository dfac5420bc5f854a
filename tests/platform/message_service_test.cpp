// The message service: messages made, filled with typed arguments, sent to
// the capture with their sender; bad arguments refused.
#include "host/message_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/host_codes.h"
#include "host/object_server.h"

namespace {

// A source descriptor as a motion object fills it: OID, name, class id.
class FakeSource final : public IMotionBaseAux {
public:
    // The fixture holds the source as a plain member, so both counting calls answer a constant 1
    // and nothing is ever deleted through them.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // Clears the out pointer before refusing, so `out` itself must not be null.
    HRESULT QueryInterface(const Guid&, void** out) override { return *out = nullptr, E_NOINTERFACE_; }
    uint32_t EntryCount() override { return static_cast<uint32_t>(entries.size()); }
    const SourceEntry* EntryTable() override { return entries.data(); }
    uint32_t TotalSize() override { return static_cast<uint32_t>(data.size()); }
    const uint8_t* DataBuffer() override { return data.data(); }

    // The offset is the data size before the bytes are appended. With the fixture's entries the
    // 4-byte OID lands at 0, the 7-byte name at 4 and the class id at 11, packed without
    // alignment. Adding may move both vectors, so pointers taken from EntryTable or DataBuffer
    // earlier no longer hold.
    void Add(uint32_t key, const void* bytes, uint32_t size) {
        entries.push_back({key, static_cast<uint32_t>(data.size()), size});
        auto* b = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), b, b + size);
    }
    std::vector<SourceEntry> entries;
    std::vector<uint8_t> data;
};

constexpr Guid kSourceClass = GuidFrom("05030085-0000-0000-F000-000000000064");

class MessageServiceTest : public ::testing::Test {
protected:
    MessageServiceTest() {
        trace.SetEcho(false);
        server.Messages().SetEcho(false);
        server.Messages().SetCapture(true);
        void* p = nullptr;
        // The reference obtained here is kept for the whole test and given back in the destructor.
        EXPECT_EQ(server.GetObjectByOid(kOidMessageService, kIidRuntimeObject70, &p), S_OK_);
        service = static_cast<IRuntimeObject70*>(p);
        uint32_t oid = 0x03030001;
        source.Add(kSourceKeyOid, &oid, sizeof oid);
        // Seven bytes: the six characters and the terminator.
        source.Add(kSourceKeyName, "Axis 1", 7);
        source.Add(kSourceKeyClassId, &kSourceClass, sizeof kSourceClass);
    }
    ~MessageServiceTest() override {
        // Released before the counts are read, since the fixture's own reference would otherwise
        // show up as outstanding.
        service->Release();
        EXPECT_EQ(server.Messages().LiveMessages(), 0);
        EXPECT_EQ(server.OutstandingReferences(), 0);
    }

    // The caller owns the returned message and must release it, or the live-message count in the
    // destructor is not zero.
    IServiceMessage* Create(uint32_t severity, IMotionBaseAux* from) {
        IServiceMessage* m = nullptr;
        EXPECT_EQ(service->CreateMessage(0x1122334455667788ull, 0x4711, severity, from, &m), S_OK_);
        return m;
    }

    TraceService trace;
    // Declared after `trace`, which it is constructed with, so it is also destroyed first.
    ObjectServer server{trace};
    IRuntimeObject70* service = nullptr;
    FakeSource source;
};

TEST_F(MessageServiceTest, SentMessageCarriesValuesSenderAndArguments) {
    IServiceMessage* m = Create(2, &source);
    IMessageArguments* args = nullptr;
    ASSERT_EQ(m->GetArguments(&args), S_OK_);
    uint32_t u = 0xDEADBEEF;
    int32_t i = -42;
    float f = 1.5f;
    double d = -0.125;
    // A blob carries its own length in front: four little-endian bytes giving 3, then the three
    // bytes themselves. Only those three come back from Blob().
    const uint8_t blob[] = {3, 0, 0, 0, 'x', 'y', 'z'};
    EXPECT_EQ(args->AddArgument(kArgU32, &u, 4), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgI32, &i, 4), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgFloat, &f, 4), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgDouble, &d, 8), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgString, "hello", 6), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgBlob, blob, sizeof blob), S_OK_);
    args->Release();
    EXPECT_TRUE(server.Messages().Sent().empty());
    EXPECT_EQ(m->Send(0), S_OK_);
    EXPECT_EQ(m->Send(0), kHrInvalidState);  // once only
    m->Release();

    // Read after the message was released, so the capture has to hold the values and texts
    // independently of it.
    auto sent = server.Messages().Sent();
    ASSERT_EQ(sent.size(), 1u);
    const HostMessage& s = sent[0];
    EXPECT_EQ(s.value, 0x1122334455667788ull);
    EXPECT_EQ(s.value32, 0x4711u);
    EXPECT_EQ(s.severity, 2u);
    EXPECT_TRUE(s.hasOid);
    EXPECT_EQ(s.sourceOid, 0x03030001u);
    EXPECT_EQ(s.sourceName, "Axis 1");
    EXPECT_TRUE(s.hasClassId);
    EXPECT_TRUE(s.sourceClassId == kSourceClass);
    ASSERT_EQ(s.arguments.size(), 6u);
    EXPECT_EQ(s.arguments[0].U32(), u);
    EXPECT_EQ(s.arguments[1].I32(), i);
    // Exact comparison is fine here, as 1.5 and -0.125 have exact binary forms.
    EXPECT_EQ(s.arguments[2].Float(), f);
    EXPECT_EQ(s.arguments[3].Double(), d);
    EXPECT_EQ(s.arguments[4].Text(), "hello");
    EXPECT_EQ(s.arguments[5].Blob(), (std::vector<uint8_t>{'x', 'y', 'z'}));
    std::string text = HostMessageText(s);
    EXPECT_NE(text.find("\"Axis 1\" (OID 0x03030001)"), std::string::npos) << text;
    // 3735928559 is 0xDEADBEEF in decimal; the blob is shown by its length only.
    EXPECT_NE(text.find("3735928559 -42 1.5 -0.125 \"hello\" <3 bytes>"), std::string::npos) << text;
}

TEST_F(MessageServiceTest, SeverityAboveTheLastIsSentAsTheLast) {
    IServiceMessage* m = Create(9, nullptr);
    EXPECT_EQ(m->Send(0), S_OK_);
    m->Release();
    auto sent = server.Messages().Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].severity, kMessageSeverityMax);
    EXPECT_FALSE(sent[0].hasOid);
}

TEST_F(MessageServiceTest, BadArgumentsAreRefusedAndAddNothing) {
    IServiceMessage* m = Create(1, &source);
    IMessageArguments* args = nullptr;
    ASSERT_EQ(m->GetArguments(&args), S_OK_);
    uint64_t wide = 0;
    // The length prefix claims 9 bytes but only one follows. Cut to 3 bytes, as in a later case,
    // not even the prefix is complete.
    const uint8_t shortBlob[] = {9, 0, 0, 0, 'x'};
    const char inner[] = {'a', 0, 'b', 0};
    struct Case {
        uint32_t type;
        const void* data;
        uint32_t size;
        HRESULT expected;
    } cases[] = {
        {kArgU32, &wide, 8, kHostHrBadArgument},
        {kArgDouble, &wide, 4, kHostHrBadArgument},
        {kArgString, "abc", 3, kHostHrBadArgument},  // no terminator
        {kArgString, inner, 4, kHostHrBadArgument},  // terminator inside
        {kArgBlob, shortBlob, sizeof shortBlob, kHostHrBadArgument},
        {kArgBlob, shortBlob, 3, kHostHrBadArgument},
        {7, &wide, 4, kHostHrBadArgument},
        {kArgU32, nullptr, 4, E_POINTER_},
    };
    for (const Case& c : cases) EXPECT_EQ(args->AddArgument(c.type, c.data, c.size), c.expected) << c.type;
    // A refused send does not use up the one send allowed, as the next call shows.
    EXPECT_EQ(m->Send(1), kHrFlagsNotZero);
    EXPECT_EQ(m->Send(0), S_OK_);
    EXPECT_EQ(args->AddArgument(kArgU32, &wide, 4), kHrInvalidState);  // already sent
    args->Release();
    m->Release();
    auto sent = server.Messages().Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].arguments.empty());
}

TEST_F(MessageServiceTest, SourceEntriesOutsideTheirDataAreRefused) {
    // Works on a copy, so the fixture's source stays valid for the null-pointer call at the end.
    FakeSource bad = source;
    // The name entry is 7 bytes long, so starting 2 before the end it would reach 5 bytes past it.
    bad.entries[1].offset = static_cast<uint32_t>(bad.data.size()) - 2;  // runs past the end
    // A non-null start value that is never dereferenced: finding null afterwards proves that the
    // refused call cleared the pointer.
    IServiceMessage* m = reinterpret_cast<IServiceMessage*>(this);
    EXPECT_EQ(service->CreateMessage(1, 2, 0, &bad, &m), kHostHrBadArgument);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(service->CreateMessage(1, 2, 0, &source, nullptr), E_POINTER_);
}

}  // namespace
