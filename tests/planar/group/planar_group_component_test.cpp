// The planar group component in a McInstance: its status area, parameters,
// data area, command routing and the Enable of its core through the cycle.
#include "planar/group/planar_group_component.h"

#include <cstring>

#include <gtest/gtest.h>

#include "planar/support/planar_test_support.h"
#include "planar/support/planar_component_world.h"

namespace {
namespace planar_group_component_test {

constexpr uint32_t kGroup = 0x05030410;

// One group component under the object id kGroup, with direct access to its own type. Submit hands
// a command to the Mpt entry point and answers that call's result; the outcome of an accepted
// command shows after Cycle.
struct World : PlanarComponentWorld<PlanarGroupComponent> {
    World() : PlanarComponentWorld(&CreatePlanarGroup, kGroup, "PGrp"), group(object) {}
    int32_t Submit(PlanarTestCommand& c) {
        int32_t result = -1;
        group->ExecuteCommandMpt(&result, McCommandRequest{&c, 0}, 0);
        return result;
    }
    // Prepare comes before Output, as one full cycle. One such pass is enough for a submitted
    // Enable or Disable to finish and for the status area to show the new state.
    void Cycle() {
        group->CyclicPrepare(0);
        group->CyclicOutput(0);
    }

    PlanarGroupComponent* group;
};

TEST(PlanarGroupComponent, StatusAreaAndEnableThroughTheCycle) {
    World w;
    // A reference, not a copy: the checks below read the component's live status area, so they
    // also rely on it staying at one address through the state changes.
    const PlanarGroupStatusArea& s = w.group->Status();
    // Before the component is in OP the area carries no group id, but the state already reads 1.
    EXPECT_EQ(s.groupId, 0u);
    EXPECT_EQ(s.memberCount, 0u);
    EXPECT_EQ(s.state, 1u);
    ASSERT_EQ(w.ToOp(), S_OK_);
    EXPECT_EQ(s.groupId, kGroup);
    EXPECT_EQ(w.group->Core()->GroupId(), kGroup);
    EXPECT_EQ(w.group->EnvironmentId(), 0u);
    EXPECT_EQ(w.group->Core()->EntryCount(), 1u);
    uint32_t length = 0;
    // Blob entry 1 is the four bytes of the object id, entry 2 the sixteen bytes of the class id.
    // The length is asserted before each memcmp, so the comparison stays within the entry.
    const uint8_t* oid = w.group->Blob().Get(1, &length);
    ASSERT_TRUE(oid && length == 4);
    EXPECT_EQ(std::memcmp(oid, &kGroup, 4), 0);
    const uint8_t* cls = w.group->Blob().Get(2, &length);
    ASSERT_TRUE(cls && length == 16);
    EXPECT_EQ(std::memcmp(cls, &kClassIdPlanarGroup, 16), 0);

    PlanarTestCommand enable(kGroupCommandEnable, 16);
    EXPECT_EQ(w.group->GetCommandQueue(kGroupCommandEnable), uint32_t(kCommandQueueMpt));
    EXPECT_EQ(w.Submit(enable), 0);
    w.Cycle();
    EXPECT_EQ(s.state, kPlanarEnabled);
    EXPECT_EQ(enable.LastState(), kCommandDone);
    EXPECT_EQ(w.group->Core()->FindEntry(0)->enabled.load(), 1);
    PlanarTestCommand disable(kGroupCommandDisable, 16);
    EXPECT_EQ(w.Submit(disable), 0);
    w.Cycle();
    EXPECT_EQ(s.state, kPlanarDisabled);
    EXPECT_EQ(w.group->Core()->FindEntry(0)->enabled.load(), 0);

    PlanarTestCommand other(4115, 16);
    EXPECT_EQ(uint32_t(w.Submit(other)), 0x98118143u);
    int32_t met = 0;
    // The Met entry point refuses even Enable, which the Mpt one accepted above, with the same
    // code as for an unknown type.
    w.group->ExecuteCommandMet(&met, McCommandRequest{&enable, 0}, 0);
    EXPECT_EQ(uint32_t(met), 0x98118143u);
}

TEST(PlanarGroupComponent, BringsItsInstanceToOp) {
    World w;
    ExpectInstanceBroughtToOp(w, [] {}, [&] { return w.group->Registered(); });
}

TEST(PlanarGroupComponent, ParametersDataAreaAndListedIds) {
    World w;
    // The count starts at 7, so reading 0 proves that the call wrote it.
    uint32_t count = 7, len = 4;
    EXPECT_EQ(w.group->GetObjPara(kParamGroupMemberCount, &len, &count, 0), S_OK_);
    EXPECT_EQ(count, 0u);
    uint16_t state = 0;
    // One byte is too short for the two-byte state. The call fails but sets the length to 2, which
    // a caller can use to retry.
    len = 1;
    EXPECT_EQ(w.group->GetObjPara(kParamGroupState, &len, &state, 0), kHrWrongSize);
    EXPECT_EQ(len, 2u);
    const uint16_t three = 3;
    // Writing the state reports success and changes nothing: the read below still gives 1, not 3.
    EXPECT_EQ(w.group->SetObjPara(kParamGroupState, 2, &three, 0), S_OK_);
    len = 2;
    EXPECT_EQ(w.group->GetObjPara(kParamGroupState, &len, &state, 0), S_OK_);
    EXPECT_EQ(state, 1u);
    // The same read with a last argument of 1 is refused, although id and length are right.
    EXPECT_EQ(uint32_t(w.group->GetObjPara(kParamGroupState, &len, &state, 1)), 0x98110702u);

    uint8_t* p = nullptr;
    uint32_t size = 8;
    // The area is 12 bytes long, so 8 bytes from offset 8 would end at 16. With a last argument of
    // 0 that is refused; with 1 it is cut to the 4 bytes left.
    EXPECT_EQ(uint32_t(w.group->GetDataAreaPointer(1, 8, &size, &p, 0)), 0x98110705u);
    EXPECT_EQ(w.group->GetDataAreaPointer(1, 8, &size, &p, 1), S_OK_);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(p, reinterpret_cast<const uint8_t*>(&w.group->Status()) + 8);
    // Size 0 with a null pointer asks how much is left: 12 - 4 = 8.
    size = 0;
    EXPECT_EQ(w.group->GetDataAreaPointer(1, 4, &size, nullptr, 0), S_OK_);
    EXPECT_EQ(size, 8u);
    size = 4;
    EXPECT_EQ(uint32_t(w.group->GetDataAreaPointer(2, 0, &size, &p, 0)), 0x9811070Bu);
    // Offset 12 is the end of the area, so no byte is left to point at.
    EXPECT_EQ(uint32_t(w.group->GetDataAreaPointer(1, 12, &size, &p, 0)), 0x98110706u);
    // A null pointer passes as a size query with size 0; with size 4 it is an error.
    EXPECT_EQ(uint32_t(w.group->GetDataAreaPointer(1, 0, &size, nullptr, 0)), 0x80004003u);

    uint32_t index = 0, id = 0;
    std::vector<uint32_t> ids;
    while (w.group->NextId(&index, &id) == S_OK_) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{0x05030010, 0x05030011, 0x050300E0}));
    // The index ends at 4 although three ids were returned, so it is a cursor and not a count of
    // ids.
    EXPECT_EQ(index, 4u);

    void* face = nullptr;
    // QueryInterface hands out a reference of its own, which the Release below gives back. The
    // core obtained through the interface must be the very object that Core() returns.
    ASSERT_EQ(w.group->QueryInterface(kIidPlanarGroup, &face), S_OK_);
    RtSharedPtr<PlanarGroupCore> core;
    EXPECT_EQ(static_cast<IPlanarGroup*>(face)->GetGroupCore(&core), S_OK_);
    EXPECT_EQ(core.Get(), w.group->Core().Get());
    static_cast<IPlanarGroup*>(face)->Release();
    // A second OP to SAFEOP unregisters nothing.
    ASSERT_EQ(w.ToOp(), S_OK_);
    EXPECT_EQ(w.To(w.group, kObjStateSafeop), S_OK_);
    EXPECT_EQ(w.To(w.group, kObjStateSafeop), S_OK_);
}

}  // namespace planar_group_component_test
}  // namespace

#include "planar/environment/component/environment_test_support.h"

namespace {
namespace planar_group_binding_test {

using namespace environment_test;

constexpr uint32_t kGroup = 0x05030410, kPart = 0x03180100;

// A group beside an environment with a movable part: SAFEOP to OP brings the
// environment to OP, gives each coordinate system its entry and hands the
// core to the neighbour manager; an environment gone by then fails it.
TEST(PlanarGroupComponent, BindsItsSiblingEnvironment) {
    const std::vector<Position> two = {{0x0A000001, 0, 0}, {0x0A000002, 0, 480}};
    // Each pass builds a fresh world; the passes differ in whether the environment can still be
    // found when the group goes to OP.
    for (bool gone : {false, true}) {
        SCOPED_TRACE(gone);
        World w;
        w.Unit({kPart});
        w.Part(kPart, &two, {{0, 0}});
        ASSERT_EQ(w.To(w.env, kObjStatePreop), S_OK_);
        // The environment stops at SAFEOP on purpose: its OP state further down must come from the
        // group's own transition.
        ASSERT_EQ(w.To(w.env, kObjStateSafeop), S_OK_);
        EnvironmentIndex index(w);
        Sibling<PlanarGroupComponent> g(w.server, &CreatePlanarGroup, w.kInstance, kGroup, "PGrp");
        ASSERT_EQ(g.To(kObjStatePreop), S_OK_);
        ASSERT_EQ(g.To(kObjStateSafeop), S_OK_);
        EXPECT_EQ(g.object->EnvironmentId(), kEnvironment);
        if (gone) {
            // Removed after the group has learned the environment's id in SAFEOP, so it is the
            // lookup on the way to OP that fails. Only the served entry for this interface goes;
            // w.env stays usable for the state check.
            std::erase_if(w.server.objects, [](const FakeObjectServer::Served& s) {
                return s.oid == kEnvironment && s.iid == kIidPlanarEnvironment;
            });
            EXPECT_TRUE(Failed(g.To(kObjStateOp)));
            // A failed transition leaves the group where it was, and the environment is not moved
            // either.
            EXPECT_EQ(g.object->State(), kObjStateSafeop);
            EXPECT_TRUE(w.Logged("\"PGrp\" (OID: 0x05030410): Could not find environment (OID=0x05030500)."));
            EXPECT_EQ(w.env->State(), kObjStateSafeop);
            continue;
        }
        ASSERT_EQ(g.To(kObjStateOp), S_OK_);
        EXPECT_EQ(w.env->State(), kObjStateOp);
        const RtSharedPtr<PlanarGroupCore>& core = g.object->Core();
        // Frame 0's entry and one per coordinate system (the part's own and its two positions').
        EXPECT_EQ(core->EntryCount(), 4u);
        uint32_t systems = 0;
        w.env->GetEnvironmentModel()->ForEachCoordinateSystem([&](CoordinateSystem& cs) {
            ++systems;
            // Inside the lambda a failed ASSERT returns from this one call only. It guards the
            // dereferences below, while the system has already been counted.
            ASSERT_TRUE(cs.groupEntry) << cs.frameId;
            // Compares pointers, not contents: the coordinate system and the core must share one
            // entry, so a flag changed through the core is seen by the system too.
            EXPECT_EQ(cs.groupEntry.Get(), core->FindEntry(cs.frameId).Get()) << cs.frameId;
            EXPECT_EQ(cs.groupEntry->frameId, cs.frameId);
        });
        EXPECT_EQ(systems, 3u);
        EXPECT_EQ(w.env->GetEnvironmentData()->Manager().group.Get(), core.Get());
    }
}

}  // namespace planar_group_binding_test
}  // namespace
