#include "runtime/util/base64.h"

#include <cstring>

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '=';

// Value of `c` in the alphabet, or -1.
int Value(char c, bool urlSafe) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == (urlSafe ? '-' : '+')) return 62;
    if (c == (urlSafe ? '_' : '/')) return 63;
    return -1;
}

// Alphabet characters before the first other one, within `length`.
uint64_t AlphabetRun(const char* text, uint64_t length, bool urlSafe) {
    uint64_t n = 0;
    while (n < length && Value(text[n], urlSafe) >= 0) ++n;
    return n;
}

uint64_t DecodedBytes(uint64_t characters) {
    uint64_t tail = characters % 4;
    return characters / 4 * 3 + (tail >= 2 ? tail - 1 : 0);
}

}  // namespace

uint64_t Base64EncodedSize(uint64_t length, bool noPadding) {
    uint64_t groups = length / 3, rest = length % 3;
    if (groups > (UINT64_MAX - 5) / 4) return UINT64_MAX;
    uint64_t tail = rest == 0 ? 0 : noPadding ? rest + 1 : 4;
    return groups * 4 + tail + 1;
}

uint64_t Base64Encode(const void* data, uint64_t length, char* out, uint64_t outSize, bool noPadding,
                      bool urlSafe) {
    if (!out || outSize == 0 || (!data && length)) return 0;
    if (Base64EncodedSize(length, noPadding) > outSize) return 0;
    const char* alphabet = urlSafe ? kUrlSafe : kStandard;
    const auto* in = static_cast<const unsigned char*>(data);
    uint64_t n = 0, i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[n++] = alphabet[v >> 18];
        out[n++] = alphabet[(v >> 12) & 63];
        out[n++] = alphabet[(v >> 6) & 63];
        out[n++] = alphabet[v & 63];
    }
    if (uint64_t rest = length - i) {
        uint32_t v = uint32_t(in[i]) << 16 | (rest == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        out[n++] = alphabet[v >> 18];
        out[n++] = alphabet[(v >> 12) & 63];
        if (rest == 2) out[n++] = alphabet[(v >> 6) & 63];
        if (!noPadding)
            while (n % 4) out[n++] = kPad;
    }
    out[n] = '\0';
    return n;
}

uint64_t Base64Decode(const char* text, void* out, uint64_t outSize, bool urlSafe) {
    if (!text) return 0;
    return Base64DecodeN(text, std::strlen(text), out, outSize, urlSafe);
}

uint64_t Base64DecodeN(const char* text, uint64_t length, void* out, uint64_t outSize, bool urlSafe) {
    if (!text) return 0;
    uint64_t characters = AlphabetRun(text, length, urlSafe);
    uint64_t bytes = DecodedBytes(characters);
    if (!out) return bytes;
    if (bytes > outSize) return 0;
    auto* dst = static_cast<unsigned char*>(out);
    uint64_t n = 0, i = 0;
    for (; i + 4 <= characters; i += 4) {
        uint32_t v = uint32_t(Value(text[i], urlSafe)) << 18 | uint32_t(Value(text[i + 1], urlSafe)) << 12 |
                     uint32_t(Value(text[i + 2], urlSafe)) << 6 | uint32_t(Value(text[i + 3], urlSafe));
        dst[n++] = uint8_t(v >> 16);
        dst[n++] = uint8_t(v >> 8);
        dst[n++] = uint8_t(v);
    }
    if (uint64_t rest = characters - i; rest >= 2) {
        uint32_t v = uint32_t(Value(text[i], urlSafe)) << 18 | uint32_t(Value(text[i + 1], urlSafe)) << 12 |
                     (rest == 3 ? uint32_t(Value(text[i + 2], urlSafe)) << 6 : 0);
        dst[n++] = uint8_t(v >> 16);
        if (rest == 3) dst[n++] = uint8_t(v >> 8);
    }
    if (n < outSize) dst[n] = 0;
    return n;
}

bool IsBase64(const char* text, bool urlSafe) {
    if (!text) return false;
    const char* p = text;
    while (*p && Value(*p, urlSafe) >= 0) ++p;
    while (*p == kPad) ++p;
    return *p == '\0';
}
