// A 4-byte registry value (type 4) through Ortelia's registry query.
#pragma once

#include <cstdint>

inline constexpr char kPexSystemRegistryKey[] = "SOFTWARE\\Dreylund\\Korvant3\\System";

bool ReadRegistryDword(const char* keyPath, const char* valueName, uint32_t* out);
