/*
 * Sends point, batch, node and parameter requests to a transformation object and checks its error
 * codes, its reply bytes and the calls that reach its node. The fixture installs a chain factory
 * before it creates the object and walks it to kObjStateSafeop, so the wrapper held by the factory
 * serves as the object's node. Point and Batch lay out the write buffers and Send passes them on.
 * Replies pile up in one list over a test, which is why refusals are checked by that list's size.
 */
#include "kinematics/objects/trafo_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/cm_test_support.h"
#include "kinematics/graph/graph_test_support.h"
#include "kinematics/objects/objects_test_support.h"
#include "ortelia/ortelia.h"

namespace {

// The node of a transformation object as a chain wrapper: 4 ACS, 3 MCS
// values; forward doubles, backward halves, a first input of 13 fails.
class PexNodeWrapper final : public IKinChainMember, public IKinNodeC, public IKinCoordTransform {
public:
    // The count starts at one for the factory, which holds the wrapper by value. Release only
    // counts down and never deletes, because the wrapper's life is that of the fixture.
    int refs = 1;
    std::vector<uint32_t> nodes;
    uint32_t AddRef() override { return static_cast<uint32_t>(++refs); }
    uint32_t Release() override { return static_cast<uint32_t>(--refs); }
    HRESULT QueryInterface(const Guid& iid, void** out) override {
        *out = nullptr;
        // Each cast moves the pointer to the base that was asked for; with several bases, this
        // alone would be the wrong address for some of them. An identifier outside these three
        // leaves *out null and takes no reference.
        if (iid == kIidKinNodeC) *out = static_cast<IKinNodeC*>(this);
        if (iid == kIidKinCoordTransform) *out = static_cast<IKinCoordTransform*>(this);
        if (iid == kIidKinChainMember) *out = static_cast<IKinChainMember*>(this);
        if (*out == nullptr) return E_NOINTERFACE_;
        ++refs;
        return S_OK_;
    }
    uint32_t GetChainId() override { return 1; }
    bool ContainsNode(uint32_t id) override {
        for (uint32_t n : nodes)
            if (n == id) return true;
        return false;
    }
    int32_t SetChartType(uint32_t) override { return 0; }
    bool ServesPath(uint32_t from, uint32_t to) override { return to == 0 && ContainsNode(from); }
    HRESULT GetAcsCount(uint32_t* out) override { return *out = 4, S_OK_; }
    HRESULT GetMcsCount(uint32_t* out) override { return *out = 3, S_OK_; }
    HRESULT Forward(const KinEvalRequest& request, KinPointConfig* config, const double* in, uint32_t inCount,
                    double* out, uint32_t outCount) override {
        return Run(request, config, in, inCount, out, outCount, 2.0);
    }
    HRESULT Backward(const KinEvalRequest& request, KinPointConfig* config, const double* in, uint32_t inCount,
                     double* out, uint32_t outCount) override {
        return Run(request, config, in, inCount, out, outCount, 0.5);
    }
    std::vector<uint32_t> modes;

private:
    HRESULT Run(const KinEvalRequest& request, KinPointConfig* config, const double* in, uint32_t inCount,
                double* out, uint32_t outCount, double factor) {
        // The mode is recorded before the failure check, so a failed call leaves its mode too, but
        // out and config stay untouched.
        modes.push_back(request.mode);
        if (in[0] == 13.0) return Hr(0x98118F87u);
        for (uint32_t i = 0; i < outCount; ++i) out[i] = i < inCount ? factor * in[i] : 0.0;
        // Counting up shows which record a call was given: one that starts at zero returns 1,
        // while one carried on from an earlier point would return 2.
        config->words[0] += 1;
        return S_OK_;
    }
};

class PexChainFactory final : public IKinChainFactory {
public:
    RtSharedPtr<IKinChainElement> MakeTrafoElement(const RtSharedPtr<CTrafoCoreBase>&) override { return {}; }
    RtSharedPtr<IKinChainElement> MakeBodyElement(const RtSharedPtr<CPrimitive3D>&) override { return {}; }
    RtSharedPtr<IKinGraphChain> CreateKinematicChain(const RtSharedPtr<CKinNodeGraph>& graph, uint32_t from,
                                                     uint32_t to) override {
        auto chain = MakeShared<graph_test::RecordingChain>(*graph, from, to);
        chain->BuildChainPath(from, to);
        graph->AddChain(chain);
        wrapper.nodes.push_back(from);
        return chain;
    }
    IKinChainMember* CreateChainWrapper(const RtSharedPtr<IKinGraphChain>&, IComponentBase*, IComponentBase*,
                                        IObjectServer*, uint32_t) override {
        wrapper.AddRef();
        return &wrapper;
    }
    PexNodeWrapper wrapper;
};

constexpr uint32_t kOid = 0x05010500;

class TrafoPexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory has to be in place before the object is created and walked up, since the
        // object's node comes from it.
        SetKinChainFactory(&factory);
        o = objects_test::NewTrafo(0x0501009E, kOid);
        ASSERT_GE(objects_test::WalkTo(o, kObjStateSafeop, &server), 0);
    }
    void TearDown() override {
        OrteliaSetRtTask(false);
        EXPECT_EQ(objects_test::WalkTo(o, kObjStateInit, &server), S_OK_);
        o->Release();
        // The factory is a fixture member and dies after this method, so the global pointer to it
        // must go first.
        SetKinChainFactory(nullptr);
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }
    // Layout of the 88 bytes: eight doubles at 0, a 16-byte record at 64 whose last word, at 76,
    // is the mode, and the direction byte at 80. What is not set stays zero, so the record's first
    // word starts at 0.
    static std::vector<uint8_t> Point(const double (&v)[8], bool forward, uint32_t mode = 0) {
        std::vector<uint8_t> w(88, 0);
        std::memcpy(w.data(), v, 64);
        std::memcpy(w.data() + 76, &mode, 4);
        w[80] = forward ? 1 : 0;
        return w;
    }
    // The header takes 40 bytes: the three counts at 0, 4 and 8, the status flag at 16, and a
    // 16-byte record at 24 whose last word, at 36, is set to 1. The inputs follow point by point
    // from 40; two points of four make 40 + 64 = 104 bytes.
    static std::vector<uint8_t> Batch(uint32_t nIn, uint32_t nOut, uint32_t n, uint8_t status,
                                      const std::vector<double>& values) {
        std::vector<uint8_t> w(40 + 8 * values.size(), 0);
        const uint32_t words[3] = {nIn, nOut, n};
        std::memcpy(w.data(), words, 12);
        w[16] = status;
        const uint32_t mode = 1;
        std::memcpy(w.data() + 36, &mode, 4);
        // An empty vector's data may be null, which memcpy must not be given even for zero bytes.
        if (!values.empty()) std::memcpy(w.data() + 40, values.data(), 8 * values.size());
        return w;
    }
    HRESULT Send(uint32_t command, uint32_t group, uint32_t readLength, const std::vector<uint8_t>& write) {
        return pex.Send(o->PexFace(), command, group, readLength, write);
    }

    PexChainFactory factory;
    objects_test::IndexedServer server;
    cm_test::PexRequester pex;
    CTrafoBase* o = nullptr;
};

TEST_F(TrafoPexTest, PointChecksSizesValuesAndCommand) {
    const double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> w = Point(v, true);
    std::vector<uint8_t> shortWrite(w.begin(), w.end() - 1);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 80, shortWrite), kHrWrongSize);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 81, w), kHrWrongSize);
    double nan[8] = {1, 2, std::numeric_limits<double>::quiet_NaN(), 4, 5, 6, 7, 8};
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 80, Point(nan, true)), kHrNonFinite);
    nan[2] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 80, Point(nan, true)), kHrNonFinite);
    // These groups refuse a plain write, since their result has to be read back; the node vector
    // group below refuses the opposite, a combined read and write.
    for (uint32_t group : {kPexGroupTransformPoint, kPexGroupBatchForward, kPexGroupBatchBackward})
        EXPECT_EQ(Send(kPexCommandWrite, group, 80, w), kHrPexWrongCommand);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupNodeVector, 0, std::vector<uint8_t>(24)), kHrPexWrongCommand);
    EXPECT_TRUE(pex.replies.empty());
}

TEST_F(TrafoPexTest, PointRunsThroughTheNode) {
    const double v[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 80, Point(v, true, 1)), S_OK_);
    ASSERT_EQ(pex.replies.size(), 1u);
    const auto& r = pex.replies[0].data;
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 0), 2.0);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 16), 6.0);
    // Three MCS values out of four ACS ones.
    EXPECT_EQ(cm_test::ValueOf<double>(r, 24), 0.0);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(r, 64), 1u);
    // A record mode of 1 reaches the node as request mode 2, while 0 below arrives as 0.
    EXPECT_EQ(factory.wrapper.modes.back(), 2u);
    ASSERT_EQ(Send(kPexCommandReadWrite, kPexGroupTransformPoint, 80, Point(v, false)), S_OK_);
    EXPECT_EQ(cm_test::ValueOf<double>(pex.replies[1].data, 8), 1.0);
    EXPECT_EQ(factory.wrapper.modes.back(), 0u);
}

TEST_F(TrafoPexTest, BatchChecksAndAnswers) {
    // Two points of 4 in, 3 out, with status.
    std::vector<uint8_t> w = Batch(4, 3, 2, 1, {1, 2, 3, 4, 10, 20, 30, 40});
    // 48 bytes of results, then one 16-byte record per point because the status flag is set: 80 in
    // all.
    const uint32_t read = 2 * 3 * 8 + 2 * 16;
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read - 1, w), kHrWrongSize);
    std::vector<uint8_t> shortWrite(w.begin(), w.end() - 8);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read, shortWrite), kHrWrongSize);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read, std::vector<uint8_t>(39)), kHrWrongSize);
    // The buffer lengths fit the counts here, so the counts themselves are refused: the forward
    // needs 4 inputs and gets 3, the backward below needs 4 outputs and gets 3.
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, 2 * 3 * 8, Batch(3, 3, 2, 0, std::vector<double>(6))),
              kHrPexCountTooSmall);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchBackward, 2 * 3 * 8, Batch(4, 3, 2, 0, std::vector<double>(8))),
              kHrPexCountTooSmall);
    // Sizes whose products pass 32 bits are size errors.
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, 0xFFFFFFFFu, Batch(4, 0x40000000u, 0x10, 0, {})),
              kHrWrongSize);
    // The same request succeeds below, so the flag alone makes the difference.
    OrteliaSetRtTask(true);
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read, w), kHrPexInRtTask);
    OrteliaSetRtTask(false);
    EXPECT_TRUE(pex.replies.empty());

    ASSERT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read, w), S_OK_);
    ASSERT_EQ(pex.replies.size(), 1u);
    const auto& r = pex.replies[0].data;
    ASSERT_EQ(r.size(), read);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 0), 2.0);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 16), 6.0);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 24), 20.0);
    EXPECT_EQ(cm_test::ValueOf<double>(r, 40), 60.0);
    // Each point starts from the header's record; its status after the call.
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(r, 48), 1u);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(r, 64), 1u);
    EXPECT_EQ(cm_test::ValueOf<uint32_t>(r, 76), 1u);

    // No points: the zeroed buffer at once.
    ASSERT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchBackward, 24, Batch(3, 4, 0, 0, {})), S_OK_);
    ASSERT_EQ(pex.replies.size(), 2u);
    EXPECT_EQ(pex.replies[1].data, std::vector<uint8_t>(24, 0));
    // A failing point aborts the request unanswered.
    EXPECT_EQ(Send(kPexCommandReadWrite, kPexGroupBatchForward, read, Batch(4, 3, 2, 1, {1, 2, 3, 4, 13, 0, 0, 0})),
              Hr(0x98118F87u));
    EXPECT_EQ(pex.replies.size(), 2u);
}

// A single byte gets a mode write past the length check; it then ends in E_NOINTERFACE_, which the
// wrapper's QueryInterface returns for an interface it does not have.
TEST_F(TrafoPexTest, NodeWritesCheckTheirLength) {
    EXPECT_EQ(Send(kPexCommandWrite, kPexGroupNodeVector, 0, std::vector<uint8_t>(23)), kHrWrongSize);
    EXPECT_EQ(Send(kPexCommandWrite, kPexGroupNodeMode, 0, {}), kHrWrongSize);
    // The node answers no setters here.
    EXPECT_EQ(Send(kPexCommandWrite, kPexGroupNodeMode, 0, {1}), E_NOINTERFACE_);
    EXPECT_TRUE(pex.replies.empty());
}

// Other groups are the object's parameters, as on every object of the layer.
TEST_F(TrafoPexTest, OtherGroupsAreParameters) {
    EXPECT_EQ(Send(kPexCommandWrite, kPidChartType, 0, cm_test::BytesOf<uint32_t>(768)), S_OK_);
    EXPECT_EQ(Send(kPexCommandWrite, kPidChartType, 0, std::vector<uint8_t>(3)), kHrWrongSize);
}

}  // namespace
