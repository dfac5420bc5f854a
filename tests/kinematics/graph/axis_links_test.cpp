/*
 * Checks how links to axes are found by object id or by axis number, how they are read, and how
 * axis slots are paired with DOF descriptors. A recording server hands out a runtime context, a
 * task and two programmable axes; a test sets an answer on a fake and reads it back through the
 * link. Links come from the makers, from the cache or from a core that belongs to a graph.
 * Reference counts are the ownership check: a fake back at 1 is held by its fixture alone.
 */
#include "kinematics/graph/axis_links.h"

#include "kinematics/graph/graph_test_support.h"
#include "runtime/platform_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Records every object id it is asked for; hands the plain task out
// uncounted, as the host does.
class AskingServer final : public FakeObjectServer {
public:
    std::vector<std::pair<uint32_t, Guid>> lookups;
    HRESULT GetObjectByOid(uint32_t oid, const Guid& iid, void** out) override {
        lookups.push_back({oid, iid});
        const HRESULT hr = FakeObjectServer::GetObjectByOid(oid, iid, out);
        // The base lookup counts the task for its caller, and this Release takes that count back.
        // A link that released the task once more would pull task.refs below the 1 the tests
        // expect. Other objects keep their count, which the link has to return.
        if (hr >= 0 && *out != nullptr && oid == kNcAxisTaskOid) static_cast<IComponentBase*>(*out)->Release();
        return hr;
    }
};

class ProgrammedAxisState final : public AxisObject {
public:
    AxisStateSample sample = {true, 0, 0.0, 0.0, 0.0};
    int64_t askedAt = -1;
    AxisStateSample GetStateAtTime(int64_t timeNs, int32_t) override {
        askedAt = timeNs;
        return sample;
    }
    bool IsUnusable() override { return false; }
};

class ProgrammedAxis final : public FakeObject<IAxis> {
public:
    RtSharedPtr<ProgrammedAxisState> state = MakeShared<ProgrammedAxisState>();
    int32_t getResult = 0;
    int32_t GetAxis(RtSharedPtr<AxisObject>* axis) override {
        // A negative result leaves the out pointer untouched; zero or more delivers the shared
        // state object.
        if (getResult < 0) return getResult;
        *axis = state;
        return getResult;
    }
    int32_t GetAxisId(uint32_t* oid) override { return *oid = 0, 0; }
};

class NcAxis final : public FakeObject<INcAxisByNumber> {
public:
    uint8_t record[48] = {};
    HRESULT result = 0;
    // When false, the call still reports success but leaves the out pointer unwritten, which is a
    // different case from a negative result.
    bool giveRecord = true;
    ITaskContext* lastTask = nullptr;
    HRESULT GetAxisRecord(ITaskContext* task, const uint8_t** out, uint32_t) override {
        lastTask = task;
        if (result < 0) return result;
        if (giveRecord) *out = record;
        return result;
    }
    // Writes four doubles from byte 8 on, in the order position, velocity, acceleration, jerk, so
    // they fill bytes 8 to 39 of the 48. memcpy avoids treating the byte array as an array of
    // double.
    void SetJet(double p, double v, double a, double j) {
        const double values[4] = {p, v, a, j};
        std::memcpy(record + 8, values, sizeof(values));
    }
};

class AxisLinksTest : public ::testing::Test {
protected:
    // The context has to name the task before a link by object id is read, because such a link
    // reaches its task through the context. Object 0x0701 and axis number 3 are the only axes
    // served here; the tests use other ids as unknown ones.
    AxisLinksTest() {
        rt.task = &task;
        task.now = 123456789;
        server.Serve(kRtContextOid, kIidRtContext, &rt);
        server.Serve(kNcAxisTaskOid, kIidTaskContext, &task);
        server.Serve(0x0701u, kIidAxis, &axis);
        server.Serve(NcAxisObjectId(3), kIidNcAxisByNumber, &nc);
    }
    // The second value is the tag that a link by object id reports back. A link by number reports
    // the task's object id instead.
    ServerHolder holder() { return {&server, 0x77}; }
    static void ExpectJet(const CoordinateJet& j, double p, double v, double a, double k) {
        EXPECT_EQ(j.pos, p);
        EXPECT_EQ(j.vel, v);
        EXPECT_EQ(j.acc, a);
        EXPECT_EQ(j.jerk, k);
    }
    AskingServer server;
    FakeRtContext rt;
    FakeTask task;
    ProgrammedAxis axis;
    NcAxis nc;
};

TEST_F(AxisLinksTest, NumberedAxisIsFoundThroughTheTaskObject) {
    RtSharedPtr<AxisLinkHolder> link = MakeAxisLinkByNumber(3, holder());
    ASSERT_TRUE(link);
    // The task is asked for first, then the axis, whose object id is computed from the number: 3
    // gives 0x05010030.
    ASSERT_EQ(server.lookups.size(), 2u);
    EXPECT_EQ(server.lookups[0].first, 0x05000010u);
    EXPECT_TRUE(server.lookups[0].second == kIidTaskContext);
    EXPECT_EQ(server.lookups[1].first, 0x05010030u);
    EXPECT_TRUE(server.lookups[1].second == kIidNcAxisByNumber);
    EXPECT_EQ(link->oid(), 0x05010030u);
    EXPECT_EQ(link->tag(), kNcAxisTaskOid);

    nc.SetJet(1.5, -2.0, 3.25, 8.0);
    CoordinateJet jet = {};
    EXPECT_EQ(link->ReadJet(jet), 0);
    ExpectJet(jet, 1.5, -2.0, 3.25, 8.0);
    EXPECT_EQ(nc.lastTask, &task);
    // The high bit makes this HRESULT negative. ReadJet must hand it on unchanged and leave the
    // jet of the last good read in place.
    nc.result = static_cast<HRESULT>(0x98110002u);
    EXPECT_EQ(link->ReadJet(jet), static_cast<int32_t>(0x98110002u));
    ExpectJet(jet, 1.5, -2.0, 3.25, 8.0);
    nc.result = 0;
    // Success without a record must come back as kAxisLinkNoAxis instead of leading to a read
    // through a null record.
    nc.giveRecord = false;
    EXPECT_EQ(link->ReadJet(jet), kAxisLinkNoAxis);

    // One count is the fixture's, the other the link's. ReleaseLink returns the link's count
    // early, and the holder lives on as an empty link that still knows it was made by number.
    // Dropping the holder afterwards must not release the axis a second time.
    EXPECT_EQ(nc.refs, 2);
    link->ReleaseLink();
    EXPECT_EQ(nc.refs, 1);
    EXPECT_EQ(link->ReadJet(jet), kAxisLinkNoAxis);
    EXPECT_TRUE(link->byNumber());
    link.Reset();
    EXPECT_EQ(nc.refs, 1);
    EXPECT_EQ(task.refs, 1);  // the plain task was never counted
}

TEST_F(AxisLinksTest, MakersRefuseWithoutAskingWhereNothingCanBeFound) {
    // Zero names no object and no axis, so both makers return before the server is asked. These
    // two calls have to stay ahead of the others, since a refused lookup is recorded as well.
    EXPECT_FALSE(MakeAxisLinkByOid(0, holder()));
    EXPECT_FALSE(MakeAxisLinkByNumber(0, holder()));
    EXPECT_TRUE(server.lookups.empty());
    EXPECT_FALSE(MakeAxisLinkByOid(0x0701u, ServerHolder{nullptr, 0}));
    EXPECT_FALSE(MakeAxisLinkByOid(0x0702u, holder()));
    EXPECT_FALSE(MakeAxisLinkByNumber(4, holder()));
    // A maker that fails must give back whatever it took on the way.
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(axis.refs, 1);
}

TEST_F(AxisLinksTest, AxisByOidReadsItsStateAtTheTasksTime) {
    RtSharedPtr<AxisLinkHolder> link = MakeAxisLinkByOid(0x0701u, holder());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->tag(), 0x77u);
    // The link counts the server as well as the axis, since reading the axis later needs the
    // server again.
    EXPECT_EQ(server.refs, 2);
    axis.state->sample = {true, 0, 4.0, 5.0, 6.0};  // velocity, acceleration, position
    // Each field starts at 9, so the expected jerk of 0 shows that the field is written although
    // the sample carries no jerk.
    CoordinateJet jet = {9, 9, 9, 9};
    EXPECT_EQ(link->ReadJet(jet), 0);
    ExpectJet(jet, 6.0, 4.0, 5.0, 0.0);
    EXPECT_EQ(axis.state->askedAt, 123456789);

    struct Invalid {
        int32_t code, expect;
    };
    // The code of an invalid sample is passed on only if it is negative. 0 and 5 do not look like
    // errors, yet the sample is unusable, so both become kAxisLinkNoAxis instead of passing for
    // success.
    const Invalid cases[] = {{static_cast<int32_t>(0x98110001u), static_cast<int32_t>(0x98110001u)},
                             {0, kAxisLinkNoAxis},
                             {5, kAxisLinkNoAxis}};
    for (const Invalid& c : cases) {
        axis.state->sample = {false, c.code, 1.0, 2.0, 3.0};
        EXPECT_EQ(link->ReadJet(jet), c.expect);
        ExpectJet(jet, 6.0, 4.0, 5.0, 0.0);
    }
    // Here GetAxis itself fails, before any sample is taken, and its code is returned as it is.
    axis.getResult = static_cast<int32_t>(0x98110003u);
    EXPECT_EQ(link->ReadJet(jet), static_cast<int32_t>(0x98110003u));
    // Five reads lie behind this point; none may leave a reference on the context or the task.
    EXPECT_EQ(task.refs, 1);
    EXPECT_EQ(rt.refs, 1);

    link->ReleaseLink();
    EXPECT_EQ(link->ReadJet(jet), kAxisLinkNoAxis);
    EXPECT_EQ(server.refs, 1);
    EXPECT_EQ(axis.refs, 1);
}

TEST_F(AxisLinksTest, AxisByOidNeedsServerAndTask) {
    // The constructor gets a bare pointer, so a reference is taken for the holder by hand. The
    // makers cannot be used here because they refuse a null server.
    axis.AddRef();
    AxisLinkHolder serverless(&axis, 0x0701u, nullptr, 0);
    CoordinateJet jet = {};
    EXPECT_EQ(serverless.ReadJet(jet), kAxisLinkNoServer);
    RtSharedPtr<AxisLinkHolder> link = MakeAxisLinkByOid(0x0701u, holder());
    // Cleared only after the link was made: the task is looked up at read time, so a good link can
    // fail later, with the same code as one that has no server.
    rt.task = nullptr;
    EXPECT_EQ(link->ReadJet(jet), kAxisLinkNoServer);
}

TEST_F(AxisLinksTest, CacheKeepsEveryAnswerIncludingEmptyOnes) {
    CAxisLinkCache cache;
    EXPECT_FALSE(cache.GetAxisLinkByNumber(3));  // no server: nothing kept
    EXPECT_EQ(cache.Count(), 0u);
    cache.SetServer(holder());
    RtSharedPtr<AxisLinkHolder> first = cache.GetAxisLinkByNumber(3);
    EXPECT_TRUE(first);
    // The same object comes back, so users of one axis number share a link.
    EXPECT_EQ(cache.GetAxisLinkByNumber(3).Get(), first.Get());
    EXPECT_FALSE(cache.GetAxisLinkByNumber(5));
    NcAxis late;
    // Axis 5 appears only after its empty answer was kept. The cache then neither asks again nor
    // finds it, and the count of 2 covers the link for 3 and the empty answer for 5.
    server.Serve(NcAxisObjectId(5), kIidNcAxisByNumber, &late);
    const size_t asked = server.lookups.size();
    EXPECT_FALSE(cache.GetAxisLinkByNumber(5));
    EXPECT_EQ(server.lookups.size(), asked);
    EXPECT_EQ(cache.Count(), 2u);
}

TEST_F(AxisLinksTest, SlotsLinkOneToOneWithTheDescriptors) {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    auto core = MakeShared<trafo_test::XyzcCore>();
    // Descriptors get their global ids when the node joins the graph: unnumbered before, 1 for the
    // first DOF afterwards.
    EXPECT_EQ(core->GetDofSide()->GetDofDescriptor(0)->globalDofId, kDofNotNumbered);
    core->AttachToGraph(graph, 9);
    graph->AddKinematicNode(core, 9);
    RtVector<RtSharedPtr<DofDescriptor>> dofs;
    for (uint32_t i = 0; i < 4; ++i) dofs.PushBack(core->GetDofSide()->GetDofDescriptor(i));
    EXPECT_EQ(dofs[0]->globalDofId, 1u);

    RtVector<RtSharedPtr<AxisLinkSlot>> slots;
    MakeAxisLinkSlots(graph->registry(), 3, slots);
    RtVector<RtSharedPtr<DofSlotLink>> links;
    // Slots and descriptors pair by position, so unequal lengths give no link at all rather than a
    // partial pairing.
    ResolveAxisLinks(graph->registry(), slots, dofs, links);
    EXPECT_EQ(links.Count(), 0u);  // 3 slots, 4 descriptors
    slots.PushBack(graph->registry().AllocateSlot());
    // An empty slot gives an empty link at its own index and shifts nothing: index 3 still joins
    // slot 4 to DOF 4. The node then counts 3, because GetNodeDofCount counts linked slots, not
    // DOFs.
    slots[1].Reset();
    ResolveAxisLinks(graph->registry(), slots, dofs, links);
    ASSERT_EQ(links.Count(), 4u);
    EXPECT_FALSE(links[1]);
    ASSERT_TRUE(links[3]);
    EXPECT_EQ(links[3]->dofId, 4u);
    EXPECT_EQ(links[3]->slotId, 4u);
    EXPECT_EQ(links[3]->unitFactor, dofs[3]->chart.unitFactor);
    EXPECT_NE(links[3]->unitFactor, 1.0);  // the rotary DOF
    EXPECT_EQ(graph->GetNodeDofCount(9), 3u);
    graph->RemoveAllNodes();
}

// A graph holding one XYZC core as node 9.
class GraphWithCore : public ::testing::Test {
protected:
    GraphWithCore() {
        core->AttachToGraph(graph, 9);
        graph->AddKinematicNode(core, 9);
    }
    // Runs before the members are destroyed, so the node is removed while graph and core both
    // still exist.
    ~GraphWithCore() override { graph->RemoveAllNodes(); }
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    RtSharedPtr<trafo_test::XyzcCore> core = MakeShared<trafo_test::XyzcCore>();
};

// A started core binds its coupling record to the node's slots, and its
// ACS side reads and writes them through the graph.
TEST_F(GraphWithCore, CommitBindsTheCouplingToTheSlots) {
    RtVector<RtSharedPtr<AxisLinkSlot>> slots;
    MakeAxisLinkSlots(graph->registry(), 4, slots);
    RtVector<RtSharedPtr<DofDescriptor>> dofs;
    for (uint32_t i = 0; i < 4; ++i) dofs.PushBack(core->GetDofSide()->GetDofDescriptor(i));
    RtVector<RtSharedPtr<DofSlotLink>> links;
    ResolveAxisLinks(graph->registry(), slots, dofs, links);
    ASSERT_EQ(core->Start(), 0);
    {
        ActiveModelGuard<trafo_test::XyzcCore::Block> guard(core->parameters());
        ASSERT_GE(guard.result(), 0);
        const AcsDofCoupling& c = guard->coupling;
        EXPECT_EQ(c.linkedSlotCount, 4u);
        EXPECT_EQ(c.actuatorCount, 4u);
        EXPECT_EQ(c.dofIds[3], 4u);
        // Row 3, column 3 of a matrix with four columns, element 15: the rotary DOF's unit factor
        // sits on the diagonal.
        EXPECT_EQ(c.coefficientMatrix[3 * 4 + 3], dofs[3]->chart.unitFactor);
    }
    EXPECT_EQ(core->GetAcsSide()->GetCount(), 4u);
    // Written after Start, so the ACS side must read the live slot and not a copy made when the
    // core started.
    slots[2]->jet = {42.0, 0, 0, 0};
    EXPECT_EQ(core->GetAcsSide()->GetPosition(2), 42.0);
}

// The core's own slot collection goes through the graph's registry.
TEST_F(GraphWithCore, CollectedLinksAreTheRegistrysSlots) {
    RtVector<RtSharedPtr<IKinAxisLinkSlot>> slots;
    // No slots were made beforehand; collecting them also links them, hence the count of 4 below.
    core->CollectLinks(slots, true);
    ASSERT_EQ(slots.Count(), 4u);
    EXPECT_EQ(slots[0]->GetSlotId(), 1u);
    EXPECT_EQ(graph->GetNodeDofCount(9), 4u);
    EXPECT_EQ(graph->registry().FindDofLink(4, 4)->unitFactor,
              core->GetDofSide()->GetDofDescriptor(3)->chart.unitFactor);
    // Lists of other lengths, or slots that are not the registry's, link nothing.
    RtVector<RtSharedPtr<DofDescriptor>> none;
    EXPECT_EQ(graph->ResolveAxisLinks(slots, none), kGraphRefused);
    class ForeignSlot final : public IKinAxisLinkSlot {
    public:
        // Slot 1 also exists in the registry, so a matching id is not enough. Both lists below
        // hold one element, which leaves the slot itself as the reason for the refusal.
        uint32_t GetSlotId() const override { return 1; }
    };
    RtVector<RtSharedPtr<IKinAxisLinkSlot>> foreign;
    foreign.PushBack(MakeShared<ForeignSlot>());
    RtVector<RtSharedPtr<DofDescriptor>> one;
    one.PushBack(core->GetDofSide()->GetDofDescriptor(0));
    EXPECT_EQ(graph->ResolveAxisLinks(foreign, one), kGraphRefused);

    const Vec3 g = graph->GetGravityVector();
    EXPECT_EQ(g.z, -9806.65);
    // The cast brings both sides to the same base type, so the comparison is about one object and
    // not about two base addresses.
    EXPECT_EQ(graph->GetConfigurationEntity().Get(), static_cast<const CGeometry3D*>(&graph->Bodies()));
}

// A core links its DOFs through the graph, which lends the configuration's server.
TEST_F(AxisLinksTest, CoreLinksThroughTheGraph) {
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();
    auto core = MakeShared<trafo_test::XyzcCore>();
    core->AttachToGraph(graph, 9);
    graph->AddKinematicNode(core, 9);
    EXPECT_EQ(core->LinkDofToAxisNumber(0, 3, 0), kTrafoNotAttached);  // no server yet
    graph->SetServer(holder());
    // The same call now succeeds, so the failed attempt without a server was not remembered.
    EXPECT_EQ(core->LinkDofToAxisNumber(0, 3, 0), 0);
    EXPECT_EQ(core->LinkDofToAxisOid(1, 0x0701u, 0x77), 0);
    EXPECT_EQ(core->LinkDofToAxisOid(2, 0x0702u, 0x77), kTrafoNotAttached);
    nc.SetJet(7.0, 0, 0, 0);
    CoordinateJet jet = {};
    EXPECT_EQ(core->GetDofLink(0)->ReadJet(jet), 0);
    EXPECT_EQ(jet.pos, 7.0);
    graph->RemoveAllNodes();
    // The core keeps its links, so it has to go before the counts are checked. The graph is still
    // alive here and must hold neither the axis nor the server.
    core.Reset();
    EXPECT_EQ(nc.refs, 1);
    EXPECT_EQ(server.refs, 1);
}

}  // namespace
