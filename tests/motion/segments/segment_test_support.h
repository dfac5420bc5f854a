// Sinks of the segment tests: one that keeps or refuses what it is given,
// and a composite that applies a path's refusals and evaluates its segments
// side by side; central differences to check a segment's derivatives.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "motion/segments/state_segments.h"
#include "ortelia/ortelia.h"

namespace segment_test {

inline int64_t LiveBlocks() { return OrteliaGetMemStats().liveBlocks; }

// Keeps every segment unless told to refuse (then deletes it).
class KeepingSink final : public ISegmentSink {
public:
    ~KeepingSink() {
        for (ISegment* s : kept) delete s;
    }
    void AddSegment(HRESULT& result, ISegment*& segment) override {
        ++calls;
        if (refuseWith != S_OK_) {
            delete segment;
            segment = nullptr;
            result = refuseWith;
            return;
        }
        kept.push_back(segment);
        segment = nullptr;
        result = S_OK_;
    }
    ISegment& Last() { return *kept.back(); }

    std::vector<ISegment*> kept;
    HRESULT refuseWith = S_OK_;
    int calls = 0;
};

// A path's refusals: null, not valid, or dimensions beyond the descriptor's.
class TestComposite final : public CompositePathSegment {
public:
    ~TestComposite() {
        for (ISegment* s : segments) delete s;
    }
    void AddSegment(HRESULT& result, ISegment*& segment) override {
        result = kHrSegmentDoesNotFit;
        if (!segment || !segment->IsValid() ||
            (descriptor.chart && (positionSum + segment->GetPositionDimension() > PositionSizeOfDescriptor(descriptor) ||
                                  derivativeSum + segment->GetDerivativeDimension() >
                                      VelocityLevelSizeOfDescriptor(descriptor)))) {
            delete segment;
            segment = nullptr;
            return;
        }
        positionSum += segment->GetPositionDimension();
        derivativeSum += segment->GetDerivativeDimension();
        segments.push_back(segment);
        segment = nullptr;
        result = S_OK_;
    }
    void SetDescriptor(HRESULT& result, StateDescriptor&& d) override {
        ++descriptorCalls;
        descriptor = static_cast<StateDescriptor&&>(d);
        result = S_OK_;
    }
    bool IsReady() override { return descriptor.chart && HasMatchingDimensions(); }
    bool GetLinearLengthTotal(double&) override { return false; }
    bool HasMatchingDimensions() const {
        return positionSum == PositionSizeOfDescriptor(descriptor) &&
               derivativeSum == VelocityLevelSizeOfDescriptor(descriptor);
    }

    // All segments side by side.
    void Evaluate(double u, std::vector<double>& p, std::vector<double>& v, std::vector<double>& a,
                  std::vector<double>& j) {
        p.assign(positionSum, 0), v.assign(derivativeSum, 0), a.assign(derivativeSum, 0), j.assign(derivativeSum, 0);
        uint32_t ip = 0, id = 0;
        for (ISegment* s : segments) {
            s->Evaluate(u, p.data() + ip, v.data() + id, a.data() + id, j.data() + id);
            ip += s->GetPositionDimension();
            id += s->GetDerivativeDimension();
        }
    }

    std::vector<ISegment*> segments;
    StateDescriptor descriptor;
    uint32_t positionSum = 0, derivativeSum = 0;
    int descriptorCalls = 0;
};

// Each derivative of the segment against the five-point difference of the
// order below (error of order h^4), at u, relative to the larger of 1 and the
// difference's magnitude.
inline void ExpectDerivativesMatchDifferences(ISegment& s, double u, double tol = 1e-7) {
    const uint32_t np = s.GetPositionDimension(), nd = s.GetDerivativeDimension();
    ASSERT_EQ(np, nd);
    const double h = 1e-3;
    const double offsets[5] = {-2 * h, -h, 0, h, 2 * h};
    std::vector<std::vector<std::vector<double>>> at(5, std::vector<std::vector<double>>(4, std::vector<double>(nd)));
    for (int m = 0; m < 5; ++m) s.Evaluate(u + offsets[m], at[m][0].data(), at[m][1].data(), at[m][2].data(), at[m][3].data());
    for (int k = 1; k < 4; ++k)
        for (uint32_t i = 0; i < nd; ++i) {
            const auto& f = at;
            const double fd = (8 * (f[3][k - 1][i] - f[1][k - 1][i]) - (f[4][k - 1][i] - f[0][k - 1][i])) / (12 * h);
            EXPECT_NEAR(at[2][k][i], fd, tol * std::fmax(1.0, std::fabs(fd)))
                << "order " << k << " component " << i << " at u = " << u;
        }
}

// Runs the call with the allocation `skip` failing; true when it raised
// 0xE8910102.
inline bool RaisesOnAllocation(int64_t skip, const std::function<void()>& call) {
    OrteliaInjectAllocFailure(skip, 1);
    bool raised = false;
    try {
        call();
    } catch (const KyRaised& r) {
        raised = r.code == 0xE8910102u;
    }
    OrteliaInjectAllocFailure(0, 0);
    return raised;
}

}  // namespace segment_test
