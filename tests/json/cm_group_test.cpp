// The group handler against a real group: axes added and the group enabled
// through payloads the handler built, getInstance reading the group, and a
// MovePath of lines and a circle run to rest at its end point.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>

#include "coordinated/group/pathing/path_test_support.h"
#include "json/cm_handler.h"

namespace {

using namespace path_test;

class CmRealGroup : public ::testing::Test, public PathGroup {
protected:
    // The handler's payload for `name` with `data`, run in the group's task
    // of its type; the group's result.
    int32_t Run(const char* name, const char* data) {
        JsonDocumentPtr doc = ParseJson(data, std::strlen(data));
        EXPECT_TRUE(doc) << data;
        JsonCommandRequest r = handler.BuildCommand(name, std::strlen(name), *doc, kGroupOid);
        EXPECT_TRUE(r.valid) << name << " " << data;
        if (!r.valid) return int32_t(r.result);
        TestRequesterCommand* c = Command(r.payload->type, r.payload->size, r.feedbackKind);
        std::memcpy(c->Header(), r.payload, r.payload->size);
        MemFree(r.payload);
        last = c;
        return c->Header()->type == kCmMovePath ? Mpt(c) : Met(c);
    }
    // getInstance on the group; the body's members.
    std::string Instance(const char* data) {
        JsonDocumentPtr doc = ParseJson(data, std::strlen(data));
        JsonRequest request;
        request.name = "Orv.CM.getInstance";
        request.objectId = kGroupOid;
        request.object = group;
        group->AddRef();
        request.data = doc.get();
        JsonBuffer buf;
        JsonWriter w(buf);
        w.StartObject();
        EXPECT_EQ(handler.HandleRequest(w, request, &server), S_OK_);
        w.EndObject();
        return buf.GetString();
    }
    static double Number(const std::string& text, const std::string& key, size_t from = 0) {
        const size_t at = text.find("\"" + key + "\":", from);
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? NAN : std::stod(text.substr(at + key.size() + 3));
    }

    CCmJsonHandler handler;
};

TEST_F(CmRealGroup, AdministrationThenPathToItsEnd) {
    ASSERT_EQ(ToOp(), S_OK_);
    a = &AddFakeAxis(0x05020001, "AxisA");
    b = &AddFakeAxis(0x05020002, "AxisB");
    for (FakeMemberAxis* x : {a, b}) {
        x->link->defaults = {100, 1000, 1000, 10000};
        x->link->maxima = {200, 2000, 2000, 20000};
        x->link->range = {-1000, 1000};
    }
    const std::string ax = R"({"identInGroup":"MCS_X","oid":)" + std::to_string(a->oid) + "}";
    const std::string ay = R"({"identInGroup":"MCS_Y","oid":)" + std::to_string(b->oid) + "}";
    EXPECT_EQ(Run("Orv.CM.AddAxis", ax.c_str()), 0);
    EXPECT_EQ(Run("Orv.CM.AddAxis", ay.c_str()), 0);
    EXPECT_EQ(Run("Orv.CM.Enable", "{}"), 0);
    ASSERT_EQ(Reported(), kReportedStandby);
    DrivenCycle();  // the status block is written in the cycle

    const std::string standby = Instance(R"({"mcToPlcStd":true,"getMCSChartType":true,"getAxes":true})");
    EXPECT_NE(standby.find(R"("groupState":"Standby")"), std::string::npos) << standby;
    EXPECT_NE(standby.find(R"("groupType":"CM")"), std::string::npos) << standby;
    EXPECT_NE(standby.find(R"("mcs":[{"id":0,"oid":)" + std::to_string(a->oid) + R"(},{"id":1,"oid":)" + std::to_string(b->oid) + "}]"), std::string::npos) << standby;
    EXPECT_NE(standby.find(R"("aux":[])"), std::string::npos) << standby;
    EXPECT_NE(standby.find(R"("auxSetpoints":[])"), std::string::npos) << standby;

    // Two lines and a quarter circle about (10, 10) from (10, 0) to (20, 10).
    const int32_t hr = Run("Orv.CM.MovePath",
                           R"({"path":[{"pathSegment":"MoveLinearAbsolute","endPos":[5,0],"transition":[0],"bufferMode":"Buffered"},)"
                           R"({"pathSegment":"MoveLinearAbsolute","endPos":[10,0],"transition":[0],"bufferMode":"Buffered"},)"
                           R"({"pathSegment":"MoveCircularAbsolute","endPos":[20,10],"auxPoint":[10,10],)"
                           R"("transition":[0],"bufferMode":"Buffered","circleMode":"Center","pathChoice":"Counterclockwise"}]})");
    ASSERT_EQ(hr, 0) << std::hex << uint32_t(hr);
    int cycles = 0;
    for (int i = 0; i < 3 && Reported() != kReportedMoving; ++i) DrivenCycle();
    EXPECT_EQ(Reported(), kReportedMoving) << Progress(last).first << " " << std::hex << Progress(last).second;
    // Every setpoint on the commanded geometry: the x axis up to 10, then
    // the circle of radius 10 about (10, 10).
    double worst = 0;
    while (Reported() == kReportedMoving && cycles++ < 20000) {
        DrivenCycle();
        const double x = Core().Setpoint(0).position, y = Core().Setpoint(1).position;
        const double off = x <= 10 && std::fabs(y) < 1e-12 ? 0.0 : std::fabs(std::hypot(x - 10, y - 10) - 10);
        worst = std::max(worst, off);
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_EQ(Reported(), kReportedStandby);
    EXPECT_GT(cycles, 10);
    EXPECT_EQ(Progress(last).second, 0);
    const std::string done = Instance(R"({"getAxes":true})");
    const size_t sp = done.find("mcsSetpoints");
    ASSERT_NE(sp, std::string::npos);
    EXPECT_NEAR(Number(done, "position", sp), 20.0, 1e-9) << done;
    EXPECT_NEAR(Number(done, "position", done.find("\"id\":1", sp)), 10.0, 1e-9) << done;
}

}  // namespace
