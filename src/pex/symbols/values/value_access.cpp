// Value access by handle: reads and writes of static and dynamic handles
// (bits, methods and properties, copy lists, "$" images, plain values),
// in the answering forms and the synchronous ones, and handle information.
// Every length from a client is checked against the value before a copy; a
// refused write changes nothing.
#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/copy_list.h"
#include "pex/symbols/values/value_address.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/watch_server.h"
#include "runtime/pexclient/nux_address.h"
#include "runtime/services/memory.h"

namespace {

constexpr char kStringPrefix[] = "STRING(";
constexpr uint32_t kAnswerFixed = 40;

// One access of its width for 1, 2 and 4 bytes; else a block copy between
// the brackets.
void CopyValue(CPexWatchServerR0& s, void* to, const void* from, uint32_t n) {
    switch (n) {
        case 0: return;
        case 1: *static_cast<volatile uint8_t*>(to) = *static_cast<const volatile uint8_t*>(from); return;
        case 2: {
            uint16_t v;
            std::memcpy(&v, from, 2);
            std::memcpy(to, &v, 2);
            return;
        }
        case 4: {
            uint32_t v;
            std::memcpy(&v, from, 4);
            std::memcpy(to, &v, 4);
            return;
        }
        default:
            s.BeginValueAccess();
            std::memcpy(to, from, n);
            s.EndValueAccess();
    }
}

const PexDynSymbolArrayEntry* Setter(const PexDynSymbolArrayEntry* e, const uint8_t** setter) {
    std::memcpy(setter, e->selection, sizeof *setter);
    return e;
}

// The first parameter of a method entry, or null.
const uint8_t* FirstParameter(const uint8_t* m) {
    const uint8_t* p = nullptr;
    return MethodParameters(m, &p, 1) ? p : nullptr;
}

bool ReturnsString(const uint8_t* m) {
    return method::ReturnTypeLength(m) >= 7 && std::memcmp(method::ReturnType(m), kStringPrefix, 7) == 0;
}

}  // namespace

// ---- answers ------------------------------------------------------------

uint32_t CPexWatchServerR0::DeliverLocalAnswer(uint32_t invokeId, uint32_t result, uint32_t length,
                                               const void* data) {
    PexWaitingRecord* waiting = nullptr;
    if (!pending_.Find(invokeId, &waiting, nullptr)) return kPexErrNotPending;
    if (!waiting) return 0;
    if (result) {
        waiting->result = result;
        waiting->lengthOrValue = 0;
        return 0;
    }
    // The waiting record's capacity bounds what it takes; more leaves it as it was.
    if (length > waiting->lengthOrValue || (length && (!waiting->data || !data))) return kPexErrBadSize;
    waiting->result = 0;
    waiting->lengthOrValue = length;
    if (length) std::memcpy(waiting->data, data, length);
    return 0;
}

uint32_t CPexWatchServerR0::PexWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result) {
    if (IsLoopbackNetId(*target)) return DeliverLocalAnswer(invokeId, result, 0, nullptr);
    return CPexServer::PexWriteAnswer(target, invokeId, result);
}

uint32_t CPexWatchServerR0::PexReadAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                          uint32_t length, const void* data) {
    if (IsLoopbackNetId(*target)) return DeliverLocalAnswer(invokeId, result, length, data);
    return CPexServer::PexReadAnswer(target, invokeId, result, length, data);
}

uint32_t CPexWatchServerR0::PexReadWriteAnswer(const NuxAddress* target, uint32_t invokeId, uint32_t result,
                                               uint32_t length, const void* data) {
    if (IsLoopbackNetId(*target)) return DeliverLocalAnswer(invokeId, result, length, data);
    return CPexServer::PexReadWriteAnswer(target, invokeId, result, length, data);
}

void* CPexWatchServerR0::AllocAnswerPacket(uint32_t length, uint32_t result) {
    if (length > UINT32_MAX - kAnswerFixed) return nullptr;
    auto* p = static_cast<uint8_t*>(PexAllocBuffer(length + kAnswerFixed));
    if (!p) return nullptr;
    std::memset(p, 0, 32);
    StoreU32(p + 32, result);
    StoreU32(p + 36, length);
    return p;
}

uint32_t CPexWatchServerR0::SendAnswerPacket(bool readWrite, const NuxAddress* target, uint32_t invokeId,
                                             void* packet) {
    auto* p = static_cast<uint8_t*>(packet);
    const uint32_t result = LoadU32(p + 32);
    const uint32_t length = result ? 0 : LoadU32(p + 36);
    const uint32_t r = readWrite ? PexReadWriteAnswer(target, invokeId, result, length, p + kAnswerFixed)
                                 : PexReadAnswer(target, invokeId, result, length, p + kAnswerFixed);
    PexFreeBuffer(packet);
    return r;
}

void CPexWatchServerR0::AnswerRead(bool readWrite, const NuxAddress* client, uint32_t invokeId, uint32_t result,
                                   uint32_t length, const void* data) {
    if (readWrite) PexReadWriteAnswer(client, invokeId, result, length, data);
    else PexReadAnswer(client, invokeId, result, length, data);
}

void CPexWatchServerR0::ReplyWriteResult(bool readWrite, const NuxAddress* client, uint32_t invokeId,
                                         uint32_t result) {
    if (readWrite) PexReadWriteAnswer(client, invokeId, result, 0, nullptr);
    else PexWriteAnswer(client, invokeId, result);
}

// ---- reads --------------------------------------------------------------

void* CPexWatchServerR0::StaticValueAddress(PexSymbolIndexEntry* index, uint32_t* length) {
    if (index->valueAddress) return index->valueAddress;
    const uint8_t* s = index->symbol;
    const bool bits = (sym::Flags(s) & kSymBitAddressed) != 0;
    const uint64_t whole = bits ? (uint64_t(sym::Size(s)) + (sym::Offset(s) & 7) + 7) / 8 : sym::Size(s);
    uint32_t n = static_cast<uint32_t>(whole);
    uint8_t flags = 0;
    void* a = DirectAddress(sym::Group(s), sym::Offset(s), &n, &flags);
    if (a && n < whole) a = nullptr;  // the whole value, or none of it
    if (a && !(flags & 0x2)) index->valueAddress = a;
    (void)length;
    return a;
}

uint32_t CPexWatchServerR0::CallValueMethod(PexDynSymbolArrayEntry* e, void* address, const uint8_t* m,
                                            uint32_t inputLength, const uint8_t* input, uint32_t* outputLength,
                                            uint8_t* output, bool withOwner) {
    BeginValueAccess();
    void* instance = address;
    if ((e->flags & kDynFollowPointer) && e->iGroup != kPexGroupObject && address)
        std::memcpy(&instance, address, sizeof instance);
    void* reference = nullptr;
    if (withOwner) instance = GetInterfaceReference(e, instance, &reference);
    const bool outside = (method::Flags(m) & kMethodOutsideAccess) != 0;
    uint32_t r;
    if (method::Flags(m) & kMethodNotCallable) {
        r = kPexErrAccessRefused;
        EndValueAccess();
    } else {
        if (outside) EndValueAccess();
        r = CallMethodByEntry(m, instance, inputLength, input, outputLength, output, GetCallContext(),
                              (e->flags & kDynInterfaceAdjusted) != 0, true);
        if (!outside) EndValueAccess();
    }
    ReleaseInterfaceReference(&reference);
    return r;
}

namespace {

uint32_t BitBytes(uint32_t n) { return (n + 7) / 8; }

// A bit-addressed value into a zeroed buffer from bit 0. The answering form
// gives as many bits as the length holds; the synchronous one needs room
// for all of them.
uint32_t ReadBits(CPexWatchServerR0& s, const uint8_t* at, uint32_t size, uint32_t pos, uint32_t* length,
                  uint8_t* buffer, bool answering) {
    const uint32_t L = *length;
    uint32_t n = size;
    if (answering) {
        if (L == 0) return kPexErrBadSize;
        if (uint64_t(L) * 8 < n) n = L * 8;
    } else if (L < BitBytes(size)) {
        return kPexErrBadSize;
    }
    std::memset(buffer, 0, BitBytes(n));
    s.BeginValueAccess();
    CopyBits(n, buffer, at, 0, pos);
    s.EndValueAccess();
    *length = BitBytes(n);
    return 0;
}

}  // namespace

uint32_t CPexWatchServerR0::ReadRedirect(PexDynSymbolArrayEntry* e, uint32_t* length, uint8_t* buffer) {
    auto* index = static_cast<PexSymbolIndexEntry*>(e->pSym);
    if (!index) return kPexErrNoHandleInfo;
    const uint32_t h = index->redirectHandle;
    if (h == 0) {
        std::memset(buffer, 0, *length);
        return 0;
    }
    if ((h >> 24) != m_nSymbolVersion) return kPexErrWrongVersion;
    if (h & kPexDynamicHandleBit) {
        PexDynSymbolArrayEntry* r = PexGetDynSymbolArrayEntry(h, nullptr);
        if (!r || !r->refCnt) return kPexErrSymbolNotFound;
        return PexReadValue(r->iGroup, e->iOffs + r->iOffs, length, buffer);
    }
    const uint8_t* s = GetSymbolByHandle(h, nullptr);
    if (!s) return kPexErrSymbolNotFound;
    return PexReadValue(sym::Group(s), e->iOffs + sym::Offset(s), length, buffer);
}


uint32_t CPexWatchServerR0::PexReadValue(uint32_t group, uint32_t offset, uint32_t* length, void* buffer) {
    if (group == kPexGroupSymbolVersion) {
        if (!length || *length < 1 || !buffer) return kPexErrBadSize;
        *length = 1;
        *static_cast<uint8_t*>(buffer) = m_nSymbolVersion;
        return 0;
    }
    if (group == kPexGroupInvalid) return kPexErrNoHandleInfo;
    if (group != kPexGroupHandleValue) return kPexErrBadGroup;
    if (!length || (*length && !buffer)) return kPexErrBadSize;
    return ReadHandle(offset, length, static_cast<uint8_t*>(buffer), false);
}

uint32_t CPexWatchServerR0::ReadHandle(uint32_t handle, uint32_t* length, uint8_t* buffer, bool answering) {
    CPexWatchServerR0& s = *this;
    CPexWatchServerR0& a = *this;
    uint8_t none[8];
    if (!buffer) buffer = none;  // only ever with length 0
    const uint32_t L = *length;
    if (!s.IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if ((handle >> 24) != s.SymbolVersion()) return kPexErrWrongVersion;
    if (!(handle & kPexDynamicHandleBit)) {
        PexSymbolIndexEntry* index = s.GetSymbolIndexByHandle(handle);
        if (!index) return kPexErrBadOffset;
        const uint8_t* sym = index->symbol;
        if (!sym) return kPexErrSymbolNotFound;
        uint8_t* at = static_cast<uint8_t*>(a.StaticValueAddress(index, length));
        const uint32_t size = sym::Size(sym);
        if (!at) {
            if (answering || sym::Group(sym) == kPexGroupHandleValue) return kPexErrBadData;
            *length = L;
            return s.PexReadValue(sym::Group(sym), sym::Offset(sym), length, buffer);
        }
        if (sym::Flags(sym) & kSymBitAddressed) return ReadBits(s, at, size, sym::Offset(sym) & 7, length, buffer, answering);
        const uint32_t n = size < L ? size : L;
        CopyValue(s, buffer, at, n);
        *length = n;
        return 0;
    }
    PexDynSymbolArrayEntry* e = s.PexGetDynSymbolArrayEntry(handle, nullptr);
    if (!e || e->refCnt == 0) return kPexErrSymbolNotFound;
    if (!e->pSym) return kPexErrNotBound;
    void* address = e->pDeRef ? nullptr : e->valueAddress;
    uint32_t lengthVar = L, size = e->size;
    if (const uint32_t r = s.ResolveDynValueAddress(&e, &address, &lengthVar, &size, 0)) return r;
    auto* at = static_cast<uint8_t*>(address);
    const uint32_t flags = e->flags;
    if (!at && !(flags & kDynViaMethod)) {
        if (!answering) {
            if (e->iGroup == kPexGroupHandleValue) return kPexErrBadData;
            if (e->iGroup == kPexGroupRedirect) return a.ReadRedirect(e, length, buffer);
        }
        if (uint64_t(e->iOffs) + e->pidOffs > UINT32_MAX) return kPexErrBadOffset;
        *length = size < L ? size : L;
        return s.PexReadValue(e->iGroup, e->iOffs + e->pidOffs, length, buffer);
    }
    if (flags & kDynViaMethod) {
        const auto* m = static_cast<const uint8_t*>(e->method);
        if (!m) return answering ? kPexErrNotSupported : kPexErrAccessRefused;
        if ((flags & kDynProperty) && method::Parameters(m) == 0 && method::ReturnSize(m) > L && ReturnsString(m)) {
            if (method::Flags(m) & kMethodNotCallable) return kPexErrBadSize;
            auto* full = static_cast<uint8_t*>(MemAlloc(method::ReturnSize(m)));
            if (!full) return kPexErrNoMemory;
            std::memset(full, 0, method::ReturnSize(m));
            uint32_t out = method::ReturnSize(m);
            uint32_t r = a.CallValueMethod(e, at, m, 0, nullptr, &out, full, answering);
            if (r == 0) {
                std::memcpy(buffer, full, L);
                *length = L;
            } else {
                r = kPexErrBadSize;
            }
            MemFree(full);
            return r;
        }
        uint32_t out = L;
        const uint32_t r = a.CallValueMethod(e, at, m, 0, nullptr, &out, buffer, answering);
        if (r == 0) *length = out;
        return r;
    }
    if (flags & kDynTypeHandle) {
        PexSymbolData* b = s.SymbolData();
        const auto* type = static_cast<const uint8_t*>(e->pDType);
        uint64_t need = 0;
        s.BeginValueAccess();
        uint32_t r = FlatValueSize(b, type, at, need, PexFlatCheck{&s});
        if (r) {
            s.EndValueAccess();
            return answering ? r : kPexErrBadData;
        }
        if (need > L) {
            s.EndValueAccess();
            return kPexErrBadSize;
        }
        uint64_t written = 0;
        r = WriteFlatValueImage(b, type, at, buffer, L, written, PexFlatCheck{&s});
        s.EndValueAccess();
        if (r == 0) *length = static_cast<uint32_t>(written);
        return r;
    }
    if (flags & kDynBitAddressed) return ReadBits(s, at, size, e->iOffs & 7, length, buffer, answering);
    if (flags & kDynDerefCopy) {
        if (L < size) return kPexErrBadSize;
        if (!e->pDType || dt::Size(static_cast<const uint8_t*>(e->pDType)) > size) return kPexErrBadData;
        std::memset(buffer, 0, size);
        s.BeginValueAccess();
        const bool ok = s.CopyTransferImage(static_cast<const uint8_t*>(e->pDType), buffer, at, true, false);
        s.EndValueAccess();
        if (!ok) return kPexErrBadData;
        *length = size;
        return 0;
    }
    const uint32_t n = size < L ? size : L;
    CopyValue(s, buffer, at, n);
    *length = n;
    return 0;
}

void CPexWatchServerR0::PexReadByHandle(const NuxAddress* client, uint32_t invokeId, uint32_t handle,
                                        uint32_t length, bool readWrite) {
    if (length > kPexMaxReadLength) {
        AnswerRead(readWrite, client, invokeId, kPexErrBadSize, 0, nullptr);
        return;
    }
    auto* packet = static_cast<uint8_t*>(AllocAnswerPacket(length, 0));
    if (!packet) {
        AnswerRead(readWrite, client, invokeId, kPexErrNoMemory, 0, nullptr);
        return;
    }
    uint32_t delivered = length;
    const uint32_t r = ReadHandle(handle, &delivered, packet + kAnswerFixed, true);
    StoreU32(packet + 32, r);
    StoreU32(packet + 36, r ? 0 : delivered);
    SendAnswerPacket(readWrite, client, invokeId, packet);
}

// ---- writes -------------------------------------------------------------

uint32_t CPexWatchServerR0::PexWriteValue(uint32_t group, uint32_t offset, uint32_t length, const void* data) {
    if (group == kPexGroupInvalid) return kPexErrNoHandleInfo;
    if (group != kPexGroupHandleValue && group != kPexGroupConvertValue) return kPexErrBadGroup;
    if (length && !data) return kPexErrBadSize;
    return WriteHandle(offset, length, static_cast<const uint8_t*>(data), group == kPexGroupConvertValue,
                       false);
}

void CPexWatchServerR0::PexWriteByHandle(const NuxAddress* client, uint32_t invokeId, uint32_t handle,
                                         uint32_t length, const void* data, bool readWrite, bool convert) {
    const uint32_t r = length && !data ? kPexErrBadSize
                                       : WriteHandle(handle, length, static_cast<const uint8_t*>(data),
                                                     convert, true);
    ReplyWriteResult(readWrite, client, invokeId, r);
}

namespace {

uint32_t WriteBits(CPexWatchServerR0& s, uint8_t* at, uint32_t size, uint32_t pos, uint32_t L, const uint8_t* data) {
    if (size == 1 && L == 1) {
        s.BeginValueAccess();
        CopyBits(1, at, data, pos, 0);
        s.EndValueAccess();
        return 0;
    }
    if (L != BitBytes(size)) return kPexErrBadSize;
    s.BeginValueAccess();
    CopyBits(size, at, data, pos, 0);
    s.EndValueAccess();
    return 0;
}

}  // namespace

uint32_t CPexWatchServerR0::WriteHandle(uint32_t handle, uint32_t L, const uint8_t* data, bool convert,
                                        bool answering) {
    CPexWatchServerR0& s = *this;
    CPexWatchServerR0& a = *this;
    static const uint8_t kNone[8] = {};
    if (!data) data = kNone;  // only ever with length 0
    if (!s.IsSymbolTableLoaded()) return kPexErrSymbolNotFound;
    if ((handle >> 24) != s.SymbolVersion()) return kPexErrWrongVersion;
    PexSymbolData* b = s.SymbolData();
    if (!(handle & kPexDynamicHandleBit)) {
        PexSymbolIndexEntry* index = s.GetSymbolIndexByHandle(handle);
        if (!index) return kPexErrBadOffset;
        const uint8_t* sym = index->symbol;
        if (!sym) return kPexErrSymbolNotFound;
        if (sym::Flags(sym) & kSymReadOnly) return kPexErrReadOnly;
        uint32_t unused = L;
        auto* at = static_cast<uint8_t*>(a.StaticValueAddress(index, &unused));
        const uint32_t size = sym::Size(sym);
        if (sym::Flags(sym) & kSymBitAddressed) {
            if (!at) return kPexErrBadData;
            return WriteBits(s, at, size, sym::Offset(sym) & 7, L, data);
        }
        if (!at) return s.PexWriteValue(sym::Group(sym), sym::Offset(sym), L, data);
        if (L > size) return kPexErrBadSize;
        if (convert && index->dataType) {
            s.BeginValueAccess();
            const uint32_t r = CopyTypedValue(b, index->dataType, at, data, L);
            s.EndValueAccess();
            return PexErrorFromResult(static_cast<HRESULT>(r));
        }
        CopyValue(s, at, data, L);
        return 0;
    }
    PexDynSymbolArrayEntry* e = s.PexGetDynSymbolArrayEntry(handle, nullptr);
    if (!e || e->refCnt == 0) return kPexErrSymbolNotFound;
    if (!e->pSym) return kPexErrNotBound;
    const auto* index = static_cast<const PexSymbolIndexEntry*>(e->pSym);
    if (index->symbol && (sym::Flags(index->symbol) & kSymReadOnly)) return kPexErrReadOnly;
    void* address = e->pDeRef ? nullptr : e->valueAddress;
    uint32_t lengthVar = L, size = e->size;
    if (const uint32_t r = s.ResolveDynValueAddress(&e, &address, &lengthVar, &size, 0)) return r;
    auto* at = static_cast<uint8_t*>(address);
    const uint32_t flags = e->flags;
    auto noAddress = [&]() -> uint32_t {
        if (e->pidOffs) return kPexErrNoHandleInfo;
        return s.PexWriteValue(e->iGroup, e->iOffs, L, data);
    };
    if (!answering && !at && !(flags & kDynViaMethod)) return noAddress();
    if (flags & kDynViaMethod) {
        const auto* m = static_cast<const uint8_t*>(e->method);
        if (!(flags & kDynProperty)) {
            if (!answering || !m) return kPexErrAccessRefused;
            uint32_t out = 0;
            return a.CallValueMethod(e, at, m, L, data, &out, nullptr, true);
        }
        const uint8_t* setter = nullptr;
        Setter(e, &setter);
        if (!setter) return answering ? kPexErrNotSupported : kPexErrAccessRefused;
        uint8_t result = 0;
        uint32_t out = 1;
        const uint8_t* p = FirstParameter(setter);
        if (answering && method::Parameters(setter) == 1 && p && LoadU32(p + 4) > L &&
            LoadU16(p + 44) >= 7 && std::memcmp(p + kParamHeaderSize + LoadU16(p + 42) + 1, kStringPrefix, 7) == 0) {
            const uint32_t full = LoadU32(p + 4);
            auto* buf = static_cast<uint8_t*>(MemAlloc(full));
            if (!buf) return kPexErrNoMemory;
            std::memset(buf, 0, full);
            std::memcpy(buf, data, L);
            const uint32_t r = a.CallValueMethod(e, at, setter, full, buf, &out, &result, true);
            MemFree(buf);
            return r;
        }
        return a.CallValueMethod(e, at, setter, L, data, &out, &result, answering);
    }
    if (!at) return noAddress();
    const auto* type = static_cast<const uint8_t*>(e->pDType);
    const bool bits = answering ? (flags & kDynBitAddressed) != 0 : (type && (dt::Flags(type) & kDtBitSized));
    if (bits) return WriteBits(s, at, size, e->iOffs & 7, L, data);
    if (flags & kDynTypeHandle) {
        if (!type || !b) return kPexErrTargetMissing;
        // Read into a copy first: a refused image changes nothing.
        const uint32_t n = dt::Size(type);
        auto* copy = static_cast<uint8_t*>(MemAlloc(n));
        if (!copy) return kPexErrNoMemory;
        std::memcpy(copy, at, n);
        uint64_t used = 0;
        s.BeginValueAccess();
        uint32_t r = ReadFlatValueImage(b, type, data, L, copy, used);
        if (r == 0) std::memcpy(at, copy, n);
        s.EndValueAccess();
        MemFree(copy);
        return r;
    }
    if (L > size) return kPexErrBadSize;
    if (flags & kDynDerefCopy) {
        if (L != size) return kPexErrBadSize;
        if (!type || !b) return kPexErrTargetMissing;
        if (dt::Size(type) > size) return kPexErrBadData;
        s.BeginValueAccess();
        const bool ok = s.CopyTransferImage(type, const_cast<uint8_t*>(data), at, false, convert);
        s.EndValueAccess();
        return ok ? 0 : kPexErrBadData;
    }
    if (convert) {
        if (!type || !b) return kPexErrTargetMissing;
        s.BeginValueAccess();
        const uint32_t r = CopyTypedValue(b, type, at, data, L);
        s.EndValueAccess();
        return PexErrorFromResult(static_cast<HRESULT>(r));
    }
    CopyValue(s, at, data, L);
    return 0;
}

// ---- handle information ---------------------------------------------------

uint32_t CPexWatchServerR0::GetHandleInfo(uint32_t handle, uint8_t* guid, uint32_t* size, uint32_t* offset,
                                          uint32_t* group, PexSymbolData* block, bool followChain) {
    static constexpr uint8_t kZero[16] = {};
    if (handle == 0 || !guid) return kPexErrNotPending;
    if (!(handle & kPexDynamicHandleBit)) {
        const uint8_t* s = GetSymbolByHandle(handle, block);
        if (!s) return kPexErrSymbolNotFound;
        std::memcpy(guid, (sym::Flags(s) & kSymTypeGuid) && sym::Guid(s) ? sym::Guid(s) : kZero, 16);
        if (size) *size = sym::Size(s);
        if (offset) *offset = sym::Offset(s);
        if (group) *group = sym::Group(s);
        return 0;
    }
    PexDynSymbolArrayEntry* e = PexGetDynSymbolArrayEntry(handle, block);
    if (!e || e->refCnt == 0) return kPexErrSymbolNotFound;
    if (e->pidOffs) return kPexErrNoHandleInfo;
    auto typeGuid = [&](const PexDynSymbolArrayEntry* r) {
        const auto* t = static_cast<const uint8_t*>(r->pDType);
        if (t) std::memcpy(guid, (dt::Flags(t) & kDtTypeGuid) ? GetTypeGuid(t) : kZero, 16);
        return t;
    };
    typeGuid(e);
    if (size) *size = e->size;
    if (offset) *offset = e->iOffs;
    if (group) *group = e->iGroup;
    if (e->pDeRef) {
        if (offset) *offset = 0xFFFFFFFFu;
        for (const PexDynSymbolArrayEntry* r = e->pDeRef; r; r = r->pDeRef) {
            if (followChain && !r->pDeRef && r->iGroup == kPexGroupReferenceTarget) break;
            if (r->pDType) {
                typeGuid(r);
                if (size) *size = r->size;
            } else {
                std::memcpy(guid, kZero, 16);
                if (size) *size = 0;
            }
        }
    }
    return 0;
}
