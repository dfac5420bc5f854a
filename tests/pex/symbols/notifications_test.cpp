// Device notifications: clients and handles, deletes and delivery errors,
// the add indication's checks, the sampling rules, and the stream decoded
// against a model of the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <map>
#include <random>
#include <vector>

#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

struct Sample {
    uint64_t time;
    uint32_t handle;
    std::vector<uint8_t> bytes;
};

// The stream of one notification payload: {u32 length, u32 stamps, ...}.
std::vector<Sample> Decode(const std::vector<uint8_t>& p) {
    std::vector<Sample> out;
    EXPECT_GE(p.size(), 8u);
    EXPECT_EQ(LoadU32(p.data()) + 4, p.size());
    size_t at = 8;
    for (uint32_t s = 0, n = LoadU32(p.data() + 4); s < n; ++s) {
        uint64_t t;
        std::memcpy(&t, p.data() + at, 8);
        const uint32_t samples = LoadU32(p.data() + at + 8);
        at += 12;
        for (uint32_t k = 0; k < samples; ++k) {
            const uint32_t h = LoadU32(p.data() + at), size = LoadU32(p.data() + at + 4);
            out.push_back(Sample{t, h, std::vector<uint8_t>(p.begin() + at + 8, p.begin() + at + 8 + size)});
            at += 8 + size;
        }
    }
    EXPECT_EQ(at, p.size());
    return out;
}

class Notifications : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();

    void SetUp() override {
        server.AddArea(0x4020, 256);
        ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
        B t;
        t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
        t.AddSymbol("B", t.TypeByName("DINT"), 0x4020, 4);
        t.AddSymbol("ST", t.Struct("ST_T", {{"x", t.TypeByName("INT")}, {"y", t.TypeByName("INT")}}), 0x4020, 8);
        const std::vector<uint8_t> d = t.Download();
        server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    void TearDown() override { server.DeleteWatchClientLists(); }

    static std::vector<uint8_t> Attributes(uint32_t length, uint32_t mode, uint32_t maxDelay, uint32_t cycle) {
        std::vector<uint8_t> a(32, 0);
        StoreU32(a.data(), length);
        StoreU32(a.data() + 4, mode);
        StoreU32(a.data() + 8, maxDelay);
        StoreU32(a.data() + 12, cycle);
        return a;
    }
    // The add indication: result and handle.
    std::pair<uint32_t, uint32_t> Add(uint32_t group, uint32_t offset, const std::vector<uint8_t>& attributes,
                                      const NuxAddress* from = nullptr) {
        server.PexAddNotificationInd(from ? from : &client, 7, group, offset, attributes.data());
        const SentAnswer& a = server.answers.back();
        return {a.result, a.data.size() >= 4 ? LoadU32(a.data.data()) : 0xFFFFFFFFu};
    }
    uint32_t Delete(uint32_t handle) {
        server.PexDeleteNotificationInd(&client, 8, handle);
        return server.answers.back().result;
    }
    CPexWatchClient* ClientAt(uint32_t list, int32_t i) {
        CPexWatchClientList* l = server.WatchClientList(list);
        return l ? static_cast<CPexWatchClient*>(l->pClients.Get(i)) : nullptr;
    }
    int32_t Clients(uint32_t list) { return server.WatchClientList(list)->pClients.Count(); }
    std::vector<std::vector<uint8_t>> Notes() {
        std::vector<std::vector<uint8_t>> out;
        for (const SentRequest& r : server.sent)
            if (r.command == 8) out.push_back(r.payload);
        server.sent.clear();
        return out;
    }
};

TEST_F(Notifications, ClientsHandlesDeletesAndDeliveryErrors) {
    const uint32_t a = server.Search("A");
    auto [r1, h1] = Add(0xF005, a, Attributes(4, 3, 100, 0));
    auto [r2, h2] = Add(0xF005, a, Attributes(4, 4, 100, 0));
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(r2, 0u);
    EXPECT_EQ(h1, 1u);
    EXPECT_EQ(h2, 2u);
    ASSERT_EQ(Clients(1), 1);
    EXPECT_EQ(ClientAt(1, 0)->m_pWatches.Count(), 2);
    EXPECT_EQ(Delete(99), 0x714u);
    EXPECT_EQ(Delete(h1), 0u);
    EXPECT_EQ(Clients(1), 1);
    EXPECT_EQ(Delete(h2), 0u);
    EXPECT_EQ(Clients(1), 0);  // the last watch took its client
    auto [r3, h3] = Add(0xF005, a, Attributes(4, 3, 100, 0));
    EXPECT_EQ(r3, 0u);
    EXPECT_EQ(h3, 3u);
    EXPECT_EQ(Clients(1), 1);
    // 999 busy answers keep the client, the 1000th drops it.
    CPexWatchClient* c = ClientAt(1, 0);
    c->m_nIndexToSend = 0;
    for (int k = 0; k < 999; ++k) server.PexNotificationConfirm(&client, 0, 0x502);
    EXPECT_EQ(Clients(1), 1);
    server.PexNotificationConfirm(&client, 0, 0x502);
    EXPECT_EQ(Clients(1), 0);
    Add(0xF005, a, Attributes(4, 3, 100, 0));
    server.PexNotificationConfirm(&client, 0, 0x6);
    EXPECT_EQ(Clients(1), 0);  // any other result at once
    // Bounds before anything is allocated.
    EXPECT_EQ(Add(0xF005, a, Attributes(2u << 20, 3, 0, 0)).first, 0x717u);
    EXPECT_EQ(Clients(1), 0);
    // A lists reset starts the handles over.
    server.DeleteWatchClientLists();
    ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
    EXPECT_EQ(server.NextNotificationHandle(), 1u);
}

TEST_F(Notifications, TheAddIndicationChecksItsHandle) {
    ValueServer fresh;
    ASSERT_EQ(fresh.InitWatchClientLists(0, 2), 0u);
    fresh.PexAddNotificationInd(&client, 1, 0xF005, 0x01000000, Attributes(4, 3, 0, 0).data());
    EXPECT_EQ(fresh.answers.back().result, 0x710u);
    fresh.DeleteWatchClientLists();
    const uint32_t a = server.Search("A");
    EXPECT_EQ(Add(0xF005, a ^ 0x03000000u, Attributes(4, 3, 0, 0)).first, 0x711u);
    const uint32_t x = server.Search("ST.x");
    ASSERT_TRUE(x & kPexDynamicHandleBit);
    server.ReleaseDynSymbolHandle(x, nullptr);
    EXPECT_EQ(Add(0xF005, x, Attributes(2, 3, 0, 0)).first, 0x703u);
    const uint32_t y = server.Search("ST.y");
    server.Entry(y)->pSym = nullptr;  // as an online change leaves it
    EXPECT_EQ(Add(0xF005, y, Attributes(2, 3, 0, 0)).first, 0x722u);
    EXPECT_EQ(Add(0xF020, 0, Attributes(2, 3, 0, 0)).first, 0x701u);
    EXPECT_EQ(Add(0xF005, 0x00FFFFFFu | (a & 0xFF000000u), Attributes(4, 3, 0, 0)).first, 0x703u);
}

TEST_F(Notifications, SamplingRules) {
    const uint32_t a = server.Search("A");
    server.SetServerCycleTime(10000);
    ASSERT_EQ(Add(0xF005, a, Attributes(4, 3, 0, 100000)).first, 0u);
    PexWatch* w = static_cast<PexWatch*>(ClientAt(1, 0)->m_pWatches.Get(0));
    EXPECT_EQ(w->m_nCycleTime, 95000u);
    // Dirty (no delay): samples at once and keeps its last time.
    EXPECT_EQ(w->m_bDirty, 1);
    const uint64_t last = w->m_nLastTime;
    server.now += 10;
    server.UpdateWatchClients(0, 0);
    EXPECT_EQ(w->m_nLastTime, last);
    std::vector<std::vector<uint8_t>> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(Decode(notes[0]).size(), 1u);
    // Before the cycle: nothing; a time before the last: nothing.
    server.now += 10;
    server.UpdateWatchClients(0, 0);
    EXPECT_TRUE(Notes().empty());
    server.UpdateWatchClients(last - 5, 0);
    EXPECT_TRUE(Notes().empty());

    // On change: the first value at the first update, unchanged nothing.
    StoreU32(server.Data(0x4020) + 4, 42);
    auto [r, h] = Add(0xF005, server.Search("B"), Attributes(4, 4, 0, 0));
    ASSERT_EQ(r, 0u);
    server.now += 5;
    server.UpdateWatchClients(0, 0);
    notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    std::vector<Sample> s = Decode(notes[0]);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].handle, h);
    EXPECT_EQ(LoadU32(s[0].bytes.data()), 42u);
    for (int k = 0; k < 3; ++k) {
        server.now += 5;
        server.UpdateWatchClients(0, 0);
    }
    EXPECT_TRUE(Notes().empty());
    StoreU32(server.Data(0x4020) + 4, 43);
    server.now += 5;
    server.UpdateWatchClients(0, 0);  // written at once, sent at the next window
    server.now += 5;
    server.UpdateWatchClients(0, 0);
    notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    s = Decode(notes[0]);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(LoadU32(s[0].bytes.data()), 43u);
}

TEST_F(Notifications, AWatchWhoseReadFailsGoesAndTheNextIsSampled) {
    const uint32_t x = server.Search("ST.x");
    ASSERT_EQ(Add(0xF005, x, Attributes(2, 3, 0, 0)).first, 0u);
    auto [r, hb] = Add(0xF005, server.Search("B"), Attributes(4, 3, 0, 0));
    ASSERT_EQ(r, 0u);
    server.Entry(x)->pSym = nullptr;  // its reads now fail (0x722)
    server.now += 1;
    server.UpdateWatchClients(0, 0);
    EXPECT_EQ(ClientAt(1, 0)->m_pWatches.Count(), 1);
    std::vector<std::vector<uint8_t>> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    std::vector<Sample> s = Decode(notes[0]);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].handle, hb);
}

// A sampling that throws: caught, logged once per client, and the
// client's other watches still deliver in the same cycle.
class ThrowingServer final : public ValueServer {
public:
    uint32_t throwAt = 0;
    uint32_t throws = 0;
    uint32_t PexReadValue(uint32_t group, uint32_t offset, uint32_t* length, void* buffer) override {
        if (throwAt && offset == throwAt) {
            ++throws;
            throw std::runtime_error("sampling");
        }
        return ValueServer::PexReadValue(group, offset, length, buffer);
    }
};

TEST(WatchExceptions, AThrowingWatchIsLoggedOnceAndTheOthersDeliver) {
    ThrowingServer server;
    NuxAddress client = ValueServer::Client();
    server.AddArea(0x4020, 64);
    ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
    B t;
    t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
    t.AddSymbol("B", t.TypeByName("DINT"), 0x4020, 4);
    const std::vector<uint8_t> d = t.Download();
    server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
    ASSERT_EQ(server.answers.back().result, 0u);
    const uint32_t a = server.Search("A"), b = server.Search("B");
    const std::vector<uint8_t> cyclic = [] {
        std::vector<uint8_t> x(32, 0);
        StoreU32(x.data(), 4);
        StoreU32(x.data() + 4, 3);
        return x;
    }();
    uint32_t handles[2];
    for (int k = 0; k < 2; ++k) {
        server.PexAddNotificationInd(&client, 7, 0xF005, k ? b : a, cyclic.data());
        ASSERT_EQ(server.answers.back().result, 0u);
        handles[k] = LoadU32(server.answers.back().data.data());
    }
    server.throwAt = a;
    const std::string line = "CPexWatchClient::Update Exception while updating watch with notification handle 0x%X";
    for (uint32_t cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        StoreU32(server.Data(0x4020) + 4, 100 + cycle);
        server.now += 1;
        server.sent.clear();
        server.UpdateWatchClients(0, 0);
        std::vector<Sample> samples;
        for (const SentRequest& r : server.sent)
            if (r.command == 8)
                for (const Sample& x : Decode(r.payload)) samples.push_back(x);
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].handle, handles[1]);
        EXPECT_EQ(LoadU32(samples[0].bytes.data()), 100 + cycle);
    }
    EXPECT_EQ(server.throws, 3u);
    EXPECT_EQ(std::count(server.log.formats.begin(), server.log.formats.end(), line), 1);
    server.DeleteWatchClientLists();
}

// Random watch sets against a model of the cyclic and on-change rules:
// stamp by stamp, sample by sample.
TEST_F(Notifications, StreamsEqualAModelOfTheRules) {
    std::mt19937 rng(17);
    server.SetServerCycleTime(10);
    struct Model {
        uint32_t handle, mode, cycle, delay, offset;
        uint64_t last, start;
        bool dirty;
        std::vector<uint8_t> cmp;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        server.sent.clear();
        std::vector<Model> model;
        const uint32_t handleA = server.Search("A"), handleB = server.Search("B");
        const uint32_t n = 1 + rng() % 4;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t mode = rng() % 2 ? 3 : 4;
            const uint32_t cycle = (rng() % 3) * 20, delay = (rng() % 3) * 30;
            const bool onA = rng() % 2;
            const std::vector<uint8_t> attr = Attributes(4, mode, delay, cycle);
            auto [r, h] = Add(0xF005, onA ? handleA : handleB, attr);
            ASSERT_EQ(r, 0u);
            const uint32_t effective = cycle > 10 ? cycle - 5 : 0;
            Model m{h, mode, effective, delay, onA ? 0u : 4u, server.now, server.now, false, {}};
            if (mode == 4) {
                m.cmp.assign(server.Data(0x4020) + m.offset, server.Data(0x4020) + m.offset + 4);
                for (uint8_t& b : m.cmp) b = static_cast<uint8_t>(~b);
                m.start -= delay;
                m.dirty = true;
            } else {
                m.dirty = delay == 0;
                // Alignment to the delay, or to a partner with the same delay.
                bool partner = false;
                for (size_t j = 0; j + 1 < model.size() + 1 && j < model.size(); ++j)
                    if (model[j].delay == delay) {
                        m.start = model[j].start;
                        m.last = model[j].last;
                        partner = true;
                        break;
                    }
                if (!partner && delay >= 1) {
                    m.start = (m.start + delay - 1) / delay * delay;
                    m.last = (m.last + delay - 1) / delay * delay;
                }
            }
            model.push_back(m);
        }
        std::vector<Sample> expected, pending;
        for (int step = 0; step < 40; ++step) {
            server.now += 1 + rng() % 15;
            if (rng() % 3 == 0) StoreU32(server.Data(0x4020) + (rng() % 2) * 4, rng());
            const uint64_t now = server.now;
            bool send = false;
            std::vector<Sample> stamp;
            for (Model& m : model) {
                const int64_t d = static_cast<int64_t>(now - m.last);
                if (d < 0) continue;
                const uint8_t* value = server.Data(0x4020) + m.offset;
                bool expired = static_cast<int64_t>(now - m.start) >= static_cast<int64_t>(m.delay);
                if (expired) m.start = now;
                if (m.mode == 3) {
                    bool flag = expired || m.dirty;
                    if (static_cast<uint64_t>(d) < m.cycle && !m.dirty) {
                        send |= flag;
                        continue;
                    }
                    if (!m.dirty) m.last = now;
                    m.dirty = false;
                    send |= flag;
                    stamp.push_back(Sample{now, m.handle, std::vector<uint8_t>(value, value + 4)});
                } else {
                    if (expired && m.dirty) {
                        m.dirty = false;
                        send = true;
                    }
                    if (static_cast<uint64_t>(d) < m.cycle) continue;
                    m.last = now;
                    if (std::memcmp(value, m.cmp.data(), 4) == 0) continue;
                    m.cmp.assign(value, value + 4);
                    m.dirty = true;
                    stamp.push_back(Sample{now, m.handle, std::vector<uint8_t>(value, value + 4)});
                }
            }
            pending.insert(pending.end(), stamp.begin(), stamp.end());
            if (send && !pending.empty()) {
                expected.insert(expected.end(), pending.begin(), pending.end());
                pending.clear();
            }
            server.UpdateWatchClients(0, 0);
        }
        std::vector<Sample> got;
        for (const std::vector<uint8_t>& note : Notes()) {
            std::vector<Sample> s = Decode(note);
            got.insert(got.end(), s.begin(), s.end());
        }
        for (const Model& m : model) EXPECT_EQ(Delete(m.handle), 0u);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].time, expected[i].time) << i;
            EXPECT_EQ(got[i].handle, expected[i].handle) << i;
            EXPECT_EQ(got[i].bytes, expected[i].bytes) << i;
        }
    }
}


// A component that answers the clock interface's query with itself.
class FakeClock final : public IComponentBase {
public:
    uint32_t refs = 1;
    uint32_t AddRef() override { return ++refs; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        if (iid.data1 != 0x66) return E_NOINTERFACE_;
        ++refs;
        *out = this;
        return S_OK_;
    }
    uint32_t Release() override { return --refs; }
};

class ClockServer final : public ValueServer {
public:
    IComponentBase* source = nullptr;
    IComponentBase* ClockSource() override { return source; }
};

TEST(ClientClocks, WritesReadsAndTheClockOfNewClients) {
    FakeClock fake;  // outlives the server
    ClockServer server;
    NuxAddress client = ValueServer::Client(), other = client;
    other.port = 30001;
    auto write = [&](const NuxAddress& from, uint32_t offset, uint32_t length = 0) {
        uint8_t byte = 0;
        server.PexWriteInd(&from, 1, 0xF088, offset, length, &byte);
        return server.answers.back().result;
    };
    auto read = [&](const NuxAddress& from, uint32_t offset) {
        server.PexReadInd(&from, 2, 0xF088, offset, 4);
        const SentAnswer& a = server.answers.back();
        return a.result ? 0xFFFFFFFFu : LoadU32(a.data.data());
    };
    // Refusals change nothing.
    EXPECT_EQ(write(client, 0x0001, 1), 0x705u);
    EXPECT_EQ(write(client, 0x0201), 0x703u);
    EXPECT_EQ(write(client, 0x0004), 0x703u);
    EXPECT_EQ(write(client, 0x0404), 0x703u);
    EXPECT_EQ(write(client, 0x0000), 0x70Cu);  // nothing to remove
    // No object to query: no clock, nothing stored.
    EXPECT_EQ(write(client, 0x0002), 0x71Au);
    EXPECT_EQ(write(client, 0x0402), 0x71Au);
    EXPECT_EQ(read(client, 0x0000), 0u);
    EXPECT_EQ(read(client, 0x0400), 0u);

    server.source = &fake;
    EXPECT_EQ(write(client, 0x0002), 0u);
    EXPECT_EQ(fake.refs, 2u);  // the server holds the clock once
    EXPECT_EQ(write(client, 0x0003), 0u);
    EXPECT_EQ(read(client, 0x0000), 3u);
    EXPECT_EQ(read(other, 0x0000), 0u);
    EXPECT_EQ(write(other, 0x0401), 0u);
    EXPECT_EQ(read(other, 0x0400), 1u);
    EXPECT_EQ(fake.refs, 2u);

    // New clients take the requester's clock id, else the default.
    server.AddArea(0x4020, 16);
    ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
    B t;
    t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
    const std::vector<uint8_t> d = t.Download();
    server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
    ASSERT_EQ(server.answers.back().result, 0u);
    std::vector<uint8_t> attributes(32, 0);
    StoreU32(attributes.data(), 4);
    StoreU32(attributes.data() + 4, 4);
    for (const NuxAddress* from : {&client, &other}) {
        server.PexAddNotificationInd(from, 3, 0xF005, server.Search("A"), attributes.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    auto* first = static_cast<CPexWatchClient*>(server.WatchClientList(1)->pClients.Get(0));
    auto* second = static_cast<CPexWatchClient*>(server.WatchClientList(1)->pClients.Get(1));
    EXPECT_EQ(first->clockId, 3u);
    EXPECT_EQ(second->clockId, 1u);
    EXPECT_EQ(first->clock, &fake);
    EXPECT_EQ(fake.refs, 4u);
    server.DeleteWatchClientLists();
    EXPECT_EQ(fake.refs, 2u);

    // The clock goes once no id is left.
    EXPECT_EQ(write(client, 0x0000), 0u);
    EXPECT_EQ(read(client, 0x0000), 0u);
    EXPECT_EQ(fake.refs, 2u);  // the default still holds it
    EXPECT_EQ(write(other, 0x0400), 0u);
    EXPECT_EQ(fake.refs, 1u);
}

TEST(ClientClocks, TheMapGrowsAndForgets) {
    PexClientClockMap map;
    ASSERT_TRUE(map.HasBlock());
    std::vector<NuxAddress> keys;
    for (uint32_t k = 0; k < 200; ++k) {
        NuxAddress a{};
        a.netId[0] = static_cast<uint8_t>(k);
        a.netId[3] = static_cast<uint8_t>(k * 7);
        a.port = static_cast<uint16_t>(k % 97 ? k : 1);  // some share a bucket
        keys.push_back(a);
        ASSERT_TRUE(map.Set(a, k));
    }
    EXPECT_EQ(map.Count(), 200u);
    for (uint32_t k = 0; k < 200; k += 2) ASSERT_TRUE(map.Remove(keys[k]));
    EXPECT_FALSE(map.Remove(keys[0]));
    for (uint32_t k = 0; k < 200; ++k) {
        uint32_t v = 0xFFFF;
        EXPECT_EQ(map.Get(keys[k], &v), k % 2 == 1);
        if (k % 2) {
            EXPECT_EQ(v, k);
        }
    }
    ASSERT_TRUE(map.Set(keys[1], 5));
    uint32_t v = 0;
    EXPECT_TRUE(map.Get(keys[1], &v));
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(map.Count(), 100u);
}

}  // namespace

namespace {

// A watch on an oversampling selection samples its first element, at the
// cycle divided by the factor, from the address looked up at each cycle.
TEST(OversampledWatches, SampleTheFirstElementAtTheDividedCycle) {
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    server.AddArea(0x4020, 64);
    ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
    B t;
    t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
    t.AddSymbol("RT", t.Array(t.TypeByName("DINT"), {{1, 4}}), 0x4020, 16);
    const std::vector<uint8_t> d = t.Download();
    server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
    for (uint32_t i = 0; i < 4; ++i) StoreU32(server.Data(0x4020) + 16 + 4 * i, 11 * (i + 1));
    std::vector<uint8_t> attributes(32, 0);
    StoreU32(attributes.data(), 4);
    StoreU32(attributes.data() + 4, 3);            // cyclic
    StoreU32(attributes.data() + 12, 40000);       // 40000 - 10000 / 2 = 35000
    const uint32_t rt = server.Search("RT[t]");
    server.PexAddNotificationInd(&client, 7, 0xF005, rt, attributes.data());
    ASSERT_EQ(server.answers.back().result, 0u);
    server.PexAddNotificationInd(&client, 7, 0xF005, server.Search("A"), attributes.data());
    auto* c = static_cast<CPexWatchClient*>(server.WatchClientList(1)->pClients.Get(0));
    ASSERT_NE(c, nullptr);
    const auto* w = static_cast<const PexWatch*>(c->m_pWatches.Get(0));
    EXPECT_EQ(w->m_ovFactor, 4u);
    EXPECT_EQ(w->m_ovOffset, 4u);
    EXPECT_EQ(w->m_nCycleTime, 35000u);
    EXPECT_EQ(static_cast<const PexWatch*>(c->m_pWatches.Get(1))->m_ovFactor, 0u);  // a plain handle
    auto samplesOf = [&](uint32_t handle) {
        std::vector<uint32_t> values;
        for (const SentRequest& r : server.sent)
            if (r.command == 8)
                for (const Sample& s : Decode(r.payload))
                    if (s.handle == handle) values.push_back(LoadU32(s.bytes.data()));
        server.sent.clear();
        return values;
    };
    server.now += 8750;  // a quarter of the cycle
    server.UpdateWatchClients(0, 0);
    EXPECT_EQ(samplesOf(w->m_hNotification), std::vector<uint32_t>{11});
    server.now += 8000;
    server.UpdateWatchClients(0, 0);
    EXPECT_TRUE(samplesOf(w->m_hNotification).empty());
    StoreU32(server.Data(0x4020) + 16, 99);
    server.now += 1000;
    server.UpdateWatchClients(0, 0);
    EXPECT_EQ(samplesOf(w->m_hNotification), std::vector<uint32_t>{99});
    server.DeleteWatchClientLists();
}

}  // namespace

// Watches on a notification-method pair: the sample is the sample
// method's result (called with the stored parameters), an on-change watch
// compares the change method's results; a pair the server sends itself
// (its getter outside the value access, the server's option 0) goes out as
// one notification of the getter's result.
class MethodNotifyServer : public ValueServer {
public:
    uint32_t option = 1;
    uint32_t NotificationMethodOption() override { return option; }
};

class NotifyMethods : public ::testing::Test {
protected:
    MethodNotifyServer server;
    NuxAddress client = ValueServer::Client();
    uint32_t sampleValue = 0xCAFE0001, changeValue = 5;
    std::vector<uint64_t> sampleArgs;

    void Load(uint32_t getterFlags) {
        server.AddArea(0x4020, 64);
        ASSERT_EQ(server.InitWatchClientLists(10000, 2), 0u);
        B t;
        const int fb = t.Struct("FB_N", {{"x", t.TypeByName("DINT")}, {"y", t.TypeByName("DINT")}});
        t.TypeAt(fb).methods = {B::Method{"Get", getterFlags, 4, {{"k", 2, 0x1}}},
                                B::Method{"Chg", 0, 4, {{"c", 1, 0x1}}}};
        t.AddSymbol("FB1", fb, 0x4020, 0);
        const std::vector<uint8_t> d = t.Download();
        server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
        // The object's memory holds neither result.
        StoreU32(server.Data(0x4020), 0x11111111);
        StoreU32(server.Data(0x4020) + 4, 0x22222222);
        server.invoker.objects[server.Data(0x4020)] = 8;
        server.invoker.onRegisters = [this](RecordedCall& c) {
            if (c.key.index == 3) {
                sampleArgs.push_back(c.args.size() > 1 ? c.args[1] : 0);
                return uint64_t(sampleValue);
            }
            return uint64_t(changeValue);
        };
    }
    std::vector<uint32_t> handles;
    void TearDown() override {
        for (uint32_t h : handles) server.ReleaseDynSymbolHandle(h, nullptr);
        server.DeleteWatchClientLists();
    }
    uint32_t Search(const char* name) {
        const uint32_t h = server.Search(name);
        if (h) handles.push_back(h);
        return h;
    }
    uint32_t Add(uint32_t handle, uint32_t mode) {
        std::vector<uint8_t> a(32, 0);
        StoreU32(a.data(), 4);
        StoreU32(a.data() + 4, mode);
        server.PexAddNotificationInd(&client, 7, 0xF005, handle, a.data());
        EXPECT_EQ(server.answers.back().result, 0u);
        return LoadU32(server.answers.back().data.data());
    }
    std::vector<uint32_t> SamplesOf(uint32_t notification) {
        std::vector<uint32_t> values;
        for (const SentRequest& r : server.sent)
            if (r.command == 8)
                for (const Sample& s : Decode(r.payload))
                    if (s.handle == notification && s.bytes.size() == 4) values.push_back(LoadU32(s.bytes.data()));
        server.sent.clear();
        return values;
    }
    void Update() {
        server.now += 10;
        server.UpdateWatchClients(0, 0);
    }
};

TEST_F(NotifyMethods, ACyclicWatchSendsTheSampleMethodsResult) {
    Load(0);
    const uint32_t pair = Search("FB1#Get(0a0b)#Chg(f1)");
    ASSERT_NE(pair, 0u);
    const uint32_t n = Add(pair, 3);
    Update();
    EXPECT_EQ(SamplesOf(n), std::vector<uint32_t>{0xCAFE0001u});
    sampleValue = 0xCAFE0002;
    Update();
    EXPECT_EQ(SamplesOf(n), std::vector<uint32_t>{0xCAFE0002u});
    // Every call is given the stored parameters.
    ASSERT_FALSE(sampleArgs.empty());
    for (uint64_t a : sampleArgs) EXPECT_EQ(a & 0xFFFF, 0x0b0au);
}

TEST_F(NotifyMethods, AnOnChangeWatchComparesTheChangeMethodsResults) {
    Load(0);
    const uint32_t n = Add(Search("FB1#Get(0a0b)#Chg(f1)"), 4);
    Update();  // the first value goes out at once
    EXPECT_EQ(SamplesOf(n), std::vector<uint32_t>{0xCAFE0001u});
    // A new sample result alone is no change.
    sampleValue = 0xCAFE0002;
    for (int k = 0; k < 3; ++k) Update();
    EXPECT_TRUE(SamplesOf(n).empty());
    changeValue = 6;
    Update();  // written at once, sent when the window expires
    Update();
    EXPECT_EQ(SamplesOf(n), std::vector<uint32_t>{0xCAFE0002u});
    // Without a change method an on-change watch is refused.
    std::vector<uint8_t> a(32, 0);
    StoreU32(a.data(), 4);
    StoreU32(a.data() + 4, 4);
    server.PexAddNotificationInd(&client, 7, 0xF005, Search("FB1#Get(0a0b)"), a.data());
    EXPECT_EQ(server.answers.back().result, 0x70Bu);
}

TEST_F(NotifyMethods, APairTheServerSendsGoesOutAsTheGettersResult) {
    server.option = 0;
    Load(kMethodOutsideAccess);
    const uint32_t pair = Search("FB1#Get(0a0b)#Chg(f1)");
    ASSERT_NE(pair, 0u);
    EXPECT_TRUE(server.Entry(pair)->flags & kDynMethodNotification);
    const uint32_t n = Add(pair, 3);
    Update();
    EXPECT_EQ(SamplesOf(n), std::vector<uint32_t>{0xCAFE0001u});
    // Called directly: the packet of one stamp; a failed call sends nothing.
    EXPECT_EQ(server.SendNotificationMethodResult(&client, 77, 4, 1234, pair), 0u);
    ASSERT_EQ(server.sent.size(), 1u);
    const std::vector<Sample> s = Decode(server.sent[0].payload);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].time, 1234u);
    EXPECT_EQ(s[0].handle, 77u);
    ASSERT_EQ(s[0].bytes.size(), 4u);
    EXPECT_EQ(LoadU32(s[0].bytes.data()), 0xCAFE0001u);
    server.sent.clear();
    server.invoker.objects.clear();
    EXPECT_EQ(server.SendNotificationMethodResult(&client, 77, 4, 1234, pair), 1u);
    EXPECT_TRUE(server.sent.empty());
    // Only a pair the server sends, by a handle in use.
    server.option = 1;
    server.invoker.objects[server.Data(0x4020)] = 8;
    const uint32_t plain = Search("FB1#Get(0a0c)#Chg(f1)");
    ASSERT_NE(plain, 0u);
    EXPECT_FALSE(server.Entry(plain)->flags & kDynMethodNotification);
    EXPECT_EQ(server.SendNotificationMethodResult(&client, 77, 4, 1234, plain), 1u);
    EXPECT_EQ(server.SendNotificationMethodResult(&client, 77, 4, 1234, 0x00800FFFu), 1u);
    EXPECT_TRUE(server.sent.empty());
}
