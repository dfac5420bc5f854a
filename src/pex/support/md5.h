// The MD5 message digest (RFC 1321), the project's own: the symbol value
// image's digest needs nothing linked beyond the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

class PexMd5 {
public:
    PexMd5() { Reset(); }
    void Reset();
    void Update(const void* data, size_t length);
    // The 16-byte digest; the state starts over.
    void Final(uint8_t digest[16]);

private:
    void Block(const uint8_t* block);

    uint32_t state_[4];
    uint64_t bytes_;
    uint8_t pending_[64];
};

void PexMd5Digest(const void* data, size_t length, uint8_t digest[16]);
