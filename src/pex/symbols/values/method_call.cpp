// Method invocation: binding the images, the two call forms through the
// owner's invoker, and the output processing.
#include "pex/symbols/values/method_call.h"

#include <cstring>

#include "pex/server/pex_records.h"
#include "pex/symbols/symbol_layout.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/watch_server.h"
#include "runtime/services/memory.h"

namespace param {
uint32_t Size(const uint8_t* p) { return LoadU32(p + 4); }
uint32_t Align(const uint8_t* p) { return LoadU32(p + 8); }
uint32_t PexType(const uint8_t* p) { return LoadU32(p + 12); }
uint32_t Flags(const uint8_t* p) { return LoadU32(p + 16); }
const uint8_t* Guid(const uint8_t* p) { return p + 24; }
uint16_t LengthIs(const uint8_t* p) { return LoadU16(p + 40); }
const char* Name(const uint8_t* p) { return reinterpret_cast<const char*>(p + kParamHeaderSize); }
uint16_t TypeLength(const uint8_t* p) { return LoadU16(p + 44); }
const char* TypeName(const uint8_t* p) { return Name(p) + LoadU16(p + 42) + 1; }
}  // namespace param

namespace {

constexpr char kVariantName[] = "VARIANTTYPE";
constexpr char kRefVariantName[] = "REFERENCE TO VARIANTTYPE";

bool IsFloatingType(uint32_t pexType) { return pexType == 4 || pexType == 5; }

bool IsVariantName(const char* name, uint32_t length) {
    return (length == sizeof kVariantName - 1 && std::memcmp(name, kVariantName, length) == 0) ||
           (length == sizeof kRefVariantName - 1 && std::memcmp(name, kRefVariantName, length) == 0);
}

uint32_t AlignUp(uint32_t a, uint32_t k) {
    if (k == 0) return a;
    const uint32_t x = ((k - 1) % 8) + 1;
    return (a + x - 1) / x * x;
}

const uint8_t* ParamAt(const MethodCall& c, uint32_t i) {
    if (i >= c.params) return nullptr;
    return c.paramTable ? c.paramTable[i] : c.paramEntries[i];
}

// The value of an earlier length-is parameter: 1, 2, 4 or 8 bytes (8 reads
// the low 32 bits).
bool LengthIsValue(const MethodCall& c, uint32_t i, uint32_t& value) {
    const uint16_t j = param::LengthIs(ParamAt(c, i));
    if (j == 0 || j - 1u >= i) return false;
    const uint8_t* pj = ParamAt(c, j - 1u);
    const PexParamSlot& sj = c.slots[j - 1u];
    if (!pj || !sj.value) return false;
    switch (param::Size(pj)) {
        case 1: value = sj.value[0]; return true;
        case 2: value = LoadU16(sj.value); return true;
        case 4:
        case 8: value = LoadU32(sj.value); return true;
        default: return false;
    }
}

bool HasLengthIs(const MethodCall& c, uint32_t i) {
    const uint16_t j = param::LengthIs(ParamAt(c, i));
    return j != 0 && j - 1u < i;
}

}  // namespace

uint32_t MethodParameters(const uint8_t* m, const uint8_t** out, uint32_t max) {
    const uint8_t* p = m + kMethodHeaderSize + method::NameLength(m) + 1 + method::ReturnTypeLength(m) + 1 +
                       method::CommentLength(m) + 1;
    const uint32_t n = method::Parameters(m);
    for (uint32_t i = 0; i < n && i < max; ++i, p += LoadU32(p)) out[i] = p;
    return n;
}

MethodCall& InitMethodCall(MethodCall& c, CPexWatchServerR0* server, PexSymbolData* block, const uint8_t* m,
                           uint8_t* output, uint32_t outputSize) {
    std::memset(&c, 0, sizeof c);
    c.server = server;
    c.block = block;
    c.method = m;
    c.params = method::Parameters(m);
    if (c.params > kPexInlineSlots) {
        c.paramTable = static_cast<const uint8_t**>(MemAlloc(sizeof(uint8_t*) * c.params));
        if (!c.paramTable) {
            c.outOfMemory = true;
            c.params = 0;
            return c;
        }
        MethodParameters(m, c.paramTable, c.params);
    } else {
        MethodParameters(m, c.paramEntries, kPexInlineSlots);
    }
    for (uint32_t i = 0; i < c.params; ++i)
        if (param::Flags(ParamAt(c, i)) & kParamBounds) ++c.bound;
    const uint32_t slots = uint32_t(c.params) + c.bound;
    if (slots > kPexInlineSlots) {
        c.slots = static_cast<PexParamSlot*>(MemAlloc(sizeof(PexParamSlot) * slots));
        if (!c.slots) {
            c.outOfMemory = true;
            c.slots = c.inlineSlots;
            c.params = c.bound = 0;
            return c;
        }
        std::memset(c.slots, 0, sizeof(PexParamSlot) * slots);
        c.allocated = true;
    } else {
        c.slots = c.inlineSlots;
    }
    for (uint32_t i = 0; i < c.params; ++i) c.slots[i].input = (param::Flags(ParamAt(c, i)) & kParamInput) != 0;
    PexParamSlot& r = c.ret;
    r.output = output;
    r.size = outputSize ? outputSize : method::ReturnSize(m);
    r.declared = method::ReturnSize(m);
    r.align = LoadU32(m + 16);
    r.floating = IsFloatingType(LoadU32(m + 40));
    const char* rt = method::ReturnType(m);
    const uint32_t rtl = method::ReturnTypeLength(m);
    r.variant = IsVariantName(rt, rtl) && (rtl == sizeof kVariantName - 1 || (method::Flags(m) & kMethodReturnByGuid));
    if ((method::Flags(m) & kMethodReturnByGuid) && !r.variant && block) r.type = FindDataTypeByGuid(block, m + 24);
    return c;
}

void FreeMethodCall(MethodCall& c) {
    if (c.allocated) MemFree(c.slots);
    if (c.paramTable) MemFree(c.paramTable);
    c.allocated = false;
    c.slots = c.inlineSlots;
    c.paramTable = nullptr;
}

uint32_t BindMethodParameters(MethodCall& c, uint32_t inputLength, const uint8_t* input, uint32_t capacity,
                              uint8_t* output) {
    uint64_t pos = 0;                          // input position c
    uint64_t d = method::ReturnSize(c.method);  // output position
    uint32_t nextBound = c.params;
    for (uint32_t i = 0; i < c.params; ++i) {
        const uint8_t* p = ParamAt(c, i);
        if (!p) return kPexErrNotInTable;
        PexParamSlot& s = c.slots[i];
        const uint32_t flags = param::Flags(p);
        uint64_t f = param::Size(p);
        if (flags & kParamByRef) {
            s.byRef = 1;
            s.returnsRef = (flags & kParamReturnsRef) != 0;
            if (HasLengthIs(c, i)) {
                uint32_t v = 0;
                if (!LengthIsValue(c, i, v)) return kPexErrOutOfRange;
                f *= v;
            } else if (const uint32_t n = (flags >> 4) & 3) {
                if (!input || !output) return kPexErrOutOfRange;
                if (pos + uint64_t(n) * 8 > inputLength) return kPexErrBadSize;
                for (uint32_t k = 0; k < n; ++k) {
                    const int64_t lo = static_cast<int32_t>(LoadU32(input + pos + k * 8));
                    const int64_t hi = static_cast<int32_t>(LoadU32(input + pos + k * 8 + 4));
                    const int64_t extent = hi - lo + 1;
                    f = extent > 0 ? f * uint64_t(extent) : 0;
                    if (f > UINT32_MAX) return kPexErrBadSize;
                }
                PexParamSlot& b = c.slots[nextBound++];
                b.size = b.declared = n * 8;
                b.value = const_cast<uint8_t*>(input) + pos;
                if (flags & kParamOutput) {
                    if (d + n * 8 > capacity) return kPexErrBadSize;
                    b.output = output + d;
                    d += n * 8;
                }
                pos += n * 8;
            } else if (std::memcmp(param::Guid(p), kPexStringGuid, 16) == 0) {
                if (!input) return kPexErrOutOfRange;
                uint64_t k = pos;
                while (k < inputLength && input[k]) ++k;
                f = k - pos + 1;  // unterminated: runs past the input, refused below
            }
        }
        uint64_t h = f;
        if (flags & kParamTyped) {
            const uint32_t tl = param::TypeLength(p);
            if (IsVariantName(param::TypeName(p), tl)) {
                s.variant = 1;
                if (!(flags & kParamInput)) {
                    h = 32;
                } else {
                    if (!input) return kPexErrOutOfRange;
                    if (pos > inputLength) return kPexErrBadSize;
                    uint64_t flat = 0;
                    const uint32_t r = FlatVariantImageSize(c.block, input + pos, inputLength - pos, flat);
                    if (r) return r;
                    h = flat;
                }
            } else {
                const uint8_t* type = c.block ? FindDataTypeByGuid(c.block, param::Guid(p)) : nullptr;
                if (!type) return kPexErrBadData;
                if (flags & kParamInput) {
                    if (flags & kParamByRef) type = NamedType(c.block, type);
                    if (!input || !type) return kPexErrOutOfRange;
                    if (pos > inputLength) return kPexErrBadSize;
                    uint64_t flat = 0;
                    const uint32_t r = FlatValueImageSize(c.block, type, input + pos, inputLength - pos, flat);
                    if (r) return r;
                    h = flat;
                }
                s.type = type;
            }
        }
        if (flags & kParamInput) {
            if (pos + h > inputLength) return kPexErrBadSize;
            s.value = input ? const_cast<uint8_t*>(input) + pos : nullptr;
            pos += h;
        }
        if (flags & kParamOutput) {
            if (d + f > capacity) return kPexErrBadSize;
            if (output) {
                if (s.byRef && !s.value && !s.returnsRef) {
                    s.value = output + d;
                    std::memset(s.value, 0, static_cast<size_t>(h <= capacity - d ? h : capacity - d));
                } else {
                    s.output = output + d;
                }
            }
            d += f;
        }
        if (h > UINT32_MAX) return kPexErrBadSize;
        s.size = static_cast<uint32_t>(h);
        s.declared = static_cast<uint32_t>(f);
        s.align = param::Align(p);
        s.floating = !s.byRef && IsFloatingType(param::PexType(p));
    }
    c.consumed = static_cast<uint32_t>(pos);
    c.usedOutput = static_cast<uint32_t>(d);
    c.outputLimit = output && capacity != 0xFFFFFFFFu ? output + capacity : nullptr;
    return 0;
}

uint32_t BuildRegisterArguments(const MethodCall& c, void* instance, uint8_t* output, uint64_t* args,
                                uint8_t* floating, uint32_t capacity) {
    uint32_t n = 0;
    auto put = [&](uint64_t v, uint8_t fl) {
        if (n < capacity) {
            args[n] = v;
            floating[n] = fl;
        }
        ++n;
    };
    if (c.ret.size > 8) put(reinterpret_cast<uintptr_t>(output), 0);
    put(reinterpret_cast<uintptr_t>(instance), 0);
    for (uint32_t i = 0; i < c.params; ++i) {
        const PexParamSlot& s = c.slots[i];
        uint64_t v = 0;
        // By reference, and by value above 8 bytes: the value's address.
        if (s.value && (s.byRef || s.size > 8)) v = reinterpret_cast<uintptr_t>(s.value);
        else if (s.value) std::memcpy(&v, s.value, s.size);
        else if (s.byRef && s.output) v = reinterpret_cast<uintptr_t>(s.output);
        put(v, s.floating);
    }
    return n;
}

namespace {

uint32_t SlotExtent(const PexParamSlot& s) {
    if (s.byRef || s.variant) return s.byRef ? 8 : 32;
    return s.type ? dt::Size(s.type) : s.size;
}
uint32_t SlotAlign(const PexParamSlot& s) { return s.type ? dt::Size(s.type) : s.align; }

// Places every slot: parameters and bound slots with a value, the return,
// then the slots without a value. places[k] for slot k.
uint32_t Layout(const MethodCall& c, uint32_t* places, uint32_t capacity, PexFrameLayout& lay) {
    const uint32_t total = uint32_t(c.params) + c.bound;
    if (total > capacity) return kPexErrNoMemory;
    uint64_t a = 8;
    uint64_t data = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t k = 0; k < total; ++k) {
            const PexParamSlot& s = c.slots[k];
            if ((s.value != nullptr) != (pass == 0)) continue;
            a = (s.byRef || s.variant) ? (a + 7) / 8 * 8 : AlignUp(static_cast<uint32_t>(a), SlotAlign(s));
            places[k] = static_cast<uint32_t>(a);
            a += SlotExtent(s);
            if (s.variant && s.value && s.size > 32) data += s.size - 24;
            if (a > 0x7FFFFFFF) return kPexErrNoMemory;
        }
        if (pass == 0) {
            a = AlignUp(static_cast<uint32_t>(a), c.ret.align);
            lay.returnAt = static_cast<uint32_t>(a);
            a += c.ret.size;
        }
    }
    lay.size = static_cast<uint32_t>((a + 15) / 16 * 16);
    lay.dataArea = static_cast<uint32_t>((data + 15) / 16 * 16);
    return 0;
}

uint32_t CallWithRegisters(MethodInvoker* inv, const PexFunctionKey& key, void* instance, MethodCall& c,
                           uint8_t* output) {
    uint64_t inlineArgs[kPexInlineSlots + 2];
    uint8_t inlineFloating[kPexInlineSlots + 2];
    const uint32_t count = uint32_t(c.params) + 2;
    uint64_t* args = inlineArgs;
    uint8_t* floating = inlineFloating;
    void* heap = nullptr;
    if (count > kPexInlineSlots + 2) {
        heap = MemAlloc(count * 9);
        if (!heap) return kPexErrNoMemory;
        args = static_cast<uint64_t*>(heap);
        floating = reinterpret_cast<uint8_t*>(args + count);
    }
    const uint32_t n = BuildRegisterArguments(c, instance, output, args, floating, count);
    const uint32_t size = c.ret.size;
    PexReturnKind kind = PexReturnKind::kInteger;
    if (c.ret.floating) kind = size == 4 ? PexReturnKind::kReal32 : size == 8 ? PexReturnKind::kReal64 : PexReturnKind::kNone;
    if (size == 0 || size > 8) kind = PexReturnKind::kNone;
    uint64_t result = 0;
    const uint32_t r = inv->CallRegisters(key, args, floating, n, kind, &result);
    if (heap) MemFree(heap);
    if (r) return r;
    // The return value takes its declared width: in the output-size form the
    // slot spans the whole buffer, and the outputs behind it are the method's.
    const uint32_t width = c.ret.declared && c.ret.declared < size ? c.ret.declared : size;
    if (kind != PexReturnKind::kNone && output) std::memcpy(output, &result, width);
    return 0;
}

uint32_t CallWithStackFrame(MethodInvoker* inv, const PexFunctionKey& key, void* instance, MethodCall& c,
                            uint64_t context, uint8_t* output) {
    if (!key.object || !instance) return kPexErrOutOfRange;
    const uint32_t total = uint32_t(c.params) + c.bound;
    uint32_t inlinePlaces[kPexInlineSlots];
    uint32_t* places = inlinePlaces;
    void* placesHeap = nullptr;
    if (total > kPexInlineSlots) {
        placesHeap = MemAlloc(sizeof(uint32_t) * total);
        if (!placesHeap) return kPexErrNoMemory;
        places = static_cast<uint32_t*>(placesHeap);
    }
    PexFrameLayout lay{};
    uint32_t r = Layout(c, places, total > kPexInlineSlots ? total : kPexInlineSlots, lay);
    uint8_t* frame = nullptr;
    if (!r) {
        frame = static_cast<uint8_t*>(MemAlloc(uint64_t(lay.size) + lay.dataArea));
        if (!frame) r = kPexErrNoMemory;
    }
    if (r) {
        if (placesHeap) MemFree(placesHeap);
        return r;
    }
    std::memset(frame, 0, uint64_t(lay.size) + lay.dataArea);
    const uintptr_t self = reinterpret_cast<uintptr_t>(instance);
    std::memcpy(frame, &self, 8);
    uint8_t* data = frame + lay.size;
    for (uint32_t k = 0; k < total; ++k) {
        PexParamSlot& s = c.slots[k];
        if (!s.value) continue;
        uint8_t* at = frame + places[k];
        if (s.byRef) {
            const uintptr_t v = reinterpret_cast<uintptr_t>(s.value);
            std::memcpy(at, &v, 8);
        } else if (s.variant) {
            data += ExpandFlatVariant(c.block, s.value, s.size, at, data);
        } else {
            std::memcpy(at, s.value, s.type ? (s.size < dt::Size(s.type) ? s.size : dt::Size(s.type)) : s.size);
            if (s.type && c.server) c.server->PrepareValue(s.type, at, dt::Size(s.type));
        }
    }
    r = inv->CallFrame(key, frame, lay.size, context);
    if (!r) {
        if (c.ret.size && output) std::memcpy(output, frame + lay.returnAt, c.ret.size);
        for (uint32_t k = 0; k < total; ++k) {
            PexParamSlot& s = c.slots[k];
            if (s.value) continue;
            if (s.byRef) {
                if (s.returnsRef) {
                    uintptr_t v = 0;
                    std::memcpy(&v, frame + places[k], 8);
                    s.value = reinterpret_cast<uint8_t*>(v);
                }
                continue;
            }
            if (!s.output) continue;
            if (c.outputLimit && s.output + s.size > c.outputLimit) {
                r = kPexErrBadSize;
                break;
            }
            std::memcpy(s.output, frame + places[k], s.size);
        }
    }
    MemFree(frame);
    if (placesHeap) MemFree(placesHeap);
    return r;
}

}  // namespace

uint32_t LayoutStackFrame(const MethodCall& c, uint32_t* places, uint32_t capacity, PexFrameLayout& layout) {
    return Layout(c, places, capacity, layout);
}

uint32_t InvokeMethod(CPexWatchServerR0* server, PexSymbolData* block, const uint8_t* m, const PexFunctionKey& key,
                      void* instance, uint32_t inputLength, const uint8_t* input, uint32_t* outputLength,
                      uint8_t* output, uint64_t context, bool outputSizeMode) {
    if (!instance) return kPexErrAccessRefused;
    MethodInvoker* inv = server ? server->Invoker() : nullptr;
    if (!key.object || !inv) return kPexErrTargetMissing;
    const uint32_t capacity = outputLength ? *outputLength : 0;
    if (capacity < method::ReturnSize(m)) return kPexErrBadSize;
    MethodCall c;
    InitMethodCall(c, server, block, m, output, outputSizeMode ? capacity : 0);
    if (c.outOfMemory) {
        FreeMethodCall(c);
        return kPexErrNoMemory;
    }
    uint32_t r = BindMethodParameters(c, inputLength, input, capacity, output);
    if (!r && c.consumed != inputLength) r = kPexErrBadSize;
    if (!r) {
        r = (method::Flags(m) & kMethodFrameForm) ? CallWithStackFrame(inv, key, instance, c, context, output)
                                                  : CallWithRegisters(inv, key, instance, c, output);
    }
    if (!r) {
        // Output processing: outputs by reference of a variable size.
        uint64_t g = method::ReturnSize(m);
        int64_t shift = 0;
        uint64_t length = c.usedOutput;
        uint32_t bound = c.params;
        for (uint32_t i = 0; i < c.params && !r; ++i) {
            const uint8_t* p = ParamAt(c, i);
            const uint32_t flags = param::Flags(p);
            PexParamSlot& s = c.slots[i];
            if (!(flags & kParamOutput)) {
                if (flags & kParamBounds) ++bound;
                continue;
            }
            if (!(flags & kParamByRef)) {
                g += s.size;
                if (flags & kParamBounds) ++bound;
                continue;
            }
            uint64_t h = param::Size(p);
            if (HasLengthIs(c, i)) {
                uint32_t v = 0;
                if (!LengthIsValue(c, i, v)) {
                    r = kPexErrOutOfRange;
                    break;
                }
                h *= v;
            } else if (flags & kParamBounds) {
                const PexParamSlot& b = c.slots[bound++];
                h = s.declared;
                if (b.output && b.value) std::memmove(b.output + shift, b.value, b.size);
                g += b.size;
            } else if (s.variant || s.type) {
                h = s.size;
            }
            const uint64_t m2 = s.size;
            if (s.value && s.output && h) std::memmove(s.output + shift, s.value, static_cast<size_t>(h));
            if (m2 > h && output) {
                // The method produced less: the outputs behind move down.
                if (g + m2 < length) std::memmove(output + g + h, output + g + m2, static_cast<size_t>(length - g - m2));
                length -= m2 - h;
                shift -= static_cast<int64_t>(m2 - h);
            }
            if (h > s.declared) shift += static_cast<int64_t>(h - s.declared);
            g += h;
        }
        if (!r && outputLength) *outputLength = static_cast<uint32_t>(g);
    }
    FreeMethodCall(c);
    return r;
}
