// Pex request sequences into a device on the host's packet router that holds
// a symbol table over a guarded block: reads, writes and read-writes of the
// symbol groups (handles, names, values, uploads, downloads, sum-ups) with
// groups, offsets, lengths and data from the input; add and delete
// notification, notification confirmations, update passes. Every request is
// answered once, a read's answer never carries more than its read length,
// the guard bytes never change, and once the watch lists are deleted and the
// port closed nothing is left allocated.
#include <cstring>
#include <map>
#include <vector>

#include "fuzz_support.h"
#include "host/packet_router.h"
#include "ortelia/ortelia.h"
#include "pex/server/pex_device.h"
#include "symbol_table_builder.h"

namespace {
namespace pex_requests_fuzz {

constexpr uint16_t kDevicePort = 851;
// The table's symbols start at offsets 0 to 64, so offsets near the end of the area belong to no
// symbol start but are still reachable through the plain value groups.
constexpr size_t kArea = 256;

// The device under test, with its clock, value memory and range check supplied here. The clock
// stands still except where the loop in Run adds to it, so the same input gives the same times on
// each run.
class Device final : public CPexDevice {
public:
    GuardedValueArea<kArea> area;
    uint64_t now = 1000;
    uint64_t PexCurrentTime() override { return now; }
    // The size is handed on by value and the caller's copy stays as it was, so a request is not
    // shortened here to fit; the area decides from the full group, offset and size.
    void* GetValueMemory(uint32_t group, uint32_t offset, uint32_t* size, uint8_t*) override {
        return area.Memory(group, offset, *size);
    }
    bool IsValueRangeValid(const void* p, uint32_t size) override { return area.Holds(p, size); }
    bool GuardsIntact() const { return area.GuardsIntact(); }
};

// The small form stops after MAIN.count. Once it has been downloaded over the full table, handles
// obtained for the other names refer to symbols the new table lacks, and later requests go on
// using them.
std::vector<uint8_t> Table(bool small) {
    SymbolTableBuilder t;
    t.AddSymbol("MAIN.count", t.TypeByName("DINT"), 0x4020, 0);
    if (small) return t.Download();
    t.AddSymbol("MAIN.big", t.TypeByName("LINT"), 0x4020, 8);
    t.AddSymbol("MAIN.st",
                t.Struct("ST_T", {{"x", t.TypeByName("INT")}, {"y", t.TypeByName("INT")}, {"z", t.TypeByName("LREAL")}}),
                0x4020, 16);
    t.AddSymbol("MAIN.arr", t.Array(t.TypeByName("DINT"), {{0, 8}}), 0x4020, 32);
    t.AddSymbol("MAIN.s", t.String(80), 0x4020, 64);
    return t.Download();
}

// The groups a request names: the symbol groups, the sum-ups, the value
// area, and any word.
uint32_t Group(FuzzInput& in) {
    // Any byte but 0xFF picks from these 38 entries by remainder, so 74 gives index 36, which is
    // 0x4020, the group the table's symbols lie in. 0xFF takes a raw word instead, which reaches
    // groups outside the list.
    static const uint32_t kGroups[] = {0xF003, 0xF004, 0xF005, 0xF006, 0xF007, 0xF008, 0xF009, 0xF00B, 0xF00C,
                                       0xF00D, 0xF00E, 0xF00F, 0xF011, 0xF012, 0xF013, 0xF014, 0xF015, 0xF018,
                                       0xF019, 0xF01C, 0xF01E, 0xF020, 0xF024, 0xF070, 0xF080, 0xF081, 0xF082,
                                       0xF083, 0xF084, 0xF085, 0xF086, 0xF088, 0xF090, 0xF091, 0xF098, 0xF0A0,
                                       0x4020, 0x4021};
    const uint8_t b = in.Byte();
    if (b == 0xFF) return in.U32();
    return kGroups[b % (sizeof kGroups / sizeof kGroups[0])];
}

// An offset: a handle seen in an answer, a small number, or any word.
uint32_t Offset(FuzzInput& in, const std::vector<uint32_t>& handles) {
    // With four handles, byte 6 picks handles[2]. Bytes 128 to 223 keep their low six bits, so 200
    // gives 8; an empty handle list sends the lower bytes the same way and avoids a remainder by
    // zero.
    const uint8_t b = in.Byte();
    if (b < 128 && !handles.empty()) return handles[b % handles.size()];
    if (b < 224) return b & 0x3F;
    return in.U32();
}

uint32_t Length(FuzzInput& in) {
    const uint8_t b = in.Byte();
    // Bytes below 200 stand for themselves, and 200 to 249 give multiples of 256 from 256 up to
    // 12800. The last six values take a raw word, so lengths near the 32-bit limit occur too.
    if (b < 200) return b;
    if (b < 250) return 256u * (b - 199);
    return in.U32();
}

void Put(std::vector<uint8_t>& v, uint32_t x) {
    uint8_t b[4];
    StoreU32(b, x);
    v.insert(v.end(), b, b + 4);
}

// A sum-up's item headers (and for writes their data) ahead of the rest.
std::vector<uint8_t> SumUpData(FuzzInput& in, uint32_t group, uint32_t count,
                               const std::vector<uint32_t>& handles) {
    std::vector<uint8_t> d;
    // The loop stops early when the input runs out, while the request still names the full count,
    // so the device may be told of more items than the data holds.
    for (uint32_t k = 0; k < count && !in.Empty(); ++k) {
        if (group == 0xF086) {  // delete: a handle
            Put(d, in.Byte() % 8);
            continue;
        }
        // Group, offset and length make a 12-byte item. 0xF082 adds one more length for 16 bytes,
        // and 0xF085 adds 28 bytes for 40 in all, of which the 32 after group and offset are the
        // attributes, starting with the length.
        Put(d, Group(in));
        Put(d, Offset(in, handles));
        Put(d, in.Byte() % 40);
        if (group == 0xF082) Put(d, in.Byte() % 40);
        if (group == 0xF085) {  // add: the rest of the 32-byte attributes
            Put(d, in.Byte() % 8 + 3);
            Put(d, in.Byte() % 50);
            Put(d, in.Byte() % 50);
            const std::vector<uint8_t> rest(16, 0);
            d.insert(d.end(), rest.begin(), rest.end());
        }
    }
    // Up to 255 further bytes follow, not matched to the lengths in the headers, so the items'
    // data may be too short or too long.
    std::vector<uint8_t> rest = in.Bytes(in.Byte());
    d.insert(d.end(), rest.begin(), rest.end());
    return d;
}

// UINT32_MAX marks a request whose answer gets no length check. A read that happens to draw this
// value as its length is exempt as well.
struct Sent {
    uint32_t readLimit = UINT32_MAX;
};

void Run(FuzzInput& in) {
    TraceService trace;
    trace.SetEcho(false);
    // Taken before the server exists, so the comparison at the end covers whatever the server, the
    // device and the packets allocate.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    {
        ObjectServer server{trace};
        HostPacketRouter& router = server.Runtime().Packets();
        // Copies of the answer's first three payload words, since the packet is freed in the sink.
        // A word the answer is too short to hold stays zero, so result alone does not prove that
        // an answer came; count does.
        struct Seen {
            uint32_t count = 0;
            uint32_t command = 0;
            uint32_t dataLength = 0;
            uint32_t result = 0;
            uint32_t lengthField = 0;
            uint32_t word = 0;
        };
        std::map<uint32_t, Seen> answers;
        std::vector<uint32_t> handles;
        uint32_t notifications = 0;
        router.SetExternalSink([&](void* p) {
            const NuxHeader* h = static_cast<const NuxHeader*>(p);
            const auto* d = static_cast<const uint8_t*>(p) + 32;
            // Packets without the response flag come from the device unasked. They must stay out
            // of answers, where their invoke id could be counted against a request.
            if (!(h->stateFlags & kNuxFlagResponse)) {
                ++notifications;
            } else {
                Seen& seen = answers[h->invokeId];
                ++seen.count;
                seen.command = h->command;
                seen.dataLength = h->dataLength;
                if (h->dataLength >= 4) seen.result = LoadU32(d);
                if (h->dataLength >= 8) seen.lengthField = LoadU32(d + 4);
                if (h->dataLength >= 12) seen.word = LoadU32(d + 8);
            }
            // The sink owns the packet it is given. Without this call the block count at the end
            // of Run would not match.
            HostFreePacket(p);
        });
        Device device;
        FUZZ_CHECK(device.Port().Open(&server, kDevicePort, kNuxKeepType, false) == S_OK_, "open");
        FUZZ_CHECK(device.InitWatchClientLists(1000, 1) == 0, "lists");
        std::map<uint32_t, Sent> sent;
        uint32_t invokeId = 1;
        const NuxAddress client = MakeNuxAddress(0x1401A8C0u, 0x0101, 40000);
        // Builds a packet from a 32-byte header and the payload, and hands it to the router, which
        // takes it over. Requests alone are entered in sent; a response uses up an invoke id but
        // is owed no answer. The ids rise by one per packet, which the setup below relies on: the
        // table is 1 and the four names are 2 to 5.
        auto send = [&](uint16_t command, bool response, const std::vector<uint8_t>& payload, uint32_t readLimit) {
            const uint32_t size = 32 + static_cast<uint32_t>(payload.size());
            auto* p = static_cast<uint8_t*>(HostAllocPacket(size));
            NuxHeader h{};
            h.target = HostPacketRouter::LocalAddress(kDevicePort);
            h.source = client;
            h.command = command;
            h.stateFlags = static_cast<uint16_t>(kNuxFlagPexCommand | (response ? kNuxFlagResponse : 0));
            h.dataLength = static_cast<uint32_t>(payload.size());
            h.invokeId = invokeId;
            std::memcpy(p, &h, 32);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (!payload.empty()) std::memcpy(p + 32, payload.data(), payload.size());
            if (!response) sent[invokeId] = Sent{readLimit};
            router.Send(p);
            ++invokeId;
        };
        // The write length here matches the data; the read length goes both into the payload and
        // into sent as the limit for the final check.
        auto readWrite = [&](uint32_t group, uint32_t offset, uint32_t readLength, const std::vector<uint8_t>& d) {
            std::vector<uint8_t> payload;
            Put(payload, group);
            Put(payload, offset);
            Put(payload, readLength);
            Put(payload, static_cast<uint32_t>(d.size()));
            payload.insert(payload.end(), d.begin(), d.end());
            send(kPexCmdReadWrite, false, payload, readLength);
        };
        // The table, and handles of its names.
        const std::vector<uint8_t> table = Table(false);
        {
            std::vector<uint8_t> payload;
            Put(payload, 0xF01C);
            Put(payload, 0);
            Put(payload, static_cast<uint32_t>(table.size()));
            payload.insert(payload.end(), table.begin(), table.end());
            send(kPexCmdWrite, false, payload, UINT32_MAX);
        }
        // The names cover a plain symbol, a structure member and an array element. Each is sent
        // with its terminating zero and asks for four bytes, the size of a handle.
        for (const char* name : {"MAIN.count", "MAIN.st.y", "MAIN.arr[3]", "MAIN.big"}) {
            std::vector<uint8_t> d(name, name + std::strlen(name) + 1);
            readWrite(0xF003, 0, 4, d);
        }
        // The answers are read directly below, so the device has to work through its queue first.
        device.Drain();
        FUZZ_CHECK(answers[1].result == 0, "the table was refused");
        for (uint32_t id = 2; id <= 5; ++id) {
            FUZZ_CHECK(answers[id].result == 0 && answers[id].lengthField == 4, "a name without a handle");
            handles.push_back(answers[id].word);
            // Clearing the command marks the handle as taken, so the collecting loop below does
            // not add it a second time.
            answers[id].command = 0;
        }
        // Each pass uses at least one input byte, so the loop ends. It first collects new handles:
        // a successful read-write that returned exactly four bytes counts as one, whatever its
        // group, which also mixes in values that are no handles. The list stops growing at 32.
        while (!in.Empty()) {
            // Handles from the answers so far.
            for (auto& [id, seen] : answers)
                if (seen.command == kPexCmdReadWrite && seen.result == 0 && seen.lengthField == 4 &&
                    handles.size() < 32)
                    handles.push_back(seen.word), seen.command = 0;
            const uint8_t op = in.Byte();
            // The remainder picks the action while the high bits of the same byte pick its
            // variant. For example, 24 (0x18) adds a notification and, as 0x10 is set, drains
            // afterwards.
            switch (op % 10) {
            case 0: {  // read
                std::vector<uint8_t> payload;
                // The length is drawn before the group and offset although it follows them in the
                // payload; changing the order would change what saved inputs mean.
                const uint32_t length = Length(in);
                Put(payload, Group(in));
                Put(payload, Offset(in, handles));
                Put(payload, length);
                send(kPexCmdRead, false, payload, length);
                break;
            }
            case 1: {  // write
                std::vector<uint8_t> payload;
                Put(payload, Group(in));
                Put(payload, Offset(in, handles));
                std::vector<uint8_t> d = in.Bytes(in.Byte());
                // With 0x80 set, as in op 131, the stated length is drawn separately and may
                // disagree with the data that follows.
                Put(payload, (op & 0x80) ? Length(in) : static_cast<uint32_t>(d.size()));
                payload.insert(payload.end(), d.begin(), d.end());
                send(kPexCmdWrite, false, payload, UINT32_MAX);
                break;
            }
            case 2: {  // read-write
                // Separate declarators are evaluated left to right. As arguments of one call these
                // draws would have no fixed order, and an input could act differently between
                // compilers.
                const uint32_t group = Group(in), offset = Offset(in, handles), length = Length(in);
                readWrite(group, offset, length, in.Bytes(in.Byte()));
                break;
            }
            case 3: {  // sum-up
                static const uint32_t kSumUps[] = {0xF080, 0xF081, 0xF082, 0xF083, 0xF084, 0xF085, 0xF086};
                const uint32_t group = kSumUps[in.Byte() % 7];
                const uint32_t count = in.Byte() % 8;
                const uint32_t length = Length(in);
                // A sum-up carries its item count in the offset field, here 0 to 7.
                readWrite(group, count, length, SumUpData(in, group, count, handles));
                break;
            }
            case 4: {  // add notification
                std::vector<uint8_t> payload;
                Put(payload, Group(in));
                Put(payload, Offset(in, handles));
                // The usual length is 1 to 16; 0x40 opens the whole range of Length. With the 16
                // zero bytes the payload comes to 40, the same layout as a 0xF085 item.
                Put(payload, (op & 0x40) ? Length(in) : 1u + in.Byte() % 16);
                static const uint32_t kModes[] = {3, 4, 5, 6, 16, 31, 0, 7};
                Put(payload, (op & 0x20) ? in.U32() : kModes[in.Byte() % 8]);
                Put(payload, in.Byte() % 50);
                Put(payload, in.Byte() % 50);
                const std::vector<uint8_t> rest(16, 0);
                payload.insert(payload.end(), rest.begin(), rest.end());
                send(kPexCmdAddNotification, false, payload, UINT32_MAX);
                break;
            }
            case 5: {  // delete notification
                std::vector<uint8_t> payload;
                // Small numbers are used without checking which notifications exist, so deletes of
                // unknown handles occur and must still be answered.
                Put(payload, in.Byte() % 8);
                send(kPexCmdDeleteNotification, false, payload, UINT32_MAX);
                break;
            }
            case 6: {  // a notification's confirmation
                std::vector<uint8_t> payload;
                // Sent with the response flag, so it is not entered in sent and no answer is
                // expected.
                Put(payload, (op & 0x40) ? 0x502u : in.Byte());
                send(kPexCmdNotification, true, payload, UINT32_MAX);
                break;
            }
            case 7:  // time passes; an update pass
                // The clock moves forward by 0 to 255 and never back. The update pass is called
                // directly rather than through a packet, so it can run while requests are still
                // queued.
                device.now += in.Byte();
                device.UpdateWatchClients(0, 0);
                break;
            case 8: {  // a download: the table, a smaller one, or a changed one
                // The copy leaves table intact for later downloads. Up to three bytes are then
                // altered by exclusive or, and a zero operand leaves its byte unchanged.
                std::vector<uint8_t> d = (op & 0x40) ? Table(true) : table;
                if (op & 0x20)
                    for (uint8_t n = in.Byte() % 4; n > 0; --n) d[in.U16() % d.size()] ^= in.Byte();
                std::vector<uint8_t> payload;
                Put(payload, 0xF01C);
                Put(payload, 0);
                Put(payload, (op & 0x80) ? Length(in) : static_cast<uint32_t>(d.size()));
                payload.insert(payload.end(), d.begin(), d.end());
                send(kPexCmdWrite, false, payload, UINT32_MAX);
                break;
            }
            default:
                device.Drain();
                break;
            }
            // Without this bit, requests pile up and are handled together in a later drain.
            if (op & 0x10) device.Drain();
        }
        // Requests still queued must be handled before the count of answers is checked.
        device.Drain();
        for (const auto& [id, s] : sent) {
            const Seen seen = answers.count(id) ? answers[id] : Seen{};
            FUZZ_CHECK(seen.count == 1, "answered " + std::to_string(seen.count) + " times: invoke id " +
                                            std::to_string(id));
            // A successful read of 4 bytes has 12 bytes of data: the result, the length field and
            // the value, so 12 - 8 equals the field's 4. Refused reads are exempt, as they need
            // not carry a length.
            if (seen.result == 0 && s.readLimit != UINT32_MAX) {
                FUZZ_CHECK(seen.dataLength >= 8 && seen.dataLength - 8 == seen.lengthField,
                           "read answer length field: invoke id " + std::to_string(id));
                FUZZ_CHECK(seen.lengthField <= s.readLimit, "read answer past its length");
            }
        }
        FUZZ_CHECK(device.GuardsIntact(), "a guard byte changed");
        device.DeleteWatchClientLists();
        device.Port().Close();
        FUZZ_CHECK(router.Ports() == 0, "port left registered");
    }
    // Checked outside the block, after the device and server have been destroyed, so that blocks
    // they release on destruction are not counted as left over.
    FUZZ_CHECK(OrteliaGetMemStats().liveBlocks == before, "left allocated");
}

}  // namespace pex_requests_fuzz
}  // namespace

// libFuzzer calls this many times in one process, so Run builds a new server, device and table
// each time and one input leaves no state for the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    pex_requests_fuzz::Run(in);
    return 0;
}
