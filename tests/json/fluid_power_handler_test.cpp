// Valve curves and hydraulic commands through the JSON API: a curve read with
// its extrapolated ends, a preview through a model of the request's own
// (held against piecewise-linear interpolation), a curve written and read
// back bit for bit, and the identification and curve-file payloads.
#include "json/fluid_power_handler.h"

#include <bit>
#include <cmath>
#include <random>
#include <utility>

#include "json_handler_fixture.h"
#include "runtime/util/no_value.h"

namespace {

// A curve object over the axis layer's table, keeping what it was given.
class TableCurve final : public FakeObject<IValveCharacteristicCurve> {
public:
    // Owned by this object and freed in the destructor. It is public so that a test can load
    // points straight into it without counting as a SetPoints call.
    ValveCurveTable* table = MakeValveCurveTable();
    std::vector<ValveCurvePair> given;
    int setCalls = 0;
    HRESULT countResult = S_OK_;
    // Signed and 64 bits wide, so that -1 can mean "not set" while every uint32_t count can still
    // be reported.
    int64_t countOverride = -1;  // reported instead of the table's when set
    ~TableCurve() { FreeValveCurveTable(table); }
    HRESULT EnableValveLinearization() override { return S_OK_; }
    HRESULT DisableValveLinearization() override { return S_OK_; }
    HRESULT ReadValveLinearization(bool* e) override { return *e = false, S_OK_; }
    // The list is recorded before the table judges it, so a test can still look at points the
    // table refused.
    HRESULT SetPoints(const ValveCurvePair* pairs, uint32_t count) override {
        ++setCalls;
        given.assign(pairs, pairs + count);
        return LoadValveCurvePoints(*table, pairs, count).ok ? S_OK_ : Hr(0x98118148u);
    }
    HRESULT GetPoints(ValveCurvePair* pairs, uint32_t count) override {
        RtVector<ValveCurvePair> all;
        CollectValveCurvePoints(*table, all);
        // Copies up to the smaller of count and the stored points. Entries of the caller's buffer
        // beyond that stay as they were.
        for (uint32_t i = 0; i < count && i < all.Count(); ++i) pairs[i] = all[i];
        return S_OK_;
    }
    HRESULT GetPointCount(uint32_t* count) override {
        RtVector<ValveCurvePair> all;
        CollectValveCurvePoints(*table, all);
        *count = countOverride >= 0 ? static_cast<uint32_t>(countOverride) : static_cast<uint32_t>(all.Count());
        // The count is written even when countResult is a failure, so a caller has to look at the
        // result before using the number.
        return countResult;
    }
    HRESULT GetVelocityAt(double* velocity, double spool) override {
        *velocity = EvaluateValveCurve(*table, spool);
        return S_OK_;
    }
};

struct Point {
    double spool, velocity;
    bool extrapolated;
};

// The "valveCharacteristicPoints" arrays of an answer's body, in order.
std::vector<std::vector<Point>> Curves(const std::string& answer) {
    std::vector<std::vector<Point>> out;
    JsonDocumentPtr doc = ParseJson(answer.data(), answer.size());
    EXPECT_TRUE(doc) << answer;
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failed parse is
    // reported above and then left with an empty list.
    if (!doc) return out;
    // Walks the members instead of looking one up by name. With both switches set the body holds
    // "valveCharacteristicPoints" twice, and a lookup would find just one of them.
    for (const auto& m : std::as_const(*doc)["body"].GetObject()) {
        if (std::string(m.name.GetString()) != "valveCharacteristicPoints") continue;
        out.emplace_back();
        for (const JsonValue& p : m.value.GetArray())
            out.back().push_back({p["spoolPosition"].GetDouble(), p["velocity"].GetDouble(), p["isExtrapolated"].GetBool()});
    }
    return out;
}

// Piecewise-linear through the points, the outer segments extended.
double Interpolate(const std::vector<ValveCurvePair>& pts, double x) {
    // k is the right end of the segment used, so at least two points are needed. It starts at 1
    // and stops at the last index, which lets x outside the list fall on an outer segment.
    size_t k = 1;
    while (k + 1 < pts.size() && pts[k].linear < x) ++k;
    const ValveCurvePair& a = pts[k - 1];
    const ValveCurvePair& b = pts[k];
    // For velocity -0.4 at spool -0.5, followed by 0 at 0, x = -1 gives -0.4 + 0.4 * (-0.5) / 0.5
    // = -0.8. The two spool values must differ, or this divides by zero.
    return a.nonlinear + (b.nonlinear - a.nonlinear) * (x - a.linear) / (b.linear - a.linear);
}

// Seventeen significant digits are enough for a double to survive the way through text unchanged,
// which the bit-for-bit test depends on. An empty list gives "[]".
std::string PointsJson(const std::vector<ValveCurvePair>& pts) {
    std::string s = "[";
    // The fixed text takes at most 31 characters and a %.17g double at most 24, so 80 bytes with
    // the terminator is the longest element.
    char one[96];
    for (size_t i = 0; i < pts.size(); ++i) {
        std::snprintf(one, sizeof one, "%s{\"spoolPosition\":%.17g,\"velocity\":%.17g}", i ? "," : "", pts[i].linear,
                      pts[i].nonlinear);
        s += one;
    }
    return s + "]";
}

class FluidPowerTest : public JsonHandlerTest {
protected:
    static constexpr uint32_t kCurve = 0x01030012;  // 16973842
    FluidPowerTest() {
        // One curve answers under both ids, so a write whose data names no oid and a read by
        // kCurve reach the same table.
        server.Serve(kCurve, kIidValveCharacteristicCurve, &curve);
        server.Serve(kObject, kIidValveCharacteristicCurve, &curve);
    }
    // JSON has no hexadecimal numbers, so kCurve is spelled in decimal and both must change
    // together. The switches continue an open object and therefore begin with a comma, or are
    // empty.
    std::string Get(const std::string& switches) {
        return Request("QD6.FluidPower.getValveCurve", R"({"oid":16973842)" + switches + "}");
    }
    std::string SetCurve(const std::string& data) { return Request("QD6.FluidPower.setValveCurve", data); }
    // Goes around SetPoints, so setCalls stays at zero. A failing ASSERT leaves this helper but
    // not the test that called it.
    void Load(std::vector<ValveCurvePair> pts) { ASSERT_TRUE(LoadValveCurvePoints(*curve.table, pts.data(), pts.size()).ok); }
    TableCurve curve;
};

TEST_F(FluidPowerTest, StoredCurveWithItsExtrapolatedEnds) {
    // Pairs give velocity first and spool second. An end is added where the outer spool falls
    // short of -1 or 1. The third case starts 5e-13 short of -1 and still counts as reaching it,
    // so the comparison has to allow for rounding.
    const struct {
        std::vector<ValveCurvePair> points;
        bool low, high;
    } cases[] = {
        {{{-0.4, -0.5}, {0.0, 0.0}, {0.6, 0.5}}, true, true},
        {{{-0.9, -1.0}, {0.0, 0.0}, {0.8, 1.0}}, false, false},
        {{{-0.9, -0.9999999999995}, {0.0, 0.0}, {0.6, 0.5}}, false, true},
    };
    for (const auto& c : cases) {
        Load(c.points);
        const auto curves = Curves(Get(R"(,"dataPoints":true,"fetchExtrapolatedPoints":true)"));
        ASSERT_EQ(curves.size(), 1u);
        const auto& got = curves[0];
        // The flags add as 0 or 1: the first case expects 3 + 1 + 1 = 5 points, the third 3 + 0 +
        // 1 = 4.
        ASSERT_EQ(got.size(), 3u + c.low + c.high);
        if (c.low) {
            EXPECT_TRUE(got.front().extrapolated);
            EXPECT_EQ(got.front().spool, -1.0);
            EXPECT_NEAR(got.front().velocity, Interpolate(c.points, -1.0), 1e-12);
        }
        if (c.high) {
            EXPECT_TRUE(got.back().extrapolated);
            EXPECT_EQ(got.back().spool, 1.0);
            EXPECT_NEAR(got.back().velocity, Interpolate(c.points, 1.0), 1e-12);
        }
        for (size_t i = 0; i < 3; ++i) {
            // A point added at the low end moves the stored ones up by one, hence the offset
            // c.low.
            EXPECT_FALSE(got[i + c.low].extrapolated);
            EXPECT_EQ(got[i + c.low].spool, c.points[i].linear);
        }
        // Without the switch the curve's own points only.
        EXPECT_EQ(Curves(Get(R"(,"dataPoints":true)"))[0].size(), 3u);
    }
    // With neither switch set the request succeeds and its body stays empty.
    EXPECT_EQ(Get(""), Body(""));
    // The oid is in turn absent, zero, fractional, a text and unknown to the server, and last the
    // data is no object. The text holds the right number and is still refused.
    for (const char* data : {"{}", R"({"oid":0,"dataPoints":true})", R"({"oid":1.5,"dataPoints":true})",
                             R"({"oid":"16973842","dataPoints":true})", R"({"oid":99,"dataPoints":true})", "[]"})
        EXPECT_EQ(Request("QD6.FluidPower.getValveCurve", data), Body("", kBadField)) << data;
}

TEST_F(FluidPowerTest, PreviewFollowsThePointsPiecewiseLinearly) {
    // The stored curve is the straight line velocity = spool, so a preview that used it by mistake
    // would miss the expected values.
    Load({{-1.0, -1.0}, {0.0, 0.0}, {1.0, 1.0}});
    const std::vector<ValveCurvePair> pts = {{-0.7, -0.5}, {-0.1, -0.2}, {0.0, 0.0}, {0.3, 0.1}, {0.9, 0.45}};
    const std::string preview = R"(,"preview":true,"points":)" + PointsJson(pts);
    const auto curves = Curves(Get(preview));
    ASSERT_EQ(curves.size(), 1u);
    const auto& got = curves[0];
    ASSERT_EQ(got.size(), pts.size() + 2);
    EXPECT_TRUE(got.front().extrapolated && got.back().extrapolated);
    EXPECT_EQ(got.front().spool, -1.0);
    EXPECT_EQ(got.back().spool, 1.0);
    // The added ends are checked along with the given points. At spool -1 the first segment
    // extends to -0.7 + 0.6 * (-0.5) / 0.3 = -1.7.
    for (const Point& p : got) EXPECT_NEAR(p.velocity, Interpolate(pts, p.spool), 1e-12) << p.spool;
    // Ends on ±1: nothing added; the stored curve is untouched either way.
    EXPECT_EQ(Curves(Get(R"(,"preview":true,"points":)" + PointsJson({{-0.5, -1.0}, {0.0, 0.0}, {0.7, 1.0}})))[0].size(), 3u);
    EXPECT_EQ(curve.setCalls, 0);
    // Both switches: the stored curve first, then the preview.
    const auto both = Curves(Get(R"(,"dataPoints":true)" + preview));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].size(), 3u);
    EXPECT_EQ(both[1].size(), pts.size() + 2);
    // A falling list is refused by the model.
    EXPECT_EQ(Get(R"(,"preview":true,"points":)" + PointsJson({{0.5, -0.5}, {0.0, 0.0}})), Body("", kBadField));
}

TEST_F(FluidPowerTest, WrittenCurveReadsBackBitForBit) {
    // A fixed seed gives the same points on each run with the same standard library.
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> step(1e-3, 0.1);
    std::vector<ValveCurvePair> pts;
    double x = -0.95, v = -2.0;
    // Both values rise by at least 0.001 per point, which keeps the list strictly rising. The
    // comma expressions advance x and v after the push, so the first point is exactly (-2.0,
    // -0.95).
    for (int i = 0; i < 12; ++i, x += step(rng), v += step(rng)) pts.push_back({v, x});
    pts.push_back({v + 0.5, 0.0});
    x = 0.0;
    for (int i = 0; i < 9; ++i) {
        x += step(rng);
        // v was not raised by the 0.5 given to the point at spool zero, so the extra 0.5 keeps the
        // next velocity above that point's.
        v += step(rng) + 0.5;
        pts.push_back({v, x});
    }
    const std::string answer = SetCurve(R"({"points":)" + PointsJson(pts) + "}");
    EXPECT_EQ(curve.setCalls, 1);
    // The answer to a write carries the curve as well, so its length is checked before the
    // separate read.
    auto got = Curves(answer);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), pts.size());
    got = Curves(Get(R"(,"dataPoints":true)"));
    ASSERT_EQ(got[0].size(), pts.size());
    for (size_t i = 0; i < pts.size(); ++i) {
        // Comparing bits allows no tolerance and, unlike ==, also tells -0.0 from 0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(got[0][i].spool), std::bit_cast<uint64_t>(pts[i].linear)) << i;
        EXPECT_EQ(std::bit_cast<uint64_t>(got[0][i].velocity), std::bit_cast<uint64_t>(pts[i].nonlinear)) << i;
    }
}

// What a curve reports is bounded before anything is read or allocated.
TEST_F(FluidPowerTest, CountsThatCannotBeAreNotRead) {
    curve.countResult = Hr(0x98110701u);
    // A failing count is not an error for the caller: the array is present but empty, and no
    // extrapolated ends are added to it.
    EXPECT_EQ(Get(R"(,"dataPoints":true,"fetchExtrapolatedPoints":true)"), Body(R"("valveCharacteristicPoints":[])"));
    curve.countResult = S_OK_;
    // One above the limit is answered with an error, not cut down to the limit.
    curve.countOverride = kJsonValveCurveMaxPoints + 1;
    EXPECT_EQ(Get(R"(,"dataPoints":true)"), Body("", kBadField));
    // A list longer than a curve holds is refused before the curve is asked.
    std::vector<ValveCurvePair> many;
    // The <= makes one point more than the limit. Both values rise steadily, so the order of the
    // points gives no reason to refuse the list.
    for (uint32_t i = 0; i <= kJsonValveCurveMaxPoints; ++i) many.push_back({i * 1e-3, -1.0 + i * 1e-3});
    EXPECT_EQ(SetCurve(R"({"points":)" + PointsJson(many) + "}"), Body("", kBadField));
    EXPECT_EQ(curve.setCalls, 0);
}

TEST_F(FluidPowerTest, SetValveCurveReadsOnlyObjectPoints) {
    // A "points" member that is no array counts like a missing one: the answer is an empty success
    // and the curve is not called.
    EXPECT_EQ(SetCurve(R"({"points":{"spoolPosition":1}})"), Body(""));
    EXPECT_EQ(SetCurve("{}"), Body(""));
    EXPECT_EQ(curve.setCalls, 0);
    // Non-object elements skipped; a point without velocity sends no value
    // (which this curve refuses).
    EXPECT_EQ(SetCurve(R"({"points":[1,"x",{"spoolPosition":0.5}]})"), Body("", kBadField));
    ASSERT_EQ(curve.given.size(), 1u);
    EXPECT_EQ(curve.given[0].linear, 0.5);
    // An absent velocity reaches the curve as a marker pattern instead of 0, so it cannot pass for
    // a real zero.
    EXPECT_EQ(std::bit_cast<uint64_t>(curve.given[0].nonlinear), kNoValueBits);
    // A member of the wrong type is treated differently from a missing one: the request fails
    // before the curve is called, so setCalls stays at 1.
    EXPECT_EQ(SetCurve(R"({"points":[{"spoolPosition":true}]})"), Body("", kBadField));
    EXPECT_EQ(curve.setCalls, 1);
}

TEST_F(FluidPowerTest, ValveIdentificationPayload) {
    // The closing brace is left off so that the second command can append "dynLimit" to the same
    // fields.
    const std::string fields =
        R"("axisOid":5,"outputStepsize":0.1,"positionLimitPositive":100,"positionLimitNegative":-100,)"
        R"("strategy":"CopyToNegative","minDeltaPosition":0.5,"recoveryTime":2,"settlingTime":1,"outputLimit":0.8)";
    ASSERT_EQ(Command("QD6.FluidPower.ValveIdentification", "{" + fields + "}"), "");
    ASSERT_EQ(taker.commands.size(), 1u);
    const auto c = taker.Payload<JsonValveIdentCommand>(0);
    EXPECT_EQ(c.head.type, 0x1067u);
    EXPECT_EQ(c.p.axisOid, 5u);
    EXPECT_EQ(c.p.strategy, 3);
    EXPECT_EQ(c.p.outputStepsize, 0.1);
    EXPECT_EQ(c.p.settlingTime, 1.0);
    EXPECT_EQ(c.p.recoveryTime, 2.0);
    EXPECT_EQ(c.p.positionLimitNegative, -100.0);
    EXPECT_EQ(c.p.outputLimit, 0.8);
    // Without "dynLimit" in the request its entries hold the default marker, not zero.
    for (double d : c.p.dynLimit) EXPECT_EQ(std::bit_cast<uint64_t>(d), kDefaultBits);
    uint8_t raw[176];
    // The checks below read by byte offset, which pins the layout of the payload and not just its
    // member names. A member that is moved or resized shows up here.
    std::memcpy(raw, &c, sizeof raw);
    auto word = [&](size_t at) {
        uint64_t v;
        // Copied out because a byte array need not be aligned for a uint64_t.
        std::memcpy(&v, raw + at, 8);
        return v;
    };
    EXPECT_EQ(word(96), kMaximumBits);
    EXPECT_EQ(word(104), kDefaultBits);
    EXPECT_EQ(raw[112], 0);
    for (size_t at = 116; at < 160; ++at) EXPECT_EQ(raw[at], 0) << at;
    EXPECT_EQ(word(160), kNoValueBits);
    EXPECT_EQ(taker.commands[0]->GetFeedbackKind(), 0x108u);
    EXPECT_EQ(taker.commands[0]->GetUpdateKind(), 3u);

    ASSERT_EQ(Command("QD6.FluidPower.ValveIdentification", "{" + fields + R"(,"dynLimit":{"jerk":"#Maximum"}})"), "");
    // "jerk" lands in the third entry, and the text "#Maximum" is turned into its marker pattern.
    EXPECT_EQ(std::bit_cast<uint64_t>(taker.Payload<JsonValveIdentCommand>(1).p.dynLimit[2]), kMaximumBits);
    // A strategy in another case, a missing field, a text where a number goes.
    for (const char* data :
         {R"({"axisOid":5,"outputStepsize":0.1,"positionLimitPositive":100,"positionLimitNegative":-100,"strategy":"default","minDeltaPosition":0.5,"recoveryTime":2,"settlingTime":1,"outputLimit":0.8})",
          R"({"axisOid":5,"outputStepsize":0.1,"positionLimitPositive":100,"positionLimitNegative":-100,"strategy":"Default","minDeltaPosition":0.5,"recoveryTime":2,"settlingTime":1})",
          R"({"axisOid":-5,"outputStepsize":0.1,"positionLimitPositive":100,"positionLimitNegative":-100,"strategy":"Default","minDeltaPosition":0.5,"recoveryTime":2,"settlingTime":1,"outputLimit":0.8})",
          R"({"axisOid":5,"outputStepsize":"fast","positionLimitPositive":100,"positionLimitNegative":-100,"strategy":"Default","minDeltaPosition":0.5,"recoveryTime":2,"settlingTime":1,"outputLimit":0.8})"}) {
        // This is 0x98118148 read as a signed 32-bit number: 2551284040 - 4294967296 =
        // -1743683256. The refused inputs also include a negative axisOid.
        EXPECT_NE(Command("QD6.FluidPower.ValveIdentification", data).find("-1743683256"), std::string::npos) << data;
    }
    EXPECT_EQ(taker.commands.size(), 2u);
}

TEST_F(FluidPowerTest, CurveFilePathIsCutAndOperationsAreExact) {
    const std::string path(300, 'p');
    ASSERT_EQ(Command("QD6.FluidPower.ValveCurveFileAccess",
                      R"({"axisOid":7,"operation":"Write","filePath":")" + path + R"("})"),
              "");
    ASSERT_EQ(taker.commands.size(), 1u);
    const auto c = taker.Payload<JsonValveFileCommand>(0);
    EXPECT_EQ(c.head.type, 0x1068u);
    EXPECT_EQ(c.p.operation, 1u);
    EXPECT_EQ(c.p.axisOid, 7u);
    uint8_t raw[280];
    std::memcpy(raw, &c, sizeof raw);
    // The path starts at byte 20 and keeps 255 of its 300 characters, so the terminator falls on
    // byte 20 + 255 = 275.
    for (size_t i = 0; i < 255; ++i) EXPECT_EQ(raw[20 + i], 'p');
    EXPECT_EQ(raw[275], 0);
    EXPECT_NE(Command("QD6.FluidPower.ValveCurveFileAccess", R"({"axisOid":7,"operation":"read","filePath":"a"})")
                  .find("-1743683256"),
              std::string::npos);
    EXPECT_EQ(taker.commands.size(), 1u);

    CFluidPowerJsonHandler h;
    auto describe = [&](const McCommandHeader* data) {
        JsonBuffer text;
        JsonWriter w(text);
        // WriteCommandDescription adds members to an object that is already open, so the caller
        // has to start and end it.
        w.StartObject();
        h.WriteCommandDescription(w, data);
        w.EndObject();
        return std::string(text.GetString(), text.GetSize());
    };
    JsonValveFileCommand file = c;
    // 25 characters and the terminator. The rest of the field still holds the old 'p' characters,
    // which must not appear in the description.
    std::memcpy(file.p.filePath, "Boot/KyCom/curve.bootdata", 26);
    EXPECT_EQ(describe(&file.head),
              R"({"commandType":"ValveCurveDataAccess","axisOid":7,"operation":"Write","filePath":"Boot/KyCom/curve.bootdata"})");
    // A path without its terminator is read only inside its field.
    std::memset(file.p.filePath, 'q', sizeof file.p.filePath);
    // The whole field is filled, so 260 characters are expected, more than the 255 a command
    // stores.
    EXPECT_EQ(describe(&file.head).size(), std::string(R"({"commandType":"ValveCurveDataAccess","axisOid":7,"operation":"Write","filePath":""})").size() + 260);
    // Just a header exists in memory, so the type has to be checked before anything behind the
    // header is read.
    const McCommandHeader other{0x1063, 64};
    EXPECT_EQ(describe(&other), R"({"commandType":"Unknown"})");
}

}  // namespace
