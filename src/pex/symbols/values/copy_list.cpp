// Copy lists and the typed copy. Every copy entry is checked against the
// value and the image it moves between: an entry past either fails the
// copy instead of touching memory beyond them.
#include "pex/symbols/values/copy_list.h"

#include <cstring>

#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/variant_record.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace {

constexpr char kDerefOf[] = "DEREF OF ";
constexpr uint32_t kDerefLength = sizeof kDerefOf - 1;
constexpr uint32_t kTypedCopyMissing = 0x9811070Cu;
constexpr uint32_t kDtSkipped = 0x80000;

const uint8_t* AfterAttributes(const uint8_t* t) {
    const uint32_t flags = dt::Flags(t);
    const uint8_t* p = dt::AfterSubItems(t);
    if (flags & kDtTypeGuid) p += kGuidSize;
    if (flags & kDtCopyMask) p += dt::Size(t);
    if (flags & kDtMethods) {
        const uint32_t n = LoadU16(p);
        p += 2;
        for (uint32_t i = 0; i < n; ++i) p += LoadU32(p);
    }
    if (flags & kDtAttributes) {
        const uint32_t n = LoadU16(p);
        p += 2;
        for (uint32_t i = 0; i < n; ++i) p += p[0] + p[1] + 4;
    }
    if (flags & kDtEnums) {
        const uint32_t n = LoadU16(p);
        p += 2;
        for (uint32_t i = 0; i < n; ++i) p += 1 + p[0] + 1 + dt::Size(t);
    }
    if (flags & kDtHistoricNames) {
        for (;;) {
            const uint32_t word = LoadU32(p);
            p += 6 + LoadU16(p + 4) + 1;
            if (!(word & 0x80000000u)) break;
        }
    }
    if (flags & kDtFourBytes) p += 4;
    return p;
}

const uint8_t* SubItemAt(const uint8_t* t, uint32_t index) {
    if (index >= dt::SubItems(t)) return nullptr;
    const uint8_t* p = dt::FirstSubItem(t);
    for (uint32_t i = 0; i < index; ++i) p += LoadU32(p);
    return p;
}

// The "DEREF OF " type of a type name (looked up in the block's scratch).
const uint8_t* DerefType(PexSymbolData* b, const char* name, uint32_t length) {
    if (uint64_t(length) + kDerefLength >= sizeof b->typeNameBuffer) return nullptr;
    std::memcpy(b->typeNameBuffer, kDerefOf, kDerefLength);
    std::memcpy(b->typeNameBuffer + kDerefLength, name, length);
    b->typeNameBuffer[kDerefLength + length] = 0;
    return FindDataType(b, b->typeNameBuffer, kDerefLength + length);
}

bool Within(uint64_t at, uint64_t n, uint64_t limit) { return at <= limit && n <= limit - at; }

uint32_t CopyTyped(const PexSymbolData* b, const uint8_t* t, uint8_t* d, const uint8_t* s, uint32_t size,
                   uint32_t depth);

uint32_t CopyMembers(const PexSymbolData* b, const uint8_t* t, uint8_t* d, const uint8_t* s, uint32_t size,
                     uint32_t depth) {
    const uint8_t* item = dt::FirstSubItem(t);
    for (uint32_t i = 0, n = dt::SubItems(t); i < n; ++i, item += LoadU32(item)) {
        const uint32_t flags = dt::Flags(item);
        if (flags & (kDtProperty | kDtStatic | kDtSkipped)) continue;
        if (flags & kDtBitSized) {
            if (!Within(0, (uint64_t(dt::Offs(item)) + dt::Size(item) + 7) / 8, size)) continue;
            CopyBits(dt::Size(item), d, s, dt::Offs(item), dt::Offs(item));
            continue;
        }
        if (!Within(dt::Offs(item), dt::Size(item), size)) continue;
        const uint8_t* mt = NamedType(b, item);
        if (!mt) {
            std::memcpy(d + dt::Offs(item), s + dt::Offs(item), dt::Size(item));
            continue;
        }
        if (dt::Flags(mt) & kDtSkipped) continue;
        CopyTyped(b, mt, d + dt::Offs(item), s + dt::Offs(item), dt::Size(item), depth + 1);
        if (dt::Size(item) == 32 && (flags & kDtVariant)) {
            PexVariantRecord r;
            std::memcpy(&r, d + dt::Offs(item), 32);
            if (r.flags & kVariantOwned) {
                std::memset(r.data, 0, 8);
                std::memcpy(d + dt::Offs(item), &r, 32);
            }
        }
    }
    return 0;
}

uint32_t CopyTyped(const PexSymbolData* b, const uint8_t* t, uint8_t* d, const uint8_t* s, uint32_t size,
                   uint32_t depth) {
    if (!t) return kTypedCopyMissing;
    for (uint32_t hops = 0; depth <= kPexTypeDepthLimit; ++hops) {
        if (size == 32 && t == b->pVariantType) {
            std::memcpy(d, s, 32);
            // Owned storage is neither shared nor released.
            if (d[23] & kVariantOwned) std::memset(d, 0, 32);
            return 0;
        }
        if (dt::SubItems(t)) return CopyMembers(b, t, d, s, size, depth);
        if (dt::Dimensions(t)) {
            const uint8_t* element = NamedType(b, t);
            if (!element || (dt::Flags(element) & kDtSkipped)) return 0;
            const uint64_t count = dt::ElementProduct(t);
            if (count == 0 || count > size) return 0;
            const uint32_t es = static_cast<uint32_t>(size / count);
            for (uint64_t k = 0; k < count; ++k) CopyTyped(b, element, d + k * es, s + k * es, es, depth + 1);
            return 0;
        }
        if (dt::TypeLength(t) == 0 || hops > kPexTypeDepthLimit) {
            std::memcpy(d, s, size);
            return 0;
        }
        const uint8_t* next = NamedType(b, t);
        if (!next) return kTypedCopyMissing;
        t = next;
        while (dt::TypeLength(t) && !dt::Dimensions(t) && !dt::SubItems(t) && !(dt::Flags(t) & kDtEnums) &&
               hops++ < kPexTypeDepthLimit) {
            next = NamedType(b, t);
            if (!next) return kTypedCopyMissing;
            t = next;
        }
        if (!dt::SubItems(t) && !dt::Dimensions(t)) {
            std::memcpy(d, s, size);
            return 0;
        }
    }
    return 0;
}

}  // namespace

const uint8_t* CopyListOf(const uint8_t* type) {
    return type && (dt::Flags(type) & kDtCopyList) ? AfterAttributes(type) : nullptr;
}

const uint8_t* GetMethodByIndex(const uint8_t* t, uint16_t n) {
    const uint8_t* m = dt::Methods(t);
    if (!m || n >= LoadU16(m)) return nullptr;
    const uint8_t* p = m + 2;
    for (uint32_t i = 0; i < n; ++i) p += LoadU32(p);
    return p;
}

uint32_t CopyTypedValue(const PexSymbolData* block, const uint8_t* type, uint8_t* destination, const uint8_t* source,
                        uint32_t size) {
    if (!type || !block) return kTypedCopyMissing;
    return CopyTyped(block, type, destination, source, size, 0);
}

bool CPexWatchServerR0::CopyTransferImage(const uint8_t* t, uint8_t* image, uint8_t* memory, bool read,
                                          bool convert) {
    const uint8_t* list = CopyListOf(t);
    if (!list || !pSymData) return false;
    const uint32_t limit = dt::Size(t);
    const uint32_t count = LoadU16(list);
    static thread_local uint32_t depth = 0;
    if (depth > kPexTypeDepthLimit) return false;
    struct Depth {
        Depth() { ++depth; }
        ~Depth() { --depth; }
    } guard;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = list + 2 + i * 16;
        const uint32_t memOffset = LoadU32(e);
        const uint32_t imgOffset = LoadU32(e + 4);
        const uint32_t size = LoadU32(e + 8);
        const uint16_t sub = LoadU16(e + 12);
        const uint16_t flags = LoadU16(e + 14);
        if (!Within(imgOffset, size, limit)) return false;
        uint8_t* p = image + imgOffset;
        if (flags & kCopyAccessor) {
            const uint16_t index = static_cast<uint16_t>(read ? memOffset & 0xFFFF : memOffset >> 16);
            const uint8_t* m = GetMethodByIndex(t, index);
            if (!m) continue;
            if (method::Flags(m) & kMethodNotCallable) return false;
            if (read) {
                if (!(flags & kCopyDeref)) {
                    uint32_t out = size;
                    if (CallMethodByEntry(m, memory, 0, nullptr, &out, p, GetCallContext(), false, true)) return false;
                    continue;
                }
                const uint8_t* d = DerefType(pSymData, method::ReturnType(m), method::ReturnTypeLength(m));
                if (!d || dt::Size(d) > size) return false;
                auto* buffer = static_cast<uint8_t*>(MemAllocOrRaise(dt::Size(d)));
                std::memset(buffer, 0, dt::Size(d));
                uint32_t out = size < dt::Size(d) ? size : dt::Size(d);
                bool ok = CallMethodByEntry(m, memory, 0, nullptr, &out, buffer, GetCallContext(), false, true) == 0 &&
                          CopyTransferImage(d, p, buffer, read, convert);
                MemFree(buffer);
                if (!ok) return false;
                continue;
            }
            uint32_t out = 0;
            if ((flags & kCopyDeref) && method::Parameters(m) == 1) {
                const uint8_t* param = nullptr;
                MethodParameters(m, &param, 1);
                const char* name = param::TypeName(param);
                const uint16_t nl = param::TypeLength(param);
                const uint8_t* v = ::FindDataType(pSymData, name, nl);
                const uint8_t* d = DerefType(pSymData, name, nl);
                const uint8_t* dl = CopyListOf(d);
                if (!v || !d || !dl || dt::Size(d) > size) return false;
                uint64_t extra = 0;
                for (uint32_t k = 0, n = LoadU16(dl); k < n; ++k) extra += LoadU32(dl + 2 + k * 16 + 8);
                const uint64_t total = dt::Size(v) + extra;
                if (total > kPexMaxReadLength || dt::Size(d) > dt::Size(v)) return false;
                auto* block = static_cast<uint8_t*>(MemAllocOrRaise(total));
                std::memset(block, 0, total);
                PrepareValue(v, block, dt::Size(v));
                uint8_t* area = block + dt::Size(v);
                for (uint32_t k = 0, n = LoadU16(dl); k < n; ++k) {
                    const uint8_t* de = dl + 2 + k * 16;
                    if (!(LoadU16(de + 14) & kCopyPointer)) continue;
                    if (!Within(LoadU32(de), 8, dt::Size(v))) continue;
                    std::memcpy(block + LoadU32(de), &area, sizeof area);
                    area += LoadU32(de + 8);
                }
                bool ok = CopyTransferImage(d, p, block, false, convert) &&
                          CallMethodByEntry(m, memory, dt::Size(v), block, &out, nullptr, GetCallContext(), false,
                                            true) == 0;
                MemFree(block);
                if (!ok) return false;
                continue;
            }
            if (CallMethodByEntry(m, memory, size, p, &out, nullptr, GetCallContext(), false, true)) return false;
            continue;
        }
        if (!Within(memOffset, (flags & kCopyPointer) ? 8 : size, limit)) return false;
        uint8_t* a = memory + memOffset;
        if (flags & kCopyPointer) {
            uint8_t* target = nullptr;
            std::memcpy(&target, a, sizeof target);
            // A pointer from memory is followed only into accepted memory.
            if (target && !IsValueRangeValid(target, size ? size : 1)) target = nullptr;
            a = target;
        }
        if (!a) {
            if (flags & kCopyNullSkips) continue;
            return false;
        }
        if (flags & kCopyDeref) {
            const uint8_t* item = SubItemAt(t, sub);
            if (!item) return false;
            const char* name = dt::TypeName(item);
            const uint32_t nl = dt::TypeLength(item);
            const char* at = nullptr;
            for (uint32_t k = 0; k + kDerefLength <= nl; ++k)
                if (std::memcmp(name + k, kDerefOf, kDerefLength) == 0) {
                    at = name + k;
                    break;
                }
            if (!at) return false;
            const uint8_t* d = ::FindDataType(pSymData, at, static_cast<uint32_t>(name + nl - at));
            if (!d || dt::Size(d) > size || !CopyTransferImage(d, p, a, read, convert)) return false;
            continue;
        }
        if (read) {
            std::memcpy(p, a, size);
        } else if (!convert) {
            std::memcpy(a, p, size);
        } else {
            const uint8_t* item = SubItemAt(t, sub);
            if (!item) return false;
            const uint8_t* mt = NamedType(pSymData, item);
            if (mt) {
                if (!(dt::Flags(mt) & kDtSkipped)) CopyTypedValue(pSymData, mt, a, p, size);
            } else {
                std::memcpy(a, p, size);
            }
        }
    }
    return true;
}
