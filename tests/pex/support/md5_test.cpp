// MD5 against the RFC 1321 test suite, split updates against one call, and
// (driven by md5_check.py) against Python's hashlib over seeded inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pex/support/md5.h"

namespace {

std::string Hex(const uint8_t* d) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < PexMd5::kDigestSize; ++i) {
        std::snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string Md5Hex(const std::string& text) {
    uint8_t d[16];
    PexMd5::Digest(text.data(), text.size(), d);
    return Hex(d);
}

TEST(Md5, Rfc1321Suite) {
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
    for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Hex(text), digest) << '"' << text << '"';
}

TEST(Md5, SplitUpdatesEqualOneCall) {
    // Lengths around the 56- and 64-byte padding boundaries, cut at every place.
    std::mt19937 rng(7);
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 300u}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uint8_t whole[16];
        PexMd5::Digest(data.data(), n, whole);
        for (size_t cut = 0; cut <= n; ++cut) {
            PexMd5 m;
            m.Update(data.data(), cut);
            m.Update(data.data() + cut, n - cut);
            uint8_t split[16];
            m.Final(split);
            ASSERT_EQ(Hex(split), Hex(whole)) << n << " cut at " << cut;
        }
    }
}

// Many updates of random sizes, empty ones among them, give the digest of the whole.
TEST(Md5, RandomUpdateRunsEqualOneCall) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> data(rng() % 300);
        for (auto& b : data) b = static_cast<uint8_t>(rng());
        uint8_t whole[16], split[16];
        PexMd5::Digest(data.data(), data.size(), whole);
        PexMd5 m;
        for (size_t at = 0; at < data.size();) {
            const size_t n = std::min<size_t>(data.size() - at, rng() % 70);
            m.Update(data.data() + at, n);
            at += n;
        }
        m.Final(split);
        ASSERT_EQ(Hex(split), Hex(whole)) << data.size() << " bytes, round " << round;
    }
}

// Lines "<hex input> <hex digest>" written by md5_check.py from hashlib;
// skipped when the test runs without it.
TEST(Md5, MatchesReferenceFile) {
    const char* path = std::getenv("KV_MD5_REFERENCE");
    if (!path) GTEST_SKIP() << "run through md5_check.py";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string input, digest;
    int lines = 0;
    while (in >> input >> digest) {
        if (input == "-") input.clear();
        std::string bytes;
        for (size_t i = 0; i + 1 < input.size(); i += 2)
            bytes += static_cast<char>(std::stoi(input.substr(i, 2), nullptr, 16));
        EXPECT_EQ(Md5Hex(bytes), digest) << "line " << lines;
        ++lines;
    }
    EXPECT_GT(lines, 0);
}

}  // namespace
