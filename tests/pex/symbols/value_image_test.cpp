// The symbol value image: its layout, save and restore round trips, the
// comparison, the version it carries, short images, the reference hook's
// refusal and the table digest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ortelia/ortelia.h"
#include <rapidjson/document.h>

#include "pex/json/json_value_writer.h"
#include "pex/support/md5.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

class ValueImage : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();

    void SetUp() override { server.AddArea(0x4020, 256); }
    void TearDown() override {
        server.DeleteWatchClientLists();
        server.RemoveSymbolTable();
    }
    void Load(const B& b, uint32_t requested = 100) {
        const std::vector<uint8_t> d = b.Download(0x4, requested);
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    static B Table() {
        B t;
        const int bits = t.Struct("BITS", {{"lo", t.TypeByName("BOOL")}, {"hi", t.TypeByName("BOOL")}});
        t.TypeAt(bits).members[0].flags = t.TypeAt(bits).members[1].flags = B::kBitSized;
        t.TypeAt(bits).members[0].offs = 0;
        t.TypeAt(bits).members[1].offs = 1;
        t.TypeAt(bits).size = 1;
        const int st = t.Struct("ST", {{"a", t.TypeByName("DINT")}, {"f", bits}, {"arr", t.Array(t.TypeByName("INT"), {{0, 3}})}});
        t.AddSymbol("MAIN.a", t.TypeByName("DINT"), 0x4020, 0);
        t.AddSymbol("MAIN.st", st, 0x4020, 8);
        t.AddSymbol("MAIN.skip", t.TypeByName("LREAL"), 0x4020, 32).ext = 0x2;  // not imaged
        return t;
    }
    std::vector<uint8_t> Save(uint32_t* error = nullptr, bool convert = false) {
        uint32_t size = 0;
        server.GetSymbolValuesSize(&size, nullptr);
        std::vector<uint8_t> image(size);
        uint32_t remaining = size;
        uint8_t* cursor = image.data();
        const uint32_t r = server.SaveSymbolValues(&remaining, &cursor, convert, nullptr);
        if (error) *error = r;
        EXPECT_TRUE(r || (remaining == 0 && cursor == image.data() + size));
        return image;
    }
    uint32_t Restore(const std::vector<uint8_t>& image) {
        uint32_t remaining = static_cast<uint32_t>(image.size());
        const uint8_t* cursor = image.data();
        return server.RestoreSymbolValues(&remaining, &cursor, nullptr, nullptr);
    }
    uint32_t Compare(const std::vector<uint8_t>& image) {
        // The comparison starts at the values, behind the version byte.
        uint32_t remaining = static_cast<uint32_t>(image.size() - 1);
        const uint8_t* cursor = image.data() + 1;
        return server.PexCompareSymbolsData(&remaining, &cursor, 0, nullptr);
    }
};

TEST_F(ValueImage, SavedValuesComeBackAndDifferencesAreFound) {
    Load(Table());
    uint8_t* m = server.Data(0x4020);
    for (int i = 0; i < 40; ++i) m[i] = static_cast<uint8_t>(i * 7 + 1);
    m[12] = 0x02;  // hi set, lo clear
    const std::vector<uint8_t> image = Save();
    ASSERT_EQ(image.size(), 1u + 4 + 11);  // the LREAL left out
    EXPECT_EQ(image[0], server.SymbolVersion());
    EXPECT_EQ(0, std::memcmp(image.data() + 1, m, 4));
    EXPECT_EQ(0, std::memcmp(image.data() + 5, m + 8, 11));
    EXPECT_EQ(Compare(image), 0u);
    // Another bit of the same byte is no difference; the member's own is.
    m[12] |= 0x04;
    EXPECT_EQ(Compare(image), 0u);
    m[12] |= 0x01;
    EXPECT_EQ(Compare(image), 0x98110706u);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexCompareSymbolsData compare symbl '%s' (%x/%x) failed"));
    const std::vector<uint8_t> before(m, m + 40);
    for (int i = 0; i < 40; ++i) m[i] = 0xEE;
    ASSERT_EQ(Restore(image), 0u);
    EXPECT_EQ(0, std::memcmp(m, before.data(), 4));
    EXPECT_EQ(m[12] & 0x3, 0x2);  // the two bits restored
    EXPECT_EQ(0, std::memcmp(m + 13, before.data() + 13, 6));  // the INT array
    EXPECT_EQ(m[32], 0xEE);  // not imaged: untouched
}

TEST_F(ValueImage, RestoreTakesTheVersionAndShortImagesChangeNothing) {
    Load(Table());
    uint32_t error = 0;
    std::vector<uint8_t> image = Save(&error);
    ASSERT_EQ(error, 0u);
    image[0] = 7;
    const uint32_t before = server.SymbolVersion();
    std::vector<uint8_t> shorter(image.begin(), image.end() - 1);
    for (size_t n = 0; n < image.size(); ++n) {
        std::vector<uint8_t> cut(image.begin(), image.begin() + n);
        uint32_t remaining = static_cast<uint32_t>(n);
        const uint8_t* cursor = cut.data();
        EXPECT_EQ(server.RestoreSymbolValues(&remaining, &cursor, nullptr, nullptr), 0x98110705u) << n;
        EXPECT_EQ(remaining, n);
        EXPECT_EQ(server.SymbolVersion(), before);
    }
    ASSERT_EQ(Restore(image), 0u);
    EXPECT_EQ(server.SymbolVersion(), 7);
    const PexSymbolData* b = server.SymbolData();
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) EXPECT_EQ(b->pSymbolArray[j].handle, 7u << 24 | j);
    EXPECT_EQ(b->poolBase[0][3].handle, 7u << 24 | kPexDynamicHandleBit | 3);
    EXPECT_EQ(server.Search("MAIN.a"), 7u << 24 | 0);
}

TEST_F(ValueImage, AnEmptyTableAndTheReferenceHook) {
    Load(B());
    EXPECT_EQ(Save().size(), 1u);
    B t;
    t.AddSymbol("MAIN.itf", t.TypeByName("LINT"), 0x4020, 0).ext = 0x1;  // an interface reference
    Load(t);
    uint32_t error = 0;
    Save(&error, true);
    EXPECT_EQ(error, 0x98110701u);
    Save(&error, false);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(server.PersistReference(5), 0u);
}

TEST_F(ValueImage, TheDescriptionNamesEveryStoredSymbol) {
    Load(Table());
    uint32_t size = 0;
    server.GetSymbolValuesSize(&size, nullptr);
    std::vector<uint8_t> image(size, 0xAB);
    uint32_t remaining = size;
    uint8_t* cursor = image.data();
    JsonValueWriter w;
    w.StartArray();
    ASSERT_EQ(server.DescribeSymbolValues(&remaining, &cursor, &w.Writer(), nullptr), 0u);
    w.EndArray();
    EXPECT_EQ(image[0], 0xAB);  // the version byte is not written
    EXPECT_EQ(remaining, 0u);
    rapidjson::Document d;
    d.Parse(w.Text());
    ASSERT_FALSE(d.HasParseError()) << w.Text();
    EXPECT_STREQ(d[0]["name"].GetString(), "m_nSymbolVersion");
    EXPECT_EQ(d[0]["Value"].GetInt(), server.SymbolVersion());
    EXPECT_STREQ(d[1]["Name"].GetString(), "pSymData->pSymbolArray");
    EXPECT_EQ(d[1]["Length"].GetInt(), 3);
    const auto& e = d[1]["elements"];
    ASSERT_EQ(e.Size(), 2u);  // MAIN.skip is not imaged
    EXPECT_STREQ(e[1]["name"].GetString(), "MAIN.st");
    EXPECT_EQ(e[1]["iOffs"].GetUint(), 8u);
    EXPECT_EQ(e[1]["Size"].GetUint(), 11u);
    EXPECT_EQ(e[1]["Offset"].GetUint(), 5u);
}

// The digest is the MD5 of the record the test builds from the table.
TEST_F(ValueImage, TheDigestNamesTheTable) {
    uint8_t none[16];
    EXPECT_EQ(server.GetSymbolDataDigest(none), 0x80004005u);
    B t = Table();
    Load(t, 100);
    const std::vector<uint8_t> d = t.Download(0x4, 100);
    const uint32_t symBytes = LoadU32(d.data() + 8), typeBytes = LoadU32(d.data() + 16);
    std::vector<uint8_t> record(24);
    const PexSymbolTables& tables = *server.SymbolData()->pSymTables;
    for (uint32_t i = 0, w[6] = {LoadU32(d.data() + 4), symBytes, LoadU32(d.data() + 12), typeBytes,
                                 tables.nPersistent, tables.persistentBytes};
         i < 6; ++i)
        StoreU32(record.data() + 4 * i, w[i]);
    uint8_t part[16];
    PexMd5Digest(d.data() + 64, symBytes, part);
    record.insert(record.end(), part, part + 16);
    PexMd5Digest(d.data() + 64 + symBytes, typeBytes, part);
    record.insert(record.end(), part, part + 16);
    record.resize(record.size() + 4);
    StoreU32(record.data() + record.size() - 4, 100);
    uint8_t want[16], got[16];
    PexMd5Digest(record.data(), record.size(), want);
    ASSERT_EQ(server.GetSymbolDataDigest(got), 0u);
    EXPECT_EQ(0, std::memcmp(got, want, 16));
    // Another pool 0, or one type byte more in a comment: another digest.
    Load(t, 101);
    uint8_t other[16];
    server.GetSymbolDataDigest(other);
    EXPECT_NE(0, std::memcmp(got, other, 16));
    // A fresh server (pool 0 of 100 again) with one type renamed.
    ValueServer fresh;
    B u = Table();
    u.TypeAt(u.TypeByName("ST")).name = "SU";
    const std::vector<uint8_t> du = u.Download(0x4, 100);
    fresh.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(du.size()), du.data());
    ASSERT_EQ(fresh.GetSymbolDataDigest(other), 0u);
    EXPECT_EQ(fresh.SymbolData()->poolCount[0], 100u);
    EXPECT_NE(0, std::memcmp(got, other, 16));
    fresh.DeleteWatchClientLists();
    fresh.RemoveSymbolTable();
}

}  // namespace
