// The server state image: size, save and verify of a server with bound
// handles and watches, restore into a fresh server with the same table
// (saved again: the same bytes), every truncation refused without a change,
// a changed state failing the verify, and the JSON description.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pex/json/json_text.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// Gives a symbol server a table and some watches, then passes the bytes of its state image through
// save, verify, restore and describe. StateServer holds the setup: the constructor adds the memory
// area and the client lists before it sends the download, and the destructor deletes the lists.
// Save asks for the size first and writes into a buffer made from it, so the two calls are checked
// against each other at each use. Saved images also serve as the measure of change: equal bytes
// before and after a refused restore mean the state was left alone.
struct StateServer {
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    explicit StateServer(const std::vector<uint8_t>& download) {
        server.AddArea(0x4020, 256);
        EXPECT_EQ(server.InitWatchClientLists(10000, 2), 0u);
        server.PexWriteInd(&client, 1, 0xF01C, 0, static_cast<uint32_t>(download.size()), download.data());
        // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor
        // does not allow. A failed setup is reported, and the test still runs on.
        EXPECT_EQ(server.answers.back().result, 0u);
    }
    ~StateServer() { server.DeleteWatchClientLists(); }
    // The request is 32 bytes: length at 0, mode at 4, the value 100 at 8, the rest zero. Only the
    // result code is returned; the new watch handle stays in the data of the last answer.
    uint32_t Add(uint32_t offset, uint32_t length, uint32_t mode) {
        std::vector<uint8_t> a(32, 0);
        StoreU32(a.data(), length);
        StoreU32(a.data() + 4, mode);
        StoreU32(a.data() + 8, 100);
        server.PexAddNotificationInd(&client, 7, 0xF005, offset, a.data());
        return server.answers.back().result;
    }
    std::vector<uint8_t> Save(uint32_t selector = 0) {
        uint32_t size = 0;
        EXPECT_EQ(server.GetServerStateSize(&size, selector), 0u);
        // Four spare bytes must be left over at the end. With a size of 8 the buffer has 12 bytes,
        // and remaining has to go from 12 to 4; saving more or less than the announced size fails
        // here.
        std::vector<uint8_t> image(size + 4, 0xEE);
        uint8_t* cursor = image.data();
        uint32_t remaining = static_cast<uint32_t>(image.size());
        EXPECT_EQ(server.SaveServerState(&remaining, &cursor, selector), 0u);
        EXPECT_EQ(remaining, 4u);
        image.resize(size);
        return image;
    }
};

std::vector<uint8_t> Download() {
    B t;
    t.AddSymbol("A", t.TypeByName("DINT"), 0x4020, 0);
    t.AddSymbol("ST", t.Struct("ST_T", {{"x", t.TypeByName("INT")}, {"y", t.TypeByName("INT")}}, {0x2, 0x2}), 0x4020,
                8);
    return t.Download();
}

TEST(ServerState, SaveRestoreSaveGivesTheSameBytes) {
    const std::vector<uint8_t> d = Download();
    StateServer a(d);
    const uint32_t y = a.server.Search("ST.y"), x = a.server.Search("ST.x");
    ASSERT_TRUE((y & 0x800000) && (x & 0x800000));
    ASSERT_EQ(a.Add(y, 2, 4), 0u);  // on change: with compare data
    ASSERT_EQ(a.Add(x, 2, 3), 0u);
    ASSERT_EQ(a.Add(a.server.Search("A"), 4, 4), 0u);
    const std::vector<uint8_t> image = a.Save();

    // Verify against the same state, then against one with one more handle.
    const uint8_t* in = image.data();
    uint32_t remaining = static_cast<uint32_t>(image.size());
    // The call moves the pointer and counts the length down, so zero left means the whole image
    // was consumed. Both variables have to be set again before the next use.
    EXPECT_EQ(a.server.VerifyServerState(&remaining, &in), 0u);
    EXPECT_EQ(remaining, 0u);

    StateServer b(d);
    const std::vector<uint8_t> fresh = b.Save();
    // Every truncation fails and changes nothing.
    for (uint32_t cut = 0; cut < image.size(); ++cut) {
        const uint8_t* c = image.data();
        // The cuts run from 0, the empty image, to one byte short. Pointer and length are fresh
        // for each cut because the call changes them through their addresses.
        uint32_t r = cut;
        EXPECT_NE(b.server.RestoreServerState(&r, &c), 0u) << cut;
        EXPECT_EQ(c, image.data());
        ASSERT_EQ(b.Save(), fresh) << cut;
    }
    in = image.data();
    remaining = static_cast<uint32_t>(image.size());
    ASSERT_EQ(b.server.RestoreServerState(&remaining, &in), 0u);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(b.Save(), image);
    // A new watch takes a handle after the restored ones (1 to 3).
    ASSERT_EQ(b.Add(x, 2, 3), 0u);
    EXPECT_EQ(LoadU32(b.server.answers.back().data.data()), 4u);
    b.server.PexDeleteNotificationInd(&b.client, 9, 4);
    EXPECT_EQ(b.server.answers.back().result, 0u);
    // The restored handles read the same values.
    b.server.Data(0x4020)[10] = 0x34;
    // ST starts at 8 and y lies 2 bytes into it, hence byte 10. This server never searched for y:
    // the handle comes from the other one and resolves through the restored entries.
    EXPECT_EQ(b.server.Read(y, 2).data, std::vector<uint8_t>({0x34, 0}));

    // A fourth watch, so the image taken with three no longer describes this server.
    ASSERT_EQ(a.Add(x, 2, 3), 0u);
    in = image.data();
    remaining = static_cast<uint32_t>(image.size());
    EXPECT_EQ(a.server.VerifyServerState(&remaining, &in), 0x98110706u);
    a.server.ReleaseDynSymbolHandle(y, nullptr);
    a.server.ReleaseDynSymbolHandle(x, nullptr);
}

// Garbled images: refused unchanged, or restored into a state the server
// can save again and tear down (under the sanitizers: nothing read or
// written out of bounds, nothing leaked).
TEST(ServerState, GarbledImagesNeverBreakTheServer) {
    const std::vector<uint8_t> d = Download();
    std::vector<uint8_t> image;
    {
        // Lives only inside this block; the rounds below need nothing but its saved bytes.
        StateServer a(d);
        const uint32_t y = a.server.Search("ST.y");
        ASSERT_EQ(a.Add(y, 2, 4), 0u);
        ASSERT_EQ(a.Add(a.server.Search("A"), 4, 3), 0u);
        image = a.Save();
        a.server.ReleaseDynSymbolHandle(y, nullptr);
    }
    std::mt19937 rng(11);
    int restored = 0;
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bad = image;
        // Damages one to four places. Each gets a single bit flipped or, about one time in three,
        // a random byte, which may happen to equal the old one.
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
            const size_t at = rng() % bad.size();
            const uint8_t flipped = static_cast<uint8_t>(bad[at] ^ (1u << (rng() % 8)));
            bad[at] = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : flipped;
        }
        // A new server for each round, so a garbled state that was accepted cannot influence the
        // next image.
        StateServer b(d);
        const std::vector<uint8_t> before = b.Save();
        const uint8_t* in = bad.data();
        uint32_t remaining = static_cast<uint32_t>(bad.size());
        if (b.server.RestoreServerState(&remaining, &in) == 0) {
            ++restored;
            // The bytes are dropped on purpose: the checks inside Save are what counts here.
            b.Save();
        } else {
            EXPECT_EQ(b.Save(), before) << round;
        }
        EXPECT_TRUE(b.server.GuardsIntact());
    }
    // Had no image been accepted, the branch that saves a garbled state would never have run.
    EXPECT_GT(restored, 0);
}

TEST(ServerState, SectionsAndSelectors) {
    StateServer a(Download());
    // No bound entries, no clients: B is 8 bytes plus 4 per free entry.
    const uint32_t freeEntries = ListCount(a.server.SymbolData()->listFreeDynSymbol);
    EXPECT_EQ(a.Save(3).size(), 8u + 4 * freeEntries);
    EXPECT_EQ(a.Save(2).size(), 8u);
    EXPECT_EQ(a.Save(4).size(), 4u * a.server.WatchClientLists());
    // These selectors report size 0. Save then offers just its four spare bytes and expects them
    // to be left over.
    for (uint32_t selector : {1u, 5u, 99u}) EXPECT_TRUE(a.Save(selector).empty());
}

TEST(ServerState, DescriptionIsJsonWithTheMemberNames) {
    StateServer a(Download());
    const uint32_t y = a.server.Search("ST.y");
    ASSERT_EQ(a.Add(y, 2, 4), 0u);
    std::vector<uint8_t> image = a.Save();
    PexJsonAllocator allocator;
    PexJsonBuffer buffer(&allocator);
    {
        PexJsonWriter w(buffer, &allocator);
        w.StartArray();
        uint8_t* cursor = image.data();
        uint32_t remaining = static_cast<uint32_t>(image.size());
        // The description is written as elements into an array that is already open, so the caller
        // has to start and end it.
        ASSERT_EQ(a.server.DescribeServerState(&remaining, 100, &cursor, &w), 0u);
        EXPECT_EQ(remaining, 0u);
        w.EndArray();
    }
    rapidjson::Document d;
    d.Parse(buffer.GetString(), buffer.GetSize());
    ASSERT_FALSE(d.HasParseError()) << buffer.GetString();
    const std::string text(buffer.GetString(), buffer.GetSize());
    for (const char* key : {"\"pSymData-> nDynSymbolPools\"", "\"pSymData-> nUsedDynSymbol\"", "\"*pCnt\"",
                            "\"pSymData->nSymbolArray\"", "\"pSymData->listFreeDynSymbol\"", "\"q->handle\"",
                            "\"q->pDType\"", "\"m_pparrWatchClients\"", "\"pClients\"", "\"m_nuxClientAddr\"",
                            "\"m_pWatches\"", "\"m_hNotification\"", "\"*m_pCmpData\"", "\"m_hDynEntry\""})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    ASSERT_TRUE(d.IsArray());
    // Offsets count from the 100 passed in; the first value takes four bytes, so the second is at
    // 104.
    EXPECT_EQ(d[0]["offset"].GetUint(), 100u);
    EXPECT_EQ(d[1]["offset"].GetUint(), 104u);
    EXPECT_EQ(d[3]["Elements"]["Length"].GetInt(), -1);
    EXPECT_EQ(d[2]["Value"].GetInt(), 1);  // one bound entry
    a.server.ReleaseDynSymbolHandle(y, nullptr);
}

}  // namespace
