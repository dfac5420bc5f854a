// Persistent data: the restore pass and its messages over hand-made streams,
// pieces of long records, the empty section, save and restore between two
// servers, and seeded structures restored into changed versions of their
// types against a reckoning made from the two type descriptions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ortelia/ortelia.h"
#include "pexdevice/persistence_service.h"
#include "pex/symbols/member_lists.h"
#include "pex/symbols/persistent_data.h"
#include "pex/symbols/values/variant_flat.h"
#include "pex/symbols/value_test_support.h"
#include "symbol_table_builder.h"

namespace {

using B = SymbolTableBuilder;

// Stands in for the server in these tests and keeps the text of its trace messages in order. A
// test that runs several restores on one server clears the list between them, since a count such
// as "one message" would otherwise include the messages of the pass before.
class PersistServer : public ValueServer {
public:
    std::vector<std::string> traced;
    // The level is checked here, inside the callback, so a message sent at another level than 18
    // fails whichever test caused it, even one that does not look at the texts.
    void TraceText(uint32_t level, const char* text) override {
        EXPECT_EQ(level, 18u);
        traced.emplace_back(text);
    }
};

// A persistent record as the format lays it out.
std::vector<uint8_t> Record(const std::string& name, const std::vector<uint8_t>& data, uint16_t flags = 0,
                            const uint8_t* guid = nullptr) {
    // The name is padded to a multiple of four with at least one NUL behind it: "Kept" (4) gives
    // (4 + 4) & ~3 = 8, so its data starts at 20, and "P" (1) gives 4, so its data starts at 16.
    const size_t dataStart = 12 + ((name.size() + 4) & ~size_t(3));
    // Even a record without data keeps four bytes of data area. The container record "P" used
    // further down is therefore 12 + 4 + 4 = 20 bytes long, with a data size of 0 in its header.
    const size_t area = std::max<size_t>(4, (data.size() + 3) & ~size_t(3));
    std::vector<uint8_t> r(dataStart + area + (guid ? 16 : 0), 0);
    // The first word is the length of the whole record, padding and GUID included, while the
    // second is the unpadded data size. A reader steps to the next record by the first and copies
    // by the second, so the malformed cases damage them separately.
    StoreU32(r.data(), static_cast<uint32_t>(r.size()));
    StoreU32(r.data() + 4, static_cast<uint32_t>(data.size()));
    // Bit 0x4000 goes in together with the 16 GUID bytes behind the data area, so flag and length
    // agree. Callers use the other bits: 0x8000 for a container whose members follow, and a small
    // number for the depth of a member.
    StoreU16(r.data() + 8, static_cast<uint16_t>(flags | (guid ? 0x4000 : 0)));
    StoreU16(r.data() + 10, static_cast<uint16_t>(name.size()));
    std::memcpy(r.data() + 12, name.data(), name.size());
    std::copy(data.begin(), data.end(), r.begin() + dataStart);
    if (guid) std::memcpy(r.data() + dataStart + area, guid, 16);
    return r;
}

// Puts two words before the records: how many there are, and how many bytes they take without
// these eight. One "Kept" record with a DINT gives 1, 24 and a stream of 32 bytes, so its own
// header starts at offset 8.
std::vector<uint8_t> Section(const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> out(8);
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    StoreU32(out.data(), static_cast<uint32_t>(records.size()));
    StoreU32(out.data() + 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Fixture for the restore tests: a test adds its symbols to t, calls Load to build and install the
// table, then Restore with a stream made by Section, and looks at the area through Value. Symbols
// added after Load are not in the installed table.
class Persistent : public ::testing::Test {
protected:
    PersistServer server;
    B t;
    // Initialised from t, so it has to stay declared after it: members are initialised in the
    // order of their declaration, and swapping the two would call a builder that is not
    // constructed yet.
    int DINT = t.TypeByName("DINT");

    // 1 << 18 is 262144 bytes. The small tests need a few of them; the long string lies at offset
    // 16 and takes 99951.
    void SetUp() override { server.AddArea(0x4020, 1 << 18); }
    void Load(PersistServer& s, const B& b) {
        auto d = b.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        // A failed assertion in a helper returns from the helper alone. The test that called Load
        // goes on, so a table that could not be built shows as this failure followed by others.
        ASSERT_NE(block, nullptr);
        s.Install(block);
    }
    // Runs one restore over a copy of the bytes and hands back the result byte: 1 when nothing
    // failed, 2 when part was restored, 0 when nothing was. The call's own return code is expected
    // to be 0 even for damaged streams; what went wrong shows in the result byte and the trace.
    uint8_t Restore(PersistServer& s, std::vector<uint8_t> bytes, bool dynamic = false, PexSymbolData* types = nullptr,
                    size_t* position = nullptr) {
        HostPersistentInput in(std::move(bytes));
        // A value the pass does not produce, so a pass that returns without writing its result
        // shows up as 0xEE and cannot be taken for one of 0, 1 and 2.
        uint8_t r = 0xEE;
        EXPECT_EQ(s.RestorePersistentData(&in, &r, dynamic, types), 0u);
        if (position) *position = in.Position();
        return r;
    }
    uint32_t Value(uint32_t offset) { return LoadU32(server.Data(0x4020) + offset); }
};

// One restore gives at most one message: it names the first symbol that failed with its reason and
// only counts those after it. The wording has a form for one more symbol and another for several,
// and both are checked.
TEST_F(Persistent, FailuresAreSummedUpInOneMessage) {
    t.AddSymbol("Kept", DINT, 0x4020, 0, 0x1);
    t.AddSymbol("Plain", DINT, 0x4020, 4);
    t.AddSymbol("Unsaved", DINT, 0x4020, 8, 0x1);
    Load(server, t);
    const std::vector<uint8_t> v = Le32(42);
    // Two records fail for different reasons, "Gone" having no symbol and "Plain" no persistent
    // flag, and one is restored, hence result 2. "Unsaved" is persistent but has no record in the
    // stream, and the message does not count it: failures are counted from the records, not from
    // the table.
    uint8_t r = Restore(server, Section({Record("Gone", v), Record("Plain", v), Record("Kept", v)}));
    EXPECT_EQ(r, 2);
    EXPECT_EQ(Value(0), 42u);
    EXPECT_EQ(Value(4), 0u);
    ASSERT_EQ(server.traced.size(), 1u);
    EXPECT_EQ(server.traced[0],
              "Persistent data of symbol 'Gone' not restored. Symbol not found. Another symbol also not restored.");

    server.traced.clear();
    // Five records and no success give result 0. The first, "Plain", is named, and the remaining
    // four are the "4 further symbols" of the message.
    r = Restore(server, Section({Record("Plain", v), Record("A", v), Record("B", v), Record("C", v),
                                 Record("D", v)}));
    EXPECT_EQ(r, 0);
    ASSERT_EQ(server.traced.size(), 1u);
    EXPECT_EQ(server.traced[0],
              "Persistent data of symbol 'Plain' not restored. Symbol not persistent anymore. 4 further symbols also "
              "not restored.");
    // All restored: R = 1 and no message.
    server.traced.clear();
    // The record is called "kept" and the symbol "Kept": names are matched without regard to case.
    // With both records restored the result is 1.
    EXPECT_EQ(Restore(server, Section({Record("kept", Le32(7)), Record("Unsaved", Le32(8))})), 1);
    EXPECT_EQ(Value(0), 7u);
    EXPECT_TRUE(server.traced.empty());
}

// The record is 12 + 8 + 99952 = 99972 bytes long, more than 65536, so it exercises the path for
// records that are not taken in one go. The data has to arrive complete and in order whatever the
// size of the pieces.
TEST_F(Persistent, LongRecordIsTakenInPieces) {
    const int big = t.String(99950);
    t.AddSymbol("Text", big, 0x4020, 16, 0x1);
    Load(server, t);
    std::vector<uint8_t> text(99951);
    // The letters repeat every 26 bytes. A shift by a power of two is not a multiple of 26, so a
    // piece of such a size stored twice or at the wrong place changes the bytes the comparison
    // sees.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    text.back() = 0;
    auto rec = Record("Text", text);
    ASSERT_GT(rec.size(), 65536u);
    EXPECT_EQ(Restore(server, Section({rec})), 1);
    EXPECT_EQ(0, std::memcmp(server.Data(0x4020) + 16, text.data(), text.size()));
}

TEST_F(Persistent, EmptySectionReadsNothingMore) {
    Load(server, t);  // no persistent records in the table
    // Two zero words, no records and no bytes, followed by eight bytes that belong to something
    // else.
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    size_t at = 0;
    // Dynamic records are asked for as well, yet the position stays at 8: after an empty section
    // the pass does not go on to read the nines as the header of another. Having nothing to
    // restore counts as success, result 1.
    EXPECT_EQ(Restore(server, bytes, true, nullptr, &at), 1);
    EXPECT_EQ(at, 8u);
}

// Takes one good section of 32 bytes and damages one field at a time. A record whose own lengths
// do not fit leaves the value alone; a section header that promises too much does not keep a
// complete record from being restored.
TEST_F(Persistent, MalformedSectionsChangeNothingAndCountNothing) {
    t.AddSymbol("Kept", DINT, 0x4020, 0, 0x1);
    Load(server, t);
    StoreU32(server.Data(0x4020), 5);
    auto good = Record("Kept", Le32(42));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t value = 5;  // the value after the restore
    };
    std::vector<Case> cases;
    auto section = Section({good});
    auto longer = section;
    // The record begins at offset 8 behind the section's two words, so its fields lie at 8
    // (length), 12 (data size), 16 (flags) and 18 (name length). The additions below follow this
    // layout.
    StoreU32(longer.data() + 8, 1u << 30);  // a record longer than its section
    cases.push_back({"record past its section", longer});
    auto shortRec = section;
    StoreU32(shortRec.data() + 8, 3);
    cases.push_back({"record below its header", shortRec});
    auto name = section;
    StoreU16(name.data() + 8 + 10, 0xFFFF);  // a name past the record
    cases.push_back({"name past the record", name});
    auto size = section;
    StoreU32(size.data() + 8 + 4, 0xFFFFFFF0u);  // data past the record
    cases.push_back({"data past the record", size});
    auto count = section;
    // The count is an upper limit, not a promise: the one record there is gets restored, so 42 is
    // expected here, and the pass has to stop at the end of the bytes without working through 2^32
    // - 1 records.
    StoreU32(count.data(), 0xFFFFFFFFu);  // a count far beyond the bytes
    cases.push_back({"count beyond the bytes", count, 42});
    auto bytes = section;
    StoreU32(bytes.data() + 4, 0xFFFFFFFFu);  // bytes beyond the file
    cases.push_back({"bytes beyond the file", bytes, 42});
    // Cuts the stream at every length from 0 to 31. Even the last, with one byte missing from the
    // data area, has to leave the old value, so a record is applied only when it is there as a
    // whole.
    for (size_t cut = 0; cut < section.size(); ++cut)
        cases.push_back({"truncated", std::vector<uint8_t>(section.begin(), section.begin() + cut)});
    for (const Case& c : cases) {
        // Set anew for each case, because the two cases with an oversized header leave 42 behind
        // and the next one expects to start from 5.
        StoreU32(server.Data(0x4020), 5);
        const uint8_t r = Restore(server, c.bytes, true);
        // Which result a damaged stream gives is left open; the check only asks that one was
        // written, since the preset 0xEE is above 2.
        EXPECT_LE(r, 2) << c.what;
        EXPECT_EQ(Value(0), c.value) << c.what << " " << c.bytes.size();
    }
}

// The stream of the host's service with its takes counted.
class CountingInput final : public IPexInputStream, public IPersistentData {
public:
    explicit CountingInput(std::vector<uint8_t> bytes) : in_(std::move(bytes)) {}
    // The object lives on the test's stack, so the reference count is a constant and giving back a
    // reference destroys nothing.
    uint32_t AddRef() override { return 1; }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        // Answers the persistent data interface with this object, not with the wrapped stream.
        // Otherwise the restore would call Take and Peek on the inner stream and both counters
        // would stay at 0.
        if (iid != kIidPersistentData) return in_.QueryInterface(iid, out);
        *out = static_cast<IPersistentData*>(this);
        return S_OK_;
    }
    uint32_t Release() override { return 1; }
    IPexInputStream* ReadBytes(void* buffer, uint32_t count) override {
        in_.ReadBytes(buffer, count);
        // Returns the wrapper and not what the inner call returned, so that chained reads keep
        // going through this object.
        return this;
    }
    IPexInputStream* ReadU32(uint32_t* value) override {
        in_.ReadU32(value);
        return this;
    }
    // Counts a failed take separately from the calls. A pass that tries the same unobtainable
    // record again raises failedTakes above 1, and one that only peeks in a loop still raises
    // calls, so either kind of repetition is seen.
    const void* Take(uint32_t count) override {
        const void* p = in_.Take(count);
        failedTakes += !p;
        ++calls;
        return p;
    }
    bool Peek(void* buffer, uint32_t count) override {
        ++calls;
        return in_.Peek(buffer, count);
    }
    uint32_t failedTakes = 0;
    uint64_t calls = 0;

private:
    HostPersistentInput in_;
};

// A record that cannot be taken ends its section: a count and a size near
// 2^32 do not make the pass peek the same length again and again.
TEST_F(Persistent, RecordThatCannotBeTakenEndsItsSection) {
    // The streams announce nearly 2^32 records and bytes, so neither number ends the pass early;
    // only the failure to get a record does. Bounding the calls makes a needless loop fail at once
    // where it would otherwise just run for a very long time.
    t.AddSymbol("Kept", DINT, 0x4020, 0, 0x1);
    Load(server, t);
    const auto good = Record("Kept", Le32(42));
    auto header = [](uint32_t count, uint32_t bytes) {
        std::vector<uint8_t> h = Le32(count);
        const auto b = Le32(bytes);
        h.insert(h.end(), b.begin(), b.end());
        return h;
    };
    auto join = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Keeps the first n bytes of a record. With 10 not even the 12 byte header is complete, with
    // 12 the header is there but no name, and 66000 ends inside the data of a 70020 byte record,
    // beyond the 65536 that the other long record test passes.
    auto cut = [](std::vector<uint8_t> r, size_t n) { return std::vector<uint8_t>(r.begin(), r.begin() + n); };
    auto longRecord = Record("Kept", std::vector<uint8_t>(70000, 1));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool dynamic;
        uint32_t value;  // MAIN's value after the pass
        uint8_t result;
    };
    // A cut tail is not counted as a failed symbol: in the first case the good record before it
    // gives 42 and result 1. In the last case the first section is restored in full and the second
    // yields nothing, and the two together give 2.
    const Case cases[] = {
        {"a short record cut", join({header(0xFFFFFFFFu, 0xFFFFFFF0u), good, cut(good, 10)}), false, 42, 1},
        {"a long record cut", join({header(0xFFFFFFFFu, 0xFFFFFFF0u), cut(longRecord, 66000)}), true, 5, 0},
        {"the first record cut", join({header(0xFFFFFFFFu, 0xFFFFFFF0u), cut(good, 12)}), true, 5, 0},
        {"the second section cut",
         join({header(1, uint32_t(good.size())), good, header(0xFFFFFFFFu, 0xFFFFFFF0u), cut(good, 12)}), true, 42, 2},
    };
    for (const Case& c : cases) {
        StoreU32(server.Data(0x4020), 5);
        CountingInput in(c.bytes);
        uint8_t r = 0xEE;
        EXPECT_EQ(server.RestorePersistentData(&in, &r, c.dynamic, nullptr), 0u);
        // One failed take is allowed, as it is how the pass learns that the record is not there. A
        // second would mean it tried again after that.
        EXPECT_LE(in.failedTakes, 1u) << c.what;
        EXPECT_LT(in.calls, 20u) << c.what;
        EXPECT_EQ(Value(0), c.value) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
}

// The file is opened without blocking: a FIFO of its name is something
// there that cannot be read, not a file to wait for.
TEST(HostPersistence, AFifoOfTheFilesNameIsNotWaitedFor) {
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // six X.
    char folder[] = "/tmp/kv_persistent_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string root = folder;
    ASSERT_EQ(::mkdir((root + "/Persistent").c_str(), 0755), 0);
    const std::string path = HostPersistentPath(root, 0x05020000);
    // Neither start value is what the loads should leave: bytes holds something and present is
    // true, so the checks for an empty vector and for false depend on the function really setting
    // them.
    std::vector<uint8_t> bytes = {1};
    bool present = true;
    // The return value alone cannot tell a first start from a file that is there but unreadable,
    // as it is false for both. The present flag makes the difference: false here, true for the
    // FIFO below.
    EXPECT_FALSE(HostLoadPersistent(root, 0x05020000, bytes, &present));
    EXPECT_FALSE(present);  // nothing there: a first start
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    // Bounded: an open that waits for a writer fails here, and a writer of
    // our own then lets it go, so the test ends either way.
    auto load = std::async(std::launch::async, [&] { return HostLoadPersistent(root, 0x05020000, bytes, &present); });
    // Five seconds are far more than an open without blocking needs. The wait must not be replaced
    // by a plain get, which would hang with the load it is meant to watch.
    if (load.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the load waits on the FIFO " << path;
        // Opening the write end lets a blocked reader's open return. Without it the test could not
        // end, since the future of std::async waits for its thread. O_NONBLOCK keeps this open
        // from blocking in turn: with no reader there it fails and gives a negative value.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_FALSE(load.get());
    EXPECT_TRUE(present);
    EXPECT_TRUE(bytes.empty());
    ::unlink(path.c_str());
    // With the FIFO removed, the same path takes an ordinary save and load, which shows that the
    // refusal came from the kind of file and not from the folder or the name.
    ASSERT_TRUE(HostSavePersistent(root, 0x05020000, {1, 2, 3}));
    EXPECT_TRUE(HostLoadPersistent(root, 0x05020000, bytes, &present));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    ::unlink(path.c_str());
    ::rmdir((root + "/Persistent").c_str());
    ::rmdir(folder);
}

// A member record has a name that begins with a dot and continues the path of the container before
// it; its depth is in the low bits of the flags. The cases push name and depth past what the pass
// can hold or expect, and the guards around the area have to stay intact.
TEST_F(Persistent, MemberRecordsStayInsideTheRestoreContext) {
    // Only y carries the persistent flag; x and the symbol P itself do not. y lies at offset 4,
    // which is why the checks read Value(4).
    int point = t.Struct("POINT", {{"x", DINT}, {"y", DINT}}, {0x2, 0x2 | B::kPersistent});
    t.AddSymbol("P", point, 0x4020, 0);
    Load(server, t);
    // Flag 0x8000 and no data: the record holds no value of its own and only says whose members
    // follow. It counts as restored, so a stream whose only member fails gives result 2 and not 0.
    const auto container = Record("P", {}, 0x8000);
    struct Case {
        const char* what;
        std::vector<uint8_t> member;
        uint8_t result;
        bool traced;
    } cases[] = {
        {"restored", Record(".y", Le32(42), 1), 1, false},
        {"name beyond the context", Record("." + std::string(600, 'y'), Le32(42), 1), 2, true},
        {"depth beyond the context", Record(".y", Le32(42), 250), 2, true},
        {"a depth skipped", Record(".y", Le32(42), 3), 2, true},
    };
    for (const Case& c : cases) {
        StoreU32(server.Data(0x4020) + 4, 5);
        server.traced.clear();
        EXPECT_EQ(Restore(server, Section({container, c.member})), c.result) << c.what;
        EXPECT_EQ(Value(4), c.result == 1 ? 42u : 5u) << c.what;
        EXPECT_EQ(!server.traced.empty(), c.traced) << c.what;
    }
    // Behind a symbol that is not found its members are skipped.
    StoreU32(server.Data(0x4020) + 4, 5);
    // No result is checked, only that y of P stays 5: a member must not be applied to a container
    // that was named earlier or to any symbol that happens to have a member of that name.
    Restore(server, Section({Record("Q", {}, 0x8000), Record(".y", Le32(42), 1)}));
    EXPECT_EQ(Value(4), 5u);
    EXPECT_TRUE(server.GuardsIntact());
}

// The whole round trip: snapshot, write types, records and dynamic records, then read them back in
// the same order on a server with the same table. Nothing in the stream is separated by more than
// its own lengths, so changing the order on one side alone breaks the reading.
TEST_F(Persistent, SavedDataRestoresIntoASecondServer) {
    int point = t.Struct("POINT", {{"x", DINT}, {"y", DINT}}, {0x2, 0x2 | B::kPersistent});
    t.AddSymbol("Count", DINT, 0x4020, 0, 0x1);
    t.AddSymbol("P", point, 0x4020, 8);
    t.AddSymbol("Plain", DINT, 0x4020, 16);
    Load(server, t);
    StoreU32(server.Data(0x4020), 1234);
    StoreU32(server.Data(0x4020) + 8, 5);
    StoreU32(server.Data(0x4020) + 12, 6);
    StoreU32(server.Data(0x4020) + 16, 7);
    // With 1 as its first argument the snapshot needs the two lock callbacks and refuses with
    // 0x70E when they are missing. The tests that pass 0 go without them.
    EXPECT_EQ(server.SnapshotPersistentData(1, nullptr, nullptr, nullptr), 0x70Eu);
    int locks = 0;
    auto lock = [](void* c) { ++*static_cast<int*>(c); };
    auto unlock = [](void* c) { --*static_cast<int*>(c); };
    ASSERT_EQ(server.SnapshotPersistentData(1, &locks, lock, unlock), 0u);
    // The callbacks count up and down on the same variable, so 0 means that every lock taken
    // during the snapshot was released again.
    EXPECT_EQ(locks, 0);
    HostPersistentOutput out;
    server.WritePersistentTypes(&out, server.SymbolData());
    server.WritePersistentRecords(&out, server.SymbolData());
    server.WriteDynamicRecords(&out, server.SymbolData());

    PersistServer second;
    second.AddArea(0x4020, 64);
    Load(second, t);
    HostPersistentInput in(out.bytes);
    PexSymbolData* types = nullptr;
    ASSERT_EQ(second.ReadPersistentTypes(&in, &types), 1u);
    uint8_t r = 0;
    // The types read from the stream are passed on here and must stay alive during the pass; they
    // are freed only after it. Passing true makes the pass read the dynamic records too, without
    // which the position check below could not reach the end.
    ASSERT_EQ(second.RestorePersistentData(&in, &r, true, types), 0u);
    FreePersistentTypes(types);
    EXPECT_EQ(r, 1);
    // The reader has to consume exactly what the writer produced. A length that is off by a few
    // bytes can still restore the right values and would be seen only here.
    EXPECT_EQ(in.Position(), in.Size());
    EXPECT_EQ(LoadU32(second.Data(0x4020)), 1234u);
    EXPECT_EQ(LoadU32(second.Data(0x4020) + 8), 0u);  // x is not persistent
    EXPECT_EQ(LoadU32(second.Data(0x4020) + 12), 6u);
    EXPECT_EQ(LoadU32(second.Data(0x4020) + 16), 0u);
    EXPECT_TRUE(second.traced.empty());
}

// A type's GUID stands for its layout: the same in every table whatever
// the order of its symbols, another once the type changed.
TEST(TypeGuids, FollowTheLayoutNotThePosition) {
    // Looks the type up by name, because the same type has a different index in the tables
    // compared.
    auto guidOf = [](const B& b, const std::string& name) {
        const B::Type& t = b.Types()[b.TypeByName(name)];
        return std::vector<uint8_t>(t.guid, t.guid + 16);
    };
    B one, two, changed;
    {
        const int dint = one.TypeByName("DINT");
        const int rec = one.Struct("REC", {{"a", dint}, {"b", dint}, {"s", one.String(80)}});
        one.AddSymbol("MAIN.rec", rec, 0x4020, 0, 0x1);
        one.AddSymbol("MAIN.txt", one.String(10), 0x4020, 100, 0x1);
    }
    {
        const int dint = two.TypeByName("DINT");
        two.AddSymbol("MAIN.txt", two.String(10), 0x4020, 100, 0x1);
        const int rec = two.Struct("REC", {{"a", dint}, {"b", dint}, {"s", two.String(80)}});
        two.AddSymbol("MAIN.rec", rec, 0x4020, 0, 0x1);
    }
    {
        const int rec = changed.Struct("REC", {{"b", changed.TypeByName("INT")}, {"a", changed.TypeByName("DINT")},
                                               {"c", changed.TypeByName("DINT")}, {"s", changed.String(10)}});
        changed.AddSymbol("MAIN.rec", rec, 0x4020, 0, 0x1);
    }
    for (const char* name : {"REC", "STRING(80)", "STRING(10)", "DINT"})
        EXPECT_EQ(guidOf(one, name), guidOf(two, name)) << name;
    // Same name, different members: a restore that went by the name alone would copy the old bytes
    // over a structure laid out differently.
    EXPECT_NE(guidOf(one, "REC"), guidOf(changed, "REC"));
    EXPECT_NE(guidOf(one, "STRING(80)"), guidOf(one, "STRING(10)"));
    // Both are four bytes wide, so the GUID takes in more than the size.
    EXPECT_NE(guidOf(one, "DINT"), guidOf(one, "UDINT"));
}

// Saved under one version of the types, restored under another: members by
// name, the strings cut with their NUL, an unchanged structure whole.
TEST(PersistentTypes, ChangedTypesRestoreMemberByMember) {
    B before, after;
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz", digits = "0123456789abcdef";
    {
        const int dint = before.TypeByName("DINT");
        // Here a lies at 0, b at 4 and s at 8. In the changed version b (INT) lies at 0, a at 2, c
        // at 6 and s at 10, so a copy by offset would put wrong values into every member, and only
        // matching by name gives the numbers expected below.
        before.AddSymbol("MAIN.rec",
                         before.Struct("REC", {{"a", dint}, {"b", dint}, {"s", before.String(80)}}), 0x4020, 0, 0x1);
        before.AddSymbol("MAIN.txt", before.String(80), 0x4020, 100, 0x1);
        before.AddSymbol("MAIN.same", before.Struct("SAME", {{"p", dint}, {"q", dint}}), 0x4020, 200, 0x1);
    }
    {
        const int dint = after.TypeByName("DINT");
        after.AddSymbol("MAIN.rec",
                        after.Struct("REC", {{"b", after.TypeByName("INT")}, {"a", dint}, {"c", dint},
                                             {"s", after.String(10)}}),
                        0x4020, 0, 0x1);
        after.AddSymbol("MAIN.txt", after.String(10), 0x4020, 100, 0x1);
        after.AddSymbol("MAIN.same", after.Struct("SAME", {{"p", dint}, {"q", dint}}), 0x4020, 200, 0x1);
    }
    auto load = [](PersistServer& s, const B& b) {
        s.AddArea(0x4020, 512);
        auto d = b.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        s.Install(block);
    };
    PersistServer first;
    load(first, before);
    uint8_t* m = first.Data(0x4020);
    StoreU32(m, 11);
    StoreU32(m + 4, 22);
    std::memcpy(m + 8, alphabet.c_str(), alphabet.size() + 1);
    std::memcpy(m + 100, digits.c_str(), digits.size() + 1);
    StoreU32(m + 200, 1);
    StoreU32(m + 204, 2);
    ASSERT_EQ(first.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
    HostPersistentOutput out;
    first.WritePersistentTypes(&out, first.SymbolData());
    first.WritePersistentRecords(&out, first.SymbolData());
    first.WriteDynamicRecords(&out, first.SymbolData());

    PersistServer second;
    load(second, after);
    uint8_t* n = second.Data(0x4020);
    std::memset(n, 0x77, 512);  // start values: what is not restored keeps them
    HostPersistentInput in(out.bytes);
    PexSymbolData* types = nullptr;
    ASSERT_EQ(second.ReadPersistentTypes(&in, &types), 1u);
    uint8_t r = 0;
    ASSERT_EQ(second.RestorePersistentData(&in, &r, true, types), 0u);
    FreePersistentTypes(types);
    // The two strings are shortened and still count as restored. The result is 2 because of
    // MAIN.rec, where b has another type and c has no saved value, and that is also the only
    // symbol the message names.
    EXPECT_EQ(r, 2);
    EXPECT_EQ(LoadU16(n), 0x7777u);            // b: DINT then, INT now
    EXPECT_EQ(LoadU32(n + 2), 11u);            // a
    EXPECT_EQ(LoadU32(n + 6), 0x77777777u);    // c: new
    // Eleven bytes are compared, the NUL among them: STRING(80) cut to STRING(10) keeps ten
    // characters and ends in the last byte of its room.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n + 10), 11), std::string("abcdefghij") + '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(n + 100), 11), std::string("0123456789") + '\0');
    EXPECT_EQ(LoadU32(n + 200), 1u);
    EXPECT_EQ(LoadU32(n + 204), 2u);
    ASSERT_EQ(second.traced.size(), 1u);
    EXPECT_EQ(second.traced[0], "Persistent data of symbol 'MAIN.rec' partly restored.");
}

// A reference that is not persistent itself: the persistent members of
// what it refers to are saved by their paths and restored through it.
TEST(PersistentTypes, ReferencedPersistentMembersSurviveSaveAndRestore) {
    // The parser reads a variant where its value lies.
    class ReferenceServer final : public PersistServer {
    public:
        void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* size) override {
            uint8_t flags = 0;
            return GetValueMemory(group, offset, size, &flags);
        }
    };
    B t;
    const int dint = t.TypeByName("DINT");
    const int obj = t.Struct("ST_OBJ", {{"keep", dint}, {"lose", dint}}, {B::kPersistent, 0});
    // Two elements of 8 bytes from index 1, then n: with the object at 256 the members keep lie at
    // 256 and 264, and n at 272. The index in a saved path is the one of the declaration, so the
    // names read o[1] and o[2].
    const int two = t.Struct("ST_TWO", {{"o", t.Array(obj, {{1, 2}})}, {"n", dint}});
    const int var = t.VariantType();
    t.AddSymbol("MAIN.ref", var, 0x4020, 0).ext = 0x10;
    t.AddSymbol("MAIN.two", var, 0x4020, 32).ext = 0x10;
    t.AddSymbol("MAIN.count", dint, 0x4020, 64, 0x1);  // a snapshot needs a persistent record
    auto load = [&](ReferenceServer& s) {
        s.AddArea(0x4020, 512);
        auto d = t.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        s.Install(block);
        // Each reference holds its object in the area: ST_OBJ at 128, ST_TWO at 256.
        uint8_t* m = s.Data(0x4020);
        // Fills each reference with a record that holds the object's GUID, its size and, in data,
        // the address of the object. The address is taken from this server's own area, so each of
        // the two servers refers to its own objects and a restore through the reference cannot
        // write into the other's memory.
        for (const auto& [at, type, object] : {std::tuple{0u, obj, 128u}, std::tuple{32u, two, 256u}}) {
            PexVariantRecord r{};
            std::memcpy(r.guid, t.Types()[type].guid, 16);
            r.size = t.Types()[type].size;
            r.typeCode = 0x41;
            r.flags = kVariantOwned | kVariantExternal;
            // The pointer itself is copied into data, not what it points to. The flags say owned
            // although the object lies inside the area, so these records must not be released:
            // there is no allocated block behind them.
            const uint8_t* p = m + object;
            std::memcpy(r.data, &p, sizeof p);
            std::memcpy(m + at, &r, sizeof r);
        }
    };
    ReferenceServer first;
    load(first);
    uint8_t* m = first.Data(0x4020);
    StoreU32(m + 128, 11);       // MAIN.ref^.keep
    StoreU32(m + 132, 12);       // MAIN.ref^.lose
    StoreU32(m + 256, 21);       // MAIN.two^.o[1].keep
    StoreU32(m + 260, 22);
    StoreU32(m + 264, 31);       // MAIN.two^.o[2].keep
    StoreU32(m + 268, 32);
    StoreU32(m + 272, 41);       // MAIN.two^.n
    StoreU32(m + 64, 5);         // MAIN.count
    ASSERT_EQ(first.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
    ASSERT_TRUE(first.HasDynamicRecords(first.SymbolData()));
    std::vector<std::string> names;
    PexSymbolData* b = first.SymbolData();
    // After the snapshot this list holds the records made for referenced members. MAIN.count is
    // persistent itself and does not appear in it, and lose and n are missing because they lack
    // the persistent flag.
    for (uint32_t i = 0; i < b->ownedRecords.Count(); ++i) {
        const auto* r = static_cast<const uint8_t*>(b->ownedRecords[i]);
        PexPersistentView v;
        ASSERT_TRUE(ReadPersistentRecord(r, LoadU32(r), v));
        names.emplace_back(v.name, v.nameLength);
        EXPECT_EQ(v.dataSize, 4u);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MAIN.ref^.keep", "MAIN.two^.o[1].keep", "MAIN.two^.o[2].keep"}));
    HostPersistentOutput out;
    first.WritePersistentTypes(&out, b);
    first.WritePersistentRecords(&out, b);
    first.WriteDynamicRecords(&out, b);

    ReferenceServer second;
    load(second);
    HostPersistentInput in(out.bytes);
    PexSymbolData* types = nullptr;
    second.ReadPersistentTypes(&in, &types);
    uint8_t r = 0;
    ASSERT_EQ(second.RestorePersistentData(&in, &r, true, types), 0u);
    FreePersistentTypes(types);
    EXPECT_EQ(r, 1);
    const uint8_t* n = second.Data(0x4020);
    EXPECT_EQ(LoadU32(n + 128), 11u);
    // The second area held 0 here before the pass, so 0 means that lose was not restored; 12 would
    // mean that the reference had been saved as a whole.
    EXPECT_EQ(LoadU32(n + 132), 0u);
    EXPECT_EQ(LoadU32(n + 256), 21u);
    EXPECT_EQ(LoadU32(n + 260), 0u);
    EXPECT_EQ(LoadU32(n + 264), 31u);
    EXPECT_EQ(LoadU32(n + 272), 0u);
    EXPECT_EQ(LoadU32(n + 64), 5u);
    EXPECT_TRUE(second.traced.empty());
}

// The referenced object's own variants: a persistent one is saved as its
// flat image (its payload allocated for it), another that holds an object
// is walked for that object's persistent members; both come back through
// the reference.
TEST(PersistentTypes, VariantMembersOfAReferencedObjectSurviveSaveAndRestore) {
    class ReferenceServer final : public PersistServer {
    public:
        void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* size) override {
            uint8_t flags = 0;
            return GetValueMemory(group, offset, size, &flags);
        }
    };
    B t;
    const int dint = t.TypeByName("DINT");
    const int var = t.VariantType();
    const int point = t.Struct("ST_P", {{"a", dint}, {"b", dint}, {"c", dint}});
    const int obj = t.Struct("ST_OBJ", {{"keep", dint}, {"lose", dint}}, {B::kPersistent, 0});
    // A variant record takes 32 bytes, so with the holder at 128 v lies at 128, w at 160 and n at
    // 192. v is persistent and is saved as one record; w is not, but its object has a persistent
    // member that must still be found.
    const int holder = t.Struct("ST_VOBJ", {{"v", var}, {"w", var}, {"n", dint}},
                                {B::kPersistent | B::kVariant, B::kVariant, 0});
    t.AddSymbol("MAIN.ref", var, 0x4020, 0).ext = 0x10;
    t.AddSymbol("MAIN.count", dint, 0x4020, 64, 0x1);
    // A variant at `at` holding the object of `type` at `object`.
    auto hold = [&](uint8_t* m, uint32_t at, int type, uint32_t object) {
        // The owned flags are set on memory inside the area, as the records of a running program
        // would have them. Anything that releases such a record would free an address that was
        // never allocated.
        PexVariantRecord r{};
        std::memcpy(r.guid, t.Types()[type].guid, 16);
        r.size = t.Types()[type].size;
        r.typeCode = kVariantByGuid;
        r.flags = kVariantOwned | kVariantExternal;
        const uint8_t* p = m + object;
        std::memcpy(r.data, &p, sizeof p);
        std::memcpy(m + at, &r, sizeof r);
    };
    // MAIN.ref holds ST_VOBJ at 128; its v a point at 256, its w ST_OBJ at 300.
    auto load = [&](ReferenceServer& s) {
        s.AddArea(0x4020, 512);
        auto d = t.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        s.Install(block);
        uint8_t* m = s.Data(0x4020);
        hold(m, 0, holder, 128);
        hold(m, 128, point, 256);
        hold(m, 160, obj, 300);
    };
    ReferenceServer first;
    ReferenceServer second;
    PexVariantRecord own{};
    PexSymbolData* types = nullptr;
    // Whatever the test made is given back at its end and on a failed
    // assertion's return alike: the payloads of both variants, the types
    // read back, so that a failing check fails this test alone. A variant
    // the restore did not replace still points into the area (no block of
    // its own to give back).
    struct Cleanup {
        std::function<void()> run;
        // Declared after the servers and the variables it captures by reference, so it is
        // destroyed before them and finds them alive. This also holds when an assertion leaves the
        // test early.
        ~Cleanup() { run(); }
    } cleanup{[&] {
        ClearVariantRecord(own);
        FreePersistentTypes(types);
        // When the test stopped before the second server got its table there is no block to look
        // at, and the variant is left alone.
        if (uint8_t* n = second.SymbolData() ? second.Data(0x4020) : nullptr) {
            PexVariantRecord v;
            std::memcpy(&v, n + 128, sizeof v);
            const uint8_t* payload = VariantData(v);
            // Only a payload outside the 512 bytes of the area was allocated by the restore. One
            // inside is the point at 256 that load put there, and freeing it would hand the
            // allocator an address in the middle of the area.
            if (payload < n || payload >= n + 512) ReleaseVariantDeep(second.SymbolData(), v);
            std::memset(n + 128, 0, sizeof v);
        }
    }};
    load(first);
    uint8_t* m = first.Data(0x4020);
    // MAIN.ref^.v^: a payload allocated for the record, outside the area.
    const uint32_t xyz[3] = {7, 8, 9};
    InitVariantRecord(own, t.Types()[point].guid, 12, xyz, 0, false);
    // The bytes of the record are copied, so own and the record in the area now share one payload.
    // Only own may give it back; releasing the copy as well would free it twice.
    std::memcpy(m + 128, &own, sizeof own);
    StoreU32(m + 300, 11);                                            // MAIN.ref^.w^.keep
    StoreU32(m + 304, 12);
    StoreU32(m + 192, 13);                                            // MAIN.ref^.n
    ASSERT_EQ(first.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
    std::vector<std::string> names;
    PexSymbolData* b = first.SymbolData();
    for (uint32_t i = 0; i < b->ownedRecords.Count(); ++i) {
        const auto* r = static_cast<const uint8_t*>(b->ownedRecords[i]);
        PexPersistentView v;
        ASSERT_TRUE(ReadPersistentRecord(r, LoadU32(r), v));
        names.emplace_back(v.name, v.nameLength);
    }
    // v gives a single record whose path ends in ^, the image of the whole point. w gives no
    // record of its own, only one for the member keep of the object it holds.
    EXPECT_EQ(names, (std::vector<std::string>{"MAIN.ref^.v^", "MAIN.ref^.w^.keep"}));
    HostPersistentOutput out;
    first.WritePersistentTypes(&out, b);
    first.WritePersistentRecords(&out, b);
    first.WriteDynamicRecords(&out, b);
    // Comes after the three writes, as the snapshot and the writes may still look at the variant
    // in the first area, whose copy points to the payload freed here.
    ClearVariantRecord(own);

    load(second);
    HostPersistentInput in(out.bytes);
    second.ReadPersistentTypes(&in, &types);
    uint8_t r = 0;
    ASSERT_EQ(second.RestorePersistentData(&in, &r, true, types), 0u);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(second.traced.empty());
    uint8_t* n = second.Data(0x4020);
    EXPECT_EQ(LoadU32(n + 300), 11u);
    EXPECT_EQ(LoadU32(n + 304), 0u);
    EXPECT_EQ(LoadU32(n + 192), 0u);
    // The persistent variant holds a payload of its own with the point.
    PexVariantRecord v;
    std::memcpy(&v, n + 128, sizeof v);
    EXPECT_EQ(std::memcmp(v.guid, t.Types()[point].guid, 16), 0);
    ASSERT_EQ(v.size, 12u);
    ASSERT_EQ(v.flags & (kVariantOwned | kVariantExternal), kVariantOwned | kVariantExternal);
    // The payload is compared with 7, 8 and 9, the values of the first server's allocated point,
    // while the object at 256 in the second area was not filled with them.
    const uint8_t* payload = VariantData(v);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(LoadU32(payload + 4 * i), 7 + i);
}

// Persistent bit members of a referenced object: one record each (the
// path, the size in bits, its bits from bit 0), restored bit by bit; the
// neighbours in the same byte keep theirs.
TEST(PersistentTypes, BitMembersOfAReferencedObjectSurviveSaveAndRestore) {
    class ReferenceServer final : public PersistServer {
    public:
        void* GetSymbolValueAddress(uint32_t group, uint32_t offset, uint32_t* size) override {
            uint8_t flags = 0;
            return GetValueMemory(group, offset, size, &flags);
        }
    };
    B t;
    const int dint = t.TypeByName("DINT");
    const int bit = t.Alias("BIT", t.TypeByName("BOOL"));
    // For a type used with the bit-sized flag the size counts bits, so the alias of BOOL has to be
    // set to 1 by hand.
    t.TypeAt(bit).size = 1;
    const uint32_t kBit = B::kBitSized | 0x2;
    const int obj = t.Struct("ST_BOBJ", {{"keep", dint}, {"f0", bit}, {"f1", bit}, {"f2", bit}},
                             {B::kPersistent, kBit | B::kPersistent, kBit, kBit | B::kPersistent});
    // Offsets of bit members count in bits from the start of the structure: 32, 34 and 36 are bits
    // 0, 2 and 4 of byte 4. The gaps between them are there to catch a restore that writes more
    // than its one bit.
    for (uint32_t i = 1; i <= 3; ++i) t.TypeAt(obj).members[i].offs = 32 + 2 * (i - 1);  // bits 0, 2, 4 of byte 4
    t.TypeAt(obj).size = 8;
    const int var = t.VariantType();
    t.AddSymbol("MAIN.ref", var, 0x4020, 0).ext = 0x10;
    t.AddSymbol("MAIN.count", dint, 0x4020, 64, 0x1);
    auto load = [&](ReferenceServer& s) {
        s.AddArea(0x4020, 512);
        auto d = t.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        s.Install(block);
        uint8_t* m = s.Data(0x4020);
        PexVariantRecord r{};
        std::memcpy(r.guid, t.Types()[obj].guid, 16);
        r.size = 8;
        r.typeCode = kVariantByGuid;
        r.flags = kVariantOwned | kVariantExternal;
        const uint8_t* p = m + 128;
        std::memcpy(r.data, &p, sizeof p);
        std::memcpy(m, &r, sizeof r);
    };
    ReferenceServer first;
    load(first);
    uint8_t* m = first.Data(0x4020);
    StoreU32(m + 128, 11);
    m[132] = 0b00010101;  // f0, f1 and f2 set
    ASSERT_EQ(first.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
    std::vector<std::string> names;
    PexSymbolData* b = first.SymbolData();
    for (uint32_t i = 0; i < b->ownedRecords.Count(); ++i) {
        const auto* r = static_cast<const uint8_t*>(b->ownedRecords[i]);
        PexPersistentView v;
        ASSERT_TRUE(ReadPersistentRecord(r, LoadU32(r), v));
        names.emplace_back(v.name, v.nameLength);
        // keep is an ordinary DINT; the other records must carry the bit flag, and their data size
        // of 1 then means one bit. Their data is 1 also for f2, which lies at bit 4 in memory: the
        // saved value is moved down to bit 0.
        if (names.back() != "MAIN.ref^.keep") {
            EXPECT_TRUE(v.flags & kPersistentBitValue) << names.back();
            EXPECT_EQ(v.dataSize, 1u);
            EXPECT_EQ(v.data[0], 1u);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MAIN.ref^.keep", "MAIN.ref^.f0", "MAIN.ref^.f2"}));
    HostPersistentOutput out;
    first.WritePersistentTypes(&out, b);
    first.WritePersistentRecords(&out, b);
    first.WriteDynamicRecords(&out, b);

    ReferenceServer second;
    load(second);
    uint8_t* n = second.Data(0x4020);
    n[132] = 0b11000000;  // neighbours outside the members
    HostPersistentInput in(out.bytes);
    PexSymbolData* types = nullptr;
    second.ReadPersistentTypes(&in, &types);
    uint8_t r = 0;
    ASSERT_EQ(second.RestorePersistentData(&in, &r, true, types), 0u);
    FreePersistentTypes(types);
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(second.traced.empty());
    EXPECT_EQ(LoadU32(n + 128), 11u);
    // Starting from 11000000, f0 sets bit 0 and f2 sets bit 4, which gives 11010001. Bit 2 stays 0
    // because f1 was set in the first server but has no record, and the two upper bits keep what
    // was there.
    EXPECT_EQ(n[132], 0b11010001);  // f0 and f2 back, f1 not saved
}

// A persistent variant member saved whole as its flat image ("P.h.ref^",
// an object that holds a variant of its own), restored into a reference
// that holds nothing, an object, a variant of another type, or the owned
// flags over a cleared address that a typed copy of the record leaves:
// each comes back as the saved object, what it held is given back.
TEST(PersistentTypes, FlatImageOfAReferenceRestoresOverWhatItHolds) {
    B t;
    const int dint = t.TypeByName("DINT");
    const int var = t.VariantType();
    const int obj = t.Struct("ST_OBJ", {{"v", var}, {"n", dint}}, {B::kVariant, 0});
    const int other = t.Struct("ST_OTHER", {{"a", dint}, {"b", dint}, {"c", dint}, {"d", dint}});
    const int three = t.Array(dint, {{0, 3}});
    const int h = t.Struct("ST_H", {{"ref", var}, {"k", dint}}, {B::kPersistent | B::kVariant, 0});
    t.AddSymbol("P.h", h, 0x4020, 0);
    auto load = [&](PersistServer& s) {
        s.AddArea(0x4020, 256);
        auto d = t.Download(0x4, 100);
        PexSymbolData* block = s.AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
        ASSERT_NE(block, nullptr);
        s.Install(block);
    };
    // An owned ST_OBJ whose v owns three DINTs.
    auto object = [&](PexVariantRecord& r, uint32_t first, int32_t n) {
        uint8_t value[36] = {};
        PexVariantRecord inner{};
        const uint32_t xyz[3] = {first, first + 1, first + 2};
        InitVariantRecord(inner, t.Types()[three].guid, 12, xyz, 0, false);
        std::memcpy(value, &inner, sizeof inner);
        std::memcpy(value + 32, &n, 4);
        InitVariantRecord(r, t.Types()[obj].guid, 36, value, 0, false);
    };
    // Taken before the first variant is made and compared after the last server is gone. Any
    // payload that a restore overwrites without giving it back leaves the count higher at the end,
    // even though the restored values are right.
    const int64_t before = OrteliaGetMemStats().liveBlocks;
    std::vector<uint8_t> saved;
    {
        PersistServer first;
        load(first);
        PexVariantRecord r{};
        object(r, 7, 42);
        std::memcpy(first.Data(0x4020), &r, sizeof r);
        ASSERT_EQ(first.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
        HostPersistentOutput out;
        first.WritePersistentTypes(&out, first.SymbolData());
        first.WritePersistentRecords(&out, first.SymbolData());
        first.WriteDynamicRecords(&out, first.SymbolData());
        saved = out.bytes;
        // The record in the area is the only one that still leads to both payloads. It has to be
        // released while the server exists; the stream was copied to saved before.
        first.ReleaseVariant(reinterpret_cast<PexVariantRecord*>(first.Data(0x4020)));
    }
    const struct {
        const char* holds;
        std::function<void(PersistServer&, PexVariantRecord&)> fill;
    } cases[] = {
        {"nothing", [](PersistServer&, PexVariantRecord&) {}},
        {"an object", [&](PersistServer&, PexVariantRecord& r) { object(r, 100, -1); }},
        {"another type", [&](PersistServer&, PexVariantRecord& r) {
             const uint32_t abcd[4] = {1, 2, 3, 4};
             InitVariantRecord(r, t.Types()[other].guid, 16, abcd, 0, false);
         }},
        {"owned flags over a cleared address", [&](PersistServer& s, PexVariantRecord& r) {
             object(r, 100, -1);
             PexVariantRecord payload = r;
             // The address is cleared in r and the payload released through the copy, so r still
             // says owned, with type and size, but has nothing behind it. The restore must go by
             // the address before it releases or reads what the reference holds.
             std::memset(r.data, 0, sizeof r.data);
             s.ReleaseVariant(&payload);  // the payload goes; the record keeps its flags
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holds);
        PersistServer second;
        load(second);
        PexVariantRecord held{};
        c.fill(second, held);
        // The area takes over what held owns by a copy of its bytes. held is not released
        // afterwards, as the restore gives the old payload back through the record in the area.
        std::memcpy(second.Data(0x4020), &held, sizeof held);
        HostPersistentInput in(saved);
        PexSymbolData* types = nullptr;
        second.ReadPersistentTypes(&in, &types);
        uint8_t result = 0;
        ASSERT_EQ(second.RestorePersistentData(&in, &result, true, types), 0u);
        FreePersistentTypes(types);
        EXPECT_EQ(result, 1);
        EXPECT_TRUE(second.traced.empty());
        PexVariantRecord v;
        std::memcpy(&v, second.Data(0x4020), sizeof v);
        EXPECT_EQ(std::memcmp(v.guid, t.Types()[obj].guid, 16), 0);
        ASSERT_EQ(v.size, 36u);
        ASSERT_EQ(v.flags & (kVariantOwned | kVariantExternal), kVariantOwned | kVariantExternal);
        const uint8_t* payload = VariantData(v);
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(static_cast<int32_t>(LoadU32(payload + 32)), 42);
        PexVariantRecord inner;
        std::memcpy(&inner, payload, sizeof inner);
        ASSERT_EQ(inner.size, 12u);
        ASSERT_NE(VariantData(inner), nullptr);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(LoadU32(VariantData(inner) + 4 * i), 7 + i);
        // Releases the outer payload and the inner one it leads to. Leaving this out would raise
        // the block count checked at the end by what each round restored.
        second.ReleaseVariant(reinterpret_cast<PexVariantRecord*>(second.Data(0x4020)));
    }
    EXPECT_EQ(OrteliaGetMemStats().liveBlocks, before);
}

TEST_F(Persistent, BitAddressedSymbolsKeepTheirNeighbours) {
    const int bit1 = t.Alias("BIT1", t.TypeByName("BOOL"));
    const int bits3 = t.Alias("BITS3", t.TypeByName("BYTE"));
    t.TypeAt(bit1).size = 1;
    t.TypeAt(bits3).size = 3;
    // In group 0x4021 the offset counts the bits of area 0x4020: 8 * 8 + 3 = 67 is bit 3 of byte
    // 8, and 9 * 8 + 6 = 78 is bit 6 of byte 9, from where three bits reach into byte 10.
    t.AddSymbol("Flag", bit1, 0x4021, 8 * 8 + 3, 0x2 | 0x1);
    t.AddSymbol("Three", bits3, 0x4021, 9 * 8 + 6, 0x2 | 0x1);  // bits 6, 7 and the next byte's 0
    Load(server, t);
    server.Data(0x4020)[8] = 0b00001000;
    server.Data(0x4020)[9] = 0b01000000;
    server.Data(0x4020)[10] = 0b00000001;
    ASSERT_EQ(server.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
    HostPersistentOutput out;
    server.WritePersistentRecords(&out, server.SymbolData());

    PersistServer second;
    second.AddArea(0x4020, 64);
    Load(second, t);
    // The second memory holds the exact opposite of the first, in the symbols' bits and around
    // them. Byte 9 goes from 10111111 to 01111111: bit 6 is set, bit 7 is cleared, and the six
    // neighbours stay 1. A restore of whole bytes would clear those neighbours.
    second.Data(0x4020)[8] = 0b11110111;
    second.Data(0x4020)[9] = 0b10111111;
    second.Data(0x4020)[10] = 0b11111110;
    // Only the records were written, without types and dynamic records, so the stream starts with
    // the section itself and Restore runs with its defaults.
    EXPECT_EQ(Restore(second, out.bytes), 1);
    EXPECT_EQ(second.Data(0x4020)[8], 0b11111111);
    EXPECT_EQ(second.Data(0x4020)[9], 0b01111111);
    EXPECT_EQ(second.Data(0x4020)[10], 0b11111111);
    EXPECT_TRUE(second.GuardsIntact());
}

TEST_F(Persistent, TypesWithoutPersistentRecordsWriteTwoWords) {
    t.AddSymbol("Plain", DINT);
    Load(server, t);
    HostPersistentOutput out;
    server.WritePersistentTypes(&out, server.SymbolData());
    EXPECT_EQ(out.bytes.size(), 8u);
    // A saved types block whose entries run past their bytes is refused.
    HostPersistentInput in(std::vector<uint8_t>{1, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0});
    // Any address that is not null would do, and it is not read through. It is there so that the
    // check for null proves the call resets the pointer even when it refuses the block.
    PexSymbolData* types = reinterpret_cast<PexSymbolData*>(&out);
    EXPECT_EQ(server.ReadPersistentTypes(&in, &types), 0u);
    EXPECT_EQ(types, nullptr);
}

// Structures saved under one version of their type and restored under
// another: a member is restored when the new type has a member of its name
// whose type is the same (or a string of another length, cut); everything
// else keeps its value.
TEST(PersistentTypes, StructuresRestoreIntoChangedVersions) {
    // The test keeps its own small description of a structure, from which it builds the real
    // tables and, independently, reckons what the restore should leave in memory.
    struct MemberModel {
        std::string name;
        std::string type;  // "INT", "DINT", "LREAL" or "STRING(n)"
    };
    // Arrays are "A<count> <element>", e.g. "A3 INT".
    auto isArray = [](const std::string& type) { return type[0] == 'A' && type[1] != 'R'; };
    auto elements = [&](const std::string& type) -> uint32_t {
        return isArray(type) ? static_cast<uint32_t>(std::stoul(type.substr(1))) : 1;
    };
    auto elementOf = [&](const std::string& type) { return isArray(type) ? type.substr(type.find(' ') + 1) : type; };
    // A std::function because it calls itself for the element type. "A3 INT" gives 3 * 2 = 6, and
    // "STRING(12)" gives 13: the number is read from the seventh character on, and one byte is
    // added for the NUL.
    std::function<uint32_t(const std::string&)> sizeOf = [&](const std::string& type) -> uint32_t {
        if (isArray(type)) return elements(type) * sizeOf(elementOf(type));
        if (type == "INT") return 2;
        if (type == "DINT") return 4;
        if (type == "LREAL") return 8;
        return static_cast<uint32_t>(std::stoul(type.substr(7))) + 1;
    };
    auto build = [&](B& b, const std::vector<MemberModel>& members, uint8_t version) {
        std::vector<std::pair<std::string, int>> list;
        std::vector<uint32_t> flags;
        for (const auto& m : members) {
            int type = isArray(m.type) ? b.Array(b.TypeByName(elementOf(m.type)), {{0, elements(m.type)}})
                       : m.type.rfind("STRING(", 0) == 0 ? b.String(static_cast<uint32_t>(std::stoul(m.type.substr(7))))
                                                         : b.TypeByName(m.type);
            list.push_back({m.name, type});
            flags.push_back(0x2);
        }
        int s = b.Struct("REC", list, flags);
        // GUIDs by name, the structure's by its version.
        for (size_t i = 0; i < b.Types().size(); ++i) {
            B::Type& ty = b.TypeAt(static_cast<int>(i));
            std::memset(ty.guid, 0, 16);
            for (size_t k = 0; k < ty.name.size(); ++k)
                ty.guid[k % 16] = static_cast<uint8_t>(ty.guid[k % 16] * 31 + ty.name[k]);
            ty.guid[15] ^= 0x5A;
        }
        b.TypeAt(s).guid[0] = version;
        b.TypeAt(s).guid[1] = 0xC3;
        b.AddSymbol("R", s, 0x4020, 0, 0x1);
    };
    // The three strings have to stay at indices 3 to 5, since the resizing below picks from them
    // by 3 + rng() % 3.
    const char* kTypes[] = {"INT",        "DINT",       "LREAL", "STRING(5)", "STRING(12)",
                            "STRING(30)", "A3 INT",     "A5 INT", "A4 DINT"};
    constexpr uint32_t kKinds = sizeof kTypes / sizeof kTypes[0];
    std::map<uint8_t, int> outcomes;  // the seeds reach every outcome
    int cuts = 0;
    int resized = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        // Each seed has a generator of its own, so a failing seed can be run alone with the same
        // types and values.
        std::mt19937 rng(seed);
        std::vector<MemberModel> before, after;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i) before.push_back({"m" + std::to_string(i), kTypes[rng() % kKinds]});
        for (const auto& m : before) {
            // One draw in six removes the member, one retypes it and one resizes it; the other
            // three keep it. A retyped or resized member may by chance draw the type it had, which
            // the reckoning treats as unchanged.
            const uint32_t fate = rng() % 6;
            if (fate == 0) continue;  // removed
            after.push_back(m);
            if (fate == 1) after.back().type = kTypes[rng() % kKinds];  // retyped
            if (fate == 2) {  // resized: another string or INT array length
                const std::string& t0 = after.back().type;
                if (t0.rfind("STRING", 0) == 0) after.back().type = kTypes[3 + rng() % 3];
                else if (t0 == "A3 INT" || t0 == "A5 INT") after.back().type = t0 == "A3 INT" ? "A5 INT" : "A3 INT";
            }
        }
        if (rng() % 2) after.push_back({"added" + std::to_string(seed), kTypes[rng() % kKinds]});
        std::shuffle(after.begin(), after.end(), rng);
        // A structure needs a member, and the total below must not be 0, or a restore of nothing
        // would be reckoned as complete.
        if (after.empty()) after.push_back({"only", "DINT"});

        PersistServer old, now;
        // 256 bytes are enough for the largest case: six members and an added one of 31 bytes
        // each, STRING(30) with its NUL, take 217.
        old.AddArea(0x4020, 256);
        now.AddArea(0x4020, 256);
        B oldTable, newTable;
        build(oldTable, before, 1);
        build(newTable, after, 2);
        for (auto* p : {&old, &now}) {
            const B& b = p == &old ? oldTable : newTable;
            auto d = b.Download(0x4, 100);
            PexSymbolData* block = p->AllocSymbolDataFromDownload(d.data(), static_cast<uint32_t>(d.size()));
            ASSERT_NE(block, nullptr) << seed;
            p->Install(block);
        }
        // Values: distinct bytes in the old memory, a fill pattern in the new.
        for (int i = 0; i < 256; ++i) {
            // Gives values from 32 to 231, so neither 0 nor the fill 0xEE (238) occurs. An
            // untouched byte can thus be told from a restored one, and the saved strings have no
            // NUL of their own, which makes every shortened or lengthened string depend on the
            // restore to end it.
            old.Data(0x4020)[i] = static_cast<uint8_t>(rng() % 200 + 32);
            now.Data(0x4020)[i] = 0xEE;
        }
        std::vector<uint8_t> oldMemory(old.Data(0x4020), old.Data(0x4020) + 256);
        ASSERT_EQ(old.SnapshotPersistentData(0, nullptr, nullptr, nullptr), 0u);
        HostPersistentOutput out;
        old.WritePersistentTypes(&out, old.SymbolData());
        old.WritePersistentRecords(&out, old.SymbolData());
        HostPersistentInput in(out.bytes);
        PexSymbolData* types = nullptr;
        ASSERT_EQ(now.ReadPersistentTypes(&in, &types), 1u);
        uint8_t r = 0;
        ASSERT_EQ(now.RestorePersistentData(&in, &r, false, types), 0u);
        FreePersistentTypes(types);

        // The reckoning, member by member of the new type.
        std::map<std::string, std::pair<std::string, uint32_t>> oldAt;  // name -> type, offset
        // Members follow one another without padding, in the old structure here and in the new one
        // below, so an offset is the sum of the sizes before it.
        uint32_t at = 0;
        for (const auto& m : before) {
            oldAt[m.name] = {m.type, at};
            at += sizeOf(m.type);
        }
        // Elements: an array counts each of its elements.
        std::vector<uint8_t> expected(256, 0xEE);
        uint32_t restored = 0, total = 0;
        at = 0;
        for (const auto& m : after) {
            const uint32_t size = sizeOf(m.type);
            // Counts the new version only. An old member that was removed is no failure, while an
            // added one raises the total without being restored: one kept DINT and one added INT
            // give 1 of 2, result 2.
            total += elements(m.type);
            auto it = oldAt.find(m.name);
            if (it != oldAt.end()) {
                const auto& [oldType, oldOffset] = it->second;
                const bool strings = oldType.rfind("STRING", 0) == 0 && m.type.rfind("STRING", 0) == 0;
                if (oldType == m.type) {
                    std::memcpy(expected.data() + at, oldMemory.data() + oldOffset, size);
                    restored += elements(m.type);
                } else if (isArray(oldType) && isArray(m.type) && elementOf(oldType) == elementOf(m.type)) {
                    // Elements by index: those both versions have.
                    const uint32_t n = std::min(elements(oldType), elements(m.type));
                    ++resized;
                    std::memcpy(expected.data() + at, oldMemory.data() + oldOffset, n * sizeOf(elementOf(m.type)));
                    restored += n;
                } else if (strings) {
                    const uint32_t oldSize = sizeOf(oldType);
                    // STRING(12) into STRING(5): 6 bytes are less than 13, so five characters are
                    // copied and the sixth byte becomes 0. STRING(5) into STRING(12) also copies
                    // five and puts the 0 behind them, and bytes 6 to 12 keep the fill.
                    if (size < oldSize) {
                        ++cuts;
                        std::memcpy(expected.data() + at, oldMemory.data() + oldOffset, size - 1);
                        expected[at + size - 1] = 0;
                    } else {
                        std::memcpy(expected.data() + at, oldMemory.data() + oldOffset, oldSize - 1);
                        expected[at + oldSize - 1] = 0;  // its NUL, even when the saved text had none
                    }
                    ++restored;
                }
            }
            at += size;
        }
        // The sizes are compared first, because std::equal with three iterators reads as many
        // elements from after as before has.
        const bool sameType = before.size() == after.size() &&
                              std::equal(before.begin(), before.end(), after.begin(), [](auto& a, auto& b) {
                                  return a.name == b.name && a.type == b.type;
                              });
        std::string what = "seed " + std::to_string(seed);
        EXPECT_EQ(std::vector<uint8_t>(now.Data(0x4020), now.Data(0x4020) + 256), expected) << what;
        const uint8_t reckoned = restored == total ? 1 : restored ? 2 : 0;
        // The result byte is left unchecked when both lists are equal; the memory is compared in
        // either case.
        if (!sameType) {
            EXPECT_EQ(r, reckoned) << what;
            ++outcomes[reckoned];
        }
        EXPECT_TRUE(now.GuardsIntact()) << what;
        // A restore that binds handles for its own use has to give them back, whatever the
        // outcome.
        EXPECT_EQ(now.SymbolData()->nUsedDynSymbol, 0) << what;
    }
    // Guards the test itself: if a change to the type list or the draws kept the seeds from
    // reaching a complete, partial or failed restore, a cut string or a resized array, the
    // comparisons above would still pass without testing it.
    EXPECT_GT(outcomes[0], 0);
    EXPECT_GT(outcomes[1], 0);
    EXPECT_GT(outcomes[2], 0);
    EXPECT_GT(cuts, 0);
    EXPECT_GT(resized, 0);
}

}  // namespace
