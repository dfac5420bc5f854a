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

}  // namespace graph_test

// The DOF counts both the graph and the object tests build, compiled once in
// base/trafo_test_cores.cpp.
extern template class CTrafoCoreDynamics<graph_test::NDofClass<1>>;
extern template class CTrafoCore<graph_test::NDofClass<1>>;
extern template class CTrafoCoreDynamics<graph_test::NDofClass<2>>;
extern template class CTrafoCore<graph_test::NDofClass<2>>;
extern template class CTrafoCoreDynamics<graph_test::NDofClass<3>>;
extern template class CTrafoCore<graph_test::NDofClass<3>>;

namespace graph_test {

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

// A model that counts its configurations and answers a set result.
class RecordingModel final : public CAcsDofModel {
public:
    RecordingModel(int32_t kind, int32_t id, uint32_t output, uint32_t a, uint32_t b)
        : CAcsDofModel(kind, id, output, a, b, kind >= kAcsDofRatio ? 2 : 1) {}
    int32_t SetParameters(const CAcsDofParams& set) override {
        ++configures;
        last = set;
        return configureResult;
    }
    int configures = 0;
    int32_t configureResult = 0;
    CAcsDofParams last = {};
};

// The factory's kinds and refusals, over recording models.
inline RtSharedPtr<CAcsDofModel> MakeRecordingModel(int32_t kind, int32_t id, uint32_t output, uint32_t a,
                                                   uint32_t b) {
    if (!MakeAcsToDofModel(kind, id, output, a, b)) return {};
    return MakeShared<RecordingModel>(kind, id, output, a, b);
}

inline RecordingModel* AsRecording(const RtSharedPtr<CAcsDofModel>& m) { return static_cast<RecordingModel*>(m.Get()); }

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
    // Breaks the cycles the test made: chains hold paths of cores, cores
    // hold the graph.
    void TearDown() override {
        graph->RemoveAllChains();
        graph->RemoveAllNodes();
    }
};

}  // namespace graph_test
