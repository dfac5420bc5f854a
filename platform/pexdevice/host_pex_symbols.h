// The host device's symbols from its configuration: a JSON list of
// {name, type, value, persistent} (or {name, members} for a structure),
// built into a download table and the initial image of its value memory,
// with HOST.cycles (UDINT) behind them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kHostSymbolGroup = 0x4020;
inline constexpr size_t kHostSymbolMaxCount = 1000;
inline constexpr size_t kHostSymbolMaxBytes = 1u << 20;

struct HostSymbols {
    std::vector<uint8_t> download;  // the 0xF01C table
    std::vector<uint8_t> memory;    // group 0x4020, initial values written
    uint32_t cyclesOffset = 0;      // HOST.cycles
};

// False with a message naming the entry when the list is not one the
// device can hold (unknown type, bounds, a value that does not fit).
bool BuildHostSymbols(const char* json, size_t length, HostSymbols* out, std::string* error);
