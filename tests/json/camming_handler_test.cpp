// Cam tables through the JSON API: a table read (name, sampled curve, points,
// characteristics) and a preview, both held against the closed form of a
// rest-to-rest fifth-order law; the sampling's bounds; the point-value
// texts; a table's points replaced, one point first.
#include "json/camming_handler.h"

#include <bit>
#include <cmath>

#include "axis/cam/cam_table.h"
#include "json_handler_fixture.h"
#include "runtime/util/no_value.h"

namespace {

// A table object over the axis layer's double-buffered table; `info` set
// by a test overrides what it reports.
class BufferTable final : public FakeObject<IJsonCamTable> {
public:
    // SetPoints and ModifyPoints rebuild this buffer and Evaluate reads it, so the curve the
    // handler samples is computed by the axis layer, not by the fake.
    CamCurveBuffer buffer{nullptr};
    // Source of each build and of GetPoints. A test may write here directly, which changes the
    // points reported but leaves the built curve as it was.
    std::vector<CamPoint> points;
    bool periodic = false;
    uint16_t continuity = 2;
    // Log of the two writing calls in order: SetPoints with its count, ModifyPoints with its first
    // index. An empty log shows that a request wrote nothing.
    std::vector<std::string> calls;
    // Affects GetInfo alone; Evaluate and GetCharacteristics go on reporting the real buffer.
    bool overrideInfo = false;
    CamTableInfo info{};

    HRESULT Evaluate(double x, double* y, double* dy, double* ddy, double* dddy) override {
        return buffer.Evaluate(x, y, dy, ddy, dddy);
    }
    // The points, period flag and continuity are replaced before the build, so they stay replaced
    // even when Build returns an error.
    HRESULT SetPoints(const CamPoint* p, uint32_t count, bool per, uint16_t cont) override {
        calls.push_back("SetPoints " + std::to_string(count));
        points.assign(p, p + count);
        periodic = per;
        continuity = cont;
        return Build();
    }
    HRESULT GetInfo(CamTableInfo* out) override {
        if (overrideInfo) {
            *out = info;
            return S_OK_;
        }
        out->valid = buffer.FrontIsValid() ? 1 : 0;
        out->pointCount = static_cast<uint32_t>(points.size());
        buffer.FrontRange(&out->firstMaster, &out->lastMaster);
        return S_OK_;
    }
    // Copies at most the points that exist and still succeeds when asked for more; entries of out
    // past the end are left untouched.
    HRESULT GetPoints(CamPoint* out, uint32_t count, uint32_t, uint32_t) override {
        for (uint32_t i = 0; i < count && i < points.size(); ++i) out[i] = points[i];
        return S_OK_;
    }
    HRESULT ModifyPoints(const CamPoint* p, uint32_t count, uint32_t first) override {
        calls.push_back("ModifyPoints " + std::to_string(first));
        // Points can be replaced but not appended: with two points, index 1 passes and index 2
        // fails. The call is already logged by then, so even a refusal here shows up in calls.
        if (first + count > points.size()) return Hr(0x98118148u);
        for (uint32_t i = 0; i < count; ++i) points[first + i] = p[i];
        return Build();
    }
    // Slot 0 of each state is the master position, slots 1 to 4 the slave value and its three
    // derivatives, evaluated at the two ends of the built range.
    HRESULT GetCharacteristics(double, CamTableCharacteristics* c) override {
        double first = 0, last = 0;
        buffer.FrontRange(&first, &last);
        c->start[0] = first;
        c->end[0] = last;
        buffer.Evaluate(first, &c->start[1], &c->start[2], &c->start[3], &c->start[4]);
        buffer.Evaluate(last, &c->end[1], &c->end[2], &c->end[3], &c->end[4]);
        c->pointCount = static_cast<uint32_t>(points.size());
        c->valid = buffer.FrontIsValid();
        c->periodic = periodic;
        c->continuity = continuity;
        return S_OK_;
    }

private:
    HRESULT Build() {
        // Both writers end here, so a ModifyPoints rebuild reuses the period flag and continuity
        // of the last SetPoints.
        return buffer.Build(CamPointSet{points.data(), static_cast<uint32_t>(points.size())}, periodic, continuity);
    }
};

// Master position, slave position and its first three derivatives by x. Samples and RestToRest
// fill it by position, so the member order matters.
struct Sample {
    double x, y, v, a, j;
};

// The body can hold two members of one name, as when dataPoints is written for the table and again
// for the preview; which picks among them, from 0. It is decremented only on a name match: with 1,
// the first match lowers it to 0 and the second is returned. No such match gives null.
const JsonValue* BodyMember(const JsonDocument& doc, const char* name, int which = 0) {
    for (const auto& m : doc["body"].GetObject())
        if (std::string(m.name.GetString()) == name && which-- == 0) return &m.value;
    return nullptr;
}

// A missing member gives an empty list, so a count of zero does not tell an absent array from an
// empty one.
std::vector<Sample> Samples(const JsonValue* array) {
    std::vector<Sample> out;
    if (!array) return out;
    for (const JsonValue& s : array->GetArray())
        out.push_back({s["x"].GetDouble(), s["y"].GetDouble(), s["v"].GetDouble(), s["a"].GetDouble(), s["j"].GetDouble()});
    return out;
}

// 10t^3 - 15t^4 + 6t^5 and its derivatives.
Sample RestToRest(double t) {
    // At t = 0.5 this gives y = 0.5, v = 1.875, a = 0 and j = -30.
    return {t, t * t * t * (10 - 15 * t + 6 * t * t), 30 * t * t * (1 - 2 * t + t * t), 60 * t - 180 * t * t + 120 * t * t * t,
            60 - 360 * t + 360 * t * t};
}

// Zero velocity and acceleration at both ends fix the fifth-order law; with unit range and unit
// stroke, x is the t of RestToRest without scaling.
constexpr char kPolynom5[] =
    R"([{"functionType":"Polynom5","x":0,"y":0,"dy":0,"ddy":0},{"functionType":"Polynom5","x":1,"y":1,"dy":0,"ddy":0}])";

class CammingTest : public JsonHandlerTest {
protected:
    // The request in Get spells this number in decimal, since JSON has no hexadecimal; the two
    // must change together.
    static constexpr uint32_t kTable = 0x01020030;  // 16908336
    // One object id answers for two interfaces: the curve comes from table, the name from named.
    // SetTable sends no oid, and table is served under kObject as well.
    CammingTest() {
        table.Answer(kIidJsonCamTable, &table);
        named.name = "Cam 1";
        server.Serve(kTable, kIidJsonCamTable, &table);
        server.Serve(kTable, kIidServedObject, &named);
        server.Serve(kObject, kIidJsonCamTable, &table);
    }
    // The text is pasted straight after the oid, so rest must be empty or begin with a comma.
    std::string Get(const std::string& rest) {
        return Request("QD6.Camming.getCamTable", R"({"oid":16908336)" + rest + "}");
    }
    std::string SetTable(const std::string& data) { return Request("QD6.Camming.setCamTable", data); }
    // A fatal ASSERT cannot be used in a function that returns a value, so a parse failure is
    // recorded and the null document still reaches the caller.
    JsonDocumentPtr Parsed(const std::string& answer) {
        JsonDocumentPtr doc = ParseJson(answer.data(), answer.size());
        EXPECT_TRUE(doc) << answer;
        return doc;
    }
    BufferTable table;
    ParamObject named;
};

TEST_F(CammingTest, SampledCurveAndPreviewFollowTheClosedForm) {
    ASSERT_EQ(SetTable(R"({"pointsInfo":)" + std::string(kPolynom5) + "}"), Body(""));
    ASSERT_TRUE(table.buffer.FrontIsValid());
    const std::string answer =
        Get(R"(,"meta":true,"dataPoints":true,"camTableCharacteristics":true,"preview":true,"pointsInfo":)" +
            std::string(kPolynom5));
    JsonDocumentPtr doc = Parsed(answer);
    ASSERT_TRUE(doc);
    // On failure the compared text is the whole answer, which puts it into the test's message.
    EXPECT_STREQ((*doc)["header"]["success"].IsTrue() ? "ok" : answer.c_str(), "ok");
    EXPECT_STREQ((*BodyMember(*doc, "name")).GetString(), "Cam 1");
    for (int which : {0, 1}) {  // the stored table, then the preview
        const std::vector<Sample> samples = Samples(BodyMember(*doc, "dataPoints", which));
        // A hundred steps and the starting point.
        ASSERT_EQ(samples.size(), 101u) << which;
        for (const Sample& s : samples) {
            const Sample want = RestToRest(s.x);
            EXPECT_NEAR(s.y, want.y, 1e-12) << s.x;
            EXPECT_NEAR(s.v, want.v, 1e-12) << s.x;
            EXPECT_NEAR(s.a, want.a, 1e-12) << s.x;
            EXPECT_NEAR(s.j, want.j, 1e-12) << s.x;
            // Rounding may leave the last sample a little short of the end, but none may lie
            // beyond it.
            EXPECT_LE(s.x, 1.0);
        }
        EXPECT_NEAR(samples.back().x, 1.0, 1e-12);
    }
    const JsonValue& points = *BodyMember(*doc, "camTablePointsInfo");
    ASSERT_EQ(points.Size(), 2u);
    EXPECT_STREQ(points[0]["functionType"].GetString(), "Polynom5");
    EXPECT_STREQ(points[0]["dddy"].GetString(), "#Ignore");
    EXPECT_STREQ(points[0]["inflectionPoint"].GetString(), "#Ignore");
    // The characteristics' end state: the start plus the integral of the
    // velocity, by a fine midpoint sum.
    const JsonValue& c = *BodyMember(*doc, "camTableCharacteristics");
    double sum = 0;
    const int n = 100000;
    // The exact integral is 1, the stroke. The check ties the reported end positions to the
    // velocity law instead of to the position formula used above.
    for (int i = 0; i < n; ++i) sum += RestToRest((i + 0.5) / n).v / n;
    EXPECT_NEAR(c["end"]["y"].GetDouble() - c["start"]["y"].GetDouble(), sum, 1e-9);
    EXPECT_EQ(c["end"]["x"].GetDouble(), 1.0);
    EXPECT_EQ(c["numberOfPoints"].GetUint(), 2u);
    EXPECT_TRUE(c["valid"].GetBool());
    // The request named no continuity and SetPoints overwrites the fake's own value, so this 2 was
    // passed in by the handler.
    EXPECT_STREQ(c["continuity"].GetString(), "C2");
}

TEST_F(CammingTest, SamplingBounds) {
    table.overrideInfo = true;
    const struct {
        double first, last;
        // A range of one point yields one sample; an infinite end, a reversed range or the
        // no-value marker as start yields none.
        size_t samples;
    } cases[] = {{0, 10, 101}, {5, 5, 1}, {0, INFINITY, 0}, {3, 1, 0}, {kNoValueMarker, 1, 0}};
    ASSERT_EQ(SetTable(R"({"pointsInfo":[{"functionType":"Linear","x":0,"y":0},{"x":10,"y":10}]})"), Body(""));
    for (const auto& c : cases) {
        table.info = {1, {}, 2, c.first, c.last};
        JsonDocumentPtr doc = Parsed(Get(R"(,"dataPoints":true)"));
        const std::vector<Sample> s = Samples(BodyMember(*doc, "dataPoints"));
        ASSERT_EQ(s.size(), c.samples) << c.first << " " << c.last;
        if (c.samples == 101) {
            EXPECT_NEAR(s.back().x, 10.0, 1e-9);
        }
    }
    // Not valid: the section fails.
    table.info = {0, {}, 2, 0, 10};
    // The range is the one that gave 101 samples above, so the valid flag alone makes the
    // difference.
    EXPECT_EQ(Get(R"(,"dataPoints":true)"), Body("", kBadField));
}

TEST_F(CammingTest, RequestsTheHandlerRefuses) {
    for (const char* data : {"{}", R"({"oid":0})", R"({"oid":1.5})", R"({"oid":-3})", R"({"oid":"16908336"})", "[]"})
        EXPECT_EQ(Request("QD6.Camming.getCamTable", data), Body("", kBadField)) << data;
    // The oid alone is a good request: each section has to be asked for, and with none the body
    // stays empty.
    EXPECT_EQ(Get(""), Body(""));
    // A preview needs two points; its continuity is a text, of any case.
    EXPECT_EQ(Get(R"(,"preview":true,"pointsInfo":[{"x":0,"y":0}])"), Body("", kBadField));
    EXPECT_EQ(Get(R"(,"preview":true,"continuity":3,"pointsInfo":)" + std::string(kPolynom5)),
              Body("", kBadField));
    EXPECT_NE(Get(R"(,"preview":true,"continuity":"c3","pointsInfo":)" + std::string(kPolynom5))
                  .find(R"("success":true)"),
              std::string::npos);
    EXPECT_EQ(Get(R"(,"preview":true)"), Body("", kBadField));
    // The accepted preview above did not write to the table either.
    EXPECT_TRUE(table.calls.empty());
}

TEST_F(CammingTest, PointTextsAndValues) {
    ASSERT_EQ(SetTable(R"({"pointsInfo":[{"functionType":"Linear","x":0,"y":0},{"x":10,"y":10}]})"), Body(""));
    // Swaps the points behind the built curve, so that values no build has seen reach the JSON
    // writer.
    table.points = {JsonCamPointPreset(), JsonCamPointPreset()};
    table.points[0].FunctionType = 12;
    table.points[0].SlavePosition = 1e302;
    table.points[0].SlaveVelocity = kIgnoreMarker;
    table.points[1].FunctionType = 11;
    table.points[1].SlavePosition = std::bit_cast<double>(0x7FF8000000000000ull);
    table.points[1].SlaveVelocity = INFINITY;
    table.points[1].SlaveAcceleration = 1e300;
    table.points[1].SlaveJerk = kMaximumMarker;
    table.overrideInfo = true;
    // First and last coincide, which keeps the sampled part of the answer to a single point.
    table.info = {1, {}, 2, 0, 0};
    ASSERT_EQ(SetTable("{}"), Body(""));  // changes nothing
    const std::string answer = Get(R"(,"dataPoints":true)");
    EXPECT_NE(answer.find(R"("camTablePointsInfo":[{"functionType":"Unknown value","x":"#Invalid","y":"#Invalid","dy":"#Ignore")"),
              std::string::npos)
        << answer;
    // The large values 1e302 and 1e300 come out as the texts #Invalid and #Default, NaN as a text,
    // and infinity as null.
    EXPECT_NE(answer.find(R"({"functionType":"CubicSpline","x":"#Invalid","y":"NaN","dy":null,"ddy":"#Default","dddy":"#Maximum")"),
              std::string::npos)
        << answer;
    // Reading: an unknown text is Undefined; a value of another type fails.
    CamPoint p = JsonCamPointPreset();
    const std::string text = R"({"functionType":"Polynom9","x":2,"dy":"#Default","ignore":true,"inflectionPoint":0.3})";
    JsonDocumentPtr doc = ParseJson(text.data(), text.size());
    ASSERT_TRUE(doc);
    // A value other than 0 beforehand, so the 0 expected below must have been written by the read.
    p.FunctionType = 3;
    ASSERT_EQ(ReadJsonCamPoint(*doc, false, &p), S_OK_);
    EXPECT_EQ(p.FunctionType, 0);
    EXPECT_EQ(p.MasterPosition, 2.0);
    EXPECT_EQ(std::bit_cast<uint64_t>(p.SlavePosition), kNoValueBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(p.SlaveVelocity), kDefaultBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(p.SymmetryFactor), kIgnoreBits);  // not asked for
    EXPECT_EQ(p.Ignore, 1);
    // The second argument decides whether inflectionPoint is read; the same document now sets the
    // symmetry factor.
    ASSERT_EQ(ReadJsonCamPoint(*doc, true, &p), S_OK_);
    EXPECT_EQ(p.SymmetryFactor, 0.3);
}

TEST_F(CammingTest, SetCamTableOnePointThenAll) {
    EXPECT_EQ(SetTable(R"({"point":{"pointIndex":2,"pointInfo":{"x":true}}})"), Body("", kBadField));
    EXPECT_TRUE(table.calls.empty());
    ASSERT_EQ(SetTable(R"({"continuity":"C0","pointsInfo":[{"functionType":"Linear","x":0,"y":0},7,{"functionType":"Linear","x":1,"y":2},{"x":2,"y":3}]})"),
              Body(""));
    ASSERT_EQ(table.points.size(), 3u);  // the number skipped
    table.calls.clear();
    ASSERT_EQ(SetTable(R"({"continuity":"C0","pointsInfo":[{"functionType":"Linear","x":0,"y":0},{"x":4,"y":4}],)"
                       R"("point":{"pointIndex":1,"pointInfo":{"functionType":"Linear","x":1,"y":5}}})"),
              Body(""));
    // The single point is written first although it comes last in the request. SetPoints then
    // replaces the whole table, so the point at x = 1, y = 5 is gone and index 1 holds x = 4.
    EXPECT_EQ(table.calls, (std::vector<std::string>{"ModifyPoints 1", "SetPoints 2"}));
    EXPECT_EQ(table.points[1].MasterPosition, 4.0);
    // An index beyond the table or one that is not an unsigned integer.
    for (const char* point : {R"({"pointIndex":2})", R"({"pointIndex":-1})", R"({"pointIndex":1.0})", R"({})", "3"})
        EXPECT_EQ(SetTable(std::string(R"({"point":)") + point + "}"), Body("", kBadField)) << point;
    EXPECT_EQ(SetTable(R"({"pointsInfo":[],"periodic":1})"), Body("", kBadField));
    // Still the two entries from before: the handler turned these requests down, index 2 of a
    // two-point table included, before calling ModifyPoints or SetPoints.
    EXPECT_EQ(table.calls.size(), 2u);
}

}  // namespace
