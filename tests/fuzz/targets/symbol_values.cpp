// A sequence of value accesses on one fixed table whose memory lies in a
// guarded block: reads and writes by handle (answering and synchronous,
// converting), with handles from names or raw words, any lengths and data;
// method calls with any input image; "$" images; flat images of a value with
// variants read from any bytes. Every answer is at most its read length,
// the guards never change, no pointer leaves the block, and nothing is
// left allocated.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "guarded_symbol_server.h"
#include "ortelia/ortelia.h"
#include "pex/symbols/symbol_lookup.h"
#include "pex/symbols/values/copy_list.h"
#include "pex/symbols/values/method_call.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/watch_server.h"
#include "symbol_table_builder.h"

namespace {
namespace symbol_values_fuzz {

constexpr size_t kArea = GuardedSymbolServer::kArea;

// Answers method calls without running any program code: one object has functions, at indices 0 to
// 15, and results are fixed or made from the frame, so the same input behaves the same way each
// time.
class FuzzInvoker final : public MethodInvoker {
public:
    const void* object = nullptr;
    bool HasFunction(const void* o, uint32_t index, int64_t* offset) override {
        *offset = 0;
        return o == object && index < 16;
    }
    uint32_t CallRegisters(const PexFunctionKey&, const uint64_t*, const uint8_t*, uint32_t, PexReturnKind,
                           uint64_t* result) override {
        *result = 0x0102030405060708ull;
        return 0;
    }
    uint32_t CallFrame(const PexFunctionKey&, uint8_t* frame, uint32_t size, uint64_t) override {
        // The first eight bytes stay as they are and all the rest up to size is changed, so a
        // frame shorter than its stated size would be written past its end. A size of 8 or less
        // changes nothing.
        for (uint32_t i = 8; i < size; ++i) frame[i] ^= 0x5A;
        return 0;
    }
};

class Server final : public GuardedSymbolServer {
public:
    // Run sets this and answered before each step, and PexSendAnswer uses them to judge the answer
    // to that step.
    uint32_t lastRequested = 0;
    bool answered = false;
    FuzzInvoker fuzzInvoker;
    Server() {
        // 640 is the offset of fb in Table and of the object in Run's direct method call. The
        // three must agree, or HasFunction finds no function.
        fuzzInvoker.object = Data() + 640;
        SetMethodInvoker(&fuzzInvoker);
    }
    uint32_t PexSendAnswer(const NuxAddress*, uint32_t, uint16_t command, uint32_t length,
                           const void* payload) override {
        FUZZ_CHECK(!answered, "answered twice");
        answered = true;
        // The word at 4 is the data length and the data follows from byte 8, so ten bytes of data
        // make a length of 18. Answers shorter than eight bytes have no room for that word and are
        // not measured.
        if (command == 2 && length >= 8) {
            const uint32_t n = LoadU32(static_cast<const uint8_t*>(payload) + 4);
            FUZZ_CHECK(n <= lastRequested, "an answer past its read length");
            FUZZ_CHECK(length == 8 + n, "an answer length that disagrees");
        }
        return 0;
    }
};

// Whether a variant read from an image, or one nested in its payload (an
// array of records, or ST_V's member at `member`), names a type the table
// lacks.
bool LacksType(const PexSymbolData* b, const PexVariantRecord& v, uint32_t member, uint32_t depth) {
    // A variant that owns nothing, or holds a string, needs no type from the table. Past depth 64
    // the answer is false, which ends the recursion on deep nesting.
    if (depth > 64 || !(v.flags & kVariantOwned) || v.typeCode == kVariantStringCode) return false;
    const uint8_t* type = FindDataTypeByGuid(b, v.guid);
    if (!type) return true;
    const uint8_t* payload = VariantData(v);
    // A count of 0 stands for a single value and keeps the division valid. Size 96 with count 3
    // gives stride 32.
    const uint32_t n = v.count ? v.count : 1, stride = v.size / n;
    const bool records = type == b->pVariantType;
    // Only two payloads can hold further variants here: variant records themselves, and ST_V, the
    // one struct in Table with a variant member. Any other type ends the search.
    if (!payload || (!records && !EqualsNoCase(dt::Name(type), dt::NameLength(type), "ST_V", 4))) return false;
    const uint32_t in = records ? 0 : member;
    for (uint32_t k = 0; k < n; ++k) {
        // For records with size 100 and count 4 the stride is 25: the third starts at 50 and ends
        // at 82, while the fourth would end at 107, so the loop stops there.
        if (uint64_t(k) * stride + in + 32 > v.size) break;
        PexVariantRecord nested;
        std::memcpy(&nested, payload + uint64_t(k) * stride + in, 32);
        if (LacksType(b, nested, member, depth + 1)) return true;
    }
    return false;
}

// Some offsets given here are repeated as plain numbers: Run uses V at 100, P at 220 and fb at
// 640, and Server uses 640 as well. Moving one of these symbols means changing them there too.
std::vector<uint8_t> Table() {
    using B = SymbolTableBuilder;
    B t;
    const int i = t.TypeByName("INT"), d = t.TypeByName("DINT");
    const int var = t.VariantType();
    const int inner = t.Struct("ST_IN", {{"a", i}, {"b", d}, {"c", t.String(8)}, {"d", t.Array(i, {{1, 3}})}});
    const int withVar = t.Struct("ST_V", {{"a", d}, {"v", var}, {"b", i}}, {0, B::kVariant, 0});
    const int bits = t.Alias("BITS5", t.TypeByName("BYTE"));
    // Sizes and offsets of these members count bits: x takes bits 0 to 4 and y bits 9 to 13, in
    // the second byte, so a struct size of 2 bytes is enough.
    t.TypeAt(bits).size = 5;
    const int bitStruct = t.Struct("ST_B", {{"x", bits}, {"y", bits}}, {B::kBitSized, B::kBitSized});
    t.TypeAt(bitStruct).members[1].offs = 9;
    t.TypeAt(bitStruct).size = 2;
    const int copy = t.Struct("ST_C", {{"a", d}, {"p", t.Pointer(d)}});
    t.TypeAt(copy).copyList = {B::CopyEntry{0, 4, 4, 0, 0}, B::CopyEntry{4, 0, 4, 1, 0x1 | 0x4}};
    const int fb = t.Struct("FB_T", {{"q", i}, {"Value", i}}, {0, B::kPropertyItem});
    t.TypeAt(fb).methods = {B::Method{"Reset", 0, 0, {}},
                            B::Method{"Get", 0, 4, {{"in", 2, 0x1}, {"out", 4, 0x2}}},
                            B::Method{"Frame", 0x1, 8, {{"a", 1, 0x1, 1}, {"b", 8, 0x1 | 0x4, 8}, {"c", 4, 0x2, 4}}},
                            B::Method{"__getValue", 0, 2, {}},
                            B::Method{"__setValue", 0, 0, {{"v", 2, 0x1}}}};
    t.AddSymbol("MAIN", inner, 0x4020, 0);
    t.AddSymbol("V", withVar, 0x4020, 100);
    t.AddSymbol("BITS", bitStruct, 0x4020, 200);
    t.AddSymbol("RO", d, 0x4020, 210, 0x20);
    t.AddSymbol("P", t.Pointer(inner), 0x4020, 220);
    t.AddSymbol("C", copy, 0x4020, 240);
    t.AddSymbol("fb", fb, 0x4020, 640, 0x80);
    // The offset counts bits: 300 * 8 + 3 = 2403 is bit 3 of byte 300.
    t.AddSymbol("FLAG", t.Alias("BIT1", t.TypeByName("BOOL")), 0x4021, 300 * 8 + 3, 0x2);
    t.TypeAt(t.TypeByName("BIT1")).size = 1;
    return t.Download(0x4, 40);
}

const char* const kNames[] = {"MAIN",  "MAIN.a", "MAIN.c[2]", "MAIN.d[2]", "V",      "V.v",  "BITS.x", "BITS.y",
                              "RO",    "P^",     "P^.b",      "C",         "fb#Get", "fb#Reset", "fb#Frame",
                              "fb.Value", "FLAG", "$V",       "V$",        "MAIN.c"};

// Each step reads an operation byte, a pick byte, a raw handle word if the pick is 0xF0 or more, a
// length and then what the operation needs. The server's memory carries over from step to step, so
// earlier writes shape later reads.
void Run(const uint8_t* data, size_t size) {
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        Server server;
        const std::vector<uint8_t> d = Table();
        PexSymbolData* b = server.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        FUZZ_CHECK(b, "the fixed table refused");
        FUZZ_CHECK(server.Install(b) == 0, "the fixed table not installed");
        // P points to byte 20 of the same block, which gives P^ and P^.b a target inside it. It is
        // set before the names are searched.
        uint8_t* target = server.Data() + 20;
        std::memcpy(server.Data() + 220, &target, 8);
        std::vector<uint32_t> handles;
        uint32_t imageHandle = 0;  // "V$": a write reads a flat image into V
        for (const char* name : kNames) {
            uint32_t error = 0;
            const uint32_t h = server.PexSearchSymbol(name, static_cast<uint32_t>(std::strlen(name)), &error,
                                                      nullptr, nullptr, 0, -1);
            // Refused names leave no gap, so positions in handles need not match those in kNames.
            // At least 12 of the 20 names must resolve.
            if (h) handles.push_back(h);
            if (h && std::strcmp(name, "V$") == 0) imageHandle = h;
        }
        const uint8_t* withVar = FindDataType(b, "ST_V", 4);
        uint8_t* held = server.Data() + 100 + dt::Offs(FindSubItem(b, withVar, "v", 1));
        FUZZ_CHECK(handles.size() >= 12, "the fixed names do not resolve");
        FuzzInput in(data, size);
        NuxAddress client{};
        client.netId[0] = 10;
        for (int step = 0; step < 64 && !in.Empty(); ++step) {
            const uint8_t op = in.Byte();
            const uint8_t pick = in.Byte();
            uint32_t h = handles.empty() ? 0 : handles[pick % handles.size()];
            if (pick >= 0xF0) h = in.U32();
            const uint32_t length = in.U16() % 600;
            server.answered = false;
            server.lastRequested = length;
            PexVariantRecord before;
            std::memcpy(&before, held, sizeof before);
            // The low three bits choose the operation, and the bits 8 and 16 its options: 0x19 is
            // a write by handle with both set.
            switch (op % 8) {
                case 0:
                    server.PexReadByHandle(&client, 1, h, length, (op & 8) != 0);
                    FUZZ_CHECK(server.answered, "a read without an answer");
                    break;
                case 1: {
                    std::vector<uint8_t> bytes = in.Bytes(length);
                    server.PexWriteByHandle(&client, 2, h, static_cast<uint32_t>(bytes.size()),
                                            bytes.empty() ? nullptr : bytes.data(), (op & 8) != 0, (op & 16) != 0);
                    FUZZ_CHECK(server.answered, "a write without an answer");
                    break;
                }
                case 2: {
                    std::vector<uint8_t> buffer(length);
                    uint32_t n = length;
                    const uint32_t r = server.PexReadValue(op & 8 ? 0xF008 : 0xF005, h, &n, buffer.empty() ? nullptr : buffer.data());
                    // n goes in as the size of the buffer and comes back as the length read. After
                    // an error it is not checked.
                    FUZZ_CHECK(r != 0 || n <= length, "a synchronous read past its buffer");
                    break;
                }
                case 3: {
                    std::vector<uint8_t> bytes = in.Bytes(length);
                    server.PexWriteValue(op & 8 ? 0xF018 : 0xF005, h, static_cast<uint32_t>(bytes.size()),
                                         bytes.empty() ? nullptr : bytes.data());
                    break;
                }
                case 4: {
                    // A flat image of a value with a variant, in a block of its exact size.
                    std::vector<uint8_t> image = in.Bytes(length);
                    const uint8_t* type = FindDataType(b, "ST_V", 4);
                    std::vector<uint8_t> value(dt::Size(type), 0);
                    uint64_t used = 0;
                    // On failure nothing is released here, so a refused image has to free what it
                    // had already allocated, or the last memory check fails.
                    if (ReadFlatValueImage(b, type, image.data(), image.size(), value.data(), used) == 0) {
                        FUZZ_CHECK(used <= image.size(), "an image read past its end");
                        const uint32_t at = dt::Offs(FindSubItem(b, type, "v", 1));
                        PexVariantRecord v;
                        std::memcpy(&v, value.data() + at, 32);
                        // A payload of a type the table lacks is kept as its bytes: such a
                        // value has no flat image (0x70C), every other one writes again.
                        const bool lacking = LacksType(b, v, at, 0);
                        uint64_t flat = 0;
                        const uint32_t sized = FlatValueSize(b, type, value.data(), flat);
                        FUZZ_CHECK(sized == (lacking ? 0x70Cu : 0u),
                                   "a read value's flat size answers " + std::to_string(sized));
                        if (!sized) {
                            std::vector<uint8_t> again(flat);
                            uint64_t written = 0;
                            FUZZ_CHECK(
                                WriteFlatValueImage(b, type, value.data(), again.data(), again.size(), written) == 0,
                                "a read value does not write");
                        }
                        // value is plain bytes, and dropping it frees no payload. The release
                        // comes last because sizing and writing still read the payload through the
                        // record.
                        ReleaseVariantDeep(b, v);
                    }
                    break;
                }
                case 5: {
                    // A method call with any input image and capacity.
                    std::vector<uint8_t> image = in.Bytes(length % 40);
                    const uint8_t* type = FindDataType(b, "FB_T", 4);
                    // FB_T has five methods, so the index is always that of one of them: 0 is
                    // Reset and 4 is __setValue.
                    const uint8_t* m = GetMethodByIndex(type, pick % 5);
                    std::vector<uint8_t> out(in.Byte() % 32);
                    uint32_t n = static_cast<uint32_t>(out.size());
                    const uint32_t r = server.CallMethodByEntry(m, server.Data() + 640, static_cast<uint32_t>(image.size()),
                                                                image.empty() ? nullptr : image.data(), &n,
                                                                out.empty() ? nullptr : out.data(), 0, false, false);
                    FUZZ_CHECK(r != 0 || n <= out.size(), "a call that produced past its capacity");
                    break;
                }
                case 6:
                    // Pointers anywhere: only the block is ever followed.
                    std::memcpy(server.Data() + 220, &target, 8);
                    if (pick & 1) {
                        // A raw pointer stays in P for the steps that follow, until this case or
                        // the default one sets it again.
                        const uint64_t raw = uint64_t(in.U32()) << 32 | in.U32();
                        std::memcpy(server.Data() + 220, &raw, 8);
                    }
                    break;
                default: {
                    std::vector<uint8_t> bytes = in.Bytes(length % 64);
                    // At most 63 bytes are copied, starting below kArea - 64, so the copy ends
                    // inside the area. A pick of 55 lands on 220, where P lies, hence the restore
                    // after it.
                    if (!bytes.empty()) std::memcpy(server.Data() + (pick * 4) % (kArea - 64), bytes.data(), bytes.size());
                    std::memcpy(server.Data() + 220, &target, 8);
                    break;
                }
            }
            FUZZ_CHECK(server.GuardsIntact(), "a guard byte changed");
            // An image written into V leaves V.v owning its new payload: the
            // record is program memory, which the server never frees, so its
            // owner does, before anything else can overwrite the record.
            if (imageHandle && h == imageHandle && (op % 8 == 1 || op % 8 == 3) &&
                std::memcmp(&before, held, sizeof before) != 0) {
                PexVariantRecord v;
                std::memcpy(&v, held, sizeof v);
                ReleaseVariantDeep(b, v);
                // Cleared so that the freed payload is not reached or released again through this
                // record in a later step.
                std::memset(held, 0, sizeof v);
            }
        }
        for (uint32_t h : handles)
            if (h & 0x800000) server.ReleaseDynSymbolHandle(h, nullptr);
    }
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "memory left behind");
}

}  // namespace symbol_values_fuzz
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    symbol_values_fuzz::Run(data, size);
    return 0;
}
