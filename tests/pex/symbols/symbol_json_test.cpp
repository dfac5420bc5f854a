// JSON of the symbol server: values walked into text, the attribute query,
// requests over 0xF070 and from inside, and values written from JSON; a
// round trip of random values through the writer and the reader.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "ortelia/ortelia.h"
#include "pex/json/json_value_writer.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// Fixture for the JSON cases. A test builds a table, hands it to Download, and then either asks
// the server directly (Text, GetAttributesJsonText, WriteValueFromJson) or sends request text with
// Json and strips the answer with Of. The table has to be downloaded first, as names in requests
// and type names are looked up in it. Values live in area 0x4020, which tests also read and write
// directly through server.Data.
class SymbolJson : public ::testing::Test {
protected:
    ValueServer server;
    NuxAddress client = ValueServer::Client();
    // Members are initialised in the order they are declared, so this count is taken with the
    // server already built. Blocks its constructor took are part of the baseline; moving this line
    // above `server` would make TearDown report them as leaks.
    OrteliaMemStats before = OrteliaGetMemStats();

    void SetUp() override { server.AddArea(0x4020, 4096); }
    void TearDown() override {
        // The server object outlives this body, so its watch lists and its table must be released
        // by hand before the live blocks are counted; otherwise they would show up as a
        // difference.
        server.DeleteWatchClientLists();
        server.RemoveSymbolTable();
        EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before.liveBlocks);
    }

    // Sends the builder's bytes as one write to group 0xF01C and requires result 0. A failed
    // ASSERT in a helper leaves just the helper: the test goes on and its later checks fail too,
    // so read the first failure. A second Download in the same test replaces the table of the
    // first.
    void Download(const B& b) {
        const std::vector<uint8_t> d = b.Download();
        server.PexWriteInd(&client, 9, 0xF01C, 0, static_cast<uint32_t>(d.size()), d.data());
        ASSERT_EQ(server.answers.back().result, 0u);
    }
    // The table of most cases: a DINT, a structure with an INT array, a
    // string, an enumeration-like alias, a pointer, bit members.
    B Table() {
        B t;
        const int dint = t.TypeByName("DINT");
        const int in = t.TypeByName("INT");
        // The bounds are the lower index and the number of elements: {1, 3} is 1..3, and {0, 10}
        // further down is 0..9.
        const int arr = t.Array(in, {{1, 3}});
        // ST is packed into 16 bytes: a at 0 (4 bytes), arr at 4 (3 x 2 bytes), s at 10 (5
        // characters and the NUL). Cases that fill an ST by hand rely on these offsets.
        const int st = t.Struct("ST", {{"a", dint}, {"arr", arr}, {"s", t.String(5)}});
        const int ptr = t.Pointer(dint);
        const int pst = t.Struct("PST", {{"p", ptr}, {"n", dint}});
        // The offsets keep the symbols apart: count takes 0..3, st 16..31 and pst 64..75. A test
        // that puts its own data into the area must stay clear of them.
        t.AddSymbol("MAIN.count", dint, 0x4020, 0);
        t.AddSymbol("MAIN.st", st, 0x4020, 16);
        t.AddSymbol("MAIN.pst", pst, 0x4020, 64);
        return t;
    }
    // `length` goes in as the capacity and comes back as the text's size with its NUL, hence the
    // length - 1. A refused call gives an empty string; its code is seen by callers that pass
    // `error`.
    std::string Text(const char* type, uint32_t size, const void* value, uint32_t* error = nullptr) {
        char buffer[1024];
        uint32_t length = sizeof buffer;
        const uint32_t r = server.GetValueJsonText(type, size, value, &length, buffer);
        if (error) *error = r;
        return r ? std::string() : std::string(buffer, length - 1);
    }
    // Sends the text as the write data of a read/write request and returns a copy of the answer
    // recorded last. readLength is the room the client offers for the answer; withNul = false
    // leaves out the terminator the server asks for.
    SentAnswer Json(const std::string& text, uint32_t readLength = 4096, bool withNul = true) {
        std::vector<char> data(text.begin(), text.end());
        if (withNul) data.push_back(0);
        server.PexReadWriteInd(&client, 7, 0xF070, 0, readLength, static_cast<uint32_t>(data.size()), data.data());
        return server.answers.back();
    }
    // Drops the final byte, the NUL, without looking at it. A refused request may carry no data,
    // and end() - 1 on an empty vector would be undefined, so that case gives an empty string.
    static std::string Of(const SentAnswer& a) {
        return a.data.empty() ? std::string() : std::string(a.data.begin(), a.data.end() - 1);
    }
};

TEST_F(SymbolJson, ValueTextsOfTheWalk) {
    B t = Table();
    // Bit members: their types' sizes and their offsets count bits.
    auto bitType = [&](const char* name, uint32_t bits) {
        const int k = t.Struct(name, {});
        t.TypeAt(k).size = bits;
        return k;
    };
    const int bits = t.Struct("BITS", {{"b1", bitType("B1", 1)}, {"b40", bitType("B40", 40)}});
    auto& m = t.TypeAt(bits).members;
    // The flag marks these members as counted in bits. b1 is then bit 3 of the structure and b40
    // covers bits 16 to 55, which fits the 8 bytes set below.
    m[0].flags = m[1].flags = B::kBitSized;
    m[0].offs = 3;
    m[1].offs = 16;
    t.TypeAt(bits).size = 8;
    // Two memberless types with an id the test table uses for nothing else. Their sizes differ by
    // one byte so that one divides evenly by three and the other does not, which matters for the
    // text lengths checked below.
    const int odd = t.Struct("ODD", {});
    t.TypeAt(odd).pexType = 99;
    t.TypeAt(odd).size = 21;
    const int odd22 = t.Struct("ODD22", {});
    t.TypeAt(odd22).pexType = 99;
    t.TypeAt(odd22).size = 22;
    Download(t);

    uint8_t st[30] = {};
    // Filled by ST's offsets: a at 0, the three INTs at 4, 6 and 8, s at 10. Negative values are
    // stored as their two's complement.
    StoreU32(st, uint32_t(-7));
    StoreU16(st + 4, 1);
    StoreU16(st + 6, uint16_t(-2));
    StoreU16(st + 8, 3);
    std::memcpy(st + 10, "abcdef", 6);  // no NUL within STRING(5)'s 6 bytes
    EXPECT_EQ(Text("ST", 16, st), R"({"a":-7,"arr":[1,-2,3],"s":"abcdef"})");

    // A null pointer member is null; one into memory the server knows is followed.
    uint8_t* area = server.Data(0x4020);
    StoreU32(area + 200, 42);
    uint8_t pst[12] = {};
    EXPECT_EQ(Text("PST", 12, pst), R"({"p":null,"n":0})");
    uint8_t* target = area + 200;
    // The member's value is the address itself, so the 8 bytes of the pointer variable are copied,
    // not what it points to. This needs a build with 64-bit pointers.
    std::memcpy(pst, &target, 8);
    EXPECT_EQ(Text("PST", 12, pst), R"({"p":42,"n":0})");
    int outside = 5;
    int* foreign = &outside;
    std::memcpy(pst, &foreign, 8);
    EXPECT_EQ(Text("PST", 12, pst), R"({"p":null,"n":0})");  // not followed

    uint8_t v[22];
    // The largest value is 21 * 11 = 231, so nothing wraps and the 22 bytes are distinct.
    for (int i = 0; i < 22; ++i) v[i] = static_cast<uint8_t>(i * 11);
    const std::string b21 = Text("ODD", 21, v);
    // Four characters stand for each started group of three bytes: 21 bytes are 7 groups, 28
    // characters; 22 bytes start an eighth group, 32 characters. The two quotes make 30 and 34.
    EXPECT_EQ(b21.size(), 30u);  // 28 characters and the quotes
    const std::string b22 = Text("ODD22", 22, v);
    EXPECT_EQ(b22.size(), 34u);
    // Both values begin with the same bytes, so the texts agree at the front (the opening quote
    // and 19 characters) and may differ just near their ends.
    EXPECT_EQ(b21.substr(0, 20), b22.substr(0, 20));

    uint32_t error = 0;
    uint8_t b[8] = {0x08, 0xA0, 0, 0, 0, 0, 0, 0};  // b1 set, b12 = 0xA00 >> 4
    Text("BITS", 8, b, &error);
    // One member that cannot be written fails the whole text, although b1 beside it could be.
    EXPECT_EQ(error, 0x706u);  // the 40-bit member
    Text("NOPE", 4, b, &error);
    EXPECT_EQ(error, 0x70Cu);
    Text("DINT", 2, b, &error);
    // The size passed in has to be that of the type: a DINT takes 4 bytes, so 2 is refused before
    // a value is read from a buffer that is too short.
    EXPECT_EQ(error, 0x717u);

    // The length protocol: text + NUL.
    uint32_t length = 0;
    // A null buffer with length 0 asks for the size needed and is no error.
    ASSERT_EQ(server.GetValueJsonText("DINT", 4, st, &length, nullptr), 0u);
    EXPECT_EQ(length, 3u);  // "-7" and the NUL
    char out[3];
    uint32_t cap = 2;
    EXPECT_EQ(server.GetValueJsonText("DINT", 4, st, &cap, out), 0x705u);
    // On 0x705 the length stays as the caller gave it: 2, not the 3 that would have been enough. A
    // caller that needs the size has to ask with a null buffer, as above.
    EXPECT_EQ(cap, 2u);
    cap = 3;
    EXPECT_EQ(server.GetValueJsonText("DINT", 4, st, &cap, out), 0u);
    EXPECT_STREQ(out, "-7");
}

TEST_F(SymbolJson, BitMembersUpTo32Bits) {
    B t;
    auto bitType = [&](const char* name, uint32_t bits) {
        const int k = t.Struct(name, {});
        t.TypeAt(k).size = bits;
        return k;
    };
    const int bits = t.Struct("BITS", {{"b1", bitType("B1", 1)}, {"b12", bitType("B12", 12)}});
    auto& m = t.TypeAt(bits).members;
    m[0].flags = m[1].flags = B::kBitSized;
    m[0].offs = 3;
    m[1].offs = 4;
    // 2 bytes hold both members: b1 at bit 3 and b12 at bits 4 to 15.
    t.TypeAt(bits).size = 2;
    Download(t);
    // Read as a little-endian word the bytes 0xA8 0x0B are 0x0BA8. Bit 3 is set, so b1 is true;
    // shifted right by 4 it leaves 0x0BA, which is 186. The one-bit member is written as a
    // boolean, the wider one as a number.
    const uint8_t b[2] = {0x08 | 0xA0, 0x0B};
    uint32_t error = 0;
    const std::string text = Text("BITS", 2, b, &error);
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(text, R"({"b1":true,"b12":186})");  // 0xA | 0xB << 4
}

TEST_F(SymbolJson, AttributesByFilterOrder) {
    B t;
    const int in = t.TypeByName("INT");
    const int inner = t.Struct("INNER", {{"x", in}, {"y", in}});
    t.TypeAt(inner).members[1].attributes = {{"unit", "mm"}};
    const int arr = t.Array(inner, {{0, 10}});
    const int st = t.Struct("OUTER", {{"m", in}, {"list", arr}});
    t.TypeAt(st).attributes = {{"a", "1"}, {"b", "2"}};
    // "units" is there to show that a filter name has to match in full: the query for "unit" below
    // must not bring it back.
    t.TypeAt(st).members[0].attributes = {{"unit", "s"}, {"units", "no"}};
    Download(t);
    char buffer[512];
    uint32_t length = sizeof buffer;
    // The filter is a list split at '|', and the answer follows its order: b before a, although
    // the type holds a first.
    ASSERT_EQ(server.GetAttributesJsonText("OUTER", "b|a", &length, buffer), 0u);
    EXPECT_STREQ(buffer, R"({"b":"2","a":"1"})");
    length = sizeof buffer;
    // OUTER itself has no "unit", so the answer has just members, each under its path. The ten
    // elements of list share one type and are covered by the single key list[0..9].y.
    ASSERT_EQ(server.GetAttributesJsonText("OUTER", "unit", &length, buffer), 0u);
    EXPECT_STREQ(buffer, R"({"m":{"unit":"s"},"list[0..9].y":{"unit":"mm"}})");
    length = sizeof buffer;
    // "un" is the beginning of "unit" and still no match. Finding nothing is not an error: the
    // result is 0 and the text is null.
    ASSERT_EQ(server.GetAttributesJsonText("OUTER", "none|un", &length, buffer), 0u);
    EXPECT_STREQ(buffer, "null");
    length = sizeof buffer;
    EXPECT_EQ(server.GetAttributesJsonText("NOPE", "a", &length, buffer), 0x70Cu);
}

TEST_F(SymbolJson, RequestsOverTheJsonGroup) {
    Download(Table());
    StoreU32(server.Data(0x4020), 3);
    struct Case {
        const char* request;
        const char* answer;  // null: refused with `error`
        uint32_t error;
    };
    // The order matters, as the cases share one table and see what earlier ones wrote: count goes
    // from 3 to 5, and [7,8] sets the first two elements of st.arr, which later answers show as
    // [7,8,0]. The four-element array in between is refused and must leave them alone. Names match
    // in either case, a null value asks for the field to be filled in, and unknown keys come back
    // as they were sent.
    const Case cases[] = {
        {" \t\n ", nullptr, 0x700},
        {"{} {}", nullptr, 0x700},
        {"{\"symbol\":", nullptr, 0x700},
        {R"({"symbol":"N"})", R"({"symbol":"N","error":{"N":"unknown"}})", 0},
        {R"([{"symbol":"MAIN.count"},{"x":1}])", R"([{"symbol":"MAIN.count","value":3},{"x":1}])", 0},
        {R"({"symbol":"MAIN.count","value":5,"datatype":null})",
         R"({"symbol":"MAIN.count","value":5,"datatype":"DINT"})", 0},
        {R"({"Symbol":"main.st.arr","VALUE":[7,8]})", R"({"Symbol":"main.st.arr","value":[7,8,0]})", 0},
        {R"({"symbol":"MAIN.st.arr","value":[1,2,3,4]})", nullptr, 0x700},
        {R"({"symbol":"MAIN.st","value":{"a":9,"s":"hey"}})",
         R"({"symbol":"MAIN.st","value":{"a":9,"arr":[7,8,0],"s":"hey"}})", 0},
        {R"({"symbol":"MAIN.count","info":null,"more":[1,{"k":2}]})",
         R"({"symbol":"MAIN.count","value":5,"info":{"size":4},"more":[1,{"k":2}]})", 0},
        {R"({"datatype":"NOPE"})", R"({"datatype":null})", 0},
        {R"({"symbol":"MAIN.st.a","datatype":null})", R"({"symbol":"MAIN.st.a","value":9,"datatype":"DINT"})", 0},
        {R"({"symbol":"MAIN.st.arr[2]","datatype":null})", R"({"symbol":"MAIN.st.arr[2]","value":8,"datatype":"INT"})",
         0},
        {R"({"unknown":[[[1]]]})", R"({"unknown":[[[1]]]})", 0},
        // Literals that read as no finite double, and text that is no UTF-8:
        // refused, never answered with a text that is not JSON.
        {"[1e308,2e308]", nullptr, 0x700},
        {"[1e308,]", nullptr, 0x700},
        {"33333333300000000E00000307", nullptr, 0x700},
        {"-1e309", nullptr, 0x700},
        {R"({"symbol":"MAIN.count","value":2e308})", nullptr, 0x700},
        {"{\"requestType\":\"\xc0\xa2\"}", nullptr, 0x700},
        {"{\"\xff\":1}", nullptr, 0x700},
        {"[1e308]", "[1e308]", 0},
        {"{\"k\":\"\xc3\xa4\"}", "{\"k\":\"\xc3\xa4\"}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const SentAnswer a = Json(c.request);
        if (c.answer) {
            ASSERT_EQ(a.result, 0u);
            EXPECT_EQ(Of(a), c.answer);
            // The NUL belongs to the data sent. Of cuts the last byte off unseen, so it is checked
            // here.
            EXPECT_EQ(a.data.back(), 0);
        } else {
            EXPECT_EQ(a.result, c.error);
        }
    }
    EXPECT_EQ(Json(R"({"x":1})", 4096, false).result, 0x706u);  // no NUL
    // No data at all has its own code, 0x705, apart from the 0x706 for text without a terminator.
    server.PexReadWriteInd(&client, 7, 0xF070, 0, 100, 0, nullptr);
    EXPECT_EQ(server.answers.back().result, 0x705u);
    // The read length must hold the answer and its NUL.
    const std::string answer = R"({"symbol":"MAIN.count","value":5})";
    // The answer has 33 characters, the 5 being what the cases above left in count. Room for 33 is
    // one byte short; 34 is enough.
    EXPECT_EQ(Json(R"({"symbol":"MAIN.count"})", static_cast<uint32_t>(answer.size())).result, 0x705u);
    EXPECT_EQ(Of(Json(R"({"symbol":"MAIN.count"})", static_cast<uint32_t>(answer.size() + 1))), answer);
    // Nesting beyond the bound.
    EXPECT_EQ(Json(std::string(100, '[') + std::string(100, ']')).result, 0x700u);
}

TEST_F(SymbolJson, TimestampIsTheServersTime) {
    Download(Table());
    StoreU32(server.Data(0x4020), 3);
    const std::string request = R"({"symbol":"MAIN.count","timestamp":null})";
    server.now = 116444736000000000ull;  // 1970-01-01 in 100 ns since 1601
    EXPECT_EQ(Of(Json(request)), R"({"symbol":"MAIN.count","value":3,"timestamp":"1970-01-01T00:00:00"})");
    // Taken as a count, 0 would be the first moment of 1601. It means that no time is known and is
    // answered as null.
    server.now = 0;  // none
    EXPECT_EQ(Of(Json(request)), R"({"symbol":"MAIN.count","value":3,"timestamp":null})");
}

TEST_F(SymbolJson, SymbolsAndDataTypes) {
    Download(Table());
    SentAnswer a = Json(R"({"symbols":null})");
    ASSERT_EQ(a.result, 0u);
    // The list is ordered by name, not as the table was built: pst comes before st, though Table()
    // adds it last.
    EXPECT_EQ(Of(a), R"({"symbols":[{"symbol":"MAIN.count","datatype":"DINT"},)"
                     R"({"symbol":"MAIN.pst","datatype":"PST"},{"symbol":"MAIN.st","datatype":"ST"}]})");
    a = Json(R"({"datatype":"ST"})");
    ASSERT_EQ(a.result, 0u);
    rapidjson::Document d;
    // Parse copies the strings into the document, so the temporary from Of may go away after this
    // line.
    d.Parse(Of(a).c_str());
    ASSERT_FALSE(d.HasParseError());
    EXPECT_STREQ(d["datatype"]["name"].GetString(), "ST");
    EXPECT_EQ(d["datatype"]["size"].GetInt(), 16);
    // From inside: the answer without its NUL when the capacity is exact.
    const std::string expected = R"({"symbols":[]})";
    B empty;
    // The table without symbols replaces the one above, which is why the list below is empty.
    Download(empty);
    char buffer[64];
    uint32_t length = static_cast<uint32_t>(expected.size());
    // Filled before the call so that a byte written past the 14 characters of the answer would
    // show: buffer[14] must still be 'x'.
    std::memset(buffer, 'x', sizeof buffer);
    // Unlike a request over the group, this call takes a capacity that has no room for the NUL.
    // The blanks around the request are accepted.
    ASSERT_EQ(server.ProcessJsonRequest(R"( {"symbols":null} )", &length, buffer), 0u);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer, length), expected);
    EXPECT_EQ(buffer[length], 'x');
    length = static_cast<uint32_t>(expected.size() - 1);
    EXPECT_EQ(server.ProcessJsonRequest(R"({"symbols":null})", &length, buffer), 0x705u);
}

TEST_F(SymbolJson, ValuesWrittenFromJsonAreAllOrNothing) {
    Download(Table());
    uint8_t st[16] = {};
    StoreU32(st, 1);
    StoreU16(st + 4, 5);
    StoreU16(st + 8, 6);
    // An array shorter than the type's sets its leading elements: arr goes from 5, 0, 6 to 7, 0,
    // 6.
    EXPECT_EQ(server.WriteValueFromJson(R"({"arr":[7]})", "ST", 16, st), 0u);
    EXPECT_EQ(LoadU32(st), 1u);  // left out: kept
    EXPECT_EQ(LoadU16(st + 4), 7u);
    EXPECT_EQ(LoadU16(st + 8), 6u);
    uint8_t copy[16];
    std::memcpy(copy, st, 16);
    // "a":2 is valid and stands before the unknown name, so a reader that stored members as it met
    // them would leave a 2 behind. The comparison with `copy` below would catch it.
    EXPECT_EQ(server.WriteValueFromJson(R"({"a":2,"nope":1})", "ST", 16, st), 0x700u);
    // Here the object is complete and valid, and what follows it makes the text invalid. Nothing
    // may be stored until the text has been read to its end.
    EXPECT_EQ(server.WriteValueFromJson(R"({"a":2} 1)", "ST", 16, st), 0x700u);
    EXPECT_EQ(0, std::memcmp(st, copy, 16));
    EXPECT_EQ(server.WriteValueFromJson("1", "NOPE", 4, st), 0x70Cu);
    EXPECT_EQ(server.WriteValueFromJson("1", "ST", 4, st), 0x717u);
    // A literal beyond the doubles is no value to store.
    EXPECT_EQ(server.WriteValueFromJson(R"({"a":1e400})", "ST", 16, st), 0x700u);
    uint8_t real[8] = {};
    EXPECT_EQ(server.WriteValueFromJson("2e308", "LREAL", 8, real), 0x700u);
    // The largest double is about 1.797e308, so 1e308 is stored while 2e308 above is not.
    EXPECT_EQ(server.WriteValueFromJson("1e308", "LREAL", 8, real), 0u);
    EXPECT_EQ(0, std::memcmp(st, copy, 16));
}

TEST_F(SymbolJson, MethodsCalledWithNamedParameters) {
    B t;
    const int fb = t.Struct("FB_T", {{"x", t.TypeByName("DINT")}});
    // Add(a: INT, b: INT): DINT with the output o: INT (by reference).
    t.TypeAt(fb).methods = {B::Method{"Add", 0, 4, {{"a", 2, 0x1, 0, 2}, {"b", 2, 0x1, 0, 2}, {"o", 2, 0x6, 0, 2}},
                                      0, 3, "DINT"}};
    t.AddSymbol("FB1", fb, 0x4020, 64);
    Download(t);
    // Makes the block of FB1 an object the invoker accepts, keyed by its address: area start plus
    // the symbol's offset of 64.
    server.invoker.objects[server.Data(0x4020) + 64] = 8;
    server.invoker.onRegisters = [](RecordedCall& c) {
        // Register form: the instance, the two inputs, the output's address.
        const int16_t a = static_cast<int16_t>(c.args.at(1)), b = static_cast<int16_t>(c.args.at(2));
        int16_t* o = reinterpret_cast<int16_t*>(c.args.at(3));
        *o = static_cast<int16_t>(a * b);
        // For a = 3 and b = -5 the sum is -2. The cast to uint32_t keeps its sign from spreading
        // into the upper half of the register; the DINT is read back from the lower 4 bytes.
        return uint64_t(uint32_t(a + b));
    };
    // Parameter errors are told inside the JSON, with result 0 for the request itself. The method
    // must not have run, hence the check that no call was recorded.
    SentAnswer a = Json(R"({"symbol":"FB1#Add","parameter":{"a":2}})");
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(Of(a), R"({"symbol":"FB1#Add","error":{"b":"missing"}})");
    EXPECT_TRUE(server.invoker.calls.empty());
    // b is missing here as well, but the answer names just the unknown c.
    a = Json(R"({"symbol":"FB1#Add","parameter":{"a":2,"c":1}})");
    EXPECT_EQ(Of(a), R"({"symbol":"FB1#Add","error":{"c":"unknown"}})");
    EXPECT_TRUE(server.invoker.calls.empty());
    // The parameters are given in the opposite order to the declaration and are matched by name.
    // The answer returns the method's value and, under "parameter", the output alone: 3 * -5 =
    // -15.
    a = Json(R"({"symbol":"FB1#Add","parameter":{"b":-5,"a":3}})");
    ASSERT_EQ(a.result, 0u);
    ASSERT_EQ(server.invoker.calls.size(), 1u);
    EXPECT_EQ(Of(a), R"({"symbol":"FB1#Add","value":-2,"parameter":{"o":-15}})");
}

TEST_F(SymbolJson, PropertiesThroughTheirGetters) {
    B t;
    const int in = t.TypeByName("INT");
    // The flags go by member: x is plain data, Value is a property. Its value comes from the
    // method named __get plus the member's name.
    const int fb = t.Struct("FB_T", {{"x", in}, {"Value", in}}, {0, B::kPropertyItem});
    t.TypeAt(fb).methods = {B::Method{"__getValue", 0, 2, {}, 0, 2, "INT"}};
    t.TypeAt(fb).members[1].offs = 0;  // the getter is called on the block itself
    t.AddSymbol("FB1", fb, 0x4020, 64);
    Download(t);
    StoreU16(server.Data(0x4020) + 64, 3);
    // An object the invoker does not know: the property is null.
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1"})")), R"({"symbol":"FB1","value":{"x":3,"Value":null}})");
    server.invoker.objects[server.Data(0x4020) + 64] = 8;
    // -12 as 16 bits is 0xFFF4. The register holds 65524, and reading it as the INT the getter
    // returns gives -12 again.
    server.invoker.onRegisters = [](RecordedCall&) { return uint64_t(uint16_t(-12)); };
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1"})")), R"({"symbol":"FB1","value":{"x":3,"Value":-12}})");
    // One call after two requests: the first, made before the object was known, never got as far
    // as a recorded call.
    ASSERT_EQ(server.invoker.calls.size(), 1u);
    EXPECT_EQ(server.invoker.calls[0].args.at(0), reinterpret_cast<uintptr_t>(server.Data(0x4020) + 64));
}

TEST_F(SymbolJson, PropertiesNamedAsTheSymbol) {
    B t;
    const int in = t.TypeByName("INT");
    const int fb = t.Struct("FB_T", {{"x", in}, {"Value", in}, {"Get", in}, {"Put", in}},
                            {0, B::kPropertyItem, B::kPropertyItem, B::kPropertyItem});
    // Value has a getter and a setter, Get has just a getter and Put just a setter, so each way of
    // lacking one is covered.
    t.TypeAt(fb).methods = {B::Method{"__getValue", 0, 2, {}, 0, 2, "INT"},
                            B::Method{"__setValue", 0, 0, {{"v", 2, 0x1, 0, 2}}},
                            B::Method{"__getGet", 0, 2, {}, 0, 2, "INT"},
                            B::Method{"__setPut", 0, 0, {{"v", 2, 0x1, 0, 2}}}};
    for (int i = 1; i <= 3; ++i) t.TypeAt(fb).members[i].offs = 0;  // called on the block itself
    t.AddSymbol("FB1", fb, 0x4020, 64);
    Download(t);
    uint8_t* object = server.Data(0x4020) + 64;
    server.invoker.objects[object] = 8;
    int16_t stored = 5;
    // One function plays both roles. A getter is called with the instance alone; a setter has the
    // value as second argument, which is how the two are told apart.
    server.invoker.onRegisters = [&](RecordedCall& c) {
        if (c.args.size() >= 2) stored = static_cast<int16_t>(c.args[1]);  // the setter's value
        return uint64_t(uint16_t(stored));
    };
    // Read through the getter; written through the setter, then read back.
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1.Value"})")), R"({"symbol":"FB1.Value","value":5})");
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1.Value","value":-7,"datatype":null})")),
              R"({"symbol":"FB1.Value","value":-7,"datatype":"INT"})");
    EXPECT_EQ(stored, -7);
    ASSERT_FALSE(server.invoker.calls.empty());
    EXPECT_EQ(server.invoker.calls.back().args.at(0), reinterpret_cast<uintptr_t>(object));
    // A boolean is turned into the property's INT, so true is read back as 1.
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1.Value","value":true})")), R"({"symbol":"FB1.Value","value":1})");
    // A getter only takes no value; a setter only answers no value.
    const size_t calls = server.invoker.calls.size();
    // Refused before a call is made. The write to Put that follows is the one call counted in
    // calls + 1 below.
    EXPECT_EQ(Json(R"({"symbol":"FB1.Get","value":3})").result, 0x700u);
    EXPECT_EQ(Of(Json(R"({"symbol":"FB1.Put","value":9})")), R"({"symbol":"FB1.Put"})");
    EXPECT_EQ(stored, 9);
    // Only integers and booleans reach a setter: nothing is called.
    EXPECT_EQ(server.invoker.calls.size(), calls + 1);
    for (const char* bad : {R"({"symbol":"FB1.Value","value":"x"})", R"({"symbol":"FB1.Value","value":1.5})",
                            R"({"symbol":"FB1.Value","value":[1]})"})
        EXPECT_EQ(Json(bad).result, 0x700u) << bad;
    EXPECT_EQ(server.invoker.calls.size(), calls + 1);
    EXPECT_EQ(stored, 9);
    // An object the invoker does not know: the getter fails the request.
    server.invoker.objects.clear();
    // Asked for by name, the property is the whole request, so a getter that cannot run fails it
    // with 0x700. As a member of FB1's value it would be null, as the test before shows.
    EXPECT_EQ(Json(R"({"symbol":"FB1.Value"})").result, 0x700u);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);  // every handle the requests took given back
}

// A property of an object reached through a pointer or a reference: the
// getter and the setter are called on the object the chain ends at.
TEST_F(SymbolJson, PropertiesBehindPointersAndReferences) {
    B t;
    const int in = t.TypeByName("INT");
    const int fb = t.Struct("FB_T", {{"x", in}, {"Value", in}, {"Get", in}},
                            {0, B::kPropertyItem, B::kPropertyItem});
    t.TypeAt(fb).methods = {B::Method{"__getValue", 0, 2, {}, 0, 2, "INT"},
                            B::Method{"__setValue", 0, 0, {{"v", 2, 0x1, 0, 2}}},
                            B::Method{"__getGet", 0, 2, {}, 0, 2, "INT"}};
    for (int i = 1; i <= 2; ++i) t.TypeAt(fb).members[i].offs = 0;  // called on the block itself
    t.AddSymbol("MAIN.p", t.Pointer(fb), 0x4020, 0);
    t.AddSymbol("MAIN.r", t.Reference(fb), 0x4020, 8);
    t.AddSymbol("FB1", fb, 0x4020, 64);
    Download(t);
    uint8_t* object = server.Data(0x4020) + 64;
    // The pointer at 0 and the reference at 8 both hold the address of FB1's block at 64, so both
    // names lead to one object.
    std::memcpy(server.Data(0x4020), &object, sizeof object);
    std::memcpy(server.Data(0x4020) + 8, &object, sizeof object);
    server.invoker.objects[object] = 8;
    int16_t stored = 5;
    server.invoker.onRegisters = [&](RecordedCall& c) {
        if (c.args.size() >= 2) stored = static_cast<int16_t>(c.args[1]);  // the setter's value
        return uint64_t(uint16_t(stored));
    };
    // The pointer has to be followed with ^ in the name, while the reference is passed through
    // without a sign of its own.
    for (const std::string name : {"MAIN.p^.Value", "MAIN.r.Value"}) {
        SCOPED_TRACE(name);
        // Kept without the closing brace so that it can begin both the request and the expected
        // answer.
        const std::string head = R"({"symbol":")" + name + '"';
        // The previous name's write left -7 here; without the reset the first read would not find
        // 5.
        stored = 5;
        server.invoker.calls.clear();
        EXPECT_EQ(Of(Json(head + "}")), head + R"(,"value":5})");
        EXPECT_EQ(Of(Json(head + R"(,"value":-7,"datatype":null})")), head + R"(,"value":-7,"datatype":"INT"})");
        EXPECT_EQ(stored, -7);
        ASSERT_FALSE(server.invoker.calls.empty());
        EXPECT_EQ(server.invoker.calls.back().args.at(0), reinterpret_cast<uintptr_t>(object));
    }
    // A getter only refuses a value; a null pointer gives no object to call.
    EXPECT_EQ(Json(R"({"symbol":"MAIN.p^.Get","value":3})").result, 0x700u);
    EXPECT_EQ(stored, -7);
    // Clears the 8 bytes of the pointer and leaves the reference behind it as it was.
    std::memset(server.Data(0x4020), 0, 8);
    const size_t calls = server.invoker.calls.size();
    // A null pointer on the way is answered like an unknown symbol, with result 0, and the count
    // below shows that no getter ran.
    EXPECT_EQ(Of(Json(R"({"symbol":"MAIN.p^.Value"})")),
              R"({"symbol":"MAIN.p^.Value","error":{"MAIN.p^.Value":"unknown"}})");
    EXPECT_EQ(server.invoker.calls.size(), calls);
    EXPECT_EQ(server.UnboundDynSymbols(), 0u);
    EXPECT_EQ(server.SymbolData()->nUsedDynSymbol, 0);
}

TEST_F(SymbolJson, VariantsByTheirTypes) {
    B t;
    const int var = t.VariantType();
    const int dint = t.TypeByName("DINT"), in = t.TypeByName("INT"), lreal = t.TypeByName("LREAL");
    t.AddSymbol("MAIN.v", var, 0x4020, 0);
    Download(t);
    uint8_t* m = server.Data(0x4020);
    // Writes a variant record straight into MAIN.v. `size` is the total in bytes and `count` the
    // number of elements, 0 for a single value. `n` is how much goes into the record's own data,
    // which is the 8 bytes of an address when the value is held outside. A negative type leaves
    // the guid zero.
    auto record = [&](int type, uint32_t size, uint16_t count, uint8_t code, uint8_t flags, const void* data,
                      size_t n) {
        PexVariantRecord r{};
        if (type >= 0) std::memcpy(r.guid, t.Types()[type].guid, 16);
        r.size = size;
        r.count = count;
        r.typeCode = code;
        r.flags = flags;
        std::memcpy(r.data, data, n);
        std::memcpy(m, &r, sizeof r);
    };
    auto read = [&]() { return Of(Json(R"({"symbol":"MAIN.v"})")); };
    const int32_t v42 = 42;
    record(dint, 4, 0, 3, 0, &v42, 4);
    EXPECT_EQ(read(), R"({"symbol":"MAIN.v","value":{"$type":"DINT","$value":42}})");
    const int16_t two[2] = {-1, 7};
    // Two INTs of 2 bytes give size 4, and count 2 makes the value an array in the answer.
    record(in, 4, 2, 2, 0, two, 4);
    EXPECT_EQ(read(), R"({"symbol":"MAIN.v","value":{"$type":"INT","$value":[-1,7]}})");
    // Without a guid the type is named from the code and the size: 6 bytes are STRING(5), five
    // characters and the NUL.
    record(-1, 6, 0, 30, 0, "hello", 6);
    EXPECT_EQ(read(), R"j({"symbol":"MAIN.v","value":{"$type":"STRING(5)","$value":"hello"}})j");
    // Held outside the record: followed into the area, not elsewhere.
    const double x = 2.5;
    std::memcpy(m + 64, &x, 8);
    const uint8_t* held = m + 64;
    record(lreal, 8, 0, 5, kVariantExternal, &held, 8);
    EXPECT_EQ(read(), R"({"symbol":"MAIN.v","value":{"$type":"LREAL","$value":2.5}})");
    const double* foreign = &x;
    record(lreal, 8, 0, 5, kVariantExternal, &foreign, 8);
    EXPECT_EQ(read(), R"({"symbol":"MAIN.v","value":null})");
    // Leaves an empty variant, so that the address of the local x does not stay in the area beyond
    // this test.
    std::memset(m, 0, 32);
}

TEST_F(SymbolJson, VariantsStoredByTypeAndValue) {
    B t;
    const int var = t.VariantType();
    const int dint = t.TypeByName("DINT"), in = t.TypeByName("INT");
    // The index is not needed. The call is made for the table, as a case below stores a value by
    // this type name.
    t.TypeByName("LREAL");
    t.Struct("ST", {{"a", dint}, {"b", in}});
    t.AddSymbol("MAIN.v", var, 0x4020, 0);
    Download(t);
    PexVariantRecord r{};
    // Refreshes the shared r from the area and also returns it. Callers that compare r afterwards
    // must call this again after each store.
    auto record = [&]() {
        std::memcpy(&r, server.Data(0x4020), sizeof r);
        return r;
    };
    auto store = [&](const std::string& value) {
        return Json(R"({"symbol":"MAIN.v","value":)" + value + "}");
    };
    // What to store and what the record must then hold. A type of -1 means that the guid is not
    // compared. Sizes are totals: three INTs are 6 bytes with count 3, and ST is 4 + 2 = 6 bytes
    // with count 0. Without "$value" the variant gets the type's zero value.
    struct Case {
        const char* value;
        const char* answer;  // the value read back
        uint32_t size;
        uint16_t count;
        int type;
    };
    const Case cases[] = {
        {R"({"$type":"DINT","$value":42})", R"({"$type":"DINT","$value":42})", 4, 0, dint},
        {R"({"$type":"INT","$value":[1,2,3]})", R"({"$type":"INT","$value":[1,2,3]})", 6, 3, in},
        {R"({"$type":"ST","$value":{"a":-1,"b":2}})", R"({"$type":"ST","$value":{"a":-1,"b":2}})", 6, 0, -1},
        {R"({"$type":"LREAL","$value":2.5})", R"({"$type":"LREAL","$value":2.5})", 8, 0, -1},
        {R"({"$type":"INT"})", R"({"$type":"INT","$value":0})", 2, 0, in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const SentAnswer a = store(c.value);
        ASSERT_EQ(a.result, 0u);
        EXPECT_EQ(Of(a), std::string(R"({"symbol":"MAIN.v","value":)") + c.answer + "}");
        record();
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.count, c.count);
        if (c.type >= 0) {
            EXPECT_EQ(std::memcmp(r.guid, t.Types()[c.type].guid, 16), 0);
        }
    }
    // A known value to fall back on: the refusals below are measured against this record byte by
    // byte.
    ASSERT_EQ(store(R"({"$type":"DINT","$value":7})").result, 0u);
    const PexVariantRecord kept = record();
    // Refused: nothing of the variant changes.
    for (const char* bad : {R"({"$value":1})", R"({"$type":"ST","$value":{"zz":1}})", R"({"$type":"INT","x":1})",
                            R"({"$value":1,"$type":"INT"})", R"({"$type":"INT","$value":[]})", R"([1,2])",
                            R"({"$type":"ST","$value":[{"a":1},{"q":2}]})", R"({"$type":3})"}) {
        EXPECT_EQ(store(bad).result, 0x700u) << bad;
        record();
        EXPECT_EQ(std::memcmp(&r, &kept, sizeof kept), 0) << bad;
    }
    // A type the table does not know changes nothing either.
    EXPECT_EQ(Of(store(R"({"$type":"NOPE","$value":1})")), R"({"symbol":"MAIN.v","value":{"$type":"DINT","$value":7}})");
    // More than the record holds: only into storage it already holds, and
    // only where the server accepts the range.
    EXPECT_EQ(store(R"({"$type":"INT","$value":[1,2,3,4,5,6]})").result, 0x700u);
    uint8_t* m = server.Data(0x4020);
    const uint8_t* held = m + 64;
    PexVariantRecord outside{};
    // The record claims 16 bytes of storage at m + 64, inside the area. Storing six INTs there
    // lowers the size to the 12 bytes used.
    outside.size = 16;
    outside.flags = kVariantExternal | kVariantOwned;
    std::memcpy(outside.data, &held, 8);
    std::memcpy(m, &outside, sizeof outside);
    EXPECT_EQ(Of(store(R"({"$type":"INT","$value":[1,2,3,4,5,6]})")),
              R"({"symbol":"MAIN.v","value":{"$type":"INT","$value":[1,2,3,4,5,6]}})");
    EXPECT_EQ(record().size, 12u);
    // The sixth INT lies 5 * 2 = 10 bytes into the storage, which shows that the values went there
    // and not into the record.
    EXPECT_EQ(LoadU16(m + 64 + 10), 6u);
    // Nine INTs need 18 bytes.
    EXPECT_EQ(store(R"({"$type":"INT","$value":[1,2,3,4,5,6,7,8,9]})").result, 0x700u);  // past its 16 bytes
    // An address on the test's stack, outside the server's area. The 4 bytes of a DINT would fit
    // the record itself, yet the store is refused.
    const uint8_t* foreign = reinterpret_cast<const uint8_t*>(&outside);
    std::memcpy(outside.data, &foreign, 8);
    std::memcpy(m, &outside, sizeof outside);
    EXPECT_EQ(store(R"({"$type":"DINT","$value":1})").result, 0x700u);  // not the server's memory
    // The record still marks a local's address as owned storage. It is emptied before TearDown
    // removes the table.
    std::memset(server.Data(0x4020), 0, 32);
}

// Random values of random types: written as JSON, stored back by the
// reader, the same bytes.
TEST_F(SymbolJson, RandomValuesRoundTrip) {
    uint32_t compared = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        B t = B::Random(seed, 6);
        Download(t);
        // Seeded with the number shown in the trace, so a failing table and its values can be made
        // again.
        std::mt19937 rng(seed);
        for (const B::Symbol& s : t.Symbols()) {
            const B::Type& type = t.Types().at(s.type);
            // Skips symbols without bytes and keeps the texts to a size the 64 KB buffers are
            // meant for.
            if (type.size == 0 || type.size > 2048) continue;
            std::vector<uint8_t> value(type.size);
            for (auto& byte : value) byte = static_cast<uint8_t>(rng());
            // Reals that are not finite come back as null; keep them finite.
            for (const B::Place& p : t.Places(&s - t.Symbols().data())) {
                if (p.type < 0) continue;
                const uint32_t id = t.Types().at(p.type).pexType;
                // Both offsets count from the same origin, so the difference is the place's
                // position within `value`.
                const uint32_t at = p.offset - s.offset;
                // 0x3FC00000 is 1.5 as a 32-bit float, and the zeroed 8 bytes below are 0.0 as a
                // double. Random bits could be a NaN or an infinity, for which JSON has no number.
                if (id == 4) StoreU32(value.data() + at, 0x3FC00000u);
                if (id == 5) std::memset(value.data() + at, 0, 8);
                if (id == 30) value[at + p.size - 1] = 0;                     // the string's last byte
                if (id == 33) value[at] &= 1;                                 // BOOL as 0 or 1
                if (t.Types().at(p.type).name == "VARIANTTYPE") std::memset(value.data() + at, 0, 32);  // empty
            }
            char text[65536];
            uint32_t length = sizeof text;
            const uint32_t r = server.GetValueJsonText(type.name.c_str(), type.size, value.data(), &length, text);
            if (r) continue;  // a type the walk cannot write (bit members)
            std::vector<uint8_t> back(type.size, 0);
            // Strings are read up to their NUL: the rest comes back as zeros.
            ASSERT_EQ(server.WriteValueFromJson(text, type.name.c_str(), type.size, back.data()), 0u) << text;
            std::vector<uint8_t> again(type.size, 0);
            char text2[65536];
            uint32_t length2 = sizeof text2;
            // The bytes are not compared directly, because what followed a string's first NUL is
            // lost on the way. Writing the stored value once more and comparing the two texts
            // leaves that out.
            ASSERT_EQ(server.GetValueJsonText(type.name.c_str(), type.size, back.data(), &length2, text2), 0u);
            EXPECT_STREQ(text, text2);
            ++compared;
        }
    }
    // Symbols are skipped above for their size or for a type that cannot be written. This keeps
    // the test from passing with little or nothing compared: 30 seeds must give more than two
    // symbols each on average.
    EXPECT_GT(compared, 60u);  // the seeds reach most of their symbols
}

}  // namespace
