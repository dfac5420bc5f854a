// The planar read requests through the JSON API: the mover's sections from
// its parameter records (presets where it does not answer), the filtered
// mover list, a track's state, movers and geometry stream, a group's state
// and an environment's segments and movers.
#include "json/planar_handler.h"

#include <cstring>
#include <string>
#include <vector>

#include "json/json_handler_fixture.h"
#include "json/planar_commands.h"
#include "runtime/interfaces/guid.h"

namespace {

// The fixture's own object id is 16842768 (0x01010010), as the expected answers show. These three
// ids differ from it and from each other, so an answer that names the wrong object fails the
// comparison.
constexpr uint32_t kOther = 0x01010020;  // 16842784
constexpr uint32_t kThird = 0x01010030;  // 16842800
constexpr uint32_t kSilent = 0x01010040;  // answers nothing

// Each test fills the parameters of the served objects, sends a request by name and compares the
// whole answer text, so member order and number format count as much as the values. `object`
// stands behind the fixture's default id, and `other` and `third` play further movers in the
// filtered listing. `silent` gets no parameters in any test, which makes it the case for presets
// and empty lists.
class PlanarRequestTest : public JsonHandlerTest {
protected:
    // The size flag is set on `object` alone; the other three keep the default of their class. All
    // three extra objects are served under the same interface id, so a request reaches them by
    // object id.
    PlanarRequestTest() {
        object.answersSize = true;
        for (auto [oid, o] : {std::pair{kOther, &other}, std::pair{kThird, &third}, std::pair{kSilent, &silent}})
            server.Serve(oid, kIidServedObject, o);
    }
    // The number of bytes written follows from T, so calls with bare literals name the type.
    // `Put<uint16_t>(std, 8, 5)` writes bytes 8 and 9, while a deduced int would also write bytes
    // 10 and 11, where the command mode lies. There is no bounds check: `at + sizeof v` must not
    // pass the end of the vector. Copying bytes also avoids any demand on alignment.
    template <class T>
    static void Put(std::vector<uint8_t>& r, size_t at, T v) {
        std::memcpy(r.data() + at, &v, sizeof v);
    }
    // A mover's state and the errorCode of its standard record.
    static void Mover(ParamObject& o, uint16_t state, int32_t error) {
        // The state goes into the object's own state parameter and into offset 8 of the record, so
        // the two sources agree whichever one is read. The error code exists in the record alone,
        // at offset 16, its last four bytes.
        o.Set(kPlanarPidObjectState, state);
        std::vector<uint8_t> r(20, 0);
        Put(r, 8, state);
        Put(r, 16, error);
        o.params[kPlanarPidStandard] = r;
    }
    std::string Get(const std::string& data, uint32_t oid = kObject) {
        return Request("Orv.PlanarMotion.getInstance", data, oid);
    }
    // The body answered for another object id.
    static std::string BodyOf(const std::string& inner, uint32_t oid, int32_t error = 0) {
        // The id is sought from the end because the inner text may hold the same number, for
        // instance as a mover's oid. Replacing the first match could then change the payload
        // instead of the object id that follows it. The text must contain the default id,
        // otherwise `replace` throws.
        std::string b = Body(inner, error);
        const std::string from = std::to_string(kObject);
        b.replace(b.rfind(from), from.size(), std::to_string(oid));
        return b;
    }

    ParamObject other, third, silent;
};

TEST_F(PlanarRequestTest, NamesAndKnownTypes) {
    CPlanarMotionJsonHandler h;
    // Request names match without regard to case.
    for (const char* n : {"Orv.PlanarMotion.getInstance", "ORV.PLANARMOTION.GETINSTANCES", "orv.planarmotion.gettrack",
                          "Orv.PlanarMotion.getGroup", "Orv.PlanarMotion.getEnvironment",
                          "Orv.PlanarMotion.getSupportedCommands"})
        EXPECT_TRUE(h.MatchRequestName(n, std::strlen(n))) << n;
    // The whole name has to match: a trailing blank, a mere beginning of a name and a command name
    // are all refused. "Orv.PlanarMotion.Enable" is refused here although getSupportedCommands
    // lists it, since it is not one of the read requests.
    for (const char* n : {"Orv.PlanarMotion.getInstance ", "Orv.PlanarMotion.get", "Orv.PlanarMotion.Enable"})
        EXPECT_FALSE(h.MatchRequestName(n, std::strlen(n))) << n;
    // The known types are a set with gaps, not a range. 0x1012 and 0x1014 are known while 0x1013
    // between them is not, and the same holds for 0xB0 between 0xAF and 0xB1. A range comparison
    // would pass this list and fail the next one.
    const uint32_t known[] = {0x1011, 0x1012, 0x1014, 0x1016, 0x1023, 0x1024, 0x1025, 0x102B, 0x102C, 0x103B, 0x103E,
                              0x103F, 0x1042, 0x1043, 0x1047, 0x104D, 0x1050, 0x1066, 0x1069, 0x106A, 0x106B, 0x106C,
                              0x106D, 0x106E, 0x106F, 0x1070, 0x1074, 0xAF,   0xB1,   0xB2,   0xB5};
    for (uint32_t type : known) {
        const McCommandHeader head{type, 16};
        EXPECT_TRUE(h.IsKnownCommandType(&head)) << type;
    }
    for (uint32_t type : {0x100Bu, 0x100Cu, 0x1013u, 0xB0u, 0x1075u, 0u}) {
        const McCommandHeader head{type, 16};
        EXPECT_FALSE(h.IsKnownCommandType(&head)) << type;
    }
    // A null header counts as an unknown type and must not be dereferenced.
    EXPECT_FALSE(h.IsKnownCommandType(nullptr));
}

TEST_F(PlanarRequestTest, GetInstanceSectionsInTheirOrder) {
    // Layout of the 20 byte standard record as the answer reads it: object id at 0, group id at 4,
    // 16 bit state at 8, 16 bit command mode at 10, busy flags at 12 and a signed error code at
    // 16.
    std::vector<uint8_t> std(20, 0);
    Put<uint32_t>(std, 0, 0x01010010);
    Put<uint32_t>(std, 4, 0x05040000);
    Put<uint16_t>(std, 8, 5);
    Put<uint16_t>(std, 10, 7);
    // 0x89 sets bits 0, 3 and 7. Counted from the lowest bit, they are the first, fourth and
    // eighth flags in the order of the answer, and the five others must read false.
    std[12] = 0x89;  // busyMover, busyY, busyC
    Put<int32_t>(std, 16, -3);
    object.params[kPlanarPidStandard] = std;
    // The set values are 18 doubles in bytes 0 to 143 with the area id at 152. The act values are
    // 12 doubles in bytes 0 to 95 with the area id at 104. The eight bytes before each id stay
    // zero and show up nowhere in the answer.
    std::vector<uint8_t> set(160, 0), act(112, 0);
    // Every double gets its own value, so a swapped axis or group shows. Index 7 holds 7.5 and
    // must appear as y of setVelo, the second value of the second group of six.
    for (int i = 0; i < 18; ++i) Put<double>(set, 8 * i, i + 0.5);
    Put<uint32_t>(set, 152, 9);
    for (int i = 0; i < 12; ++i) Put<double>(act, 8 * i, -i - 0.25);
    Put<uint32_t>(act, 104, 11);
    object.params[kPlanarPidSetValues] = set;
    object.params[kPlanarPidActValues] = act;
    // The five modes stand for x/y, z, a, b and c in that order. Values 0 to 3 each have a name,
    // and 9 has none, so it must come out as "Unknown value" rather than as an error.
    const uint16_t modes[5] = {3, 0, 1, 2, 9};
    object.params[kPlanarPidCoordModes].assign(reinterpret_cast<const uint8_t*>(modes),
                                               reinterpret_cast<const uint8_t*>(modes) + 10);
    std::vector<uint8_t> track(40, 0);
    // Position, velocity, acceleration and jerk become 10, 20, 30 and 40, and the track id follows
    // them at offset 32.
    for (int i = 0; i < 4; ++i) Put<double>(track, 8 * i, 10.0 * (i + 1));
    Put<uint32_t>(track, 32, 0x05050001);
    object.params[kPlanarPidTrackValues] = track;
    object.Set<uint16_t>(kPlanarPidSequencerState, 1);
    // The index is 2 to the power of 32, which a 32 bit read or write would turn into 0.
    object.Set<uint64_t>(kPlanarPidSequencerIndex, 0x100000000ull);
    object.Set<uint16_t>(kPlanarPidSetpointMode, 2);

    const std::string standard =
        R"("mcToPlcStd":{"oid":16842768,"groupOid":84148224,"state":"Error","commandMode":7,"errorCode":-3,)"
        R"("busyMover":true,"busyXYC":false,"busyX":false,"busyY":true,"busyZ":false,"busyA":false,)"
        R"("busyB":false,"busyC":true})";
    const std::string setValues =
        R"("mcToPlcSet":{"setPos":{"x":0.5,"y":1.5,"z":2.5,"a":3.5,"b":4.5,"c":5.5},)"
        R"("setVelo":{"x":6.5,"y":7.5,"z":8.5,"a":9.5,"b":10.5,"c":11.5},)"
        R"("setAcc":{"x":12.5,"y":13.5,"z":14.5,"a":15.5,"b":16.5,"c":17.5},"physicalAreaId":9})";
    const std::string actValues =
        R"("mcToPlcAct":{"actPos":{"x":-0.25,"y":-1.25,"z":-2.25,"a":-3.25,"b":-4.25,"c":-5.25},)"
        R"("actVelo":{"x":-6.25,"y":-7.25,"z":-8.25,"a":-9.25,"b":-10.25,"c":-11.25},"physicalAreaId":11})";
    const std::string coordModes =
        R"("mcToPlcCoordMode":{"xyCoordinateMode":"External","zCoordinateMode":"Invalid",)"
        R"("aCoordinateMode":"Independent","bCoordinateMode":"Dependent","cCoordinateMode":"Unknown value"})";
    const std::string trackValues =
        R"("mcToPlcTrack":{"setPos":10.0,"setVelo":20.0,"setAcc":30.0,"setJerk":40.0,"trackOid":84213761})";
    const std::string sequencer = R"("sequencerInfo":{"state":"Recording","index":4294967296})";
    // The sections are requested in the reverse of the order in which they are answered: the order
    // is the handler's own and does not follow the request.
    EXPECT_EQ(Get(R"({"externalSetpointGenerationMode":true,"sequencerInfo":true,"mcToPlcTrack":true,)"
                  R"("mcToPlcCoordMode":true,"mcToPlcAct":true,"mcToPlcSet":true,"mcToPlcStd":true})"),
              Body(standard + "," + setValues + "," + actValues + "," + coordModes + "," + trackValues + "," +
                   sequencer + R"(,"externalSetpointGenerationMode":2)"));
    // A request that names no section is valid and gets an empty body without an error.
    EXPECT_EQ(Get("{}"), Body(""));
    // A section is written for the boolean true alone. False, the number 1 and the string "true"
    // leave it out silently.
    EXPECT_EQ(Get(R"({"mcToPlcStd":false,"mcToPlcSet":1,"mcToPlcAct":"true"})"), Body(""));
    // The member is found whatever its case, and the answer still uses the handler's own spelling.
    EXPECT_EQ(Get(R"({"MCTOPLCSTD":true})"), Body(standard));
    // Data that is not a JSON object is an error, in contrast to an object that asks for nothing.
    EXPECT_EQ(Get("[]"), Body("", kBadField));

    // The presets of a mover that answers nothing.
    EXPECT_EQ(Get(R"({"mcToPlcStd":true,"mcToPlcCoordMode":true,"mcToPlcTrack":true,"sequencerInfo":true,)"
                  R"("externalSetpointGenerationMode":true})",
                  kSilent),
              BodyOf(R"("mcToPlcStd":{"oid":0,"groupOid":0,"state":"Disabled","commandMode":101,"errorCode":0,)"
                     R"("busyMover":false,"busyXYC":false,"busyX":false,"busyY":false,"busyZ":false,)"
                     R"("busyA":false,"busyB":false,"busyC":false},)"
                     R"("mcToPlcCoordMode":{"xyCoordinateMode":"Dependent","zCoordinateMode":"Independent",)"
                     R"("aCoordinateMode":"Independent","bCoordinateMode":"Independent","cCoordinateMode":"Dependent"},)"
                     R"("mcToPlcTrack":{"setPos":1e302,"setVelo":1e302,"setAcc":1e302,"setJerk":1e302,)"
                     R"("trackOid":4294967295},"sequencerInfo":{"state":"Idle","index":0},)"
                     R"("externalSetpointGenerationMode":0)",
                     kSilent));
}

TEST_F(PlanarRequestTest, GetInstancesFiltered) {
    // `object` is enabled without an error, `other` is not enabled and has an error, and `third`
    // is enabled with an error. The filters can thus be told apart, alone and combined. The
    // negative and the positive code both have to count as an error.
    Mover(object, 3, 0);
    Mover(other, 1, -5);
    Mover(third, 3, 7);
    const auto list = [&](const std::string& movers, const std::string& filters) {
        return Request("Orv.PlanarMotion.getInstances", R"({"movers":)" + movers + R"(,"filters":)" + filters + "}");
    };
    // The oids listed, in their order.
    const auto oids = [](const std::string& answer) {
        // An answer that does not parse or has no "movers" member gives an empty vector, the same
        // as an empty list. Membership is tested before the member is indexed.
        std::vector<uint32_t> out;
        JsonDocumentPtr doc = ParseJson(answer.data(), answer.size());
        if (!doc || !(*doc)["body"].HasMember("movers")) return out;
        for (const JsonValue& e : (*doc)["body"]["movers"].GetArray()) out.push_back(e["oid"].GetUint());
        return out;
    };
    // The ids are neither ascending nor unique: `other` stands first and last. The listing must
    // keep the order of the request and repeat a mover that is named twice.
    const std::string all = "[16842784,16842768,16842800,16842784]";
    EXPECT_EQ(oids(list(all, "[]")), (std::vector<uint32_t>{kOther, kObject, kThird, kOther}));
    EXPECT_EQ(oids(list(all, R"([{"id":"enabled","value":true}])")), (std::vector<uint32_t>{kObject, kThird}));
    // A filter with the value false selects the opposite; it does not switch the filter off.
    // `other`, which is not enabled, is therefore listed twice.
    EXPECT_EQ(oids(list(all, R"([{"id":"enabled","value":false}])")), (std::vector<uint32_t>{kOther, kOther}));
    // The text of a filter's id is case-sensitive. "Enabled" is not a known filter and is ignored,
    // so all four entries remain.
    EXPECT_EQ(oids(list(all, R"([{"id":"Enabled","value":true}])")), (std::vector<uint32_t>{kOther, kObject, kThird, kOther}));
    // The member names "id" and "value" are found in any case, unlike the text that "id" holds.
    EXPECT_EQ(oids(list(all, R"([{"ID":"error","VALUE":true}])")), (std::vector<uint32_t>{kOther, kThird, kOther}));
    // "value" counts only as the boolean true.
    EXPECT_EQ(oids(list(all, R"([{"id":"enabled","value":1}])")), (std::vector<uint32_t>{kOther, kOther}));
    // The string "true" counts as false, so this asks for movers that are neither enabled nor in
    // error. Filters combine with "and": `other` passes the first but fails the second, and
    // nothing is left.
    EXPECT_EQ(oids(list(all, R"([{"id":"enabled","value":"true"},{"id":"error","value":false}])")),
              std::vector<uint32_t>{});
    EXPECT_EQ(oids(list(all, R"([{"id":"enabled","value":true},{"id":"error","value":true}])")),
              (std::vector<uint32_t>{kThird}));

    // Each entry holds the six sections in the listing's order.
    const std::string one = list("[16842768]", "[]");
    // The order here differs from getInstance, which writes the set values before the act values.
    // The strict chain also proves that every section is present: a missing one gives npos, the
    // largest size_t, which cannot be less than a later position, and the last one is tested on
    // its own.
    const size_t std = one.find(R"("mcToPlcStd")"), act = one.find(R"("mcToPlcAct")"), set = one.find(R"("mcToPlcSet")"),
                 coord = one.find(R"("mcToPlcCoordMode")"), track = one.find(R"("mcToPlcTrack")"),
                 seq = one.find(R"("sequencerInfo")");
    EXPECT_TRUE(std < act && act < set && set < coord && coord < track && track < seq && seq != std::string::npos)
        << one;
    // The seventh section of getInstance is not part of a listing.
    EXPECT_EQ(one.find("externalSetpointGenerationMode"), std::string::npos);

    // An unknown mover ends the list with an error after those before it.
    const std::string cut = list("[16842768,5,16842784]", "[]");
    EXPECT_EQ(oids(cut), std::vector<uint32_t>{kObject});
    EXPECT_NE(cut.find(R"(}]},"header":{"success":false,"error":-1743683256)"), std::string::npos) << cut;

    // Lists checked whole before anything is written.
    for (const auto& [movers, filters] : std::vector<std::pair<std::string, std::string>>{
             {"[16842768,-1]", "[]"},
             {"[16842768,1.5]", "[]"},
             {R"(["16842768"])", "[]"},
             {"[4294967296]", "[]"},
             {"[16842768]", R"([{"value":true}])"},
             {"[16842768]", R"([{"id":"enabled"}])"},
             {"[16842768]", R"([{"id":3,"value":true}])"},
             {"[16842768]", R"([5])"},
             {"[16842768]", "{}"},
             {"{}", "[]"}})
        EXPECT_EQ(list(movers, filters), Body("", kBadField)) << movers << " " << filters;
    // "filters" is required even when there is nothing to filter, whereas an empty array is
    // accepted for both members, as the last of these checks shows.
    EXPECT_EQ(Request("Orv.PlanarMotion.getInstances", R"({"movers":[]})"), Body("", kBadField));
    EXPECT_EQ(Request("Orv.PlanarMotion.getInstances", "[]"), Body("", kBadField));
    EXPECT_EQ(list("[]", "[]"), Body(R"("movers":[])"));

    // More ids than a listing takes (beyond what a request text may carry).
    std::string many = R"({"filters":[],"movers":[)";
    // 1025 ids of eight digits make more than 9000 characters. The handler is therefore called
    // directly with a parsed document instead of through the request text.
    for (int i = 0; i < 1025; ++i) many += (i ? ",16842768" : "16842768");
    many += "]}";
    JsonDocumentPtr data(MemNew<JsonDocument>());
    data->Parse(many.data(), many.size());
    ASSERT_FALSE(data->HasParseError());
    JsonRequest request;
    request.name = "Orv.PlanarMotion.getInstances";
    request.objectId = kObject;
    // The request takes a plain pointer, so `data` has to stay alive until the handler has
    // returned.
    request.data = data.get();
    CPlanarMotionJsonHandler h;
    JsonBuffer buf;
    JsonWriter w(buf);
    // The handler writes members into an object that its caller opens and closes. The result "{}"
    // at the end then proves that the count was checked before "movers" was begun.
    w.StartObject();
    EXPECT_EQ(h.HandleRequest(w, request, &server), kBadField);
    w.EndObject();
    EXPECT_STREQ(buf.GetString(), "{}");
}

// Builds one element of a geometry stream: a 16 byte GUID that tells the kind, followed by its
// doubles without padding. A point with three values takes 16 + 24 = 40 bytes, a line with six
// takes 64 and an arc with nine takes 88. The elements carry no length field, so the kind alone
// decides where the next one starts.
std::vector<uint8_t> Element(const char* guid, std::initializer_list<double> values) {
    Guid g{};
    std::sscanf(guid, "%8x-%4hx-%4hx", &g.data1, &g.data2, &g.data3);
    unsigned b[8];
    // The first three groups with their dashes fill 19 characters, so the fourth group starts at
    // offset 19. Its two bytes and the six of the last group are read one by one, because data4 is
    // a byte array and keeps the order of the text.
    std::sscanf(guid + 19, "%2x%2x-%2x%2x%2x%2x%2x%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    for (int i = 0; i < 8; ++i) g.data4[i] = uint8_t(b[i]);
    std::vector<uint8_t> e(16 + 8 * values.size());
    // The GUID is copied as it lies in memory, so its first three fields are in the machine's byte
    // order and not in that of the text.
    std::memcpy(e.data(), &g, 16);
    size_t at = 16;
    for (double v : values) {
        std::memcpy(e.data() + at, &v, 8);
        at += 8;
    }
    return e;
}

constexpr char kPointKind[] = "9E820E67-264A-4170-958A-0B26CA5C91FA";
constexpr char kLineKind[] = "B48A64D8-464F-4B39-8708-C82C1147C8B6";
constexpr char kArcKind[] = "C3BAEC31-7F05-4B2F-A9AE-F0D8872EE557";

TEST_F(PlanarRequestTest, GetTrackStateMoversAndGeometry) {
    object.Set<uint16_t>(kPlanarPidObjectState, 3);
    object.Set<uint32_t>(kPlanarPidTrackGroup, 0x05040001);
    object.Set<uint16_t>(kPlanarPidTrackMode, 204);
    object.Set<uint32_t>(kPlanarPidTrackMovers, 2);
    object.Set<uint32_t>(kPlanarPidTrackMoving, 1);
    const uint32_t ids[] = {0x01010010, 0x01010020};
    object.params[kPlanarPidTrackMoverIds].assign(reinterpret_cast<const uint8_t*>(ids),
                                                  reinterpret_cast<const uint8_t*>(ids) + 8);
    // Nine bytes hold two ids of four bytes and one byte over. The incomplete rest is dropped
    // without an error, unlike in the geometry stream, where a rest is an error.
    object.params[kPlanarPidTrackMoverIds].push_back(0xAB);  // not a whole id
    std::vector<uint8_t> geometry;
    // The arc's ninth value, 99, belongs to its length but is not written. A walk that took the
    // arc for eight doubles would find eight bytes left over at the end.
    for (const auto& e : {Element(kPointKind, {1, 2, 3}), Element(kLineKind, {1, 2, 3, 4, 5, 6}),
                          Element(kArcKind, {1, 2, 3, 4, 5, 6, 7, 8, 99})})
        geometry.insert(geometry.end(), e.begin(), e.end());
    object.params[kPlanarPidTrackGeometry] = geometry;
    const auto get = [&](const std::string& data) { return Request("Orv.PlanarMotion.getTrack", data); };

    const std::string elements =
        R"([{"Start":{"x":1.0,"y":2.0,"c":3.0}},)"
        R"({"Start":{"x":1.0,"y":2.0,"c":3.0},"End":{"x":4.0,"y":5.0,"c":6.0}},)"
        R"({"Start":{"x":1.0,"y":2.0,"c":3.0},"End":{"x":4.0,"y":5.0,"c":6.0},"Center":{"x":7.0,"y":8.0}}])";
    // For a track the mere presence of a member asks for its section: false, 0 and null all count.
    // This differs from getInstance, which wants the boolean true.
    EXPECT_EQ(get(R"({"geoInfo":false,"moverOids":0,"mcToPlcStd":null})"),
              Body(R"("mcToPlcStd":{"state":"Enabled","groupOid":84148225,"operationMode":"Moving",)"
                   R"("moverCountOnTrack":2,"movingMoverCount":1},)"
                   R"("moverOids":[{"id":0,"oid":16842768},{"id":1,"oid":16842784}],"geoInfo":)" +
                   elements));
    // Member names are case-sensitive here, so neither of these is recognised and the body is
    // empty.
    EXPECT_EQ(get(R"({"GeoInfo":true,"MCTOPLCSTD":true})"), Body(""));
    EXPECT_EQ(get("5"), Body("", kBadField));

    // Streams that end early or hold an unknown kind. Elements completed before the fault stay in
    // the answer, the array is closed and the error is reported beside it. In the last case the
    // point is written, then the line has 56 of its 64 bytes and the walk stops. An empty stream
    // is no error.
    const struct {
        std::vector<uint8_t> stream;
        const char* written;
        int32_t error;
    } streams[] = {
        {{}, "[]", 0},
        {Element(kPointKind, {1, 2}), "[]", kBadField},  // cut short
        {std::vector<uint8_t>(15, 0), "[]", kBadField},
        {Element("9E820E67-264A-4170-958A-0B26CA5C91FB", {1, 2, 3}), "[]", kBadField},
        {[] {
             auto s = Element(kPointKind, {1, 2, 3});
             auto t = Element(kLineKind, {1, 2, 3, 4, 5});
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }(),
         R"([{"Start":{"x":1.0,"y":2.0,"c":3.0}}])", kBadField},
    };
    for (const auto& s : streams) {
        object.params[kPlanarPidTrackGeometry] = s.stream;
        EXPECT_EQ(get(R"({"geoInfo":1})"), Body(std::string(R"("geoInfo":)") + s.written, s.error)) << s.written;
    }
    // A track without the parameters: presets and empty lists.
    EXPECT_EQ(Request("Orv.PlanarMotion.getTrack", R"({"mcToPlcStd":1,"moverOids":1,"geoInfo":1})", kSilent),
              BodyOf(R"("mcToPlcStd":{"state":"Invalid","groupOid":0,"operationMode":"Invalid",)"
                     R"("moverCountOnTrack":0,"movingMoverCount":0},"moverOids":[],"geoInfo":[])",
                     kSilent));
}

// A track whose size query answers less than it then fills: the walk keeps
// to the size it was told.
class ShortSizeTrack final : public ServedStub {
public:
    std::vector<uint8_t> stream;
    uint32_t told = 0;
    HRESULT GetObjPara(uint32_t pid, uint32_t* length, void* data, uint32_t) override {
        // Any parameter other than the geometry fails, so the tests with this object request
        // "geoInfo" alone.
        if (pid != kPlanarPidTrackGeometry) return Hr(0x98110710u);
        if (!data) {
            *length = told;
            return kHrPlanarNeedSize;
        }
        // The incoming length limits the copy and must be read before the line below replaces it
        // with the number of bytes delivered.
        std::memcpy(data, stream.data(), std::min<size_t>(*length, stream.size()));
        *length = uint32_t(std::min<size_t>(*length, stream.size()));
        return S_OK_;
    }
};

TEST_F(PlanarRequestTest, GeometryWalkedOnlyInsideTheSizeAnswered) {
    ShortSizeTrack track;
    server.Serve(kOther + 1, kIidServedObject, &track);
    auto e = Element(kPointKind, {1, 2, 3});
    track.stream = e;
    auto more = Element(kPointKind, {4, 5, 6});
    track.stream.insert(track.stream.end(), more.begin(), more.end());
    // The stream holds two points, 80 bytes, but 40 are announced. The first point must appear,
    // the second must not, and since 40 is a whole element there is no error.
    track.told = uint32_t(e.size());
    EXPECT_EQ(Request("Orv.PlanarMotion.getTrack", R"({"geoInfo":1})", kOther + 1),
              BodyOf(R"("geoInfo":[{"Start":{"x":1.0,"y":2.0,"c":3.0}}])", kOther + 1));
    // With 39 bytes announced even the first point is one byte short, although the stream itself
    // holds it in full.
    track.told = uint32_t(e.size() - 1);
    EXPECT_EQ(Request("Orv.PlanarMotion.getTrack", R"({"geoInfo":1})", kOther + 1),
              BodyOf(R"("geoInfo":[])", kOther + 1, kBadField));
}

TEST_F(PlanarRequestTest, GroupEnvironmentAndSupportedCommands) {
    object.Set<uint16_t>(kPlanarPidObjectState, 2);
    object.Set<uint32_t>(kPlanarPidGroupCount, 4);
    const auto group = [&](const std::string& data) { return Request("Orv.PlanarMotion.getGroup", data); };
    EXPECT_EQ(group(R"({"mcToPlcStd":true})"), Body(R"("mcToPlcStd":{"state":"Enabling","groupObjectCount":4})"));
    // A group's section again needs the boolean true; the number 1, which is enough for a track,
    // gives an empty body.
    EXPECT_EQ(group(R"({"mcToPlcStd":1})"), Body(""));
    EXPECT_EQ(group("[]"), Body("", kBadField));

    // A segment record takes 40 bytes: x, y and c as doubles at 0, 8 and 16, the reference system
    // as 32 bits at 24 and the length at 32. Of the 87 bytes, two records are used and the last
    // seven are ignored without an error.
    std::vector<uint8_t> segments(80 + 7, 0);  // two records and a stub
    for (int i = 0; i < 2; ++i) {
        Put<double>(segments, 40 * i, 1.0 + i);
        Put<double>(segments, 40 * i + 8, 2.0 + i);
        Put<double>(segments, 40 * i + 16, 3.0 + i);
        Put<uint32_t>(segments, 40 * i + 24, 10u + i);
        Put<double>(segments, 40 * i + 32, 0.25 * (i + 1));
    }
    object.params[kPlanarPidSegments] = segments;
    // Mover records are 12 bytes apart with the object id in the first four. The filler 0xCC in
    // the other eight must not reach the answer, and a wrong record size would turn it into an id.
    std::vector<uint8_t> movers(24, 0xCC);
    Put<uint32_t>(movers, 0, 0x01010010);
    Put<uint32_t>(movers, 12, 0x01010020);
    object.params[kPlanarPidEnvironmentMovers] = movers;
    const auto env = [&](const std::string& data) { return Request("Orv.PlanarMotion.getEnvironment", data); };
    const std::string segment =
        R"("segment":[{"id":0,"x":1.0,"y":2.0,"c":3.0,"length":0.25,"refSys":10},)"
        R"({"id":1,"x":2.0,"y":3.0,"c":4.0,"length":0.5,"refSys":11}])";
    const std::string moverList = R"("movers":[{"id":0,"objectId":16842768},{"id":1,"objectId":16842784}])";
    // Segments come before movers whatever the order of the request. The request says "segments"
    // while the answer's member is "segment". The ids are positions in the list, counted from 0.
    EXPECT_EQ(env(R"({"movers":true,"segments":true})"), Body(segment + "," + moverList));
    // Member names are found in any case, and a string does not count as true.
    EXPECT_EQ(env(R"({"Segments":true,"movers":"yes"})"), Body(segment));
    EXPECT_EQ(env("{}"), Body(""));
    EXPECT_EQ(env("1"), Body("", kBadField));
    EXPECT_EQ(Request("Orv.PlanarMotion.getEnvironment", R"({"movers":true,"segments":true})", kSilent),
              BodyOf(R"("segment":[],"movers":[])", kSilent));

    // The data is an array, which the other requests refuse. This one answers from a fixed list
    // and does not look at its data.
    const std::string names = Request("Orv.PlanarMotion.getSupportedCommands", "[1,2]");
    const char* const listed[] = {
        "Enable", "Disable", "Reset", "TriggerError", "AddToGroup", "RemoveFromGroup", "MoveToPosition",
        "MoveX", "MoveVelocityX", "MoveY", "MoveVelocityY", "MoveZ", "MoveVelocityZ", "MoveA", "MoveVelocityA",
        "MoveB", "MoveVelocityB", "MoveC", "MoveVelocityC", "JoinTrack", "LeaveTrack", "MoveOnTrack",
        "MoveOnTrackVelocity", "GearInPosOnTrackWithMasterMover", "HaltOnTrack", "Halt", "HaltX", "HaltY",
        "HaltZ", "HaltA", "HaltB", "HaltC", "StartRecordingSequence", "StartRecordedSequence",
        "InsertWaitInSequence", "StopActiveSequence", "CreateBoundary", "AppendLine", "AppendCircle",
        "AppendPoint", "ClearTrack", "CloseLoop", "StartFromTrack", "EndAtTrack"};
    std::string expected = R"("supportedCommands":[)";
    // The last character written tells whether a name is the first: after the opening bracket no
    // comma is needed.
    for (const char* n : listed) expected += std::string(expected.back() == '[' ? "\"" : ",\"") + "Orv.PlanarMotion." + n + "\"";
    EXPECT_EQ(names, Body(expected + "]"));
    EXPECT_EQ(names.find("LeaveSystemAt"), std::string::npos);
}

}  // namespace
