// Base64 in both alphabets against a reference written bit by bit: encoding
// any bytes, decoding any text into buffers of any size, the alphabet test,
// and that a call that does not fit writes nothing.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "runtime/util/base64.h"

namespace {
namespace base64_reference {

const char* Alphabet(bool urlSafe) {
    return urlSafe ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int ValueOf(char c, bool urlSafe) {
    const char* a = Alphabet(urlSafe);
    for (int i = 0; i < 64; ++i)
        if (a[i] == c) return i;
    return -1;
}

// Six bits at a time from a bit stream, zero bits added at the end.
std::string Encode(const std::vector<uint8_t>& data, bool noPadding, bool urlSafe) {
    std::string out;
    const size_t bits = data.size() * 8;
    for (size_t at = 0; at < bits; at += 6) {
        int v = 0;
        for (size_t b = at; b < at + 6; ++b) {
            const int bit = b < bits ? (data[b / 8] >> (7 - b % 8)) & 1 : 0;
            v = v << 1 | bit;
        }
        out += Alphabet(urlSafe)[v];
    }
    if (!noPadding)
        while (out.size() % 4) out += '=';
    return out;
}

// Alphabet characters up to the first other one, six bits each; whole bytes
// only, a lone character at the end gives none.
std::vector<uint8_t> Decode(const std::string& text, bool urlSafe) {
    std::vector<bool> bits;
    for (char c : text) {
        const int v = ValueOf(c, urlSafe);
        if (v < 0) break;
        for (int b = 5; b >= 0; --b) bits.push_back((v >> b) & 1);
    }
    std::vector<uint8_t> out;
    for (size_t at = 0; at + 8 <= bits.size(); at += 8) {
        uint8_t byte = 0;
        for (size_t b = at; b < at + 8; ++b) byte = static_cast<uint8_t>(byte << 1 | bits[b]);
        out.push_back(byte);
    }
    return out;
}

bool IsBase64(const std::string& text, bool urlSafe) {
    size_t i = 0;
    while (i < text.size() && ValueOf(text[i], urlSafe) >= 0) ++i;
    while (i < text.size() && text[i] == '=') ++i;
    return i == text.size();
}

constexpr uint8_t kGuard = 0xA5;

}  // namespace base64_reference
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace ref = base64_reference;
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const bool urlSafe = mode & 1, noPadding = mode & 2;
    const size_t slack = in.Byte() % 8;  // buffer size relative to what is needed
    const bool shortBuffer = mode & 4;
    const std::vector<uint8_t> bytes = in.Rest();

    // Encoding.
    const std::string expected = ref::Encode(bytes, noPadding, urlSafe);
    FUZZ_CHECK(Base64EncodedSize(bytes.size(), noPadding) == expected.size() + 1, "encoded size");
    const size_t outSize = shortBuffer ? (expected.size() + 1 > slack ? expected.size() + 1 - slack - 1 : 0)
                                       : expected.size() + 1 + slack;
    std::vector<char> out(outSize + 1, static_cast<char>(ref::kGuard));
    const uint64_t written = Base64Encode(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                          outSize ? out.data() : nullptr, outSize, noPadding, urlSafe);
    if (outSize >= expected.size() + 1) {
        FUZZ_CHECK(written == expected.size(), "characters written");
        FUZZ_CHECK(std::string(out.data()) == expected, "encoding");
        for (size_t i = expected.size() + 1; i < out.size(); ++i)
            FUZZ_CHECK(static_cast<uint8_t>(out[i]) == ref::kGuard, "written beyond the text");
    } else {
        FUZZ_CHECK(written == 0, "a text that does not fit");
        for (char c : out) FUZZ_CHECK(static_cast<uint8_t>(c) == ref::kGuard, "written though it did not fit");
    }
    // The encoding decodes back.
    std::vector<uint8_t> back(bytes.size() + 1);
    FUZZ_CHECK(Base64Decode(expected.c_str(), back.data(), back.size(), urlSafe) == bytes.size(), "round trip");
    FUZZ_CHECK(bytes.empty() || std::memcmp(back.data(), bytes.data(), bytes.size()) == 0, "round trip bytes");

    // Decoding the input itself as text, up to its first zero for the
    // terminated form and all of it for the counted one.
    const std::string text(bytes.begin(), bytes.end());
    const std::string terminated(text.c_str());
    FUZZ_CHECK(IsBase64(terminated.c_str(), urlSafe) == ref::IsBase64(terminated, urlSafe), "alphabet test");
    for (bool counted : {false, true}) {
        const std::vector<uint8_t> decoded = ref::Decode(counted ? text : terminated, urlSafe);
        const uint64_t counting = counted ? Base64DecodeN(text.data(), text.size(), nullptr, 0, urlSafe)
                                          : Base64Decode(terminated.c_str(), nullptr, 0, urlSafe);
        FUZZ_CHECK(counting == decoded.size(), "decoded size");
        const size_t room = shortBuffer ? (decoded.size() > slack ? decoded.size() - slack - 1 : 0)
                                        : decoded.size() + slack;
        std::vector<uint8_t> buffer(room + 1, ref::kGuard);
        const uint64_t n = counted ? Base64DecodeN(text.data(), text.size(), buffer.data(), room, urlSafe)
                                   : Base64Decode(terminated.c_str(), buffer.data(), room, urlSafe);
        if (room >= decoded.size()) {
            FUZZ_CHECK(n == decoded.size(), "bytes decoded");
            FUZZ_CHECK(decoded.empty() || std::memcmp(buffer.data(), decoded.data(), decoded.size()) == 0, "decoding");
            if (room > decoded.size()) FUZZ_CHECK(buffer[decoded.size()] == 0, "terminating zero");
            for (size_t i = decoded.size() + 1; i < buffer.size(); ++i)
                FUZZ_CHECK(buffer[i] == ref::kGuard, "written beyond the bytes");
            if (room == decoded.size()) FUZZ_CHECK(buffer[room] == ref::kGuard, "written beyond the buffer");
        } else {
            FUZZ_CHECK(n == 0, "bytes that do not fit");
            for (uint8_t b : buffer) FUZZ_CHECK(b == ref::kGuard, "written though it did not fit");
        }
    }
    return 0;
}
