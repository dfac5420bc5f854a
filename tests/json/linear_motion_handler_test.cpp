// Linear movers through the JSON API: the feedback sections read from the
// mover's records (presets where it does not answer), the operator inputs
// written and echoed, the three commands' payloads and descriptions.
#include "json/linear_motion_handler.h"

#include <bit>

#include "json_handler_fixture.h"
#include "runtime/util/no_value.h"

namespace {

class LinearMotionTest : public JsonHandlerTest {
protected:
    std::string Get(const std::string& data) { return Request("QD6.LinearMotion.getInstance", data); }
    std::string SetInputs(const std::string& data) { return Request("QD6.LinearMotion.setInstance", data); }
    void Standard(uint16_t state) {
        uint8_t r[24] = {};
        const uint32_t oid = 0x01010010;
        const int32_t error = -5;
        const int64_t stamp = -123456789012345;
        std::memcpy(r, &oid, 4);
        std::memcpy(r + 4, &state, 2);
        r[6] = 1;
        std::memcpy(r + 8, &error, 4);
        std::memcpy(r + 16, &stamp, 8);
        object.params[kPidLinearStandard].assign(r, r + 24);
    }
};

TEST_F(LinearMotionTest, FeedbackSectionsInOrderWithTheirPresets) {
    Standard(100);
    object.Set<uint8_t>(kPidLinearForward, 1);
    object.Set(kPidLinearVelocityOverride, 0.5);
    // Only the two asked for, in the handler's order, not the request's.
    EXPECT_EQ(Get(R"({"mcToUI":true,"mcToPlcSet":false,"mcToPlcStd":true,"mcToPlcAct":1})"),
              Body(R"("mcToPlcStd":{"oid":16842768,"state":"NotInSystem","isInControl":true,"hasError":false,)"
                   R"("errorId":-5,"dcTimeStamp":-123456789012345},)"
                   R"("mcToUI":{"isForwardMovementAllowed":true,"isBackwardMovementAllowed":false,"velocityOverride":0.5})"));
    // A mover that answers nothing shows the presets.
    object.params.clear();
    EXPECT_EQ(Get(R"({"mcToPlcSet":true,"mcToPlcAct":true,"mcToUI":true})"),
              Body(R"("mcToPlcSet":{"position":"Invalid number","velocity":"Invalid number",)"
                   R"("acceleration":"Invalid number","referenceSystem":0},)"
                   R"("mcToPlcAct":{"position":"Invalid number","velocity":"Invalid number",)"
                   R"("acceleration":"Invalid number","referenceSystem":0,"positionLag":"Invalid number"},)"
                   R"("mcToUI":{"isForwardMovementAllowed":false,"isBackwardMovementAllowed":false,)"
                   R"("velocityOverride":"Invalid number"})"));
    EXPECT_EQ(Get("{}"), Body(""));
    EXPECT_EQ(Get("[]"), Body("", kBadField));
}

TEST_F(LinearMotionTest, StateTexts) {
    const struct {
        uint16_t state;
        const char* text;
    } cases[] = {{0, "Invalid"}, {3, "Unknown value"}, {9, "Unknown value"}, {13, "NotReady"},
                 {14, "Unknown value"}, {99, "Unknown value"}, {100, "NotInSystem"}, {101, "RemoteMirror"},
                 {102, "Unknown value"}};
    for (const auto& c : cases) EXPECT_STREQ(LinearMoverStateText(c.state), c.text) << c.state;
}

TEST_F(LinearMotionTest, OperatorInputsAreWrittenAndEchoed) {
    EXPECT_EQ(SetInputs(R"({"uiToMcStd":{"enablePositive":true,"velocityOverride":"#Maximum"}})"),
              Body(R"("uiToMcStd":{"enablePositive":true})"));
    ASSERT_EQ(object.writes.size(), 1u);
    EXPECT_EQ(object.writes[0].first, kPidLinearForward);
    EXPECT_EQ(object.writes[0].second, std::vector<uint8_t>{1});
    object.writes.clear();
    EXPECT_EQ(SetInputs(R"({"uiToMcStd":{"velocityOverride":0.25,"enableNegative":false,"enablePositive":1}})"),
              Body(R"("uiToMcStd":{"enableNegative":false,"velocityOverride":0.25})"));
    ASSERT_EQ(object.writes.size(), 2u);
    EXPECT_EQ(object.writes[0].first, kPidLinearBackward);
    EXPECT_EQ(object.writes[0].second, std::vector<uint8_t>{0});
    EXPECT_EQ(object.writes[1].first, kPidLinearVelocityOverride);
    double v = 0;
    std::memcpy(&v, object.writes[1].second.data(), 8);
    EXPECT_EQ(v, 0.25);
    object.writes.clear();
    EXPECT_EQ(SetInputs("{}"), Body(""));
    EXPECT_EQ(SetInputs(R"({"uiToMcStd":5})"), Body("", kBadField));
    EXPECT_TRUE(object.writes.empty());
}

TEST_F(LinearMotionTest, MoveToPositionPayload) {
    EXPECT_EQ(Command("QD6.LinearMotion.MoveToPosition",
                      R"({"targetPosition":12.5,"dynLimit":{"velocity":100},"bufferMode":"Buffered"})"),
              "");
    ASSERT_EQ(taker.commands.size(), 1u);
    const auto p = taker.Payload<LinearMovePayload>(0);
    EXPECT_EQ(p.head.type, 0x1063u);
    EXPECT_EQ(p.head.size, 64u);
    EXPECT_EQ(p.targetPosition, 12.5);
    EXPECT_EQ(p.limits[0], 100.0);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(std::bit_cast<uint64_t>(p.limits[i]), kDefaultBits);
    EXPECT_EQ(p.bufferMode, 1);
    EXPECT_EQ(p.referenceSystem, 0u);
    EXPECT_EQ(p.direction, 0);
    EXPECT_EQ(taker.commands[0]->GetFeedbackKind(), 1u);
    EXPECT_EQ(taker.commands[0]->GetUpdateKind(), 0u);

    ASSERT_EQ(Command("QD6.LinearMotion.MoveToPosition",
                      R"({"targetPosition":"#Default","positionReferenceSystem":3,"dynLimit":{},)"
                      R"("direction":"NegativeDirection"})"),
              "");
    const auto q = taker.Payload<LinearMovePayload>(1);
    EXPECT_EQ(std::bit_cast<uint64_t>(q.targetPosition), kDefaultBits);
    EXPECT_EQ(std::bit_cast<uint64_t>(q.limits[0]), kNoValueBits);
    EXPECT_EQ(q.referenceSystem, 3u);
    EXPECT_EQ(q.direction, 2);

    // Each refused, nothing submitted.
    for (const char* data : {R"({"targetPosition":1})", R"({"dynLimit":{}})", R"({"targetPosition":true,"dynLimit":{}})",
                             R"({"targetPosition":1,"dynLimit":{},"direction":"shortestDistance"})",
                             R"({"targetPosition":1,"dynLimit":{},"bufferMode":"Sometimes"})",
                             R"({"targetPosition":1,"dynLimit":{},"positionReferenceSystem":-1})",
                             R"({"targetPosition":1,"dynLimit":5})", "[]"}) {
        const std::string answer = Command("QD6.LinearMotion.MoveToPosition", data);
        EXPECT_NE(answer.find(R"("error":-1743683256)"), std::string::npos) << data << answer;
    }
    EXPECT_EQ(taker.commands.size(), 2u);
}

TEST_F(LinearMotionTest, EnableAndDisableIgnoreTheirData) {
    ASSERT_EQ(Command("QD6.LinearMotion.Enable", "7"), "");
    ASSERT_EQ(Command("qd6.linearmotion.DISABLE", R"({"anything":[1,2]})"), "");
    ASSERT_EQ(taker.commands.size(), 2u);
    const auto e = taker.Payload<LinearEnablePayload>(0);
    EXPECT_EQ(e.head.type, 0x10AAu);
    EXPECT_EQ(taker.Payload<LinearEnablePayload>(1).head.type, 0x10ABu);
    for (uint8_t b : e.reserved) EXPECT_EQ(b, 0);
}

TEST_F(LinearMotionTest, HistoryDescriptions) {
    CLinearMotionJsonHandler h;
    auto describe = [&](const void* data) {
        JsonBuffer text;
        JsonWriter w(text);
        w.StartObject();
        h.WriteCommandDescription(w, static_cast<const McCommandHeader*>(data));
        w.EndObject();
        return std::string(text.GetString(), text.GetSize());
    };
    LinearMovePayload p{};
    p.head = {0x1063, 64};
    p.targetPosition = 4.0;
    p.limits[0] = 1.0;
    p.limits[1] = kDefaultMarker;
    p.limits[2] = 2.0;
    p.limits[3] = 3.0;
    p.bufferMode = 1;
    p.referenceSystem = 7;
    p.direction = 1;
    EXPECT_EQ(describe(&p),
              R"({"commandType":"MoveToPosition","targetPosition":4.0,"positionReferenceSystem":7,)"
              R"("dynLimit":{"velocity":1.0,"acceleration":"#Default","deceleration":2.0,"jerk":3.0},)"
              R"("bufferMode":"Buffered","direction":"PositiveDirection"})");
    // A size word shorter than the record is not read past.
    p.head.size = 16;
    EXPECT_EQ(describe(&p), R"({"commandType":"Unknown"})");
    const McCommandHeader enable{0x10AA, 16}, disable{0x10AB, 16}, other{0x1067, 176};
    EXPECT_EQ(describe(&enable), R"({"commandType":"Enable"})");
    EXPECT_EQ(describe(&disable), R"({"commandType":"Disable"})");
    EXPECT_EQ(describe(&other), R"({"commandType":"Unknown"})");
    EXPECT_TRUE(h.IsKnownCommandType(&enable));
    EXPECT_FALSE(h.IsKnownCommandType(&other));
}

}  // namespace
