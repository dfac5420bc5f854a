/*
 * Takes the ACS to DOF coupling elements through their object states and checks what they leave in
 * the link registry, what they compute and which codes they answer. A test makes an element in
 * PREOP, where writes are stored, and then steps it to SAFEOP, where its set is judged and takes
 * effect. Numbers are checked on a chain record that the configuration's graph builds anew for
 * each query, so they show the registry as it stands at that moment. The fixture's parent must
 * have its slots before an element goes up, since the actuator indices refer to them. Elements may
 * be left in SAFEOP, as the shared teardown steps them down.
 */
#include "kinematics/objects/acs_dof_coupling_object.h"

#include <gtest/gtest.h>

#include <cmath>

#include "kinematics/base/acs_dof_coupling.h"
#include "runtime/cm_test_support.h"
#include "kinematics/objects/axis_link_test_support.h"

namespace {

using axis_link_test::ElementFixture;
using axis_link_test::FakeParent;

// Couplings under a parent of two DOFs, each DOF linked to a slot.
class AcsDofCouplingObjectTest : public ElementFixture {
protected:
    // The base makes the configuration that Parent registers with, so it must run first. The flag
    // true asks for the slots and fills slotIds.
    void SetUp() override {
        ElementFixture::SetUp();
        parent = Parent<2>(axis_link_test::kParentOid, true);
    }
    // A drum of radius 50, width 100, rope diameter 10, rope length 1000
    // and k 1 on DOF 1, driven by the node's first slot.
    IServedObject* Drum() {
        // Leaves the element in PREOP, so that a test can spoil a value before the first step up.
        IServedObject* e = Element(CreateAcsToDofDrum);
        const double p[6] = {50.0, 100.0, 10.0, 1000.0, 0.0, 0.0};
        EXPECT_EQ(Write<uint32_t>(e, kPidCouplingAcsIndexA, 1), S_OK_);
        EXPECT_EQ(Write<uint32_t>(e, kPidCouplingDofIndex, 1), S_OK_);
        EXPECT_EQ(Write<double>(e, kPidCouplingValues, 1.0), S_OK_);
        // The values follow k in this order, so kPidCouplingValues + 1 is the radius, + 3 the rope
        // diameter and + 4 the rope length; the tests below write them by these offsets.
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(Write<double>(e, kPidCouplingValues + 1 + i, p[i]), S_OK_);
        return e;
    }
    // DOF 1 from ACS 1 through the node's coupling record.
    double DofFromAcs(double acs) {
        // A fresh record on each call: after an online write the next call sees the new
        // parameters. Entry 0 of in is the first ACS, entry 0 of out the first DOF.
        AcsDofCoupling c;
        InitAcsDofCoupling(c);
        EXPECT_EQ(config->graph()->BuildChainCoupling(axis_link_test::kParentOid, c), 0);
        CoordinateJet in[kTrafoMaxCoordinates] = {}, out[kTrafoMaxCoordinates] = {};
        in[0].pos = acs;
        EXPECT_EQ(MapAcsToDofJets(c, KinematicDefaultRequest(), in, out), 0);
        return out[0].pos;
    }
    // The way back through the same kind of record, with the DOF position in and the ACS position
    // out.
    double AcsFromDof(double dof) {
        AcsDofCoupling c;
        InitAcsDofCoupling(c);
        EXPECT_EQ(config->graph()->BuildChainCoupling(axis_link_test::kParentOid, c), 0);
        CoordinateJet in[kTrafoMaxCoordinates] = {}, out[kTrafoMaxCoordinates] = {};
        in[0].pos = dof;
        EXPECT_EQ(MapDofToAcsJets(c, KinematicDefaultRequest(), in, nullptr, out, nullptr), 0);
        return out[0].pos;
    }

    // Held by the fixture's parents list, which releases it in TearDown.
    FakeParent* parent = nullptr;
};

TEST_F(AcsDofCouplingObjectTest, DrumMapsBothWaysOnceAttached) {
    IServedObject* e = Drum();
    EXPECT_EQ(AcsToDofAnswer(e), kHrCouplingRefused);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(AcsToDofAnswer(e), S_OK_);
    // One turn lays a helix of rope at radius 50 + 10 / 2 = 55 with a pitch of 10: sqrt(345.575^2
    // + 10^2) = 345.720, and 1000 - 345.720 = 654.280.
    EXPECT_NEAR(DofFromAcs(360.0), 654.2801520693654, 1e-9);
    EXPECT_NEAR(AcsFromDof(654.2801520693654), 360.0, 1e-7);

    // Leaving SAFEOP removes the coupling; the object keeps its id.
    const uint32_t id = static_cast<KyAcsToDofModelCoupling*>(e)->CouplingId();
    ASSERT_TRUE(Registry().FindCoupling(id));
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_FALSE(Registry().FindCoupling(id));
    // The answer stays S_OK although the registry entry is gone. An axis link differs here: back
    // in PREOP it answers kHrElementNotBound again.
    EXPECT_EQ(AcsToDofAnswer(e), S_OK_);
}

TEST_F(AcsDofCouplingObjectTest, OnlineWriteTheModelRefusesKeepsTheOldSet) {
    IServedObject* e = Drum();
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    // In SAFEOP the model judges a write at once. A rope diameter of 0 is refused as a whole: the
    // parameter reads 10 again and the mapping is the old one.
    EXPECT_EQ(Write<double>(e, kPidCouplingValues + 3, 0.0), kHrCouplingRefused);
    EXPECT_EQ(Read<double>(e, kPidCouplingValues + 3), 10.0);
    EXPECT_NEAR(DofFromAcs(360.0), 654.2801520693654, 1e-9);
    // An accepted write reaches the model at once.
    EXPECT_EQ(Write<double>(e, kPidCouplingValues + 1, 100.0), S_OK_);
    EXPECT_EQ(Read<double>(e, kPidCouplingValues + 1), 100.0);
    // By the reckoning of the first test, radius 100 winds about 659.81 and leaves 340.19, some
    // 314 away from the old value, so the bound of 1 is ample.
    EXPECT_GT(std::abs(DofFromAcs(360.0) - 654.2801520693654), 1.0);
}

TEST_F(AcsDofCouplingObjectTest, SetTheModelRefusesFailsTheStepAndLeavesNoCoupling) {
    IServedObject* e = Drum();
    // The same 0 that is refused online is taken in PREOP, where a write is only stored; the
    // refusal comes with the step to SAFEOP.
    ASSERT_EQ(Write<double>(e, kPidCouplingValues + 3, 0.0), S_OK_);
    // Read before the attempt, so that the lookup below asks for the id a new coupling would have
    // got.
    const uint32_t next = Registry().nextCouplingId();
    EXPECT_EQ(To(e, kObjStateSafeop), kHrCouplingRefused);
    EXPECT_EQ(StateOf(e), kObjStatePreop);
    EXPECT_FALSE(Registry().FindCoupling(next));
    EXPECT_EQ(AcsToDofAnswer(e), kHrCouplingRefused);
    // Refused again on a second try, with nothing held in between.
    ASSERT_EQ(Write<double>(e, kPidCouplingValues + 3, 5.0), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), S_OK_);
}

TEST_F(AcsDofCouplingObjectTest, TwoInputKindsNeedTwoDistinctActuators) {
    IServedObject* e = Element(CreateAcsToDofRatio);
    // The second actuator has not been written yet. The code speaks of the binding and not of the
    // model, unlike the drum's refusal.
    EXPECT_EQ(To(e, kObjStateSafeop), kHrElementNotBound);
    ASSERT_EQ(Write<uint32_t>(e, kPidCouplingAcsIndexB, 2), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), S_OK_);
}

// The linear kind works through the ratio of the link between slot and DOF, which is why this test
// looks for a DofSlotLink and not for a coupling id.
TEST_F(AcsDofCouplingObjectTest, LinearSetsItsCoefficientAndLeavesItBehind) {
    IServedObject* e = Element(CreateAcsToDofLinear);
    ASSERT_EQ(Write<uint32_t>(e, kPidCouplingAcsIndexA, 2), S_OK_);
    ASSERT_EQ(Write<uint32_t>(e, kPidCouplingDofIndex, 2), S_OK_);
    ASSERT_EQ(Write<double>(e, kPidCouplingValues, 2.0), S_OK_);
    // Before its first SAFEOP the linear kind answers kHrElementNotBound, where the drum answers
    // kHrCouplingRefused.
    EXPECT_EQ(AcsToDofAnswer(e), kHrElementNotBound);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(AcsToDofAnswer(e), S_OK_);
    // Parameters count from 1 and the code from 0: DOF index 2 is descriptor 1, and ACS index 2 is
    // slotIds[1].
    const uint32_t dof = parent->core->Access().GetDofSide()->GetDofDescriptor(1)->globalDofId;
    RtSharedPtr<DofSlotLink> link = Registry().FindDofLink(slotIds[1], dof);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->ratio, 2.0);
    // An online write re-adds it.
    EXPECT_EQ(Write<double>(e, kPidCouplingValues, 3.0), S_OK_);
    // Seen through the pointer fetched earlier, so the write changed the existing link and did not
    // put a new one in its place.
    EXPECT_EQ(link->ratio, 3.0);
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    // Going down does not remove the link, in contrast to the drum's coupling: the lookup still
    // finds the same object.
    EXPECT_EQ(Registry().FindDofLink(slotIds[1], dof).Get(), link.Get());
}

// The point transform reaches the coupling's IAcsToDof, which computes
// nothing: the answer carries zero values and the configuration record.
TEST_F(AcsDofCouplingObjectTest, PointTransformAnswersThroughAcsToDof) {
    IServedObject* e = Drum();
    IPexReadWrite* pex = nullptr;
    ASSERT_EQ(e->QueryInterface(kIidPexReadWrite, reinterpret_cast<void**>(&pex)), S_OK_);
    cm_test::PexRequester requester;
    // The request is 88 bytes: doubles from offset 0, a 32-bit word at 64 and a byte at 80. The
    // reply is the shorter 80 bytes, with the word at the same offset.
    std::vector<uint8_t> write(88, 0);
    const double one = 1.0;
    std::memcpy(write.data(), &one, 8);
    const uint32_t word = 7;
    std::memcpy(write.data() + 64, &word, 4);
    write[80] = 1;
    // In PREOP the drum's own answer comes through as the result of the request.
    EXPECT_EQ(requester.Send(pex, kPexCommandReadWrite, kElementPexTransformPoint, 80, write), kHrCouplingRefused);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    ASSERT_EQ(requester.Send(pex, kPexCommandReadWrite, kElementPexTransformPoint, 80, write), S_OK_);
    ASSERT_EQ(requester.replies.size(), 1u);
    ASSERT_EQ(requester.replies[0].data.size(), 80u);
    // The 1.0 sent in must not come back, while the word 7 must.
    EXPECT_EQ(cm_test::ValueOf<double>(requester.replies[0].data, 0), 0.0);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(requester.replies[0].data, 64), 7u);
    // Both lengths are exact: 81 bytes asked for, or 87 sent, is refused.
    EXPECT_EQ(requester.Send(pex, kPexCommandReadWrite, kElementPexTransformPoint, 81, write), kHrWrongSize);
    write.pop_back();
    EXPECT_EQ(requester.Send(pex, kPexCommandReadWrite, kElementPexTransformPoint, 80, write), kHrWrongSize);
    // Back to 88 bytes, so that the next refusal is due to the NaN and not to the size.
    write.push_back(0);
    const double nan = std::nan("");
    std::memcpy(write.data() + 8, &nan, 8);
    EXPECT_EQ(requester.Send(pex, kPexCommandReadWrite, kElementPexTransformPoint, 80, write),
              static_cast<HRESULT>(0x98114C02u));
    // The one accepted request has left a reply; the refused ones added none.
    EXPECT_EQ(requester.replies.size(), 1u);
    pex->Release();
}

TEST_F(AcsDofCouplingObjectTest, ParametersPerKind) {
    struct Case {
        IComponentBase* (*create)();
        uint32_t classId;
        uint32_t pid;
        double value;  // its default; 0 for no such parameter
    };
    const Case cases[] = {
        {CreateAcsToDofLinear, 0x05010167, kPidCouplingValues, 0.0},
        {CreateAcsToDofSpiral, 0x05010168, kPidCouplingValues, 1.0},
        {CreateAcsToDofDrum, 0x05010169, kPidCouplingValues + 6, 0.0},
        {CreateAcsToDofHydraulic, 0x05010170, kPidCouplingValues + 3, 0.0},
        {CreateAcsToDofCrank, 0x05010173, kPidCouplingValues + 2, 0.0},
        {CreateAcsToDofRatio, 0x0501016A, kPidCouplingValues + 1, 0.0},
        {CreateAcsToDofProject, 0x0501016B, kPidCouplingValues + 1, 1.0},
        {CreateAcsToDofStub, 0x05010166, kPidCouplingValues, 0.0},
    };
    // The elements live side by side until TearDown, so each gets an id of its own.
    uint32_t oid = 0x05010410;
    for (const Case& c : cases) {
        IServedObject* e = Element(c.create, axis_link_test::kParentOid, oid++);
        Guid id{};
        e->GetClassId(&id);
        EXPECT_TRUE(id == ClassIdFrom(c.classId)) << std::hex << c.classId;
        EXPECT_EQ(Read<double>(e, c.pid), c.value) << std::hex << c.classId;
        EXPECT_EQ(Read<uint32_t>(e, kPidCouplingDofIndex), 1u);
        // DOF 3 is beyond the parent's two, yet PREOP stores it. It is put back to 1 because the
        // stub goes to SAFEOP further down.
        EXPECT_EQ(Write<uint32_t>(e, kPidCouplingDofIndex, 3), S_OK_);
        EXPECT_EQ(Read<uint32_t>(e, kPidCouplingDofIndex), 3u);
        EXPECT_EQ(Write<uint32_t>(e, kPidCouplingDofIndex, 1), S_OK_);
    }
    // Beyond each kind's table.
    IServedObject* hydraulic = elements[3];
    EXPECT_EQ(Write<double>(hydraulic, kPidCouplingValues + 4, 1.0), kHrUnknownParameter);
    IServedObject* linear = elements[0];
    EXPECT_EQ(Write<uint32_t>(linear, kPidCouplingAcsIndexB, 2), kHrUnknownParameter);
    // The crank's branch flag is one byte, 1 at first.
    IServedObject* crank = elements[4];
    EXPECT_EQ(Read<uint8_t>(crank, kPidCouplingValues + 3), 1);
    // The length is checked against the parameter's width: the same 0 is refused in four bytes and
    // taken in one.
    EXPECT_EQ(Write<uint32_t>(crank, kPidCouplingValues + 3, 0), kHrWrongSize);
    EXPECT_EQ(Write<uint8_t>(crank, kPidCouplingValues + 3, 0), S_OK_);
    EXPECT_EQ(static_cast<KyAcsToDofModelCoupling*>(crank)->Params().branch, 0);
    // The stub registers nothing and is ready while it holds the configuration.
    IServedObject* stub = elements[7];
    ASSERT_EQ(To(stub, kObjStateSafeop), S_OK_);
    EXPECT_EQ(AcsToDofAnswer(stub), S_OK_);
}

}  // namespace
