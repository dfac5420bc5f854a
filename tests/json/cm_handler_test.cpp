// The coordinated-motion group handler: getInstance over a group's
// parameters, the administration payloads byte by byte, and the history
// descriptions of every group command type, mutated payloads included.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "axis/requests/special_numbers.h"
#include "coordinated/group/core/path_record_check.h"
#include "json/cm_handler.h"
#include "json/cm_path_commands.h"
#include "json/json_handler_fixture.h"
#include "motion/dynlimits/cartesian_dyn_limit.h"
#include "motion/dynlimits/container_dyn_limit.h"
#include "motion/dynlimits/coordinates_dyn_limit.h"
#include "motion/dynlimits/path_dyn_limit.h"
#include "runtime/component/data_area.h"
#include "runtime/util/no_value.h"

namespace {

// Fixture for the whole file. Commands go through the handler and the taker keeps what was
// submitted, so a test can send JSON and then read the raw payload by byte offset. Command returns
// an empty string when the command was taken and the error answer otherwise.
class CmTest : public JsonHandlerTest {
protected:
    CmTest() { object.answersSize = true; }

    // Copies as many bytes as the payload's own size word says. The index goes through at(), so
    // asking for size() - 1 while nothing has been submitted throws instead of reading a stray
    // command.
    std::vector<uint8_t> Raw(size_t i) {
        const McCommandHeader* h = taker.commands.at(i)->GetCommandData();
        const auto* b = reinterpret_cast<const uint8_t*>(h);
        return {b, b + h->size};
    }
    // Copies the value out with memcpy, since a field in a byte buffer has no guaranteed
    // alignment. The offset is not checked against the payload, so a test has to know that at +
    // sizeof(T) lies inside it.
    template <class T>
    T At(size_t i, size_t at) {
        const auto r = Raw(i);
        T v{};
        std::memcpy(&v, r.data() + at, sizeof v);
        return v;
    }
    // A refusal needs both halves: the error code in the answer and an unchanged number of
    // submitted commands. The number is 0x98118148 read as a signed 32-bit value, which is how the
    // JSON prints it.
    bool Refused(const std::string& name, const std::string& data) {
        const size_t before = taker.commands.size();
        const std::string answer = Command(name, data);
        return answer.find(R"("error":-1743683256)") != std::string::npos && taker.commands.size() == before;
    }
    // Stores the values back to back as the parameter's bytes. An empty list still gets an entry,
    // so the object answers with zero bytes, which differs from not answering at all. The copy is
    // skipped then because data() of an empty vector may be null.
    template <class T>
    void SetList(uint32_t pid, const std::vector<T>& values) {
        std::vector<uint8_t> b(values.size() * sizeof(T));
        if (!b.empty()) std::memcpy(b.data(), values.data(), b.size());
        object.params[pid] = b;
    }
};

// The description of a raw payload, as the history's "parameters" object.
std::string Describe(const std::vector<uint8_t>& payload) {
    CCmJsonHandler handler;
    return DescribeCommand(handler, payload);
}

// A zeroed payload with the type at offset 0 and the size at 4. The buffer has at least 8 bytes so
// that both words fit, while the size word keeps the value passed in.
std::vector<uint8_t> Payload(uint32_t type, uint32_t size) {
    std::vector<uint8_t> p(size < 8 ? 8 : size, 0);
    std::memcpy(p.data(), &type, 4);
    std::memcpy(p.data() + 4, &size, 4);
    return p;
}
// The width written is that of the argument's type, so callers must spell it out: 4u writes four
// bytes, uint16_t(4) two and 3.0 eight. Nothing checks that the field fits the vector.
template <class T>
void Put(std::vector<uint8_t>& p, size_t at, T v) {
    std::memcpy(p.data() + at, &v, sizeof v);
}

// Names match without regard to case but only as a whole: one extra letter, as in getInstances or
// Enablex, is no match.
TEST_F(CmTest, NamesAndKnownTypes) {
    CCmJsonHandler h;
    auto req = [&](const char* n) { return h.MatchRequestName(n, std::strlen(n)); };
    EXPECT_TRUE(req("orv.cm.getinstance"));
    EXPECT_TRUE(req("ORV.CM.GETINSTANCE"));
    EXPECT_FALSE(req("Orv.CM.getInstances"));
    auto cmd = [&](const char* n) { return h.MatchCommandName(n, std::strlen(n)); };
    for (const char* n : {"Orv.CM.Enable", "orv.cm.disable", "Orv.CM.Reset", "Orv.CM.AddAxis", "Orv.CM.UngroupAll",
                          "Orv.CM.SetSetpointSource", "Orv.CM.Halt", "Orv.CM.Stop", "Orv.CM.MovePath",
                          "Orv.CM.GeoLineAbsolute"})
        EXPECT_TRUE(cmd(n)) << n;
    EXPECT_FALSE(cmd("Orv.CM.Enablex"));
    for (uint32_t t : {36u, 37u, 40u, 41u, 45u, 46u, 58u, 100u, 102u, 103u, 107u, 109u, 110u, 111u, 112u, 113u, 114u}) {
        const McCommandHeader head{t, 16};
        EXPECT_TRUE(h.IsKnownCommandType(&head)) << t;
    }
    // Numbers next to the known types and in the gaps between them. 101 and 108 lie inside the
    // span 36 to 114, so a plain range test in the handler would fail here.
    for (uint32_t t : {38u, 101u, 108u, 115u, 0u}) {
        const McCommandHeader head{t, 16};
        EXPECT_FALSE(h.IsKnownCommandType(&head)) << t;
        EXPECT_EQ(Describe(Payload(t, 16)), R"({"commandType":"Unknown"})");
    }
}

TEST_F(CmTest, GetInstanceSectionsInTheirOrder) {
    uint8_t block[120] = {};
    auto put = [&](size_t at, auto v) { std::memcpy(block + at, &v, sizeof v); };
    put(4, uint32_t(3));
    put(8, uint16_t(3));
    // Bits 0 and 2 are set and bit 1 is clear, which must come out as allAxesStanding false
    // between two flags that are true.
    block[10] = 0b101;
    put(12, int32_t(-5));
    put(16, uint32_t(2));
    put(24, 0.5);
    put(64, 12.25);
    put(72, uint32_t(9));
    block[76] = 1;
    put(80, 1.5);
    put(88, 2.5);
    put(96, uint32_t(4));
    // The marker must be printed as the text #Default, while the -1.0 after it is an ordinary
    // number and must stay one.
    put(104, kDefaultMarker);
    put(112, -1.0);
    // The object answers with the address of the block, not with its contents. The handler reads
    // through that address on each request, so the later put calls show up without another Set,
    // and the block has to live as long as the requests do.
    object.Set(kCmPidStatusAddress, static_cast<const uint8_t*>(block));
    object.Set(kCmPidChartType, uint32_t(768));
    SetList<uint32_t>(kCmPidMcsAxes, {0x01010020, 0x01010030});
    SetList<uint32_t>(kCmPidAcsAxes, {});
    // Four doubles belong to one axis: position, velocity, acceleration, jerk. Eight values
    // therefore give two entries, id 0 with 1 to 4 and id 1 with 5 to 8.
    SetList<double>(kCmPidMcsSetpoints, {1, 2, 3, 4, 5, 6, 7, 8});

    EXPECT_EQ(Request("Orv.CM.getInstance", "{}"), Body(""));
    const std::string axes =
        R"("cmAxes":{"mcs":[{"id":0,"oid":16842784},{"id":1,"oid":16842800}],"acs":[],"aux":[],)"
        R"("mcsSetpoints":[{"id":0,"position":1.0,"velocity":2.0,"acceleration":3.0,"jerk":4.0},)"
        R"({"id":1,"position":5.0,"velocity":6.0,"acceleration":7.0,"jerk":8.0}],"acsSetpoints":[],"auxSetpoints":[]})";
    EXPECT_EQ(Request("orv.cm.GETINSTANCE", R"({"getAxes":true})"), Body(axes));
    const std::string chart = std::string(R"("mcsChartType":")") + McsChartTypeText(768) + R"(")";
    const std::string status =
        R"("mcToPlcStd":{"common":{"actOverrideFactor":0.5,"groupAxesCount":2,"groupErrorId":-5,"groupType":"CM",)"
        R"("status":{"groupState":"Moving","isEnableRequested":true,"allAxesStanding":false,"inPosition":true}},)"
        R"("pathVelo":12.25,"invokeId":9,"isInBlendingSegment":true,"remainingTimeActiveJob":1.5,)"
        R"("remainingDistanceActiveJob":2.5,"activeBlockerId":4,"remainingTimeTrackingSync":"#Default",)"
        R"("remainingDistanceTrackingSync":-1.0})";
    // The request names the sections in the opposite order to the answer: status, chart type and
    // axes come out in the handler's fixed order, whatever the order of the keys.
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"getAxes":true,"getMCSChartType":true,"mcToPlcStd":true})"),
              Body(status + "," + chart + "," + axes));
    // Only a JSON true asks for a section. 1, false and "yes" leave it out without being an error,
    // whereas data that is an array instead of an object is refused as a whole.
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":1,"getAxes":false,"getMCSChartType":"yes"})"), Body(""));
    EXPECT_NE(Request("Orv.CM.getInstance", "[]").find(R"("error":-1743683256)"), std::string::npos);

    // State 11 and group type 2 have no text of their own. The section is still written, with a
    // placeholder for each, so one unfamiliar value does not cost the reader the rest of the
    // status.
    put(8, uint16_t(11));
    put(4, uint32_t(2));
    const std::string unknown = Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})");
    EXPECT_NE(unknown.find(R"("groupType":"Unknown value")"), std::string::npos);
    EXPECT_NE(unknown.find(R"("groupState":"Unknown value")"), std::string::npos);

    // An unreadable chart type has a text of its own.
    object.params.erase(kCmPidChartType);
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"getMCSChartType":true})"), Body(R"("mcsChartType":"Unknown value")"));
}

// An object that is no group delivers no address: nothing is read through one.
TEST_F(CmTest, NoAddressNoSection) {
    // A status that cannot be read gives an empty body with an error. The same must hold for a
    // missing address, one with fewer bytes than a pointer, and a null pointer.
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})"), Body("", kBadField));
    object.Set(kCmPidStatusAddress, uint32_t(0x1234));  // short
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})"), Body("", kBadField));
    object.Set(kCmPidStatusAddress, static_cast<const uint8_t*>(nullptr));
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})"), Body("", kBadField));
    // A status area copy counts only when it names the object asked.
    object.params.erase(kCmPidStatusAddress);
    // With the address gone, a copy of the block in the data area is the source left. Its first
    // word is the object id: kObject + 1 marks it as another object's block and it is rejected,
    // while kObject makes the same bytes acceptable, and state 2 at offset 8 then reads as
    // Standby.
    std::vector<uint8_t> area(kCmStatusBlockSize, 0);
    Put(area, 0, kObject + 1);
    object.params[DataAreaBytePid(kCmStatusAreaNumber, 0)] = area;
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})"), Body("", kBadField));
    Put(area, 0, kObject);
    Put(area, 8, uint16_t(2));
    object.params[DataAreaBytePid(kCmStatusAreaNumber, 0)] = area;
    EXPECT_NE(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})").find(R"("groupState":"Standby")"),
              std::string::npos);
    // 100 bytes cannot hold the block, whose last double starts at 112 and ends at 120. The
    // matching object id in front must not be enough to accept it.
    object.params[DataAreaBytePid(kCmStatusAreaNumber, 0)].resize(100);
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"mcToPlcStd":true})"), Body("", kBadField));
    // Lists the object does not answer are empty.
    EXPECT_EQ(Request("Orv.CM.getInstance", R"({"getAxes":true})"),
              Body(R"("cmAxes":{"mcs":[],"acs":[],"aux":[],"mcsSetpoints":[],"acsSetpoints":[],"auxSetpoints":[]})"));
}

// Checks the fields of each administration payload at fixed offsets, because the receiving group
// reads them by position. Refused inputs must leave the taker untouched.
TEST_F(CmTest, AdministrationPayloads) {
    struct Plain {
        const char* name;
        uint32_t type, feedback;
    };
    for (const Plain& c : {Plain{"Orv.CM.Enable", 36, 0}, Plain{"Orv.CM.Disable", 37, 0}, Plain{"Orv.CM.Reset", 40, 1},
                           Plain{"Orv.CM.UngroupAll", 113, 1}}) {
        // The data is a bare 7, not an object: these four commands read no fields and so accept
        // it. Their payload is the type, the size 16 and eight zero bytes, compared as a whole so
        // that a stray byte would show.
        ASSERT_EQ(Command(c.name, "7"), "") << c.name;
        std::vector<uint8_t> want(16, 0);
        Put(want, 0, c.type);
        Put(want, 4, 16u);
        EXPECT_EQ(Raw(taker.commands.size() - 1), want) << c.name;
        EXPECT_EQ(taker.commands.back()->GetFeedbackKind(), c.feedback) << c.name;
    }

    // Without a setpointSource the field gets 1, and ACS gives 3. The value must be a string that
    // matches as a whole, so the number 1 is refused although 1 is also what the default writes.
    ASSERT_EQ(Command("Orv.CM.SetSetpointSource", "{}"), "");
    EXPECT_EQ(At<uint16_t>(taker.commands.size() - 1, 8), 1);
    ASSERT_EQ(Command("Orv.CM.SetSetpointSource", R"({"setpointSource":"ACS"})"), "");
    EXPECT_EQ(At<uint16_t>(taker.commands.size() - 1, 8), 3);
    for (const char* bad : {R"({"setpointSource":"group"})", R"({"setpointSource":1})", R"({"setpointSource":"MCSX"})"})
        EXPECT_TRUE(Refused("Orv.CM.SetSetpointSource", bad)) << bad;

    ASSERT_EQ(Command("Orv.CM.Halt", "{}"), "");
    size_t i = taker.commands.size() - 1;
    EXPECT_EQ(Raw(i).size(), 32u);
    // The markers are particular bit patterns inside a double, so they are compared as 64-bit
    // integers. Deceleration sits at 8, jerk at 16 and the buffer mode at 24, where a missing mode
    // leaves 0.
    EXPECT_EQ(At<uint64_t>(i, 8), kDefaultBits);
    EXPECT_EQ(At<uint64_t>(i, 16), kDefaultBits);
    EXPECT_EQ(At<uint16_t>(i, 24), 0);
    ASSERT_EQ(Command("Orv.CM.Halt", R"({"deceleration":"#Maximum","jerk":50,"bufferMode":"Buffered"})"), "");
    i = taker.commands.size() - 1;
    EXPECT_EQ(At<uint64_t>(i, 8), kMaximumBits);
    EXPECT_EQ(At<double>(i, 16), 50.0);
    EXPECT_NE(At<uint16_t>(i, 24), 0);
    // A field that is present but wrong is refused and does not fall back to its default; only a
    // missing field does that.
    for (const char* bad : {R"({"deceleration":true})", R"({"jerk":"fast"})", R"({"bufferMode":"nope"})"})
        EXPECT_TRUE(Refused("Orv.CM.Halt", bad)) << bad;

    ASSERT_EQ(Command("Orv.CM.AddAxis", R"({"identInGroup":"MCS_A","oid":16842784})"), "");
    i = taker.commands.size() - 1;
    EXPECT_EQ(Raw(i).size(), 24u);
    EXPECT_EQ(At<uint32_t>(i, 8), 1u);
    // MCS_A is kind 1 at offset 8 and value 0x44 at 12. The mask compares the low 16 bits of the
    // identifier and leaves its upper half open.
    EXPECT_EQ(At<uint32_t>(i, 12) & 0xFFFF, 0x44u);
    EXPECT_EQ(At<uint32_t>(i, 16), 16842784u);
    // The object id must be a whole number that is not negative, and both members are required.
    // MCS_Unknown is a text the descriptions can print, yet it must not be accepted as an input
    // name.
    for (const char* bad : {R"({"identInGroup":"MCS_X","oid":-1})", R"({"identInGroup":"MCS_X","oid":1.5})",
                            R"({"identInGroup":"MCS_Q","oid":1})", R"({"identInGroup":7,"oid":1})",
                            R"({"oid":1})", R"({"identInGroup":"MCS_X"})", R"({"identInGroup":"MCS_Unknown","oid":1})"})
        EXPECT_TRUE(Refused("Orv.CM.AddAxis", bad)) << bad;

    // A stop has no channel here: refused, nothing submitted.
    EXPECT_TRUE(Refused("Orv.CM.Stop", "{}"));
}

TEST_F(CmTest, DescriptionsOfEveryAdministrationType) {
    auto p = Payload(114, 24);
    Put(p, 8, 1u);
    Put(p, 12, 0x44u);
    Put(p, 16, 77u);
    EXPECT_EQ(Describe(p), R"({"commandType":"AddAxis","oid":77,"identInGroup":"MCS_A"})");
    struct IdentCase {
        uint32_t kind, value;
        const char* text;
    };
    // Numbered names count from one while the stored value counts from zero: value 0 of kind 2 is
    // ACS_1 and value 7 of kind 3 is ADDAX_8. A known kind with a value outside its names keeps
    // its prefix, and kind 0 has no prefix to give.
    for (const IdentCase& c : {IdentCase{2, 6, "ACS_Unknown"}, IdentCase{0, 0, "Unknown value"},
                               IdentCase{3, 7, "ADDAX_8"}, IdentCase{1, 0x99, "MCS_Unknown"}, IdentCase{2, 0, "ACS_1"}}) {
        auto r = Payload(112, 16);
        Put(r, 8, c.kind);
        Put(r, 12, c.value);
        EXPECT_EQ(Describe(r), std::string(R"({"commandType":"RemoveAxis","identInGroup":")") + c.text + R"("})");
    }
    // Every text but the unknown ones reads back to its identifier.
    for (uint32_t kind = 1; kind <= 3; ++kind)
        for (uint32_t v = 0; v < 0x70; ++v) {
            // Values up to 0x6F take in both the numbered and the lettered names. Parsing the text
            // must lead back to the same kind and value, which ties the two name tables together:
            // a name added to one alone fails here.
            const char* text = CmIdentInGroupText(kind, v);
            if (std::strstr(text, "Unknown")) continue;
            CoordinateId id{};
            ASSERT_EQ(ParseCoordinateName(&id, text, std::strlen(text)), S_OK_) << text;
            EXPECT_EQ(id.kind, kind) << text;
            EXPECT_EQ(id.value & 0xFFFF, v) << text;
        }

    auto s = Payload(41, 16);
    Put(s, 8, uint16_t(2));
    EXPECT_EQ(Describe(s), R"({"commandType":"SetSetpointSource","setpointSource":"MCS"})");
    Put(s, 8, uint16_t(4));
    EXPECT_EQ(Describe(s), R"({"commandType":"SetSetpointSource","setpointSource":"Unknown value"})");

    auto stop = Payload(102, 24);
    Put(stop, 8, 3.0);
    Put(stop, 16, kDefaultMarker);
    EXPECT_EQ(Describe(stop), R"({"commandType":"Stop","deceleration":3.0,"jerk":"#Default"})");
    auto trafo = Payload(58, 16);
    Put(trafo, 8, 5u);
    EXPECT_EQ(Describe(trafo), R"({"commandType":"SetCoordinateTransformation","coordinateTransformationOid":5})");
    // A comma would separate a second member, so its absence proves that the description holds the
    // type and nothing else.
    for (uint32_t t : {36u, 37u, 40u, 113u}) EXPECT_EQ(Describe(Payload(t, 16)).find(','), std::string::npos);

    // A conveyor payload: its values inside its size only.
    auto belt = Payload(100, 112);
    Put(belt, 8, 6u);
    Put(belt, 16, 0.25);
    for (int k = 0; k < 4; ++k) Put(belt, 40 + 8 * k, double(k + 1));
    Put(belt, 76, 9u);
    // The count at 84 and the byte offset at 88 place the object position. Two doubles from 96 end
    // at 96 + 16 = 112, exactly the payload's size, so this is the largest count that may be read.
    Put(belt, 84, 2u);
    Put(belt, 88, 96u);
    Put(belt, 96, 10.0);
    Put(belt, 104, 20.0);
    EXPECT_EQ(Describe(belt), R"({"commandType":"TrackConveyorBelt","conveyorBeltOid":9,"coordinateTransformationOid":6,)"
                              R"("initialObjectPos":[10.0,20.0],"dynLimit":{"velocity":1.0,"acceleration":2.0,)"
                              R"("deceleration":3.0,"jerk":4.0},"masterRefPos":0.25})");
    // Three doubles would end at 96 + 24 = 120, beyond 112. The whole list is dropped; the two
    // values that would still fit are not given.
    Put(belt, 84, 3u);  // one past the size
    EXPECT_NE(Describe(belt).find(R"("initialObjectPos":[])"), std::string::npos);
    // A count that defeats 32-bit arithmetic: 0xFFFFFFFF times 8 wraps to 0xFFFFFFF8, and adding
    // 96 wraps again to 88, which looks like it fits into 112. The bounds check has to be done
    // without that wrap.
    Put(belt, 84, 0xFFFFFFFFu);
    EXPECT_NE(Describe(belt).find(R"("initialObjectPos":[])"), std::string::npos);
    Put(belt, 84, 1u);
    // The same trap in the offset: 0xFFFFFFF8 plus the 8 bytes of one double wraps to 0 in 32
    // bits, so the offset itself must be held against the size.
    Put(belt, 88, 0xFFFFFFF8u);
    EXPECT_NE(Describe(belt).find(R"("initialObjectPos":[])"), std::string::npos);

    // Payloads shorter than their fields give the type alone.
    for (uint32_t t : {41u, 46u, 58u, 100u, 102u, 112u, 114u}) {
        // Eight bytes are only the type and size words, so each field of these types lies outside
        // and must be left out of the description.
        const std::string d = Describe(Payload(t, 8));
        EXPECT_EQ(d.find(','), std::string::npos) << t << d;
    }
}

TEST_F(CmTest, HaltDescribedFromTheHistory) {
    History history;
    server.Serve(kObject, kIidMcCommandHistory, &history);
    ASSERT_EQ(Command("Orv.CM.Halt", R"({"deceleration":"#Maximum"})"), "");
    // The history is given the very command the handler submitted, so the test covers the way from
    // JSON to payload and back to text. The jerk was not sent and must read as #Default.
    history.commands = {taker.commands.back()};
    const std::string h = Send(R"({"requestType":"mcCommandHistory","objectId":16842768})");
    EXPECT_NE(h.find(R"("parameters":{"commandType":"Halt","deceleration":"#Maximum","jerk":"#Default","bufferMode":)"),
              std::string::npos)
        << h;
}

}  // namespace

namespace {

// Adds the helpers for path payloads. Last copies the newest payload and Get reads from such a
// copy, so a test can go on submitting commands without disturbing the bytes it is looking at.
class CmPathTest : public CmTest {
protected:
    // The raw payload of the last command.
    std::vector<uint8_t> Last() { return Raw(taker.commands.size() - 1); }
    template <class T>
    static T Get(const std::vector<uint8_t>& p, size_t at) {
        T v{};
        std::memcpy(&v, p.data() + at, sizeof v);
        return v;
    }
    // Gives 0 when the command was taken, the error code when it was refused, and 1 for an answer
    // that carries no error member. A refusal that still submitted something fails inside this
    // helper. The 8 skips the characters of "error": so that stoi starts at the number.
    int32_t Error(const std::string& name, const std::string& data) {
        const size_t before = taker.commands.size();
        const std::string a = Command(name, data);
        if (a.empty()) return 0;
        EXPECT_EQ(taker.commands.size(), before) << data;
        const auto at = a.find(R"("error":)");
        return at == std::string::npos ? 1 : std::stoi(a.substr(at + 8));
    }
};

// The codes are written in hexadecimal and cast to signed because the answer prints them as signed
// decimals, which is what Error returns.
constexpr int32_t kNoEnd = int32_t(0x98118196u), kNoTransition = int32_t(0x9811814Eu), kNoRoom = int32_t(0x9811007Au);

// The path also holds a bare 7, a Blocker segment and an object without a pathSegment. None of
// them reaches the payload: the count is 1 and the size is 16 for the path head plus 104 for the
// line.
TEST_F(CmPathTest, LinePayload) {
    ASSERT_EQ(Command("Orv.CM.MovePath",
                      R"({"path":[{"pathSegment":"MoveLinearAbsolute","endPos":[1,2,3],"transition":[0]},7,)"
                      R"({"pathSegment":"Blocker"},{"x":1}]})"),
              "");
    const auto p = Last();
    ASSERT_EQ(p.size(), 120u);
    EXPECT_EQ(Get<uint32_t>(p, 0), 45u);
    EXPECT_EQ(Get<uint32_t>(p, 8), 1u);
    EXPECT_EQ(Get<uint32_t>(p, 16), 109u);
    EXPECT_EQ(Get<uint32_t>(p, 20), 104u);
    // Arrays are described by a count and an offset from the start of the segment, not of the
    // path. Here the end position starts after the 72-byte head, its three doubles end at 96, and
    // the single transition value there brings the segment to 104 bytes.
    EXPECT_EQ(Get<uint32_t>(p, 16 + 56), 1u);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 60), 96u);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 64), 3u);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 68), 72u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(Get<uint64_t>(p, 16 + 16 + 8 * k), kDefaultBits);
    EXPECT_EQ(Get<uint16_t>(p, 16 + 50), kCmTransitionNone);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Get<double>(p, 16 + 72 + 8 * k), k + 1.0);
    EXPECT_EQ(Get<double>(p, 16 + 96), 0.0);
    EXPECT_EQ(taker.commands.back()->GetFeedbackKind(), 1u);

    const std::string line = R"({"path":[{"pathSegment":"MoveLinearAbsolute",)";
    // A missing transition and a missing end position have codes of their own, and an empty endPos
    // counts as missing. A value of the wrong type gives the general field error instead.
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1,2,3]}]})"), kNoTransition);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("transition":[0]}]})"), kNoEnd);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[],"transition":[0]}]})"), kNoEnd);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1,"2"],"transition":[0]}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1],"transition":[true]}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1],"transition":[0],"targetPosIsAcs":1}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1],"transition":[0],"transitionMode":"none"}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", line + R"("endPos":[1],"transition":[0],"invokeId":-1}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", R"({"path":[]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", R"({"path":{}})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", R"({"path":[{"pathSegment":5}]})"), kBadField);

    // Nine lines of 104 bytes fit, the tenth does not.
    std::string nine = R"({"path":[)", ten;
    for (int i = 0; i < 10; ++i) {
        // The copy is taken before the tenth line is appended. After the loop the string called
        // ten therefore holds nine lines and the one called nine holds ten. Nine make 16 + 9 * 104
        // = 952 bytes and pass; ten would make 1056 and are refused.
        if (i == 9) ten = nine;
        nine += std::string(i ? "," : "") + R"({"pathSegment":"MoveLinearAbsolute","endPos":[1,2,3],"transition":[0]})";
    }
    EXPECT_EQ(Error("Orv.CM.MovePath", ten + "]}"), 0);
    EXPECT_EQ(Last().size(), 16u + 9 * 104);
    EXPECT_EQ(Error("Orv.CM.MovePath", nine + "]}"), kNoRoom);

    // A GeoLine fills its 256 bytes with 20 coordinates, not 21.
    auto geo = [](int n) {
        std::string s = R"({"endPos":[)";
        for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + std::to_string(i);
        return s + R"(],"transition":[0]})";
    };
    // Twenty coordinates and one transition value take 168 bytes, which with the 88 before them is
    // exactly 256. One more coordinate would need 264, so the command is refused and not cut
    // short.
    EXPECT_EQ(Error("Orv.CM.GeoLineAbsolute", geo(20)), 0);
    EXPECT_EQ(Last().size(), 256u);
    EXPECT_EQ(Error("Orv.CM.GeoLineAbsolute", geo(21)), kNoRoom);
}

// A line whose descriptor holds a container of every other kind: each is
// described with the members of its kind, the path deceleration by its
// magnitude and a marker as it stands.
TEST(CmConstraintDescription, EveryKindWithItsMembers) {
    auto container = ConstructContainerDynLimit();
    auto& c = static_cast<ContainerDynLimit&>(*container);
    c.AddChild(ConstructPathXYDynLimitFromLimitSet(LimitSet{2, 3, kDefaultMarker, 5}));
    auto xyz = ConstructPathXYZDynLimit();
    // The box holds pairs of lower and upper limits. Velocity comes from the upper 2.5 and
    // acceleration from the upper 3.5, while deceleration is the lower acceleration limit -4,
    // printed as 4.0.
    static_cast<PathDynLimit&>(*xyz).limits = LimitBox{0, 2.5, -4, 3.5, -6, 6};
    c.AddChild(xyz);
    auto coordinates = ConstructCoordinatesDynLimit();
    auto& k = static_cast<CoordinatesDynLimit&>(*coordinates);
    // Kind 1 with value 0x21 must be printed as MCS_Y and kind 2 with value 0 as ACS_1, each with
    // its own set of four limits.
    k.FindOrAdd(CoordinateId{1, 0x21}).entry->limits = LimitSet{1, 2, 3, 4};
    k.FindOrAdd(CoordinateId{2, 0}).entry->limits = LimitSet{5, 6, 7, 8};
    c.AddChild(coordinates);
    auto cartesian = ConstructCartesianXYZDynLimit();
    // This kind has no deceleration, so its description must show three members and not an
    // invented fourth.
    auto& cz = static_cast<CartesianDynLimit&>(*cartesian);
    cz.velocity = 6;
    cz.acceleration = 7;
    cz.jerk = 8;
    c.AddChild(cartesian);

    // The size is asked for after the last child has been added, since it covers the nested
    // constraints too. The descriptor then fills the bytes after the 72-byte head, and the word at
    // 52 says where it starts.
    const uint32_t n = container->GetDescriptorSize();
    auto line = Payload(109, 72 + n);
    Put(line, 52, 72u);
    ASSERT_EQ(container->WriteDescriptor(line.data() + 72, n), S_OK_);
    const std::string d = Describe(line);
    EXPECT_NE(d.find(R"("dynamicConstraints":{"constraintType":"Container","subConstraints":[)"
                     R"({"constraintType":"PathXY","velocity":2.0,"acceleration":3.0,"deceleration":"#Default","jerk":5.0},)"
                     R"({"constraintType":"PathXYZ","velocity":2.5,"acceleration":3.5,"deceleration":4.0,"jerk":6.0},)"
                     R"({"constraintType":"Coordinates","coordinateLimits":[)"
                     R"({"coordinate":"MCS_Y","limits":{"velocity":1.0,"acceleration":2.0,"deceleration":3.0,"jerk":4.0}},)"
                     R"({"coordinate":"ACS_1","limits":{"velocity":5.0,"acceleration":6.0,"deceleration":7.0,"jerk":8.0}}]},)"
                     R"({"constraintType":"CartesianXYZ","velocity":6.0,"acceleration":7.0,"jerk":8.0}]})"),
              std::string::npos)
        << d;

    // A descriptor cut short is refused by the factory: an empty object.
    auto cut = Payload(109, 72 + n - 8);
    // The offset is still valid, but only n - 8 bytes follow it and the size word agrees with
    // that. The rest of the segment must still be described around the empty object.
    Put(cut, 52, 72u);
    std::memcpy(cut.data() + 72, line.data() + 72, n - 8);
    EXPECT_NE(Describe(cut).find(R"("dynamicConstraints":{},)"), std::string::npos) << Describe(cut);
}

TEST_F(CmPathTest, CircleDwellAndModes) {
    ASSERT_EQ(Error("Orv.CM.MovePath",
                    R"({"path":[{"pathSegment":"MoveCircularAbsolute","endPos":[1,0],"auxPoint":[0.5,0.5],"transition":[0],)"
                    R"("circleMode":"Center","pathChoice":"Clockwise","transitionMode":"CornerDistanceAdvanced"},)"
                    R"({"pathSegment":"dwelltime"}]})"),
              0);
    const auto p = Last();
    // The circle has an 88-byte head and five doubles: two for the end, two for the auxiliary
    // point, one for the transition. That makes 128 bytes, so the auxiliary point starts at 104,
    // the transition at 120 and the 32-byte dwell 128 bytes after the circle.
    ASSERT_EQ(p.size(), 16u + 88 + 5 * 8 + 32);
    EXPECT_EQ(Get<uint32_t>(p, 16), 110u);
    EXPECT_EQ(Get<uint16_t>(p, 16 + 64), 0x2001);
    EXPECT_EQ(Get<uint16_t>(p, 16 + 66), 0x3000);
    EXPECT_EQ(Get<uint16_t>(p, 16 + 50), 0x100A);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 80), 104u);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 60), 120u);
    EXPECT_EQ(Get<uint32_t>(p, 16 + 128), 103u);
    const std::string circle = R"({"path":[{"pathSegment":"MoveCircularAbsolute","endPos":[1,0],"auxPoint":[0.5,0.5],"transition":[0],)";
    // Segment names ignore case, as the accepted dwelltime shows, but the values of the mode
    // fields do not: center is refused where Center is taken.
    EXPECT_EQ(Error("Orv.CM.MovePath", circle + R"("circleMode":"center"}]})"), kBadField);
    EXPECT_EQ(Error("Orv.CM.MovePath", circle + R"("circleMode":"Invalid"}]})"), kBadField);
    // A circle without its auxiliary point is refused with the same code as a segment without an
    // end position.
    EXPECT_EQ(Error("Orv.CM.MovePath", R"({"path":[{"pathSegment":"MoveCircularAbsolute","endPos":[1],"transition":[0]}]})"),
              kNoEnd);
    EXPECT_EQ(Error("Orv.CM.MovePath", R"({"path":[{"pathSegment":"DwellTime","dwellTime":true}]})"), kBadField);

    const std::string d = Describe(p);
    EXPECT_NE(d.find(R"("commandType":"MovePath","subCommandCount":2,"subCommands":[{"commandType":"MoveCircularAbsolute",)"
                     R"("invokeId":0,"dynLimit":{"velocity":"#Default","acceleration":"#Default","deceleration":"#Default",)"
                     R"("jerk":"#Default"},"bufferMode":)"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find(R"("transitionMode":"CornerDistanceAdvanced","transitionParameters":[0.0],"dynamicConstraints":{},)"
                     R"("circleMode":"Center","pathChoice":"Clockwise","endPosition":[1.0,0.0],"auxPoint":[0.5,0.5]})"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find(R"({"commandType":"DwellTime","invokeId":0,"bufferMode":)"), std::string::npos) << d;

    auto blend = Payload(111, 64);
    // A mode number without a name is described as unknown, and the walk through the other members
    // goes on. The zero counts and offsets give an empty list and an empty object.
    Put(blend, 50, uint16_t(0x1005));
    const std::string b = Describe(blend);
    EXPECT_NE(b.find(R"("transitionMode":"Unknown value","transitionParameters":[],"dynamicConstraints":{}})"),
              std::string::npos)
        << b;
    auto blocker = Payload(107, 24);
    Put(blocker, 12, 3u);
    Put(blocker, 16, uint8_t(1));
    EXPECT_NE(Describe(blocker).find(R"("blockerId":3,"mode":"AddBlocker")"), std::string::npos);
}

// Payloads whose sizes do not add up: the walk ends inside the payload and
// the text parses.
TEST_F(CmPathTest, MutatedPathsStayInside) {
    auto line = Payload(109, 72);
    // Two arrays that must not be read: 1000 doubles from offset 72 in a segment of 72 bytes, and
    // one double at 0xFFFFFFF8, whose end wraps to 0 in 32-bit arithmetic.
    Put(line, 64, 1000u);  // a count past the size
    Put(line, 68, 72u);
    Put(line, 56, 1u);
    Put(line, 60, 0xFFFFFFF8u);
    // The segment's size word is what the walk steps by. 0 would never advance, 7 is less than a
    // segment's own header, 73 lands one byte off the next segment and 0xFFFFFFFF leads far
    // outside. 72 is the true size and the control case.
    for (uint32_t subSize : {0u, 7u, 73u, 72u, 0xFFFFFFFFu}) {
        auto path = Payload(45, 16 + 72 + 16);
        // The count claims three segments where the bytes hold two, so the walk has to stop at the
        // end of the payload and not trust the count. The description still reports the 3 as it
        // was given.
        Put(path, 8, 3u);
        std::memcpy(path.data() + 16, line.data(), 72);
        Put(path, 20, subSize);
        auto nested = Payload(45, 16);
        std::memcpy(path.data() + 88, nested.data(), 16);
        // Held in a buffer of exactly the size word: ASan sees any read past it.
        const std::string d = Describe(path);
        JsonDocument doc;
        EXPECT_FALSE(doc.Parse(d.c_str()).HasParseError()) << d;
        EXPECT_NE(d.find(R"("subCommandCount":3)"), std::string::npos) << d;
        // Only with the true size is the second segment reached at offset 88. It is itself a path,
        // and a path inside a path is described by its type alone.
        if (subSize == 72) {
            EXPECT_NE(d.find(R"("endPosition":[])"), std::string::npos) << d;
            EXPECT_NE(d.find(R"({"commandType":"MovePath"})"), std::string::npos) << d;
        }
    }
    // A path shorter than its 16-byte head has no room for a complete head, so not even the
    // segment count is given.
    for (uint32_t total : {8u, 15u}) EXPECT_EQ(Describe(Payload(45, total)), R"({"commandType":"MovePath"})");
}

}  // namespace

namespace {

// Seeded paths of lines, circles in the three modes and dwells, 1 to 6
// coordinates, built here, with the blends, blockers and coordinate
// transforms only the PLC blocks build laid after them as their layouts
// say: the group's record check passes each, and the description gives
// every value back bit for bit.
TEST_F(CmPathTest, SeededPathsReadBackFromTheirDescription) {
    // A fixed seed makes each run produce the same paths, so a failure can be repeated. The
    // generator works by shifts and exclusive or and would stay at zero forever if it were started
    // there.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    // Values that print and parse exactly.
    auto value = [&] { return double(int64_t(next() % 20001) - 10000) / 64.0; };
    // Returns the JSON text and appends the same numbers to out, so the input and the expectation
    // cannot drift apart. Seventeen significant digits are enough to bring any double back
    // unchanged.
    auto array = [&](int n, std::vector<double>& out) {
        std::string s = "[";
        for (int i = 0; i < n; ++i) {
            out.push_back(value());
            char b[64];
            std::snprintf(b, sizeof b, "%s%.17g", i ? "," : "", out.back());
            s += b;
        }
        return s + "]";
    };
    static constexpr const char* kModes[] = {"Border", "Center", "Radius"};
    for (int round = 0; round < 40; ++round) {
        // What the description must give back for one segment. Fields that a kind does not use
        // stay empty or zero, and the comparison at the end of the round picks by type.
        struct Want {
            std::string type;
            std::vector<double> end, aux, transition, dyn;
            double dwell = 0;
            uint32_t invoke = 0, id = 0;  // a blocker's, a transform's oid
            bool add = false;
        };
        std::vector<Want> want;
        std::string path = R"({"path":[)";
        // At most three segments, so no round fails for lack of room. The largest is a circle with
        // six coordinates, 88 + 13 * 8 = 192 bytes, and three of them with the path head make 592.
        const int segments = 1 + int(next() % 3);
        for (int k = 0; k < segments; ++k) {
            const int n = 1 + int(next() % 6), kind = int(next() % 3);
            Want w;
            if (k) path += ",";
            if (kind == 0) {
                w.type = "MoveLinearAbsolute";
                path += R"({"pathSegment":"MoveLinearAbsolute","endPos":)" + array(n, w.end);
                path += R"(,"transition":)" + array(1, w.transition) + "}";
            } else if (kind == 1) {
                w.type = "MoveCircularAbsolute";
                path += R"({"pathSegment":"MoveCircularAbsolute","endPos":)" + array(n, w.end);
                path += R"(,"auxPoint":)" + array(n, w.aux) + R"(,"transition":)" + array(1, w.transition);
                path += std::string(R"(,"circleMode":")") + kModes[next() % 3] + R"("})";
            } else {
                w.type = "DwellTime";
                w.dwell = value();
                char b[64];
                std::snprintf(b, sizeof b, "%.17g", w.dwell);
                path += std::string(R"({"pathSegment":"DwellTime","dwellTime":)") + b + "}";
            }
            want.push_back(w);
        }
        path += "]}";
        ASSERT_EQ(Error("Orv.CM.MovePath", path), 0) << path;
        // A copy that can be extended: the submitted command stays as it was. The assertion before
        // it makes sure that the last payload is this round's.
        std::vector<uint8_t> built = Last();
        uint32_t count = Get<uint32_t>(built, 8);
        auto put = [&](std::vector<uint8_t>& item, size_t at, auto v) { std::memcpy(item.data() + at, &v, sizeof v); };
        for (int k = int(next() % 4); k > 0; --k) {
            Want w;
            w.invoke = uint32_t(next());
            std::vector<uint8_t> item;
            switch (next() % 3) {
                case 0: {  // a blend: the moving head and its transition parameters
                    w.type = "MoveBlending";
                    for (int i = int(next() % 3); i > 0; --i) w.transition.push_back(value());
                    // The parameters follow the 64-byte head directly, and the offset at 60 is 64
                    // even when there are none. The word at 52 stays zero, so no constraint
                    // descriptor is present and the description must show an empty object.
                    item.assign(64 + 8 * w.transition.size(), 0);
                    // The comma operator fixes the order: the value is stored first, and back()
                    // then writes that same value into the payload.
                    for (int i = 0; i < 4; ++i) w.dyn.push_back(value()), put(item, 16 + 8 * i, w.dyn.back());
                    put(item, 50, uint16_t(0x1003));
                    put(item, 56, uint32_t(w.transition.size()));
                    put(item, 60, uint32_t(64));
                    for (size_t i = 0; i < w.transition.size(); ++i) put(item, 64 + 8 * i, w.transition[i]);
                    break;
                }
                case 1:
                    w.type = "Blocker";
                    w.id = uint32_t(next());
                    w.add = next() % 2;
                    item.assign(24, 0);
                    put(item, 12, w.id);
                    item[16] = w.add ? 1 : 0;
                    put(item, 18, uint16_t(1));
                    break;
                default:
                    w.type = "SetCoordinateTransformation";
                    w.id = uint32_t(next());
                    item.assign(16, 0);
                    put(item, 8, w.id);
                    break;
            }
            const uint32_t type = w.type == "MoveBlending" ? 111u : w.type == "Blocker" ? 107u : 58u;
            put(item, 0, type);
            put(item, 4, uint32_t(item.size()));
            // The transform keeps its object id at offset 8, where the other two kinds have the
            // invoke id. Writing the invoke id there as well would overwrite it.
            if (type != 58) put(item, 8, w.invoke);
            built.insert(built.end(), item.begin(), item.end());
            ++count;
            want.push_back(w);
        }
        // Size and count in the path head still describe the path as the handler built it. Both
        // have to be brought up to date after the last append, or the added segments would not be
        // counted and would lie beyond the stated size.
        put(built, 4, uint32_t(built.size()));
        put(built, 8, count);
        // The record check gets the segments without the 16-byte path head. It stands as proof
        // that the hand-laid bytes follow the layout, so that a later mismatch points to the
        // description.
        EXPECT_EQ(CheckPathRecord(built.data() + 16, uint32_t(built.size() - 16), count), S_OK_) << path;
        const std::string d = Describe(built);
        JsonDocument doc;
        ASSERT_FALSE(doc.Parse(d.c_str()).HasParseError()) << d;
        const JsonValue& subs = doc["subCommands"];
        ASSERT_EQ(subs.Size(), want.size()) << d;
        // Compares bit patterns, which also tells 0.0 from -0.0. The size assertion leaves only
        // this lambda when it fails, which keeps the loop from indexing past the end while the
        // other checks of the round still run.
        auto same = [&](const JsonValue& got, const std::vector<double>& values) {
            ASSERT_EQ(got.Size(), values.size()) << d;
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ(std::bit_cast<uint64_t>(got[rapidjson::SizeType(i)].GetDouble()),
                          std::bit_cast<uint64_t>(values[i]))
                    << d;
        };
        for (size_t k = 0; k < want.size(); ++k) {
            const JsonValue& s = subs[rapidjson::SizeType(k)];
            EXPECT_EQ(std::string(s["commandType"].GetString()), want[k].type);
            if (want[k].type == "DwellTime") {
                EXPECT_EQ(s["dwellTime"].GetDouble(), want[k].dwell);
                continue;
            }
            if (want[k].type == "SetCoordinateTransformation") {
                EXPECT_EQ(s["coordinateTransformationOid"].GetUint(), want[k].id) << d;
                continue;
            }
            if (want[k].type == "Blocker") {
                EXPECT_EQ(s["invokeId"].GetUint(), want[k].invoke) << d;
                EXPECT_EQ(s["blockerId"].GetUint(), want[k].id) << d;
                EXPECT_EQ(std::string(s["mode"].GetString()), want[k].add ? "AddBlocker" : "ReleaseBlocker") << d;
                continue;
            }
            if (want[k].type == "MoveBlending") {
                EXPECT_EQ(s["invokeId"].GetUint(), want[k].invoke) << d;
                EXPECT_EQ(std::string(s["transitionMode"].GetString()), "CornerDistance") << d;
                same(s["transitionParameters"], want[k].transition);
                EXPECT_TRUE(s["dynamicConstraints"].ObjectEmpty()) << d;
                const char* keys[4] = {"velocity", "acceleration", "deceleration", "jerk"};
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(std::bit_cast<uint64_t>(s["dynLimit"][keys[i]].GetDouble()),
                              std::bit_cast<uint64_t>(want[k].dyn[size_t(i)]))
                        << d;
                continue;
            }
            same(s["endPosition"], want[k].end);
            same(s["transitionParameters"], want[k].transition);
            // Lines and circles share the checks above. A circle was given at least one auxiliary
            // coordinate, so an empty list here means a line, whose description is not asked for
            // an auxPoint.
            if (!want[k].aux.empty()) same(s["auxPoint"], want[k].aux);
        }
    }
}

}  // namespace
