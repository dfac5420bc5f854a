#include "runtime/util/aes128.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Hex(const uint8_t* b, int n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

struct Vector {
    const char* name;
    char key[33];
    char plain[33];
    const char* cipher;
};

// The worked example of the standard's Appendix B and the AES-128 vector of
// its Appendix C.1.
constexpr Vector kVectors[] = {
    {"appendixB", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"appendixC1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
};

TEST(Aes128, StandardVectors) {
    for (const Vector& v : kVectors) {
        HandshakeBlock key = HandshakeBlockFromHex(v.key);
        HandshakeBlock plain = HandshakeBlockFromHex(v.plain);
        uint8_t out[16];
        Aes128Encrypt(key.bytes, plain.bytes, out);
        EXPECT_EQ(Hex(out, 16), v.cipher) << v.name;
        // In place gives the same.
        Aes128Encrypt(key.bytes, plain.bytes, plain.bytes);
        EXPECT_EQ(Hex(plain.bytes, 16), v.cipher) << v.name;
    }
}

TEST(Aes128, HandshakeBlockParsesFirstByteFirst) {
    constexpr HandshakeBlock b = HandshakeBlockFromHex("00112233445566778899AaBbCcDdEeFf");
    EXPECT_EQ(Hex(b.bytes, 16), "00112233445566778899aabbccddeeff");
}

}  // namespace
