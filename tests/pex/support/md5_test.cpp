// MD5 against the test suite of RFC 1321 and split feeds against one.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pex/support/md5.h"

namespace {

std::string Hex(const uint8_t d[16]) {
    char out[33];
    for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
    return out;
}

TEST(Md5, TheRfcTestSuite) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        uint8_t d[16];
        PexMd5Digest(text, std::strlen(text), d);
        EXPECT_EQ(Hex(d), digest) << text;
    }
}

// Any split of the input into updates gives the digest of the whole.
TEST(Md5, SplitFeedsGiveTheSameDigest) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data(rng() % 300);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uint8_t whole[16], split[16];
        PexMd5Digest(data.data(), data.size(), whole);
        PexMd5 md5;
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, rng() % 70);
            md5.Update(data.data() + at, n);
            at += n;
        }
        md5.Final(split);
        EXPECT_EQ(Hex(whole), Hex(split));
    }
}

}  // namespace
