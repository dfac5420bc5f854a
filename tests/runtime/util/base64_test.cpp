#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/util/base64.h"

namespace {

std::string Encode(const std::string& data, bool noPadding = false, bool urlSafe = false) {
    char out[64];
    uint64_t n = Base64Encode(data.data(), data.size(), out, sizeof out, noPadding, urlSafe);
    EXPECT_EQ(n, std::strlen(out));
    EXPECT_EQ(n + 1, Base64EncodedSize(data.size(), noPadding));
    return std::string(out, n);
}

std::string Decode(const std::string& text, bool urlSafe = false) {
    char out[64];
    uint64_t n = Base64Decode(text.c_str(), out, sizeof out, urlSafe);
    EXPECT_EQ(Base64Decode(text.c_str(), nullptr, 0, urlSafe), n);  // counting agrees
    return std::string(out, n);
}

TEST(Base64, Rfc4648Vectors) {
    struct Case {
        const char* data;
        const char* padded;
        const char* bare;
    } cases[] = {{"", "", ""},
                 {"f", "Zg==", "Zg"},
                 {"fo", "Zm8=", "Zm8"},
                 {"foo", "Zm9v", "Zm9v"},
                 {"foob", "Zm9vYg==", "Zm9vYg"},
                 {"fooba", "Zm9vYmE=", "Zm9vYmE"},
                 {"foobar", "Zm9vYmFy", "Zm9vYmFy"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Encode(c.data), c.padded);
        EXPECT_EQ(Encode(c.data, true), c.bare);
        EXPECT_EQ(Decode(c.padded), c.data);
        EXPECT_EQ(Decode(c.bare), c.data);
        EXPECT_TRUE(IsBase64(c.padded, false)) << c.padded;
    }
}

TEST(Base64, AlphabetsDifferOnlyIn62And63) {
    const std::string data("\xfb\xff\xbf\x00\x10\x83", 6);
    EXPECT_EQ(Encode(data), "+/+/ABCD");
    EXPECT_EQ(Encode(data, false, true), "-_-_ABCD");
    EXPECT_EQ(Decode("-_-_ABCD", true), data);
    EXPECT_EQ(Decode("+/+/ABCD"), data);
    EXPECT_FALSE(IsBase64("+/+/ABCD", true));
    EXPECT_TRUE(IsBase64("-_-_ABCD", true));
    EXPECT_EQ(Decode("+/+/ABCD", true), "");  // '+' is outside the URL-safe alphabet
}

TEST(Base64, SizesAndTightBuffers) {
    EXPECT_EQ(Base64EncodedSize(4, false), 9u);
    EXPECT_EQ(Base64EncodedSize(4, true), 7u);
    EXPECT_EQ(Base64EncodedSize(0, false), 1u);
    char out[8];
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Base64Encode("abc", 3, out, 5, false, false), 4u);
    EXPECT_STREQ(out, "YWJj");
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(Base64Encode("abc", 3, out, 4, false, false), 0u);  // no room for the terminating zero
    EXPECT_EQ(out[0], '#');                                          // and nothing written
    EXPECT_EQ(Base64Encode("", 0, out, 1, false, false), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(Base64Encode("", 0, out, 0, false, false), 0u);
    EXPECT_EQ(Base64Encode(nullptr, 3, out, sizeof out, false, false), 0u);
    EXPECT_EQ(Base64Encode("abc", 3, nullptr, 8, false, false), 0u);

    unsigned char bytes[4];
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(Base64Decode("YWJj", bytes, 4, false), 3u);
    EXPECT_EQ(std::memcmp(bytes, "abc", 4), 0);  // with its terminating zero
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(Base64Decode("YWJj", bytes, 3, false), 3u);
    EXPECT_EQ(bytes[3], 0xEE);  // no room for the zero: none written
    std::memset(bytes, 0xEE, sizeof bytes);
    EXPECT_EQ(Base64Decode("YWJj", bytes, 2, false), 0u);
    EXPECT_EQ(bytes[0], 0xEE);  // does not fit: nothing written
}

TEST(Base64, DecodingStopsAtPaddingOrForeignCharacters) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"YWJj=YWJj", "abc"},    // stops at the first '='
        {"YWJj*YWJj", "abc"},    // and at a character outside the alphabet
        {"YW", "a"},             // two characters give one byte
        {"YWJjY", "abc"},        // a single leftover character gives none
        {"YWJ\nj", "ab"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
    char out[8];
    EXPECT_EQ(Base64DecodeN("YWJjYWJj", 4, out, sizeof out, false), 3u);  // the length bounds the text
    EXPECT_EQ(Base64Decode(nullptr, out, sizeof out, false), 0u);
    EXPECT_EQ(Base64DecodeN(nullptr, 4, out, sizeof out, false), 0u);
}

TEST(Base64, Validity) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"", true},         {"Zm9vYg==", true}, {"Zm9vYg", true}, {"Zm9v=Yg", false},
                 {"Zm9v==x", false}, {"Zm 9v", false},   {"====", true},   {"Zm9v\n", false}};
    for (const Case& c : cases) EXPECT_EQ(IsBase64(c.text, false), c.valid) << c.text;
    EXPECT_FALSE(IsBase64(nullptr, false));
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string data;
    for (int i = 0; i < 40; ++i) data.push_back(static_cast<char>(i * 37 + 11));
    for (size_t n = 0; n <= data.size(); ++n) {
        for (bool url : {false, true}) {
            for (bool bare : {false, true}) {
                char text[80];
                uint64_t len = Base64Encode(data.data(), n, text, sizeof text, bare, url);
                ASSERT_TRUE(IsBase64(text, url));
                unsigned char back[64];
                ASSERT_EQ(Base64DecodeN(text, len, back, sizeof back, url), n);
                EXPECT_EQ(std::memcmp(back, data.data(), n), 0) << n;
            }
        }
    }
}

}  // namespace
