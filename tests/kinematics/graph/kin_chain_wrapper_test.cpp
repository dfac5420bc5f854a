// The chain wrapper's mappings and result codes over a chain of prismatic
// nodes whose DOFs drive axis-link slots one to one.
#include "kinematics/graph/kin_chain_wrapper.h"

#include "charts/base/chart_codes.h"
#include "kinematics/chain/chain_test_support.h"
#include "kinematics/graph/axis_links.h"
#include "kinematics/graph/graph_test_support.h"
#include "runtime/interfaces/result_codes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using chain_test::ChainFixture;
using chain_test::OffsetModel;

// Holds a chain over a linked series, its wrapper and two of the wrapper's faces. The faces are
// counted references from QueryInterface, so TearDown releases each one that was obtained. A test
// that builds its chain by hand fills the same members and may leave coord null.
class ChainWrapperTest : public ChainFixture {
protected:
    // Prismatic x, y, z, x, y, z, ... in series, each DOF on a slot of its own.
    void BuildLinkedSeries(uint32_t count) {
        // Node i hangs below node i - 1, and node 1 below the world (id 0). The remainder picks
        // the direction: with count 10, nodes 1, 4, 7 and 10 move along x, nodes 2, 5 and 8 along
        // y, nodes 3, 6 and 9 along z.
        for (uint32_t i = 1; i <= count; ++i) {
            RtSharedPtr<CTrafoCoreBase> core;
            switch (i % 3) {
                case 1: core = AddStub<1>(i, i - 1, OffsetModel(kIdentityFrame)); break;
                case 2: core = AddStub<2>(i, i - 1, OffsetModel(kIdentityFrame)); break;
                default: core = AddStub<3>(i, i - 1, OffsetModel(kIdentityFrame)); break;
            }
            // One slot is made per node, in node order, so input i of a request belongs to node i
            // + 1. The tests index their position arrays on that basis.
            RtVector<RtSharedPtr<AxisLinkSlot>> slots;
            MakeAxisLinkSlots(graph->registry(), 1, slots);
            RtVector<RtSharedPtr<DofDescriptor>> dofs;
            dofs.PushBack(core->GetDofSide()->GetDofDescriptor(0));
            RtVector<RtSharedPtr<DofSlotLink>> links;
            ResolveAxisLinks(graph->registry(), slots, dofs, links);
            // The local vectors end with each pass of the loop; these members keep a reference to
            // the slot and the link until TearDown.
            keptSlots.push_back(slots[0]);
            keptLinks.push_back(links[0]);
        }
        chain = CreateKinematicChain(graph, count, 0);
        // A failing ASSERT returns from this helper alone, before the later pointers are set. They
        // start as null, which is why TearDown checks each before releasing it.
        ASSERT_TRUE(chain);
        ASSERT_EQ(chain->SetChainChartType(kMcsChartXYZ), 0);
        wrapper = ChainFactory().CreateChainWrapper(chain, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(wrapper, nullptr);
        ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperNodeA, reinterpret_cast<void**>(&nodeA)), S_OK_);
        ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperCoordTransform, reinterpret_cast<void**>(&coord)), S_OK_);
    }
    // Faces go before the wrapper they came from, links before the slots they join, and the base
    // fixture's teardown runs last, once this class has dropped its own references.
    void TearDown() override {
        if (nodeA != nullptr) nodeA->Release();
        if (coord != nullptr) coord->Release();
        if (wrapper != nullptr) wrapper->Release();
        keptLinks.clear();
        keptSlots.clear();
        chain = RtSharedPtr<CKinChain>();
        ChainFixture::TearDown();
    }

    // Fills a plain request: kind 1, with the velocity arrays, check word and extra left zero by
    // the value initialisation. Only pointers are stored, so the caller's arrays must outlive the
    // evaluation.
    ChainEvalRequest Request(uint32_t in, uint32_t out, const double* pos, double* outPos) {
        ChainEvalRequest r{};
        r.kind = 1;
        r.inCount = in;
        r.outCount = out;
        r.inPositions = pos;
        r.outPositions = outPos;
        return r;
    }

    std::vector<RtSharedPtr<AxisLinkSlot>> keptSlots;
    std::vector<RtSharedPtr<DofSlotLink>> keptLinks;
    RtSharedPtr<CKinChain> chain;
    IKinChainMember* wrapper = nullptr;
    IChainWrapperNodeA* nodeA = nullptr;
    IChainWrapperCoordTransform* coord = nullptr;
};

TEST_F(ChainWrapperTest, ForwardAndInverseThroughTheChart) {
    BuildLinkedSeries(3);
    uint32_t charts = 0, dofs = 0;
    ASSERT_EQ(nodeA->GetCounts(&charts, &dofs), 0);
    EXPECT_EQ(charts, 3u);
    EXPECT_EQ(dofs, 3u);
    // With identity offsets and one slot per DOF, each chart coordinate equals its own axis, so
    // 10, -20, 30 and the rates 1, 2, 3 must come out unchanged.
    const double pos[3] = {10, -20, 30}, vel[3] = {1, 2, 3};
    double out[3] = {}, outVel[3] = {};
    ChainEvalRequest r = Request(3, 3, pos, out);
    r.inVelocities = vel;
    r.outVelocities = outVel;
    ASSERT_EQ(nodeA->EvaluateForward(&r), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i], pos[i], 1e-12);
        EXPECT_NEAR(outVel[i], vel[i], 1e-12);
    }
    // Back again, without velocity arrays: zero rates in, none written.
    double axes[3] = {7, 7, 7};
    // The sevens in axes match none of the expected values, so an inverse that wrote nothing would
    // fail the comparison.
    ChainEvalRequest back = Request(3, 3, out, axes);
    ASSERT_EQ(nodeA->EvaluateInverse(&back), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axes[i], pos[i], 1e-6);
}

// x, y and a turn about z (chart XYC): the turn's axis and the chart's c
// coordinate both in degrees through the wrapper, while the chart converts
// in radians inside.
TEST_F(ChainWrapperTest, RotaryCoordinateRoundTripsInDegrees) {
    // The turn is the last node, so it leaves the x and y of the chain's end alone. Each chart
    // coordinate then equals its own axis value in degrees, and inputs and outputs can be compared
    // directly.
    AddStub<1>(1, 0, OffsetModel(kIdentityFrame));
    AddStub<2>(2, 1, OffsetModel(kIdentityFrame));
    AddStub<6>(3, 2, OffsetModel(kIdentityFrame));
    for (uint32_t id = 1; id <= 3; ++id) {
        RtVector<RtSharedPtr<AxisLinkSlot>> slots;
        MakeAxisLinkSlots(graph->registry(), 1, slots);
        RtVector<RtSharedPtr<DofDescriptor>> dofs;
        dofs.PushBack(graph->GetKinematicNode(id)->GetDofSide()->GetDofDescriptor(0));
        RtVector<RtSharedPtr<DofSlotLink>> links;
        ResolveAxisLinks(graph->registry(), slots, dofs, links);
        keptSlots.push_back(slots[0]);
        keptLinks.push_back(links[0]);
    }
    chain = CreateKinematicChain(graph, 3, 0);
    ASSERT_TRUE(chain);
    ASSERT_EQ(chain->SetChainChartType(kMcsChartXYC), 0);
    wrapper = ChainFactory().CreateChainWrapper(chain, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperNodeA, reinterpret_cast<void**>(&nodeA)), S_OK_);
    // The turn's axis in degrees: the DOF in radians.
    const double pos[3] = {10, -20, 30}, vel[3] = {1, 2, 45};
    // The coupling is checked by itself first: 30 degrees on the third slot must reach the DOF as
    // 30 * pi / 180, about 0.5236 radians. If this holds and the comparison below fails, the cause
    // lies past this step.
    CoordinateJet acs[3] = {{10, 1, 0, 0}, {-20, 2, 0, 0}, {30, 45, 0, 0}}, dof[3] = {};
    ASSERT_EQ(chain->GetCoupling()->AcsToDof(KinematicDefaultRequest(), nullptr, acs, nullptr, dof, nullptr), 0);
    ASSERT_NEAR(dof[2].pos, 30.0 * M_PI / 180.0, 1e-12);
    double out[3] = {}, outVel[3] = {};
    ChainEvalRequest r = Request(3, 3, pos, out);
    r.inVelocities = vel;
    r.outVelocities = outVel;
    ASSERT_EQ(nodeA->EvaluateForward(&r), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[i], pos[i], 1e-9) << i;
        EXPECT_NEAR(outVel[i], vel[i], 1e-9) << i;
    }
    const double mcs[3] = {-5, 12, -60};
    double axes[3] = {};
    ChainEvalRequest back = Request(3, 3, mcs, axes);
    ASSERT_EQ(nodeA->EvaluateInverse(&back), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axes[i], mcs[i], 1e-6) << i;
}

TEST_F(ChainWrapperTest, RequestsAreValidatedBeforeAnyEvaluation) {
    BuildLinkedSeries(3);
    const double pos[3] = {1, 2, 3};
    double out[3] = {};
    EXPECT_EQ(nodeA->ValidateRequest(nullptr, true), E_POINTER_);
    struct Case {
        uint32_t kind, in, out, check;
        bool samePointers;
    };
    // Each row breaks one rule: a check word that is not accepted, a zero check word with kind 2,
    // an output count of 2 where the chart has three coordinates, a kind of 3, and one array used
    // for both input and output.
    const Case bad[] = {
        {2, 3, 3, 4710, false}, {1, 2, 3, 0, false}, {1, 3, 2, 0, false}, {3, 3, 3, 0, false}, {1, 3, 3, 0, true},
    };
    for (const Case& c : bad) {
        ChainEvalRequest r = Request(c.in, c.out, pos, c.samePointers ? const_cast<double*>(pos) : out);
        r.kind = c.kind;
        r.check = c.check;
        r.extra = &chain->GetEvaluationRecord().config;
        EXPECT_EQ(nodeA->EvaluateForward(&r), kWrapperBadRequest) << c.kind << " " << c.in << " " << c.out;
        // In the rows that pass out as the output, an evaluation would have written 1.0 here, so
        // the zero shows that the refusal came before any writing.
        EXPECT_EQ(out[0], 0.0);
    }
    // Apart from the check word this equals the first bad row, so that word alone decides between
    // refusal and success for kind 2.
    ChainEvalRequest good = Request(3, 3, pos, out);
    good.kind = 2;
    good.check = kChainRequestCheck;
    good.extra = &chain->GetEvaluationRecord().config;
    EXPECT_EQ(nodeA->EvaluateForward(&good), 0);
    EXPECT_NEAR(out[2], 3.0, 1e-12);
    EXPECT_EQ(nodeA->GetCounts(nullptr, nullptr), kWrapperNullOutput);
}

TEST_F(ChainWrapperTest, FrameSourceCountsAndUnsupportedOperations) {
    BuildLinkedSeries(3);
    IKinFrameSource* source = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(kIidKinFrameSource, reinterpret_cast<void**>(&source)), S_OK_);
    EXPECT_EQ(source->QueryDofCount(), 3);
    Frame3x4 pose;
    const CoordinateJet q[3] = {{4, 9, 9, 9}, {5, 9, 9, 9}, {6, 9, 9, 9}};
    const CoordinateJet* qp[3] = {&q[0], &q[1], &q[2]};
    // The count has to match exactly: 2 is too few for three DOFs, and the 4 tried further down is
    // too many.
    EXPECT_EQ(source->ForwardToFrame(nullptr, nullptr, qp, 2, &pose), kWrapperCountMismatch);
    ASSERT_EQ(source->ForwardToFrame(nullptr, nullptr, qp, 3, &pose), 0);
    EXPECT_NEAR(pose.t.y, 5.0, 1e-12);
    double back[3] = {};
    ASSERT_EQ(source->BackwardFromFrame(nullptr, nullptr, &pose, back, 3), 0);
    EXPECT_NEAR(back[2], 6.0, 1e-6);
    EXPECT_EQ(source->BackwardFromFrame(nullptr, nullptr, &pose, back, 4), kWrapperCountMismatch);
    // By jets: the rates come through; the caller's jets stay as they were.
    FrameState state = {kIdentityFrame, {}, {}, {}};
    EXPECT_EQ(source->ForwardByValues(nullptr, nullptr, q, 4, &state), kWrapperCountMismatch);
    ASSERT_EQ(source->ForwardByValues(nullptr, nullptr, q, 3, &state), 0);
    EXPECT_NEAR(state.pose.t.z, 6.0, 1e-12);
    EXPECT_NEAR(state.vel.v.x, 9.0, 1e-12);
    EXPECT_EQ(q[0].vel, 9.0);
    CoordinateJet jets[3] = {};
    ASSERT_EQ(source->BackwardByValues(nullptr, nullptr, &state, jets, 3), 0);
    EXPECT_NEAR(jets[1].pos, 5.0, 1e-6);
    EXPECT_EQ(source->Unsupported4(), kWrapperNotSupported);
    EXPECT_EQ(source->Unsupported7(), kWrapperNotSupported);
    source->Release();

    IKinTransform* transform = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&transform)), S_OK_);
    // The downcast relies on the wrapper answering kIidKinTransform with a face that is an
    // IChainWrapperTransform.
    EXPECT_TRUE(static_cast<IChainWrapperTransform*>(transform)->GetClassId() ==
                GuidFrom("05010094-0000-0000-F000-000000000064"));
    uint32_t acs = 0, word = 7;
    EXPECT_EQ(transform->QueryAcsCount(&acs), 0);
    EXPECT_EQ(acs, 3u);
    EXPECT_EQ(transform->QueryDofWord(&word), 0);
    EXPECT_EQ(word, 0u);
    // DOF values to the machine frame and back, with and without a reference.
    FrameState out = {kIdentityFrame, {}, {}, {}};
    ASSERT_EQ(transform->TransformDofToMcs(nullptr, nullptr, q, &out), 0);
    EXPECT_NEAR(out.pose.t.x, 4.0, 1e-12);
    CoordinateJet solved[3] = {};
    ASSERT_EQ(transform->TransformMcsToDof(nullptr, &chain->GetEvaluationRecord().config, &out, solved), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(solved[i].pos, q[i].pos, 1e-6) << i;
    // The actuators without a reference commit: the held state is the answer.
    ASSERT_EQ(transform->TransformAcsToMcs(nullptr, nullptr, q, &out), 0);
    FrameState held;
    // The frame store is read as well as the output: a z of 6 in both shows that the call updated
    // the chain's held state and not just the caller's copy.
    ASSERT_EQ(chain->GetFrameStore()->GetHeldFrameState(held), 0);
    EXPECT_NEAR(held.pose.t.z, 6.0, 1e-12);
    EXPECT_NEAR(out.pose.t.z, 6.0, 1e-12);
    EXPECT_EQ(transform->TransformAcsToMcs(nullptr, nullptr, q, nullptr), E_POINTER_);
    transform->Release();
    void* none = nullptr;
    EXPECT_EQ(wrapper->QueryInterface(GuidFrom("12345678-0000-0000-0000-000000000000"), &none),
              kWrapperNoInterface);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ChainWrapperTest, ChartAndRequestModes) {
    BuildLinkedSeries(3);
    // Starting at 9 and asking for a member before a stranger makes each call change the value: 9
    // to 1, then 1 to 0.
    uint8_t contains = 9;
    ASSERT_EQ(coord->ContainsNode(2, &contains), 0);
    EXPECT_EQ(contains, 1);
    ASSERT_EQ(coord->ContainsNode(42, &contains), 0);
    EXPECT_EQ(contains, 0);
    uint32_t id = 0;
    ASSERT_EQ(coord->GetChainId(&id), 0);
    EXPECT_EQ(id, chain->chainId());

    EXPECT_EQ(chain->GetDefaultRequest().mode, 2u);
    // Mode 1 is answered with success but leaves the request at 2, while mode 0 is taken over. The
    // request gets to mode 1 through ConfigureChart instead, which succeeds here because the XYZ
    // chart exists.
    EXPECT_EQ(coord->SetRequestMode(1), 0);
    EXPECT_EQ(chain->GetDefaultRequest().mode, 2u);
    EXPECT_EQ(coord->SetRequestMode(0), 0);
    EXPECT_EQ(chain->GetDefaultRequest().mode, 0u);
    EXPECT_EQ(coord->ConfigureChart(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chain->GetDefaultRequest().mode, 1u);

    // Types 1 and 2 want no chart; a type that names none cannot be built.
    struct ChartCase {
        uint32_t type;
        int32_t result;
    };
    // The fixture's XYZ chart is still in place before the first row, so the count of 0 there
    // shows that an accepted type can also remove the chart. The result codes differ between rows,
    // yet each leaves the chain without a chart and ConfigureChart refused.
    const ChartCase charts[] = {{kMcsChartUnset, 0}, {kMcsChartInvalid, 0}, {3, kWrapperNoChart}};
    for (const ChartCase& c : charts) {
        EXPECT_EQ(coord->SetChartType(c.type), c.result) << c.type;
        EXPECT_EQ(coord->ConfigureChart(nullptr, nullptr, nullptr), kWrapperNoChart) << c.type;
        EXPECT_EQ(chain->GetChainChartCount(), 0u) << c.type;
    }
}

// The grid over the actuators lands on the same chart coordinates (one
// prismatic joint per slot), with the unit determinant of the XYZ rates.
TEST_F(ChainWrapperTest, WorkspaceSamplesInTheChainsChart) {
    BuildLinkedSeries(3);
    // Each axis is given as first value, last value and step, which makes 3 * 2 * 1 = 6 samples.
    // The second axis runs faster than the first: sample 0 is (0, -1, 5), sample 1 is (0, 1, 5)
    // and sample 5 is (2, 1, 5).
    const GridAxisRange grid[3] = {{0, 2, 1}, {-1, 1, 2}, {5, 5, 1}};
    RtVector<GridSample> samples;
    chain->SampleJointSpace(samples, grid, 3);
    ASSERT_EQ(samples.Count(), 6u);
    for (uint64_t k = 0; k < samples.Count(); ++k) {
        const GridSample& s = samples[k];
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(s.chartValues[i], s.values[i], 1e-12) << k << " " << i;
        EXPECT_NEAR(s.determinant, 1.0, 1e-12) << k;
    }
    EXPECT_NEAR(samples[5].values[0], 2.0, 1e-12);
    EXPECT_NEAR(samples[1].values[1], 1.0, 1e-12);
}

// Ten actuators: more than the eight output jets a wrapper once held.
TEST_F(ChainWrapperTest, TenActuatorsMapThroughSixteenLocalJets) {
    BuildLinkedSeries(10);
    EXPECT_EQ(chain->AcsCount(), 10u);
    double pos[10], out[3] = {};
    double sums[3] = {0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        pos[i] = 1.5 * i - 4.0;
        // Joints along the same direction add up, and i % 3 gives that direction because input i
        // drives node i + 1. Here x is -4 + 0.5 + 5 + 9.5 = 11, y is 6 and z is 10.5.
        sums[i % 3] += pos[i];
    }
    ChainEvalRequest r = Request(10, 3, pos, out);
    ASSERT_EQ(nodeA->EvaluateForward(&r), 0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], sums[k], 1e-12);
    // Seventeen inputs exceed the sixteen jets and also differ from the ten actuators. Since pos
    // holds only ten values, this request is just validated, not evaluated.
    ChainEvalRequest tooMany = Request(17, 3, pos, out);
    EXPECT_EQ(nodeA->ValidateRequest(&tooMany, true), kWrapperBadRequest);
}

}  // namespace

namespace {

// A DOF container of two DOFs: the chain maps through its coupling alone.
class ContainerCore final : public CTrafoCore<graph_test::NDofClass<2>> {
public:
    // The class id is the only difference from a plain two-DOF test node. The returned address is
    // that of a static member, so it does not depend on the node's lifetime.
    const Guid* GetClassId() const override { return &kId; }
    static constexpr Guid kId = GuidFrom("0501014C-0000-0000-F000-000000000064");
};

TEST_F(ChainWrapperTest, SingleDofContainerMapsThroughTheCoupling) {
    RtSharedPtr<ContainerCore> core = MakeShared<ContainerCore>();
    core->AttachToGraph(graph, 1);
    graph->AddKinematicNode(core, 1);
    ASSERT_EQ(core->Start(), 0);
    RtVector<RtSharedPtr<AxisLinkSlot>> slots;
    MakeAxisLinkSlots(graph->registry(), 2, slots);
    RtVector<RtSharedPtr<DofDescriptor>> dofs;
    for (uint32_t i = 0; i < 2; ++i) dofs.PushBack(core->GetDofSide()->GetDofDescriptor(i));
    RtVector<RtSharedPtr<DofSlotLink>> links;
    ResolveAxisLinks(graph->registry(), slots, dofs, links);
    chain = CreateKinematicChain(graph, 1, 0);
    ASSERT_TRUE(chain);
    EXPECT_TRUE(chain->MapsDirectly());
    EXPECT_EQ(chain->GetChartCoordinateCount(), 2u);
    wrapper = ChainFactory().CreateChainWrapper(chain, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(wrapper, nullptr);
    ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperNodeA, reinterpret_cast<void**>(&nodeA)), S_OK_);
    const double pos[2] = {3.5, -1.25}, vel[2] = {0.5, 2.0};
    double out[2] = {}, outVel[2] = {};
    ChainEvalRequest r = Request(2, 2, pos, out);
    r.inVelocities = vel;
    r.outVelocities = outVel;
    ASSERT_EQ(nodeA->EvaluateForward(&r), 0);
    for (int i = 0; i < 2; ++i) {
        // The node's Forward gives the identity frame whatever its DOFs are, so 3.5 and -1.25 can
        // reach the output only by way of the coupling. That also allows the tight comparison.
        EXPECT_DOUBLE_EQ(out[i], pos[i]);
        EXPECT_DOUBLE_EQ(outVel[i], vel[i]);
    }
    double back[2] = {};
    ChainEvalRequest inverse = Request(2, 2, out, back);
    ASSERT_EQ(nodeA->EvaluateInverse(&inverse), 0);
    EXPECT_DOUBLE_EQ(back[1], pos[1]);
}

}  // namespace

namespace {

// The faces the transformation objects call: counts, setters, point transforms.
TEST_F(ChainWrapperTest, ObjectFacesCountSetAndTransformPoints) {
    BuildLinkedSeries(3);
    // This face is a reference of its own and is released in the test, because TearDown knows only
    // nodeA, coord and wrapper.
    IChainWrapperNodeC* counts = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperNodeC, reinterpret_cast<void**>(&counts)), S_OK_);
    uint32_t acs = 0, mcs = 0;
    EXPECT_EQ(counts->GetAcsCount(&acs), 0);
    EXPECT_EQ(counts->GetMcsCount(&mcs), 0);
    EXPECT_EQ(acs, 3u);
    EXPECT_EQ(mcs, 3u);
    EXPECT_EQ(counts->GetAcsCount(nullptr), E_POINTER_);
    counts->Release();
    const double in[3] = {4, 5, 6};
    double out[3] = {}, back[3] = {};
    ASSERT_EQ(coord->Forward(chain->GetDefaultRequest(), nullptr, in, 3, out, 3), 0);
    EXPECT_NEAR(out[1], 5.0, 1e-12);
    ASSERT_EQ(coord->Backward(chain->GetDefaultRequest(), nullptr, out, 3, back, 3), 0);
    EXPECT_NEAR(back[2], 6.0, 1e-6);
    IChainWrapperNodeD* setters = nullptr;
    ASSERT_EQ(wrapper->QueryInterface(kIidChainWrapperNodeD, reinterpret_cast<void**>(&setters)), S_OK_);
    // These setters act on the same default request as the coord face: mode 0 is stored, and the
    // vector call with three nulls moves the mode to 1.
    EXPECT_EQ(setters->SetNodeMode(0), 0);
    EXPECT_EQ(chain->GetDefaultRequest().mode, 0u);
    EXPECT_EQ(setters->SetNodeVector(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(chain->GetDefaultRequest().mode, 1u);
    setters->Release();
}

}  // namespace
