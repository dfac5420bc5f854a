#include "pex/json/json_value_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <ortelia/ortelia.h>
#include <rapidjson/document.h>

namespace {

std::string FloatText(float v) {
    JsonValueWriter w;
    EXPECT_EQ(w.Float(v), 0);
    return w.Text();
}

std::string DoubleText(double v) {
    JsonValueWriter w;
    EXPECT_EQ(w.Double(v), 0);
    return w.Text();
}

TEST(JsonValueWriter, FloatForms) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {1.5f, "1.5"},       {2.0f, "2.0"},   {0.1f, "0.1"},         {1e-9f, "0.0"},
        {-0.0f, "-0.0"},     {0.0f, "0.0"},   {3e9f, "3e+09"},       {-3e9f, "-3e+09"},
        {123456.789f, "123456.8"}, {-2.25f, "-2.25"}, {999999.94f, "999999.9"}, {1234567.0f, "1234567.0"},
        {0.123456789f, "0.12345679"}, {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"}, {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << c.value;
}

// Within the plain range the text reads back to the value within what seven
// significant digits or eight decimal places keep.
TEST(JsonValueWriter, FloatTextsReadBack) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> exponent(-10, 9.3);
    for (int i = 0; i < 20000; ++i) {
        float v = static_cast<float>(std::pow(10.0, exponent(rng)));
        if (rng() & 1) v = -v;
        const std::string text = FloatText(v);
        rapidjson::Document d;
        ASSERT_FALSE(d.Parse(text.c_str()).HasParseError()) << text;
        ASSERT_TRUE(d.IsNumber()) << text;
        const double back = d.GetDouble();
        const double a = std::fabs(double(v));
        const double bound = a >= 2147483648.0 ? a * 5e-8 : (a >= 1 && a < 1e6 ? a * 5e-7 : 0) + 5.1e-9;
        ASSERT_LE(std::fabs(back - double(v)), bound) << text << " for " << v;
    }
}

TEST(JsonValueWriter, DoubleForms) {
    EXPECT_EQ(DoubleText(0.1), "0.1");
    EXPECT_EQ(DoubleText(1e300), "1e300");
    EXPECT_EQ(DoubleText(0.0), "0.0");
    EXPECT_EQ(DoubleText(-0.0), "-0.0");
    EXPECT_EQ(DoubleText(2.0), "2.0");
    EXPECT_EQ(DoubleText(std::nan("")), "null");
    EXPECT_EQ(DoubleText(-std::numeric_limits<double>::infinity()), "null");
    // Inside an array the null keeps its separator.
    JsonValueWriter w;
    w.StartArray();
    w.Double(1);
    w.Double(std::numeric_limits<double>::infinity());
    w.EndArray();
    EXPECT_STREQ(w.Text(), "[1.0,null]");
}

// Every double text reads back to the same double (any bit pattern).
TEST(JsonValueWriter, DoubleTextsRoundTrip) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        const std::string text = DoubleText(v);
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
        rapidjson::Document d;
        ASSERT_FALSE(d.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str()).HasParseError()) << text;
    }
}

TEST(JsonValueWriter, StringEscapes) {
    JsonValueWriter w;
    EXPECT_EQ(w.String("q\"b\\t\tc\x01" "e\x1f\b\f\n\r\xc3\xa4/"), 0);
    EXPECT_STREQ(w.Text(), "\"q\\\"b\\\\t\\tc\\u0001e\\u001F\\b\\f\\n\\r\xc3\xa4/\"");
    rapidjson::Document d;
    ASSERT_FALSE(d.Parse(w.Text()).HasParseError());
    EXPECT_STREQ(d.GetString(), "q\"b\\t\tc\x01" "e\x1f\b\f\n\r\xc3\xa4/");
}

TEST(JsonValueWriter, KeysSeparatorsAndText) {
    JsonValueWriter w;
    w.StartObject();
    w.KeyNull("x");
    EXPECT_STREQ(w.Text(), "{\"x\":null");
    w.EndObject();
    ASSERT_EQ(w.TextLength(), 10u);
    char b[16];
    std::memset(b, '#', sizeof b);
    uint32_t length = 10;
    EXPECT_EQ(w.GetText(b, &length), kHrWrongSize);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(b[0], '#');
    length = 11;
    EXPECT_EQ(w.GetText(b, &length), 0);
    EXPECT_EQ(length, 11u);
    EXPECT_STREQ(b, "{\"x\":null}");
    length = 0;
    EXPECT_EQ(w.GetText(nullptr, &length), 0);
    EXPECT_EQ(length, 11u);
    EXPECT_EQ(w.GetText(b, nullptr), E_POINTER_);

    w.Reset();
    w.StartObject();
    w.KeyString("s", "t");
    EXPECT_EQ(w.KeyInt("a", 5), 0);
    w.KeyDouble("d", 0.5);
    w.KeyBool("b", true);
    w.KeyDateSeconds("ds", 86400);
    w.KeyDateNs("dn", 1500000000);
    w.KeyFileTime("ft", 116444736000000001ull);
    w.Key("raw");
    w.RawObject("{\"k\":[1]}");
    w.Key("ra");
    w.RawArray("[true]");
    w.Key("n");
    w.StartArray();
    w.Int(INT32_MIN);
    w.Uint(UINT32_MAX);
    w.Int64(INT64_MIN);
    w.Uint64(UINT64_MAX);
    w.Float(0.5f);
    w.Bool(false);
    w.Null();
    w.EndArray();
    w.EndObject();
    EXPECT_STREQ(w.Text(),
                 "{\"s\":\"t\",\"a\":5,\"d\":0.5,\"b\":true,\"ds\":\"1970-01-02T00:00:00\","
                 "\"dn\":\"2000-01-01T00:00:01.5\",\"ft\":\"1970-01-01T00:00:00.0000001\",\"raw\":{\"k\":[1]},"
                 "\"ra\":[true],\"n\":[-2147483648,4294967295,-9223372036854775808,18446744073709551615,0.5,"
                 "false,null]}");
    rapidjson::Document d;
    ASSERT_FALSE(d.Parse(w.Text()).HasParseError());
    EXPECT_EQ(d["n"][3].GetUint64(), UINT64_MAX);
    EXPECT_EQ(d["n"][2].GetInt64(), INT64_MIN);
}

// What would make the text invalid is refused and leaves it as it was.
TEST(JsonValueWriter, RefusalsKeepTextValid) {
    JsonValueWriter w;
    EXPECT_EQ(w.EndObject(), 1);
    EXPECT_EQ(w.EndArray(), 1);
    EXPECT_EQ(w.StartObject(), 0);
    EXPECT_EQ(w.Int(1), 1);       // a key is due
    EXPECT_EQ(w.Float(1.f), 1);
    EXPECT_EQ(w.RawArray("[]"), 1);
    EXPECT_EQ(w.StartArray(), 1);
    EXPECT_EQ(w.Key(nullptr), 1);
    EXPECT_EQ(w.Key("k"), 0);
    EXPECT_EQ(w.DateSeconds(0), 0);
    EXPECT_EQ(w.EndObject(), 0);
    EXPECT_EQ(w.Null(), 1);  // a second root
    EXPECT_EQ(w.EndObject(), 1);
    EXPECT_STREQ(w.Text(), "{\"k\":\"1970-01-01T00:00:00\"}");
    EXPECT_EQ(w.Reserved17(), E_NOTIMPL_);
    EXPECT_EQ(w.Reserved32(), E_NOTIMPL_);
    EXPECT_EQ(w.AddRef(), 2u);
    EXPECT_EQ(w.Release(), 1u);
    EXPECT_EQ(w.Reset(), 0);
    EXPECT_EQ(w.Int(3), 0);
    EXPECT_STREQ(w.Text(), "3");
}

// Deep and long texts grow both buffers in module memory, all of it freed.
TEST(JsonValueWriter, GrowsInModuleMemory) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        JsonValueWriter w;
        for (int i = 0; i < 200; ++i) w.StartArray();
        EXPECT_GE(OrteliaGetMemStats().liveBlocks, before + 2);
        for (int i = 0; i < 1000; ++i) w.String("0123456789");
        for (int i = 0; i < 200; ++i) w.EndArray();
        rapidjson::Document d;
        EXPECT_FALSE(d.Parse(w.Text()).HasParseError());
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

}  // namespace
