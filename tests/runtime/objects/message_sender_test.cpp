#include "runtime/objects/message_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/platform_fakes.h"

namespace {

struct Argument {
    uint32_t type;
    std::vector<uint8_t> bytes;
};

class FakeArguments : public FakeObject<IMessageArguments> {
public:
    std::vector<Argument> added;
    HRESULT AddArgument(uint32_t type, const void* data, uint32_t size) override {
        auto* p = static_cast<const uint8_t*>(data);
        added.push_back({type, std::vector<uint8_t>(p, p + size)});
        return S_OK_;
    }
};

class FakeMessage : public FakeObject<IServiceMessage> {
public:
    FakeArguments arguments;
    std::vector<uint32_t> sent;
    bool giveArguments = true;
    HRESULT GetArguments(IMessageArguments** out) override {
        *out = giveArguments ? &arguments : nullptr;
        if (*out) arguments.AddRef();
        return S_OK_;
    }
    HRESULT Send(uint32_t flags) override {
        sent.push_back(flags);
        return S_OK_;
    }
};

class FakeMessageService : public FakeObject<IRuntimeObject70> {
public:
    FakeMessage message;
    HRESULT failure = S_OK_;
    std::vector<uint32_t> severities;
    IMotionBaseAux* lastSource = nullptr;
    HRESULT CreateMessage(uint64_t, uint32_t, uint32_t severity, IMotionBaseAux* source,
                          IServiceMessage** out) override {
        severities.push_back(severity);
        lastSource = source;
        if (Failed(failure)) return failure;
        message.AddRef();
        *out = &message;
        return S_OK_;
    }
};

class MessageSenderTest : public ::testing::Test {
protected:
    MessageSenderTest() : source(MessageSourceDescriptor::Create()), sender(&serviceRef, &source, &traceIndex) {}
    ~MessageSenderTest() override { source->Release(); }

    FakeMessageService service;
    IRuntimeObject70* serviceRef = &service;
    MessageSourceDescriptor* source;
    uint32_t traceIndex = 3;
    McMessageSender sender;
};

TEST_F(MessageSenderTest, NoServiceTakesNoSlot) {
    serviceRef = nullptr;
    uint32_t slot = 9;
    EXPECT_EQ(sender.BeginMessage(&slot, 1, 2, 0), kHrInterfaceMissing);
    EXPECT_EQ(slot, 9u);
    EXPECT_FALSE(sender.SlotBusy(0));
}

TEST_F(MessageSenderTest, SeverityAboveFourBecomesFour) {
    uint32_t slot = 9;
    ASSERT_EQ(sender.BeginMessage(&slot, 1, 2, 9), S_OK_);
    sender.ReleaseMessage(slot);
    ASSERT_EQ(sender.BeginMessage(&slot, 1, 2, 3), S_OK_);
    sender.ReleaseMessage(slot);
    EXPECT_EQ(service.severities, (std::vector<uint32_t>{4, 3}));
    EXPECT_EQ(service.lastSource, source);
}

TEST_F(MessageSenderTest, ArgumentsCarryTheirTypesAndBytes) {
    uint32_t slot = 9;
    ASSERT_EQ(sender.BeginMessage(&slot, 1, 2, 1), S_OK_);
    EXPECT_EQ(slot, 0u);
    sender.AddU32(slot, 0xAABBCCDD);
    sender.AddI32(slot, -5);
    sender.AddFloat(slot, 1.5f);
    sender.AddDouble(slot, -2.25);
    sender.AddString(slot, "ab");
    const uint8_t blob[3] = {7, 8, 9};
    sender.AddBlob(slot, blob, 3);
    EXPECT_EQ(sender.SendMessage(slot), S_OK_);
    EXPECT_FALSE(sender.SlotBusy(0));
    EXPECT_EQ(service.message.sent, std::vector<uint32_t>{0});
    const auto& a = service.message.arguments.added;
    ASSERT_EQ(a.size(), 6u);
    const uint32_t types[] = {4, 8, 10, 11, 14, 19};
    const size_t sizes[] = {4, 4, 4, 8, 3, 7};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(a[i].type, types[i]);
        EXPECT_EQ(a[i].bytes.size(), sizes[i]);
    }
    double d;
    std::memcpy(&d, a[3].bytes.data(), 8);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(a[5].bytes, (std::vector<uint8_t>{3, 0, 0, 0, 7, 8, 9}));
    // Every reference taken on the way was given back.
    EXPECT_EQ(service.message.refs, 1);
    EXPECT_EQ(service.message.arguments.refs, 1);
}

TEST_F(MessageSenderTest, FailedCreationFreesTheSlotAndAddsNothing) {
    service.failure = E_FAIL_;
    uint32_t slot = 9;
    EXPECT_EQ(sender.BeginMessage(&slot, 1, 2, 1), E_FAIL_);
    EXPECT_FALSE(sender.SlotBusy(slot));
    EXPECT_EQ(sender.AddU32(slot, 1), S_OK_);
    EXPECT_TRUE(service.message.arguments.added.empty());
}

TEST_F(MessageSenderTest, TwoSlotsThenBusyAfterBoundedTries) {
    uint32_t a = 9, b = 9, c = 9;
    ASSERT_EQ(sender.BeginMessage(&a, 1, 2, 1), S_OK_);
    ASSERT_EQ(sender.BeginMessage(&b, 1, 2, 1), S_OK_);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(sender.BeginMessage(&c, 1, 2, 1), kHrBusy);
    EXPECT_EQ(c, 9u);
    sender.ReleaseMessage(a);
    EXPECT_EQ(sender.BeginMessage(&c, 1, 2, 1), S_OK_);
    EXPECT_EQ(c, 0u);
    sender.ReleaseMessage(b);
    sender.ReleaseMessage(c);
    EXPECT_EQ(service.message.refs, 1);
}

TEST_F(MessageSenderTest, BadSlotNumbersChangeNothing) {
    EXPECT_EQ(sender.SendMessage(7), kHrInvalidArgument);
    sender.ReleaseMessage(7);
    EXPECT_EQ(sender.AddU32(7, 1), S_OK_);
    EXPECT_EQ(sender.TraceIndex(), 3u);
}

std::string EntryBytes(MessageSourceDescriptor& d, uint32_t i) {
    const SourceEntry& e = d.EntryTable()[i];
    return std::string(reinterpret_cast<const char*>(d.DataBuffer()) + e.offset, e.size);
}

TEST(MessageSourceDescriptor, EntriesKeepTheirBytesAcrossResizes) {
    MessageSourceDescriptor* d = MessageSourceDescriptor::Create();
    ASSERT_EQ(d->SetSourceEntry(kSourceKeyOid, "\x01\x02\x03\x04", 4), S_OK_);
    ASSERT_EQ(d->SetSourceEntry(kSourceKeyName, "Axis1", 6), S_OK_);
    ASSERT_EQ(d->SetSourceEntry(kSourceKeyClassId, "0123456789ABCDEF", 16), S_OK_);
    EXPECT_EQ(d->EntryCount(), 3u);
    EXPECT_EQ(d->TotalSize(), 26u);

    ASSERT_EQ(d->SetSourceEntry(kSourceKeyOid, "\x05\x06\x07\x08", 4), S_OK_);  // same size: in place
    EXPECT_EQ(EntryBytes(*d, 0), "\x05\x06\x07\x08");
    const uint8_t* before = d->DataBuffer();
    ASSERT_EQ(d->SetSourceEntry(kSourceKeyName, "LongAxis1", 10), S_OK_);
    EXPECT_NE(d->DataBuffer(), before);
    EXPECT_EQ(d->TotalSize(), 30u);
    EXPECT_EQ(EntryBytes(*d, 0), "\x05\x06\x07\x08");
    EXPECT_EQ(EntryBytes(*d, 1), std::string("LongAxis1", 10));
    EXPECT_EQ(EntryBytes(*d, 2), "0123456789ABCDEF");
    EXPECT_EQ(d->EntryTable()[0].offset, 0u);
    EXPECT_EQ(d->EntryTable()[1].offset, 4u);
    EXPECT_EQ(d->EntryTable()[2].offset, 14u);

    void* out = nullptr;
    EXPECT_EQ(d->QueryInterface(kIidMotionBaseAux, &out), S_OK_);
    EXPECT_EQ(d->QueryInterface(kIidObjectServer, &out), kHrInterfaceMissing);
    d->Release();
    EXPECT_EQ(d->Release(), 0u);
}

}  // namespace
