/*
 * Tests how queued requests become records: a valve identification with its client axes, and
 * reading or writing a valve curve file. Each conversion takes the payload from a requester
 * command, looks up the axis objects in a fake world and fills the record, or ends with an error
 * code and often a log text. The fixtures own the world and a requester of the matching type, and
 * the tests alter the world to make chosen look-ups fail. Several tests end by checking that the
 * world's objects have been released.
 */
#include "axis/valve/valve_requests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "axis/support/valve_world.h"

namespace {

// The values differ from field to field, so one copied from the wrong place would show. The client
// list and its count stay zero until a test fills them.
ValveIdentificationPayload BasePayload(uint32_t mainOid) {
    ValveIdentificationPayload p{};
    p.axisOid = mainOid;
    p.strategy = 2;
    p.outputStepsize = 0.05;
    p.dynLimit[0] = 10.0;
    p.dynLimit[1] = 20.0;
    p.dynLimit[2] = 300.0;
    p.settlingTime = 0.5;
    p.recoveryTime = 0.25;
    p.minDeltaPosition = 1.5;
    p.positionLimitNegative = -100.0;
    p.positionLimitPositive = 100.0;
    p.outputLimit = 0.9;
    p.b104 = 7;
    p.raw152.bytes[0] = 0xAB;
    p.u160 = 160;
    p.u162 = 162;
    return p;
}

struct ValveIdentificationFixture : ::testing::Test {
    ValveWorld world;
    std::unique_ptr<TestRequesterCommand> requester = MakeRequester(4199);

    // The request holds a plain pointer to the requester, so the fixture keeps ownership and the
    // requester outlives the call.
    HRESULT Convert(const ValveIdentificationPayload& p, ValveIdentificationRequest& record) {
        requester->SetPayload(p);
        return ConvertValveIdentification(world.context, QueuedRequest{requester.get(), 3}, record);
    }
};

TEST_F(ValveIdentificationFixture, ACompleteMainAxisWithClientsFillsEveryRecord) {
    world.Add(0x01030100);
    ValveAxisEntry& second = world.Add(0x01030200, true, true, false);  // a client needs no encoder
    ValveIdentificationPayload p = BasePayload(ValveWorld::kMainOid);
    p.clientAxisOids[0] = 0x01030100;
    p.clientAxisOids[1] = 0x01030200;
    p.clientCount = 2;
    {
        // The record refers to objects of the world, so its scope has to end before the check that
        // they are all released.
        ValveIdentificationRequest record;
        ASSERT_EQ(Convert(p, record), S_OK_);
        EXPECT_EQ(record.commandType, 16);
        EXPECT_EQ(record.status.status->ClassFlag(), kStatusClassValveIdentification);
        EXPECT_TRUE(bool(record.update.reader));
        EXPECT_EQ(record.dynLimit[2], 300.0);
        EXPECT_EQ(record.outputLimit, 0.9);
        EXPECT_EQ(record.u104, 7u);
        // In this world the curve's OID is the axis OID plus 2, which a later test uses to take a
        // curve away.
        EXPECT_EQ(record.links.curve.oid, ValveWorld::kMainOid + 2);
        EXPECT_EQ(record.links.encoder.ref.Get(), &world.Main().encoder);
        EXPECT_EQ(record.mainAxis.Get(), world.Main().axis.object.Get());
        ASSERT_EQ(record.clients.Count(), 2u);
        const ValveClientRecord& c = *record.clients[1].record;
        EXPECT_EQ(c.commandType, 17);
        EXPECT_EQ(c.clientAxisOid, 0x01030200u);
        EXPECT_EQ(c.links.curve.ref.Get(), &second.curve);
        // The missing encoder leaves this link empty and does not fail the conversion.
        EXPECT_FALSE(c.links.encoder.ref);
        // A client record takes these settings from the main axis's payload, since the payload
        // lists nothing but OIDs for clients.
        EXPECT_EQ(c.strategy, 2);
        EXPECT_EQ(c.minDeltaPosition, 1.5);
        EXPECT_EQ(c.raw152.bytes[0], 0xAB);
        EXPECT_EQ(c.u162, 162);
        // Both clients share one state source for the main axis.
        EXPECT_EQ(c.mainState.Get(), record.clients[0].record->mainState.Get());
        EXPECT_TRUE(bool(record.clients[0].clientAxis));
        // The shared state source scales the main axis's state by 1.
        world.Main().axis.object->sample = {true, 0, 2.0, 3.0, 1234567.25};
        const ScaledAxisSample s = c.mainState->Sample(0, 0);
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.sample.position.ToDouble(), 1234567.25);
        EXPECT_EQ(s.sample.velocity, 2.0);
        // The source reads the axis at each call, so a sample changed after the conversion is
        // seen, and the error of a failed one is passed on unchanged.
        world.Main().axis.object->sample = {false, Hr(0x98110001u), 0, 0, 0};
        EXPECT_EQ(c.mainState->Sample(0, 0).error, Hr(0x98110001u));
    }
    EXPECT_TRUE(world.AllReleased());
    EXPECT_TRUE(world.logger.entries.empty());
}

TEST_F(ValveIdentificationFixture, NoClientsQueryNoTaskComparisonAndMakeNoClientRecord) {
    ValveIdentificationRequest record;
    EXPECT_EQ(Convert(BasePayload(ValveWorld::kMainOid), record), S_OK_);
    EXPECT_EQ(record.clients.Count(), 0u);
    // The aux interface serves to compare the tasks of main axis and client, so without clients
    // nothing should ask for it.
    EXPECT_FALSE(world.Main().aux.WasAsked(kIidAxisAux));
}

TEST_F(ValveIdentificationFixture, ClientListRefusalsComeBeforeAnyLookUp) {
    struct Row {
        std::vector<uint32_t> clients;
        uint32_t count;
        const char* text;
    };
    // The two rows with an excessive count fill in just three OIDs, as the count is refused by
    // itself. The last row also shows that the count is printed unsigned, as 4294967295 and not
    // -1.
    const Row rows[] = {
        {{5, 5}, 2, "MC_ValveCharacterization: ClientAxes array contains duplicate axis OID. This is not allowed "
                    "(error ID: 0x9811814f)"},
        {{ValveWorld::kMainOid}, 1,
         "MC_ValveCharacterization: ClientAxes array contains main axis OID. This is not allowed (error ID: "
         "0x9811814f)"},
        {{1, 2, 3}, 11,
         "MC_ValveCharacterization: ClientAxes array holds at most 10 axis OIDs (number of client axes: 11). This "
         "is not allowed (error ID: 0x9811814f)"},
        {{1, 2, 3}, 0xFFFFFFFFu,
         "MC_ValveCharacterization: ClientAxes array holds at most 10 axis OIDs (number of client axes: "
         "4294967295). This is not allowed (error ID: 0x9811814f)"},
    };
    for (const Row& row : rows) {
        world.logger.entries.clear();
        ValveIdentificationPayload p = BasePayload(ValveWorld::kMainOid);
        for (size_t i = 0; i < row.clients.size(); ++i) p.clientAxisOids[i] = row.clients[i];
        p.clientCount = row.count;
        // Any look-up would fail otherwise.
        world.server.lookupFailure = E_FAIL_;
        ValveIdentificationRequest record;
        // This code, with one text and no other, shows that the list was judged before the failing
        // server was reached.
        EXPECT_EQ(Convert(p, record), Hr(0x9811814Fu));
        EXPECT_EQ(world.Texts(), std::vector<std::string>{row.text});
        world.server.lookupFailure = 0;
    }
}

TEST_F(ValveIdentificationFixture, MissingObjectsOfTheMainAxisAreNamed) {
    struct Row {
        bool controller, curve, encoder;
        const char* text;
    };
    const Row rows[] = {
        {false, true, true, "MC_ValveCharacterization: Position Controller not found (error ID: 0x98118121)"},
        {true, false, true, "MC_ValveCharacterization: Valve Characteristic Curve not found (error ID: 0x98118121)"},
        {true, true, false, "MC_ValveCharacterization: Active position encoder not found (error ID: 0x98118121)"},
    };
    for (const Row& row : rows) {
        // A new world starts with a complete main axis, so that one is removed and added again
        // with a single object missing.
        ValveWorld w;
        w.server.objects.clear();
        w.axes.clear();
        w.Add(ValveWorld::kMainOid, row.controller, row.curve, row.encoder);
        ValveIdentificationRequest record;
        requester->SetPayload(BasePayload(ValveWorld::kMainOid));
        // Called directly, because Convert would use the fixture's own world.
        EXPECT_EQ(ConvertValveIdentification(w.context, QueuedRequest{requester.get(), 3}, record),
                  Hr(0x98118121u));
        EXPECT_EQ(w.Texts(), std::vector<std::string>{row.text});
    }
}

TEST_F(ValveIdentificationFixture, ClientFailuresEndWithTheirCodeAndMessage) {
    ValveAxisEntry& other = world.Add(0x01030300);
    ValveIdentificationPayload p = BasePayload(ValveWorld::kMainOid);
    p.clientAxisOids[0] = 0x01030300;
    p.clientCount = 1;
    {
        // The result 2 comes back in the low digits of the error code 0x98110002.
        other.aux.result = 2;
        ValveIdentificationRequest record;
        EXPECT_EQ(Convert(p, record), Hr(0x98110002u));
        EXPECT_EQ(world.Texts(), std::vector<std::string>{"MC_ValveCharacterization: Invalid ClientAxis (axis oid: "
                                                          "0x01030300, error ID: 0x98110002)."});
        other.aux.result = 0;
    }
    {
        world.logger.entries.clear();
        // 0x01030302 is the curve of the client axis 0x01030300; the axis itself can still be
        // found.
        world.server.objects.erase(std::remove_if(world.server.objects.begin(), world.server.objects.end(),
                                                  [](const FakeObjectServer::Served& s) {
                                                      return s.oid == 0x01030302;
                                                  }),
                                   world.server.objects.end());
        ValveIdentificationRequest record;
        EXPECT_EQ(Convert(p, record), Hr(0x9811071Au));
        EXPECT_EQ(world.Texts(), std::vector<std::string>{"MC_ValveCharacterization: ValveCharacteristicCurve KyCom "
                                                          "object not found (axis oid: 0x01030300, error ID: "
                                                          "0x9811071a)."});
        // The failed client must not leave a half-filled record in the list.
        EXPECT_EQ(record.clients.Count(), 0u);
    }
    {
        // The client now belongs to another task than the main axis. Its curve is still missing
        // from the step before, yet the error is a different one, so the tasks are compared before
        // the curve is looked up.
        other.served.params[kPidAxisTaskOid] = ValveWorld::kTask + 1;
        ValveIdentificationRequest record;
        EXPECT_EQ(Convert(p, record), Hr(0x98118121u));
    }
    EXPECT_TRUE(world.AllReleased());
}

TEST_F(ValveIdentificationFixture, LinkResolutionPassesReadFailuresOn) {
    ValveAxisLinks links;
    // No object is served under this OID, so the look-up of the axis itself fails.
    EXPECT_EQ(ResolveValveAxisLinks(world.context, links, 0x0103FFFF), Hr(0x9811071Du));
    // The axis is found this time, but reading its encoder OID fails, and that code has to arrive
    // unchanged.
    world.Main().served.failingPid = kPidActiveEncoderOid;
    world.Main().served.failure = Hr(0x98110703u);
    EXPECT_EQ(ResolveValveAxisLinks(world.context, links, ValveWorld::kMainOid), Hr(0x98110703u));
    EXPECT_TRUE(world.AllReleased());
}

struct ValveFileFixture : ::testing::Test {
    ValveWorld world;
    std::unique_ptr<TestRequesterCommand> requester = MakeRequester(4200);

    HRESULT Convert(const ValveCurveFilePayload& p, ValveCurveFileRequest& record) {
        requester->SetPayload(p);
        return ConvertValveCurveFileAccess(world.context, QueuedRequest{requester.get(), 1}, record);
    }
    static ValveCurveFilePayload Payload(uint32_t operation, const char* path) {
        ValveCurveFilePayload p{};
        p.operation = operation;
        p.axisOid = ValveWorld::kMainOid;
        // strncpy fills the rest of the array with zeros but adds none when the path takes up the
        // whole array; the paths passed here are short.
        std::strncpy(p.filePath, path, sizeof p.filePath);
        return p;
    }
};

TEST_F(ValveFileFixture, OperationsGetTheirNamesAndThePathIsStored) {
    struct Row {
        uint32_t operation;
        const char* name;
    };
    // Operation 7 has no name of its own, yet the conversion accepts it and stores the number with
    // the name \"unknown\".
    for (Row row : {Row{0, "MC_ValveCharacteristicCurve_ReadDataFromFile"},
                    Row{1, "MC_ValveCharacteristicCurve_WriteDataToFile"}, Row{7, "unknown"}}) {
        ValveCurveFileRequest record;
        ASSERT_EQ(Convert(Payload(row.operation, "curves/axis1.csv"), record), S_OK_);
        EXPECT_EQ(record.commandType, 18);
        EXPECT_STREQ(record.name.CStr(), row.name);
        EXPECT_EQ(record.operation, int32_t(row.operation));
        EXPECT_STREQ(record.filePath.CStr(), "curves/axis1.csv");
        EXPECT_EQ(record.curve.ref.Get(), &world.Main().curve);
        EXPECT_EQ(record.status.status->ClassFlag(), kStatusClassPlain);
        // The curve and status references are dropped by this call, while the record itself lives
        // on to the end of the scope.
        DestroyFileAccessContext(record);
        EXPECT_FALSE(record.curve.ref);
        EXPECT_FALSE(record.status.status);
    }
    EXPECT_TRUE(world.AllReleased());
}

TEST_F(ValveFileFixture, APathWithoutItsZeroEndsAtTheRecord) {
    ValveCurveFilePayload p = Payload(1, "");
    // All 260 characters are set and no zero follows, so the copy has to stop at the size of the
    // array and not read on into what comes after it.
    std::memset(p.filePath, 'p', sizeof p.filePath);
    ValveCurveFileRequest record;
    ASSERT_EQ(Convert(p, record), S_OK_);
    EXPECT_EQ(record.filePath.CharCount(), 260u);
    EXPECT_EQ(std::string(record.filePath.CStr()), std::string(260, 'p'));
}

TEST_F(ValveFileFixture, MissingAxisOrCurveIsRefused) {
    ValveCurveFileRequest record;
    ValveCurveFilePayload p = Payload(0, "x");
    p.axisOid = 0x0103FFFF;
    EXPECT_EQ(Convert(p, record), Hr(0x9811071Du));
    EXPECT_TRUE(bool(record.status.status));  // stored before the look-ups
    // The axis is found again, but its curve parameter now leads to an OID under which nothing is
    // served.
    world.Main().served.params[kPidValveCurveOid] = 0x0103EEEE;
    EXPECT_EQ(Convert(Payload(1, "x"), record), Hr(0x9811071Au));
    // This is the only text in the log, so the unknown axis above was refused without one.
    EXPECT_EQ(world.Texts(), std::vector<std::string>{"MC_ValveCharacteristicCurve_WriteDataToFile: "
                                                      "ValveCharacteristicCurve KyCom object not found (error ID: "
                                                      "0x9811071a)."});
    // 4199 is the type the identification tests use; the file conversion refuses it.
    auto wrong = MakeRequester(4199);
    EXPECT_EQ(ConvertValveCurveFileAccess(world.context, QueuedRequest{wrong.get(), 0}, record), kHrRequestWrongType);
}

}  // namespace
