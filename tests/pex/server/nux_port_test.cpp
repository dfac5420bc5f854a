/*
 * Runs CNuxPort, through a minimal subclass, against fakes that live on the test's stack. An
 * object server hands out the runtime, Open or OpenRouterPort attaches the port to it, and the
 * fakes record what the port passes on. Close has to come before the final checks, because the
 * tests then expect the port's references to be given back and refs to stand at 1 again.
 */
#include <gtest/gtest.h>

#include <string>

#include "pex/server/nux_port.h"
#include "pex/pex_fakes.h"

namespace {

// The empty ReceivePacket would drop a packet without freeing it, so these tests send and forward
// but deliver nothing to the port.
class BarePort : public CNuxPort {
public:
    BarePort(const char* name) : CNuxPort(5, name, 4, 1) {}
    void ReceivePacket(void*) override {}
};

TEST(NuxPort, NamesStayWithin30Characters) {
    // A dot joins name and suffix, and the limit of 30 covers both: abc takes 3 and the dot 1, so
    // 26 characters of the suffix fit. A name of 29 leaves room for the dot but nothing behind it,
    // so it stays as it is. An empty name takes the suffix without a dot.
    struct Case {
        const char* name;
        const char* suffix;
        std::string result;
    } cases[] = {
        {"abc", "0123456789abcdefghijklmnopqrstuvw", "abc.0123456789abcdefghijklmnop"},
        {"abcdefghijklmnopqrstuvwxyz012", "x", "abcdefghijklmnopqrstuvwxyz012"},
        {"", "suffix", "suffix"},
        {"abc", "d", "abc.d"},
    };
    for (const Case& c : cases) {
        BarePort port(c.name);
        EXPECT_EQ(std::string(port.AppendName(c.suffix)), c.result) << c.name;
        EXPECT_LE(std::string(port.Name()).size(), 30u);
    }
    // Null gives null back, while a name of 34 digits is cut to its first 30 rather than refused.
    BarePort port("");
    EXPECT_EQ(port.AppendName(nullptr), nullptr);
    EXPECT_EQ(port.SetName(nullptr), nullptr);
    EXPECT_EQ(std::string(port.SetName("0123456789012345678901234567890123")), "012345678901234567890123456789");
}

class RouteRuntime : public FakeNuxRuntime {
public:
    std::vector<NuxRouteRecord> routes;
    // Keeps a copy, because the port passes a pointer and the test looks at the route after the
    // port's call has returned.
    HRESULT AddRoute(const NuxRouteRecord* record) override {
        routes.push_back(*record);
        return S_OK_;
    }
};

TEST(NuxPort, RouteWithoutNameTakesThePortNameAndTp) {
    RouteRuntime runtime;
    FakeObjectServer server;
    server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
    // This name fills all 30 characters. The route takes its first 26 and adds _TP, 29 in all, so
    // the ending survives even the longest name.
    BarePort port("abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_EQ(port.Open(&server, 5, kNuxKeepType, false), S_OK_);
    // The four leading zeros of the net id are filled in as 10, 1, 2, 3, while the given 3 and 4
    // stay.
    NuxAddress a{{0, 0, 0, 0, 3, 4}, 0};
    EXPECT_EQ(port.AddRoute(&a, nullptr), S_OK_);
    ASSERT_EQ(runtime.routes.size(), 1u);
    EXPECT_EQ(std::string(runtime.routes[0].name), "abcdefghijklmnopqrstuvwxyz_TP");
    const uint8_t completed[6] = {10, 1, 2, 3, 3, 4};
    EXPECT_EQ(0, std::memcmp(runtime.routes[0].netId, completed, 6));
    port.Close();
    EXPECT_EQ(runtime.refs, 1);
}

TEST(NuxPort, SystemRoutedPacketsSkipTheRouter) {
    FakeNuxRuntime runtime;
    FakeObjectServer server;
    server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
    BarePort port("p");
    ASSERT_EQ(port.Open(&server, 5, kNuxKeepType, false), S_OK_);
    void* packet = port.AllocPacket(32);
    ASSERT_NE(packet, nullptr);
    std::memset(packet, 0, 32);
    HeaderOf(packet)->stateFlags = kNuxFlagSystemRoute;
    EXPECT_EQ(port.SendPacket(packet), 1u);
    EXPECT_EQ(runtime.sent.size(), 1u);
    // The packet can still be read after SendPacket because the fake runtime holds sent packets
    // until Clear. The new size counts the header, so 40 - 32 leaves a data length of 8. The copy
    // belongs to the test, which frees it while the port is still open.
    void* copy = port.CopyPacketResized(packet, 40);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(HeaderOf(copy)->dataLength, 8u);
    port.FreePacket(copy);
    port.Close();
    runtime.Clear();
    EXPECT_EQ(runtime.live, 0);
}

// A router port that records each call: its operation and its words.
class RecordingRouterPort final : public FakeObject<IPexRouterPort> {
public:
    struct Call {
        int op;
        std::vector<uintptr_t> words;
    };
    std::vector<Call> calls;
    // Changes the answer of Operation5 alone, so its failure can be tested while Operation4 still
    // succeeds.
    HRESULT fiveAnswers = S_OK_;
    HRESULT Record(int op, std::vector<uintptr_t> words, HRESULT hr = S_OK_) {
        calls.push_back({op, std::move(words)});
        return hr;
    }
    HRESULT Operation1(uintptr_t a, uint16_t k, uintptr_t b, uintptr_t c) override { return Record(1, {a, k, b, c}); }
    HRESULT Operation2(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(2, {a, b, c}); }
    HRESULT Operation3(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(3, {a, b, c}); }
    HRESULT Operation4(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(4, {a, b, c}); }
    HRESULT Operation5(uintptr_t a, uintptr_t b, uint16_t k, uintptr_t c) override {
        return Record(5, {a, b, k, c}, fiveAnswers);
    }
    HRESULT Operation6(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(6, {a, b, c}); }
    HRESULT SendRouted(uint16_t, void*, uint32_t) override { return S_OK_; }
    HRESULT Operation8(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(8, {a, b, c}); }
    HRESULT Operation9(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(9, {a, b, c}); }
    // Writes through scratch, so the port has to pass the address of a real variable. That address
    // is not predictable, so a plain 1 is recorded in its place.
    HRESULT Operation10(uintptr_t a, uintptr_t b, uint16_t* scratch) override {
        *scratch = 0xBEEF;
        return Record(10, {a, b, scratch != nullptr});
    }
    HRESULT RouteOf(const NuxAddress*, uint16_t, uint16_t*) override { return E_FAIL_; }
    HRESULT Operation12(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(12, {a, b, c}); }
    HRESULT Operation13(uintptr_t a, uintptr_t b, uintptr_t c) override { return Record(13, {a, b, c}); }
};

class RouterPorts final : public FakeObject<IPexRouterPorts> {
public:
    RecordingRouterPort* port = nullptr;
    // The caller gets a reference of its own. ClosePort does not release it, so refs returns to 1
    // at the end only if the port releases what it was given.
    HRESULT OpenPort(void*, void*, IPexRouterPort** out) override {
        port->AddRef();
        *out = port;
        return S_OK_;
    }
    HRESULT ClosePort(IPexRouterPort*) override { return S_OK_; }
};

// Slots 36 to 46 forward to the router port's operations in their row's
// order, 8016 going along to 1 and 5; without a router port 0x98110718.
TEST(NuxPort, RouterForwardersPassTheirWordsOn) {
    FakeNuxRuntime runtime;
    RecordingRouterPort routerPort;
    RouterPorts ports;
    ports.port = &routerPort;
    runtime.Answer(kIidPexRouterPorts, static_cast<IPexRouterPorts*>(&ports));
    FakeObjectServer server;
    server.Serve(0x01000000u, kIidRuntimeSystem, static_cast<IRuntimeSystem*>(&runtime));
    BarePort port("p");
    using Forward = HRESULT (*)(CNuxPort&);
    struct Row {
        Forward call;
        int op;
        std::vector<uintptr_t> words;
    };
    const Row rows[] = {
        {[](CNuxPort& p) { return p.RouterOperation1(11, 12, 13); }, 1, {11, 8016, 12, 13}},
        {[](CNuxPort& p) { return p.RouterOperation2(21, 22, 23); }, 2, {21, 22, 23}},
        {[](CNuxPort& p) { return p.RouterOperation4(41, 42, 43); }, 4, {41, 42, 43}},
        {[](CNuxPort& p) { return p.RouterOperation5(51, 52, 53); }, 5, {51, 52, 8016, 53}},
        {[](CNuxPort& p) { return p.RouterOperation6(61, 62, 63); }, 6, {61, 62, 63}},
        {[](CNuxPort& p) { return p.RouterOperation8(81, 82, 83); }, 8, {81, 82, 83}},
        {[](CNuxPort& p) { return p.RouterOperation9(91, 92, 93); }, 9, {91, 92, 93}},
        {[](CNuxPort& p) { return p.RouterOperation10(101, 102); }, 10, {101, 102, 1}},
        {[](CNuxPort& p) { return p.RouterOperation3(31, 32, 33); }, 3, {31, 32, 33}},
        {[](CNuxPort& p) { return p.RouterOperation12(121, 122, 123); }, 12, {121, 122, 123}},
        {[](CNuxPort& p) { return p.RouterOperation13(131, 132, 133); }, 13, {131, 132, 133}},
    };
    for (const Row& r : rows) EXPECT_EQ(r.call(port), kHrNuxNotAvailable) << r.op;  // no router port yet
    EXPECT_TRUE(routerPort.calls.empty());
    ASSERT_EQ(port.OpenRouterPort(&server, 5, false), S_OK_);
    ASSERT_EQ(port.RouterPort(), &routerPort);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.op);
        // Cleared for each row, so that the size check proves one router call for one call on the
        // port.
        routerPort.calls.clear();
        EXPECT_EQ(r.call(port), S_OK_);
        ASSERT_EQ(routerPort.calls.size(), 1u);
        EXPECT_EQ(routerPort.calls[0].op, r.op);
        EXPECT_EQ(routerPort.calls[0].words, r.words);
    }
    // A failing 5 is undone through 4 with its first word; its failure stays.
    routerPort.calls.clear();
    routerPort.fiveAnswers = E_FAIL_;
    EXPECT_EQ(port.RouterOperation5(51, 52, 53), E_FAIL_);
    ASSERT_EQ(routerPort.calls.size(), 2u);
    EXPECT_EQ(routerPort.calls[1].op, 4);
    EXPECT_EQ(routerPort.calls[1].words[0], 51u);
    // The runtime's forwarders while attached, and detached.
    void* block = port.RuntimeAllocate(16);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(runtime.live, 1);
    port.RuntimeFree(block);
    EXPECT_EQ(runtime.live, 0);
    EXPECT_EQ(port.RuntimeOperation15(), E_NOTIMPL_);
    EXPECT_EQ(port.RuntimeOperation10(), E_NOTIMPL_);
    // Close detaches the port from both fakes: a router operation fails as it did before opening,
    // an allocation gives null, and the two runtime operations give 0 in place of E_NOTIMPL_.
    port.Close();
    EXPECT_EQ(port.RouterPort(), nullptr);
    EXPECT_EQ(port.RouterOperation2(1, 2, 3), kHrNuxNotAvailable);
    EXPECT_EQ(port.RuntimeAllocate(16), nullptr);
    port.RuntimeFree(nullptr);
    EXPECT_EQ(port.RuntimeOperation15(), 0);
    EXPECT_EQ(port.RuntimeOperation10(), 0);
    EXPECT_EQ(routerPort.refs, 1);
}

}  // namespace
