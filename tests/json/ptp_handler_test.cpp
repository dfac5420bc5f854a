// Point-to-point and encoder axes through the JSON API: the payloads the
// sixteen commands build, checked against the axis layer's own table and
// unpacking, their history descriptions read back, and the requests over
// axes whose parameters are byte records.
#include "json/ptp_handler.h"

#include <bit>
#include <functional>

#include "axis/requests/request_unpacking.h"
#include "axis/requests/special_numbers.h"
#include "json_handler_fixture.h"
#include "runtime/util/no_value.h"

namespace {

// An axis that counts its reads by parameter.
class CountingAxis final : public ServedStub {
public:
    // Keyed by parameter id. A read through operator[] creates a missing entry with count 0, so an
    // id that was never asked for compares as zero instead of failing.
    std::map<uint32_t, int> reads;
    // Succeeds without touching the length or the buffer, so an answer built on this axis shows
    // what the handler had put there before the read.
    HRESULT GetObjPara(uint32_t pid, uint32_t*, void*, uint32_t) override {
        ++reads[pid];
        return S_OK_;
    }
};

// Fills every buffer with 0xFF but says it wrote nothing.
class NothingWritten final : public ServedStub {
public:
    // The length must come in holding the buffer's size, because the fill uses it before it is set
    // to 0. The caller is left with success, a length of 0 and changed bytes, which tells apart
    // code that checks the length from code that just uses the buffer.
    HRESULT GetObjPara(uint32_t, uint32_t* length, void* data, uint32_t) override {
        std::memset(data, 0xFF, *length);
        *length = 0;
        return S_OK_;
    }
};

// Shared ground of the command tests: a command sent through the JSON API lands in the taker, and
// the helpers read it back byte by byte by its index there. Refused commands leave no entry, so an
// index counts accepted commands.
class PtpTest : public JsonHandlerTest {
protected:
    // The history is served under the same object id as the axis but for another interface, so
    // history requests to that id reach this fake.
    PtpTest() { server.Serve(kObject, kIidMcCommandHistory, &history); }

    // Copies the whole command including its header, so offsets in the tests count from the
    // header. The header's type and size take 8 bytes, which puts the first payload field at
    // offset 8. An index beyond the accepted commands throws from at().
    std::vector<uint8_t> Raw(size_t i) {
        const McCommandHeader* h = taker.commands.at(i)->GetCommandData();
        const auto* b = reinterpret_cast<const uint8_t*>(h);
        return {b, b + h->size};
    }
    // Eight raw bytes at a byte offset; at + 8 must not pass the command's size. Special numbers
    // are compared in this form because a NaN would never compare equal to itself as a double.
    uint64_t Word(size_t i, size_t at) {
        const auto r = Raw(i);
        uint64_t v = 0;
        std::memcpy(&v, r.data() + at, 8);
        return v;
    }
    double Double(size_t i, size_t at) { return std::bit_cast<double>(Word(i, at)); }
    uint16_t U16(size_t i, size_t at) {
        const auto r = Raw(i);
        uint16_t v = 0;
        std::memcpy(&v, r.data() + at, 2);
        return v;
    }
    // A command that is refused at once.
    bool Refused(const std::string& name, const std::string& data) {
        // Counting before and after shows that the refusal came before anything was handed to the
        // target; the error code alone would not prove that.
        const size_t before = taker.commands.size();
        const std::string answer = Command(name, data);
        return answer.find(R"("error":-1743683256)") != std::string::npos && taker.commands.size() == before;
    }
    // Invoke ids run one ahead of the taker's index: the command at index 0 is asked for with 1.
    // Refused commands use up no id. The kind lets the same helper send the keep-alive request.
    std::string Feedback(uint32_t invokeId, const char* kind = "mcFeedback") {
        return Send(std::string(R"({"requestType":")") + kind + R"(","objectId":16842768,"invokeId":)" +
                    std::to_string(invokeId) + "}");
    }
    // The history of the last command alone.
    std::string LastInHistory() {
        // Replaces the list, so the answer holds exactly one command whatever was sent before. At
        // least one command must have been accepted, as back() on an empty list is undefined.
        history.commands = {taker.commands.back()};
        return Send(R"({"requestType":"mcCommandHistory","objectId":16842768})");
    }

    History history;
};

// The double a marker text stands for; the writer's text of no value too.
double Marker(const JsonValue& text) {
    // The text the writer puts out for no value is handled here, apart from the markers a request
    // may send, so that both kinds can be compared by their bits.
    if (std::strcmp(text.GetString(), "Invalid number") == 0) return kNoValueMarker;
    double v = 0.0;
    EXPECT_EQ(ParseSpecialNumber(&v, text.GetString(), text.GetStringLength()), S_OK_) << text.GetString();
    return v;
}

// Bit patterns, to be compared with Word() and not with Double().
constexpr uint64_t kMax = kMaximumBits, kDef = kDefaultBits, kInv = kNoValueBits;

TEST_F(PtpTest, TriggerErrorPayloadFormsAndNoState) {
    ASSERT_EQ(Command("QD6.Ptp.TriggerError", R"({"errorCode":17})"), "");
    // Little-endian: type 0x1071, which is 4209, then size 0x10 for 16 bytes, then the error code
    // 0x11 for 17. The last four bytes fill the command up to a multiple of 8 and are zero.
    EXPECT_EQ(Raw(0), (std::vector<uint8_t>{0x71, 0x10, 0, 0, 0x10, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(taker.commands[0]->GetFeedbackKind(), 0u);
    EXPECT_EQ(taker.commands[0]->GetUpdateKind(), 0u);
    // A fraction, a text, one more than the largest 32-bit signed value, and a missing field: four
    // separate ways to be refused.
    for (const char* bad : {R"({"errorCode":1.5})", R"({"errorCode":"17"})", R"({"errorCode":2147483648})", "{}"})
        EXPECT_TRUE(Refused("QD6.Ptp.TriggerError", bad)) << bad;
    // The lowest 32-bit signed value is still in range, so the bound itself is accepted.
    ASSERT_TRUE(Command("QD6.Ptp.TriggerError", R"({"errorCode":-2147483648})").empty());
    // Index 1, since the four refusals above added nothing. The cast keeps the low 32 bits, where
    // the code lies.
    EXPECT_EQ(static_cast<int32_t>(Word(1, 8)), INT32_MIN);
    // No feedback: neither the feedback answer nor the history shows a state.
    EXPECT_EQ(Feedback(1), R"({"body":{},"header":{"success":true,"error":0,"objectId":16842768,"invokeId":1}})");
    EXPECT_EQ(LastInHistory(), R"({"body":{"commandCount":1,"commands":[{"initialProcessingTime":0,"parameters":)"
                               R"({"commandType":"TriggerError","errorCode":-2147483648},"feedback":{}}]},)"
                               R"("header":{"success":true,"error":0,"objectId":16842768}})");
}

TEST_F(PtpTest, HaltAndStopLimits) {
    ASSERT_EQ(Command("QD6.Ptp.Halt", "{}"), "");
    // 8 bytes of header, four limits of 8 bytes at 8 to 32, a 16-bit buffer mode at 40, and
    // filling up to 48.
    ASSERT_EQ(Raw(0).size(), 48u);
    // Without a dynLimit the velocity is the maximum and the other limits are the default.
    EXPECT_EQ(Word(0, 8), kMax);
    for (size_t at : {16, 24, 32}) EXPECT_EQ(Word(0, at), kDef) << at;
    EXPECT_EQ(U16(0, 40), 0);
    ASSERT_EQ(Command("QD6.Ptp.Halt", R"({"dynLimit":{"deceleration":2000},"bufferMode":"Buffered"})"), "");
    // Once a dynLimit object is present, a velocity missing from it is marked as no value instead
    // of maximum, while a missing acceleration still becomes the default. An absent object and an
    // incomplete one therefore give different payloads.
    EXPECT_EQ(Word(1, 8), kInv);
    EXPECT_EQ(Double(1, 24), 2000.0);
    EXPECT_EQ(Word(1, 16), kDef);
    EXPECT_EQ(U16(1, 40), 1);
    // Stop has no buffer mode: one given is not read.
    ASSERT_EQ(Command("QD6.Ptp.Stop", R"({"bufferMode":"NotAMode","dynLimit":{"jerk":"#Ignore"}})"), "");
    // Header plus four limits, 8 + 4 * 8 = 40, which leaves no place for a mode.
    ASSERT_EQ(Raw(2).size(), 40u);
    EXPECT_EQ(Word(2, 8), kInv);
    EXPECT_EQ(Word(2, 32), kIgnoreBits);
    EXPECT_EQ(taker.commands[2]->GetUpdateKind(), 1u);
    // The field is optional, but when present it has to be an object; an array is not treated as
    // if it were absent.
    EXPECT_TRUE(Refused("QD6.Ptp.Halt", R"({"dynLimit":[]})"));
    EXPECT_TRUE(Refused("QD6.Ptp.Halt", R"({"bufferMode":"mcSometimes"})"));
}

TEST_F(PtpTest, VelocityAndJogUseOnlyTheTargetVelocity) {
    ASSERT_EQ(Command("QD6.Ptp.MoveVelocity", R"({"targetVelocity":3,"dynLimit":{"velocity":5}})"), "");
    // The target velocity has its own place at 8. The limit at 16 stays at maximum although the
    // request gave 5, so the value in dynLimit has no effect here.
    EXPECT_EQ(Double(0, 8), 3.0);
    EXPECT_EQ(Word(0, 16), kMax);
    EXPECT_EQ(taker.commands[0]->GetFeedbackKind(), 259u);
    // A feedback record as the target would write it: the 2 at byte 0 reads back as the state
    // "Active", the 1 at byte 8 as inVelocity. The bytes not listed are zero.
    const uint8_t record[12] = {2, 0, 0, 0, 0, 0, 0, 0, 1};
    HRESULT hr = 0;
    // Feedback shows once the target has taken the command.
    taker.commands[0]->CommandComplete(0);
    taker.commands[0]->CommandWriteFeedback(&hr, record, sizeof record);
    EXPECT_EQ(Feedback(1), R"({"body":{"state":"Active","errorId":0,"inVelocity":true},)"
                           R"("header":{"success":true,"error":0,"objectId":16842768,"invokeId":1}})");

    ASSERT_EQ(Command("QD6.Ptp.MoveJog", R"({"targetVelocity":-2})"), "");
    // Target velocity at 8, four limits from 16, the mode at 48 and the timeout at 56, which ends
    // at 64.
    ASSERT_EQ(Raw(1).size(), 64u);
    // The timeout was not sent, so this is the handler's default.
    EXPECT_EQ(Double(1, 56), 0.3);
    EXPECT_EQ(Word(1, 16), kMax);
    EXPECT_EQ(taker.commands[1]->GetFeedbackKind(), 1u);
    EXPECT_EQ(taker.commands[1]->GetUpdateKind(), 6u);
    // The jog has an update channel, so the keep-alive request succeeds with an empty body. It has
    // to come before the ReadUpdate below, which looks for its effect.
    EXPECT_EQ(Feedback(2, "mcContinuousUpdate"),
              R"({"body":{},"header":{"success":true,"error":0,"objectId":16842768,"invokeId":2}})");
    bool changed = false;
    uint8_t value = 0;
    // The target's side of the channel: its update record is a single byte, and after the one
    // keep-alive it reports a change and holds 1.
    taker.commands[1]->ReadUpdate(&hr, &changed, &value, 1);
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 1);
    // A command without a channel refuses the keep-alive.
    EXPECT_NE(Feedback(1, "mcContinuousUpdate").find(R"("error":-1743714555)"), std::string::npos);
    ASSERT_EQ(Command("QD6.Ptp.MoveJog", R"({"targetVelocity":1,"timeoutDuration":"#Infinity"})"), "");
    // The bit pattern of positive infinity, so the marker is passed on as a real infinite double.
    EXPECT_EQ(Word(2, 56), 0x7FF0000000000000ull);
    // targetVelocity is required, and a dynLimit does not stand in for it.
    EXPECT_TRUE(Refused("QD6.Ptp.MoveVelocity", R"({"dynLimit":{}})"));
}

TEST_F(PtpTest, RequiredFieldsAndTheirForms) {
    // Unlike Halt and MoveVelocity, this command needs a dynLimit. The next request shows that an
    // empty object is enough.
    EXPECT_TRUE(Refused("QD6.Ptp.MoveAbsolute", R"({"targetPosition":1})"));
    ASSERT_EQ(Command("QD6.Ptp.MoveAbsolute", R"({"targetPosition":"#Maximum","dynLimit":{}})"), "");
    // A marker text is accepted where a position is expected and arrives as its bit pattern.
    EXPECT_EQ(Word(0, 8), kMax);
    EXPECT_EQ(Word(0, 16), kInv);
    for (size_t at : {24, 32, 40}) EXPECT_EQ(Word(0, at), kDef);
    EXPECT_EQ(U16(0, 48), 0);
    EXPECT_TRUE(Refused("QD6.Ptp.MoveAbsolute", R"({"targetPosition":true,"dynLimit":{}})"));
    // Marker texts are matched with their case, while command names are not.
    EXPECT_TRUE(Refused("QD6.Ptp.MoveAbsolute", R"({"targetPosition":"#maximum","dynLimit":{}})"));
    EXPECT_TRUE(Refused("QD6.Ptp.MoveModulo", R"({"targetPosition":1,"additionalTurns":-1,"dynLimit":{}})"));

    // The six fields of the command, each written as a complete member so that the loop below can
    // join any subset into valid JSON.
    const std::string reversing[] = {R"("workDynLimit":{})",  R"("workTargetPosition":1)", R"("idleTimeInWork":2)",
                                     R"("baseDynLimit":{})", R"("baseTargetPosition":3)", R"("idleTimeInBase":4)"};
    // Rounds 0 to 5 leave out one field each and must be refused. Round 6 matches no index, so
    // nothing is left out and the command must pass; this proves that the refusals came from the
    // gap and not from a bad value.
    for (size_t missing = 0; missing <= 6; ++missing) {
        std::string data = "{";
        for (size_t i = 0; i < 6; ++i)
            if (i != missing) data += (data.size() > 1 ? "," : "") + reversing[i];
        // The comma test above looks at the text built so far: at length 1 it is just the opening
        // brace. With field 0 missing, field 1 is therefore written first and without a comma.
        data += "}";
        if (missing < 6) EXPECT_TRUE(Refused("QD6.Ptp.ReversingSequence", data)) << data;
        else EXPECT_EQ(Command("QD6.Ptp.ReversingSequence", data), "");
    }

    // The least that GearIn takes; the limits, the mode and the reactions are left to their
    // defaults.
    const std::string gear = R"("masterAxisOid":7,"gearRatioNumerator":2,"gearRatioDenominator":3)";
    ASSERT_EQ(Command("QD6.Ptp.GearIn", "{" + gear + "}"), "");
    // Taken from the count because several commands were accepted before this one in the same
    // test.
    const size_t g = taker.commands.size() - 1;
    EXPECT_EQ(Raw(g).size(), 64u);
    // Acceleration, deceleration and jerk. The three 16-bit fields after them are 0 when not sent,
    // and filling takes the command from 62 to 64 bytes.
    for (size_t at : {32, 40, 48}) EXPECT_EQ(Word(g, at), kDef);
    for (size_t at : {56, 58, 60}) EXPECT_EQ(U16(g, at), 0) << at;
    EXPECT_EQ(taker.commands[g]->GetFeedbackKind(), 258u);
    // The spelling with a capital N is the one the seeded test sends with success, so these texts
    // are matched with their case. A number in place of the text is refused as well.
    EXPECT_TRUE(Refused("QD6.Ptp.GearIn", "{" + gear + R"(,"reactionSlaveError":"noReaction"})"));
    EXPECT_TRUE(Refused("QD6.Ptp.GearIn", "{" + gear + R"(,"reactionSlaveError":1})"));
    // Bytes 8, 9 and 10 are 1, 0 and 1, and read back as inSync true, startSync false and
    // masterHasError true. Mixed values show that the flags are not swapped.
    const uint8_t sync[12] = {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    HRESULT hr = 0;
    taker.commands[g]->CommandComplete(0);
    taker.commands[g]->CommandWriteFeedback(&hr, sync, sizeof sync);
    EXPECT_NE(Feedback(static_cast<uint32_t>(g + 1)).find(R"("inSync":true,"startSync":false,"masterHasError":true)"),
              std::string::npos);
    // Still two required fields short. Each is then added alone and refused before both together
    // pass, so neither can be dropped without the test noticing.
    const std::string pos = gear + R"(,"masterSyncPosition":1,"slaveSyncPosition":2,)"
                                   R"("slaveSyncPositionReferenceSystem":0,"syncDirection":"Both")";
    EXPECT_TRUE(Refused("QD6.Ptp.GearInPos", "{" + pos + R"(,"slaveSyncPositionInterpretation":"Absolute"})"));
    EXPECT_TRUE(Refused("QD6.Ptp.GearInPos", "{" + pos + R"(,"additionalTurns":0})"));
    ASSERT_EQ(Command("QD6.Ptp.GearInPos", "{" + pos + R"(,"additionalTurns":0,"slaveSyncPositionInterpretation":"Absolute"})"), "");
    EXPECT_EQ(U16(taker.commands.size() - 1, 94), 3);

    EXPECT_TRUE(Refused("QD6.Ptp.SetPosition", R"({"mode":"absolute","clearFollowingError":true,"positionOrDistance":1})"));
    // A JSON number is not accepted for the flag, not even 0.
    EXPECT_TRUE(Refused("QD6.Ptp.SetPosition", R"({"mode":"Absolute","clearFollowingError":0,"positionOrDistance":1})"));
    ASSERT_EQ(Command("QD6.Ptp.SetPosition", R"({"mode":"Absolute","clearFollowingError":true,"positionOrDistance":"#Default"})"), "");
    EXPECT_EQ(Word(taker.commands.size() - 1, 16), kDef);
    ASSERT_EQ(Command("QD6.EncoderAxis.SetHomingState", R"({"mode":"DirectSetPosition"})"), "");
    const size_t h = taker.commands.size() - 1;
    EXPECT_EQ(Raw(h).size(), 24u);
    // The mode is 32 bits wide, so the upper half of the word is masked off before the comparison.
    EXPECT_EQ(Word(h, 16) & 0xFFFFFFFFu, 2u);
    // The position may be left out and is then 0.0; the mode may not, as the next request shows.
    EXPECT_EQ(Double(h, 8), 0.0);
    EXPECT_TRUE(Refused("QD6.EncoderAxis.SetHomingState", "{}"));
    // Not described: the history shows it as unknown.
    EXPECT_NE(LastInHistory().find(R"("parameters":{"commandType":"Unknown"})"), std::string::npos);
}

TEST_F(PtpTest, CommandNames) {
    CPtpJsonHandler handler;
    // The length is passed on its own, so a trailing space counts as part of the name and breaks
    // the match.
    auto match = [&](const char* n) { return handler.MatchCommandName(n, std::strlen(n)); };
    EXPECT_TRUE(match("qd6.ptp.reset"));
    EXPECT_FALSE(match("QD6.Ptp.Reset "));
    EXPECT_FALSE(match("QD6.FluidPower.ValveIdentification"));
    // The command exists under the encoder axis prefix alone, so the prefix decides together with
    // the last part of the name.
    EXPECT_FALSE(match("QD6.Ptp.SetHomingState"));
    // Reset has no fields, and its data is not even required to be an object: 7 is taken like {}.
    ASSERT_EQ(Command("qd6.ptp.reset", "7"), "");
    EXPECT_EQ(Raw(0), (std::vector<uint8_t>{0x13, 0x10, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(Command("QD6.Ptp.Reset ", "{}").find(R"("error":-1743683256)"), std::string::npos);

    // The list is not the same as the set of commands taken: GearIn and GearInPos are accepted in
    // other tests but do not appear here.
    EXPECT_EQ(Request("QD6.Ptp.getSupportedCommands", "{}"),
              Body(R"("supportedCommands":["QD6.Ptp.Reset","QD6.Ptp.TriggerError","QD6.Ptp.Halt","QD6.Ptp.Stop",)"
                   R"("QD6.Ptp.MoveAbsolute","QD6.Ptp.MoveModulo","QD6.Ptp.MoveRelative","QD6.Ptp.MoveVelocity",)"
                   R"("QD6.Ptp.MoveJog","QD6.Ptp.SetPosition","QD6.Ptp.ReversingSequence"])"));
    // The names of requests fold case just as those of commands do, while the answer keeps the
    // fixed spelling.
    EXPECT_EQ(Request("qd6.encoderaxis.GETSUPPORTEDCOMMANDS", "{}"),
              Body(R"("supportedCommands":["QD6.EncoderAxis.Reset","QD6.EncoderAxis.SetPosition",)"
                   R"("QD6.EncoderAxis.SetHomingState"])"));
}

// Every command over seeded data: the envelope as the axis layer lists
// it, its unpacking accepts it, and the description gives back each value
// sent, doubles bit for bit.
TEST_F(PtpTest, EveryCommandAgainstTheAxisLayersTable) {
    // Keyed by the exact names in the handler's table, because the loop looks them up with at(),
    // which throws on a difference. The numbers are chosen to lose something if rounded: 4.9e-324
    // is the smallest positive double, 1.7976931348623157e308 the largest, and
    // -0.30000000000000004 needs all its 17 digits.
    const std::map<std::string, std::string> seeded = {
        {"QD6.Ptp.Reset", "{}"},
        {"QD6.Ptp.TriggerError", R"({"errorCode":-17})"},
        {"QD6.Ptp.Halt", R"({"dynLimit":{"deceleration":0.1,"jerk":"#Default"},"bufferMode":"BlendingHigh"})"},
        {"QD6.Ptp.Stop", R"({"dynLimit":{"deceleration":1e-300,"jerk":12345.678901234567}})"},
        {"QD6.Ptp.MoveAbsolute",
         R"({"targetPosition":-0.30000000000000004,"dynLimit":{"velocity":10,"acceleration":"#Maximum","deceleration":2.5,"jerk":"#MaximumNegative"},"bufferMode":"Buffered"})"},
        {"QD6.Ptp.MoveModulo",
         R"({"targetPosition":359.99999999999994,"additionalTurns":4294967295,"dynLimit":{"velocity":"#Ignore","acceleration":1,"deceleration":2,"jerk":3},"bufferMode":"BlendingLow","direction":"NegativeDirection"})"},
        {"QD6.Ptp.MoveRelative",
         R"({"positionDistance":"#DefaultNegative","dynLimit":{"velocity":1.7976931348623157e308,"acceleration":4,"deceleration":5,"jerk":6},"bufferMode":"BlendingNext"})"},
        {"QD6.Ptp.MoveVelocity",
         R"({"targetVelocity":-7.25,"dynLimit":{"acceleration":8,"deceleration":"#Invalid","jerk":9},"bufferMode":"BlendingPrevious"})"},
        {"QD6.Ptp.MoveJog",
         R"({"targetVelocity":4.9e-324,"dynLimit":{"acceleration":1,"deceleration":2,"jerk":3},"bufferMode":"Aborting","timeoutDuration":0.7})"},
        {"QD6.Ptp.SetPosition", R"({"mode":"None","clearFollowingError":true,"positionOrDistance":"#NegativeInfinity"})"},
        {"QD6.Ptp.GearIn",
         R"({"dynLimit":{"acceleration":11,"deceleration":12,"jerk":13},"bufferMode":"Buffered","gearRatioDenominator":3,"gearRatioNumerator":-2,"masterAxisOid":4294967295,"masterReferenceSystem":5,"reactionMasterError":"KeepCouplingWithSetValues","reactionSlaveError":"NoReaction"})"},
        {"QD6.Ptp.GearInPos",
         R"({"dynLimit":{"velocity":1,"acceleration":2,"deceleration":3,"jerk":4},"bufferMode":"Buffered","gearRatioDenominator":0.5,"gearRatioNumerator":1.5,"masterAxisOid":9,"masterReferenceSystem":1,"reactionMasterError":"TriggerSlaveError","reactionSlaveError":"TriggerMasterError","syncDirection":"TowardsSlaveSyncPosition","masterSyncPosition":10.5,"slaveSyncPosition":"#NaN","slaveSyncPositionInterpretation":"ModuloNegativeDirection","slaveSyncPositionReferenceSystem":2,"additionalTurns":3})"},
        {"QD6.Ptp.ReversingSequence",
         R"({"workDynLimit":{"velocity":1,"acceleration":2,"deceleration":3,"jerk":4},"workTargetPosition":5,"idleTimeInWork":6,"baseDynLimit":{"velocity":7,"acceleration":8,"deceleration":9,"jerk":10},"baseTargetPosition":-11,"idleTimeInBase":0})"},
        {"QD6.EncoderAxis.Reset", "{}"},
        {"QD6.EncoderAxis.SetPosition", R"({"mode":"Relative","clearFollowingError":false,"positionOrDistance":-1e300})"},
        {"QD6.EncoderAxis.SetHomingState", R"({"position":2.5,"mode":"ResetIsPositionValid"})"},
    };
    // Each sent member, found again in the description with the same value.
    std::function<void(const JsonValue&, const JsonValue&, const std::string&)> contains =
        [&](const JsonValue& sent, const JsonValue& described, const std::string& where) {
            // Walks what was sent and not what was described, so defaults that the description
            // adds are not compared. It calls itself for nested objects, which is why it is held
            // in a std::function.
            for (auto m = sent.MemberBegin(); m != sent.MemberEnd(); ++m) {
                const std::string key = where + "." + m->name.GetString();
                auto d = described.FindMember(m->name);
                // An ASSERT leaves just this call of the lambda; the loop over the commands goes
                // on with the next row.
                ASSERT_NE(d, described.MemberEnd()) << key;
                const JsonValue& s = m->value;
                if (s.IsObject()) contains(s, d->value, key);
                else if (s.IsNumber()) {
                    ASSERT_TRUE(d->value.IsNumber()) << key;
                    // Integers are compared as such when both sides have them. A limit sent as 10
                    // may come back as 10.0, and then both are compared as doubles by their bits,
                    // which also tells 0.0 from -0.0.
                    if (s.IsInt64() && d->value.IsInt64()) EXPECT_EQ(s.GetInt64(), d->value.GetInt64()) << key;
                    else EXPECT_EQ(std::bit_cast<uint64_t>(s.GetDouble()), std::bit_cast<uint64_t>(d->value.GetDouble())) << key;
                } else if (s.IsString() && s.GetString()[0] == '#') {
                    // A marker: the same bits, whichever text stands for them.
                    ASSERT_TRUE(d->value.IsString()) << key;
                    EXPECT_EQ(std::bit_cast<uint64_t>(Marker(s)), std::bit_cast<uint64_t>(Marker(d->value))) << key;
                } else if (s.IsString()) {
                    ASSERT_TRUE(d->value.IsString()) << key;
                    EXPECT_STREQ(s.GetString(), d->value.GetString()) << key;
                } else {
                    // What remains in the seeded data is true and false.
                    EXPECT_EQ(s.IsTrue(), d->value.IsTrue()) << key;
                }
            }
        };
    // A command added to the handler's table without seeded data fails here, before the loop.
    ASSERT_EQ(seeded.size(), std::size(kPtpCommandRows));
    for (const PtpCommandRow& row : kPtpCommandRows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(Command(row.name, seeded.at(row.name)), "");
        IMcCommand* c = taker.commands.back();
        const McCommandHeader* head = c->GetCommandData();
        EXPECT_EQ(head->type, row.type);
        // The expected size and kinds come from the axis layer's table and not from the handler's,
        // so the two tables are checked against each other.
        const RequestTypeRow* listed = FindRequestTypeRow(row.type);
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(head->size, listed->size);
        EXPECT_EQ(c->GetFeedbackKind(), listed->feedbackKind);
        EXPECT_EQ(c->GetUpdateKind(), listed->updateKind);
        EXPECT_EQ(CheckRequestEnvelope(c, listed->type, listed->size, listed->feedbackKind, listed->updateKind), S_OK_);

        const std::string answer = LastInHistory();
        auto doc = ParseJson(answer.data(), answer.size());
        ASSERT_TRUE(doc) << answer;
        // A reference into the parsed document, so doc has to outlive each use of it.
        const JsonValue& described = (*doc)["body"]["commands"][0]["parameters"];
        // The part after the last dot, for example "Halt" from "QD6.Ptp.Halt". A name without a
        // dot would make strrchr return null.
        const std::string shortName = std::strrchr(row.name, '.') + 1;
        // This command has no description to compare values with, so the row ends after the check
        // of its type.
        if (row.type == kPtpSetHomingState) {
            EXPECT_STREQ(described["commandType"].GetString(), "Unknown");
            continue;
        }
        EXPECT_EQ(described["commandType"].GetString(), shortName);
        auto sent = ParseJson(seeded.at(row.name).data(), seeded.at(row.name).size());
        contains(*sent, described, row.name);
    }
    // The typed unpacking of the axis layer takes them too.
    const auto unpacks = [](auto view) { return view.Engaged() && Succeeded(view.Error()); };
    // Finds the first accepted command of a type. If there is none the request holds a null
    // command, and the unpacking is expected not to succeed.
    auto at = [&](uint32_t type) {
        for (size_t i = 0; i < taker.commands.size(); ++i)
            if (taker.commands[i]->GetCommandData()->type == type) return McCommandRequest{taker.commands[i], 0};
        return McCommandRequest{nullptr, 0};
    };
    // The template argument is the request type as a number, so each line also ties that number to
    // the handler's constant: 4209, for instance, is the 0x1071 at the start of the TriggerError
    // bytes.
    EXPECT_TRUE(unpacks(UnpackRequest<4232>(at(kPtpMoveAbsolute))));
    EXPECT_TRUE(unpacks(UnpackRequest<4263>(at(kPtpMoveJog))));
    EXPECT_TRUE(unpacks(UnpackRequest<4248>(at(kPtpGearIn))));
    EXPECT_TRUE(unpacks(UnpackRequest<4243>(at(kPtpGearInPos))));
    EXPECT_TRUE(unpacks(UnpackRequest<4209>(at(kPtpTriggerError))));
    EXPECT_TRUE(unpacks(UnpackRequest<4258>(at(kPtpMoveModulo))));
    // The JSON field was sent as 4294967295. Its 32 bits are all ones, and the axis layer's signed
    // field reads them as -1.
    EXPECT_EQ(UnpackRequest<4258>(at(kPtpMoveModulo)).Payload().additionalTurns, -1);
    EXPECT_EQ(UnpackRequest<4248>(at(kPtpGearIn)).Payload().reactionSlaveError, 1);
}

// Adds a second axis for the requests that read and write parameters. The base class has set up
// the server and the first axis by the time this constructor runs.
class PtpRequestTest : public PtpTest {
protected:
    static constexpr uint32_t kSecond = 0x01010020;  // 16842784
    PtpRequestTest() { server.Serve(kSecond, kIidServedObject, &second); }
    std::string Get(const std::string& data) { return Request("QD6.Ptp.getInstance", data); }
    // Sets both sources of an axis being enabled: byte 0 of the 24-byte record from the PLC and
    // the separate commissioning flag. The record is replaced as a whole, so its other bytes
    // become zero.
    static void Enable(ParamObject& axis, uint8_t plc, uint8_t commissioning) {
        uint8_t r[24] = {plc};
        axis.params[kPtpPidPlcToMcStd].assign(r, r + 24);
        axis.Set<uint8_t>(kPtpPidCommissioning, commissioning);
    }
    ParamObject second;
};

TEST_F(PtpRequestTest, GetInstanceGroupsAndPresets) {
    EXPECT_EQ(Get("{}"), Body(""));
    // A group is included for a JSON true alone; false and the number 1 both leave it out without
    // an error.
    EXPECT_EQ(Get(R"({"mcToPlcStd":false,"mcToPlcSet":1})"), Body(""));
    EXPECT_EQ(Get("5"), Body("", kBadField));
    EXPECT_EQ(Get("[]"), Body("", kBadField));
    // The record's layout as the test fills it: object id at 0, state at 4, two flags at 6 and 7,
    // error id at 8, the position flag at 12 and the time stamp at 16.
    uint8_t std_[24] = {};
    const uint32_t oid = 16842768, error = 0x4711;
    const uint16_t state = 0xFFFF;
    const int64_t stamp = -42;
    std::memcpy(std_, &oid, 4);
    std::memcpy(std_ + 4, &state, 2);
    std_[6] = 1;
    // Not 1 on purpose: the flag must still read back as true.
    std_[7] = 2;
    std::memcpy(std_ + 8, &error, 4);
    std_[12] = 1;
    std::memcpy(std_ + 16, &stamp, 8);
    object.params[kPtpPidMcToPlcStd].assign(std_, std_ + 24);
    // Keys fold case; the groups come in the handler's order.
    EXPECT_EQ(Get(R"({"MCTOPLCSET":true,"mcToPlcStd":true})"),
              Body(R"("mcToPlcStd":{"axisOid":16842768,"axisState":"Passive","isInControl":true,"hasError":true,)"
                   R"("errorId":18193,"isPositionValid":true,"dcTimeStamp":-42},)"
                   R"("mcToPlcSet":{"position":"Invalid number","velocity":"Invalid number","acceleration":"Invalid number"})"));
    // Codes without a text get a fixed answer. 0xFFFF is not one of them, being "Passive" above,
    // while its neighbour 0xFFFE is.
    for (uint16_t code : {9, 14, 0xFFFE}) EXPECT_STREQ(PtpAxisStateText(code), "Unknown value");

    // An axis that does not answer its tool record: the group is left out.
    EXPECT_EQ(Get(R"({"mcToPlcModulo":true,"plcToMcStd":true})"),
              Body(R"("mcToPlcModulo":{"actPosition":"Invalid number","setPosition":"Invalid number","actTurns":0,"setTurns":0})",
                   kBadField));
    // Only the flag at byte 1 is set, and it comes back as enablePositive under uiToMc. The
    // commissioning flag and the override are parameters of their own and are set separately
    // below.
    object.params[kPtpPidUiToMc] = std::vector<uint8_t>(24, 0);
    object.params[kPtpPidUiToMc][1] = 1;
    object.Set(kPtpPidVelocityOverride, 0.5);
    object.Set<uint8_t>(kPtpPidCommissioning, 1);
    object.Set<uint8_t>(kPtpPidDisablePlc, 1);
    EXPECT_EQ(Get(R"({"mcToUI":true,"uiToMc":true,"plcToMcStd":true})"),
              Body(R"("plcToMcStd":{"enable":false,"enablePositive":false,"enableNegative":false,"velocityOverride":0.5},)"
                   R"("uiToMc":{"commissioningEnabled":true,"plcRunning":false,"enablePositive":true,"enableNegative":false,)"
                   R"("uiVelocityOverride":0.5},)"
                   R"("mcToUI":{"lagDistancePeakHoldMin":"Invalid number","lagDistancePeakHoldMax":"Invalid number",)"
                   R"("disablePlcCdt":true})"));
}

TEST_F(PtpRequestTest, OneByteValuesCountOnlyWhenOneByteCame) {
    // Every read succeeds with 0xFF in the buffer and a length of 0.
    NothingWritten odd;
    constexpr uint32_t kOdd = 0x01010040;  // 16842816
    server.Serve(kOdd, kIidServedObject, &odd);
    const std::string answer = Request("QD6.Ptp.getInstance", R"({"uiToMc":true,"mcToUI":true})", kOdd);
    // The one-byte flags are false because no byte was reported, yet enablePositive is true:
    // fields of the larger record are taken from the buffer as it stands.
    EXPECT_NE(answer.find(R"("uiToMc":{"commissioningEnabled":false,"plcRunning":false,"enablePositive":true)"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find(R"("disablePlcCdt":false)"), std::string::npos) << answer;
}

TEST_F(PtpRequestTest, GetInstancesFiltersAndRefusals) {
    auto list = [&](const std::string& data) { return Request("QD6.Ptp.getInstances", data); };
    // Both lists may be empty, but both have to be there, as the refusals further down show.
    EXPECT_EQ(list(R"({"axes":[],"filters":[]})"), Body(R"("axes":[])"));
    Enable(object, 1, 0);
    Enable(second, 0, 0);
    object.params[kPtpPidUiToMc] = std::vector<uint8_t>(24, 0);
    object.Set(kPtpPidVelocityOverride, 1.0);
    object.Set<uint8_t>(kPtpPidDisablePlc, 0);
    second.params = object.params;
    // The copy above brought along the first axis's enable byte of 1, so the second axis has to be
    // switched off again after it; in the other order both would be enabled.
    Enable(second, 0, 0);
    const std::string both = "[16842768,16842784]";
    // With the value false the filter keeps the axes that are not enabled, so only the second one
    // remains.
    std::string off = list(R"({"axes":)" + both + R"(,"filters":[{"id":"enabled","value":false}]})");
    EXPECT_EQ(off.find(R"("oid":16842768)"), std::string::npos) << off;
    EXPECT_NE(off.find(R"("axes":[{"oid":16842784,"data":{"mcToPlcStd":)"), std::string::npos) << off;
    EXPECT_NE(off.find(R"("mcToPlcFluidPower":{"actPressureA":{"value":"Invalid number")"), std::string::npos) << off;
    // Commissioning counts as enabled too.
    second.Set<uint8_t>(kPtpPidCommissioning, 1);
    EXPECT_EQ(list(R"({"axes":)" + both + R"(,"filters":[{"id":"enabled","value":false}]})"), Body(R"("axes":[])"));
    // The filter id is exact: "Enabled" filters nothing.
    const std::string all = list(R"({"axes":)" + both + R"(,"filters":[{"id":"Enabled","value":false}]})");
    EXPECT_NE(all.find(R"("oid":16842768)"), std::string::npos);
    EXPECT_NE(all.find(R"("oid":16842784)"), std::string::npos);
    // Refused before anything is written.
    for (const char* data : {R"({"axes":[]})", R"({"filters":[]})", R"({"axes":{},"filters":[]})",
                             R"({"axes":[-1],"filters":[]})", R"({"axes":[1.5],"filters":[]})",
                             R"({"axes":[],"filters":[5]})", R"({"axes":[],"filters":[{"value":true}]})",
                             R"({"axes":[],"filters":[{"id":3,"value":true}]})",
                             R"({"axes":[],"filters":[{"id":"error"}]})", "[]"})
        EXPECT_EQ(list(data), Body("", kBadField)) << data;
    // The most a text can carry.
    std::string many = R"({"filters":[{"id":"error","value":true}],"axes":[)";
    // The same id is repeated up to the limit. The axis reports no error, so the filter drops
    // every entry and the answer stays short.
    for (size_t i = 0; i < kPtpMaxListedAxes; ++i) many += (i ? ",16842768" : "16842768");
    EXPECT_EQ(list(many + "]}"), Body(R"("axes":[])"));
    // An id without an object ends the listing.
    EXPECT_EQ(list(R"({"axes":[5],"filters":[]})"), Body(R"("axes":[])", kBadField));
}

TEST_F(PtpRequestTest, SetInstanceWritesAndReadsBack) {
    auto set = [&](const std::string& data) { return Request("QD6.Ptp.setInstance", data); };
    // A number where a flag is expected is passed over: the group is answered empty, with success
    // and no write. The marker text for the override below is treated the same way.
    EXPECT_EQ(set(R"({"uiToMcStd":{"enablePositive":1}})"), Body(R"("uiToMcStd":{})"));
    EXPECT_TRUE(object.writes.empty());
    EXPECT_EQ(set(R"({"uiToMcStd":{"velocityOverride":"#Default"}})"), Body(R"("uiToMcStd":{})"));
    EXPECT_TRUE(object.writes.empty());
    EXPECT_EQ(set(R"({"uiToMcStd":5})"), Body("", kBadField));
    EXPECT_EQ(set("{}"), Body(""));
    EXPECT_EQ(set("7"), Body("", kBadField));
    // The fake keeps writes but answers reads from its records: the tool
    // record stays unset, so commissioning is not echoed.
    object.params[kPtpPidUiToMc] = std::vector<uint8_t>(24, 0);
    // A byte that the request does not touch, to show that the record is read first, changed and
    // written back as a whole.
    object.params[kPtpPidUiToMc][5] = 0xAB;
    // resetLag and disablePlc behave differently from the enable flags: a text is not ignored but
    // counts as false, and is written and echoed as such.
    EXPECT_EQ(set(R"({"uiToMcStd":{"enableCommissioning":true,"enableNegative":false,"velocityOverride":0.25,)"
                  R"("resetLag":"yes","disablePlc":"true"}})"),
              Body(R"("uiToMcStd":{"enableNegative":false,"velocityOverride":0.25,"resetLag":false,"disablePlc":false})"));
    // Five members were sent and each caused one write. The indexes below fix the order, in which
    // the tool record comes before the override and the two one-byte flags come last.
    ASSERT_EQ(object.writes.size(), 5u);
    EXPECT_EQ(object.writes[0].first, kPtpPidUiToMc);
    EXPECT_EQ(object.writes[0].second[0], 1);
    EXPECT_EQ(object.writes[0].second[5], 0xAB);  // the axis's bytes kept
    EXPECT_EQ(object.writes[2].first, kPtpPidVelocityOverride);
    EXPECT_EQ(object.writes[3], (std::pair<uint32_t, std::vector<uint8_t>>{kPtpPidResetLag, {0}}));
    EXPECT_EQ(object.writes[4], (std::pair<uint32_t, std::vector<uint8_t>>{kPtpPidDisablePlc, {0}}));
}

TEST_F(PtpRequestTest, EncoderRequestsReadOnlyEncoderRecords) {
    // Answers no data, so the values expected below are the handler's presets: doubles without a
    // value, zeros and false.
    CountingAxis encoder;
    constexpr uint32_t kEncoder = 0x01010030;
    server.Serve(kEncoder, kIidServedObject, &encoder);
    const std::string one = Request("QD6.EncoderAxis.getInstance",
                                    R"({"mcToPlcModulo":true,"mcToPlcStd":true,"mcToPlcAct":true})", kEncoder);
    // The encoder's status group has no axis state and no control flag, and the groups again come
    // in the handler's order although the modulo group was asked for first.
    EXPECT_NE(one.find(R"({"body":{"id":"t","mcToPlcStd":{"axisOid":0,"hasError":false,"errorId":0,)"
                       R"("isPositionValid":false,"dcTimeStamp":0},"mcToPlcAct":{"position":"Invalid number",)"),
              std::string::npos)
        << one;
    EXPECT_NE(one.find(R"("mcToPlcModulo":{"actPosition":"Invalid number","actTurns":0}})"), std::string::npos);
    const std::string list =
        Request("QD6.EncoderAxis.getInstances", R"({"encoderAxes":[16842800,16842800]})", kEncoder);
    EXPECT_NE(list.find(R"("encoderAxes":[{"oid":16842800,"data":{"mcToPlcStd")"), std::string::npos) << list;
    // The list has its own key for encoders; the one used for axes is refused here, before any
    // read.
    EXPECT_EQ(Request("QD6.EncoderAxis.getInstances", R"({"axes":[]})", kEncoder).find(R"("error":-1743683256)") !=
                  std::string::npos,
              true);
    // Any parameter outside the three encoder records would show up in the map and fail here.
    for (const auto& [pid, n] : encoder.reads)
        EXPECT_TRUE(pid == kEncoderPidMcToPlcStd || pid == kEncoderPidMcToPlcAct || pid == kEncoderPidMcToPlcModulo)
            << std::hex << pid;
    // One read from getInstance and two from the list, which named the same axis twice: 1 + 2 = 3.
    // Repeated ids are read again and not merged, and the refused request added none.
    EXPECT_EQ(encoder.reads[kEncoderPidMcToPlcStd], 3);
}

}  // namespace
