// The attachments, the robotic hook and the tracking frame's shell of the
// loaded Movarin through the host: two Cartesian slides carry a payload by
// two hooks and transform through IKinTransform; the hook's frame and its
// refusals; the shells' charts and interfaces; the tracking frame's data
// cells, OP holds and parameter writes in OP.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "host/component_walk.h"
#include "host/host.h"
#include "host/init_param_builder.h"
#include "kinematics/base/kin_interfaces.h"
#include "movarin_host_support.h"
#include "runtime/component/component_interfaces.h"
#include "runtime/module/class_factory_table.h"

namespace {

const std::string kRealMovarin = std::string(KV_TEST_MODULE_DIR) + "/Movarin.kmx";
const Guid kIidAttachFrame = GuidFrom("68423892-9636-454B-AF4A-03D849BA3B64");

constexpr uint32_t kConfigOid = 0x05010400;
constexpr uint32_t kLeftOid = 0x05010401;
constexpr uint32_t kRightOid = 0x05010402;
constexpr uint32_t kBeamOid = 0x05010403;
constexpr uint32_t kLeftHookOid = 0x05010404;
constexpr uint32_t kRightHookOid = 0x05010405;
constexpr uint32_t kCartesianClass = 0x05010088;
constexpr uint32_t kXyzcClass = 0x05010159;
constexpr uint32_t kHookClass = 0x05010112;

// The add-frame operation after the three base operations.
class IAttachFrameView : public IComponentBase {
public:
    virtual HRESULT AddHookFrame(uint32_t startNodeId, uint32_t endNodeId, const Frame3x4* frame) = 0;
};

struct AttachHost : MovarinObjectHost {
    AttachHost() : MovarinObjectHost(kRealMovarin) {
        config = Make(0x05010092, kConfigOid, 0, "Machine");
        EXPECT_EQ(WalkComponentObject(host.server, config, kHostStateOp, nullptr), S_OK_);
    }
    // A hook under `parent` carrying the chain from `node` to the world.
    IComponentObject* Hook(uint32_t oid, uint32_t parent, uint32_t node, double x, HRESULT expect) {
        IComponentObject* hook = Make(kHookClass, oid, parent, "Hook");
        InitParamListBuilder list;
        list.Add<uint32_t>(0x05010107, node).Add<uint32_t>(0x05010108, 0).Add<double>(0x0501002A, x);
        EXPECT_EQ(WalkComponentObject(host.server, hook, kHostStatePreop, list.List()), S_OK_);
        EXPECT_EQ(WalkComponentObject(host.server, hook, kHostStateSafeop, nullptr), expect);
        return hook;
    }
    IComponentObject* config = nullptr;
};

uint32_t StateOf(IComponentObject* object) {
    uint32_t state = 0;
    EXPECT_EQ(object->GetObjState(&state), S_OK_);
    return state;
}

TEST(AttachmentHost, TwoSlidesCarryTheBeamBothWays) {
    AttachHost h;
    IComponentObject* left = h.Make(kCartesianClass, kLeftOid, 0, "Left");
    IComponentObject* right = h.Make(kCartesianClass, kRightOid, 0, "Right");
    IComponentObject* beam = h.Make(kXyzcClass, kBeamOid, 0, "Beam");
    for (IComponentObject* o : {left, right, beam})
        ASSERT_EQ(WalkComponentObject(h.host.server, o, kHostStateSafeop, nullptr), S_OK_);
    h.Hook(kLeftHookOid, kBeamOid, kLeftOid, -100.0, S_OK_);
    h.Hook(kRightHookOid, kBeamOid, kRightOid, 100.0, S_OK_);
    for (IComponentObject* o : {left, right, beam})
        ASSERT_EQ(WalkComponentObject(h.host.server, o, kHostStateOp, nullptr), S_OK_);
    uint32_t chart = 0, length = 4;
    ASSERT_EQ(beam->GetObjPara(0x0501007F, &length, &chart, 0), S_OK_);
    EXPECT_EQ(chart, 1024u);

    IKinTransform* t = nullptr;
    ASSERT_EQ(beam->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    // The payload at (10, 20, 30) turned by 0.5 about z: the slides hold its hooks.
    const double c = 0.5;
    FrameState target{};
    target.pose = {{{std::cos(c), std::sin(c), 0, -std::sin(c), std::cos(c), 0, 0, 0, 1}}, {10, 20, 30}};
    CoordinateJet jets[6] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &target, jets), S_OK_);
    EXPECT_NEAR(jets[0].pos, 10 - 100 * std::cos(c), 1e-9);
    EXPECT_NEAR(jets[1].pos, 20 - 100 * std::sin(c), 1e-9);
    EXPECT_NEAR(jets[3].pos, 10 + 100 * std::cos(c), 1e-9);
    EXPECT_NEAR(jets[5].pos, 30.0, 1e-9);
    FrameState back{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, jets, &back), S_OK_);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(back.pose.R.m[k], target.pose.R.m[k], 1e-9) << k;
    EXPECT_NEAR(back.pose.t.x, 10.0, 1e-9);
    EXPECT_NEAR(back.pose.t.y, 20.0, 1e-9);
    EXPECT_NEAR(back.pose.t.z, 30.0, 1e-9);
    t->Release();

    // The frame source takes the six slide DOFs the hooks brought: the
    // payload frame puts the hooks (-100, 0, 0) and (100, 0, 0) on the slides.
    IKinFrameSource* source = nullptr;
    ASSERT_EQ(beam->QueryInterface(kIidKinFrameSource, reinterpret_cast<void**>(&source)), S_OK_);
    EXPECT_EQ(source->QueryDofCount(), 6);
    FrameState byValues{};
    EXPECT_EQ(source->ForwardByValues(nullptr, nullptr, jets, 6, &byValues), S_OK_);
    for (int hook = 0; hook < 2; ++hook) {
        const double x = hook == 0 ? -100.0 : 100.0;
        const Vec3 at = {byValues.pose.R.m[0] * x + byValues.pose.t.x, byValues.pose.R.m[1] * x + byValues.pose.t.y,
                         byValues.pose.R.m[2] * x + byValues.pose.t.z};
        EXPECT_NEAR(at.x, jets[3 * hook].pos, 1e-9) << hook;
        EXPECT_NEAR(at.y, jets[3 * hook + 1].pos, 1e-9) << hook;
        EXPECT_NEAR(at.z, jets[3 * hook + 2].pos, 1e-9) << hook;
    }
    EXPECT_EQ(source->ForwardByValues(nullptr, nullptr, jets, 3, &byValues), static_cast<HRESULT>(0x98118154u));
    source->Release();
}

TEST(AttachmentHost, HookFramesAndRefusals) {
    AttachHost h;
    // The hook's angles (90, 0, 0) at (1, 2, 3): R x = y.
    IComponentObject* probe = h.Make(kHookClass, 0x05010410, 0, "Probe");
    Guid id{};
    ASSERT_EQ(probe->GetClassId(&id), S_OK_);
    EXPECT_TRUE(id == ClassIdFrom(kHookClass));
    // A parent that is no attachment (an offset) keeps the hook in PREOP.
    IComponentObject* offset = h.Make(0x05010032, 0x05010411, 0, "Plate");
    ASSERT_EQ(WalkComponentObject(h.host.server, offset, kHostStateSafeop, nullptr), S_OK_);
    void* face = nullptr;
    EXPECT_EQ(offset->QueryInterface(kIidAttachFrame, &face), static_cast<HRESULT>(0x9811071Au));
    IComponentObject* stray = h.Hook(0x05010412, 0x05010411, kLeftOid, 0.0, static_cast<HRESULT>(0x9811071Au));
    EXPECT_EQ(StateOf(stray), kHostStatePreop);

    // Default charts of the three classes (read from the active block: in OP,
    // where an attachment without hooks validates with no DOFs).
    const uint32_t classes[3] = {0x0501015A, 0x05010159, 0x05010105};
    const uint32_t charts[3] = {1281, 1024, 1024};
    for (int i = 0; i < 3; ++i) {
        IComponentObject* a = h.Make(classes[i], 0x05010420 + i, 0, "Attach");
        ASSERT_EQ(WalkComponentObject(h.host.server, a, kHostStateOp, nullptr), S_OK_);
        uint32_t chart = 0, length = 4;
        ASSERT_EQ(a->GetObjPara(0x0501007F, &length, &chart, 0), S_OK_);
        EXPECT_EQ(chart, charts[i]) << i;
        IAttachFrameView* frames = nullptr;
        ASSERT_EQ(a->QueryInterface(kIidAttachFrame, reinterpret_cast<void**>(&frames)), S_OK_);
        frames->Release();
    }
}

TEST(AttachmentHost, HookAnglesTurnXIntoY) {
    AttachHost h;
    IComponentObject* left = h.Make(kCartesianClass, kLeftOid, 0, "Left");
    IComponentObject* beam = h.Make(0x05010105, kBeamOid, 0, "Beam");
    for (IComponentObject* o : {left, beam})
        ASSERT_EQ(WalkComponentObject(h.host.server, o, kHostStateSafeop, nullptr), S_OK_);
    IComponentObject* hook = h.Make(kHookClass, kLeftHookOid, kBeamOid, "Hook");
    InitParamListBuilder list;
    list.Add<uint32_t>(0x05010107, kLeftOid).Add<uint32_t>(0x05010108, 0);
    list.Add<double>(0x0501002A, 1.0).Add<double>(0x0501002B, 2.0).Add<double>(0x0501002C, 3.0);
    list.Add<double>(0x05010060, 90.0);
    ASSERT_EQ(WalkComponentObject(h.host.server, hook, kHostStateSafeop, list.List()), S_OK_);
    ASSERT_EQ(WalkComponentObject(h.host.server, left, kHostStateOp, nullptr), S_OK_);
    ASSERT_EQ(WalkComponentObject(h.host.server, beam, kHostStateOp, nullptr), S_OK_);
    // One rigid hook: the payload is the slide's end times the hook frame's
    // inverse, so the inverse of the identity puts the slide at the hook frame.
    IKinTransform* t = nullptr;
    ASSERT_EQ(beam->QueryInterface(kIidKinTransform, reinterpret_cast<void**>(&t)), S_OK_);
    FrameState target{};
    target.pose = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {0, 0, 0}};
    CoordinateJet jets[3] = {};
    ASSERT_EQ(t->TransformMcsToDof(nullptr, nullptr, &target, jets), S_OK_);
    EXPECT_NEAR(jets[0].pos, 1.0, 1e-12);
    EXPECT_NEAR(jets[1].pos, 2.0, 1e-12);
    EXPECT_NEAR(jets[2].pos, 3.0, 1e-12);
    // Three PREOP-SAFEOP cycles of the hook keep one entry.
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(WalkComponentObject(h.host.server, hook, kHostStatePreop, nullptr), S_OK_);
        ASSERT_EQ(WalkComponentObject(h.host.server, hook, kHostStateSafeop, nullptr), S_OK_);
    }
    // The payload is the slide's end times the hook frame's inverse: the
    // hook frame's rotation (the payload's transposed) turns x into y.
    FrameState back{};
    ASSERT_EQ(t->TransformDofToMcs(nullptr, nullptr, jets, &back), S_OK_);
    EXPECT_NEAR(back.pose.R.m[0], 0.0, 1e-12);
    EXPECT_NEAR(back.pose.R.m[3], 1.0, 1e-12);
    EXPECT_NEAR(back.pose.R.m[6], 0.0, 1e-12);
    // (1, 2, 3) - Rz(-90) (1, 2, 3): the slide cannot turn.
    EXPECT_NEAR(back.pose.t.x, -1.0, 1e-12);
    EXPECT_NEAR(back.pose.t.y, 3.0, 1e-12);
    EXPECT_NEAR(back.pose.t.z, 0.0, 1e-12);
    t->Release();
}

TEST(AttachmentHost, TrackingFrameCells) {
    AttachHost h;
    IComponentObject* frame = h.Make(0x0501011A, 0x05010430, 0, "Track");
    ASSERT_EQ(WalkComponentObject(h.host.server, frame, kHostStateSafeop, nullptr), S_OK_);
    IDataArea* area = nullptr;
    ASSERT_EQ(frame->QueryInterface(kIidDataArea, reinterpret_cast<void**>(&area)), S_OK_);
    uint32_t size = 0;
    ASSERT_EQ(area->QueryArea(6, &size), S_OK_);
    EXPECT_EQ(size, 8u);
    uint8_t* cell = nullptr;
    EXPECT_EQ(area->MapArea(1, 8, 3, &cell), static_cast<HRESULT>(0x98110706u));
    // The refused mapping holds nothing: the frame leaves OP at once.
    EXPECT_EQ(WalkComponentObject(h.host.server, frame, kHostStateSafeop, nullptr), S_OK_);
    // Mapping brings SAFEOP to OP and holds it there.
    ASSERT_EQ(StateOf(frame), kHostStateSafeop);
    ASSERT_EQ(area->MapArea(8, 0, 3, &cell), S_OK_);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(StateOf(frame), kHostStateOp);
    for (int i = 0; i < 8; ++i) cell[i] = static_cast<uint8_t>(0x10 * i + 1);
    cell[0] = 0x20;  // bit 5 of byte 0
    uint8_t bit = 0xFF;
    uint32_t length = 1;
    ASSERT_EQ(frame->GetObjPara(0xC3000005u, &length, &bit, 0), S_OK_);
    EXPECT_EQ(bit, 1u);
    ASSERT_EQ(frame->GetObjPara(0xC3000004u, &length, &bit, 0), S_OK_);
    EXPECT_EQ(bit, 0u);
    uint8_t bytes[8] = {};
    length = 8;
    ASSERT_EQ(frame->GetObjPara(0x83000002u, &length, bytes, 0), S_OK_);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::memcmp(bytes, cell + 2, 6), 0);
    length = 8;
    EXPECT_EQ(frame->GetObjPara(0x89000000u, &length, bytes, 0), static_cast<HRESULT>(0x9811070Bu));
    // Parameter writes reach the core in OP.
    const double velocity = 1234.0;
    ASSERT_EQ(frame->SetObjPara(0x05093009, sizeof velocity, &velocity, 0), S_OK_);
    double read = 0.0;
    length = sizeof read;
    ASSERT_EQ(frame->GetObjPara(0x05093009, &length, &read, 0), S_OK_);
    EXPECT_EQ(read, velocity);
    EXPECT_EQ(area->UnmapArea(), S_OK_);
    area->Release();
}

// An unmap without a mapping left is refused: it would take the count that
// stands for OP itself, and the frame could never leave OP.
TEST(AttachmentHost, TrackingFrameUnmapWithoutMapping) {
    AttachHost h;
    IComponentObject* frame = h.Make(0x0501011A, 0x05010430, 0, "Track");
    ASSERT_EQ(WalkComponentObject(h.host.server, frame, kHostStateOp, nullptr), S_OK_);
    IDataArea* area = nullptr;
    ASSERT_EQ(frame->QueryInterface(kIidDataArea, reinterpret_cast<void**>(&area)), S_OK_);
    EXPECT_EQ(area->UnmapArea(), static_cast<HRESULT>(0x98110712u));
    uint8_t* cell = nullptr;
    ASSERT_EQ(area->MapArea(8, 0, 3, &cell), S_OK_);
    EXPECT_EQ(area->UnmapArea(), S_OK_);
    EXPECT_EQ(area->UnmapArea(), static_cast<HRESULT>(0x98110712u));
    area->Release();
    EXPECT_EQ(WalkComponentObject(h.host.server, frame, kHostStateSafeop, nullptr), S_OK_);
    EXPECT_EQ(StateOf(frame), kHostStateSafeop);
}

// A read of size 0 is a size query with the cell's address asked for: the
// cell refuses it (0x9811070B), the length stays 0 and nothing is written,
// of bits and of bytes, inside the cell and past it. The size is the data
// area's to tell.
TEST(AttachmentHost, TrackingFrameReadsOfSizeZeroAreRefused) {
    AttachHost h;
    IComponentObject* frame = h.Make(0x0501011A, 0x05010430, 0, "Track");
    ASSERT_EQ(WalkComponentObject(h.host.server, frame, kHostStateSafeop, nullptr), S_OK_);
    for (const uint32_t pid : {0xC3000005u, 0xC8000027u, 0x83000002u, 0x83000000u, 0xC3000040u, 0x83000009u,
                               0xC9000000u, 0x89000000u}) {
        for (const bool buffer : {true, false}) {
            uint8_t sentinel = 0xA5;
            uint32_t length = 0;
            EXPECT_EQ(frame->GetObjPara(pid, &length, buffer ? &sentinel : nullptr, 0),
                      static_cast<HRESULT>(0x9811070Bu))
                << std::hex << pid;
            EXPECT_EQ(sentinel, 0xA5) << std::hex << pid;
            EXPECT_EQ(length, 0u) << std::hex << pid;
        }
    }
    IDataArea* area = nullptr;
    ASSERT_EQ(frame->QueryInterface(kIidDataArea, reinterpret_cast<void**>(&area)), S_OK_);
    uint32_t size = 0;
    EXPECT_EQ(area->QueryArea(3, &size), S_OK_);
    EXPECT_EQ(size, 8u);
    area->Release();
}

}  // namespace
