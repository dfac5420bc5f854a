// The symbol value image: sizes, save, compare, restore (with the version
// and the renumbered handles), truncated images, the conversion hook's
// failure, the JSON description, and the digest against a record the test
// builds from the download itself.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "pex/json/json_text.h"
#include "pex/support/md5.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// A derived server as the image expects one: group 0x4020 read by address
// and every value reachable by its address.
class ImageServer : public ValueServer {
public:
    uint32_t PexReadValue(uint32_t group, uint32_t offset, uint32_t* length, void* buffer) override {
        if (group != 0x4020) return ValueServer::PexReadValue(group, offset, length, buffer);
        uint32_t size = *length;
        uint8_t flags = 0;
        void* p = GetValueMemory(group, offset, &size, &flags);
        if (!p) return 0x703;
        std::memcpy(buffer, p, *length);
        return 0;
    }
    void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* size) override {
        uint8_t flags = 0;
        return GetValueMemory(group, offset, size, &flags);
    }
};

class ValueImage : public ::testing::Test {
protected:
    ImageServer server;
    B t;
    std::vector<uint8_t> download;
    int DINT = t.TypeByName("DINT");
    int INT = t.TypeByName("INT");

    void SetUp() override { server.AddArea(0x4020, 256); }
    void Load(uint32_t requested = 100) {
        download = t.Download(0x4, requested);
        PexSymbolData* b = server.AllocSymbolDataFromDownload(download.data(), static_cast<uint32_t>(download.size()));
        ASSERT_NE(b, nullptr);
        server.Install(b);
    }
    uint8_t* Mem() { return server.Data(0x4020); }
    void Table() {
        int point = t.Struct("POINT", {{"x", INT}, {"y", DINT}}, {0x2, 0x2});
        t.AddSymbol("A", DINT, 0x4020, 0);
        t.AddSymbol("P", point, 0x4020, 8);
        t.AddSymbol("Hidden", DINT, 0x4020, 20).ext = 0x2;
        t.AddSymbol("Z", INT, 0x4020, 24);
    }
};

TEST_F(ValueImage, EmptyTableIsTheVersionByte) {
    uint8_t image[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t* cursor = image;
    uint32_t remaining = 4, size = 0;
    // No table: nothing done.
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, false, nullptr), 0u);
    EXPECT_EQ(cursor, image);
    EXPECT_EQ(server.GetSymbolDataDigest(image), 0x80004005u);
    Load();
    EXPECT_EQ(server.GetSymbolValuesSize(&size, nullptr), 0u);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, true, nullptr), 0u);
    EXPECT_EQ(cursor, image + 1);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(image[0], server.SymbolVersion());
    EXPECT_EQ(image[1], 0xEE);
}

TEST_F(ValueImage, SaveCompareRestoreRoundTrip) {
    Table();
    Load();
    for (int i = 0; i < 32; ++i) Mem()[i] = static_cast<uint8_t>(i * 7 + 1);
    uint32_t size = 0;
    server.GetSymbolValuesSize(&size, nullptr);
    EXPECT_EQ(size, 1u + 4 + 6 + 2);  // Hidden takes no room
    std::vector<uint8_t> image(size + 3, 0xEE);
    uint8_t* cursor = image.data();
    uint32_t remaining = static_cast<uint32_t>(image.size());
    ASSERT_EQ(server.SaveSymbolValues(&remaining, &cursor, false, nullptr), 0u);
    EXPECT_EQ(remaining, 3u);
    EXPECT_EQ(0, std::memcmp(image.data() + 1, Mem(), 4));
    EXPECT_EQ(0, std::memcmp(image.data() + 5, Mem() + 8, 6));
    EXPECT_EQ(0, std::memcmp(image.data() + 11, Mem() + 24, 2));
    const std::vector<uint8_t> saved(Mem(), Mem() + 32);

    // The comparison starts at its cursor: the values behind the version.
    const uint8_t* in = image.data() + 1;
    remaining = size - 1;
    EXPECT_EQ(server.PexCompareSymbolsData(&remaining, &in, 0, nullptr), 0u);
    EXPECT_EQ(remaining, 0u);
    Mem()[9] ^= 0x40;  // P.x
    Mem()[20] ^= 0xFF;  // Hidden: neither compared nor restored
    in = image.data() + 1;
    remaining = size - 1;
    EXPECT_EQ(server.PexCompareSymbolsData(&remaining, &in, 0, nullptr), 0x98110706u);
    EXPECT_EQ(in, image.data() + 1);
    EXPECT_TRUE(server.Logged("CPexWatchServerR0::PexCompareSymbolsData compare symbl '%s' (%x/%x) failed"));

    // Every truncation fails and changes nothing.
    const uint8_t version = server.SymbolVersion();
    image[0] = 9;
    for (uint32_t cut = 0; cut < size; ++cut) {
        const uint8_t* c = image.data();
        uint32_t r = cut;
        EXPECT_EQ(server.RestoreSymbolValues(&r, &c, nullptr, nullptr), 0x98110705u) << cut;
        EXPECT_EQ(r, cut);
        EXPECT_EQ(c, image.data());
        EXPECT_EQ(server.SymbolVersion(), version);
        EXPECT_EQ(Mem()[9], saved[9] ^ 0x40);
    }
    const uint8_t* c = image.data();
    remaining = size;
    ASSERT_EQ(server.RestoreSymbolValues(&remaining, &c, nullptr, nullptr), 0u);
    EXPECT_EQ(c, image.data() + size);
    EXPECT_EQ(Mem()[9], saved[9]);
    EXPECT_EQ(Mem()[20], saved[20] ^ 0xFF);
    // The image's version and the handles renumbered from it in index order.
    EXPECT_EQ(server.SymbolVersion(), 9);
    const PexSymbolData* b = server.SymbolData();
    EXPECT_EQ(server.StaticHandles(), b->nSymbolArray);
    for (uint32_t j = 0; j < b->nSymbolArray; ++j) EXPECT_EQ(b->pSymbolArray[j].handle, (9u << 24) + j);
    EXPECT_EQ(server.Search("A"), 9u << 24);  // a name search hands out the renumbered handle
    for (uint32_t j = 0; j < b->poolCount[0]; ++j)
        EXPECT_EQ(b->poolTable[0][j]->handle, (9u << 24) + 0x800000u + j);
    EXPECT_TRUE(server.GuardsIntact());
}

TEST_F(ValueImage, BitMembersCompareTheirOwnBitsOnly) {
    const int b3 = t.Alias("BITS3", t.TypeByName("BYTE")), b2 = t.Alias("BITS2", t.TypeByName("BYTE"));
    t.TypeAt(b3).size = 3;
    t.TypeAt(b2).size = 2;
    const int flags = t.Struct("FLAGS", {{"x", b3}, {"y", b2}}, {B::kBitSized | 0x2, B::kBitSized | 0x2});
    t.TypeAt(flags).members[1].offs = 3;
    t.TypeAt(flags).size = 1;
    t.AddSymbol("F", flags, 0x4020, 0);
    Load();
    Mem()[0] = 0b00010101;
    std::vector<uint8_t> image(2);
    uint8_t* cursor = image.data();
    uint32_t remaining = 2;
    ASSERT_EQ(server.SaveSymbolValues(&remaining, &cursor, false, nullptr), 0u);
    struct Case {
        uint8_t flip;
        uint32_t result;
    } cases[] = {{0, 0}, {0x01, 0x98110706u}, {0x10, 0x98110706u}, {0x20, 0}, {0x80, 0}};
    for (const Case& c : cases) {
        Mem()[0] = static_cast<uint8_t>(0b00010101 ^ c.flip);
        const uint8_t* in = image.data() + 1;
        uint32_t left = 1;
        EXPECT_EQ(server.PexCompareSymbolsData(&left, &in, 0, nullptr), c.result) << int(c.flip);
    }
    // A restore writes the members' bits and leaves the others.
    Mem()[0] = 0b11101010;
    const uint8_t* in = image.data();
    remaining = 2;
    ASSERT_EQ(server.RestoreSymbolValues(&remaining, &in, nullptr, nullptr), 0u);
    EXPECT_EQ(Mem()[0], 0b11110101);
}

TEST_F(ValueImage, ReferenceSymbolFailsTheConvertingSave) {
    t.AddSymbol("A", DINT, 0x4020, 0);
    t.AddSymbol("Ref", t.TypeByName("LWORD"), 0x4020, 8).ext = 0x1;
    Load();
    std::vector<uint8_t> image(64);
    uint8_t* cursor = image.data();
    uint32_t remaining = 64;
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, true, nullptr), 0x98110000u | 0x701);
    EXPECT_EQ(remaining, 64u);
    EXPECT_EQ(cursor, image.data());
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, false, nullptr), 0u);
    EXPECT_EQ(cursor, image.data() + 13);
}

TEST_F(ValueImage, FailedTypedConversionFailsTheSave) {
    // A type whose values hold references: the hook of this server refuses.
    const int handle = t.Alias("HANDLE_T", t.TypeByName("LWORD"));
    t.TypeAt(handle).flags |= 0x800000;
    t.AddSymbol("H", handle, 0x4020, 0);
    Load();
    std::vector<uint8_t> image(16);
    uint8_t* cursor = image.data();
    uint32_t remaining = 16;
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, true, nullptr), 0x98110000u | 0x701);
    EXPECT_EQ(cursor, image.data());
    EXPECT_EQ(server.SaveSymbolValues(&remaining, &cursor, false, nullptr), 0u);
}

TEST_F(ValueImage, DescriptionNamesEveryStoredSymbol) {
    Table();
    Load();
    std::vector<uint8_t> image(64);
    uint8_t* cursor = image.data();
    uint32_t remaining = 64;
    PexJsonAllocator allocator;
    PexJsonBuffer buffer(&allocator);
    {
        PexJsonWriter w(buffer, &allocator);
        w.StartArray();
        ASSERT_EQ(server.DescribeSymbolValues(&remaining, &cursor, &w, nullptr), 0u);
        w.EndArray();
    }
    rapidjson::Document d;
    d.Parse(buffer.GetString(), buffer.GetSize());
    ASSERT_FALSE(d.HasParseError()) << buffer.GetString();
    ASSERT_TRUE(d.IsArray() && d.Size() == 2);
    EXPECT_STREQ(d[0]["name"].GetString(), "m_nSymbolVersion");
    EXPECT_EQ(d[0]["size"].GetUint(), 1u);
    EXPECT_STREQ(d[1]["Name"].GetString(), "pSymData->pSymbolArray");
    EXPECT_EQ(d[1]["Length"].GetInt(), 4);
    const auto& e = d[1]["elements"];
    ASSERT_EQ(e.Size(), 3u);
    const char* names[] = {"A", "P", "Z"};
    const uint32_t offsets[] = {1, 5, 11};
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        EXPECT_STREQ(e[i]["name"].GetString(), names[i]);
        EXPECT_EQ(e[i]["Offset"].GetUint(), offsets[i]);
        EXPECT_EQ(e[i]["iGroup"].GetUint(), 0x4020u);
        EXPECT_TRUE(e[i].HasMember("iOffs") && e[i].HasMember("Size"));
    }
}

TEST_F(ValueImage, DigestIsTheMd5OfTheTableRecord) {
    Table();
    t.AddSymbol("Keep", DINT, 0x4020, 40, 0x1);
    Load();
    uint8_t digest[16];
    ASSERT_EQ(server.GetSymbolDataDigest(digest), 0u);
    // The record from the download's own areas.
    const PexSymbolTables& tables = *server.SymbolData()->pSymTables;
    const uint32_t symSize = LoadU32(download.data() + 8), typeSize = LoadU32(download.data() + 16);
    std::vector<uint8_t> record;
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto md5 = [&](const uint8_t* p, size_t n) {
        uint8_t d[16];
        PexMd5::Digest(p, n, d);
        record.insert(record.end(), d, d + 16);
    };
    put(LoadU32(download.data() + 4));
    put(symSize);
    put(LoadU32(download.data() + 12));
    put(typeSize);
    put(tables.nPersistent);
    put(tables.persistentBytes);
    ASSERT_EQ(tables.nPersistent, 1u);
    md5(download.data() + 64, symSize);
    md5(download.data() + 64 + symSize, typeSize);
    md5(tables.persistent, tables.persistentBytes);
    put(server.SymbolData()->poolCount[0]);
    uint8_t expected[16];
    PexMd5::Digest(record.data(), record.size(), expected);
    EXPECT_EQ(0, std::memcmp(digest, expected, 16));

    // One data-type byte, or another pool 0, gives another digest.
    auto digestOf = [&](uint32_t requested, bool changeType) {
        ImageServer other;
        other.AddArea(0x4020, 256);
        std::vector<uint8_t> d = t.Download(0x4, requested);
        if (changeType) d[64 + symSize + typeSize - 1] ^= 0x01;  // the last type's GUID
        PexSymbolData* b = other.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        EXPECT_NE(b, nullptr);
        other.Install(b);
        std::vector<uint8_t> out(16);
        EXPECT_EQ(other.GetSymbolDataDigest(out.data()), 0u);
        return out;
    };
    const std::vector<uint8_t> same = digestOf(100, false);
    EXPECT_EQ(0, std::memcmp(same.data(), digest, 16));
    EXPECT_NE(digestOf(100, true), same);
    EXPECT_NE(digestOf(150, false), same);
}

}  // namespace
