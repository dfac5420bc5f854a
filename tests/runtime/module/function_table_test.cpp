#include "runtime/module/function_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/module_fakes.h"

namespace {

constexpr FunctionId kBlockId = {{0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED,
                                  0xFE, 0x0F}};
constexpr FunctionId kMaskedStored = {{0xFF, 0x00, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01,
                                       0x02, 0x03, 0x04}};
constexpr FunctionId kMask = {{0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0,
                               0xF0, 0xF0}};
constexpr FunctionId kPlainId = {{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17, 0x28, 0x39, 0x4A, 0x5B, 0x6C, 0x7D,
                                  0x8E, 0x9F}};

void Main(void*) {}
void Init(void*) {}
void Exit(void*) {}
int Plain(int x) { return x; }

const FunctionBlock kBlock = {&kBlockId, nullptr, &Main, &Init, &Exit, KV_FUNCTION_BLOCK_EXPORTS(Blk)};
const FunctionBlock kMaskedBlock = {&kMaskedStored, &kMask, &Main, &Init, &Exit, KV_FUNCTION_BLOCK_EXPORTS(Masked)};
const SingleFunction<int (*)(int)> kSingle = {&kPlainId, FunctionId{}, &Plain, "PLAIN_EXPORT"};

FunctionId Folded(FunctionId id, const char* name) {
    FoldFunctionName(id, name);
    return id;
}

// What one query answers.
struct Answer {
    HRESULT hr;
    int32_t counter;
    FunctionId id;
    void* function;
    const char* name;
    const char* exportName;
    uint32_t property;
};

Answer Ask(const FunctionTableEntry& entry, uint32_t type, int32_t index, FunctionId id, int32_t counter = 0) {
    Answer a{0, counter, id, nullptr, "untouched", "untouched", 77};
    uint32_t p2 = 77;
    a.hr = entry(type, index, &a.counter, &a.id, &a.function, &a.name, &a.exportName, &a.property, &p2);
    if (type == kFunctionQueryProperty2) a.property = p2;
    return a;
}

TEST(FunctionIdFolding, NamesFoldIntoTheIdByteByByte) {
    const FunctionId zero{};
    EXPECT_EQ(Folded(kBlockId, "MAIN"), kBlockId);
    EXPECT_EQ(Folded(kBlockId, ""), kBlockId);
    EXPECT_EQ(Folded(kBlockId, nullptr), kBlockId);
    // "main" is another name: only "MAIN" stays unfolded.
    EXPECT_FALSE(Folded(kBlockId, "main") == kBlockId);

    const FunctionId init = Folded(zero, "FB_INIT");
    for (int i = 0; i < 7; ++i) EXPECT_EQ(init.bytes[i], uint8_t("FB_INIT"[i])) << i;
    for (int i = 7; i < 16; ++i) EXPECT_EQ(init.bytes[i], 0) << i;

    // Characters 16..19 of a 20-character name go into bytes 0..3 again.
    const char* name = "ABCDEFGHIJKLMNOPQRST";
    const FunctionId twice = Folded(zero, name);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(twice.bytes[i], uint8_t(name[i] ^ name[i + 16])) << i;
    for (int i = 4; i < 16; ++i) EXPECT_EQ(twice.bytes[i], uint8_t(name[i])) << i;
    // Folding is its own inverse.
    EXPECT_EQ(Folded(Folded(kBlockId, name), name), kBlockId);
}

TEST(FunctionBlockEntry, EnumeratesMainInitAndExitUnderTheMainId) {
    const FunctionTableEntry e = FunctionBlockEntry(kBlock);
    struct Case {
        int32_t counterIn, index;
        HRESULT hr;
        int32_t counterOut;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, S_OK_, 0, nullptr},        {0, 1, S_OK_, 1, "FB_INIT"},       {0, 2, S_OK_, 2, "FB_EXIT"},
        {0, 3, S_NOTHING_DONE, 3, "untouched"}, {5, 6, S_OK_, 6, "FB_INIT"}, {5, 4, S_NOTHING_DONE, 8, "untouched"},
    };
    for (const Case& c : cases) {
        Answer a = Ask(e, kFunctionQueryEnumerate, c.index, FunctionId{}, c.counterIn);
        EXPECT_EQ(a.hr, c.hr) << c.index;
        EXPECT_EQ(a.counter, c.counterOut) << c.index;
        if (c.hr == S_OK_) {
            EXPECT_EQ(a.id, kBlockId);
            if (c.name) {
                EXPECT_STREQ(a.name, c.name);
            } else {
                EXPECT_EQ(a.name, nullptr);
            }
        }
    }
    // Without a name pointer the id still comes.
    int32_t counter = 0;
    FunctionId id{};
    EXPECT_EQ(e(kFunctionQueryEnumerate, 1, &counter, &id, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK_);
    EXPECT_EQ(id, kBlockId);
}

TEST(FunctionBlockEntry, AnswersEachOfItsThreeIds) {
    for (const FunctionBlock* block : {&kBlock, &kMaskedBlock}) {
        const FunctionTableEntry e = FunctionBlockEntry(*block);
        const FunctionId main = FunctionBlockMainId(*block);
        const std::string prefix = block == &kBlock ? "Blk" : "Masked";
        struct Case {
            FunctionId id;
            PlcFunction code;
            const char* name;
            std::string exportName;
        };
        const Case cases[] = {
            {main, &Main, nullptr, prefix + "__main"},
            {Folded(main, "FB_INIT"), &Init, "FB_INIT", prefix + "__FB_init"},
            {Folded(main, "FB_EXIT"), &Exit, "FB_EXIT", prefix + "__FB_exit"},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Ask(e, kFunctionQueryFunction, -1, c.id).function, reinterpret_cast<void*>(c.code));
            Answer n = Ask(e, kFunctionQueryName, -1, c.id);
            if (c.name) {
                EXPECT_EQ(n.hr, S_OK_);
                EXPECT_STREQ(n.name, c.name);
            } else {
                EXPECT_EQ(n.hr, kHrFunctionUnnamed);
            }
            Answer x = Ask(e, kFunctionQueryExportName, -1, c.id);
            EXPECT_EQ(x.hr, S_OK_);
            EXPECT_EQ(std::string(x.exportName), c.exportName);
            for (uint32_t type : {kFunctionQueryProperty1, kFunctionQueryProperty2}) {
                Answer p = Ask(e, type, -1, c.id);
                EXPECT_EQ(p.hr, S_OK_);
                EXPECT_EQ(p.property, 0u);
            }
        }
    }
    // The masked block's id is the XOR of its stored halves, never the stored value.
    EXPECT_FALSE(FunctionBlockMainId(kMaskedBlock) == kMaskedStored);
    EXPECT_EQ(FunctionBlockMainId(kMaskedBlock), XorIds(kMaskedStored, kMask));
}

TEST(FunctionBlockEntry, RefusesUnknownIdsTypesAndMissingPointers) {
    const FunctionTableEntry e = FunctionBlockEntry(kBlock);
    for (uint32_t type = 1; type <= 5; ++type) EXPECT_EQ(Ask(e, type, -1, kPlainId).hr, kHrNotFound) << type;
    EXPECT_EQ(Ask(e, 6, -1, kBlockId).hr, kHrNotFound);
    int32_t counter = 0;
    EXPECT_EQ(e(kFunctionQueryEnumerate, 0, &counter, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
    FunctionId id = kBlockId;
    for (uint32_t type = 1; type <= 5; ++type)
        EXPECT_EQ(e(type, -1, &counter, &id, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_) << type;
}

TEST(SingleFunctionEntry, AnswersItsOneFunction) {
    const FunctionTableEntry e = SingleFunctionEntry(kSingle);
    Answer a = Ask(e, kFunctionQueryEnumerate, 0, FunctionId{}, 9);
    EXPECT_EQ(a.hr, S_OK_);
    EXPECT_EQ(a.counter, 1);
    EXPECT_EQ(a.id, kPlainId);
    EXPECT_EQ(a.name, nullptr);
    a = Ask(e, kFunctionQueryEnumerate, 1, FunctionId{});
    EXPECT_EQ(a.hr, S_NOTHING_DONE);
    EXPECT_EQ(a.counter, 1);

    EXPECT_EQ(Ask(e, kFunctionQueryFunction, -1, kPlainId).function, reinterpret_cast<void*>(&Plain));
    EXPECT_EQ(Ask(e, kFunctionQueryName, -1, kPlainId).hr, kHrFunctionUnnamed);
    EXPECT_STREQ(Ask(e, kFunctionQueryExportName, -1, kPlainId).exportName, "PLAIN_EXPORT");
    EXPECT_EQ(Ask(e, kFunctionQueryProperty2, -1, kPlainId).property, 0u);
    for (uint32_t type = 1; type <= 5; ++type) EXPECT_EQ(Ask(e, type, -1, kBlockId).hr, kHrNotFound) << type;
    EXPECT_EQ(Ask(e, 6, -1, kPlainId).hr, E_FAIL_);
    FunctionId id = kPlainId;
    int32_t counter = 0;
    EXPECT_EQ(e(kFunctionQueryFunction, -1, &counter, &id, nullptr, nullptr, nullptr, nullptr, nullptr), E_POINTER_);
}

class FunctionTableQueryTest : public ::testing::Test {
protected:
    // A plain function and three blocks: ten functions, as a motion driver has.
    const FunctionTableEntry entries[4] = {SingleFunctionEntry(kSingle), FunctionBlockEntry(kBlock),
                                           FunctionBlockEntry(kMaskedBlock), FunctionBlockEntry(kBlock)};

    HRESULT Query(uint32_t type, int32_t index, FunctionId* id, void** function = nullptr, const char** name = nullptr,
                  const char** exportName = nullptr, uint32_t* p1 = nullptr, uint32_t* p2 = nullptr) {
        return PlcFunctionTableQuery(entries, 4, type, index, id, function, name, exportName, p1, p2);
    }
};

TEST_F(FunctionTableQueryTest, EnumeratesTenFunctionsAcrossTheEntries) {
    struct Expect {
        FunctionId id;
        const char* name;
    };
    const FunctionId masked = FunctionBlockMainId(kMaskedBlock);
    const Expect expected[10] = {{kPlainId, nullptr},  {kBlockId, nullptr}, {kBlockId, "FB_INIT"}, {kBlockId, "FB_EXIT"},
                                 {masked, nullptr},    {masked, "FB_INIT"}, {masked, "FB_EXIT"},   {kBlockId, nullptr},
                                 {kBlockId, "FB_INIT"}, {kBlockId, "FB_EXIT"}};
    for (int32_t i = 0; i < 10; ++i) {
        FunctionId id{};
        const char* name = "untouched";
        ASSERT_EQ(Query(kFunctionQueryEnumerate, i, &id, nullptr, &name), S_OK_) << i;
        EXPECT_EQ(id, expected[i].id) << i;
        if (expected[i].name) {
            EXPECT_STREQ(name, expected[i].name) << i;
        } else {
            EXPECT_EQ(name, nullptr) << i;
        }
    }
    FunctionId id{};
    for (int32_t index : {10, 11, 1000, -1, INT32_MIN}) EXPECT_EQ(Query(kFunctionQueryEnumerate, index, &id), S_NOTHING_DONE);
    EXPECT_EQ(PlcFunctionTableQuery(nullptr, 0, kFunctionQueryEnumerate, 0, &id, nullptr, nullptr, nullptr, nullptr,
                                    nullptr),
              S_NOTHING_DONE);
}

TEST_F(FunctionTableQueryTest, FindsAFunctionInWhicheverEntryHasIt) {
    FunctionId id = Folded(FunctionBlockMainId(kMaskedBlock), "FB_EXIT");
    void* function = nullptr;
    EXPECT_EQ(Query(kFunctionQueryFunction, 0, &id, &function), S_OK_);
    EXPECT_EQ(function, reinterpret_cast<void*>(&Exit));
    const char* exportName = nullptr;
    EXPECT_EQ(Query(kFunctionQueryExportName, 0, &id, nullptr, nullptr, &exportName), S_OK_);
    EXPECT_STREQ(exportName, "Masked__FB_exit");

    // The plain function's empty export name.
    const SingleFunction<int (*)(int)> unnamed = {&kPlainId, FunctionId{}, &Plain, ""};
    const FunctionTableEntry one = SingleFunctionEntry(unnamed);
    id = kPlainId;
    EXPECT_EQ(PlcFunctionTableQuery(&one, 1, kFunctionQueryExportName, 0, &id, nullptr, nullptr, &exportName, nullptr,
                                    nullptr),
              S_OK_);
    EXPECT_STREQ(exportName, "");
}

TEST_F(FunctionTableQueryTest, TheLastAnswerStandsWhenNoEntryHasIt) {
    // A main body's name: its own entry says "unnamed", the entries after it
    // "not found", and the walk keeps the last answer.
    FunctionId id = FunctionBlockMainId(kMaskedBlock);
    const char* name = nullptr;
    EXPECT_EQ(Query(kFunctionQueryName, 0, &id, nullptr, &name), kHrNotFound);
    // In the last entry the unnamed answer is the last one.
    id = kBlockId;
    EXPECT_EQ(Query(kFunctionQueryName, 0, &id, nullptr, &name), kHrFunctionUnnamed);
    FunctionId unknown = FunctionIdOf({1, 2, 3});
    void* function = nullptr;
    EXPECT_EQ(Query(kFunctionQueryFunction, 0, &unknown, &function), kHrNotFound);
    EXPECT_EQ(PlcFunctionTableQuery(nullptr, 0, kFunctionQueryFunction, 0, &unknown, &function, nullptr, nullptr,
                                    nullptr, nullptr),
              kHrNotFound);
}

TEST_F(FunctionTableQueryTest, RefusesMissingPointersAndUnknownTypes) {
    FunctionId id = kBlockId;
    EXPECT_EQ(Query(kFunctionQueryEnumerate, 0, nullptr), E_POINTER_);
    for (uint32_t type = 1; type <= 5; ++type) EXPECT_EQ(Query(type, 0, &id), E_POINTER_) << type;
    void* function = nullptr;
    EXPECT_EQ(Query(6, 0, &id, &function), E_FAIL_);
    EXPECT_EQ(Query(0xFFFFFFFFu, 0, &id, &function), E_FAIL_);
}

}  // namespace
