// The world of the element-object tests: an object server with a category
// index, NC axes 1 to 4 behind the task object, a physical configuration and
// parent transformations faked through IKinAxisLinkTarget over small cores.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "axis/requests/axis_interfaces.h"
#include "kinematics/graph/physical_configuration.h"
#include "kinematics/graph/axis_links.h"
#include "kinematics/graph/graph_test_support.h"
#include "kinematics/objects/axis_link_base.h"
#include "kinematics/objects/trafo_object_core.h"
#include "runtime/component_test_support.h"
#include "runtime/module/class_factory_table.h"
#include "runtime/platform_fakes.h"
#include "kinematics/objects/objects_test_support.h"

namespace axis_link_test {

inline constexpr uint32_t kConfigOid = 0x05010200;
// Tests that need several parents take the ids that follow this one.
inline constexpr uint32_t kParentOid = 0x05010300;
inline constexpr uint32_t kElementOid = 0x05010400;

// An NC axis reduced to its record: 48 zero bytes, handed out as a pointer into this object, so
// the pointer is good as long as the fixture lives. The length asked for is ignored.
class NcAxisRecord final : public FakeObject<INcAxisByNumber> {
public:
    NcAxisRecord() { Answer(kIidNcAxisByNumber, this); }
    uint8_t record[48] = {};
    HRESULT GetAxisRecord(ITaskContext*, const uint8_t** out, uint32_t) override {
        *out = record;
        return S_OK_;
    }
};

// The objects' server; counts how often an id was added or removed.
class ElementServer final : public objects_test::IndexedServer {
public:
    // Repeated entries count each time, so a result of 1 also proves that an id was not added or
    // removed twice.
    int Count(const std::vector<uint32_t>& list, uint32_t oid) const {
        int n = 0;
        for (uint32_t v : list) n += v == oid ? 1 : 0;
        return n;
    }
};

// A transformation object as its elements see it: a component with a core
// of N linear DOFs and IKinAxisLinkTarget.
class FakeParent final : public TestComponent {
public:
    // The parent's second interface. References and queries go to the owner, so a reference to the
    // face keeps the whole parent alive, and the owner's other interfaces can be reached from it.
    class Face final : public IKinAxisLinkTarget {
    public:
        explicit Face(FakeParent& owner) : owner_(owner) {}
        uint32_t AddRef() override { return owner_.AddRef(); }
        uint32_t Release() override { return owner_.Release(); }
        HRESULT QueryInterface(const Guid& iid, void** out) override { return owner_.QueryInterface(iid, out); }
        HRESULT GetCore(RtSharedPtr<ITrafoCore>* out) override {
            *out = owner_.core;
            return S_OK_;
        }
        HRESULT GetCoreOwner(RtSharedPtr<IKinNodeGraph>* out) override {
            *out = owner_.core->Access().GetNodeGraphHandle();
            return S_OK_;
        }
        // Chain members are not modelled, so resolving one fails, whereas EnsureOp reports success
        // without a state change.
        HRESULT ResolveNode(KinChainMemberRef*, uint32_t) override { return kHrConfigAmbiguous; }
        HRESULT EnsureOp() override { return S_OK_; }

    private:
        FakeParent& owner_;
    };

    explicit FakeParent(RtSharedPtr<ITrafoCore> c) : face(*this), core(std::move(c)) {}
    // Adds a reference for the receiver of the pointer, as QueryInterface does.
    IKinAxisLinkTarget* Target() {
        AddRef();
        return &face;
    }
    // The object id of DOF i's axis holder; 0 without one.
    uint32_t LinkedAxis(uint32_t i) { return linkedAxis(core->Access(), i); }

    Face face;
    RtSharedPtr<ITrafoCore> core;
    // Reading a DOF's link needs the core's full type, which depends on N. The function pointer
    // hides that type, so that FakeParent need not be a template.
    uint32_t (*linkedAxis)(CTrafoCoreBase& core, uint32_t i) = nullptr;

protected:
    HRESULT QueryClassInterface(const Guid& iid, void** out) override {
        if (iid == kIidKinAxisLinkTarget) {
            AddRef();
            *out = static_cast<IKinAxisLinkTarget*>(&face);
            return S_OK_;
        }
        return TestComponent::QueryClassInterface(iid, out);
    }
};

// A configured physical configuration with every parent registered in it.
class ElementFixture : public ::testing::Test {
protected:
    // Enters the task and axes 1 to 4 under their ids. Numbers outside that range, such as 0 and
    // 9, serve the tests as missing axes.
    ElementFixture() {
        task.Answer(kIidTaskContext, &task);
        server.objects[kNcAxisTaskOid] = &task;
        for (uint32_t n = 1; n <= 4; ++n) server.objects[NcAxisObjectId(n)] = &axes[n - 1];
    }
    // The configuration stops in PREOP. The reference taken here is the one that TearDown gives
    // back.
    void SetUp() override {
        config = NewComObject<KyPhysicalConfiguration>();
        config->AddRef();
        config->SetObjectId(kConfigOid);
        ASSERT_EQ(config->SetObjState(kObjStatePreop, &server, nullptr), S_OK_);
    }
    // Takes things down against the order of their making: elements first, while parents and
    // configuration still answer them, then the parents' registrations, the configuration and the
    // parents themselves.
    void TearDown() override {
        for (IServedObject* e : elements) {
            // One state at a time and only downwards: an element in OP passes SAFEOP, PREOP and
            // INIT, one in PREOP takes the last step alone. This relies on the states being
            // numbered in rising order.
            for (uint32_t down : {kObjStateSafeop, kObjStatePreop, kObjStateInit})
                if (StateOf(e) > down) {
                    EXPECT_GE(e->SetObjState(down, &server, nullptr), 0);
                }
            e->Release();
        }
        for (FakeParent* p : parents) config->ConfigA()->UnregisterComponent(p->ObjectId());
        EXPECT_EQ(config->SetObjState(kObjStateInit, &server, nullptr), S_OK_);
        config->Release();
        for (FakeParent* p : parents) {
            // Drops the core explicitly, so it goes even if something still holds a reference to
            // the parent.
            p->core.Reset();
            p->Release();
        }
        // Counts private configurations too, so an element that fails to take its own down is
        // caught here.
        EXPECT_EQ(KyPhysicalConfiguration::Live(), 0);
    }

    // A parent of N DOFs registered under `oid`; with `slots`, its DOFs are
    // linked one to one to new axis-link slots of the configuration.
    template <uint32_t N>
    FakeParent* Parent(uint32_t oid = kParentOid, bool slots = false) {
        FakeParent* p = NewComObject<FakeParent>(
            CreateTrafoObjectCore<graph_test::NDofClass<N>>(ClassIdFrom(0x05FF0300u + N)));
        // The cast holds because the core was made just above with the same N. The lambda captures
        // nothing, as it must to become a plain function pointer.
        p->linkedAxis = [](CTrafoCoreBase& core, uint32_t i) -> uint32_t {
            RtSharedPtr<IKinAxisLink> link = static_cast<CTrafoCore<graph_test::NDofClass<N>>&>(core).GetDofLink(i);
            return link ? static_cast<AxisLinkHolder*>(link.Get())->oid() : 0;
        };
        p->AddRef();
        p->SetObjectId(oid);
        parents.push_back(p);
        EXPECT_EQ(config->ConfigA()->RegisterComponent({p->Target(), 0}), S_OK_);
        server.objects[oid] = static_cast<IServedObject*>(p);
        if (slots) {
            RtVector<RtSharedPtr<IKinAxisLinkSlot>> made;
            // Asks for the links with creation switched on, so a new core yields one slot per DOF.
            p->core->GetDofLinks()->CollectLinks(made, true);
            EXPECT_EQ(made.Count(), N);
            // Appended in DOF order: for the first parent with slots, slotIds[i] belongs to DOF i.
            for (uint64_t i = 0; i < made.Count(); ++i) slotIds.push_back(made[i]->GetSlotId());
        }
        return p;
    }

    // A new element in PREOP under `parent` (0: none), with the init list given.
    IServedObject* Element(IComponentBase* (*create)(), uint32_t parent = kParentOid, uint32_t oid = kElementOid,
                           const InitParameterList* list = nullptr) {
        // The reference that QueryInterface gives is kept in elements and released by TearDown; a
        // test does not release the element itself.
        IComponentBase* object = create();
        EXPECT_NE(object, nullptr);
        IServedObject* e = nullptr;
        EXPECT_EQ(object->QueryInterface(kIidServedObject, reinterpret_cast<void**>(&e)), S_OK_);
        e->SetObjectId(oid);
        e->SetParentId(parent);
        // The init list travels with this step, so its values are stored before the element ever
        // binds.
        EXPECT_EQ(e->SetObjState(kObjStatePreop, &server, list), S_OK_);
        elements.push_back(e);
        return e;
    }

    template <class T>
    static HRESULT Write(IServedObject* e, uint32_t pid, T value) {
        // The length sent is the size of T, so a test must name the type of the parameter's width;
        // another width is refused with kHrWrongSize.
        return e->SetObjPara(pid, sizeof(T), &value, 0);
    }
    template <class T>
    static T Read(IServedObject* e, uint32_t pid) {
        T value{};
        uint32_t length = sizeof(T);
        EXPECT_EQ(e->GetObjPara(pid, &length, &value, 0), S_OK_);
        return value;
    }
    static uint32_t StateOf(IServedObject* e) {
        uint32_t state = 0;
        e->GetObjState(&state);
        return state;
    }
    // A single step without an init list; for a walk over several states the tests use WalkTo.
    HRESULT To(IServedObject* e, uint32_t state) { return e->SetObjState(state, &server, nullptr); }
    // What the element's IAcsToDof forward entry answers.
    static HRESULT AcsToDofAnswer(IServedObject* e) {
        IAcsToDof* face = nullptr;
        EXPECT_EQ(e->QueryInterface(kIidAcsToDof, reinterpret_cast<void**>(&face)), S_OK_);
        AcsToDofCoordinate in[kAcsToDofCoordinateCount] = {}, out[kAcsToDofCoordinateCount] = {};
        const HRESULT forward = face->AcsToDofForward(nullptr, in, out);
        // Both directions must give the same code, so the one returned stands for either.
        EXPECT_EQ(face->AcsToDofBackward(nullptr, in, out), forward);
        face->Release();
        return forward;
    }
    CDofLinkRegistry& Registry() { return config->graph()->registry(); }

    ElementServer server;
    FakeTask task;
    NcAxisRecord axes[4];
    KyPhysicalConfiguration* config = nullptr;
    std::vector<FakeParent*> parents;
    std::vector<IServedObject*> elements;
    std::vector<uint32_t> slotIds;
};

}  // namespace axis_link_test
