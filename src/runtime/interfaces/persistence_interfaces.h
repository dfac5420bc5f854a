// The runtime's persistence service as the symbol server sees it: an output
// stream, an input stream and IPersistentData on the input stream, which
// shares its position. Operations stand in vtable slot order.
#pragma once

#include <cstdint>

#include "runtime/interfaces/interfaces.h"

inline constexpr Guid kIidPersistentData = GuidFrom("FAD29836-5A73-4AB5-9E60-6ED7A986BDA6");

class IPexOutputStream : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    virtual IPexOutputStream* WriteBytes(const void* data, uint32_t count) = 0;  // 4
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    virtual IPexOutputStream* WriteU32(uint32_t value) = 0;  // 12

protected:
    ~IPexOutputStream() = default;
};

// Reads past the end deliver zeros.
class IPexInputStream : public IComponentBase {
public:
    virtual IPexInputStream* ReadBytes(void* buffer, uint32_t count) = 0;  // 3
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    KV_RESERVED_SLOT(11)
    KV_RESERVED_SLOT(12)
    KV_RESERVED_SLOT(13)
    KV_RESERVED_SLOT(14)
    KV_RESERVED_SLOT(15)
    KV_RESERVED_SLOT(16)
    KV_RESERVED_SLOT(17)
    KV_RESERVED_SLOT(18)
    KV_RESERVED_SLOT(19)
    KV_RESERVED_SLOT(20)
    KV_RESERVED_SLOT(21)
    KV_RESERVED_SLOT(22)
    KV_RESERVED_SLOT(23)
    KV_RESERVED_SLOT(24)
    virtual IPexInputStream* ReadU32(uint32_t* value) = 0;  // 25

protected:
    ~IPexInputStream() = default;
};

class IPersistentData : public IComponentBase {
public:
    KV_RESERVED_SLOT(3)
    KV_RESERVED_SLOT(4)
    KV_RESERVED_SLOT(5)
    KV_RESERVED_SLOT(6)
    KV_RESERVED_SLOT(7)
    KV_RESERVED_SLOT(8)
    KV_RESERVED_SLOT(9)
    KV_RESERVED_SLOT(10)
    // The next count bytes (at most 65536), valid until the next call; null
    // when they are not there.
    virtual const void* Take(uint32_t count) = 0;  // 11
    // The next count bytes without taking them; false when not there.
    virtual bool Peek(void* buffer, uint32_t count) = 0;  // 12

protected:
    ~IPersistentData() = default;
};
