// Kinematic test nodes of any DOF count (linear DOFs, identity mechanism), a
// recording chain, a coupling model that records its configuration, and a
// graph fixture that builds nodes by id.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "kinematics/base/trafo_test_support.h"
#include "kinematics/graph/kin_node_graph.h"
#include "ortelia/ortelia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace graph_test {

template <uint32_t N>
struct NDofClass {
    using Model = trafo_test::XyzcModel;
    static constexpr uint32_t kDofCount = N;
    static constexpr int32_t kMissingInput = trafo_test::kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[16] = {0x11, 0x21, 0x31, 0x11, 0x21, 0x31, 0x11, 0x21,
                                           0x31, 0x11, 0x21, 0x31, 0x11, 0x21, 0x31, 0x11};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& context) {
        context.mechanismFrameState = FrameState{kIdentityFrame, {}, {}, {}};
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext&) { return 0; }
};

template <uint32_t N>
using NDofCore = CTrafoCore<NDofClass<N>>;

// Accepts a parent whose tag is in its own mask.
class TagCompatibility final : public IKinNodeCompatibility {
public:
    explicit TagCompatibility(uint32_t tag, uint32_t accepts) : tag_(tag), accepts_(accepts) {}
    bool Accepts(const IKinNodeCompatibility& parent) const override {
        return (static_cast<const TagCompatibility&>(parent).tag_ & accepts_) != 0;
    }

private:
    uint32_t tag_;
    uint32_t accepts_;
};

class TaggedCore final : public NDofCore<1> {
public:
    TaggedCore(uint32_t tag, uint32_t accepts) : compat_(tag, accepts) {}
    const IKinNodeCompatibility* GetCompatibility() const override { return &compat_; }

private:
    TagCompatibility compat_;
};

// A node standing for other nodes' slots (a sub-chain node).
class ViewCore final : public NDofCore<0>, public IKinAcsView {
public:
    std::vector<uint32_t> nodes;
    uint32_t coordinates = 0;
    const IKinAcsView* GetAcsView() const override { return this; }
    uint32_t GetAcsCoordinateCount() const override { return coordinates; }
    uint32_t GetAcsNodeCount() const override { return static_cast<uint32_t>(nodes.size()); }
    uint32_t GetAcsNodeId(uint32_t i) const override { return nodes[i]; }
};

// Records what the graph asks of it; its path is the graph's path between
// its two nodes, built on BuildChainPath.
class RecordingChain final : public IKinGraphChain {
public:
    RecordingChain(CKinNodeGraph& graph, uint32_t from, uint32_t to) : graph_(graph), from_(from), to_(to) {}
    const NodePath* GetNodePath() const override { return path_.Get(); }
    uint32_t GetFromNode() const override { return from_; }
    uint32_t GetToNode() const override { return to_; }
    int32_t BuildChainPath(uint32_t from, uint32_t to) override {
        ++builds;
        path_ = graph_.FindNodePath(from, to);
        return 0;
    }
    int32_t RefreshChainCoupling() override { return ++refreshes, 0; }
    void AdoptKinematicConfigRecord() override { ++adopts; }
    void RecomputeHeldFrameState() override { ++recomputes; }
    void FinalizeChainPath() override { ++finalizes; }
    void LayoutChainContext() override { ++layouts; }
    void BuildChainChart() override { ++charts; }
    void UnfixElementsForNode(uint32_t id) override { unfixed.push_back(id); }
    void DetachChain() override { ++detaches; }

    int builds = 0, refreshes = 0, adopts = 0, recomputes = 0, finalizes = 0, layouts = 0, charts = 0, detaches = 0;
    std::vector<uint32_t> unfixed;

private:
    CKinNodeGraph& graph_;
    uint32_t from_, to_;
    RtSharedPtr<NodePath> path_;
};

// A coupling model with the mapping of the record: output = sum of inputs.
class RecordingModel final : public IAcsDofRegistryModel, public IAcsDofCouplingModel {
public:
    RecordingModel(uint32_t type, uint32_t id, uint32_t output, uint32_t a, uint32_t b)
        : type_(type), id_(id), output_(output) {
        inputs_[0] = a;
        inputs_[1] = b;
    }
    uint32_t GetCouplingId() const override { return id_; }
    uint32_t GetOutputSlotId() const override { return output_; }
    uint32_t GetInputSlotCount() const override { return type_ >= kAcsToDofRatio ? 2 : 1; }
    uint32_t GetInputSlotId(uint32_t i) const override { return inputs_[i]; }
    int32_t Configure(const AcsToDofDescription& d) override {
        ++configures;
        last = d;
        return configureResult;
    }
    IAcsDofCouplingModel* GetMapping() override { return this; }
    uint32_t OutputSlotId() const override { return output_; }
    int32_t JetFromActuators(const CoordinateJet*, const uint32_t*, uint32_t, CoordinateJet& out) override {
        out = {0, 0, 0, 0};
        return 0;
    }
    int32_t ActuatorsFromJet(const CoordinateJet&, const uint32_t*, uint32_t, CoordinateJet*) override { return 0; }
    void UpdateAfterForward(const uint32_t*, uint32_t, const CoordinateJet*) override {}
    void UpdateAfterInverse(const uint32_t*, uint32_t, const CoordinateJet*) override {}

    int configures = 0;
    int32_t configureResult = 0;
    AcsToDofDescription last = {};

private:
    uint32_t type_, id_, output_;
    uint32_t inputs_[2];
};

// Spiral, drum, hydraulic and crank take slot A; ratio and project A and B.
inline RtSharedPtr<IAcsDofRegistryModel> MakeRecordingModel(uint32_t type, uint32_t id, uint32_t output, uint32_t a,
                                                            uint32_t b) {
    if (type < kAcsToDofSpiral || (type > kAcsToDofCrank && type != kAcsToDofRatio && type != kAcsToDofProject))
        return {};
    if (type >= kAcsToDofRatio && a == b) return {};
    return MakeShared<RecordingModel>(type, id, output, a, b);
}

inline RecordingModel* AsRecording(const RtSharedPtr<IAcsDofRegistryModel>& m) {
    return static_cast<RecordingModel*>(m.Get());
}

inline int64_t LiveBlocks() { return OrteliaGetMemStats().liveBlocks; }
inline int64_t Allocations() { return OrteliaGetMemStats().allocations; }

class GraphFixture : public ::testing::Test {
protected:
    RtSharedPtr<CKinNodeGraph> graph = CreateKinNodeGraph();

    template <uint32_t N = 1>
    RtSharedPtr<CTrafoCoreBase> AddNode(uint32_t id) {
        RtSharedPtr<CTrafoCoreBase> core = MakeShared<NDofCore<N>>();
        core->AttachToGraph(graph, id);
        graph->AddKinematicNode(core, id);
        return core;
    }
    // Breaks the core -> graph handles the test made.
    void TearDown() override { graph->RemoveAllNodes(); }
};

}  // namespace graph_test
