// The loaded motion driver's handshake answer for any challenge, against
// AES-128 built here from its definition (the S-box from inverses in
// GF(2^8)), and its refusal of missing buffers.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/interfaces/module_interfaces.h"
#include "runtime/util/aes128.h"

namespace {
namespace handshake_reference {

uint8_t Times(uint8_t a, uint8_t b) {
    uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) p ^= a;
        const bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
        b >>= 1;
    }
    return p;
}

uint8_t SBox(uint8_t x) {
    uint8_t inverse = 0;
    for (int c = 1; c < 256 && x; ++c)
        if (Times(x, static_cast<uint8_t>(c)) == 1) inverse = static_cast<uint8_t>(c);
    uint8_t s = 0x63;
    for (int i = 0; i < 8; ++i) {
        const int bit = ((inverse >> i) ^ (inverse >> ((i + 4) % 8)) ^ (inverse >> ((i + 5) % 8)) ^
                         (inverse >> ((i + 6) % 8)) ^ (inverse >> ((i + 7) % 8))) & 1;
        s ^= static_cast<uint8_t>(bit << i);
    }
    return s;
}

void Encrypt(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
    static uint8_t box[256];
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 256; ++i) box[i] = SBox(static_cast<uint8_t>(i));
        made = true;
    }
    uint8_t w[176];
    std::memcpy(w, key, 16);
    uint8_t rcon = 1;
    for (int i = 16; i < 176; i += 4) {
        uint8_t t[4] = {w[i - 4], w[i - 3], w[i - 2], w[i - 1]};
        if (i % 16 == 0) {
            const uint8_t first = t[0];
            t[0] = static_cast<uint8_t>(box[t[1]] ^ rcon);
            t[1] = box[t[2]];
            t[2] = box[t[3]];
            t[3] = box[first];
            rcon = Times(rcon, 2);
        }
        for (int j = 0; j < 4; ++j) w[i + j] = static_cast<uint8_t>(w[i - 16 + j] ^ t[j]);
    }
    uint8_t s[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i] ^ w[i];
    for (int round = 1; round <= 10; ++round) {
        uint8_t t[16];
        // SubBytes and ShiftRows: byte (row r, column c) at 4c + r.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) t[4 * c + r] = box[s[4 * ((c + r) % 4) + r]];
        if (round < 10) {
            for (int c = 0; c < 4; ++c) {
                const uint8_t* a = t + 4 * c;
                uint8_t m[4];
                for (int r = 0; r < 4; ++r)
                    m[r] = static_cast<uint8_t>(Times(a[r], 2) ^ Times(a[(r + 1) % 4], 3) ^ a[(r + 2) % 4] ^
                                                a[(r + 3) % 4]);
                std::memcpy(t + 4 * c, m, 4);
            }
        }
        for (int i = 0; i < 16; ++i) s[i] = t[i] ^ w[16 * round + i];
    }
    std::memcpy(out, s, 16);
}

}  // namespace handshake_reference
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The module object that serves the motion driver's class factories.
    static IComponentBase* driver = [] {
        FuzzHost& fuzz = FuzzHost::Get();
        FUZZ_CHECK(!fuzz.host.server.ClassFactories().empty(), "no class factories");
        // The reference itself, on the standard's example (FIPS-197 C.1).
        const uint8_t key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        const uint8_t plain[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        const uint8_t cipher[16] = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                    0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
        uint8_t check[16];
        handshake_reference::Encrypt(key, plain, check);
        FUZZ_CHECK(std::memcmp(check, cipher, 16) == 0, "the reference cipher");
        return static_cast<IComponentBase*>(fuzz.host.server.ClassFactories().front().provider);
    }();
    void* p = nullptr;
    FUZZ_CHECK(Succeeded(driver->QueryInterface(kIidModuleHandshake, &p)) && p, "the driver answers no handshake");
    auto* handshake = static_cast<IModuleHandshake*>(p);
    FuzzInput in(data, size);
    const uint32_t ignored = in.U32();
    uint8_t challenge[16] = {};
    const auto bytes = in.Bytes(16);
    if (!bytes.empty()) std::memcpy(challenge, bytes.data(), bytes.size());
    uint8_t answer[16] = {};
    FUZZ_CHECK(handshake->Answer(ignored, challenge, answer) == S_OK_, "answer");
    uint8_t expected[16];
    handshake_reference::Encrypt(challenge, kHandshakeBlock.bytes, expected);
    FUZZ_CHECK(std::memcmp(answer, expected, 16) == 0, "the answer is the block under the challenge");
    uint8_t untouched[16];
    std::memset(untouched, 0x5A, 16);
    FUZZ_CHECK(handshake->Answer(ignored, nullptr, untouched) == E_POINTER_, "no challenge");
    FUZZ_CHECK(handshake->Answer(ignored, challenge, nullptr) == E_POINTER_, "no answer buffer");
    for (uint8_t b : untouched) FUZZ_CHECK(b == 0x5A, "written without a challenge");
    handshake->Release();
    return 0;
}
