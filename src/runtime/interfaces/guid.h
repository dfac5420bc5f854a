// Interface and class ids, and the ids of the platform interfaces that the
// module calls. Shared by module code and host.
#pragma once

#include <cstdint>

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(Guid) == 16);

constexpr bool operator==(const Guid& a, const Guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

namespace detail {
constexpr uint32_t GuidHex(const char* s, int from, int digits) {
    uint32_t v = 0;
    for (int i = from; i < from + digits; ++i) {
        char c = s[i];
        uint32_t d = c >= '0' && c <= '9'   ? uint32_t(c - '0')
                     : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                     : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                                            : throw "bad hex digit in id";
        v = v * 16 + d;
    }
    return v;
}
}  // namespace detail

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" as written in the registry form.
constexpr Guid GuidFrom(const char (&s)[37]) {
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "bad id layout";
    Guid g{detail::GuidHex(s, 0, 8), uint16_t(detail::GuidHex(s, 9, 4)), uint16_t(detail::GuidHex(s, 14, 4)), {}};
    g.data4[0] = uint8_t(detail::GuidHex(s, 19, 2));
    g.data4[1] = uint8_t(detail::GuidHex(s, 21, 2));
    for (int i = 0; i < 6; ++i) g.data4[2 + i] = uint8_t(detail::GuidHex(s, 24 + 2 * i, 2));
    return g;
}

// Component and server interfaces.
inline constexpr Guid kIidComponentBase = GuidFrom("00000001-0000-0000-E000-000000000064");
inline constexpr Guid kIidObjectServer = GuidFrom("00000030-0000-0000-E000-000000000064");
inline constexpr Guid kIidObjectServerEx = GuidFrom("00000031-0000-0000-E000-000000000064");
inline constexpr Guid kIidExceptionServices = GuidFrom("986E80EE-8118-4456-93F5-22C12B1C4EF4");
inline constexpr Guid kIidExceptionFrames = GuidFrom("A92022DA-FDB1-4D8F-AC33-B2219AD84CA1");

// The runtime system object and its services. The three services ids are
// ours: the runtime does not publish them.
inline constexpr Guid kIidRuntimeSystem = GuidFrom("01000000-0000-0000-E000-000000000064");
inline constexpr Guid kIidRuntimeServices5 = GuidFrom("01000105-0000-0000-E000-000000000064");
inline constexpr Guid kIidRuntimeServices4 = GuidFrom("01000104-0000-0000-E000-000000000064");
inline constexpr Guid kIidRuntimeServices2 = GuidFrom("01000102-0000-0000-E000-000000000064");

// The real-time context and what it offers. The stack, core and call-hook
// ids are ours as well.
inline constexpr Guid kIidRtContext = GuidFrom("02000010-0000-0000-E000-000000000064");
inline constexpr Guid kIidTaskContext = GuidFrom("02000003-0000-0000-E000-000000000064");
inline constexpr Guid kIidKyMutex = GuidFrom("F45BDA2D-94D9-4A92-B7D3-6D7247F48EDE");
inline constexpr Guid kIidRtStackInfo = GuidFrom("02000101-0000-0000-E000-000000000064");
inline constexpr Guid kIidRtStackInfo2 = GuidFrom("02000102-0000-0000-E000-000000000064");
inline constexpr Guid kIidRtStackRange = GuidFrom("02000103-0000-0000-E000-000000000064");
inline constexpr Guid kIidCurrentCoreQuery = GuidFrom("02000104-0000-0000-E000-000000000064");
inline constexpr Guid kIidRtCallHook = GuidFrom("02000105-0000-0000-E000-000000000064");

// The Pex port of a runtime task.
inline constexpr Guid kIidTaskPexPort = GuidFrom("08500105-0000-0000-E000-000000000064");

// The Pex router's ports, asked of the runtime system.
inline constexpr Guid kIidPexRouterPorts = GuidFrom("3D1CDBE4-9F56-4CF3-9CA5-D46AB0731B43");

// Object ids the module asks the server for.
inline constexpr uint32_t kOidRuntimeSystem = 0x01000000u;
inline constexpr uint32_t kOidRtContext = 0x02000000u;
