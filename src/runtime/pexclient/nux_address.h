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
