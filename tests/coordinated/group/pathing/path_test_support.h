// MovePath records as the path-preparation blocks write them, and an XY group
// of two fake member axes that runs them cycle by cycle.
#pragma once

#include <cstring>
#include <vector>

#include "coordinated/group/group_test_support.h"
#include "coordinated/planning/planning_test_support.h"

namespace path_test {

using namespace group_test;
using planning_test::MoveSpec;

// One element's bytes.
using Element = std::vector<uint8_t>;

// Copies the referenced bytes, so the element no longer depends on the storage behind `e`.
inline Element Bytes(const PathElementRef& e) { return Element(e.data, e.data + e.size); }

// The spec's type and transition keep their defaults, which is what sets this apart from
// BlendOption.
inline Element Line(std::vector<double> target, uint32_t id = 1, planning_test::Dynamics d = {100, 1000, 1000, 10000},
                    int16_t buffer = kPathBufferBuffered) {
    MoveSpec s;
    s.id = id;
    s.dyn = d;
    s.targets = std::move(target);
    s.buffer = buffer;
    return Bytes(planning_test::BuildElement(s));
}

// Sets no targets: the element carries a transition and its one parameter, the corner distance
// 0.5.
inline Element BlendOption() {
    MoveSpec s;
    s.type = kElementBlend;
    s.buffer = kPathBufferBlendingPrevious;
    s.transition = kTransitionCornerDistance;
    s.params = {0.5};
    s.dyn = {100, 1000, 1000, 10000};
    return Bytes(planning_test::BuildElement(s));
}

// Laid out by hand: type 103, size 32 and id in the first 12 bytes, the duration as a double at
// offset 16 and the buffer mode at 24. The bytes between and after stay zero.
inline Element Dwell(double seconds, int16_t buffer = kPathBufferBuffered, uint32_t id = 7) {
    Element e(32, 0);
    const uint32_t head[3] = {103, 32, id};
    std::memcpy(e.data(), head, 12);
    std::memcpy(e.data() + 16, &seconds, 8);
    std::memcpy(e.data() + 24, &buffer, 2);
    return e;
}

// The buffer has at least 8 bytes so that both header words fit, but the header states `size` as
// given: OfType(t, 4) gives 8 bytes that claim to be 4.
inline Element OfType(uint32_t type, uint32_t size = 16) {
    Element e(size < 8 ? 8 : size, 0);
    std::memcpy(e.data(), &type, 4);
    std::memcpy(e.data() + 4, &size, 4);
    return e;
}

// The record {45, size, count, 0, items...}; `count` defaults to the items'.
inline std::vector<uint8_t> Record(const std::vector<Element>& items, int64_t count = -1) {
    // The header's 16 bytes are reserved first and filled last, because the size is known once the
    // items are in.
    std::vector<uint8_t> r(16, 0);
    for (const Element& e : items) r.insert(r.end(), e.begin(), e.end());
    // Two Dwell elements give size 16 + 2 * 32 = 80 and count 2. A `count` of 0 or more is written
    // as it is, so a test can make the header disagree with the items.
    const uint32_t head[4] = {45, uint32_t(r.size()), count < 0 ? uint32_t(items.size()) : uint32_t(count), 0};
    std::memcpy(r.data(), head, 16);
    return r;
}

// EnableXY binds the axes itself, so a test calls either it or BindXY, then MovePath, and reads
// the outcome with Progress(last).
class PathGroup : public GroupWorld {
public:
    void BindXY() {
        ASSERT_EQ(ToOp(), S_OK_);
        a = &AddFakeAxis(0x05020001, "AxisA");
        b = &AddFakeAxis(0x05020002, "AxisB");
        for (FakeMemberAxis* x : {a, b}) {
            // Line's default dynamics equal these values, at half the maxima below.
            x->link->defaults = {100, 1000, 1000, 10000};
            x->link->maxima = {200, 2000, 2000, 20000};
            x->link->range = {-1000, 1000};
        }
        ASSERT_EQ(AddAxis(a->oid, 1, 512), 0);
        ASSERT_EQ(AddAxis(b->oid, 1, 513), 0);
    }
    void EnableXY() {
        BindXY();
        ASSERT_EQ(Simple(36), 0);
        ASSERT_EQ(Reported(), kReportedStandby);
    }
    int32_t Mpt(TestRequesterCommand* c) {
        int32_t result = 0;
        group->ExecuteCommandMpt(&result, McCommandRequest{c, 0}, met.now);
        return result;
    }
    TestRequesterCommand* MovePathCommand(const std::vector<uint8_t>& record, uint32_t feedbackKind = 1) {
        TestRequesterCommand* c = Command(45, uint32_t(record.size()), feedbackKind);
        // The record brings its own header, so it is copied over the command from the header on.
        std::memcpy(c->Header(), record.data(), record.size());
        return c;
    }
    int32_t MovePath(const std::vector<Element>& items, int64_t count = -1) {
        // Kept so that a test can still read the command's feedback after later cycles.
        last = MovePathCommand(Record(items, count));
        return Mpt(last);
    }
    // The last progress record {state, result}, or {0, 0}.
    static std::pair<uint32_t, int32_t> Progress(const TestRequesterCommand* c) {
        if (c->feedback.empty()) return {0, 0};
        uint32_t s = 0;
        int32_t r = 0;
        std::memcpy(&s, c->feedback.back().data(), 4);
        std::memcpy(&r, c->feedback.back().data() + 4, 4);
        return {s, r};
    }

    FakeMemberAxis* a = nullptr;
    FakeMemberAxis* b = nullptr;
    TestRequesterCommand* last = nullptr;
};

}  // namespace path_test
