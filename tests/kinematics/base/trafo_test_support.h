// Test classes and a fake physical configuration for the transformation core
// tests: an (x, y, z, c about z) class with closed-form forward and inverse,
// a 16-DOF class, a node graph that records what the cores ask of it, and
// the class cores' set-up through the edit protocol.
#pragma once

#include "kinematics/base/trafo_core.h"
#include "math/frames/frame_algebra.h"
#include "math/frames/frame_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace trafo_test {

inline constexpr int32_t kMissing = static_cast<int32_t>(0x98118F87u);

// Translation (x, y, z) then rotation about z by c; the frame state's twists
// are spatial (in the base).
inline void XyzcForward(const CoordinateJet* q, FrameState& out) {
    const CoordinateJet& c = q[3];
    const Vec3 p = {q[0].pos, q[1].pos, q[2].pos};
    const Vec3 v = {q[0].vel, q[1].vel, q[2].vel};
    const Vec3 a = {q[0].acc, q[1].acc, q[2].acc};
    const Vec3 j = {q[0].jerk, q[1].jerk, q[2].jerk};
    const Vec3 w = {0, 0, c.vel}, al = {0, 0, c.acc}, ze = {0, 0, c.jerk};
    out.pose.t = p;
    RotationAboutZ(out.pose.R, c.pos);
    out.vel = {v - Cross(w, p), w};
    out.acc = {a - Cross(al, p) - Cross(w, v), al};
    out.jerk = {j - Cross(ze, p) - 2.0 * Cross(al, v) - Cross(w, a), ze};
}

inline void XyzcInverse(const FrameState& s, CoordinateJet* q) {
    const Vec3 p = s.pose.t;
    const Vec3 w = s.vel.w, al = s.acc.w, ze = s.jerk.w;
    const Vec3 v = s.vel.v + Cross(w, p);
    const Vec3 a = s.acc.v + Cross(al, p) + Cross(w, v);
    const Vec3 j = s.jerk.v + Cross(ze, p) + 2.0 * Cross(al, v) + Cross(w, a);
    q[0] = {p.x, v.x, a.x, j.x};
    q[1] = {p.y, v.y, a.y, j.y};
    q[2] = {p.z, v.z, a.z, j.z};
    q[3] = {std::atan2(s.pose.R.m[1], s.pose.R.m[0]), w.z, al.z, ze.z};
}

// A model with a check that refuses a negative limit.
class XyzcModel : public CKinModelBase {
public:
    XyzcModel() { mcsChartType = 1024; }
    int32_t ParameterCheck(const char** message) override {
        if (limit < 0.0) {
            *message = "Invalid parameter in XYZC (OID: 0x%08x)! limit below zero";
            return kTrafoInvalidParameter;
        }
        return 0;
    }
    void BuildParamTable(FieldTable& table, const void* origin) const override {
        RegisterArrayParam8(table, kPidLimit,
                            static_cast<uint64_t>(reinterpret_cast<const char*>(&limit) -
                                                  static_cast<const char*>(origin)),
                            0);
        BuildModelBaseParamTable(table, origin);
    }
    static constexpr uint32_t kPidLimit = 0x05010200;
    double limit = 0.0;
};

struct XyzcClass {
    using Model = XyzcModel;
    static constexpr uint32_t kDofCount = 4;
    static constexpr int32_t kMissingInput = kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[] = {0x11, 0x21, 0x31, 0x64};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& context) {
        XyzcForward(context.dofJets, context.mechanismFrameState);
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        XyzcInverse(context.mechanismFrameState, context.dofJets);
        return 0;
    }
};

// 16 DOFs: the first four as above, the others carried through (an inverse
// keeps what the preset gave them).
struct WideClass {
    using Model = XyzcModel;
    static constexpr uint32_t kDofCount = 16;
    static constexpr int32_t kMissingInput = kMissing;
    static const uint16_t* DofCodes() {
        static const uint16_t codes[16] = {0x11, 0x21, 0x31, 0x64, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
        return codes;
    }
    static int32_t Forward(const Model&, CalcContext& context) {
        XyzcForward(context.dofJets, context.mechanismFrameState);
        return 0;
    }
    static int32_t Inverse(const Model&, CalcContext& context) {
        XyzcInverse(context.mechanismFrameState, context.dofJets);
        return 0;
    }
};

using XyzcCore = CTrafoCore<XyzcClass>;
using WideCore = CTrafoCore<WideClass>;

}  // namespace trafo_test

// Compiled once, in base/trafo_test_cores.cpp: the test units that name
// these cores link that copy.
extern template class CTrafoCoreDynamics<trafo_test::XyzcClass>;
extern template class CTrafoCore<trafo_test::XyzcClass>;
extern template class CTrafoCoreDynamics<trafo_test::WideClass>;
extern template class CTrafoCore<trafo_test::WideClass>;

namespace trafo_test {

// An axis link that answers a fixed jet and counts writes.
class FakeAxisLink final : public IKinAxisLink {
public:
    int32_t WriteJet(const CoordinateJet&) override {
        ++writes;
        return 0;
    }
    int32_t ReadJet(CoordinateJet& out) override {
        out = jet;
        return readResult;
    }
    CoordinateJet jet = {0, 0, 0, 0};
    int32_t readResult = 0;
    int writes = 0;
};

// A registry slot with its id.
class FakeAxisLinkSlot final : public IKinAxisLinkSlot {
public:
    explicit FakeAxisLinkSlot(uint32_t id) : id_(id) {}
    uint32_t GetSlotId() const override { return id_; }

private:
    uint32_t id_;
};

// One node per id with up to 16 axis-link slots.
class FakeNodeGraph final : public IKinNodeGraph {
public:
    struct Node {
        uint32_t id = 0;
        uint32_t kind = 0;
        uint32_t slots = 0;
        CoordinateJet jets[16] = {};
        RtSharedPtr<CTrafoCoreBase> core;
    };

    Node* Add(uint32_t id, uint32_t kind, uint32_t slots) {
        Node& n = nodes[count++];
        n.id = id;
        n.kind = kind;
        n.slots = slots;
        return &n;
    }
    Node* Find(uint32_t id) {
        for (int i = 0; i < count; ++i)
            if (nodes[i].id == id) return &nodes[i];
        return nullptr;
    }

    int32_t ConnectNodes(uint32_t parent, uint32_t child) override {
        ++connects;
        lastConnect[0] = parent;
        lastConnect[1] = child;
        return 0;
    }
    uint32_t GetNodeKind(uint32_t id) override {
        Node* n = Find(id);
        return n ? n->kind : 0;
    }
    RtSharedPtr<CTrafoCoreBase> GetKinematicNode(uint32_t id) override {
        Node* n = Find(id);
        return n && n->kind == kKinNodeKindKinematic ? n->core : RtSharedPtr<CTrafoCoreBase>();
    }
    uint32_t GetNodeDofCount(uint32_t id) override {
        Node* n = Find(id);
        return n ? n->slots : 0;
    }
    void CopyNodeDofJets(uint32_t id, CoordinateJet* buffer) override {
        if (Node* n = Find(id)) std::memcpy(buffer, n->jets, sizeof(CoordinateJet) * n->slots);
    }
    CoordinateJet GetNodeDofJet(uint32_t id, uint32_t index) override {
        Node* n = Find(id);
        return n && index < n->slots ? n->jets[index] : CoordinateJet{0, 0, 0, 0};
    }
    double GetNodeDofPosition(uint32_t id, uint32_t index) override {
        Node* n = Find(id);
        return n && index < n->slots ? n->jets[index].pos : kNoValueMarker;
    }
    int32_t SetNodeDofJets(uint32_t id, const CoordinateJet* jets, uint32_t n) override {
        ++publishes;
        Node* node = Find(id);
        if (!node) return kTrafoNoSolution;
        for (uint32_t i = 0; i < n && i < node->slots; ++i) node->jets[i] = jets[i];
        return 0;
    }
    void UnregisterNodeDofs(uint32_t) override { ++unregisters; }
    int32_t BuildChainCoupling(uint32_t, AcsDofCoupling&) override {
        ++couplingBinds;
        return bindResult;
    }
    int32_t RefreshNodeChains(uint32_t) override {
        ++refreshes;
        return refreshResult;
    }
    void RecomputeChainsWithNode(uint32_t) override { ++recomputes; }
    void RemoveNodeRecursive(uint32_t) override { ++removals; }
    // Axis number (or id) k > 0 gives a link answering position k; 0 none.
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByNumber(uint32_t number, uint32_t) override {
        if (number == 0) return {};
        RtSharedPtr<FakeAxisLink> link = MakeShared<FakeAxisLink>();
        link->jet = {static_cast<double>(number), 0.5 * number, 0.0, 0.0};
        lastLink = link;
        return link;
    }
    RtSharedPtr<IKinAxisLink> MakeAxisLinkByOid(uint32_t id, uint32_t server) override {
        return MakeAxisLinkByNumber(id, server);
    }
    int32_t RegisterLinkRecord(const KinLinkRecord& record) override {
        ++linkRecords;
        lastRecord = record;
        return 0;
    }

    // Slots numbered on from 100, in the order asked for.
    void MakeAxisLinkSlots(uint32_t n, RtVector<RtSharedPtr<IKinAxisLinkSlot>>& out) override {
        out.Clear();
        for (uint32_t i = 0; i < n; ++i) out.PushBack(MakeShared<FakeAxisLinkSlot>(nextSlotId++));
    }
    int32_t ResolveAxisLinks(const RtVector<RtSharedPtr<IKinAxisLinkSlot>>& slots,
                             const RtVector<RtSharedPtr<DofDescriptor>>& dofs) override {
        ++resolves;
        resolvedSlots = static_cast<uint32_t>(slots.Count());
        resolvedDofs = static_cast<uint32_t>(dofs.Count());
        firstResolvedDofId = dofs.Count() != 0 && dofs[0] ? dofs[0]->globalDofId : 0;
        return 0;
    }

    Node nodes[8];
    int count = 0;
    uint32_t nextSlotId = 100;
    int resolves = 0;
    uint32_t resolvedSlots = 0, resolvedDofs = 0, firstResolvedDofId = 0;
    int connects = 0, publishes = 0, unregisters = 0, couplingBinds = 0, refreshes = 0, recomputes = 0,
        removals = 0;
    uint32_t lastConnect[2] = {0, 0};
    int linkRecords = 0;
    KinLinkRecord lastRecord = {};
    RtSharedPtr<FakeAxisLink> lastLink;
    int32_t bindResult = 0;
    int32_t refreshResult = 0;

    // The configuration's geometry entity (empty: none).
    RtSharedPtr<CGeometry3D> GetConfigurationEntity() override { return entity; }
    RtSharedPtr<CGeometry3D> entity;
};

class RecordingSink final : public IKinMessageSink {
public:
    void LogMessage(uint32_t traceCode, int32_t code, const char* text) override {
        ++lines;
        lastTrace = traceCode;
        lastCode = code;
        std::strncpy(lastText, text, sizeof lastText - 1);
    }
    int lines = 0;
    uint32_t lastTrace = 0;
    int32_t lastCode = 0;
    char lastText[256] = {};
};

// The skewed base and tool frames and base offset the class tests run with.
inline void SetSkewedFrames(CKinModelBase& m) {
    m.baseCoords = ChartCoords6{{30, -10, 5, 20, 10, -15}, 1541};
    m.toolCoords = ChartCoords6{{3, -4, 50, 5, -25, 40}, 1541};
    m.baseOffset = {7, -3, 11};
}

// Claims the parameter block, lets `write` fill the model and commits; each
// step must succeed.
template <class Core, class Write>
void CommitModel(Core& core, Write write) {
    auto edit = core.parameters().BeginParameterEdit();
    ASSERT_NE(edit.block(), nullptr);
    write(edit.block()->model);
    ASSERT_EQ(edit.Commit(), 0);
}

// CommitModel, then Start; the start must succeed.
template <class Core, class Write>
void StartWithModel(Core& core, Write write) {
    ASSERT_NO_FATAL_FAILURE(CommitModel(core, write));
    ASSERT_EQ(core.Start(), 0);
}

template <class Core>
typename Core::Model ActiveModel(Core& core) {
    ActiveModelGuard<typename Core::Block> guard(core.parameters());
    return guard->model;
}

// The model's check: 0 for a null or empty tail, else 0x98118156 with the
// message prefix + tail.
template <class Model>
void ExpectParameterCheck(Model& m, const std::string& prefix, const char* tail) {
    const char* message = nullptr;
    const int32_t code = m.ParameterCheck(&message);
    if (tail == nullptr || *tail == '\0') {
        EXPECT_EQ(code, 0);
        return;
    }
    EXPECT_EQ(code, kTrafoInvalidParameter) << tail;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(std::string(message), prefix + tail);
}

// Writes a whole coupling through the edit protocol.
template <class Core>
int32_t SetCoupling(Core& core, const AcsDofCoupling& coupling) {
    auto edit = core.parameters().BeginParameterEdit();
    if (edit.block() == nullptr) return kParamEditBusy;
    edit.block()->coupling = coupling;
    return edit.Commit();
}

// x = 2a + 3b, y = c, z = d, c = e on slots 1 to 5.
inline void MakeXyzcCoupling(AcsDofCoupling& c) {
    InitAcsDofCoupling(c);
    const uint32_t slots[] = {1, 2, 3, 4, 5};
    const uint32_t dofs[] = {1, 2, 3, 4};
    SetCouplingIndexMaps(c, slots, 5, slots, 5, dofs, 4);
    c.coefficientMatrix[0 * 5 + 0] = 2.0;
    c.coefficientMatrix[0 * 5 + 1] = 3.0;
    c.coefficientMatrix[1 * 5 + 2] = 1.0;
    c.coefficientMatrix[2 * 5 + 3] = 1.0;
    c.coefficientMatrix[3 * 5 + 4] = 1.0;
    ComputeCouplingInverse(c);
}

inline void MakeIdentityCoupling(AcsDofCoupling& c, uint32_t n) {
    InitAcsDofCoupling(c);
    uint32_t ids[16];
    for (uint32_t i = 0; i < n; ++i) ids[i] = i + 1;
    SetCouplingIndexMaps(c, ids, n, ids, n, ids, n);
    for (uint32_t i = 0; i < n; ++i) c.coefficientMatrix[i * n + i] = 1.0;
    ComputeCouplingInverse(c);
}

inline double MaxPoseDiff(const Frame3x4& a, const Frame3x4& b) {
    double m = 0.0;
    for (int k = 0; k < 9; ++k) m = std::fmax(m, std::fabs(a.R.m[k] - b.R.m[k]));
    m = std::fmax(m, std::fabs(a.t.x - b.t.x));
    m = std::fmax(m, std::fabs(a.t.y - b.t.y));
    return std::fmax(m, std::fabs(a.t.z - b.t.z));
}

inline double MaxFrameStateDiff(const FrameState& a, const FrameState& b) {
    const double* x = reinterpret_cast<const double*>(&a);
    const double* y = reinterpret_cast<const double*>(&b);
    double m = 0.0;
    for (size_t i = 0; i < sizeof(FrameState) / sizeof(double); ++i) m = std::fmax(m, std::fabs(x[i] - y[i]));
    return m;
}

// A machine whose offset vector only places its links, written by `write`
// on skewed frames once without and once with the offset `o`: the tool pose
// at the positions stays (1e-12 relative), link 1's frame relative to link
// 0 moves by `o`, and the link frames multiply to the tool pose either way.
template <class Class, class Write>
void ExpectOffsetMovesOnlyTheLinks(Write write, const double* positions, const Vec3& o) {
    Frame3x4 pose[2], link1[2];
    for (int k = 0; k < 2; ++k) {
        CTrafoCore<Class> core;
        ASSERT_NO_FATAL_FAILURE(StartWithModel(core, [&](typename Class::Model& m) {
            SetSkewedFrames(m);
            write(m);
            m.baseOffset = k == 0 ? Vec3{0.0, 0.0, 0.0} : o;
        }));
        const KinEvalRequest request = KinematicDefaultRequest();
        CalcContext* context = core.GetDofSide()->AcquireContext(request);
        ASSERT_NE(context, nullptr);
        for (uint32_t i = 0; i < Class::kDofCount; ++i) context->dofJets[i] = {positions[i], 0.0, 0.0, 0.0};
        const int32_t code = core.GetDofSide()->Forward(*context);
        pose[k] = context->toolFrameState.pose;
        core.GetDofSide()->ReleaseContext(context);
        ASSERT_EQ(code, 0);
        const uint32_t count = core.GetLinkCount();
        ASSERT_LE(count, 16u);
        Frame3x4 links[16];
        ASSERT_EQ(core.EvaluateNodeLinkFrames(request, positions, links), 0);
        link1[k] = links[1];
        Frame3x4 product = links[0];
        for (uint32_t i = 1; i < count; ++i) PostMultiplyFrame(product, links[i]);
        EXPECT_LT(MaxPoseDiff(product, pose[k]), 1e-12 * (1.0 + std::fabs(pose[k].t.x) + std::fabs(pose[k].t.y) +
                                                          std::fabs(pose[k].t.z)))
            << k;
    }
    const double scale = 1.0 + std::fabs(pose[0].t.x) + std::fabs(pose[0].t.y) + std::fabs(pose[0].t.z);
    EXPECT_LT(MaxPoseDiff(pose[1], pose[0]), 1e-12 * scale);
    Frame3x4 moved = link1[0];
    moved.t = moved.t + o;
    EXPECT_LT(MaxPoseDiff(link1[1], moved), 1e-12 * scale);
    EXPECT_GT(MaxPoseDiff(link1[1], link1[0]), 1.0);
}

}  // namespace trafo_test
