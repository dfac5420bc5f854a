// Nux addresses: a 6-byte net id and a 16-bit port, as the Pex router takes
// them.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/interfaces/interfaces.h"

// The net id goes into bytes 0 to 5, the port into bytes 6 and 7.
inline NuxAddress MakeNuxAddress(const uint8_t (&netId)[6], uint16_t port) {
    NuxAddress address{};
    std::memcpy(address.netId, netId, sizeof address.netId);
    address.port = port;
    return address;
}

// A net id given as its u32 and u16 halves (little-endian, as stored).
inline NuxAddress MakeNuxAddress(uint32_t netIdLow, uint16_t netIdHigh, uint16_t port) {
    uint8_t netId[6];
    std::memcpy(netId, &netIdLow, 4);
    std::memcpy(netId + 4, &netIdHigh, 2);
    return MakeNuxAddress(netId, port);
}

// The net id the server gives its own sub-requests as source; every answer
// path tests for it before anything is sent.
inline constexpr uint8_t kLoopbackNetId[6] = {255, 255, 0, 0, 0, 0};

// Bytes 0 to 5 only; the port is not compared.
inline bool NetIdEquals(const NuxAddress& a, const NuxAddress& b) {
    return std::memcmp(a.netId, b.netId, sizeof a.netId) == 0;
}

inline bool NuxAddressEquals(const NuxAddress& a, const NuxAddress& b) {
    return NetIdEquals(a, b) && a.port == b.port;
}

inline bool IsLoopbackNetId(const NuxAddress& a) {
    return std::memcmp(a.netId, kLoopbackNetId, sizeof a.netId) == 0;
}

inline NuxAddress& ClearNuxAddress(NuxAddress& address) {
    address = NuxAddress{};
    return address;
}

// A net id given only by its last two bytes (0.0.0.0.x.y, both non-zero)
// takes its first four from the local net id.
inline void CompleteNetId(NuxAddress& address, const uint8_t (&localNetId)[6]) {
    const uint8_t* n = address.netId;
    if (n[0] == 0 && n[1] == 0 && n[2] == 0 && n[3] == 0 && n[4] != 0 && n[5] != 0)
        std::memcpy(address.netId, localNetId, 4);
}

// Marks a 127.254.x.x.x.x net id with the low two bits of `index` in byte 3;
// 1 when changed. Index -1 and other net ids pass unchanged.
inline int32_t SetLocalNetIdIndex(uint8_t (&netId)[6], int32_t index) {
    if (netId[0] != 127 || netId[1] != 254 || index == -1) return 0;
    netId[3] = static_cast<uint8_t>((netId[3] & ~3u) | (static_cast<uint32_t>(index) & 3u));
    return 1;
}
