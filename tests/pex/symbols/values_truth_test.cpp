// Values against independent truth: seeded random tables read and written
// by handle, by name and by group and offset against a byte- and bit-wise
// reference; register-form argument arrays and stack frames against a
// marshalling written here; flat images round-tripped and truncated.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/value_test_support.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/variant_record.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

PexSymbolData* LoadInto(ValueServer& server, const B& t) {
    std::vector<uint8_t> d = t.Download(0x4, 2000);
    PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
    if (b) server.Install(b);
    return b;
}

uint8_t RefBit(const std::vector<uint8_t>& m, uint64_t bit) { return (m[bit / 8] >> (bit % 8)) & 1; }

TEST(ValuesTruth, RandomTablesByHandleByNameAndByAddress) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        B t = B::Random(seed, 12);
        // Bit fields at random bit offsets, in a structure of their own.
        std::mt19937 rng(seed * 7919);
        const int byte = t.TypeByName("BYTE");
        std::vector<std::pair<std::string, int>> members;
        std::vector<uint32_t> flags;
        std::vector<std::pair<uint32_t, uint32_t>> bits;  // offs, size in bits
        uint32_t at = 0;
        for (int k = 0; k < 6; ++k) {
            const uint32_t n = 1 + rng() % 12;
            int alias = t.Alias("BITS" + std::to_string(seed) + "_" + std::to_string(k), byte);
            t.TypeAt(alias).size = n;
            members.emplace_back("f" + std::to_string(k), alias);
            flags.push_back(B::kBitSized);
            bits.emplace_back(at, n);
            at += n + rng() % 5;
        }
        const int bitType = t.Struct("ST_BITS" + std::to_string(seed), members, flags);
        for (size_t k = 0; k < bits.size(); ++k) t.TypeAt(bitType).members[k].offs = bits[k].first;
        t.TypeAt(bitType).size = (at + 7) / 8;
        t.AddSymbol("BITSYM", bitType, 0x4020, 4000);

        ValueServer server;
        std::vector<std::vector<B::Place>> places;
        uint64_t extent = 4000 + (at + 7) / 8;
        for (size_t s = 0; s + 1 < t.Symbols().size(); ++s) {
            places.push_back(t.Places(s));
            for (const B::Place& p : places.back()) extent = std::max<uint64_t>(extent, uint64_t(p.offset) + p.size);
        }
        server.AddArea(0x4020, extent);
        server.AddArea(0xF030, extent);
        ASSERT_NE(LoadInto(server, t), nullptr);
        std::map<uint32_t, std::vector<uint8_t>> ref;
        for (auto& [group, area] : server.areas) {
            for (size_t i = 0; i < area.size; ++i) server.Data(group)[i] = static_cast<uint8_t>(rng());
            ref[group].assign(server.Data(group), server.Data(group) + area.size);
        }
        auto same = [&]() {
            for (auto& [group, r] : ref)
                if (std::memcmp(server.Data(group), r.data(), r.size()) != 0) return false;
            return server.GuardsIntact();
        };
        size_t checked = 0;
        for (const auto& list : places)
            for (const B::Place& p : list) {
                if (p.size == 0) continue;
                SCOPED_TRACE(p.path);
                uint32_t error = 0;
                const uint32_t h = server.Search(p.path, &error);
                ASSERT_NE(h, 0u) << std::hex << error;
                uint32_t where[3] = {};
                ASSERT_EQ(server.GetHandleAddress(h, where), 0u);
                EXPECT_EQ(where[0], p.group);
                EXPECT_EQ(where[1], p.offset);
                EXPECT_EQ(where[2], p.size);
                const std::vector<uint8_t>& r = ref[p.group];
                SentAnswer a = server.Read(h, p.size + 3);
                ASSERT_EQ(a.result, 0u);
                EXPECT_EQ(a.data, std::vector<uint8_t>(r.begin() + p.offset, r.begin() + p.offset + p.size));
                std::vector<uint8_t> sync(p.size);
                uint32_t length = p.size;
                ASSERT_EQ(server.PexReadValue(0xF005, h, &length, sync.data()), 0u);
                EXPECT_EQ(sync, a.data);
                std::vector<uint8_t> value(p.size);
                for (uint8_t& v : value) v = static_cast<uint8_t>(rng());
                ASSERT_EQ(server.Write(h, value), 0u);
                std::memcpy(ref[p.group].data() + p.offset, value.data(), value.size());
                value.push_back(0);
                EXPECT_EQ(server.PexWriteValue(0xF005, h, static_cast<uint32_t>(value.size()), value.data()), 0x705u);
                ASSERT_TRUE(same());
                if (h & kPexDynamicHandleBit) server.ReleaseDynSymbolHandle(h, nullptr);
                ++checked;
            }
        EXPECT_GT(checked, 20u);
        // Bit fields by name: bit-wise against the reference.
        std::vector<uint8_t>& r = ref[0x4020];
        for (size_t k = 0; k < bits.size(); ++k) {
            SCOPED_TRACE(k);
            const uint32_t h = server.Search("BITSYM.f" + std::to_string(k));
            ASSERT_NE(h, 0u);
            const uint64_t base = 4000ull * 8 + bits[k].first;
            const uint32_t n = bits[k].second;
            SentAnswer a = server.Read(h, 4);
            ASSERT_EQ(a.result, 0u);
            ASSERT_EQ(a.data.size(), (n + 7) / 8);
            for (uint32_t i = 0; i < a.data.size() * 8; ++i)
                EXPECT_EQ((a.data[i / 8] >> (i % 8)) & 1, i < n ? RefBit(r, base + i) : 0) << i;
            std::vector<uint8_t> value((n + 7) / 8);
            for (uint8_t& v : value) v = static_cast<uint8_t>(rng());
            ASSERT_EQ(server.Write(h, value), 0u);
            for (uint32_t i = 0; i < n; ++i) {
                const uint64_t bit = base + i;
                r[bit / 8] = static_cast<uint8_t>((r[bit / 8] & ~(1u << (bit % 8))) |
                                                  (((value[i / 8] >> (i % 8)) & 1) << (bit % 8)));
            }
            ASSERT_TRUE(same());
            server.ReleaseDynSymbolHandle(h, nullptr);
        }
    }
}

// One parameter of a signature.
struct P {
    uint32_t size;
    uint32_t flags;
    uint32_t pexType;
    uint32_t align;
};

struct Sig {
    uint32_t returnSize;
    uint32_t returnType;
    std::vector<P> params;
};

class Marshalling : public ::testing::Test {
protected:
    ValueServer server;
    B t;
    uint8_t object[64] = {};

    const uint8_t* MethodOf(const Sig& s, bool frame) {
        B::Method m{"M", frame ? 0x1u : 0u, s.returnSize, {}};
        m.returnPexType = s.returnType;
        m.returnAlign = s.returnSize > 8 ? 8 : s.returnSize;
        for (size_t i = 0; i < s.params.size(); ++i) {
            B::Parameter p{"p" + std::to_string(i), s.params[i].size, s.params[i].flags};
            p.pexType = s.params[i].pexType;
            p.align = s.params[i].align;
            m.parameters.push_back(p);
        }
        t = B();
        int fb = t.Struct("FB", {{"x", t.TypeByName("DINT")}});
        t.TypeAt(fb).methods = {m};
        PexSymbolData* b = LoadInto(server, t);
        EXPECT_NE(b, nullptr);
        const uint8_t* type = FindDataType(b, "FB", 2);
        return FindMethod(b, type, "M", 1);
    }
};

TEST_F(Marshalling, RegisterArgumentsEqualAnIndependentMarshalling) {
    const std::vector<Sig> table = {
        {0, 0, {}},
        {4, 3, {{1, 0x1, 16, 1}}},
        {8, 5, {{8, 0x1, 5, 8}, {4, 0x1, 4, 4}}},
        {4, 4, {{2, 0x1, 2, 2}, {4, 0x1 | 0x4, 3, 4}, {8, 0x2 | 0x4, 20, 8}}},
        {16, 0, {{4, 0x1, 3, 4}, {2, 0x1, 2, 2}}},  // output above 8: buffer, instance, parameters
        {2, 2, {{1, 0x1, 16, 1}, {2, 0x1, 2, 2}, {4, 0x1, 3, 4}, {8, 0x1, 20, 8}, {4, 0x1, 4, 4},
                {8, 0x1, 5, 8}, {4, 0x2, 3, 4}, {2, 0x1 | 0x4, 2, 2}, {1, 0x1, 16, 1}}},  // nine
        {24, 0, {{8, 0x1, 5, 8}, {8, 0x1, 20, 8}, {4, 0x1, 4, 4}, {4, 0x1, 3, 4}, {2, 0x1, 2, 2},
                 {1, 0x1, 16, 1}, {8, 0x2 | 0x4, 20, 8}, {4, 0x1, 3, 4}, {8, 0x1, 5, 8}}},
    };
    std::mt19937 rng(5);
    for (size_t k = 0; k < table.size(); ++k) {
        SCOPED_TRACE(k);
        const Sig& s = table[k];
        const uint8_t* m = MethodOf(s, false);
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> input;
        uint32_t outNeed = s.returnSize;
        for (const P& p : s.params) {
            if (p.flags & 0x1)
                for (uint32_t i = 0; i < p.size; ++i) input.push_back(static_cast<uint8_t>(rng()));
            if (p.flags & 0x2) outNeed += p.size;
        }
        std::vector<uint8_t> output(outNeed + 4, 0xCC);
        // The marshalling, written from the rules.
        std::vector<uint64_t> args;
        std::vector<uint8_t> kinds;
        if (s.returnSize > 8) {
            args.push_back(reinterpret_cast<uintptr_t>(output.data()));
            kinds.push_back(0);
        }
        args.push_back(reinterpret_cast<uintptr_t>(object));
        kinds.push_back(0);
        size_t c = 0, d = s.returnSize;
        for (const P& p : s.params) {
            uint64_t v = 0;
            const bool byRef = p.flags & 0x4;
            if (p.flags & 0x1) {
                if (byRef) v = reinterpret_cast<uintptr_t>(input.data() + c);
                else std::memcpy(&v, input.data() + c, p.size);
                c += p.size;
            } else if (byRef) {
                v = reinterpret_cast<uintptr_t>(output.data() + d);
            }
            if (p.flags & 0x2) d += p.size;
            args.push_back(v);
            kinds.push_back(!byRef && (p.pexType == 4 || p.pexType == 5));
        }
        server.invoker.objects[object] = 8;
        server.invoker.calls.clear();
        const uint64_t result = 0x1122334455667788ull;
        server.invoker.onRegisters = [&](RecordedCall&) { return result; };
        uint32_t outLength = static_cast<uint32_t>(output.size());
        ASSERT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object,
                               static_cast<uint32_t>(input.size()), input.data(), &outLength, output.data(), 0, false),
                  0u);
        ASSERT_EQ(server.invoker.calls.size(), 1u);
        EXPECT_EQ(server.invoker.calls[0].args, args);
        EXPECT_EQ(server.invoker.calls[0].floating, kinds);
        EXPECT_EQ(outLength, outNeed);
        if (s.returnSize >= 1 && s.returnSize <= 8) {
            EXPECT_EQ(std::memcmp(output.data(), &result, s.returnSize), 0);
        }
    }
}

TEST_F(Marshalling, StackFramesEqualALayoutComputedFromTheRules) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Sig s{0, 0, {}};
        const uint32_t sizes[] = {1, 2, 4, 8, 3, 12};
        s.returnSize = (rng() % 3) ? sizes[rng() % 4] : 0;
        const uint32_t n = 1 + rng() % 10;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t size = sizes[rng() % 6];
            const uint32_t roll = rng() % 4;
            const uint32_t flags = roll == 0 ? 0x2 : roll == 1 ? (0x1 | 0x4) : 0x1;
            s.params.push_back(P{size, flags, 0, roll == 3 ? 0 : size});
        }
        const uint8_t* m = MethodOf(s, true);
        ASSERT_NE(m, nullptr);
        std::vector<uint8_t> input;
        uint32_t outNeed = s.returnSize;
        for (const P& p : s.params) {
            if (p.flags & 0x1)
                for (uint32_t i = 0; i < p.size; ++i) input.push_back(static_cast<uint8_t>(rng()));
            if (p.flags & 0x2) outNeed += p.size;
        }
        std::vector<uint8_t> output(outNeed, 0);
        // The layout: inputs (by reference as pointers) in order, the
        // return, then the outputs that have no value.
        auto alignUp = [](uint64_t a, uint32_t k) {
            if (k == 0) return a;
            const uint32_t x = ((k - 1) % 8) + 1;
            return (a + x - 1) / x * x;
        };
        uint64_t a = 8;
        std::vector<uint64_t> place(n);
        for (uint32_t i = 0; i < n; ++i) {
            const P& p = s.params[i];
            if (!(p.flags & 0x1)) continue;
            if (p.flags & 0x4) {
                a = (a + 7) / 8 * 8;
                place[i] = a;
                a += 8;
            } else {
                a = alignUp(a, p.align);
                place[i] = a;
                a += p.size;
            }
        }
        a = alignUp(a, s.returnSize > 8 ? 8 : s.returnSize);
        const uint64_t returnAt = a;
        a += s.returnSize;
        for (uint32_t i = 0; i < n; ++i) {
            const P& p = s.params[i];
            if (p.flags & 0x1) continue;
            a = alignUp(a, p.align);
            place[i] = a;
            a += p.size;
        }
        const uint64_t frameSize = (a + 15) / 16 * 16;
        server.invoker.objects[object] = 8;
        server.invoker.calls.clear();
        std::vector<uint8_t> written;
        server.invoker.onFrame = [&](uint8_t* frame, uint32_t size) {
            for (uint32_t i = 0; i < size; ++i) frame[i] = frame[i] ^ 0;
            for (uint32_t i = 0; i < n; ++i)
                if (!(s.params[i].flags & 0x1))
                    for (uint32_t k = 0; k < s.params[i].size; ++k) frame[place[i] + k] = static_cast<uint8_t>(0x40 + i + k);
            for (uint32_t k = 0; k < s.returnSize; ++k) frame[returnAt + k] = static_cast<uint8_t>(0x90 + k);
        };
        uint32_t outLength = outNeed;
        ASSERT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object,
                               static_cast<uint32_t>(input.size()), input.data(), &outLength, output.data(), 77, false),
                  0u);
        ASSERT_EQ(server.invoker.calls.size(), 1u);
        const std::vector<uint8_t>& frame = server.invoker.calls[0].frame;
        ASSERT_EQ(frame.size(), frameSize);
        EXPECT_EQ(server.invoker.calls[0].context, 77u);
        uintptr_t self = 0;
        std::memcpy(&self, frame.data(), 8);
        EXPECT_EQ(self, reinterpret_cast<uintptr_t>(object));
        size_t c = 0, d = s.returnSize;
        for (uint32_t i = 0; i < n; ++i) {
            const P& p = s.params[i];
            if (p.flags & 0x1) {
                if (p.flags & 0x4) {
                    uintptr_t v = 0;
                    std::memcpy(&v, frame.data() + place[i], 8);
                    EXPECT_EQ(v, reinterpret_cast<uintptr_t>(input.data() + c)) << i;
                } else {
                    EXPECT_EQ(std::memcmp(frame.data() + place[i], input.data() + c, p.size), 0) << i;
                }
                c += p.size;
            }
            if (p.flags & 0x2) {
                for (uint32_t k = 0; k < p.size; ++k) EXPECT_EQ(output[d + k], 0x40 + i + k) << i;
                d += p.size;
            }
        }
        for (uint32_t k = 0; k < s.returnSize; ++k) EXPECT_EQ(output[k], 0x90 + k);
        EXPECT_EQ(outLength, outNeed);
    }
}

TEST_F(Marshalling, ImagesOfTheWrongSizeAreRefusedBeforeTheCall) {
    const uint8_t* m = MethodOf(Sig{4, 3, {{2, 0x1, 2, 2}, {4, 0x2, 3, 4}}}, false);
    ASSERT_NE(m, nullptr);
    server.invoker.objects[object] = 8;
    uint8_t input[3] = {1, 2, 3};
    uint8_t output[8];
    uint32_t length = 8;
    EXPECT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object, 3, input, &length,
                           output, 0, false),
              0x705u);
    length = 7;  // the output parameter does not fit
    EXPECT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object, 2, input, &length,
                           output, 0, false),
              0x705u);
    length = 3;
    EXPECT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object, 2, input, &length,
                           output, 0, false),
              0x705u);
    EXPECT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, nullptr, 2, input, &length,
                           output, 0, false),
              0x704u);
    EXPECT_TRUE(server.invoker.calls.empty());
    length = 8;
    EXPECT_EQ(InvokeMethod(&server, server.SymbolData(), m, PexFunctionKey{object, 3}, object, 2, input, &length,
                           output, 0, false),
              0u);
    EXPECT_EQ(length, 8u);
}

// Flat images: values with variants round-trip; every truncation is refused.
TEST(ValuesFlat, ImagesRoundTripAndTruncationsAreRefused) {
    B t;
    const int var = t.VariantType();
    const int dint = t.TypeByName("DINT");
    const int intT = t.TypeByName("INT");
    const int inner = t.Struct("ST_IN", {{"n", intT}, {"v", var}}, {0, B::kVariant});
    const int outer = t.Struct("ST_OUT", {{"a", dint}, {"v", var}, {"b", intT}, {"w", var}},
                               {0, B::kVariant, 0, B::kVariant});
    const int arr = t.Array(dint, {{0, 4}});
    t.AddSymbol("X", outer, 0x4020, 0);
    ValueServer server;
    server.AddArea(0x4020, 256);
    PexSymbolData* b = LoadInto(server, t);
    ASSERT_NE(b, nullptr);
    const uint8_t* T = FindDataType(b, "ST_OUT", 6);
    const uint8_t* inType = FindDataType(b, "ST_IN", 5);
    const uint8_t* arrType = FindDataType(b, t.Types()[arr].name.c_str(), static_cast<uint32_t>(t.Types()[arr].name.size()));
    ASSERT_TRUE(T && inType && arrType);
    const uint8_t* inGuid = GetTypeGuid(inType);
    const uint8_t* arrGuid = GetTypeGuid(arrType);
    const uint8_t stringGuid[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    const uint8_t intGuid[16] = {0x95, 0x19, 0x07, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6};

    struct Case {
        const char* name;
        std::function<void(uint8_t*)> fill;
    };
    const uint32_t vAt = t.TypeAt(outer).members[1].offs, wAt = t.TypeAt(outer).members[3].offs;
    const uint32_t innerAt = t.TypeAt(inner).members[1].offs, innerSize = dt::Size(inType);
    auto nestedInner = [&](PexVariantRecord& v, const uint8_t* payloadGuid, uint32_t n, const void* data) {
        std::vector<uint8_t> element(innerSize, 0);
        StoreU16(element.data(), 0x7777);
        PexVariantRecord nested{};
        InitVariantRecord(nested, payloadGuid, n, data, 0, false);
        std::memcpy(element.data() + innerAt, &nested, 32);
        InitVariantRecord(v, inGuid, innerSize, element.data(), 0, false);
    };
    const char text[] = "a string of twenty!";
    const int32_t numbers[4] = {1, -2, 3, -4};
    const std::vector<Case> cases = {
        {"inline", [&](uint8_t* v) {
             PexVariantRecord r{};
             const int16_t x = 42;
             InitVariantRecord(r, intGuid, 2, &x, 0, false);
             std::memcpy(v + vAt, &r, 32);
         }},
        {"string and array", [&](uint8_t* v) {
             PexVariantRecord r{}, w{};
             InitVariantRecord(r, stringGuid, sizeof text, text, 0, false);
             InitVariantRecord(w, arrGuid, 16, numbers, 0, false);
             std::memcpy(v + vAt, &r, 32);
             std::memcpy(v + wAt, &w, 32);
         }},
        {"nested", [&](uint8_t* v) {
             PexVariantRecord r{}, w{};
             nestedInner(r, stringGuid, sizeof text, text);
             nestedInner(w, intGuid, 2, numbers);
             std::memcpy(v + vAt, &r, 32);
             std::memcpy(v + wAt, &w, 32);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> value(dt::Size(T), 0);
        StoreU32(value.data(), 0xA1B2C3D4);
        c.fill(value.data());
        uint64_t flat = 0;
        ASSERT_EQ(FlatValueSize(b, T, value.data(), flat), 0u);
        std::vector<uint8_t> image(flat);
        uint64_t written = 0;
        ASSERT_EQ(WriteFlatValueImage(b, T, value.data(), image.data(), image.size(), written), 0u);
        EXPECT_EQ(written, flat);
        // Too small a buffer: refused.
        EXPECT_EQ(WriteFlatValueImage(b, T, value.data(), image.data(), flat - 1, written), 0x705u);
        // Back into memory and out again: the same image.
        std::vector<uint8_t> back(dt::Size(T), 0);
        uint64_t used = 0;
        ASSERT_EQ(ReadFlatValueImage(b, T, image.data(), image.size(), back.data(), used), 0u);
        EXPECT_EQ(used, flat);
        std::vector<uint8_t> again(flat);
        ASSERT_EQ(WriteFlatValueImage(b, T, back.data(), again.data(), again.size(), written), 0u);
        EXPECT_EQ(again, image);
        // Every truncation, in a buffer of exactly its length.
        for (uint64_t k = 0; k < flat; ++k) {
            std::vector<uint8_t> part(image.begin(), image.begin() + static_cast<ptrdiff_t>(k));
            std::vector<uint8_t> target(dt::Size(T), 0);
            EXPECT_EQ(ReadFlatValueImage(b, T, part.data(), part.size(), target.data(), used), 0x705u) << k;
        }
        for (uint32_t off : {vAt, wAt}) {
            PexVariantRecord r1, r2;
            std::memcpy(&r1, value.data() + off, 32);
            std::memcpy(&r2, back.data() + off, 32);
            ReleaseVariantDeep(b, r1);
            ReleaseVariantDeep(b, r2);
        }
    }
    // A variant record alone: capacity 31 is refused without writing.
    PexVariantRecord r{};
    InitVariantRecord(r, stringGuid, sizeof text, text, 0, false);
    uint8_t small[31];
    std::memset(small, 0x33, sizeof small);
    uint32_t length = sizeof small;
    EXPECT_EQ(server.WriteFlatVariant(&r, &length, small), 0x705u);
    EXPECT_EQ(small[0], 0x33);
    length = 0;
    EXPECT_EQ(server.WriteFlatVariant(&r, &length, nullptr), 0u);
    EXPECT_EQ(length, 24u + sizeof text);
    std::vector<uint8_t> img(length);
    EXPECT_EQ(server.WriteFlatVariant(&r, &length, img.data()), 0u);
    EXPECT_EQ(length, img.size());
    PexVariantRecord copy{};
    EXPECT_EQ(server.ReadFlatVariant(img.data(), static_cast<uint32_t>(img.size()), &copy), 0u);
    EXPECT_STREQ(GetVariantString(copy), text);
    server.ReleaseVariant(&copy);
    ClearVariantRecord(r);
}

}  // namespace
