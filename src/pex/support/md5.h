// The MD5 message digest (RFC 1321): the digest of the symbol table that
// tells which table a value image belongs to. Incremental, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

class PexMd5 {
public:
    static constexpr size_t kDigestSize = 16;

    PexMd5();
    void Update(const void* data, size_t length);
    // Pads, writes the 16 bytes and leaves the object to be reset.
    void Final(uint8_t digest[kDigestSize]);

    static void Digest(const void* data, size_t length, uint8_t digest[kDigestSize]);

private:
    void Block(const uint8_t* block);

    uint32_t state_[4];
    uint64_t bytes_ = 0;
    uint8_t buffer_[64];
};
