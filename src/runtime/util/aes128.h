// AES-128 block encryption (FIPS-197), the cipher of the module handshake,
// and the handshake block that module and loader share by build setting.
#pragma once

#include <cstdint>

// Encrypts one 16-byte block under a 16-byte key. `out` may alias `in`.
void Aes128Encrypt(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);

namespace detail {
constexpr uint8_t HexNibble(char c) {
    return c >= '0' && c <= '9'   ? uint8_t(c - '0')
           : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10)
                                  : throw "handshake block: not a hex digit";
}
}  // namespace detail

struct HandshakeBlock {
    uint8_t bytes[16];
};

// 32 hex digits, first byte first.
constexpr HandshakeBlock HandshakeBlockFromHex(const char (&hex)[33]) {
    HandshakeBlock b{};
    for (int i = 0; i < 16; ++i) b.bytes[i] = uint8_t(detail::HexNibble(hex[2 * i]) << 4 | detail::HexNibble(hex[2 * i + 1]));
    return b;
}

// The fixed block the module encrypts under the loader's challenge: the
// build's KV_HANDSHAKE_BLOCK setting. Configuration, so it is never logged.
#ifndef KV_HANDSHAKE_BLOCK
#error "KV_HANDSHAKE_BLOCK is set by the build (CMake cache, 32 hex digits)"
#endif
inline constexpr HandshakeBlock kHandshakeBlock = HandshakeBlockFromHex(KV_HANDSHAKE_BLOCK);
