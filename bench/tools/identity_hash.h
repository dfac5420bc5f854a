// The identity tools' hash: FNV-1a over the bytes of every answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct IdentityHash {
    uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const unsigned char* c = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) { h ^= c[i]; h *= 1099511628211ull; }
    }
    void d(double x) { uint64_t u; std::memcpy(&u, &x, 8); bytes(&u, 8); }
    void i(int64_t x) { bytes(&x, 8); }
};
