// Value addresses of dynamic entries (dereference chains, any-size array
// selections, values reached through methods), interface references and
// method calls by entry. A pointer read from symbol memory is followed only
// when the address check accepts what it points to.
#include "pex/symbols/values/value_address.h"

#include <cstring>

#include "pex/symbols/dyn_tree.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/watch_server.h"

void CopyBits(uint32_t n, void* destination, const void* source, uint32_t to, uint32_t from) {
    auto* d = static_cast<uint8_t*>(destination);
    const auto* s = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t sb = from + i, db = to + i;
        const uint8_t bit = static_cast<uint8_t>((s[sb >> 3] >> (sb & 7)) & 1);
        d[db >> 3] = static_cast<uint8_t>((d[db >> 3] & ~(1u << (db & 7))) | (bit << (db & 7)));
    }
}

namespace {

constexpr char kGetInterfaceReference[] = "__GetInterfaceReference";

// The pointer stored at `a`, when the address check accepts the 8 bytes
// there (unless they are known) and the `size` bytes it points to.
void* FollowPointer(CPexWatchServerR0& s, void* a, bool known, uint32_t size) {
    if (!a || (!known && !s.IsValueRangeValid(a, 8))) return nullptr;
    void* p = nullptr;
    std::memcpy(&p, a, sizeof p);
    if (!p || !s.IsValueRangeValid(p, size ? size : 1)) return nullptr;
    return p;
}

}  // namespace

void* CPexWatchServerR0::GetInterfaceReference(const PexDynSymbolArrayEntry* e, void* instance, void** reference) {
    const auto* owner = static_cast<const uint8_t*>(e->ownerType);
    if (!owner) return instance;
    if (!instance) return nullptr;
    MethodInvoker* inv = invoker_;
    if (dt::InterfaceKey(owner)) {
        const uint8_t* m = FindMethod(pSymData, owner, kGetInterfaceReference, sizeof kGetInterfaceReference - 1);
        int64_t offset = 0;
        if (!m || !inv || !inv->HasFunction(instance, method::Index(m), &offset)) return nullptr;
        void* self = instance;
        if ((e->flags & kDynInterfaceAdjusted) && (method::Flags(m) & kMethodFrameForm))
            self = static_cast<uint8_t*>(instance) - offset;
        uint8_t block[12] = {};
        StoreU32(block, dt::InterfaceKey(owner));
        uint8_t result = 0;
        uint32_t resultLength = 1;
        const PexFunctionKey key{instance, method::Index(m)};
        if (InvokeMethod(this, pSymData, m, key, self, sizeof block, block, &resultLength, &result, GetCallContext(),
                         false) != 0 ||
            !result)
            return nullptr;
        void* p = nullptr;
        std::memcpy(&p, block + 4, sizeof p);
        return p;
    }
    if (e->flags & kDynProperty) return nullptr;
    ReleaseInterfaceReference(reference);
    if (!inv) return nullptr;
    void* object = inv->ObjectOf(reinterpret_cast<uintptr_t>(instance), GetTypeGuid(owner));
    if (reference) *reference = object;
    return object;
}

void CPexWatchServerR0::ReleaseInterfaceReference(void** reference) {
    if (reference && *reference) {
        if (invoker_) invoker_->ReleaseObject(*reference);
        *reference = nullptr;
    }
}

uint32_t CPexWatchServerR0::CallMethodByEntry(const uint8_t* m, void* instance, uint32_t inputLength,
                                              const uint8_t* input, uint32_t* outputLength, uint8_t* output,
                                              uint64_t context, bool adjust, bool outputSizeMode) {
    if (!instance) return kPexErrAccessRefused;
    int64_t offset = 0;
    if (!invoker_ || !invoker_->HasFunction(instance, method::Index(m), &offset)) return kPexErrTargetMissing;
    void* self = instance;
    if (adjust && (method::Flags(m) & kMethodFrameForm)) self = static_cast<uint8_t*>(instance) - offset;
    return InvokeMethod(this, pSymData, m, PexFunctionKey{instance, method::Index(m)}, self, inputLength, input,
                        outputLength, output, context, outputSizeMode);
}

uint32_t CPexWatchServerR0::ResolveDynValueAddress(PexDynSymbolArrayEntry** entry, void** address, uint32_t* length,
                                                   uint32_t* size, uint8_t flags) {
    PexDynSymbolArrayEntry* e = *entry;
    if (e->pDeRef) {
        uint32_t n = e->size;
        uint8_t f = flags;
        void* a = DirectAddress(e->iGroup, e->iOffs, &n, &f);
        *address = a;
        if (!a) return 0;
        bool known = n >= 8;  // the direct address covers the first pointer
        bool viaMethod = false;
        uint64_t valueSize = e->size;
        PexDynSymbolArrayEntry* cur = e;
        while (PexDynSymbolArrayEntry* s = cur->pDeRef) {
            if ((s->flags & kDynVariantData) && s->pDType) {
                const uint8_t* at = static_cast<uint8_t*>(a) - 24;
                if (!IsValueRangeValid(at, 16) ||
                    std::memcmp(at, GetTypeGuid(static_cast<const uint8_t*>(s->pDType)), 16) != 0) {
                    *address = nullptr;
                    return kPexErrAccessRefused;
                }
            }
            if (cur->size != 8) {
                *address = nullptr;
                return kPexErrBadSize;
            }
            const uint32_t target = s->size;
            if (cur->flags & kDynViaMethod) {
                BeginValueAccess();
                void* object = a;
                if ((cur->flags & kDynFollowPointer) && cur->iGroup != kPexGroupObject)
                    object = FollowPointer(*this, a, known, 1);
                void* reference = nullptr;
                object = GetInterfaceReference(cur, object, &reference);
                const auto* m = static_cast<const uint8_t*>(cur->method);
                uint8_t result[8] = {};
                uint32_t resultLength = 8;
                a = nullptr;
                if (m) {
                    const bool outside = (method::Flags(m) & kMethodOutsideAccess) != 0;
                    if (outside) EndValueAccess();
                    const uint32_t r = CallMethodByEntry(m, object, 0, nullptr, &resultLength, result, GetCallContext(),
                                                         (cur->flags & kDynInterfaceAdjusted) != 0, false);
                    if (!outside) EndValueAccess();
                    if (r == 0) {
                        std::memcpy(&a, result, sizeof a);
                        if (a && !IsValueRangeValid(a, target ? target : 1)) a = nullptr;
                    }
                } else {
                    EndValueAccess();
                }
                ReleaseInterfaceReference(&reference);
                viaMethod = true;
            } else if (!viaMethod) {
                a = FollowPointer(*this, a, known, (cur->flags & kDynFollowPointer) && !(cur->flags & kDynProperty) ? 8 : target);
            } else {
                viaMethod = false;
            }
            if (!a) {
                *address = nullptr;
                return kPexErrAccessRefused;
            }
            if ((cur->flags & kDynFollowPointer) && !(cur->flags & kDynProperty)) {
                a = FollowPointer(*this, a, true, target);
                if (!a) {
                    *address = nullptr;
                    return kPexErrAccessRefused;
                }
            }
            known = false;
            cur = s;
            *entry = s;
            valueSize = s->size;
            uint64_t offset = 0;
            if (s->held && s->size && (s->flags & kDynAnySizeCount)) {
                PexDynSymbolArrayEntry* held = s->held;
                void* ha = held->valueAddress;
                uint32_t hl = held->size, hs = 0;
                if (const uint32_t r = ResolveDynValueAddress(&held, &ha, &hl, &hs, flags)) {
                    *address = nullptr;
                    return r;
                }
                if (!ha) {
                    *address = nullptr;
                    return kPexErrAccessRefused;
                }
                const uint32_t d = (s->flags & kDynAnySizeCount) >> 9;
                const uint32_t width = held->size / d;
                uint32_t sel[3], elementSize;
                std::memcpy(sel, s->selection, 12);
                std::memcpy(&elementSize, s->selection + 12, 4);
                uint64_t stride = elementSize;
                for (uint32_t k = d; k-- > 0;) {
                    uint64_t len = 0;
                    const uint8_t* lp = static_cast<const uint8_t*>(ha) + k * width;
                    switch (width) {
                        case 1: len = lp[0]; break;
                        case 2: len = LoadU16(lp); break;
                        case 4: len = LoadU32(lp); break;
                        case 8: std::memcpy(&len, lp, 8); break;
                        default: *address = nullptr; return kPexErrBadSize;
                    }
                    if (sel[k] == 0xFFFFFFFFu) {
                        valueSize *= len;
                    } else {
                        if (sel[k] >= len) {
                            *address = nullptr;
                            return kPexErrInvalidIndex;
                        }
                        offset += sel[k] * stride;
                    }
                    stride *= len;
                    if (valueSize > UINT32_MAX || offset > UINT32_MAX || stride > (uint64_t(1) << 40)) {
                        *address = nullptr;
                        return kPexErrInvalidIndex;
                    }
                }
            }
            const bool bits = s->iGroup == kPexGroupBitPointer || s->iGroup == kPexGroupBitReference;
            const uint64_t add = bits ? s->iOffs / 8 + offset / 8 : uint64_t(s->iOffs) + offset;
            a = static_cast<uint8_t*>(a) + add;
            // What the chain leads to must lie in accepted memory as a whole.
            if (!IsValueRangeValid(a, valueSize ? static_cast<uint32_t>(bits ? (valueSize + 7) / 8 : valueSize) : 1)) {
                *address = nullptr;
                return kPexErrAccessRefused;
            }
        }
        *address = a;
        if (size) *size = static_cast<uint32_t>(valueSize);
        return a ? 0 : kPexErrAccessRefused;
    }
    if (*address) {
        if (size) *size = e->size;
        return 0;
    }
    if (e->flags & kDynViaMethod) {
        uint32_t n = 8;
        uint8_t f = 0;
        void* a = DirectAddress(e->iGroup, e->iOffs, &n, &f);
        const auto* sym = e->pSym ? static_cast<PexSymbolIndexEntry*>(e->pSym)->symbol : nullptr;
        if (!a && e->iGroup >= 0x100000 && sym && (sym::Flags(sym) & 0x8) && (sym::Flags(sym) & 0x40) && invoker_) {
            static constexpr uint8_t kZero[16] = {};
            const uint8_t* guid = sym::Guid(sym) ? sym::Guid(sym) : kZero;
            void* object = invoker_->ObjectOf(e->iGroup, guid);
            a = object;
            if (object) invoker_->ReleaseObject(object);
        }
        *address = a;
        if (size) *size = e->size;
        return 0;
    }
    // The whole value is asked for, so that a cached address covers it.
    const uint64_t whole = uint64_t((e->flags & kDynBitAddressed) ? (e->size + (e->iOffs & 7) + 7) / 8 : e->size) +
                           e->pidOffs;
    if (whole > UINT32_MAX) return kPexErrBadSize;
    uint32_t n = static_cast<uint32_t>(whole);
    uint8_t f = 0;
    uint8_t* a = static_cast<uint8_t*>(DirectAddress(e->iGroup, e->iOffs, &n, &f));
    if (a && n < whole) a = nullptr;
    if (!(f & 0x2) && a) e->valueAddress = a + e->pidOffs;
    if (length && (!a || *length > e->size)) *length = a ? e->size : 0;
    *address = a ? a + e->pidOffs : nullptr;
    if (size) *size = e->size;
    return 0;
}
