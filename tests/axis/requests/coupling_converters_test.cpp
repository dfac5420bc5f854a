/*
 * Checks how queued coupling payloads become request records, and which code and log text result
 * when a master axis, gear ratio or cam table cannot be used. Small builders fill the payloads,
 * mostly with distinct values so that swapped or shifted fields show up. A test hands the payload
 * and the context of its RequestWorld to a conversion, then compares the record, the result and
 * the captured log entries. The world also counts references, so the records, being locals of the
 * test bodies, must be gone before the teardown checks that everything was released.
 */
#include "axis/requests/coupling_converters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "axis/support/request_fixtures.h"

namespace {

// Only the two ratio parts vary between tests; the other fields stay valid, so a refusal can be
// put down to the ratio or to a master id changed afterwards.
GearInPayload GearIn(double numerator, double denominator) {
    GearInPayload p{};
    p.masterAxisOid = kTestMasterOid;
    p.masterReferenceSystem = 2;
    p.gearRatioNumerator = numerator;
    p.gearRatioDenominator = denominator;
    p.acceleration = 24.0;
    p.deceleration = 32.0;
    p.jerk = 40.0;
    p.bufferMode = 18;
    p.reactionMasterError = 1;
    p.reactionSlaveError = 0;
    return p;
}

GearInPosPayload GearInPos() {
    GearInPosPayload p{};
    p.masterAxisOid = kTestMasterOid;
    p.masterReferenceSystem = 3;
    // 3/4 is 0.75, which a double holds exactly, so the tests can compare the ratio with plain
    // equality.
    p.gearRatioNumerator = 3.0;
    p.gearRatioDenominator = 4.0;
    p.dynLimit = {1.5, 2.5, 3.5, 4.5};
    p.bufferMode = 1;
    p.reactionMasterError = 1;
    p.reactionSlaveError = 1;
    p.masterSyncPosition = 64.5;
    p.slaveSyncPosition = 72.5;
    p.slaveSyncPositionReferenceSystem = 80;
    p.slaveSyncPositionInterpretation = 84;
    p.syncDirection = 86;
    p.additionalTurns = -88;
    return p;
}

class CouplingConverterTest : public ::testing::Test {
protected:
    // This runs after the locals of the test body are destroyed and before the world is, so a
    // reference still counted here was leaked by a conversion and is not merely held by a live
    // record.
    void TearDown() override { EXPECT_TRUE(world.AllReleased()); }
    RequestWorld world;
};

TEST_F(CouplingConverterTest, LookupAxisRefPaths) {
    {
        AxisLookup ok = LookupAxisRef(world.context, kTestMasterOid);
        EXPECT_EQ(ok.result, S_OK_);
        EXPECT_EQ(ok.axis.Get(), static_cast<AxisObject*>(world.master.object.Get()));
        // The count is expected to be 1 here, with a successful lookup still alive, and again
        // after the refused lookups below, so no path may leave an extra reference on the served
        // object.
        EXPECT_EQ(world.master.refs, 1);
    }
    // A small slot result other than success is merged into 0x98110000, so 2 becomes 0x98110002
    // and 0x705 becomes 0x98110705, while 0x98118001 already is a full code and passes unchanged.
    // Slot result 1 counts as success. A slot that reports 0 but hands out nothing, or hands out
    // an unusable axis, ends in kHrMasterAxisInvalid.
    const struct {
        int32_t slot;
        bool empty;
        bool unusable;
        HRESULT expected;
    } rows[] = {
        {1, false, false, S_OK_},
        {2, false, false, Hr(0x98110002u)},
        {0x705, false, false, Hr(0x98110705u)},
        {int32_t(0x98118001u), false, false, Hr(0x98118001u)},
        {0, true, false, kHrMasterAxisInvalid},
        {0, false, true, kHrMasterAxisInvalid},
    };
    for (const auto& r : rows) {
        // All three settings are written for each row, because the world outlives the iteration
        // and a leftover value would decide the next row.
        world.master.slotResult = r.slot;
        world.master.handOutEmpty = r.empty;
        world.master.object->unusable = r.unusable;
        AxisLookup lookup = LookupAxisRef(world.context, kTestMasterOid);
        EXPECT_EQ(lookup.result, r.expected) << r.slot;
        // The axis pointer must be empty on each refusal, so a caller cannot go on with an axis
        // whose lookup failed.
        EXPECT_EQ(bool(lookup.axis), r.expected == S_OK_);
        EXPECT_EQ(world.master.refs, 1);
    }
    EXPECT_EQ(LookupAxisRef(world.context, kTestUnknownOid).result, kHrMasterAxisInvalid);
    // An object without IAxis.
    EXPECT_EQ(LookupAxisRef(world.context, kTestServedOid).result, kHrMasterAxisInvalid);
}

TEST_F(CouplingConverterTest, QueryAxisTaskOid) {
    AxisTaskLookup task = QueryAxisTaskOid(world.context, kTestServedOid);
    EXPECT_EQ(task.result, S_OK_);
    EXPECT_EQ(task.taskOid, kTestTaskOid);
    // A failed read follows the same mapping as the slot results above, 2 to 0x98110002, whereas
    // an unknown id has a code of its own.
    world.served.readResult = 2;
    EXPECT_EQ(QueryAxisTaskOid(world.context, kTestServedOid).result, Hr(0x98110002u));
    EXPECT_EQ(QueryAxisTaskOid(world.context, kTestUnknownOid).result, kHrAxisTaskMissing);
}

TEST_F(CouplingConverterTest, GearInFillsRecord) {
    auto cmd = MakeRequester(4248);
    cmd->SetPayload(GearIn(-3.0, 4.0));
    GearInRequest record;
    ASSERT_EQ(ConvertGearIn(world.context, QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 4);
    EXPECT_EQ(record.master.Get(), static_cast<AxisObject*>(world.master.object.Get()));
    EXPECT_EQ(record.masterReferenceSystem, 2u);
    // -3 / 4: a negative numerator is allowed and its sign carries over into the ratio.
    EXPECT_EQ(record.gearRatio, -0.75);
    EXPECT_EQ(record.acceleration, 24.0);
    EXPECT_EQ(record.deceleration, 32.0);
    EXPECT_EQ(record.jerk, 40.0);
    EXPECT_EQ(record.bufferMode, 18);
    EXPECT_EQ(record.reactionMasterError, 1);
    EXPECT_EQ(record.reactionSlaveError, 0);
    EXPECT_EQ(record.status.status->ClassFlag(), uint32_t(kStatusClassCoupling));
    EXPECT_TRUE(world.logger.entries.empty());
}

TEST_F(CouplingConverterTest, GearRatioChecks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The two parts follow different rules. The numerator may be negative and is refused for 1e301
    // or a marker; the denominator must be greater than zero, so 0, -1 and NaN fail while 1e-12
    // passes and gives a ratio of about 1e12.
    const struct {
        double numerator;
        double denominator;
        bool ok;
        const char* field;
    } rows[] = {
        {1e301, 1.0, false, "RatioNumerator"},  {-3.0, 1.0, true, nullptr},
        {kIgnoreMarker, 1.0, false, "RatioNumerator"},
        {1.0, 0.0, false, "RatioDenominator"},  {1.0, -1.0, false, "RatioDenominator"},
        {1.0, nan, false, "RatioDenominator"},  {1.0, -1e300, false, "RatioDenominator"},
        {1.0, 1e-12, true, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.numerator);
        SCOPED_TRACE(r.denominator);
        // The world is shared by all rows, so old entries have to go before the count of exactly
        // one warning can hold.
        world.logger.entries.clear();
        auto cmd = MakeRequester(4248);
        cmd->SetPayload(GearIn(r.numerator, r.denominator));
        GearInRequest record;
        const HRESULT hr = ConvertGearIn(world.context, QueuedRequest{cmd.get()}, record);
        // The status is expected on refused rows as well, so the conversion has to create it
        // before the ratio check can return.
        EXPECT_TRUE(bool(record.status.status));
        if (r.ok) {
            EXPECT_EQ(hr, S_OK_);
            // Exact equality works because the expected value comes from the same double division.
            EXPECT_EQ(record.gearRatio, r.numerator / r.denominator);
            EXPECT_TRUE(world.logger.entries.empty());
        } else {
            EXPECT_EQ(hr, kHrGearRatioInvalid);
            ASSERT_EQ(world.logger.entries.size(), 1u);
            EXPECT_EQ(world.logger.entries[0].type, kLogTypeWarning);
            EXPECT_NE(world.logger.entries[0].text.find(std::string("MC_GearIn: Invalid '") + r.field + "'"),
                      std::string::npos)
                << world.logger.entries[0].text;
        }
    }
    // The exact text, with the formatter's rendering of 1e301.
    char expectedValue[512];
    // With "%f", 1e301 prints 302 digits before the point and six after it, 309 characters in all,
    // which fits the 512-byte buffer. Using the same formatter avoids spelling out those digits
    // here.
    FormatToBuffer(expectedValue, sizeof expectedValue, "%f", 1e301);
    world.logger.entries.clear();
    auto cmd = MakeRequester(4248);
    cmd->SetPayload(GearIn(1e301, 1.0));
    GearInRequest record;
    ConvertGearIn(world.context, QueuedRequest{cmd.get()}, record);
    ASSERT_EQ(world.logger.entries.size(), 1u);
    EXPECT_EQ(world.logger.entries[0].text,
              std::string("MC_GearIn: Invalid 'RatioNumerator' (reason: value must be valid gear ratio numerator, "
                          "actual: ") +
                  expectedValue + ", error ID: 0x981181b5)");
}

TEST_F(CouplingConverterTest, UnresolvedMasterFailsBeforeTheRatio) {
    auto cmd = MakeRequester(4248);
    // Both ratio parts are bad as well. Getting the master's code with an empty log shows that the
    // master is resolved first and that the ratio is not looked at after that fails.
    GearInPayload p = GearIn(1e301, 0.0);
    p.masterAxisOid = kTestUnknownOid;
    cmd->SetPayload(p);
    GearInRequest record;
    EXPECT_EQ(ConvertGearIn(world.context, QueuedRequest{cmd.get()}, record), kHrMasterAxisInvalid);
    EXPECT_TRUE(world.logger.entries.empty());
    EXPECT_TRUE(bool(record.status.status));
    EXPECT_FALSE(bool(record.master));
}

TEST_F(CouplingConverterTest, GearInPosCarriesSyncDirectionAndCaFormDoesNot) {
    auto cmd = MakeRequester(4243);
    cmd->SetPayload(GearInPos());
    GearInPosRequest record;
    ASSERT_EQ(ConvertGearInPos(world.context, QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 5);
    EXPECT_EQ(record.gearRatio, 0.75);
    EXPECT_EQ(record.dynLimit.jerk, 4.5);
    EXPECT_EQ(record.bufferMode, 1);
    EXPECT_EQ(record.masterSyncPosition, 64.5);
    EXPECT_EQ(record.slaveSyncPosition, 72.5);
    EXPECT_EQ(record.slaveSyncPositionReferenceSystem, 80u);
    EXPECT_EQ(record.slaveSyncPositionInterpretation, 84);
    EXPECT_EQ(record.syncDirection, 86);

    auto ca = MakeRequester(4245);
    GearInPosCaPayload p{};
    // The first 88 bytes of the CA payload have to match the plain payload's layout, since they
    // are copied as raw memory; the sync positions checked below arrive this way. The temporary
    // lives until the end of the full expression, so its address stays valid during the copy.
    std::memcpy(&p, &static_cast<const GearInPosPayload&>(GearInPos()), 88);
    p.raw88 = Raw8{{1, 2, 3, 4, 5, 6, 7, 8}};
    p.u96 = 96;
    // The test values follow the numbers in the field names, 104 to 107 here and 136 to 139 for
    // the bytes, so a field read from the wrong place yields a recognisably wrong number.
    for (int i = 0; i < 4; ++i) p.values104[i] = 104.0 + i;
    for (int i = 0; i < 4; ++i) p.bytes136[i] = uint8_t(136 + i);
    p.raw144 = Raw8{{44, 45, 46, 47, 48, 49, 50, 51}};
    p.raw152 = Raw8{{52, 53, 54, 55, 56, 57, 58, 59}};
    p.u160 = 160;
    p.u164 = 164;
    p.group168 = ValueGroup{168, 16.8};
    ca->SetPayload(p);
    GearInPosCaRequest rc;
    ASSERT_EQ(ConvertGearInPosCA(world.context, QueuedRequest{ca.get()}, rc), S_OK_);
    EXPECT_EQ(rc.commandType, 46);
    EXPECT_EQ(rc.gearRatio, 0.75);
    EXPECT_EQ(rc.masterSyncPosition, 64.5);
    EXPECT_EQ(rc.slaveSyncPositionInterpretation, 84);
    EXPECT_EQ(rc.u96, 96);
    EXPECT_EQ(rc.values104[3], 107.0);
    EXPECT_EQ(rc.bytes136[3], 139);
    EXPECT_EQ(rc.raw88.bytes[7], 8);
    EXPECT_EQ(rc.raw144.bytes[0], 44);
    EXPECT_EQ(rc.raw152.bytes[7], 59);
    EXPECT_EQ(rc.u160, 160);
    EXPECT_EQ(rc.u164, 164u);
    EXPECT_EQ(rc.group168.value, 16.8);
    EXPECT_TRUE(bool(rc.update.reader));

    // The CA form names itself through "%s".
    world.logger.entries.clear();
    auto bad = MakeRequester(4245);
    // Only the denominator changes and the numerator stays 3.0, so the message has to name
    // 'RatioDenominator'.
    p.gearRatioDenominator = -1.0;
    bad->SetPayload(p);
    GearInPosCaRequest rb;
    EXPECT_EQ(ConvertGearInPosCA(world.context, QueuedRequest{bad.get()}, rb), kHrGearRatioInvalid);
    ASSERT_EQ(world.logger.entries.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with this message.
    EXPECT_EQ(world.logger.entries[0].text.rfind("MC_GearInPosCA: Invalid 'RatioDenominator' (reason: value must "
                                                 "be valid gear ratio denominator, actual: -1.000000, error ID: "
                                                 "0x981181b5)",
                                                 0),
              0u)
        << world.logger.entries[0].text;
}

TEST_F(CouplingConverterTest, PhasingFillsRecord) {
    auto cmd = MakeRequester(4193);
    PhasingPayload p{};
    p.masterAxisOid = kTestMasterOid;
    p.f8 = 8.25;
    p.mode = 2;
    p.dynLimit = {24, 32, 40, 48};
    cmd->SetPayload(p);
    PhasingRequest record;
    ASSERT_EQ(ConvertPhasing(world.context, QueuedRequest{cmd.get()}, record), S_OK_);
    EXPECT_EQ(record.commandType, 31);
    EXPECT_TRUE(bool(record.master));
    EXPECT_EQ(record.masterAxisOid, kTestMasterOid);
    EXPECT_EQ(record.f8, 8.25);
    EXPECT_EQ(record.mode, 2);
    EXPECT_EQ(record.dynLimit.jerk, 48.0);
    EXPECT_EQ(record.status.status->ClassFlag(), uint32_t(kStatusClassPhasing));
    p.masterAxisOid = kTestUnknownOid;
    cmd->SetPayload(p);
    // A fresh record is used, so a status or master left from the successful conversion cannot
    // satisfy the check after the failed one.
    PhasingRequest failed;
    EXPECT_EQ(ConvertPhasing(world.context, QueuedRequest{cmd.get()}, failed), kHrMasterAxisInvalid);
    EXPECT_TRUE(bool(failed.status.status));
}

CamWithMasterPayload CamPayload() {
    CamWithMasterPayload p{};
    p.common.u0 = 10;
    p.common.raw8 = Raw8{{8, 9, 10, 11, 12, 13, 14, 15}};
    p.common.camTableOid = kTestCamTableOid;
    p.common.u24 = 24;
    p.common.u26 = 26;
    p.masterAxisOid = kTestMasterOid;
    p.secondCamTableOid = kTestSecondCamTableOid;
    // The 48 bytes run from 40 to 87 without a repeat (group 1 starts at 56, group 2 at 72), so
    // the memcmp in the test catches swapped groups as well as shifted bytes.
    for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 16; ++i) p.groups[g].bytes[i] = uint8_t(40 + 16 * g + i);
    return p;
}

TEST_F(CouplingConverterTest, CamWithMaster) {
    {
        CamWithMasterRequest record(kAxisCommandCamIn);
        const CamWithMasterPayload p = CamPayload();
        ASSERT_EQ(ConvertCamWithMaster(world.context, p, record, "MC_CamIn"), S_OK_);
        EXPECT_EQ(record.common.u0, 10);
        EXPECT_EQ(record.common.raw8.bytes[7], 15);
        EXPECT_EQ(record.common.camTable.oid, kTestCamTableOid);
        EXPECT_EQ(record.common.camTable.ref.Get(), static_cast<IComponentBase*>(&world.camTable));
        EXPECT_EQ(record.common.u24, 24);
        EXPECT_EQ(record.common.u26, 26);
        EXPECT_TRUE(bool(record.master));
        EXPECT_EQ(record.masterAxisOid, kTestMasterOid);
        EXPECT_EQ(record.secondCamTable.ref.Get(), static_cast<IComponentBase*>(&world.secondCamTable));
        EXPECT_EQ(std::memcmp(record.groups, p.groups, sizeof p.groups), 0);
        // One of the two references belongs to the record, which drops it when the enclosing block
        // ends.
        EXPECT_EQ(world.camTable.refs, 2);
    }
    // Id 0 leaves the reference empty.
    CamWithMasterPayload zero = CamPayload();
    zero.common.camTableOid = 0;
    zero.secondCamTableOid = 0;
    CamWithMasterRequest empty(kAxisCommandCamAdd);
    EXPECT_EQ(ConvertCamWithMaster(world.context, zero, empty, "MC_CamAdd"), S_OK_);
    EXPECT_FALSE(bool(empty.common.camTable.ref));
    EXPECT_FALSE(bool(empty.secondCamTable.ref));
    // A non-zero id without the cam table interface.
    CamWithMasterPayload wrong = CamPayload();
    // The common table stays valid here, so the failure has to come from the second one. The id
    // names an object that exists but is no cam table.
    wrong.secondCamTableOid = kTestServedOid;
    CamWithMasterRequest second(kAxisCommandCamIn);
    EXPECT_EQ(ConvertCamWithMaster(world.context, wrong, second, "MC_CamIn"), kHrInterfaceMissing);
    wrong = CamPayload();
    wrong.common.camTableOid = kTestUnknownOid;
    CamCommonPart part;
    // The common part is also converted on its own, and an unknown id gives the same code as an
    // object of the wrong kind.
    EXPECT_EQ(ConvertCamCommon(world.context, wrong.common, part), kHrInterfaceMissing);
    // Cam table failures are reported by code alone; the master failure below also writes a
    // warning.
    EXPECT_TRUE(world.logger.entries.empty());
    // A master that is no set-point master is logged with the block name.
    CamWithMasterPayload noMaster = CamPayload();
    // Both cam tables are valid here, which leaves the master as the only cause of the refusal.
    noMaster.masterAxisOid = kTestUnknownOid;
    CamWithMasterRequest refused(kAxisCommandCamExchange);
    EXPECT_EQ(ConvertCamWithMaster(world.context, noMaster, refused, "MC_CamExchange"), kHrMasterAxisInvalid);
    ASSERT_EQ(world.logger.entries.size(), 1u);
    EXPECT_EQ(world.logger.entries[0].type, kLogTypeWarning);
    EXPECT_EQ(world.logger.entries[0].text,
              "MC_CamExchange: Invalid 'Axis' (not a setpoint master, error ID: 0x98118169)");
}

}  // namespace
