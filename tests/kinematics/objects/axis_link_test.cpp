/*
 * Checks how axis-link elements bind NC axes to the DOFs of a parent transformation's core, and
 * what remains when a bind fails. Axis numbers and DOF indices are stored in PREOP, and the step
 * to SAFEOP looks up configuration, parent and axes and sets the holders in the core. LinkedAxis
 * then tells which axis object a DOF holds, so a test sees the core's side and not only the
 * returned code. A failed step leaves the element in PREOP, from where it can be mended and tried
 * again. Some coupling elements join in for the walk up to OP, since they share this life cycle.
 */
#include "kinematics/objects/axis_link.h"

#include <gtest/gtest.h>

#include "kinematics/objects/acs_dof_coupling_object.h"
#include "runtime/cm_test_support.h"
#include "kinematics/objects/axis_link_test_support.h"

namespace {

using axis_link_test::ElementFixture;
using axis_link_test::FakeParent;

class AxisLinkTest : public ElementFixture {};

// Object ids of NC axes 1 and 2 as LinkedAxis reports them; a DOF without a holder reports 0.
constexpr uint32_t kAxis1 = 0x05010010;
constexpr uint32_t kAxis2 = 0x05010020;

TEST_F(AxisLinkTest, ClassesReportTheirIdsAndAnswerTheirInterfaces) {
    IComponentBase* (*const creators[])() = {CreateAxisLink,   CreateAxisLink1D, CreateAxisLink2D, CreateAxisLink3D,
                                             CreateAxisLink4D, CreateAxisLink5D, CreateAxisLink6D};
    // Paired by position with creators: the plain link first, then the links for one to six axes.
    const uint32_t ids[] = {0x05010165, 0x05010153, 0x05010154, 0x05010155, 0x05010156, 0x05010157, 0x05010158};
    for (size_t i = 0; i < 7; ++i) {
        IServedObject* e = Element(creators[i], axis_link_test::kParentOid, 0x05010400 + static_cast<uint32_t>(i));
        Guid id{};
        ASSERT_EQ(e->GetClassId(&id), S_OK_);
        EXPECT_TRUE(id == ClassIdFrom(ids[i])) << i;
        void* out = nullptr;
        for (const Guid& iid : {kIidAcsToDof, kIidPexReadWrite, kIidServedObject}) {
            ASSERT_EQ(e->QueryInterface(iid, &out), S_OK_);
            // Each QueryInterface that succeeds hands out a reference, which is given back here.
            static_cast<IComponentBase*>(out)->Release();
        }
        // The parent offers this interface, not the link. out still holds the pointer of the last
        // pass, so the check for null proves that a refused query clears it.
        EXPECT_EQ(e->QueryInterface(kIidKinAxisLinkTarget, &out), kHrInterfaceMissing);
        EXPECT_EQ(out, nullptr);
    }
}

// The core has four DOFs and the link three axes. The count is refused before a bind, so even the
// DOFs with a valid axis number stay without a holder.
TEST_F(AxisLinkTest, NAxisLinkNeedsACoreOfExactlyNDofs) {
    FakeParent* p = Parent<4>();
    IServedObject* e = Element(CreateAxisLink3D);
    // Parameter 0x05010160 + i holds the number of the axis for DOF i, with axes counted from 1
    // and DOFs from 0.
    for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(Write<int32_t>(e, 0x05010160 + i, 1 + static_cast<int32_t>(i)), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), kHrElementNotBound);
    EXPECT_EQ(StateOf(e), kObjStatePreop);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(p->LinkedAxis(i), 0u) << i;
}

// Axes are bound in DOF order, and a failure does not undo the ones before it: DOF 0 keeps axis 1
// although the step as a whole fails.
TEST_F(AxisLinkTest, NAxisLinkStopsAtTheFirstAxisThatCannotBeMade) {
    FakeParent* p = Parent<2>();
    IServedObject* e = Element(CreateAxisLink2D);
    ASSERT_EQ(Write<int32_t>(e, 0x05010160, 1), S_OK_);
    // No axis has the number 0, so the bind of DOF 1 must fail.
    ASSERT_EQ(Write<int32_t>(e, 0x05010161, 0), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), static_cast<HRESULT>(kTrafoNotAttached));
    EXPECT_EQ(StateOf(e), kObjStatePreop);
    EXPECT_EQ(p->LinkedAxis(0), kAxis1);
    EXPECT_EQ(p->LinkedAxis(1), 0u);

    // A second try with both axes binds both.
    ASSERT_EQ(Write<int32_t>(e, 0x05010161, 2), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(p->LinkedAxis(1), kAxis2);
}

TEST_F(AxisLinkTest, SingleLinkBindsTheDofItsOneBasedIndexNames) {
    FakeParent* p = Parent<3>();
    IServedObject* e = Element(CreateAxisLink);
    // Never written, the index is 1, which means the core's DOF 0.
    EXPECT_EQ(Read<int32_t>(e, kPidAxisLinkDofIndex), 1);
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 1), S_OK_);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(p->LinkedAxis(0), kAxis1);
    EXPECT_EQ(p->LinkedAxis(1), 0u);
}

TEST_F(AxisLinkTest, SingleLinkBeyondTheCoresDofsIsRefusedByTheCore) {
    Parent<3>();
    IServedObject* e = Element(CreateAxisLink);
    // Out of range for three DOFs, but PREOP does not judge it; the core refuses it when the step
    // to SAFEOP binds.
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkDofIndex, 5), S_OK_);
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 1), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), static_cast<HRESULT>(0x98118198u));
    // Written 0, the index is stored as -1: outside as well.
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkDofIndex, 0), S_OK_);
    EXPECT_EQ(To(e, kObjStateSafeop), static_cast<HRESULT>(0x98118198u));
}

// In SAFEOP a write of the axis number binds at once and returns the result of that bind; in PREOP
// it has no effect on the core until the next step up.
TEST_F(AxisLinkTest, WriteWhileBoundRebindsAndAnswersTheBind) {
    FakeParent* p = Parent<2>();
    IServedObject* e = Element(CreateAxisLink);
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkDofIndex, 2), S_OK_);
    // In PREOP a write only stores.
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 1), S_OK_);
    EXPECT_EQ(p->LinkedAxis(1), 0u);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(p->LinkedAxis(1), kAxis1);
    EXPECT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 2), S_OK_);
    EXPECT_EQ(p->LinkedAxis(1), kAxis2);
    // An axis the server does not have: the bind's refusal, the old holder stays.
    EXPECT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 9), static_cast<HRESULT>(kTrafoNotAttached));
    EXPECT_EQ(p->LinkedAxis(1), kAxis2);
    // Down and up again: bound anew from the stored values.
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    ASSERT_EQ(Write<int32_t>(e, kPidAxisLinkAxisNumber, 1), S_OK_);
    // Neither the step down nor the write in PREOP touches the core: axis 2 stays linked until
    // SAFEOP binds the stored 1.
    EXPECT_EQ(p->LinkedAxis(1), kAxis2);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(p->LinkedAxis(1), kAxis1);
}

TEST_F(AxisLinkTest, AcsToDofAnswersWhileTheConfigurationIsHeld) {
    Parent<1>();
    IServedObject* e = Element(CreateAxisLink1D);
    ASSERT_EQ(Write<int32_t>(e, 0x05010160, 1), S_OK_);
    // Bound to nothing yet, the link answers with an error; the same code returns once it has gone
    // back to PREOP.
    EXPECT_EQ(AcsToDofAnswer(e), kHrElementNotBound);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(AcsToDofAnswer(e), S_OK_);
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    EXPECT_EQ(AcsToDofAnswer(e), kHrElementNotBound);
}

TEST_F(AxisLinkTest, BindingFailuresEndTheStepInPreop) {
    Parent<1>();
    // No parent id, or a parent the server does not have: the server's code.
    IServedObject* orphan = Element(CreateAxisLink1D, 0, 0x05010401);
    EXPECT_EQ(To(orphan, kObjStateSafeop), kHrNotFound);
    IServedObject* lost = Element(CreateAxisLink1D, 0x05010999, 0x05010402);
    EXPECT_EQ(To(lost, kObjStateSafeop), kHrNotFound);
    // Nothing is held after a failed step, so a write in PREOP only stores.
    EXPECT_EQ(AcsToDofAnswer(lost), kHrElementNotBound);
    // Two configurations.
    server.objects[0x05010201] = static_cast<IServedObject*>(config);
    IServedObject* torn = Element(CreateAxisLink1D, axis_link_test::kParentOid, 0x05010403);
    EXPECT_EQ(To(torn, kObjStateSafeop), kHrConfigAmbiguous);
    for (IServedObject* e : {orphan, lost, torn}) EXPECT_EQ(StateOf(e), kObjStatePreop);
}

// Without a configured one the element makes its own, keeps it over SAFEOP
// to PREOP and takes it down at its own PREOP to INIT.
TEST_F(AxisLinkTest, PrivateConfigurationLivesUntilTheElementsInit) {
    FakeParent* p = Parent<1>();
    // Takes the configuration out of the server's table only. The fixture still holds it, which is
    // why Live counts 2 below: this one and the element's own.
    server.objects.erase(axis_link_test::kConfigOid);
    IServedObject* e = Element(CreateAxisLink1D);
    ASSERT_EQ(Write<int32_t>(e, 0x05010160, 1), S_OK_);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    EXPECT_EQ(p->LinkedAxis(0), kAxis1);
    EXPECT_EQ(server.Count(server.added, kPrivateConfigOid), 1);
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 2);
    ASSERT_EQ(To(e, kObjStatePreop), S_OK_);
    ASSERT_EQ(To(e, kObjStateSafeop), S_OK_);
    // Still one addition after the second step up: the private configuration is used again, not
    // made anew.
    EXPECT_EQ(server.Count(server.added, kPrivateConfigOid), 1);
    // This goes from SAFEOP to INIT in one call, and the private configuration is removed on the
    // way.
    ASSERT_EQ(To(e, kObjStateInit), S_OK_);
    EXPECT_EQ(server.Count(server.removed, kPrivateConfigOid), 1);
    // What is left is the fixture's own configuration, which TearDown releases.
    EXPECT_EQ(KyPhysicalConfiguration::Live(), 1);
}

// A refused PREOP to SAFEOP leaves nothing the next walk trips over: axis
// links and couplings come down to INIT and go up to OP with an init list
// that mends the value, as new elements would.
TEST_F(AxisLinkTest, RefusedBindComesDownAndGoesUpAgain) {
    // The two kinds of axis link get a core each, so that a DOF bound in one case cannot help or
    // hinder the next. The couplings share a third parent, the one with slots.
    constexpr uint32_t kLinkParent = axis_link_test::kParentOid;
    constexpr uint32_t kLinksParent = axis_link_test::kParentOid + 1;
    constexpr uint32_t kCouplingParent = axis_link_test::kParentOid + 2;
    using List = void (*)(InitParamListBuilder&);
    const struct {
        const char* name;
        IComponentBase* (*create)();
        uint32_t parent;
        // The list given on the way to PREOP; it is stored there without complaint and refused at
        // SAFEOP.
        List bad;
        HRESULT refused;
        // Holds just the parameter that mends the set; the other values stay as bad left them. The
        // single link, for instance, gets DOF 2 and keeps its axis number 1.
        List good;
    } cases[] = {
        {"single link beyond the DOFs", CreateAxisLink, kLinkParent,
         [](InitParamListBuilder& l) {
             l.Add<int32_t>(kPidAxisLinkDofIndex, 5).Add<int32_t>(kPidAxisLinkAxisNumber, 1);
         },
         static_cast<HRESULT>(0x98118198u), [](InitParamListBuilder& l) { l.Add<int32_t>(kPidAxisLinkDofIndex, 2); }},
        {"two-axis link, second axis missing", CreateAxisLink2D, kLinksParent,
         [](InitParamListBuilder& l) {
             l.Add<int32_t>(kPidAxisLinkFirstAxis, 1).Add<int32_t>(kPidAxisLinkFirstAxis + 1, 0);
         },
         static_cast<HRESULT>(kTrafoNotAttached),
         [](InitParamListBuilder& l) { l.Add<int32_t>(kPidAxisLinkFirstAxis + 1, 2); }},
        {"drum the model refuses", CreateAcsToDofDrum, kCouplingParent,
         [](InitParamListBuilder& l) {
             // The third value, the rope diameter, is 0, and kPidCouplingValues + 3 in the good
             // list replaces it with 5.
             const double p[6] = {50.0, 100.0, 0.0, 1000.0, 0.0, 0.0};
             l.Add<uint32_t>(kPidCouplingAcsIndexA, 1).Add<uint32_t>(kPidCouplingDofIndex, 1);
             l.Add<double>(kPidCouplingValues, 1.0);
             for (uint32_t i = 0; i < 6; ++i) l.Add<double>(kPidCouplingValues + 1 + i, p[i]);
         },
         kHrCouplingRefused, [](InitParamListBuilder& l) { l.Add<double>(kPidCouplingValues + 3, 5.0); }},
        {"ratio with one actuator", CreateAcsToDofRatio, kCouplingParent, [](InitParamListBuilder&) {},
         kHrElementNotBound, [](InitParamListBuilder& l) { l.Add<uint32_t>(kPidCouplingAcsIndexB, 2); }},
    };
    Parent<2>(kLinkParent);
    Parent<2>(kLinksParent);
    Parent<2>(kCouplingParent, true);
    uint32_t oid = axis_link_test::kElementOid;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InitParamListBuilder bad, good;
        c.bad(bad);
        c.good(good);
        // Element hands over the bad list with the step to PREOP, which must succeed.
        IServedObject* e = Element(c.create, c.parent, ++oid, bad.List());
        // The walk stops at the first refused step and returns its code, so the element stays in
        // PREOP and never reaches OP.
        EXPECT_EQ(objects_test::WalkTo(e, kObjStateOp, &server), c.refused);
        EXPECT_EQ(StateOf(e), kObjStatePreop);
        // The good list is handed over on a walk that starts in INIT, so the element has to come
        // down first.
        ASSERT_EQ(To(e, kObjStateInit), S_OK_);
        ASSERT_GE(objects_test::WalkTo(e, kObjStateOp, &server, good.List()), 0);
        EXPECT_EQ(AcsToDofAnswer(e), S_OK_);
    }
}

TEST_F(AxisLinkTest, PointTransformGroupTakesReadWriteOnly) {
    IServedObject* e = Element(CreateAxisLink);
    IPexReadWrite* pex = nullptr;
    ASSERT_EQ(e->QueryInterface(kIidPexReadWrite, reinterpret_cast<void**>(&pex)), S_OK_);
    cm_test::PexRequester requester;
    // A plain write or read is refused for its command. The read asks for 80 bytes, the length a
    // read-write is answered with, so the size is not the cause.
    EXPECT_EQ(requester.Send(pex, kPexCommandWrite, kElementPexTransformPoint, 0), kHrBusy);
    EXPECT_EQ(requester.Send(pex, kPexCommandRead, kElementPexTransformPoint, 80), kHrBusy);
    pex->Release();
}

}  // namespace
