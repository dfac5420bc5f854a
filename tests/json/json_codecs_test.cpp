// The shared readers and writers against the texts and bit patterns a
// client sees.
#include "json/json_codecs.h"

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "runtime/util/no_value.h"

namespace {

// Feeds JSON texts to the shared readers and compares what the writers produce with exact texts,
// so spelling, member order and number format all count. Parse turns a string into a document,
// Written runs a writer between the braces of an object, and DoubleText and ReadBack join the two
// directions into a round trip. Where NaN patterns or signed zeros matter, doubles are compared by
// their bits, because a NaN never equals itself and 0.0 equals -0.0.
JsonDocumentPtr Parse(const std::string& s) { return ParseJson(s.data(), s.size()); }

// Supplies the outer braces, so the callback has to write key and value pairs and close any object
// it opens itself.
template <typename F>
std::string Written(F&& f) {
    JsonBuffer buf;
    JsonWriter w(buf);
    w.StartObject();
    f(w);
    w.EndObject();
    return buf.GetString();
}

std::string DoubleText(double v) {
    return Written([&](JsonWriter& w) {
        w.Key("v");
        WriteSpecialDouble(w, v);
    });
}

double ReadBack(const std::string& text) {
    auto doc = Parse(text);
    EXPECT_TRUE(doc);
    double v = 0;
    // The text is added to the message because a failure inside a loop over random values would
    // not show which value it was.
    EXPECT_EQ(ReadDoubleField(FindMember(*doc, "v"), 0.0, &v), S_OK_) << text;
    return v;
}

// The text of a NaN depends on its exact bits: 0x7FF8000000000000 gives "#NaN", while
// 0x7FF8000000000123, also a NaN, gives "Invalid number", the text that kNoValueBits has too.
TEST(JsonCodecs, SpecialDoublesAreWrittenAsTheirTexts) {
    const struct {
        uint64_t bits;
        const char* text;
    } cases[] = {
        {std::bit_cast<uint64_t>(1e300), R"({"v":1e300})"},
        {kDefaultBits, R"({"v":"#Default"})"},
        {kNoValueBits, R"({"v":"Invalid number"})"},
        {0x7FF0000000000000ull, R"({"v":"#Infinity"})"},
        {0xFFF0000000000000ull, R"({"v":"#NegativeInfinity"})"},
        {0x7FF8000000000000ull, R"({"v":"#NaN"})"},
        {0x7FF8000000000123ull, R"({"v":"Invalid number"})"},
        {kMaximumNegativeBits, R"({"v":"#MaximumNegative"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(DoubleText(std::bit_cast<double>(c.bits)), c.text);
}

TEST(JsonCodecs, SpecialTextsAndFiniteDoublesKeepTheirBits) {
    // kNoValueBits is not in the list: its text is shared with other NaNs, so the text alone does
    // not tell which bits were written.
    for (uint64_t bits : std::initializer_list<uint64_t>{kIgnoreBits, kDefaultBits, kDefaultNegativeBits, kMaximumBits, kMaximumNegativeBits,
                          0x7FF8000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull})
        EXPECT_EQ(std::bit_cast<uint64_t>(ReadBack(DoubleText(std::bit_cast<double>(bits)))), bits);
    // The fixed seed gives the same sequence on every run, so a failing value comes up again.
    std::mt19937_64 rng(139);
    for (int i = 0; i < 20000; ++i) {
        double v = std::bit_cast<double>(rng());
        // All 64 bits are random, so about one value in 2048 has the exponent of an infinity or a
        // NaN and is skipped.
        if (!std::isfinite(v)) continue;
        EXPECT_EQ(std::bit_cast<uint64_t>(ReadBack(DoubleText(v))), std::bit_cast<uint64_t>(v)) << v;
    }
    // Edge values the random bits will hardly hit: both zeros, whose sign only the bit comparison
    // sees, and the smallest and largest magnitudes.
    for (double v : {0.0, -0.0, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(), -1.5})
        EXPECT_EQ(std::bit_cast<uint64_t>(ReadBack(DoubleText(v))), std::bit_cast<uint64_t>(v));
}

TEST(JsonCodecs, CommandStateAndErrorId) {
    // State 4 is "Aborted"; the error id 33091 is 0x8143, the lower half of 0x98118143.
    EXPECT_EQ(Written([](JsonWriter& w) { WriteCommandState(w, Hr(0x98118143u), 4); }),
              R"({"state":"Aborted","errorId":33091})");
    EXPECT_EQ(CommandErrorId(Hr(0x80004005u)), 16388);
    EXPECT_EQ(CommandErrorId(1), 0);
    // A state number without a name still gives a text: 7 becomes "Unknown value", -1 becomes
    // "Invalid".
    EXPECT_EQ(Written([](JsonWriter& w) { WriteCommandState(w, 0, 7); }), R"({"state":"Unknown value","errorId":0})");
    EXPECT_EQ(Written([](JsonWriter& w) { WriteCommandState(w, 0, -1); }), R"({"state":"Invalid","errorId":0})");
}

// An absent member is no error, but one that is present must be a number or a known special text;
// null, true and "max" all fail. An absent velocity becomes the no-value marker, the other three
// become the default marker.
TEST(JsonCodecs, DynLimit) {
    const struct {
        const char* text;
        HRESULT hr;
        uint64_t velocity;
    } cases[] = {
        {R"({"velocity":100})", S_OK_, std::bit_cast<uint64_t>(100.0)},
        {R"({})", S_OK_, kNoValueBits},
        {R"({"VELOCITY":"#Maximum"})", S_OK_, kMaximumBits},
        {R"({"velocity":"max"})", kHrJsonBadField, 0},
        {R"({"velocity":true})", kHrJsonBadField, 0},
        {R"({"velocity":null})", kHrJsonBadField, 0},
    };
    for (const auto& c : cases) {
        auto doc = Parse(c.text);
        ASSERT_TRUE(doc);
        double l[4] = {};
        EXPECT_EQ(ReadDynLimit(*doc, l), c.hr) << c.text;
        // The velocity column of a failing case is only a filler, so it is not compared.
        if (c.hr != S_OK_) continue;
        EXPECT_EQ(std::bit_cast<uint64_t>(l[0]), c.velocity) << c.text;
        for (int i = 1; i < 4; ++i) EXPECT_TRUE(HasBits(l[i], kDefaultBits));
    }
    // The first failure stops: what was read before it stays stored.
    auto doc = Parse(R"({"velocity":2,"acceleration":3,"deceleration":{}})");
    double l[4] = {};
    EXPECT_EQ(ReadDynLimit(*doc, l), kHrJsonBadField);
    EXPECT_EQ(l[0], 2.0);
    EXPECT_EQ(l[1], 3.0);
    // A marker is written as its text and a finite value as a number; the whole value 2 comes out
    // as 2.0.
    const double out[4] = {1.5, kDefaultMarker, kNoValueMarker, 2};
    EXPECT_EQ(Written([&](JsonWriter& w) { WriteDynLimit(w, "dynLimit", out); }),
              R"({"dynLimit":{"velocity":1.5,"acceleration":"#Default","deceleration":"Invalid number","jerk":2.0}})");
}

TEST(JsonCodecs, EnumerationsAreExactMemberNamesAreNot) {
    uint16_t m = 99;
    auto doc = Parse(R"({"a":"Buffered","b":"mcBuffered","c":"buffered","d":3})");
    EXPECT_EQ(ReadBufferMode(FindMember(*doc, "a"), &m), S_OK_);
    EXPECT_EQ(m, 1);
    // Cleared so that the 1 checked next must come from reading "mcBuffered", the second accepted
    // spelling of the same mode.
    m = 0;
    EXPECT_EQ(ReadBufferMode(FindMember(*doc, "b"), &m), S_OK_);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(ReadBufferMode(FindMember(*doc, "c"), &m), kHrJsonBadField);
    EXPECT_EQ(ReadBufferMode(FindMember(*doc, "d"), &m), kHrJsonBadField);
    EXPECT_EQ(Written([](JsonWriter& w) { WriteBufferMode(w, 1); }), R"({"bufferMode":"Buffered"})");

    uint16_t dir = 7;
    // The readers below take the code as input and output, so one code can run through several
    // reads and be checked at the end.
    HRESULT hr = S_OK_;
    ReadDirection(*Parse(R"({"Direction":"NegativeDirection"})"), &dir, &hr);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(dir, 2);
    ReadDirection(*Parse(R"({"direction":"positiveDirection"})"), &dir, &hr);
    EXPECT_EQ(hr, kHrJsonBadField);
    // The refused text left the earlier direction in place.
    EXPECT_EQ(dir, 2);
    // A running failure is kept.
    ReadDirection(*Parse(R"({"direction":"ShortestDistance"})"), &dir, &hr);
    EXPECT_EQ(hr, kHrJsonBadField);
    EXPECT_EQ(Written([](JsonWriter& w) { WriteDirection(w, 9); }), R"({"direction":"Unknown value"})");

    uint16_t mod = 5;
    hr = S_OK_;
    // The flag says whether the member is required: without it an absent member leaves 5 and the
    // code untouched, with it the absence is a failure.
    ReadModuloMode(*Parse("{}"), "moduloMode", &mod, false, &hr);
    EXPECT_EQ(hr, S_OK_);
    EXPECT_EQ(mod, 5);
    ReadModuloMode(*Parse("{}"), "moduloMode", &mod, true, &hr);
    EXPECT_EQ(hr, kHrJsonBadField);
    // The call above left a failure in hr, so it is cleared before the next read.
    hr = S_OK_;
    ReadModuloMode(*Parse(R"({"moduloMode":"ModuloShortestDistance"})"), "moduloMode", &mod, true, &hr);
    EXPECT_EQ(mod, 2);
    EXPECT_EQ(Written([](JsonWriter& w) { WriteModuloMode(w, "m", 3); }), R"({"m":"ModuloNegativeDirection"})");
}

TEST(JsonCodecs, MemberLookupAndArrays) {
    auto doc = Parse(R"({"objectIdX":1,"OBJECTID":2,"objectId":3,"list":[1,-2,2147483647],"bad":[1,2.5],"big":[4294967295]})");
    ASSERT_TRUE(doc);
    const JsonValue* id = FindMember(*doc, "objectId");
    ASSERT_TRUE(id);
    // The first match in document order wins, even over a later exact spelling: "objectIdX"
    // differs in length, so "OBJECTID" with 2 is found before "objectId" with 3.
    EXPECT_EQ(id->GetInt(), 2);
    EXPECT_EQ(FindMember((*doc)["list"], "x"), nullptr);
    int32_t v[4];
    size_t n = 0;
    EXPECT_EQ(ArrayInt32Values((*doc)["list"], v, 4, &n), S_OK_);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(v[1], -2);
    // One unfit element fails the whole array: 2.5 is no integer, 4294967295 is above the int32
    // maximum, and three elements do not fit into room for two.
    EXPECT_EQ(ArrayInt32Values((*doc)["bad"], v, 4, &n), kHrJsonBadField);
    EXPECT_EQ(ArrayInt32Values((*doc)["big"], v, 4, &n), kHrJsonBadField);
    EXPECT_EQ(ArrayInt32Values((*doc)["list"], v, 2, &n), kHrJsonBadField);
    // A value that is no array, here the number 2, counts as an empty list and not as an error.
    EXPECT_EQ(ArrayInt32Values(*id, v, 4, &n), S_OK_);
    EXPECT_EQ(n, 0u);
}

TEST(JsonCodecs, ParseRefusesWhatBreaksABound) {
    const std::string bom = "\xEF\xBB\xBF";
    auto plain = Parse(R"({"a":[1,2]})");
    auto marked = Parse(bom + R"({"a":[1,2]})");
    ASSERT_TRUE(plain && marked);
    EXPECT_TRUE(*plain == *marked);

    const std::string deep32 = std::string(32, '[') + std::string(32, ']');
    const std::string deep33 = std::string(33, '[') + std::string(33, ']');
    std::string elems1024 = "[0", elems1025 = "[0";
    for (int i = 1; i < 1024; ++i) elems1024 += ",0";
    // Has to run before the closing bracket is added to elems1024, which at this point is "[" and
    // 1024 zeros without an end.
    elems1025 = elems1024 + ",0]";
    elems1024 += "]";
    // The two quotes push the text two bytes past kJsonMaxTextBytes.
    std::string big = "\"" + std::string(kJsonMaxTextBytes, 'a') + "\"";
    EXPECT_TRUE(Parse(deep32));
    EXPECT_TRUE(Parse(elems1024));
    // A comma or bracket inside a string counts for nothing.
    EXPECT_TRUE(Parse("[\"" + std::string(2000, ',') + std::string(40, '[') + "\\\"\"]"));
    // Besides the broken bounds: 0xC3 needs a continuation byte and 0x28 is none, and 0xED 0xA0
    // 0x80 would encode a surrogate, which UTF-8 forbids.
    for (const std::string& bad : {deep33, elems1025, big, std::string("abc"), std::string(""), std::string("{} {}"),
                                   std::string("[\"\xC3\x28\"]"), std::string("[\"\xED\xA0\x80\"]"),
                                   std::string("[NaN]"), std::string("{\"a\":1")})
        EXPECT_FALSE(Parse(bad)) << bad.substr(0, 40);
}

// A byte-order mark or its start is skipped, each byte only after the one
// before it; a stray mark byte, or a second mark, is not JSON.
TEST(JsonCodecs, ParseSkipsOnlyAMarkInItsOrder) {
    struct Case {
        const char* text;
        bool parses;
    };
    // In "\xEF\xBF{}" the 0xEF is skipped, but 0xBF may only follow 0xBB, so it stays in front of
    // the braces and the parse fails.
    const Case cases[] = {
        {"\xEF\xBB\xBF{}", true},      {"\xEF\xBB{}", true},           {"\xEF{}", true},
        {"{}", true},                    {"\xBB{}", false},              {"\xBF{}", false},
        {"\xEF\xBF{}", false},          {"\xBB\xEF[ ]", false},         {"\xBF\xBF{}", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", false}, {"\xEF\xBB\xBF\xBB{}", false}, {"\xEF\xBB\xBF\xBF{}", false},
    };
    for (const Case& c : cases) {
        auto doc = Parse(c.text);
        EXPECT_EQ(doc != nullptr, c.parses) << ::testing::PrintToString(std::string(c.text));
        // Parsing against expectation was reported above; the test on doc keeps a null document
        // from being dereferenced.
        if (doc && c.parses) {
            EXPECT_TRUE(doc->IsObject());
        }
    }
}

}  // namespace
